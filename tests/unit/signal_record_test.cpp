// What the signal watcher records for the program to act on, and that it leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "platform/signals.h"

namespace {

using platform::SignalWatcher;
using platform::StopRule;

struct sigaction actionOf(int number) {
  struct sigaction action {};
  sigaction(number, nullptr, &action);
  return action;
}

TEST(SignalRecord, ContinueCancelsARecordedStop) {
  SignalWatcher watcher;
  ASSERT_TRUE(watcher.installed());
  raise(SIGTSTP);
  raise(SIGCONT);
  raise(SIGWINCH);
  auto pending = watcher.take();
  EXPECT_FALSE(pending.stop) << "a continue that came after the stop cancels it";
  EXPECT_TRUE(pending.resumed);
  EXPECT_TRUE(pending.resized);
  EXPECT_EQ(pending.terminating, 0);

  raise(SIGCONT);
  raise(SIGTSTP);
  pending = watcher.take();
  EXPECT_TRUE(pending.stop) << "a stop after a continue stands";
}

bool stopBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGTSTP) == 1;
}

// A stop sent to the process, as from outside, is seen while the kernel still holds it, and is
// dropped with the watcher rather than stopping the process at its end.
TEST(SignalRecord, AHeldStopIsSeenWithoutBeingTakenAndEndsWithTheWatcher) {
  const bool blockedBefore = stopBlocked();
  {
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.installed());
    EXPECT_TRUE(stopBlocked()) << "the stop is held back for the program";
    ASSERT_EQ(kill(getpid(), SIGTSTP), 0);
    pollfd wake{watcher.wakeFd(), POLLIN, 0};
    ASSERT_EQ(poll(&wake, 1, 5000), 1) << "the held stop wakes a wait";
    EXPECT_TRUE(SignalWatcher::anyPending());
    EXPECT_TRUE(watcher.take().stop) << "and handed out while it is still held";
  }
  EXPECT_EQ(stopBlocked(), blockedBefore);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGTSTP)) << "no stop left for the next test";
  EXPECT_EQ(actionOf(SIGTSTP).sa_handler, SIG_DFL);
}

TEST(SignalRecord, WithoutATerminalTheStopKeepsTheKernelsAction) {
  const std::array faults = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP, SIGSYS};
  std::array<void (*)(int), faults.size()> faultsBefore{};
  for (std::size_t i = 0; i < faults.size(); ++i) faultsBefore[i] = actionOf(faults[i]).sa_handler;
  SignalWatcher watcher(platform::StopRule::KernelDefault);
  ASSERT_TRUE(watcher.installed());
  EXPECT_EQ(actionOf(SIGTSTP).sa_handler, SIG_DFL);
  EXPECT_FALSE(stopBlocked());
  EXPECT_NE(actionOf(SIGCONT).sa_handler, SIG_DFL) << "a continue is still recorded";
  // With no terminal to hand back, a fault is left as it was (its default, or a memory
  // checker's handler), which ends the process as the watcher's handler would.
  for (std::size_t i = 0; i < faults.size(); ++i)
    EXPECT_EQ(actionOf(faults[i]).sa_handler, faultsBefore[i]) << faults[i];
  EXPECT_NE(actionOf(SIGTERM).sa_handler, SIG_DFL);
}

TEST(SignalRecord, TheFirstTerminatingSignalIsLatchedAndHandedOutOnce) {
  SignalWatcher watcher;
  ASSERT_TRUE(watcher.installed());
  EXPECT_FALSE(SignalWatcher::anyPending());
  raise(SIGUSR1);
  EXPECT_TRUE(SignalWatcher::anyPending());
  raise(SIGTERM);
  EXPECT_EQ(watcher.take().terminating, SIGUSR1) << "the first one is the one to end by";
  EXPECT_FALSE(SignalWatcher::anyPending());
  raise(SIGHUP);  // during the clean-up
  EXPECT_EQ(watcher.take().terminating, 0) << "a second one does not cut the clean-up short";
  char byte;
  EXPECT_LT(read(watcher.wakeFd(), &byte, 1), 0) << "the wake-up pipe is drained by take";
}

TEST(SignalRecord, EveryEndingSignalIsWatchedAndTheLimitsAreIgnored) {
  SignalWatcher watcher;
  ASSERT_TRUE(watcher.installed());
  for (int number : {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2,  SIGALRM,  SIGVTALRM,
                     SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGILL,
                     SIGTRAP, SIGSYS,  SIGSEGV, SIGBUS,  SIGFPE,    SIGABRT}) {
    auto handler = actionOf(number).sa_handler;
    EXPECT_NE(handler, SIG_DFL) << number;
    EXPECT_NE(handler, SIG_IGN) << number;
  }
  EXPECT_EQ(actionOf(SIGXFSZ).sa_handler, SIG_IGN);
  EXPECT_EQ(actionOf(SIGPIPE).sa_handler, SIG_IGN);
  EXPECT_EQ(actionOf(SIGCHLD).sa_handler, SIG_DFL);
}

