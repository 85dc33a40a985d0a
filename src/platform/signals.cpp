#include "platform/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/terminal.h"

namespace platform {

// The watcher keeps its thread's handle in the type its header can name.
static_assert(std::is_same_v<pthread_t, unsigned long>);

namespace {

// The faults: each still ends the process as it would, but not with the terminal left in raw
// mode. They come from the instruction being run (or are sent as if), so nothing can wait for
// the program to act on them.
constexpr std::array FaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP, SIGSYS};
// A write to a reader that has gone (standard output piped into a program that ended early),
// or past the file size limit, only fails: the run goes on and reports what failed.
constexpr std::array IgnoredSignals = {SIGPIPE, SIGXFSZ};
// Signals whose default action does not end the process, left as they are (apart from the
// stop, continue and size signals, which are recorded).
constexpr std::array HarmlessSignals = {SIGCHLD, SIGURG, SIGTTIN, SIGTTOU, SIGKILL, SIGSTOP};

constexpr int SignalSlots = 65;  // signal numbers 1 to 64

// What the handlers record. Lock-free atomics, so a handler may set them and take() may take
// them without losing a signal that arrives in between. They live here because a handler has
// nowhere else to reach; the one watcher owns them while it lives and clears them at its end.
std::atomic<bool> somethingPending{false};
std::atomic<int> terminatingSignal{0};
std::atomic<bool> terminatingHandedOut{false};
std::atomic<bool> stopRequested{false};  // only where the stop is recorded by its handler
std::atomic<bool> resumed{false};
std::atomic<bool> resized{false};
// Counts every continue, so that a stop about to be made by the handler's way can tell whether a
// continue came after it was recorded.
std::atomic<unsigned> continues{0};
unsigned continuesAtStop = 0;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

volatile sig_atomic_t wakeWrite = -1;
// Set in a child that shares this program's memory until it starts its program: a handler that
// runs there acts as the signal's default would, and records nothing for this program.
volatile sig_atomic_t inChildBeforeExec = 0;
bool watcherAlive = false;
// Set once a watcher has ended with its handlers left in place (the process ends right after):
// from then on each of them acts as the disposition it replaced.
volatile sig_atomic_t handlersLeft = 0;
std::array<struct sigaction, SignalSlots> previous{};
std::array<bool, SignalSlots> changed{};
// The signals that the watcher has set to be ignored, as they are now, one bit each: what a
// child started meanwhile must set to their default before its exec (the exec itself sets every
// handled signal to its default). Read there, in a child sharing this memory.
std::atomic<std::uint64_t> ignoredByTheWatcher{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::uint64_t signalBit(int number) {
  return std::uint64_t{1} << (number - 1);
}

void wake() {
  int fd = wakeWrite;
  if (fd < 0) return;
  char byte = 0;
  ssize_t ignored = write(fd, &byte, 1);
  (void)ignored;
}

// The signal is blocked while its handler runs: sent again, it is delivered by default as soon
// as the handler returns. (Not raise(): in a child sharing memory it would name this program's
// thread.)
void actAsDefault(int signalNumber) {
  signal(signalNumber, SIG_DFL);
  kill(getpid(), signalNumber);
}

// The signal is blocked while its handler runs: sent again, it is delivered as the disposition
// the watcher replaced would have taken it as soon as the handler returns.
void actAsBefore(int signalNumber) {
  sigaction(signalNumber, &previous[static_cast<std::size_t>(signalNumber)], nullptr);
  kill(getpid(), signalNumber);
}

void recordSignal(int signalNumber) {
  int savedErrno = errno;
  if (inChildBeforeExec) {
    actAsDefault(signalNumber);
    errno = savedErrno;
    return;
  }
  if (handlersLeft) {
    actAsBefore(signalNumber);
    errno = savedErrno;
    return;
  }
  switch (signalNumber) {
    case SIGTSTP:
      stopRequested.store(true);
      break;
    case SIGCONT:
      // A continue that comes before the recorded stop was acted on cancels it, as the kernel
      // cancels a pending stop.
      stopRequested.store(false);
      continues.fetch_add(1);
      resumed.store(true);
      break;
    case SIGWINCH:
      resized.store(true);
      break;
    default: {
      // The first terminating signal is the one the program ends by; later ones change nothing.
      int none = 0;
      terminatingSignal.compare_exchange_strong(none, signalNumber);
    }
  }
  somethingPending.store(true);
  wake();
  errno = savedErrno;
}

// A fault: give the terminal back once, then die of the same signal.
void restoreAndRedeliver(int signalNumber) {
  if (inChildBeforeExec) {
    actAsDefault(signalNumber);
    return;
  }
  if (handlersLeft) {
    actAsBefore(signalNumber);
    return;
  }
  emergencyRestore();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

template <std::size_t N>
constexpr bool isOneOf(int number, const std::array<int, N>& set) {
  for (int member : set)
    if (member == number) return true;
  return false;
}

// What the watcher does with a signal. Left: as it is; Default: set to its default.
enum class Disposition : std::uint8_t { Left, Default, Ignored, Recorded, HandedBack };

// The disposition this program takes for `number`. With the kernel's own stop there is no
// terminal to hand back either: a fault's default then does all that its handler would, and the
// stop is set to its default at once.
constexpr Disposition dispositionFor(int number, StopRule stopRule) {
  if (isOneOf(number, HarmlessSignals)) return Disposition::Left;
  if (isOneOf(number, IgnoredSignals)) return Disposition::Ignored;
  const bool terminalToHandBack = stopRule == StopRule::HeldForTheProgram;
  if (isOneOf(number, FaultSignals))
    return terminalToHandBack ? Disposition::HandedBack : Disposition::Left;
  if (number == SIGTSTP && !terminalToHandBack) return Disposition::Default;
  return Disposition::Recorded;  // the stop, continue and size signals, and every terminating one
}

// Every signal's disposition under a stop rule, worked out once when the program is built.
using Dispositions = std::array<Disposition, SignalSlots>;
constexpr Dispositions dispositionsUnder(StopRule stopRule) {
  Dispositions dispositions{};
  for (int number = 1; number < SignalSlots; ++number)
    dispositions[static_cast<std::size_t>(number)] = dispositionFor(number, stopRule);
  return dispositions;
}
constexpr Dispositions DispositionsWithTerminal = dispositionsUnder(StopRule::HeldForTheProgram);
constexpr Dispositions DispositionsWithoutTerminal = dispositionsUnder(StopRule::KernelDefault);

void (*handlerOf(Disposition disposition))(int) {
  switch (disposition) {
    case Disposition::Ignored:
      return SIG_IGN;
    case Disposition::Recorded:
      return recordSignal;
    case Disposition::HandedBack:
      return restoreAndRedeliver;
    case Disposition::Left:
    case Disposition::Default:
      break;
  }
  return SIG_DFL;
}

struct sigaction actionFor(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The recording handlers run one at a time: a continue that comes while the stop's handler
  // runs is recorded after the stop, as the kernel ordered them.
  if (handler == recordSignal)
    sigfillset(&action.sa_mask);
  else
    sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns when a signal arrives
  return action;
}

// `action` is actionFor its handler, made once for the many signals that share it.
bool setPreparedAction(int number, const struct sigaction& action, struct sigaction* old) {
  if (sigaction(number, &action, old) != 0) return false;
  if (action.sa_handler == SIG_IGN)
    ignoredByTheWatcher.fetch_or(signalBit(number));
  else
    ignoredByTheWatcher.fetch_and(~signalBit(number));
  return true;
}

bool setAction(int number, void (*handler)(int), struct sigaction* old) {
  return setPreparedAction(number, actionFor(handler), old);
}

void unblock(int signalNumber) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void clearRecord() {
  somethingPending = false;
  terminatingSignal = 0;
  terminatingHandedOut = false;
  stopRequested = false;
  resumed = false;
  resized = false;
  continues = 0;
  continuesAtStop = 0;
}

void restoreOne(int number) {
  sigaction(number, &previous[static_cast<std::size_t>(number)], nullptr);
  changed[static_cast<std::size_t>(number)] = false;
  ignoredByTheWatcher.fetch_and(~signalBit(number));
}

void restoreChanged() {
  for (int number = 1; number < SignalSlots; ++number)
    if (changed[static_cast<std::size_t>(number)]) restoreOne(number);
}

// What a watcher whose handlers were left in place keeps as it is: the signals that have a
// handler of the watcher's own at its end, which act as their old dispositions from then on.
// The rest is set back: an ignored signal or a disposition of the kernel's own cannot act as
// the one it replaced, and the stop's changes with the terminal.
void restoreAllButTheHandlers() {
  const std::uint64_t ignored = ignoredByTheWatcher.load();
  for (int number = 1; number < SignalSlots; ++number) {
    if (!changed[static_cast<std::size_t>(number)]) continue;
    const bool handled = (ignored & signalBit(number)) == 0 && number != SIGTSTP;
    if (!handled) restoreOne(number);
  }
}

// A stop from outside is kept by the kernel, held back, until the program has handed the
// terminal back and makes it: a continue that comes in the meantime discards it by the
// kernel's own rule, however close behind the stop it comes. A stop that the program sent
// itself instead would discard a continue sent just before it that had not yet been delivered.
// A thread that takes no signals watches for the held stop and records it as a handler would.
void holdStop(bool held) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(held ? SIG_BLOCK : SIG_UNBLOCK, &stop, nullptr);
}

bool stopHeld() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGTSTP) == 1;
}

