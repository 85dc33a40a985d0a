// The text screen the tool draws on: the deferred wrap at column 80, the window above row 25
// and its scrolling, control codes, glyphs and tabs, the colour arithmetic and refusals, the
// locate checks, what the plain stream takes, and which changes each output is told of.
#include "services/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "support/recording_output.h"
#include "support/text.h"

using services::RuntimeError;
using services::TextScreen;

namespace {

using testing_support::RecordingOutput;
using testing_support::trimmedRow;

struct Cursor {
  int row;
  int column;
};

void expectCursor(const TextScreen& screen, Cursor expected) {
  EXPECT_EQ(screen.cursorRow(), expected.row);
  EXPECT_EQ(screen.cursorColumn(), expected.column);
}

}  // namespace

// A move of the cursor alone is a change only for an output that shows the cursor; text is a
// change for both.
TEST(Screen, TellsACursorMoveOnlyToAnOutputThatShowsTheCursor) {
  for (bool cursorShown : {true, false}) {
    SCOPED_TRACE(cursorShown ? "cursor shown" : "plain stream");
    RecordingOutput output(cursorShown);
    TextScreen screen(&output);
    screen.locate(7, 1);
    EXPECT_EQ(output.changes, cursorShown ? 1 : 0);
    screen.putText("x");
    EXPECT_EQ(output.changes, cursorShown ? 2 : 1);
  }
}

TEST(Screen, DeferredWrapAtColumn80) {
  TextScreen screen;
  screen.putText(std::string(80, 'a'));
  expectCursor(screen, {1, 81});
  screen.putText("\r");
  expectCursor(screen, {2, 1});  // one row down, not two

  screen.putText(std::string(81, 'b'));
  EXPECT_EQ(trimmedRow(screen, 3), "b");
  expectCursor(screen, {3, 2});
}

TEST(Screen, LineEndOnRow24ScrollsTheWindowButNotRow25) {
  TextScreen screen;
  screen.locate(25, 1);
  screen.putText("status");
  screen.locate(1, 1);
  for (int row = 1; row <= 24; ++row) {
    screen.putText("row" + std::to_string(row));
    if (row < 24) screen.putText("\r");
  }
  screen.setColour(7, 1);
  screen.putText("\r");
  EXPECT_EQ(trimmedRow(screen, 1), "row2");
  EXPECT_EQ(trimmedRow(screen, 23), "row24");
  EXPECT_EQ(trimmedRow(screen, 24), "");
  EXPECT_EQ(screen.cell(24, 1).attribute, 0x17);  // the new row takes the current colours
  EXPECT_EQ(trimmedRow(screen, 25), "status");
  expectCursor(screen, {24, 1});
  EXPECT_EQ(screen.scrollCount(), 1u);
}

TEST(Screen, TextPastColumn80OnRow25ContinuesOnRow24) {
  TextScreen screen;
  screen.locate(24, 1);
  screen.putText("last");
  screen.locate(25, 1);
  screen.putText(std::string(80, 'x') + "y");
  EXPECT_EQ(trimmedRow(screen, 23), "last");
  EXPECT_EQ(trimmedRow(screen, 24), "y");
  EXPECT_EQ(trimmedRow(screen, 25), std::string(80, 'x'));
  expectCursor(screen, {24, 2});
}

