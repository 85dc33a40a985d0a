// Faults met by the built program: full disks, odd raw data files and hostile bytes. Each ends
// with the result or with one clear report, and no file loses what reached it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "support/fifo_feeder.h"
#include "support/program_run.h"
#include "support/tool_run.h"

using testing_support::ProgramOptions;
using testing_support::ProgramResult;
using testing_support::reportedMessages;
using testing_support::runTool;
using testing_support::ScratchDirectory;
using testing_support::toolOptions;

namespace {

// The tool with at most `fileSizeLimit` bytes in any file it writes.
ProgramResult runToolWithFileSizeLimit(const ScratchDirectory& dir, const std::string& keys,
                                       unsigned long fileSizeLimit) {
  ProgramOptions options = toolOptions(dir.path(), keys);
  options.fileSizeLimit = fileSizeLimit;
  return runTool(options);
}

// `count` different records of 30 items each; every PatternLine is 67 bytes with its CR LF.
std::string distinctRecords(int count) {
  std::string text;
  for (int r = 0; r < count; ++r) {
    for (int item = 0; item < 30; ++item) text += std::to_string((r >> (item % 8)) & 1) + " ";
    text += std::to_string(r % 100) + "\r\n";
  }
  return text;
}

void expectOneReport(const ProgramResult& run, const std::string& message) {
  EXPECT_EQ(run.signalNumber, 0);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(reportedMessages(run.output), std::vector<std::string>{message});
}

}  // namespace

// The result file of a run without any limit.
std::string fullResult(const std::string& raw) {
  ScratchDirectory dir;
  dir.write("sorted.txt", raw);
  runTool(dir, "30\r\r\r");
  return dir.read("patterns.txt").value_or("");
}

TEST(Faults, DiskFullWhileTheScratchFileIsWritten) {
  const std::string raw = distinctRecords(100);
  const std::string lines = fullResult(raw).substr(std::string(" 100 \r\n").size());
  ASSERT_EQ(lines.size(), 6700u);
  ScratchDirectory dir;
  dir.write("sorted.txt", raw);
  auto run = runToolWithFileSizeLimit(dir, "30\r\r\r", 4096);
  expectOneReport(run, "Disk full");
  EXPECT_EQ(dir.read("tempxx.001"), lines.substr(0, 4096));  // every buffer that reached the disk
  EXPECT_EQ(dir.read("patterns.txt"), "");
  EXPECT_EQ(dir.read("sorted.txt"), raw);
}

TEST(Faults, DiskFullWhileTheResultFileIsWritten) {
  const std::string raw = distinctRecords(100);
  const std::string result = fullResult(raw);
  ScratchDirectory dir;
  dir.write("sorted.txt", raw);
  auto run = runToolWithFileSizeLimit(dir, "30\r\r\r",
                                      6702);  // the scratch file fits, the result does not
  expectOneReport(run, "Disk full");
  EXPECT_EQ(dir.read("tempxx.001"), result.substr(7));
  EXPECT_EQ(dir.read("patterns.txt"), result.substr(0, 6702));
}

TEST(Faults, OddRawDataFiles) {
  struct Case {
    const char* name;
    std::string typed;  // the file name typed at the prompt
    std::string message;
    bool outputsCreated;
  };
  const Case cases[] = {
      {"a directory", "subdir", "Path/File access error", false},
      {"the null device", "/dev/null", "Input past end of file", true},
      {"a missing directory on the way", "nodir/sorted.txt", "Path not found", false},
      {"a refused name", "a+b.txt", "Bad file name", false},
      {"another drive", "D:sorted.txt", "Device unavailable", false},
      {"a device name", "LPT1:", "Device unavailable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    mkdir(dir.file("subdir").c_str(), 0755);
    auto run = runTool(dir, "2\r" + c.typed + "\r\r");
    expectOneReport(run, c.message);
    EXPECT_EQ(dir.read("patterns.txt"),
              c.outputsCreated ? std::optional<std::string>("") : std::nullopt);
  }
}

TEST(Faults, ScratchFileNameTakenByADirectory) {
  ScratchDirectory dir;
  dir.write("sorted.txt", "1 2\r\n");
  mkdir(dir.file("tempxx.001").c_str(), 0755);
  auto run = runTool(dir, "2\r\r\r");
  expectOneReport(run, "Path/File access error");
  EXPECT_FALSE(dir.exists("patterns.txt"));
}

TEST(Faults, FifoAsTheRawDataFileIsReadToItsEnd) {
  ScratchDirectory dir;
  // The tool opens the raw data file twice, so the feeder feeds it twice: the second time only
  // once the count pass has closed it.
  testing_support::FifoFeeder feeder(dir.path() / "fifo");
  testing_support::StartedProgram tool(MKFREQ_BINARY, toolOptions(dir.path(), "2\rfifo\r\r"));
  EXPECT_TRUE(feeder.feedBothPasses(tool.pid(), "1 2\r\n1 2\r\n3 4\r\n"));
  auto run = tool.wait();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(reportedMessages(run.output).empty());
  EXPECT_EQ(dir.read("patterns.txt"), " 2 \r\n 1 2    2\r\n 3 4    1\r\n");
}

TEST(Faults, LineLongerThanTheLongestText) {
  ScratchDirectory dir;
  dir.write("sorted.txt", std::string(40000, '1'));
  auto run = runTool(dir, "1\r\r\r");
  expectOneReport(run, "Out of string space");
}

TEST(Faults, RandomBytesGiveAResultOrOneReport) {
  std::mt19937 random(20261223);
  std::string bytes(1 << 20, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  // Random bytes with a bias to digits, blanks and line ends, to get past the first line.
  std::string biased(1 << 20, '\0');
  const char alphabet[] = "0123456789  ,\r\n-&H.E";
  for (auto& b : biased) b = alphabet[random() % (sizeof alphabet - 1)];
  for (const std::string* data : {&bytes, &biased}) {
    for (int items : {1, 7, 30}) {
      SCOPED_TRACE(std::to_string(items) + " items");
      ScratchDirectory dir;
      dir.write("sorted.txt", *data);
      auto run = runTool(dir, std::to_string(items) + "\r\r\r");
      EXPECT_EQ(run.signalNumber, 0);
      auto messages = reportedMessages(run.output);
      EXPECT_LE(messages.size(), 1u);
      EXPECT_EQ(run.exitStatus, messages.empty() ? 0 : 1);
      if (messages.empty()) {
        EXPECT_FALSE(dir.exists("tempxx.001"));
      }
      EXPECT_EQ(dir.read("sorted.txt"), *data);
    }
  }
}

TEST(Faults, StandardOutputWhoseReaderHasGone) {
  ScratchDirectory dir;
  dir.write("sorted.txt", distinctRecords(100));
  const std::string result = fullResult(distinctRecords(100));
  ProgramOptions options = toolOptions(dir.path(), "30\r\r\r");
  options.outputReaderGone = true;
  auto run = runTool(options);
  EXPECT_EQ(run.signalNumber, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(dir.read("patterns.txt"), result);
  EXPECT_FALSE(dir.exists("tempxx.001"));
}
