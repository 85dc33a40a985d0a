// What the signal watcher records for the program to act on, and that it leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/signals.h"

namespace {

using platform::SignalWatcher;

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
  SignalWatcher watcher(platform::StopRule::KernelDefault);
  ASSERT_TRUE(watcher.installed());
  EXPECT_EQ(actionOf(SIGTSTP).sa_handler, SIG_DFL);
  EXPECT_FALSE(stopBlocked());
  EXPECT_NE(actionOf(SIGCONT).sa_handler, SIG_DFL) << "a continue is still recorded";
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

}  // namespace
