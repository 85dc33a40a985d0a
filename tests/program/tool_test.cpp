// The built program run end to end with redirected input and output, on fixtures in scratch
// directories.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/program_run.h"
#include "support/tool_run.h"

using testing_support::ProgramOptions;
using testing_support::ProgramResult;
using testing_support::reportedMessage;
using testing_support::runTool;
using testing_support::ScratchDirectory;

namespace {

// Builds files of many equal records; zero or fewer times gives an empty string.
std::string repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

}  // namespace

// Runs the tool once per case in its own scratch directory, so no file left by one case can
// satisfy the next, and compares patterns.txt byte for byte.
TEST(ToolEndToEnd, ResultFiles) {
  struct Case {
    const char* name;
    std::string raw;
    int items;
    std::string result;
  };
  // Shared by the cases that differ only in separators and line ends, which must not change the
  // result. The first line is the number of runs; each later line is a run's items, two columns
  // each, and its count in five.
  const std::string threeRuns = " 2 \r\n 1 2 3    2\r\n 4 5 6    1\r\n";
  // Fields are taken in sequence, not by line: with one field too many, two records of three items
  // use 1 to 6 and leave 7 and 8 unread. A lone LF does not part fields, so 3, LF, 1 reads as 31
  // and the record becomes 1, 2, 31. Only neighbouring equal records merge, hence three runs for A
  // B A.
  const Case cases[] = {
      {"blanks", "1 2 3\r\n1 2 3\r\n4 5 6\r\n", 3, threeRuns},
      {"commas", "1,2,3\r\n1,2,3\r\n4,5,6\r\n", 3, threeRuns},
      {"CR alone", "1 2 3\r1 2 3\r4 5 6\r", 3, threeRuns},
      {"no final line end", "1 2 3\r\n1 2 3\r\n4 5 6", 3, threeRuns},
      {"LF alone is one record", "1 2 3\n1 2 3\n4 5 6\n", 3, " 1 \r\n 1 231    1\r\n"},
      {"value 100", "100 2 3\r\n1 2 3\r\n", 3, " 2 \r\n%100 2 3    1\r\n 1 2 3    1\r\n"},
      {"negative", "-5 2 3\r\n", 3, " 1 \r\n-5 2 3    1\r\n"},
      {"one field too many", "1 2 3 4\r\n5 6 7 8\r\n", 3, " 2 \r\n 1 2 3    1\r\n 4 5 6    1\r\n"},
      {"empty line ends the count", "1 2 3\r\n\r\n4 5 6\r\n", 3, " 1 \r\n 1 2 3    1\r\n"},
      {"empty first line", "\r\n1 2 3\r\n", 3, " 0 \r\n"},
      {"unsorted A B A", "1 1\r\n2 2\r\n1 1\r\n", 2,
       " 3 \r\n 1 1    1\r\n 2 2    1\r\n 1 1    1\r\n"},
      {"all zero first record", "0\r\n0\r\n", 1, " 1 \r\n 0    2\r\n"},
      {"differ in the last position", "1 2\r\n1 3\r\n", 2, " 2 \r\n 1 2    1\r\n 1 3    1\r\n"},
      {"Ctrl-Z ends the data",
       "7\r\n7\r\n\x1a"
       "8\r\n",
       1, " 1 \r\n 7    2\r\n"},
      {"two-digit items touch", "10 11\r\n", 2, " 1 \r\n1011    1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", c.raw);
    // The keys answer three prompts: the item count, an empty file name that takes the default
    // sorted.txt, and Enter at the closing prompt.
    auto run = runTool(dir, std::to_string(c.items) + "\r\r\r");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(reportedMessage(run.output), "");
    EXPECT_EQ(dir.read("patterns.txt"), c.result);
    // The scratch file must be gone after a successful run; the failure cases below expect it to
    // stay once created.
    EXPECT_FALSE(dir.exists("tempxx.001"));
  }
}

