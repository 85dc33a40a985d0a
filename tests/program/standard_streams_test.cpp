// The built program with odd standard streams: closed at start, or a non-blocking pipe that a
// slow reader empties.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "support/program_run.h"

namespace {

using testing_support::GivenStream;
using testing_support::ProgramOptions;
using testing_support::ProgramResult;
using testing_support::ScratchDirectory;
using testing_support::StartedProgram;
using Clock = std::chrono::steady_clock;

// The program in `directory` with the given descriptors as its standard input and output, -1
// for a stream closed at the start. Standard error is closed too, so that no stream is left
// open by accident. A run still going after 20 seconds is ended.
ProgramOptions streamsOf(const ScratchDirectory& directory, int input, int output) {
  ProgramOptions options;
  options.directory = directory.path();
  options.inputStream = input < 0 ? GivenStream::closed() : GivenStream::descriptor(input);
  options.outputStream = output < 0 ? GivenStream::closed() : GivenStream::descriptor(output);
  options.errorStream = GivenStream::closed();
  options.timeoutSeconds = 20;
  return options;
}

std::chrono::milliseconds since(Clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
}

std::string readAll(int fd, std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return bytes;
}

const std::regex InputPastEnd(
    "Input past end of file in module wumo     at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");

TEST(StandardStreams, ClosedInputReadsAsItsEndAtTheFirstPrompt) {
  ScratchDirectory directory;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  auto started = Clock::now();
  StartedProgram program(MKFREQ_BINARY, streamsOf(directory, -1, out[1]));
  close(out[1]);
  std::string transcript = readAll(out[0]);
  close(out[0]);
  ProgramResult ended = program.wait();
  EXPECT_EQ(ended.exitStatus, 1) << "a report ends with status 1";
  EXPECT_LT(since(started).count(), 5000) << "ends at once";
  EXPECT_EQ(transcript.rfind("Make indexed frequency data file\r\n\r\nNumber of items", 0), 0u)
      << transcript;
  EXPECT_TRUE(std::regex_search(transcript, InputPastEnd)) << transcript;
}

TEST(StandardStreams, ClosedInputAndOutputEndAtOnceWithoutTakingTheirOwnTextAsKeys) {
  ScratchDirectory directory;
  directory.write("sorted.txt", "1 2\r\n");
  auto started = Clock::now();
  ProgramResult ended = testing_support::runProgram(MKFREQ_BINARY, streamsOf(directory, -1, -1));
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_LT(since(started).count(), 5000);
  EXPECT_FALSE(directory.exists("patterns.txt")) << "no entry was read from anywhere";
  EXPECT_FALSE(directory.exists("tempxx.001"));
}

// A parent that shares its pipe's open file description may have made it non-blocking; the
// transcript is far larger than the pipe holds, so the program meets a full pipe many times.
TEST(StandardStreams, ANonBlockingPipeReadSlowlyGetsTheWholeTranscript) {
  ScratchDirectory directory;
  constexpr int Refusals = 3000;
  std::string keys;
  for (int i = 0; i < Refusals; ++i) keys += "abc\r";
  directory.write("keys.txt", keys);  // no Enter for the last prompt: input ends there
  int input = open(directory.file("keys.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
  StartedProgram program(MKFREQ_BINARY, streamsOf(directory, input, out[1]));
  close(out[1]);
  close(input);
  std::string transcript = readAll(out[0], std::chrono::milliseconds(1));
  close(out[0]);
  EXPECT_EQ(program.wait().exitStatus, 1);
  const std::string refusal = "Number of items            : abc\r\n\r\nRedo from start\r\n";
  std::size_t count = 0;
  for (auto at = transcript.find(refusal); at != std::string::npos;
       at = transcript.find(refusal, at + refusal.size()))
    ++count;
  EXPECT_GT(transcript.size(), 65536u * 2);
  EXPECT_EQ(count, static_cast<std::size_t>(Refusals)) << "nothing is dropped on a full pipe";
  EXPECT_TRUE(std::regex_search(transcript, InputPastEnd)) << "the report line included";
}

// The built program with both standard streams redirected: plain bytes, no escape sequences.
TEST(StandardStreams, BothRedirectedGetPlainBytes) {
  ScratchDirectory directory;
  ProgramOptions options;
  options.directory = directory.path();
  options.input = "31\r\r";
  auto result = testing_support::runProgram(MKFREQ_BINARY, options);
  EXPECT_EQ(result.exitStatus, 1);  // the rejected count
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
  EXPECT_EQ(result.output.rfind("Make indexed frequency data file\r\n\r\n", 0), 0u)
      << result.output;
}

}  // namespace

// A transcript that cannot be written whole: the files are finished all the same, the cause is
// said on standard error and the status is 1. A reader that has gone only discards the rest.
TEST(StandardStreams, AFailedTranscriptWriteIsSaidOnStandardError) {
  struct Case {
    const char* name;
    std::function<int(const ScratchDirectory&)> output;
    unsigned long fileSizeLimit;
    int exitStatus;
    std::string errors;
  };
  const Case cases[] = {
      {"a full device",
       [](const ScratchDirectory&) { return open("/dev/full", O_WRONLY | O_CLOEXEC); }, 0, 1,
       "mkfreq: standard output: No space left on device\n"},
      {"a file under a size limit",
       [](const ScratchDirectory& dir) {
         return open(dir.file("transcript.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
       },
       100, 1, "mkfreq: standard output: File too large\n"},
      {"a pipe whose reader has gone",
       [](const ScratchDirectory&) {
         int ends[2];
         if (pipe2(ends, O_CLOEXEC) != 0) return -1;
         close(ends[0]);
         return ends[1];
       },
       0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", "1 2\r\n1 2\r\n3 4\r\n");
    int output = c.output(dir);
    ASSERT_GE(output, 0);
    int errors =
        open(dir.file("errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ProgramOptions options;
    options.directory = dir.path();
    options.input = "2\r\r\r";
    options.outputStream = GivenStream::descriptor(output);
    options.errorStream = GivenStream::descriptor(errors);
    options.fileSizeLimit = c.fileSizeLimit;
    options.timeoutSeconds = 20;
    ProgramResult run = testing_support::runProgram(MKFREQ_BINARY, options);
    close(output);
    close(errors);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(dir.read("errors.txt"), c.errors);
    EXPECT_EQ(dir.read("patterns.txt"), " 2 \r\n 1 2    2\r\n 3 4    1\r\n");
  }
}
