// What a child process writes to its terminal, as it lands in the screen model.
#include "console/teletype.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_output.h"
#include "support/text.h"

namespace {

using services::Teletype;
using services::TextScreen;

using testing_support::trimmedRow;

// The bytes go to a fresh screen in one write. The rows are compared through trimmedRow, so an
// expected row is written without the blanks that fill it to the right.
struct Case {
  const char* name;
  std::string bytes;
  std::string row1;
  std::string row2;
  // Both count from 1 and name the cell the next byte would take: after "abc" the cursor is at row
  // 1, column 4.
  int cursorRow;
  int cursorColumn;
};

TEST(Teletype, ControlBytesAndSequences) {
  // The cursor tells apart what the rows alone cannot. After 80 bytes the wrap is still pending,
  // so CR LF ends at row 2, column 1; a wrap made at once would end on row 3.
  const Case cases[] = {
      {"text", "abc", "abc", "", 1, 4},
      {"CR to column 1", "abc\rX", "Xbc", "", 1, 2},
      {"LF keeps the column", "ab\ncd", "ab", "  cd", 2, 5},
      {"CR LF", "ab\r\ncd", "ab", "cd", 2, 3},
      {"BS one left", "abc\b\bX", "aXc", "", 1, 3},
      {"BS stops at column 1", "\b\bX", "X", "", 1, 2},
      {"TAB to 9", "a\tb", "a       b", "", 1, 10},
      {"TAB from 9 to 17", "12345678\tb", "12345678        b", "", 1, 18},
      {"CSI dropped", "a\x1b[1;31mb\x1b[0m\x1b[2Jc", "abc", "", 1, 4},
      {"private CSI dropped", "a\x1b[?25lb\x1b[4 qc", "abc", "", 1, 4},
      {"OSC up to BEL", "a\x1b]0;title\ab", "ab", "", 1, 3},
      {"OSC up to ESC backslash", "a\x1b]2;t\x1b\\b", "ab", "", 1, 3},
      {"two-byte sequence",
       "a\x1b"
       "7b\x1b(Bc",
       "abc", "", 1, 4},
      {"other controls are glyphs", "a\x01\x0b\x0c\x1c\x7f", "a\x01\x0b\x0c\x1c\x7f", "", 1, 7},
      {"high bytes are glyphs", "\xc3\xa9", "\xc3\xa9", "", 1, 3},
      {"deferred wrap", std::string(80, 'x') + "\r\n", std::string(80, 'x'), "", 2, 1},
      {"wrap on the 81st", std::string(81, 'x'), std::string(80, 'x'), "x", 2, 2},
  };
  for (const Case& c : cases) {
    TextScreen screen;
    Teletype teletype(screen);
    teletype.write(c.bytes);
    EXPECT_EQ(trimmedRow(screen, 1), c.row1) << c.name;
    EXPECT_EQ(trimmedRow(screen, 2), c.row2) << c.name;
    EXPECT_EQ(screen.cursorRow(), c.cursorRow) << c.name;
    EXPECT_EQ(screen.cursorColumn(), c.cursorColumn) << c.name;
  }
}

TEST(Teletype, ASequenceSplitBetweenWritesIsStillDropped) {
  TextScreen screen;
  Teletype teletype(screen);
  // The cuts fall after ESC, inside the CSI parameters and between the ESC and backslash that end
  // the OSC, so one Teletype has to carry its parsing state from write to write.
  for (std::string piece : {"a\x1b", "[3", "1", "mb\x1b", "]0;x", "\x1b", "\\c"})
    teletype.write(piece);
  EXPECT_EQ(trimmedRow(screen, 1), "abc");
}

TEST(Teletype, LineFeedsScrollTheWindowAndLeaveRow25) {
  TextScreen screen;
  screen.locate(25, 1);
  screen.putText("status");
  // Writing "status" left the cursor on row 25. From row 24 the line feed must scroll, which moves
  // "last" up to row 23.
  screen.locate(24, 1);
  Teletype teletype(screen);
  teletype.write("last\r\nnext");
  EXPECT_EQ(trimmedRow(screen, 23), "last");
  EXPECT_EQ(trimmedRow(screen, 24), "next");
  EXPECT_EQ(trimmedRow(screen, 25), "status");
}

TEST(Teletype, TheBellRingsAndTheOutputHearsOfEveryChange) {
  testing_support::RecordingOutput output;
  TextScreen screen(&output);
  Teletype teletype(screen);
  teletype.write("a\a\r\n");
  EXPECT_EQ(output.bells, 1);
  // A lower bound, one for each of "a", CR and LF, so further reports do not fail the test.
  EXPECT_GE(output.changes, 3);
  EXPECT_EQ(output.stream, "") << "nothing of it is the stream's text";
}

}  // namespace
