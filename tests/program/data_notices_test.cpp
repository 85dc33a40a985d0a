// What the raw data file showed, on standard error after the run: each kind of notice from a
// small file through the built program, with the screens and files exactly as without them;
// the file named as the shell names it; and the runs that must say nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "services/channels.h"
#include "support/program_run.h"
#include "support/tool_run.h"

namespace {

using testing_support::keepingStandardError;
using testing_support::runProgram;
using testing_support::runTool;
using testing_support::ScratchDirectory;
using testing_support::TempDir;
using testing_support::toolOptions;

struct Seen {
  std::string errors;
  testing_support::ProgramResult run;
};

// The run with standard error kept, checked against the same run without it: the transcript,
// the exit status and every file the same.
Seen runKeepingErrors(ScratchDirectory& dir, const std::string& keys) {
  auto plainOptions = toolOptions(dir.path(), keys);
  // Its notes are not the test's to show.
  const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
  plainOptions.errorStream = testing_support::GivenStream::descriptor(discard);
  auto plain = runTool(plainOptions);
  close(discard);
  auto plainResult = dir.read("patterns.txt");
  TempDir errors{"stderr"};
  auto run = runProgram("/bin/sh", keepingStandardError(toolOptions(dir.path(), keys), errors));
  EXPECT_EQ(run.output, plain.output);
  EXPECT_EQ(run.exitStatus, plain.exitStatus);
  EXPECT_EQ(dir.read("patterns.txt"), plainResult);
  return {errors.read("stderr.txt"), run};
}

TEST(DataNotices, EachKindFromASmallFile) {
  struct Case {
    const char* name;
    std::string raw;
    std::string items;
    std::string errors;
    std::string result;  // "" when the run ends with a report
  };
  const std::string file = "mkfreq: sorted.txt: ";
  // A report's own line comes first.
  const std::string pastEnd =
      "mkfreq: Input past end of file (62): sorted.txt: the data ended before the read was "
      "complete\n";
  const Case cases[] = {
      {"LF alone", "1 2 3\n4 5 6\n", "3",
       file +
           "lines end in LF without CR and were read as one line; convert the file to CR LF "
           "first (unix2dos sorted.txt, from the dos2unix package)\n" +
           file +
           "line 1 holds 5 fields where a record has 3 items; 1 lines do not hold 3, so "
           "records were read across lines (is the number of items right?)\n",
       " 1 \r\n 1 234    1\r\n"},
      {"not sorted", "1 2 3\r\n4 5 6\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n1 2 3\r\n", "3",
       file + "not sorted: the pattern of line 3 already ran at line 1; 2 patterns stand in more "
              "than one run, so their counts are split (sort the file first)\n",
       " 6 \r\n 1 2 3    1\r\n 4 5 6    1\r\n 1 2 3    1\r\n 4 5 6    1\r\n 7 8 9    1\r\n"
       " 1 2 3    1\r\n"},
      {"records across lines", "1 2 3\r\n4 5 6\r\n", "2",
       file + "line 1 holds 3 fields where a record has 2 items; 2 lines do not hold 2, so "
              "records were read across lines (is the number of items right?)\n",
       " 2 \r\n 1 2    1\r\n 3 4    1\r\n"},
      {"a line of blanks and an empty field", "1,,3\r\n   \r\n4 5\r\n6 7 8 9 1 2\r\n", "3",
       file +
           "line 2 holds 1 fields where a record has 3 items; 3 lines do not hold 3, so "
           "records were read across lines (is the number of items right?)\n" +
           file + "line 1: \"\" is not a number and was read as 0; 2 fields in all\n",
       " 4 \r\n 1 0 3    1\r\n 0 4 5    1\r\n 6 7 8    1\r\n 9 1 2    1\r\n"},
      {"not a number", "1 NA 3\r\n4 5 .\r\n-,6,7\r\n", "3",
       file + "line 1: \"NA\" is not a number and was read as 0; 3 fields in all\n",
       " 3 \r\n 1 0 3    1\r\n 4 5 0    1\r\n 0 6 7    1\r\n"},
      {"rounded", "1 2.0 3\r\n4 1.5 6\r\n7 2.5 9\r\n", "3",
       file + "line 2: \"1.5\" was rounded to 2; 2 fields in all\n",
       " 3 \r\n 1 2 3    1\r\n 4 2 6    1\r\n 7 2 9    1\r\n"},
      {"count stopped", "1 2 3\r\n4 5 6\r\n\r\n7 8 9\r\n   \r\n\r\n1 1 1\r\n", "3",
       file + "the count stopped at the empty line 3; 2 lines with data after it were not read\n",
       " 2 \r\n 1 2 3    1\r\n 4 5 6    1\r\n"},
      {"a short last line ends with a report", "1 2 3\r\n4 5\r\n", "3",
       pastEnd + file +
           "line 2 holds 2 fields where a record has 3 items; 1 lines do not hold 3, so "
           "records were read across lines (is the number of items right?)\n",
       ""},
      {"a short last line without a line end", "1 2 3\r\n4 5", "3",
       pastEnd + file +
           "line 2 holds 2 fields where a record has 3 items; 1 lines do not hold 3, so "
           "records were read across lines (is the number of items right?)\n",
       ""},
      {"a last line without a line end", "1 2 3\r\n4 5 6", "3", "",
       " 2 \r\n 1 2 3    1\r\n 4 5 6    1\r\n"},
      {"a last line with blanks and a Ctrl-Z", "1 2 3\r\n4 5 6  \x1a", "3", "",
       " 2 \r\n 1 2 3    1\r\n 4 5 6    1\r\n"},
      {"a long last line", "1 2 3 4\r\n", "3",
       file + "line 1 holds 4 fields where a record has 3 items; 1 lines do not hold 3, so "
              "records were read across lines (is the number of items right?)\n",
       " 1 \r\n 1 2 3    1\r\n"},
      {"sorted CR LF says nothing", "1 2 3\r\n1 2 3\r\n4 5 6\r\n", "3", "",
       " 2 \r\n 1 2 3    2\r\n 4 5 6    1\r\n"},
      {"empty lines and a Ctrl-Z at the end say nothing",
       "1 2 3\r\n4 5 6\r\n\r\n\r\n  \r\n\x1a"
       "9 9 9\r\n",
       "3", "", " 2 \r\n 1 2 3    1\r\n 4 5 6    1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", c.raw);
    auto seen = runKeepingErrors(dir, c.items + "\r\r\r");
    EXPECT_EQ(seen.errors, c.errors);
    if (!c.result.empty()) {
      EXPECT_EQ(dir.read("patterns.txt"), c.result);
    }
    EXPECT_EQ(seen.run.exitStatus, c.result.empty() ? 1 : 0);
  }
}

// A file as the benchmark makes them: records of 30 items from a small pool of frequent ones
// and fresh random ones, sorted, with CR LF ends. Nothing is said.
TEST(DataNotices, ABenchmarkFileSaysNothing) {
  std::mt19937 random(20240611);
  std::vector<std::string> pool;
  for (int i = 0; i < 60; ++i) {
    std::string record;
    for (int item = 0; item < 30; ++item) record += std::to_string(random() % 10) + " ";
    pool.push_back(record.substr(0, record.size() - 1));
  }
  std::vector<std::string> records;
  for (int i = 0; i < 1000; ++i) {
    if (random() % 10 < 6) {
      records.push_back(pool[random() % pool.size()]);
    } else {
      std::string record;
      for (int item = 0; item < 30; ++item) record += std::to_string(random() % 10) + " ";
      records.push_back(record.substr(0, record.size() - 1));
    }
  }
  std::sort(records.begin(), records.end());
  std::string raw;
  for (const auto& record : records) raw += record + "\r\n";
  ScratchDirectory dir;
  dir.write("sorted.txt", raw);
  auto seen = runKeepingErrors(dir, "30\r\r\r");
  EXPECT_EQ(seen.run.exitStatus, 0);
  EXPECT_EQ(seen.errors, "");
}

// Unsorted records of every width that a pattern is kept in: records that differ from each
// other at one position only, in the middle of a pattern too, so a pattern kept short of any of
// its items would be taken for another.
TEST(DataNotices, NotSortedIsCountedExactly) {
  std::mt19937 random(2024);
  for (int items : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 30}) {
    SCOPED_TRACE(items);
    std::vector<int> base(static_cast<std::size_t>(items));
    for (int& value : base) value = static_cast<int>(random() % 10);
    std::vector<std::string> pool;
    const int variants = std::min(2 * items, 12);
    for (int variant = 0; variant < variants; ++variant) {
      std::vector<int> values = base;
      const int at = variant * items / variants;
      values[at] = (values[at] + 1 + variant % 2) % 10;
      std::string record;
      for (int item = 0; item < items; ++item)
        record += std::to_string(values[item]) + (item + 1 < items ? " " : "");
      pool.push_back(record);
    }
    std::string raw;
    std::vector<std::string> records;
    for (int i = 0; i < 3000; ++i) {
      records.push_back(pool[random() % pool.size()]);
      raw += records.back() + "\r\n";
    }
    // The model: runs of equal neighbours, and the patterns that open more than one run.
    std::set<std::string> opened;
    std::set<std::string> again;
    int firstLine = 0;
    int earlierLine = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i > 0 && records[i] == records[i - 1]) continue;
      if (!opened.insert(records[i]).second) {
        again.insert(records[i]);
        if (firstLine == 0) {
          firstLine = static_cast<int>(i) + 1;
          for (std::size_t j = 0; j < i; ++j)
            if (records[j] == records[i]) {
              earlierLine = static_cast<int>(j) + 1;
              break;
            }
        }
      }
    }
    ScratchDirectory dir;
    dir.write("sorted.txt", raw);
    auto seen = runKeepingErrors(dir, std::to_string(items) + "\r\r\r");
    EXPECT_EQ(seen.errors, "mkfreq: sorted.txt: not sorted: the pattern of line " +
                               std::to_string(firstLine) + " already ran at line " +
                               std::to_string(earlierLine) + "; " + std::to_string(again.size()) +
                               " patterns stand in more than one run, so their counts are split "
                               "(sort the file first)\n");
  }
}

