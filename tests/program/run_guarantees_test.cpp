// The built program in temporary directories that hold names differing only in case, another
// user's scratch file or FIFO, few free descriptors, or raw data whose lines end in LF alone:
// a run that reports success has the true result of the file named, and every other run stops
// with a report and leaves the other user's files as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "support/program_run.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::reportedMessage;
using testing_support::runProgram;
using testing_support::runTool;
using testing_support::ScratchDirectory;
using testing_support::StartedProgram;
using testing_support::TempDir;
using testing_support::toolOptions;

// Serves as both uid and gid; giving a file to it takes root, so the cases that do so are skipped
// for any other user.
constexpr uid_t Nobody = 65534;
// Three records of two items, the first two equal. `Result` therefore opens with 2, the number of
// distinct patterns, and then gives "1 2" a count of 2 and "3 4" a count of 1.
const std::string Raw = "1 2\r\n1 2\r\n3 4\r\n";
const std::string Result = " 2 \r\n 1 2    2\r\n 3 4    1\r\n";

using Files = std::map<std::string, std::string>;

// Keyed by exact name, so comparing two of these maps also catches a file that is extra or gone,
// whatever order the directory is listed in.
Files filesIn(const ScratchDirectory& dir) {
  Files files;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    files[entry.path().filename().string()] = testing_support::readBytes(entry.path());
  return files;
}