// What the program tells the stop watch: watch again, now that the last stop is dealt with; or
// end.
constexpr char Rearm = 'r';
constexpr char Quit = 'q';

void watchForStops(int stopFd, int controlFd) {
  bool armed = true;
  for (;;) {
    pollfd watched[2] = {{controlFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(watched, armed ? 2 : 1, -1) <= 0) continue;
    if (watched[0].revents != 0) {
      char bytes[16];
      ssize_t count = read(controlFd, bytes, sizeof bytes);
      for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] == Quit) return;
        armed = true;
      }
      if (count == 0) return;
      continue;
    }
    // Readable while a stop is held back; nothing is read, so the stop stays for the kernel.
    if (armed && (watched[1].revents & POLLIN) != 0) {
      armed = false;
      somethingPending.store(true);
      wake();
    }
  }
}

// The stop watch's descriptors, handed to its thread without an allocation: the thread never
// touches the heap, so the C library gives it no memory arena of its own.
struct StopWatchDescriptors {
  int stopFd = -1;
  int controlFd = -1;
};
StopWatchDescriptors stopWatchDescriptors;

void* runStopWatch(void*) {
  watchForStops(stopWatchDescriptors.stopFd, stopWatchDescriptors.controlFd);
  return nullptr;
}

// The thread only polls and reads a byte: a small stack of the program's own, so that starting
// it maps no memory (a mapping made, protected and returned costs more than the rest of the
// thread's start). The C library keeps the thread's own data at the top of it. One watcher at a
// time, so one stack.
constexpr std::size_t StopWatchStackSize = 64 * 1024;
alignas(64) std::array<unsigned char, StopWatchStackSize> stopWatchStack;
// A thread left to end with the process keeps the stack until then.
bool stopWatchStackTaken = false;

