#include "platform/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "platform/terminal.h"

namespace platform {
namespace {

constexpr std::array RecordedSignals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                        SIGTSTP, SIGCONT, SIGWINCH};
// The faults: each still ends the process as it would, but not with the terminal left in raw
// mode.
constexpr std::array FatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
// A write to a reader that has gone (standard output piped into a program that ended early)
// only fails: the run goes on and its files come out whole.
constexpr std::array IgnoredSignals = {SIGPIPE};
constexpr std::size_t HandledCount =
    RecordedSignals.size() + FatalSignals.size() + IgnoredSignals.size();

// Lock-free atomics, so the handlers may set them and takePendingSignals may take them without
// losing a signal that arrives in between.
std::atomic<int> terminatingSignal{0};
std::atomic<bool> stopRequested{false};
std::atomic<bool> resumed{false};
std::atomic<bool> resized{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

int wakePipe[2] = {-1, -1};
std::array<struct sigaction, HandledCount> previous{};
bool installed = false;

void wake() {
  if (wakePipe[1] < 0) return;
  char byte = 0;
  ssize_t ignored = write(wakePipe[1], &byte, 1);
  (void)ignored;
}

void recordSignal(int signalNumber) {
  int savedErrno = errno;
  switch (signalNumber) {
    case SIGTSTP:
      stopRequested = true;
      break;
    case SIGCONT:
      // A continue that comes before the recorded stop was acted on cancels it, as the kernel
      // cancels a pending stop.
      stopRequested = false;
      resumed = true;
      break;
    case SIGWINCH:
      resized = true;
      break;
    default: {
      // The first terminating signal is the one the program ends by.
      int none = 0;
      terminatingSignal.compare_exchange_strong(none, signalNumber);
    }
  }
  wake();
  errno = savedErrno;
}

// A fault: give the terminal back once, then die of the same signal.
void restoreAndRedeliver(int signalNumber) {
  emergencyRestore();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

bool openWakePipe() {
  if (wakePipe[0] >= 0) return true;
  if (pipe(wakePipe) != 0) return false;
  for (int end : wakePipe) {
    fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

bool install(int signalNumber, void (*handler)(int), struct sigaction& old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns when a signal arrives
  return sigaction(signalNumber, &action, &old) == 0;
}

void setDefault(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

void unblock(int signalNumber) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

bool installSignalHandlers() {
  if (installed) return true;
  if (!openWakePipe()) return false;
  std::size_t slot = 0;
  for (int number : RecordedSignals)
    if (!install(number, recordSignal, previous[slot++])) return false;
  for (int number : FatalSignals)
    if (!install(number, restoreAndRedeliver, previous[slot++])) return false;
  for (int number : IgnoredSignals)
    if (!install(number, SIG_IGN, previous[slot++])) return false;
  installed = true;
  return true;
}

void restoreSignalHandlers() {
  if (!installed) return;
  std::size_t slot = 0;
  for (int number : RecordedSignals) sigaction(number, &previous[slot++], nullptr);
  for (int number : FatalSignals) sigaction(number, &previous[slot++], nullptr);
  for (int number : IgnoredSignals) sigaction(number, &previous[slot++], nullptr);
  installed = false;
}

int signalWakeFd() {
  return wakePipe[0];
}

void drainSignalWake() {
  if (wakePipe[0] < 0) return;
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

PendingSignals takePendingSignals() {
  PendingSignals pending;
  pending.terminating = terminatingSignal.exchange(0);
  pending.stop = stopRequested.exchange(false);
  pending.resumed = resumed.exchange(false);
  pending.resized = resized.exchange(false);
  return pending;
}

void setStopSignalRecorded(bool recorded) {
  if (!installed) return;
  if (recorded) {
    struct sigaction ignored {};
    install(SIGTSTP, recordSignal, ignored);
  } else {
    setDefault(SIGTSTP);
  }
}

void stopProcess() {
  setDefault(SIGTSTP);
  unblock(SIGTSTP);
  raise(SIGTSTP);
  // Continued: the stop key is recorded again.
  if (installed) {
    struct sigaction ignored {};
    install(SIGTSTP, recordSignal, ignored);
  }
}

void endBySignal(int signalNumber) {
  setDefault(signalNumber);
  unblock(signalNumber);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

}  // namespace platform