// Each case gives the whole directory before and after. The lower-case name is the one replaced or
// deleted, and its upper-case twin must keep its bytes.
TEST(RunGuarantees, NamesThatDifferOnlyInCase) {
  struct Case {
    const char* name;
    Files before;
    Files after;
  };
  const Case cases[] = {
      {"result twins",
       {{"sorted.txt", Raw}, {"patterns.txt", "old"}, {"PATTERNS.TXT", "user's"}},
       {{"sorted.txt", Raw}, {"patterns.txt", Result}, {"PATTERNS.TXT", "user's"}}},
      {"raw data twins",
       {{"sorted.txt", Raw}, {"SORTED.TXT", "5 6\r\n"}},
       {{"sorted.txt", Raw}, {"SORTED.TXT", "5 6\r\n"}, {"patterns.txt", Result}}},
      {"scratch twins",
       {{"sorted.txt", Raw}, {"tempxx.001", "old"}, {"TEMPXX.001", "user's"}},
       {{"sorted.txt", Raw}, {"TEMPXX.001", "user's"}, {"patterns.txt", Result}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.before) dir.write(name, bytes);
    // The keys are 2 for the number of items, an empty entry that takes sorted.txt, and a return
    // for the closing prompt.
    auto run = runTool(toolOptions(dir.path(), "2\r\r\r"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(reportedMessage(run.output), "");
    EXPECT_EQ(filesIn(dir), c.after);
  }
}

TEST(RunGuarantees, AnotherUsersScratchFileIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  dir.write("tempxx.001", "theirs");
  // Everyone may write to the file, so only its owner can be the reason for refusing it. The mode
  // is checked again after the run.
  ASSERT_EQ(chmod(dir.file("tempxx.001").c_str(), 0666), 0);
  ASSERT_EQ(chown(dir.file("tempxx.001").c_str(), Nobody, Nobody), 0);
  auto run = runTool(toolOptions(dir.path(), "2\r\r\r"));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(reportedMessage(run.output), "Path/File access error");
  struct stat info {};
  ASSERT_EQ(stat(dir.file("tempxx.001").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, Nobody);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(dir.read("tempxx.001"), "theirs");
  EXPECT_FALSE(dir.exists("patterns.txt"));
}

// The interpreter named by COMSPEC records the scratch file's mode before it deletes it.
TEST(RunGuarantees, ScratchFileIsPrivateUnderAnyUmask) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  dir.write("record.sh", "#!/bin/sh\nstat -c %a tempxx.001 > mode.txt\nrm tempxx.001\n");
  ASSERT_EQ(chmod(dir.file("record.sh").c_str(), 0755), 0);
  ProgramOptions options = toolOptions(dir.path(), "2\r\r\r");
  options.setEnv = {"COMSPEC=" + dir.file("record.sh")};
  // The shell takes the argument after the script as $0, so it replaces itself with the program,
  // which inherits the umask. A umask of 000 removes no permission bits, so the 600 expected below
  // must come from the program itself.
  options.arguments = {"-c", "umask 000; exec \"$0\"", MKFREQ_BINARY};
  auto run = runProgram("/bin/sh", options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(dir.read("mode.txt"), "600\n");
  EXPECT_EQ(dir.read("patterns.txt"), Result);
}

// A reader of the FIFO, opened before the run so that the run's open finds it.
struct FifoReader {
  // With O_NONBLOCK, opening a FIFO for reading returns at once though no writer exists yet. A
  // blocking open would wait here for a run that has not been started.
  explicit FifoReader(const std::string& path)
      : descriptor(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  // The object owns its descriptor and a copy would close it a second time, so the test builds it
  // in place with emplace.
  ~FifoReader() { close(descriptor); }
  std::string available() const {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    // Ends both at 0, when the FIFO is empty and has no writer left, and at -1, when it is empty
    // but a writer still holds it. Call it after the run, or it may return only part of the bytes.
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
  }
  int descriptor;
};

TEST(RunGuarantees, ResultFileAsAFifo) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    bool otherUser;
    bool reader;
    int exitStatus;
    std::string received;
  };
  const Case cases[] = {
      {"another user's, with a reader", true, true, 1, ""},
      {"the user's own, without a reader", false, false, 1, ""},
      {"the user's own, with a reader", false, true, 0, Result},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Passes over this one case, where GTEST_SKIP would end the test and lose the cases that need
    // no root.
    if (c.otherUser && !root) continue;
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    ASSERT_EQ(mkfifo(dir.file("patterns.txt").c_str(), 0666), 0);
    if (c.otherUser) {
      ASSERT_EQ(chown(dir.file("patterns.txt").c_str(), Nobody, Nobody), 0);
    }
    // Must stay open until the run has ended, since the program's side depends on a reader being
    // there. The 27 bytes of `Result` fit in the pipe's buffer, so nothing has to read during the
    // run.
    std::optional<FifoReader> reader;
    if (c.reader) reader.emplace(dir.file("patterns.txt"));
    auto options = toolOptions(dir.path(), "2\r\r\r");
    options.timeoutSeconds = 10;
    auto start = std::chrono::steady_clock::now();
    auto run = runTool(options);
    if (c.exitStatus != 0) {
      // An open for writing that waited for a reader would hang in the case without one; a refusal
      // has to come promptly, well before the timeout.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      EXPECT_EQ(reportedMessage(run.output), "Path/File access error");
    }
    EXPECT_EQ(run.signalNumber, 0);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    if (reader) {
      // For another user's FIFO this must be empty: the run is refused before any byte reaches the
      // waiting reader.
      EXPECT_EQ(reader->available(), c.received);
    }
  }
}

TEST(RunGuarantees, FewDescriptorsLeftIsTooManyFiles) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' checks of the program open a pipe of their own to test memory; with no
  // descriptor left they report a fault where there is none.
  GTEST_SKIP() << "not with the sanitizers' runtime, which needs descriptors of its own";
#endif
  // The program starts with its three standard descriptors only, so that the limit leaves it
  // two or three beyond what its start takes.
  for (const char* limit : {"--nofile=5", "--nofile=6"}) {
    SCOPED_TRACE(limit);
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    ProgramOptions options = toolOptions(dir.path(), "2\r\r\r");
    // prlimit sets the limit and then becomes the program. A limit of 5 allows descriptors 0 to 4,
    // which leaves 3 and 4 free after the standard three; 6 leaves 5 as well.
    options.arguments = {limit, MKFREQ_BINARY};
    auto run = runProgram("/usr/bin/prlimit", options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(reportedMessage(run.output), "Too many files");
  }
}

std::string lineFeedNotice(const std::string& name) {
  return "mkfreq: " + name +
         ": lines end in LF without CR and were read as one line; convert the file to CR LF "
         "first (unix2dos " +
         name + ", from the dos2unix package)\n";
}

std::string longLineFeedOnlyData() {
  std::string data;
  while (data.size() <= 40000) data += "1 2 3\n";
  // Lines of 6 bytes are added until the size passes 40000, which gives 6667 lines or 40002 bytes,
  // more than the 32,767 that the case is about.
  return data;
}

// With LF alone the third field is "3\n1", which comes out as 31 in a column two wide, so the
// three lines make one record " 1 231" with a count of 1.
TEST(RunGuarantees, LineFeedOnlyDataIsNamedAtTheEnd) {
  struct Case {
    const char* name;
    std::string raw;
    std::string keys;
    int exitStatus;
    std::string message;
    // An empty string means that patterns.txt exists without content, which differs from no file
    // at all.
    std::optional<std::string> result;
    bool notice;
  };
  const Case cases[] = {
      {"LF alone", "1 2 3\n1 2 3\n4 5 6\n", "3\r\r\r", 0, "", " 1 \r\n 1 231    1\r\n", true},
      {"LF alone, over 32,767 bytes", longLineFeedOnlyData(), "3\r\r\r", 1, "Out of string space",
       "", true},
      {"LF alone, then the break key", "1 2 3\n1 2 3\n4 5 6\n", "3\r\r\x03", 130, "",
       " 1 \r\n 1 231    1\r\n", true},
      {"CR LF", "1 2 3\r\n1 2 3\r\n4 5 6\r\n", "3\r\r\r", 0, "",
       " 2 \r\n 1 2 3    2\r\n 4 5 6    1\r\n", false},
      {"CR alone", "1 2 3\r1 2 3\r4 5 6\r", "3\r\r\r", 0, "",
       " 2 \r\n 1 2 3    2\r\n 4 5 6    1\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    // A directory apart from `dir`, so that stderr.txt does not show up when the files of the two
    // runs are compared.
    TempDir errors{"stderr"};
    dir.write("sorted.txt", c.raw);
    auto plain = runTool(toolOptions(dir.path(), c.keys));
    // Taken before the second run, which works in the same directory and writes patterns.txt
    // again.
    auto plainFiles = filesIn(dir);
    auto run = runProgram("/bin/sh", keepingStandardError(toolOptions(dir.path(), c.keys), errors));
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(reportedMessage(run.output), c.message);
    EXPECT_EQ(dir.read("patterns.txt"), c.result);
    EXPECT_EQ(run.output, plain.output) << "the transcript is the same with standard error kept";
    EXPECT_EQ(filesIn(dir), plainFiles);
    // A report's line comes first, before the notices.
    std::string report = c.message.empty() ? "" : "mkfreq: " + c.message + " (14)\n";
    std::string error = errors.read("stderr.txt");
    EXPECT_EQ(error.substr(0, report.size()), report);
    // Brings the notice to the front for the next check. Where no notice is expected, that check
    // passes only if nothing at all is left.
    error.erase(0, report.size());
    // The one line of LF-only data holds every field, which is also said.
    EXPECT_EQ(error.substr(0, lineFeedNotice("sorted.txt").size()),
              c.notice ? lineFeedNotice("sorted.txt") : "");
  }
}

TEST(RunGuarantees, LineFeedNoticeAfterATerminatingSignal) {
  ScratchDirectory dir;
  TempDir errors{"stderr"};
  dir.write("data.txt", "1 2\n3 4\n");
  // The keys stop short of the last return, so the run stays at its closing prompt, with the data
  // already read, until the signal arrives.
  StartedProgram run("/bin/sh",
                     keepingStandardError(toolOptions(dir.path(), "2\rdata.txt\r"), errors));
  ASSERT_TRUE(run.waitForOutput("press enter to continue...")) << run.output();
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  auto ended = run.wait();
  // The run must still end by the signal itself and not by an exit status, although it writes its
  // notice first.
  EXPECT_EQ(ended.signalNumber, SIGTERM);
  EXPECT_EQ(errors.read("stderr.txt").substr(0, lineFeedNotice("data.txt").size()),
            lineFeedNotice("data.txt"));
}

}  // namespace