// False when no thread could be started.
bool startStopWatchThread(pthread_t& thread) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started =
      pthread_attr_setstack(&attributes, stopWatchStack.data(), stopWatchStack.size()) == 0 &&
      pthread_create(&thread, &attributes, runStopWatch, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace

SignalWatcher::SignalWatcher(StopRule stopRule) : stopRule_(stopRule) {
  if (watcherAlive) return;
  if (handlersLeft) {
    // What an earlier watcher left in place is set back before anything is saved again.
    restoreChanged();
    handlersLeft = 0;
  }
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
  wakeRead_ = ends[0];
  wakeWrite = ends[1];
  clearRecord();
  int last = SIGRTMAX < SignalSlots - 1 ? SIGRTMAX : SignalSlots - 1;
  const Dispositions& dispositions = stopRule_ == StopRule::HeldForTheProgram
                                         ? DispositionsWithTerminal
                                         : DispositionsWithoutTerminal;
  Disposition prepared = Disposition::Recorded;
  struct sigaction action = actionFor(recordSignal);
  for (int number = 1; number <= last; ++number) {
    auto slot = static_cast<std::size_t>(number);
    const Disposition disposition = dispositions[slot];
    if (disposition == Disposition::Left) continue;
    if (disposition != prepared) {
      action = actionFor(handlerOf(disposition));
      prepared = disposition;
    }
    if (setPreparedAction(number, action, &previous[slot])) {
      changed[slot] = true;
    } else if (errno != EINVAL) {
      // EINVAL: a number the C library keeps for itself (between the classic and the real-time
      // signals); anything else is a failure.
      restoreChanged();
      close(wakeRead_);
      close(wakeWrite);
      wakeRead_ = -1;
      wakeWrite = -1;
      return;
    }
  }
  watcherAlive = true;
  installed_ = true;
  if (stopRule_ == StopRule::HeldForTheProgram) startStopWatch();
}

// Without the thread (no descriptor or thread to be had) the stop is recorded by its handler
// and made by sending it again, which a continue that comes just then can lose.
void SignalWatcher::startStopWatch() {
  if (stopWatchStackTaken) return;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  int stopFd = signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
  if (stopFd < 0) return;
  int control[2];
  if (pipe2(control, O_NONBLOCK | O_CLOEXEC) != 0) {
    close(stopFd);
    return;
  }
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);  // the thread takes no signal
  stopWatchDescriptors = {stopFd, control[0]};
  pthread_t thread{};
  const bool started = startStopWatchThread(thread);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    close(stopFd);
    close(control[0]);
    close(control[1]);
    return;
  }
  stopWatch_ = thread;
  stopWatchRunning_ = true;
  stopFd_ = stopFd;
  controlRead_ = control[0];
  controlWrite_ = control[1];
  stopWasHeld_ = sigismember(&before, SIGTSTP) == 1;
  holdStop(true);
  setAction(SIGTSTP, SIG_DFL, nullptr);
}

