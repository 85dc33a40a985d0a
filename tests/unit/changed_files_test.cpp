// Files changed under a run while it works, at known moments of the run: the raw data file
// replaced, appended to or written again between the passes, and the scratch file swapped
// before it is read back. A run either reads one unchanged file throughout or stops with
// "Path/File access error"; it never completes with a result from two files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/in_process_run.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::InProcessRun;
using testing_support::ScratchDirectory;

const std::string Raw = "1 2\r\n1 2\r\n3 4\r\n";
const std::string Result = " 2 \r\n 1 2    2\r\n 3 4    1\r\n";
// Another file of the same size, and a longer one.
const std::string SameSize = "5 6\r\n7 8\r\n7 8\r\n";
const std::string Longer = "5 6\r\n7 8\r\n7 8\r\n9 9\r\n";

// After the three files are open and before the count pass reads a byte.
constexpr const char* BeforeTheCount = "Counting records...        :";
// After the count pass has reopened the raw data file and before the run pass reads it.
constexpr const char* BetweenThePasses = "Counting records...        : 3 ";

struct Change {
  const char* name;
  const char* moment;
  std::function<void(const ScratchDirectory&)> apply;
  int exitStatus;
  std::optional<std::string> result;  // patterns.txt afterwards
};

void replaceRawData(const ScratchDirectory& dir, const std::string& bytes) {
  dir.write("new.txt", bytes);
  fs::rename(dir.file("new.txt"), dir.file("sorted.txt"));
}

void appendRawData(const ScratchDirectory& dir) {
  testing_support::writeBytes(dir.file("sorted.txt"), Raw + "3 4\r\n");
}

// The owner may put the modification time back; the change time moves all the same.
void rewriteKeepingTime(const ScratchDirectory& dir, const std::string& bytes) {
  struct stat before {};
  ASSERT_EQ(stat(dir.file("sorted.txt").c_str(), &before), 0);
  testing_support::writeBytes(dir.file("sorted.txt"), bytes);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("sorted.txt").c_str(), times, 0), 0);
}

TEST(ChangedFiles, RawDataFileChangedUnderTheRun) {
  const Change changes[] = {
      {"replaced before the count", BeforeTheCount,
       [](const ScratchDirectory& dir) { replaceRawData(dir, Longer); }, 1, ""},
      {"appended to before the count", BeforeTheCount, appendRawData, 1, ""},
      {"replaced between the passes", BetweenThePasses,
       // The run pass reads the file that the count pass counted, but the name taken from it
       // changes its change time: the result is not written.
       [](const ScratchDirectory& dir) { replaceRawData(dir, Longer); }, 1, ""},
      {"written again, its time put back, between the passes", BetweenThePasses,
       [](const ScratchDirectory& dir) { rewriteKeepingTime(dir, SameSize); }, 1, ""},
      {"chmod-ed between the passes", BetweenThePasses,
       [](const ScratchDirectory& dir) {
         fs::permissions(dir.file("sorted.txt"), fs::perms::others_read, fs::perm_options::add);
       },
       1, ""},
      {"linked between the passes", BetweenThePasses,
       [](const ScratchDirectory& dir) {
         fs::create_hard_link(dir.file("sorted.txt"), dir.file("other.txt"));
       },
       1, ""},
      {"appended to between the passes", BetweenThePasses, appendRawData, 1, ""},
      {"written again, same size, between the passes", BetweenThePasses,
       [](const ScratchDirectory& dir) {
         testing_support::writeBytes(dir.file("sorted.txt"), SameSize);
       },
       1, ""},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    InProcessRun run("2\r\r\r");
    bool applied = false;
    run.console.onStreamText = [&](const std::string& output) {
      if (applied || output.find(change.moment) == std::string::npos) return;
      applied = true;
      change.apply(dir);
    };
    auto outcome = run.runTool(dir.path());
    ASSERT_TRUE(applied);
    EXPECT_EQ(outcome.exitStatus, change.exitStatus) << run.console.output();
    EXPECT_EQ(dir.read("patterns.txt"), change.result);
    if (change.exitStatus != 0) {
      EXPECT_NE(run.console.output().find("Path/File access error"), std::string::npos);
      EXPECT_EQ(run.console.output().find("Done!"), std::string::npos);
    }
  }
}