TEST(SignalRecord, ItsEndRestoresEveryDispositionAndClosesThePipe) {
  auto before = actionOf(SIGXFSZ).sa_handler;
  auto termBefore = actionOf(SIGTERM).sa_handler;
  int wakeFd = -1;
  {
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.installed());
    wakeFd = watcher.wakeFd();
    SignalWatcher second;
    EXPECT_FALSE(second.installed()) << "one watcher at a time";
    raise(SIGUSR2);
  }
  EXPECT_EQ(actionOf(SIGXFSZ).sa_handler, before);
  EXPECT_EQ(actionOf(SIGTERM).sa_handler, termBefore);
  EXPECT_FALSE(SignalWatcher::anyPending()) << "what was recorded is forgotten";
  EXPECT_EQ(fcntl(wakeFd, F_GETFD), -1) << "the wake-up pipe is closed";

  SignalWatcher next;
  ASSERT_TRUE(next.installed()) << "a new watcher after the old one has ended";
  EXPECT_EQ(next.take().terminating, 0);
}

// How a process that did `signal` after a watcher's end ended: the signal's number, or 0 when
// it went on to exit.
int endAfterTheWatcher(StopRule rule, bool leaveHandlers, int signal) {
  pid_t child = fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    {
      SignalWatcher watcher(rule);
      if (leaveHandlers) watcher.leaveHandlersAtTheEnd();
    }
    raise(signal);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The handlers left in place at the end act as the dispositions they replaced, as those set
// back would: a default ends the process by the signal, an ignored signal is ignored, a handler
// of the process's own is called; what is no handler of the watcher's is set back.
TEST(SignalRecord, HandlersLeftAtTheEndActAsTheDispositionsSetBackWould) {
  for (StopRule rule : {StopRule::HeldForTheProgram, StopRule::KernelDefault})
    for (int number : {SIGTERM, SIGHUP, SIGRTMIN + 3, SIGSEGV, SIGCONT, SIGWINCH}) {
      SCOPED_TRACE(number);
      EXPECT_EQ(endAfterTheWatcher(rule, true, number), endAfterTheWatcher(rule, false, number));
    }
  EXPECT_EQ(endAfterTheWatcher(StopRule::HeldForTheProgram, true, SIGTERM), SIGTERM);

  static volatile sig_atomic_t calls = 0;
  const struct sigaction ignoredBefore = actionOf(SIGUSR1);
  const struct sigaction ownBefore = actionOf(SIGUSR2);
  signal(SIGUSR1, SIG_IGN);
  signal(SIGUSR2, [](int) { calls = calls + 1; });
  const std::array unchanged = {SIGPIPE, SIGXFSZ, SIGTSTP, SIGINT, SIGQUIT, SIGTERM};
  std::array<void (*)(int), unchanged.size()> before{};
  for (std::size_t i = 0; i < unchanged.size(); ++i) before[i] = actionOf(unchanged[i]).sa_handler;
  {
    SignalWatcher watcher;
    ASSERT_TRUE(watcher.installed());
    watcher.leaveHandlersAtTheEnd();
    watcher.setKeySignalsIgnored(true);  // as while a child has the terminal
  }
  for (std::size_t i = 0; i + 1 < unchanged.size(); ++i)
    EXPECT_EQ(actionOf(unchanged[i]).sa_handler, before[i]) << unchanged[i];
  EXPECT_NE(actionOf(SIGTERM).sa_handler, before.back()) << "the handler is left";
  raise(SIGUSR1);
  EXPECT_EQ(actionOf(SIGUSR1).sa_handler, SIG_IGN) << "ignored, and ignoring from now on";
  raise(SIGUSR2);
  EXPECT_EQ(calls, 1) << "the process's own handler took it";
  {
    SignalWatcher next;
    ASSERT_TRUE(next.installed()) << "a new watcher after one that left its handlers";
    EXPECT_FALSE(SignalWatcher::anyPending());
  }
  EXPECT_EQ(actionOf(SIGTERM).sa_handler, before.back()) << "and everything set back at its end";
  sigaction(SIGUSR1, &ignoredBefore, nullptr);
  sigaction(SIGUSR2, &ownBefore, nullptr);
}

}  // namespace