TEST(Screen, ControlCodes) {
  struct Case {
    const char* name;
    Cursor start;
    uint8_t code;
    Cursor expected;
  };
  const Case cases[] = {
      {"tab from 1", {3, 1}, 9, {3, 9}},
      {"tab from 8", {3, 8}, 9, {3, 9}},
      {"tab from 9 writes a full stop", {3, 9}, 9, {3, 17}},
      {"line feed", {3, 5}, 10, {4, 1}},
      {"home", {7, 7}, 11, {1, 1}},
      {"clear window", {7, 7}, 12, {1, 1}},
      {"carriage return", {3, 5}, 13, {4, 1}},
      {"right", {3, 5}, 28, {3, 6}},
      {"right from 80", {3, 80}, 28, {4, 1}},
      {"right from 81", {3, 81}, 28, {4, 1}},
      {"right on row 24 stays", {24, 80}, 28, {24, 80}},
      {"right on row 25 stays", {25, 80}, 28, {25, 80}},
      {"left", {3, 5}, 29, {3, 4}},
      {"left from 81", {3, 81}, 29, {3, 80}},
      {"left from 1", {3, 1}, 29, {2, 80}},
      {"left on row 1 stays", {1, 1}, 29, {1, 1}},
      {"left on row 25 stays", {25, 1}, 29, {25, 1}},
      {"up", {3, 5}, 30, {2, 5}},
      {"up on row 1", {1, 5}, 30, {1, 5}},
      {"up on row 25", {25, 5}, 30, {25, 5}},
      {"down", {3, 5}, 31, {4, 5}},
      {"down on row 24", {24, 5}, 31, {24, 5}},
      {"down on row 25", {25, 5}, 31, {25, 5}},
      {"bell", {3, 5}, 7, {3, 5}},
      {"code 8 is a glyph", {3, 5}, 8, {3, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen;
    screen.setCursor(c.start.row, c.start.column);
    screen.putText(std::string(1, static_cast<char>(c.code)));
    expectCursor(screen, c.expected);
  }
}

TEST(Screen, GlyphsTabsAndClearing) {
  RecordingOutput output;
  TextScreen screen(&output);
  screen.putText("ab");
  screen.putText("\b");
  EXPECT_EQ(screen.cell(1, 3).code, 8);
  screen.putText("\t");
  EXPECT_EQ(trimmedRow(screen, 1), std::string("ab\x08"));
  screen.putText("\a");
  EXPECT_EQ(output.bells, 1);

  screen.locate(25, 1);
  screen.putText("kept");
  screen.putText("\f");  // blanks the window only
  EXPECT_EQ(trimmedRow(screen, 1), "");
  EXPECT_EQ(trimmedRow(screen, 25), "kept");
  screen.setColour(7, 1);
  screen.clearScreen();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.cell(row, 40).attribute, 0x17);
  expectCursor(screen, {1, 1});
}

TEST(Screen, ColourArithmeticAndRefusals) {
  struct Case {
    int foreground;
    int background;
    int attribute;  // -1: refused with 5
  };
  const Case cases[] = {
      {7, 0, 7},   {4, 0, 4},   {20, 1, 148}, {7, 9, 0x17}, {31, 15, 128 + 0x70 + 15},
      {32, 0, -1}, {7, 16, -1}, {-1, 0, -1},  {0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.foreground) + "," + std::to_string(c.background));
    TextScreen screen;
    screen.setColour(2, 3);
    if (c.attribute < 0) {
      try {
        screen.setColour(c.foreground, c.background);
        FAIL() << "accepted";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code(), 5);
      }
      EXPECT_EQ(screen.attribute(), 0x32);  // unchanged
    } else {
      screen.setColour(c.foreground, c.background);
      EXPECT_EQ(screen.attribute(), c.attribute);
    }
  }
  TextScreen screen;
  screen.setColour(4, 1);
  screen.setColour(std::nullopt, 2);
  EXPECT_EQ(screen.attribute(), 0x24);  // an omitted argument keeps its value
}

TEST(Screen, LocateChecksAndOptionalArguments) {
  const std::pair<int, int> refused[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, 5}};
  for (auto [row, column] : refused) {
    TextScreen screen;
    screen.locate(3, 4);
    EXPECT_THROW(screen.locate(row, column), RuntimeError) << row << "," << column;
    expectCursor(screen, {3, 4});
  }
  TextScreen screen;
  screen.locate(25, 80);
  expectCursor(screen, {25, 80});
  screen.locate(2, 1);
  screen.putText(std::string(80, 'z'));
  screen.locate(5, std::nullopt);
  expectCursor(screen, {5, 81});  // an omitted column keeps the pending wrap
}

