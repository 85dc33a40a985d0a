// The built program under a limit of its address space, stepped in small steps up from the
// lowest limit at which it starts at all: it reports that memory ran out, or completes, and is
// never aborted by the language's runtime; the shared-library build and the static one alike.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <string>

#include "support/program_run.h"
#include "support/tool_run.h"

namespace {

using testing_support::ProgramOptions;
using testing_support::ProgramResult;
using testing_support::ScratchDirectory;

constexpr int StepKib = 8;
constexpr int Steps = 80;

ProgramResult runUnderLimit(const std::string& binary, const ScratchDirectory& dir, int kib) {
  ProgramOptions options = testing_support::toolOptions(dir.path(), "2\r\r\r");
  options.setEnv = {"COMSPEC=/bin/true"};
  options.arguments = {"-c", "ulimit -v " + std::to_string(kib) + "; exec \"$0\"", binary};
  return testing_support::runProgram("/bin/sh", options);
}

void stepTheLimit(const std::string& binary) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime maps its shadow memory at the start and ends the program itself
  // when a mapping fails: under a limit of the address space it is that runtime under test.
  GTEST_SKIP() << "not with the sanitizers' runtime, which handles running out of memory itself";
#endif
  ScratchDirectory dir;
  dir.write("sorted.txt", "1 2\r\n1 2\r\n3 4\r\n");
  // Below this the loader or the C library fails before the program's own code runs, and it
  // writes nothing; from here on the program writes, or the language's runtime aborts it.
  int lowest = 0;
  for (int kib = 256; kib <= 64 * 1024 && lowest == 0; kib += 16) {
    ProgramResult run = runUnderLimit(binary, dir, kib);
    if (!run.output.empty() || run.signalNumber == SIGABRT) lowest = kib;
  }
  ASSERT_GT(lowest, 0) << "the program never started";
  bool completed = false;
  for (int step = 0; step < Steps; ++step) {
    const int kib = lowest + step * StepKib;
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    ProgramResult run = runUnderLimit(binary, dir, kib);
    EXPECT_EQ(run.signalNumber, 0) << run.output;
    if (run.exitStatus == 0) {
      completed = true;
      EXPECT_NE(run.output.find("Done!"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_NE(run.output.find("Out of memory"), std::string::npos) << run.output;
    }
  }
  std::cout << binary << ": starts from about " << lowest << " KiB, "
            << (completed ? "completes" : "does not complete") << " within " << Steps * StepKib
            << " KiB more\n";
}

TEST(StartLimits, SharedLibraryBuildUnderAddressSpaceLimits) {
  stepTheLimit(MKFREQ_BINARY);
}

#ifdef MKFREQ_STATIC_BINARY
TEST(StartLimits, StaticBuildUnderAddressSpaceLimits) {
  stepTheLimit(MKFREQ_STATIC_BINARY);
}
#endif

}  // namespace