TEST(ToolEndToEnd, Failures) {
  struct Case {
    const char* name;
    std::optional<std::string> raw;  // sorted.txt; none when missing
    std::string keys;
    std::string message;
    std::optional<std::string> scratch;  // tempxx.001 afterwards; none when not created
    std::optional<std::string> result;   // patterns.txt afterwards
  };
  // In the case with too few fields, reading 4 5 6 closes the run of 1 2 3, which reaches the
  // scratch file; the third record then lacks a field, so patterns.txt exists but is still empty.
  // In the last case it is the typed input that ends, not the data, though the message is the
  // same.
  const Case cases[] = {
      {"missing raw data file", std::nullopt, "3\r\r\r", "File not found", std::nullopt,
       std::nullopt},
      {"too few fields", "1 2 3\r\n4 5 6\r\n7 8\r\n", "3\r\r\r", "Input past end of file",
       " 1 2 3    1\r\n", ""},  // the open run of 4 5 6 never closed
      {"field out of range", "1 40000\r\n", "2\r\r\r", "Overflow", "", ""},
      {"empty file", "", "2\r\r\r", "Input past end of file", "", ""},
      {"only Ctrl-Z", "\x1a", "2\r\r\r", "Input past end of file", "", ""},
      {"input ends at the file name prompt", "1\r\n", "1\r", "Input past end of file", std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    if (c.raw) dir.write("sorted.txt", *c.raw);
    auto run = runTool(dir, c.keys);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(reportedMessage(run.output), c.message);
    // An absent file and an empty one compare as different here, which shows how far the run got
    // before it failed.
    EXPECT_EQ(dir.read("tempxx.001"), c.scratch);
    EXPECT_EQ(dir.read("patterns.txt"), c.result);
  }
}

TEST(ToolEndToEnd, RawDataFileNamedAsTheResultFile) {
  const char* names[] = {"patterns.txt", "./PATTERNS.TXT", ""};
  for (const char* typed : names) {
    ScratchDirectory dir;
    // The empty entry stands for the full path, which is known only once this round's scratch
    // directory exists.
    std::string name = *typed ? typed : dir.file("patterns.txt");
    SCOPED_TRACE(name);
    dir.write("patterns.txt", "1 2\r\n");
    auto run = runTool(dir, "2\r" + name + "\r\r");
    EXPECT_EQ(reportedMessage(run.output), "File already open");
    // The data must survive: the clash has to be noticed before the result file is opened and
    // emptied.
    EXPECT_EQ(dir.read("patterns.txt"), "1 2\r\n");
    EXPECT_EQ(run.exitStatus, 1);
  }
}

TEST(ToolEndToEnd, ExistingResultFileIsReplaced) {
  ScratchDirectory dir;
  // Far longer than the new result, so any old bytes left behind it would show.
  dir.write("patterns.txt", std::string(5000, 'x'));
  dir.write("data.txt", "4\r\n");
  auto run = runTool(dir, "1\rdata.txt\r\r");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(dir.read("patterns.txt"), " 1 \r\n 4    1\r\n");
}

TEST(ToolEndToEnd, MostRecordsSupported) {
  ScratchDirectory dir;
  dir.write("sorted.txt", repeat("1 2\r\n", 32766));
  auto run = runTool(dir, "2\r\r\r");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(reportedMessage(run.output), "");
  // The count 32766 fills its five columns and so touches the item 2 before it.
  EXPECT_EQ(dir.read("patterns.txt"), " 1 \r\n 1 232766\r\n");

  // The same directory is used again, so the empty patterns.txt below also shows that the earlier
  // result was cleared before the overflow. All records are equal, so no run was closed and the
  // scratch file is empty too.
  dir.write("sorted.txt", repeat("1 2\r\n", 32767));
  run = runTool(dir, "2\r\r\r");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(reportedMessage(run.output), "Overflow");
  EXPECT_EQ(dir.read("patterns.txt"), "");
  EXPECT_EQ(dir.read("tempxx.001"), "");
}

TEST(ToolEndToEnd, TranscriptOfRefusedEntriesAndRejectedCount) {
  ScratchDirectory dir;
  // No raw data file is written, since the run must end before it needs one. The first two entries
  // are refused and asked again; 31 is a valid number but over the limit, and the last Enter
  // answers the closing prompt.
  auto run = runTool(dir, "abc\r40000\r31\r\r");
  EXPECT_EQ(run.exitStatus, 1);
  const std::string prompt = "Number of items            : ";
  EXPECT_EQ(run.output,
            "Make indexed frequency data file\r\n\r\n" + prompt + "abc\r\n\r\nRedo from start\r\n" +
                prompt + "40000\r\n\r\nOverflow\r\nRedo from start\r\n" + prompt +
                "31\r\n \r\n<<Error>> limit is 30 items\r\n\r\npress enter to continue...\r\n");
  EXPECT_FALSE(dir.exists("patterns.txt"));
  EXPECT_FALSE(dir.exists("tempxx.001"));
}

TEST(ToolEndToEnd, TranscriptOfACompleteRun) {
  ScratchDirectory dir;
  dir.write("sorted.txt", "1 2 3\r\n1 2 3\r\n4 5 6\r\n");
  auto run = runTool(dir, "3\r\r\r");
  EXPECT_EQ(run.exitStatus, 0);
  // The bare numbers fit two interleaved counts: records 1, 2, 3 and patterns 1, 2, the second
  // pattern appearing with the third record.
  EXPECT_EQ(run.output,
            "Make indexed frequency data file\r\n\r\n"
            "Number of items            : 3\r\n"
            "Raw data file [sorted.txt] : \r\n"
            "Counting records...        : 3 \r\n"
            "     1\r\n     1\r\n     2\r\n     3\r\n     2\r\n"
            "raw data records\r\nunique response patterns\r\n"
            "Results written to file: patterns.txt\r\n \r\nDone!\r\n \r\n"
            "press enter to continue...\r\n");
}

// What a script that drives the tool sees in the status alone.
TEST(ToolEndToEnd, ExitStatus) {
  struct Case {
    const char* name;
    std::string keys;
    int exitStatus;
    std::string message;  // the run-time error report, if any
    bool resultComplete;  // patterns.txt holds the whole result
  };
  // A break gives 130, the shell's convention of 128 plus signal 2. A failing status does not mean
  // a missing result: at the closing prompt patterns.txt is already complete.
  const Case cases[] = {
      {"complete run", "2\r\r\r", 0, "", true},
      {"no records at all", "2\rempty.txt\r\r", 1, "Input past end of file", false},
      {"count below 1", "0\r\r", 1, "", false},
      {"count above 30", "31\r\r", 1, "", false},
      {"break at the first prompt", "12\x03", 130, "", false},
      {"break at the closing prompt", "2\r\r\x03", 130, "", true},
      {"input ends at the closing prompt", "2\r\r", 1, "Input past end of file", true},
      {"missing raw data file", "2\rnosuch.txt\r\r", 1, "File not found", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", "1 2\r\n1 2\r\n3 4\r\n");
    dir.write("empty.txt", "");
    auto run = runTool(dir, c.keys);
    // The status 130 must come from an ordinary exit, not from death by a signal.
    EXPECT_EQ(run.signalNumber, 0);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(reportedMessage(run.output), c.message);
    // Compares two truth values, so a missing, empty or partial file all count as not complete.
    EXPECT_EQ(dir.read("patterns.txt") == " 2 \r\n 1 2    2\r\n 3 4    1\r\n", c.resultComplete);
  }
}

// The built program with redirected input: every byte acts as the key of the same code, and the
// transcript on standard output reads like the dialogue, with each entry as it was accepted.
TEST(ToolEndToEnd, EditingBytesAndRefusedEntriesFromRedirectedInput) {
  ScratchDirectory dir;
  // There is no sorted.txt, so the run can succeed only if the edited name comes out as exactly
  // in.txt.
  dir.write("in.txt", "1 2\r\n1 2\r\n3 4\r\n");
  // Backspace removes the 9 and leaves 2 as the count; Escape discards junk before the real name
  // is typed.
  const ProgramResult result =
      runTool(dir, std::string("40000\r") + "9\b2\r" + "junk\x1b" + "in.txt\r" + "\r");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("Number of items            : 40000\r\n\r\nOverflow\r\n"
                               "Redo from start\r\nNumber of items            : 2\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Raw data file [sorted.txt] : in.txt\r\n"), std::string::npos);
  EXPECT_EQ(dir.read("patterns.txt"), " 2 \r\n 1 2    2\r\n 3 4    1\r\n");
}