// A file renamed over the scratch file while the run writes it: the writes go to the run's own
// file, and the forged one is not read back.
TEST(ChangedFiles, ScratchFileSwappedBeforeTheReadBack) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  InProcessRun run("2\r\r\r");
  bool swapped = false;
  run.console.onStreamText = [&](const std::string& output) {
    if (swapped || output.find(BetweenThePasses) == std::string::npos) return;
    swapped = true;
    dir.write("forged.txt", " 9 9    9\r\n 9 9    9\r\n");
    fs::rename(dir.file("forged.txt"), dir.file("tempxx.001"));
  };
  auto outcome = run.runTool(dir.path());
  ASSERT_TRUE(swapped);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_NE(run.console.output().find("Path/File access error"), std::string::npos);
  EXPECT_EQ(dir.read("patterns.txt"), "") << "nothing copied";
  EXPECT_EQ(dir.read("tempxx.001"), " 9 9    9\r\n 9 9    9\r\n") << "the forgery is left alone";
}

}  // namespace

namespace {

// A name changed after the run has looked it up and before it opens it: the checks by name saw
// the old file, the check of the opened file must see the new one.
struct NameChange {
  const char* name;
  int16_t channel;
  int opening;  // 1 for the channel's first open, 2 for its second
  std::function<void(const ScratchDirectory&)> apply;
  int exitStatus;
  const char* message;
  std::optional<std::string> result;
};

void linkRawDataAs(const ScratchDirectory& dir, const char* name) {
  fs::create_hard_link(dir.file("sorted.txt"), dir.file(name));
}

void replaceRawDataByFifo(const ScratchDirectory& dir) {
  fs::remove(dir.file("sorted.txt"));
  ASSERT_EQ(mkfifo(dir.file("sorted.txt").c_str(), 0600), 0);
}

}  // namespace

TEST(ChangedFiles, NameChangedBetweenTheLookupAndTheOpen) {
  const NameChange changes[] = {
      {"the raw data file linked as the result file", 2, 1,
       [](const ScratchDirectory& dir) { linkRawDataAs(dir, "patterns.txt"); }, 1,
       "File already open", Raw},
      // Not written in place under its other name: the scratch file is made again, and the
      // link came and went in the raw data file's change time.
      {"the raw data file linked as the scratch file", 6, 1,
       [](const ScratchDirectory& dir) { linkRawDataAs(dir, "tempxx.001"); }, 1,
       "Path/File access error", ""},
      {"the raw data file replaced by a FIFO before it is read again", 1, 2, replaceRawDataByFifo,
       1, "Path/File access error", ""},
      {"the raw data file replaced by a device before it is read again", 1, 2,
       [](const ScratchDirectory& dir) {
         fs::remove(dir.file("sorted.txt"));
         fs::create_symlink("/dev/zero", dir.file("sorted.txt"));
       },
       1, "Path/File access error", ""},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    InProcessRun run("2\r\r\r");
    int openings = 0;
    bool applied = false;
    run.channels.setBeforeOpen([&](const std::string&, int16_t channel, services::FileMode) {
      if (channel != change.channel || ++openings != change.opening) return;
      applied = true;
      change.apply(dir);
    });
    auto outcome = run.runTool(dir.path());
    ASSERT_TRUE(applied);
    EXPECT_EQ(outcome.exitStatus, change.exitStatus) << run.console.output();
    if (change.message) {
      EXPECT_NE(run.console.output().find(change.message), std::string::npos);
    }
    EXPECT_EQ(dir.read("patterns.txt"), change.result);
    if (change.channel != 1) {
      EXPECT_EQ(dir.read("sorted.txt"), Raw) << "the raw data is kept";
    }
  }
}
