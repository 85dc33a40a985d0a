// The built program's reports on standard error: one line with the message, its code and the
// cause the system or the name rules gave, written after the terminal is handed back, while the
// transcript, the files and the exit status stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fifo_feeder.h"
#include "support/program_run.h"
#include "support/running_program.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::ProgramResult;
using testing_support::reportedMessage;
using testing_support::runProgram;
using testing_support::ScratchDirectory;
using testing_support::StartedProgram;
using testing_support::TempDir;
using testing_support::toolOptions;

constexpr const char* Raw = "1 2\r\n1 2\r\n3 4\r\n";

ProgramResult runKeepingError(const std::string& binary, ProgramOptions options) {
  options.keepError = true;
  return runProgram(binary, options);
}

// A name refused by the rules: the report's line names the name as typed and the rule.
TEST(ReportCauses, RefusedNamesSayTheRule) {
  struct Case {
    std::string typed;
    std::string error;
  };
  const std::string deep = [] {
    std::string path;
    for (int i = 0; i < 26; ++i) path += "abcd\\";
    return path + "data.txt";
  }();
  const std::vector<Case> cases = {
      {"bfi_sorted.txt",
       "mkfreq: Bad file name (64): bfi_sorted.txt: more than 8 characters before the dot\n"},
      {"a.b.c", "mkfreq: Bad file name (64): a.b.c: a second dot in one part of the name\n"},
      {".profile", "mkfreq: Bad file name (64): .profile: a part that begins with a dot\n"},
      {"sub\\.x", "mkfreq: Bad file name (64): 'sub\\.x': a part that begins with a dot\n"},
      {"a*", "mkfreq: Bad file name (64): 'a*': the character '*' is not allowed in a name\n"},
      {"a;b", "mkfreq: Bad file name (64): 'a;b': the character ';' is not allowed in a name\n"},
      {"a\x01"
       "b",
       "mkfreq: Bad file name (64): 'a\x01"
       "b': the character '^A' is not allowed in a name\n"},
      {deep, "mkfreq: Bad file name (64): '" + deep + "': longer than 128 characters\n"},
      {"\\..\\data.txt", "mkfreq: Bad file name (64): '\\..\\data.txt': climbs above the root\n"},
      {"D:x.txt", "mkfreq: Device unavailable (68): D:x.txt: no drive but C: is there\n"},
      {"LPT1:", "mkfreq: Device unavailable (68): LPT1:: no device is connected to this system\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScratchDirectory dir;
    auto plain = testing_support::runTool(toolOptions(dir.path(), "2\r" + c.typed + "\r"));
    auto run = runKeepingError(MKFREQ_BINARY, toolOptions(dir.path(), "2\r" + c.typed + "\r"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.output, plain.output) << "the transcript is the same";
  }
}

// A file the system refused: the file as the shell names it and the system's reason.
TEST(ReportCauses, RefusedFilesSayTheFileAndTheSystemsReason) {
  ScratchDirectory dir;
  fs::create_directory(dir.path() / "data");
  fs::create_directory(dir.path() / "sub");
  dir.write("sub/my data", "");
  struct Case {
    std::string typed;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nosuch.txt", "mkfreq: File not found (53): nosuch.txt: No such file or directory\n"},
      {"NOSUCH.TXT", "mkfreq: File not found (53): nosuch.txt: No such file or directory\n"},
      {"verylongname", "mkfreq: File not found (53): verylong.name: No such file or directory\n"},
      {"sub\\nosuch.txt",
       "mkfreq: File not found (53): sub/nosuch.txt: No such file or directory\n"},
      {"nodir\\x.txt", "mkfreq: Path not found (76): nodir: No such file or directory\n"},
      {"data", "mkfreq: Path/File access error (75): data: Is a directory\n"},
      {dir.path().string() + "/nosuch.txt",
       "mkfreq: File not found (53): nosuch.txt: No such file or directory\n"},
      {"/tmp/nodir/x.txt", "mkfreq: Path not found (76): /tmp/nodir: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto run = runKeepingError(MKFREQ_BINARY, toolOptions(dir.path(), "2\r" + c.typed + "\r"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.error, c.error);
  }
}

// "Permission denied" at the lock says that another run holds the directory, and which.
TEST(ReportCauses, TheLockHeldByAnotherRun) {
  ScratchDirectory dir;
  testing_support::FifoFeeder feeder(dir.file("sorted.txt"));
  StartedProgram first(MKFREQ_BINARY, toolOptions(dir.path(), "2\r\r"));
  ASSERT_TRUE(feeder.connectTo(first.pid()));
  ASSERT_TRUE(feeder.write("1 2\r\n"));
  ASSERT_TRUE(feeder.waitDrained());
  ASSERT_TRUE(dir.exists("tempxx.001"));

  dir.write("other.txt", "5 6\r\n");
  auto second = runKeepingError(MKFREQ_BINARY, toolOptions(dir.path(), "2\rother.txt\r\r"));
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(reportedMessage(second.output), "Permission denied");
  EXPECT_EQ(second.error, "mkfreq: Permission denied (70): another run holds tempxx.001 in " +
                              dir.path().string() + "\n");
  // The first run is ended with the test.
}

// The interpreter that cannot be run is named with the system's reason: the bundled one missing
// beside a copied program, or the one COMSPEC names.
TEST(ReportCauses, TheInterpreterThatCannotRun) {
  TempDir copies{"copied"};
  const fs::path copied = copies.path() / "mkfreq";
  fs::copy_file(MKFREQ_BINARY, copied);
  copies.write("plain.txt", "not a program");
  const std::string plainFile = (copies.path() / "plain.txt").string();
  struct Case {
    const char* name;
    std::string binary;
    std::vector<std::string> setEnv;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a copied program without mkfreq-shell beside it",
       copied.string(),
       {},
       "mkfreq: Illegal function call (5): cannot run the interpreter " + copies.path().string() +
           "/mkfreq-shell: No such file or directory\n"},
      {"COMSPEC names no file",
       MKFREQ_BINARY,
       {"COMSPEC=/nonexistent/sh"},
       "mkfreq: Illegal function call (5): cannot run the interpreter /nonexistent/sh: No such "
       "file or directory\n"},
      {"COMSPEC names a file that may not be run",
       MKFREQ_BINARY,
       {"COMSPEC=" + plainFile},
       "mkfreq: Illegal function call (5): cannot run the interpreter " + plainFile +
           ": Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    ProgramOptions options = toolOptions(dir.path(), "2\r\r\r");
    options.setEnv = c.setEnv;
    auto run = runKeepingError(c.binary, options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(reportedMessage(run.output), "Illegal function call");
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(dir.read("patterns.txt"), " 2 \r\n 1 2    2\r\n 3 4    1\r\n");
  }
}

// A file that could not be written whole names the file and the system's reason.
TEST(ReportCauses, AFileThatCannotBeWritten) {
  ScratchDirectory dir;
  std::string raw;
  for (int i = 0; i < 200; ++i) raw += std::to_string(i) + " 1\r\n";
  dir.write("sorted.txt", raw);
  ProgramOptions options = toolOptions(dir.path(), "2\r\r\r");
  options.fileSizeLimit = 1000;
  auto run = runKeepingError(MKFREQ_BINARY, options);
  EXPECT_EQ(run.exitStatus, 1);
  // The limit cuts the transcript too, which its own line says after the report's.
  EXPECT_EQ(run.error,
            "mkfreq: Disk full (61): tempxx.001: only part of a block could be written\n"
            "mkfreq: standard output: File too large\n");
}

// A report without anything to add still has its line; a break and a complete run have none.
TEST(ReportCauses, EveryReportHasItsLineAndABreakNone) {
  struct Case {
    const char* name;
    const char* raw;
    std::string keys;
    int exitStatus;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a complete run", Raw, "2\r\r\r", 0, ""},
      {"the break key", Raw, "2\r\x03", 130, ""},
      {"the break key at the closing prompt", Raw, "2\r\r\x03", 130, ""},
      {"a rejected count", Raw, "31\r\r", 1, ""},
      {"input that ends", Raw, "2\r", 1,
       "mkfreq: Input past end of file (62): standard input ended before the entry was "
       "complete\n"},
      // The report's line comes first, the notices about the data after it.
      {"fewer fields than records times items", Raw, "3\r\r\r", 1,
       "mkfreq: Input past end of file (62): sorted.txt: the data ended before the read was "
       "complete\n"
       "mkfreq: sorted.txt: line 1 holds 2 fields where a record has 3 items; 3 lines do not "
       "hold 3, so records were read across lines (is the number of items right?)\n"},
      {"an empty file", "", "3\r\r\r", 1,
       "mkfreq: Input past end of file (62): sorted.txt: the data ended before the read was "
       "complete\n"},
      {"a value out of range", "1 2\r\n40000 1\r\n", "2\r\r\r", 1, "mkfreq: Overflow (6)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", c.raw);
    auto run = runKeepingError(MKFREQ_BINARY, toolOptions(dir.path(), c.keys));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.error, c.error);
  }
}

}  // namespace
