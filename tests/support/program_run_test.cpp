// A program run for the tests starts with its three standard descriptors and nothing else of
// the test process, and a stream given as closed is closed.
#include "support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

using testing_support::GivenStream;
using testing_support::ProgramOptions;
using testing_support::runProgram;

TEST(ProgramRun, TheProgramGetsOnlyItsStandardDescriptors) {
  // A descriptor the test holds without close-on-exec, as a careless test might.
  const int held = open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 0);
  struct Case {
    const char* name;
    std::optional<GivenStream> input;
    std::optional<GivenStream> error;
    std::string descriptors;
  };
  const Case cases[] = {
      {"defaults", std::nullopt, std::nullopt, "0\n1\n2\n"},
      {"input closed", GivenStream::closed(), std::nullopt, "1\n2\n"},
      {"error closed", std::nullopt, GivenStream::closed(), "0\n1\n"},
      {"input given", GivenStream::descriptor(held), GivenStream::closed(), "0\n1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.inputStream = c.input;
    options.errorStream = c.error;
    // The shell's own descriptors, listed by a child of it.
    options.arguments = {"-c", "ls /proc/$$/fd"};
    auto run = runProgram("/bin/sh", options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, c.descriptors);
  }
  close(held);
}

}  // namespace