void SignalWatcher::leaveStopWatchToTheExit() {
  leftToTheExit_ = true;
}

void SignalWatcher::tellStopWatch(char what) const {
  ssize_t ignored = write(controlWrite_, &what, 1);
  (void)ignored;
}

void SignalWatcher::endStopWatch() {
  if (!stopWatchRunning_) return;
  stopWatchRunning_ = false;
  if (leftToTheExit_) {
    // The thread, its descriptors and the wake-up pipe it may be writing to stay as they are.
    stopWatchStackTaken = true;
    setAction(SIGTSTP, SIG_IGN, nullptr);
    return;
  }
  tellStopWatch(Quit);
  pthread_join(stopWatch_, nullptr);
  close(stopFd_);
  close(controlRead_);
  close(controlWrite_);
  stopFd_ = controlRead_ = controlWrite_ = -1;
  setAction(SIGTSTP, SIG_IGN, nullptr);  // a stop still held back ends with the watcher
}

SignalWatcher::~SignalWatcher() {
  if (!installed_) return;
  const bool stopWatched = stopWatchRunning_;
  endStopWatch();
  if (leaveHandlers_) {
    restoreAllButTheHandlers();
    handlersLeft = 1;
  } else {
    restoreChanged();
  }
  if (stopWatched && !stopWasHeld_) holdStop(false);
  int writeEnd = wakeWrite;
  wakeWrite = -1;
  if (!leftToTheExit_ || !stopWatched) {
    close(writeEnd);
    close(wakeRead_);
  }
  clearRecord();
  watcherAlive = false;
}

