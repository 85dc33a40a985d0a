// What the recording signal handlers leave for the program to act on.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/signals.h"

TEST(SignalRecord, ContinueCancelsARecordedStop) {
  ASSERT_TRUE(platform::installSignalHandlers());
  raise(SIGTSTP);
  raise(SIGCONT);
  raise(SIGWINCH);
  auto pending = platform::takePendingSignals();
  EXPECT_FALSE(pending.stop) << "a continue that came after the stop cancels it";
  EXPECT_TRUE(pending.resumed);
  EXPECT_TRUE(pending.resized);
  EXPECT_EQ(pending.terminating, 0);

  raise(SIGCONT);
  raise(SIGTSTP);
  raise(SIGTERM);
  raise(SIGHUP);
  pending = platform::takePendingSignals();
  EXPECT_TRUE(pending.stop) << "a stop after a continue stands";
  EXPECT_EQ(pending.terminating, SIGTERM) << "the first terminating signal is the one to end by";
  // The wake-up bytes of these signals would otherwise wake a later test's wait for nothing.
  platform::drainSignalWake();
  platform::restoreSignalHandlers();
}
