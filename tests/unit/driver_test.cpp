// The whole tool run inside the test process, against a test console, in a scratch directory:
// the screen layouts cell by cell and colour by colour.
#include "tool/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "services/process.h"
#include "support/in_process_run.h"
#include "support/program_run.h"
#include "support/screen_layout.h"

using testing_support::InProcessRun;
using testing_support::ScratchDirectory;

// Each entry runs the tool in a fresh directory. The first \r ends the entry and the second
// answers the pause shown in row 7. The checks then go down the screen row by row, from the title
// to the cursor below the pause.
TEST(Driver, RejectedCountLayout) {
  struct Case {
    const char* entry;
    const char* message;
  };
  // The bounds are 1 and 30, so 31 is the first count too large and 0 the first too small. An
  // entry of blanks gets the same message as 0.
  const Case cases[] = {{"0", "<<Error>> Must have at least 1 item"},
                        {"-4", "<<Error>> Must have at least 1 item"},
                        {"   ", "<<Error>> Must have at least 1 item"},
                        {"31", "<<Error>> limit is 30 items"},
                        {"32767", "<<Error>> limit is 30 items"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ScratchDirectory dir;
    InProcessRun tool(std::string(c.entry) + "\r\r");
    EXPECT_EQ(tool.runTool(dir.path()).exitStatus, 1);
    EXPECT_EQ(tool.row(1), "Make indexed frequency data file");
    EXPECT_EQ(tool.row(2), "");
    std::string row3 = "Number of items            : " + std::string(c.entry);
    // The trimming matters for the entry of three blanks: the last character that is not a blank
    // is then the colon at index 27, so 28 characters are expected.
    EXPECT_EQ(tool.row(3), row3.substr(0, row3.find_last_not_of(' ') + 1));
    EXPECT_EQ(tool.row(4), "");
    EXPECT_EQ(tool.screen.cell(4, 1).attribute, 7);
    EXPECT_EQ(tool.row(5), c.message);
    // Columns count from 1, so the message fills columns 1 to length. For "<<Error>> limit is 30
    // items" these are columns 1 to 27 with attribute 4, and column 28 is back to 7.
    const int length = static_cast<int>(std::string_view(c.message).size());
    for (int column = 1; column <= length; ++column)
      EXPECT_EQ(tool.screen.cell(5, column).attribute, 4);
    EXPECT_EQ(tool.screen.cell(5, length + 1).attribute, 7);  // the rest of the row kept its blanks
    EXPECT_EQ(tool.row(6), "");
    EXPECT_EQ(tool.row(7), "press enter to continue...");
    EXPECT_EQ(tool.screen.cell(7, 1).attribute, 7);
    EXPECT_EQ(tool.screen.cursorRow(), 8);
    EXPECT_FALSE(dir.exists("patterns.txt"));
    EXPECT_FALSE(dir.exists("tempxx.001"));
  }
}

// The two ends of the accepted range, next to the 0 and 31 refused above.
TEST(Driver, OneAndThirtyItemsAreAccepted) {
  for (int items : {1, 30}) {
    ScratchDirectory dir;
    std::string record;
    // The remainder keeps every value to one digit, so items 10, 20 and 30 are written as 0.
    for (int i = 1; i <= items; ++i) record += std::to_string(i % 10) + " ";
    dir.write("sorted.txt", record + "\r\n");
    // The second \r leaves the file name empty, and the run then reads the sorted.txt written
    // above.
    InProcessRun tool(std::to_string(items) + "\r\r\r");
    tool.runTool(dir.path());
    EXPECT_EQ(tool.row(12), "Done!") << items;
  }
}

// Records that differ from their neighbour at one position only, at every position of patterns
// of every length the comparison takes in pieces of its own (four and eight positions at a time,
// and the rest one by one): each such record opens a run, and each repeated one joins it.
TEST(Driver, ARecordOpensARunWhereverItDiffers) {
  // The lengths lie on and around multiples of four and eight, so that different remainders occur:
  // 13, for example, is 8 + 4 + 1.
  for (int items : {1, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 30}) {
    for (int differing = 1; differing <= items; ++differing) {
      SCOPED_TRACE(testing::Message() << items << " items, differing at " << differing);
      std::string same;
      std::string other;
      std::string sameLine;
      std::string otherLine;
      for (int position = 1; position <= items; ++position) {
        same += "1 ";
        // With 3 items differing at 2, other is "1 2 1 " and otherLine is " 1 2 1". Records have
        // the blank behind each value, output lines before it.
        other += position == differing ? "2 " : "1 ";
        sameLine += " 1";
        otherLine += position == differing ? " 2" : " 1";
      }
      std::string records = same;
      records += "\r\n";
      records += same;
      records += "\r\n";
      records += other;
      records += "\r\n";
      // The first line gives the number of distinct patterns, then each pattern follows with its
      // count: two equal records and one different give 2 patterns, counted 2 and 1.
      std::string expected = " 2 \r\n";
      expected += sameLine;
      expected += "    2\r\n";
      expected += otherLine;
      expected += "    1\r\n";
      ScratchDirectory dir;
      dir.write("sorted.txt", records);
      InProcessRun tool(std::to_string(items) + "\r\r\r");
      // A failed run ends the whole test here, before patterns.txt is read.
      ASSERT_EQ(tool.runTool(dir.path()).exitStatus, 0);
      EXPECT_EQ(dir.read("patterns.txt"), expected);
    }
  }
}

TEST(Driver, CompleteRunLayout) {
  ScratchDirectory dir;
  dir.write("sorted.txt", "1 2 3\r\n1 2 3\r\n4 5 6\r\n");
  InProcessRun tool("3\r\r\r");
  auto outcome = tool.runTool(dir.path());
  EXPECT_EQ(outcome.exitStatus, 0);
  // The arguments agree with the data written above: 3 items, 3 records and 2 distinct patterns.
  const auto expected = testing_support::completeRunRows(3, 3, 2);
  for (int row = 1; row <= 14; ++row) EXPECT_EQ(tool.row(row), expected[row - 1]) << "row " << row;
  EXPECT_EQ(tool.screen.cell(11, 1).code, ' ');
  EXPECT_FALSE(dir.exists("tempxx.001"));
}

TEST(Driver, NoRecordsLeavesTheCounterColumnsBlank) {
  ScratchDirectory dir;
  // The empty first line ends the counting, so the record behind it is not counted and row 5 shows
  // 0.
  dir.write("sorted.txt", "\r\n1 2\r\n");
  InProcessRun tool("2\r\r\r");
  tool.runTool(dir.path());
  EXPECT_EQ(tool.row(7), "       raw data records");
  EXPECT_EQ(tool.row(8), "       unique response patterns");
  EXPECT_EQ(tool.row(5), "Counting records...        : 0");
}

TEST(Driver, RunTimeErrorEndsWithTheExitPauseOnlyWhenInteractive) {
  for (bool interactive : {false, true}) {
    ScratchDirectory dir;
    InProcessRun tool("3\rmissing.txt\r", interactive);
    // The extra key answers the exit pause, which comes only in the interactive run.
    if (interactive) tool.console.addKeys("x");
    tool.runTool(dir.path());
    const std::string& out = tool.console.output();
    // The search text stops before the address, so the test does not depend on its digits.
    auto report = out.find("\r\nFile not found in module wumo     at address ");
    ASSERT_NE(report, std::string::npos) << interactive;
    bool paused = out.find("\r\n\r\nHit any key to return to system") != std::string::npos;
    EXPECT_EQ(paused, interactive);
    EXPECT_FALSE(dir.exists("patterns.txt"));
  }
}

TEST(Driver, BreakAtTheFirstPrompt) {
  ScratchDirectory dir;
  // No \r follows the 12: the break takes effect in the middle of the entry and gives exit status
  // 130, not the 1 of a refused count.
  InProcessRun tool("12\x03", true);
  EXPECT_EQ(tool.runTool(dir.path()).exitStatus, 130);
  // The screen holds the report where a terminal shows it: behind the entry.
  EXPECT_EQ(tool.row(3), "Number of items            : 12*Break*");
  EXPECT_EQ(tool.row(4), "Hit any key to return to system");
  const std::string& out = tool.console.output();
  // Comparing from "Number" to the end also proves that nothing is written after the pause line.
  // If the prompt were missing, substr would throw and the test would fail.
  EXPECT_EQ(out.substr(out.find("Number")),
            "Number of items            : 12*Break*\r\nHit any key to return to system\r\n");
}