bool SignalWatcher::anyPending() {
  return somethingPending.load(std::memory_order_relaxed);
}

PendingSignals SignalWatcher::take() {
  PendingSignals pending;
  if (!somethingPending.exchange(false)) return pending;
  char bytes[64];
  while (read(wakeRead_, bytes, sizeof bytes) > 0) {
  }
  if (terminatingSignal.load() != 0 && !terminatingHandedOut.exchange(true))
    pending.terminating = terminatingSignal.load();
  if (stopWatchRunning_) {
    pending.stop = stopHeld();
    if (!pending.stop) tellStopWatch(Rearm);
  } else {
    // Read before the stop is taken: a continue counted after this follows the stop.
    continuesAtStop = continues.load();
    pending.stop = stopRequested.exchange(false);
  }
  pending.resumed = resumed.exchange(false);
  pending.resized = resized.exchange(false);
  return pending;
}

void SignalWatcher::setStopRecorded(bool recorded) {
  if (!installed_ || stopRule_ == StopRule::KernelDefault) return;
  if (stopWatchRunning_)
    holdStop(recorded);
  else
    setAction(SIGTSTP, recorded ? recordSignal : SIG_DFL, nullptr);
}

void SignalWatcher::setKeySignalsIgnored(bool ignored) {
  if (!installed_) return;
  for (int number : {SIGINT, SIGQUIT}) setAction(number, ignored ? SIG_IGN : recordSignal, nullptr);
}

// A continue that follows the stop wins, however close it comes. The continue is held back
// while the stop is made: one that came after the stop was recorded is seen in the count or
// pending, and the stop is then not made; one that comes once the stop is pending discards it
// by the kernel's own rule. (A stop that is sent discards a continue still pending, so none may
// be pending unseen when it is sent.)
void SignalWatcher::stopProcess() {
  if (stopWatchRunning_) {
    holdStop(false);  // the held stop, unless a continue discarded it: stops here until continued
    holdStop(true);
    tellStopWatch(Rearm);
    return;
  }
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGTSTP);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, &before);
  setAction(SIGTSTP, SIG_DFL, nullptr);
  sigset_t pending;
  sigpending(&pending);
  const bool continued = continues.load() != continuesAtStop || sigismember(&pending, SIGCONT);
  if (!continued) {
    // Not raise(): it blocks every signal around the sending.
    kill(getpid(), SIGTSTP);
    unblock(SIGTSTP);  // stops here until continued
  }
  // Continued: the stop key is recorded again, and a continue held back is taken.
  setAction(SIGTSTP, installed_ ? recordSignal : SIG_DFL, nullptr);
  sigdelset(&before, SIGTSTP);
  sigdelset(&before, SIGCONT);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void enterChildBeforeExec() {
  inChildBeforeExec = 1;
}

void leaveChildBeforeExec() {
  inChildBeforeExec = 0;
}

// Async-signal-safe: it only reads what the watcher recorded. A signal the watcher holds has the
// watcher's disposition, and only one it has set to be ignored is set back: the start of a
// program sets every handled one to its default. Any other may have been ignored when this
// program started: the ones it may ignore while it runs are set every time, and with
// `everyIgnored` every one.
void defaultSignalsForExec(bool everyIgnored) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  constexpr std::array Changing = {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTSTP};
  const std::uint64_t ignoredNow = ignoredByTheWatcher.load();
  for (int number = 1; number < SignalSlots; ++number) {
    const bool held = watcherAlive && changed[static_cast<std::size_t>(number)];
    const bool reset =
        held ? (ignoredNow & signalBit(number)) != 0 : everyIgnored || isOneOf(number, Changing);
    if (reset) sigaction(number, &byDefault, nullptr);
  }
}

void endBySignal(int signalNumber) {
  setAction(signalNumber, SIG_DFL, nullptr);
  unblock(signalNumber);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

}  // namespace platform