TEST(DataNotices, TheFileAsTheShellNamesIt) {
  struct Case {
    const char* name;
    std::string onDisk;
    std::string typed;  // in the scratch directory, or with {dir} for its absolute path
    std::string shown;
  };
  ScratchDirectory outside;
  outside.write("data.txt", "1 2\n3 4\n");
  const Case cases[] = {
      {"a name typed shortened", "VERYLONG.NAME", "verylongname", "VERYLONG.NAME"},
      {"a path typed in another case", "sub/my data.txt", "SUB\\MY DATA.TXT", "'sub/my data.txt'"},
      {"a name with a quote", "it's.txt", "it's.txt", "'it'\\''s.txt'"},
      {"a name that begins with a dash", "-x.txt", "-x.txt", "./-x.txt"},
      {"outside the working directory", "", outside.file("data.txt"), outside.file("data.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    if (!c.onDisk.empty()) {
      std::filesystem::create_directories((dir.path() / c.onDisk).parent_path());
      dir.write(c.onDisk, "1 2\n3 4\n");
    }
    auto seen = runKeepingErrors(dir, "2\r" + c.typed + "\r\r");
    EXPECT_EQ(seen.errors.substr(0, seen.errors.find('\n')),
              "mkfreq: " + c.shown +
                  ": lines end in LF without CR and were read as one line; convert the file to "
                  "CR LF first (unix2dos " +
                  c.shown + ", from the dos2unix package)");
  }
}

// The data behind the empty line is read for the notice on a descriptor of its own: the
// channel's own reads are as many as without it, and it reads on from where it stands.
TEST(DataNotices, TheLookBehindTheEmptyLineLeavesTheChannelAlone) {
  ScratchDirectory dir;
  std::string raw;
  for (int i = 0; i < 100; ++i) raw += "1 2 3\r\n";
  raw += "\r\n";
  for (int i = 0; i < 300; ++i) raw += i % 3 == 0 ? "  \r\n" : "4 5 6\r\n";
  raw +=
      "\x1a"
      "7 8 9\r\n";
  dir.write("data.txt", raw);
  testing_support::ScopedWorkingDirectory cwd{dir.path()};
  services::ChannelTable table;
  table.openChannel("data.txt", 1, -1, services::FileMode::Input);
  std::string line;
  do {
    table.readLine(1, line);
  } while (!line.empty());
  const auto before = platform::fileCallCounts();
  EXPECT_EQ(table.linesWithDataAhead(1), 200u);
  const auto after = platform::fileCallCounts();
  EXPECT_EQ(after.reads, before.reads);
  EXPECT_EQ(table.readLine(1), "  ") << "the channel reads on where it stood";
  EXPECT_EQ(table.readLine(1), "4 5 6");
  table.closeAllChannels();
}

// A FIFO says nothing about what follows its empty line: nothing behind it is read.
TEST(DataNotices, AFifoSaysNothingBehindTheEmptyLine) {
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // A reader and a writer of its own, so that neither open waits.
  const int writer = open(dir.file("fifo").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const std::string data = "1 2\r\n\r\n3 4\r\n";
  ASSERT_EQ(write(writer, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  testing_support::ScopedWorkingDirectory cwd{dir.path()};
  services::ChannelTable table;
  table.openChannel("fifo", 1, -1, services::FileMode::Input);
  EXPECT_EQ(table.readLine(1), "1 2");
  EXPECT_EQ(table.readLine(1), "");
  EXPECT_EQ(table.linesWithDataAhead(1), std::nullopt);
  EXPECT_EQ(table.readLine(1), "3 4") << "nothing behind the empty line was taken";
  table.closeAllChannels();
  close(writer);
}

// A raw data file that is the result file, under any name: the run ends with "File already
// open" before the scratch file is created or cut.
TEST(DataNotices, RawDataFileThatIsAnOutputLeavesTheScratchFile) {
  struct Case {
    const char* name;
    std::string typed;
  };
  const Case cases[] = {{"the result file", "patterns.txt"},
                        {"in capitals", "PATTERNS.TXT"},
                        {"a hard link to it", "link.txt"},
                        {"the scratch file", "tempxx.001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("patterns.txt", "1 2\r\n");
    std::filesystem::create_hard_link(dir.path() / "patterns.txt", dir.path() / "link.txt");
    const bool scratchIsRaw = c.typed == "tempxx.001";
    if (scratchIsRaw)
      dir.write("tempxx.001", "1 2\r\n");
    else
      dir.write("tempxx.001", "the user's own");
    auto run = runTool(toolOptions(dir.path(), "2\r" + c.typed + "\r\r"));
    EXPECT_EQ(testing_support::reportedMessage(run.output), "File already open");
    EXPECT_EQ(dir.read("tempxx.001"), scratchIsRaw ? "1 2\r\n" : "the user's own");
    EXPECT_EQ(dir.read("patterns.txt"), "1 2\r\n");
  }
}

TEST(DataNotices, NameRulesHoldOnEveryDrive) {
  struct Case {
    std::string typed;
    std::string message;
  };
  const Case cases[] = {{"D:\\a*", "Bad file name"},
                        {"D:\\a.b.c", "Bad file name"},
                        {"D:\\data.txt", "Device unavailable"},
                        {"D:data.txt", "Device unavailable"},
                        {"C:\\a*", "Bad file name"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ScratchDirectory dir;
    auto run = runTool(toolOptions(dir.path(), "2\r" + c.typed + "\r\r"));
    EXPECT_EQ(testing_support::reportedMessage(run.output), c.message);
  }
}

// A working directory of over 4,100 characters, made and removed a level at a time: no path
// to it fits the system's limit, so the tool must open its files relative to it.
class DeepDirectory {
 public:
  static constexpr int Levels = 21;
  DeepDirectory() {
    int fd = open(top_.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < Levels; ++level) {
      mkdirat(fd, Name.c_str(), 0700);
      int next = openat(fd, Name.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    bottom_ = fd;
  }
  ~DeepDirectory() {
    for (const char* file : {"sorted.txt", "patterns.txt", "tempxx.001"})
      unlinkat(bottom_, file, 0);
    close(bottom_);
    for (int level = Levels; level > 0; --level) {
      // The levels above the one removed, opened one at a time.
      int fd = open(top_.path().c_str(), O_RDONLY | O_DIRECTORY);
      for (int up = 1; up < level; ++up) {
        int next = openat(fd, Name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
      }
      unlinkat(fd, Name.c_str(), AT_REMOVEDIR);
      close(fd);
    }
  }
  void write(const char* name, const std::string& bytes) const {
    int fd = openat(bottom_, name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  std::string read(const char* name) const {
    int fd = openat(bottom_, name, O_RDONLY);
    if (fd < 0) return "(none)";
    std::string bytes(4096, '\0');
    auto got = ::read(fd, bytes.data(), bytes.size());
    close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
  // The shell line that goes down to the bottom level, one level at a time.
  std::string goDown() const {
    std::string line = "cd \"$1\"";
    for (int level = 0; level < Levels; ++level) line += " && cd -P " + Name;
    return line;
  }
  const std::filesystem::path& top() const { return top_.path(); }

 private:
  inline static const std::string Name = std::string(200, 'd');
  ScratchDirectory top_;
  int bottom_ = -1;
};

TEST(DataNotices, ADeepWorkingDirectoryWorks) {
  DeepDirectory deep;
  deep.write("sorted.txt", "1 2\r\n1 2\r\n");
  auto options = toolOptions(deep.top(), "2\r\r\r");
  options.arguments = {"-c", deep.goDown() + " && exec \"$0\"", MKFREQ_BINARY, deep.top().string()};
  auto run = runProgram("/bin/sh", options);
  EXPECT_EQ(testing_support::reportedMessage(run.output), "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(deep.read("patterns.txt"), " 1 \r\n 1 2    2\r\n");
}

// The README's sort line, run as it stands there, on raw data with empty lines, lines of blanks
// and both line ends: the sorted file has CR LF ends, no empty line, and the tool counts it all
// and says nothing.
TEST(DataNotices, TheReadmeSortLineAsWritten) {
  const std::string readme =
      testing_support::readBytes(std::string(MKFREQ_SOURCE_DIR) + "/README.md");
  const std::string start = "tr -d '\\r' < raw.txt";
  const auto at = readme.find(start);
  ASSERT_NE(at, std::string::npos) << "the README holds the sort line";
  const std::string line = readme.substr(at, readme.find('\n', at) - at);
  ScratchDirectory dir;
  dir.write("raw.txt", "4 5 6\n\n1 2 3\r\n   \r\n4 5 6\r\n\t \n1 2 3\n\n");
  testing_support::ProgramOptions sort;
  sort.directory = dir.path().string();
  sort.arguments = {"-c", line};
  auto sorted = runProgram("/bin/sh", sort);
  EXPECT_EQ(sorted.exitStatus, 0) << line;
  EXPECT_EQ(dir.read("sorted.txt"), "1 2 3\r\n1 2 3\r\n4 5 6\r\n4 5 6\r\n");
  auto seen = runKeepingErrors(dir, "3\r\r\r");
  EXPECT_EQ(seen.errors, "");
  EXPECT_EQ(dir.read("patterns.txt"), " 2 \r\n 1 2 3    2\r\n 4 5 6    2\r\n");
}

}  // namespace
