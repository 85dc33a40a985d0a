// A stop and a continue sent back to back, as supervisors and scripts send them, to a run whose
// streams are redirected: the continue always wins, and the run goes on to its end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/own_process.h"
#include "support/program_run.h"

namespace {

using testing_support::ProgramOptions;
using testing_support::ScratchDirectory;
using testing_support::StartedProgram;
using testing_support::stateOf;

// Whether the process stays out of the stopped state for a while.
bool staysRunning(int pid) {
  for (int look = 0; look < 20; ++look) {
    if (stateOf(pid) == 'T') {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (stateOf(pid) == 'T') return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void spinFor(std::chrono::microseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
  }
}

TEST(StopAndContinue, AContinueRightAfterAStopNeverLeavesARedirectedRunStopped) {
  ScratchDirectory dir;
  dir.write("sorted.txt", "1 2\r\n1 2\r\n");
  ProgramOptions options;
  options.directory = dir.path();
  StartedProgram run(MKFREQ_BINARY, options);
  ASSERT_TRUE(run.waitForOutput("Number of items"));
  // The continue comes 0 to 140 microseconds after the stop: from before the program has
  // acted on the stop, through its hand-back, to after it has made the stop.
  for (int attempt = 0; attempt < 192; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_EQ(kill(run.pid(), SIGTSTP), 0);
    // A spin, since a sleep this short lasts longer.
    spinFor(std::chrono::microseconds(attempt % 8 * 20));
    ASSERT_EQ(kill(run.pid(), SIGCONT), 0);
    ASSERT_TRUE(staysRunning(run.pid())) << "left stopped";
  }
  run.type("2\r\r\r");
  auto result = run.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(dir.read("patterns.txt"), " 1 \r\n 1 2    2\r\n");
}

}  // namespace