TEST(Screen, PlainStreamTakesTextAndLineEndsOnly) {
  RecordingOutput output;
  TextScreen screen(&output);
  screen.putText("ab");
  screen.putText("\n");
  screen.locate(10, 10);
  screen.putText("c");
  screen.putText("\r");
  screen.putText("\a");
  screen.putText("");
  EXPECT_EQ(output.stream, "ab\r\nc\r\n");
  // Glyphs show in the cells only; an entry reaches the stream once, when it is complete.
  for (uint8_t code : std::string_view("hid\x0d\x0a")) screen.putGlyph(code);
  EXPECT_EQ(output.stream, "ab\r\nc\r\n");
  EXPECT_EQ(trimmedRow(screen, 11), "hid\x0d\x0a");
  screen.echoEntry("typed");
  EXPECT_EQ(output.stream, "ab\r\nc\r\ntyped");
  EXPECT_EQ(trimmedRow(screen, 11), "hid\x0d\x0a");
}

TEST(Screen, FeedLineKeepsTheColumnAndScrollsOnTheLastWindowRow) {
  TextScreen screen;
  screen.locate(23, 5);
  screen.putText("x");
  screen.feedLine();
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 6);
  screen.feedLine();
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 6);
  EXPECT_EQ(trimmedRow(screen, 22), "    x") << "the window scrolled once";
  screen.locate(25, 3);
  screen.feedLine();
  EXPECT_EQ(screen.cursorRow(), 24) << "row 25 counts as row 24";
  EXPECT_EQ(trimmedRow(screen, 21), "    x");
}

// A text goes into the cells a row's part at a time; written one code at a time (each a run of
// its own, the code-by-code way) it must leave the same cells, cursor, scrolls, bells and
// stream text, across the wrap at column 80, row 25 and the window's scroll, among the control
// codes and in every colour.
TEST(Screen, TextWrittenWholeEqualsTextWrittenCodeByCode) {
  const std::string printable("abcXYZ 09.~\x7f\xe9\x01\x1a", 15);
  const std::string controls = "\a\t\n\v\f\r\x1c\x1d\x1e\x1f";
  std::mt19937 random(26);
  for (int round = 0; round < 400; ++round) {
    // Runs of printable codes up to a few rows long between the control codes.
    const auto controlShare = 2 + random() % 200;
    std::string text(random() % 400, ' ');
    for (char& c : text)
      c = random() % controlShare == 0 ? controls[random() % controls.size()]
                                       : printable[random() % printable.size()];
    const auto row = static_cast<int16_t>(1 + random() % TextScreen::Height);
    const auto column = static_cast<int16_t>(1 + random() % TextScreen::Width);
    const auto colour = static_cast<int16_t>(random() % 16);
    RecordingOutput wholeOutput(false);
    RecordingOutput byCodeOutput(false);
    TextScreen whole(&wholeOutput);
    TextScreen byCode(&byCodeOutput);
    for (TextScreen* screen : {&whole, &byCode}) {
      screen->setColour(colour, 1);
      screen->locate(row, column);
    }
    whole.putText(text);
    for (char c : text) byCode.putText(std::string_view(&c, 1));
    SCOPED_TRACE(testing::PrintToString(text) + " at " + std::to_string(row) + "," +
                 std::to_string(column));
    ASSERT_EQ(testing_support::modelSnapshot(whole), testing_support::modelSnapshot(byCode));
    ASSERT_EQ(whole.scrollCount(), byCode.scrollCount());
    ASSERT_EQ(wholeOutput.stream, byCodeOutput.stream);
    ASSERT_EQ(wholeOutput.bells, byCodeOutput.bells);
  }
}
