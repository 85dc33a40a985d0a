// The console's display, checked through two terminals that show what a user would see: a small
// model of the sequences the display may send, and an independent terminal (libvterm), each
// compared with the text screen cell by cell. Full and changed draws, colours and glyphs, the
// window of a smaller terminal, the cursor, scrolling and the rate of draws.
#include "console/display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/independent_terminal.h"

namespace {

using testing_support::IndependentTerminal;

using services::CursorShape;
using services::TerminalDisplay;
using services::TextScreen;

// A small terminal that understands exactly the sequences the display may send, with the
// deferred wrap at its last column, so that a test can check what the user would see. Every
// byte it is given goes to the independent terminal as well.
class TerminalModel {
 public:
  // `erasesInColour`: erased cells take the current colours, as on the terminals the display
  // fills by erasing; otherwise they take none the test knows.
  TerminalModel(int rows, int columns, bool erasesInColour = false)
      : erasesInColour_(erasesInColour),
        rows_(rows),
        columns_(columns),
        glyphs_(rows, std::vector<std::string>(columns, "?")),
        attributes_(rows, std::vector<int>(columns, -1)),
        independent_(rows, columns) {}

  void apply(const std::string& bytes) {
    independent_.feed(bytes);
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b')
        i = escape(bytes, i);
      else
        i = text(bytes, i);
    }
  }

  const std::string& glyph(int row, int column) const { return glyphs_[row - 1][column - 1]; }
  int attribute(int row, int column) const { return attributes_[row - 1][column - 1]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursorShown() const { return cursorShown_; }
  int shape() const { return shape_; }
  int clears() const { return clears_; }
  int scrolls() const { return scrolls_; }
  bool wroteOutside() const { return wroteOutside_; }
  const IndependentTerminal& independent() const { return independent_; }

 private:
  std::size_t escape(const std::string& bytes, std::size_t at) {
    EXPECT_EQ(bytes.at(at + 1), '[') << "only CSI sequences are expected";
    std::size_t end = at + 2;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
    std::string parameters = bytes.substr(at + 2, end - at - 2);
    char final = bytes.at(end);
    control(parameters, final);
    return end + 1;
  }

  static std::vector<int> numbers(const std::string& parameters) {
    std::vector<int> values;
    std::string current;
    for (char c : parameters + ";") {
      if (c == ';') {
        values.push_back(current.empty() ? 0 : std::stoi(current));
        current.clear();
      } else if (c >= '0' && c <= '9') {
        current += c;
      }
    }
    return values;
  }

  void control(const std::string& parameters, char final) {
    auto values = numbers(parameters);
    if (final == 'H') {
      row_ = !values.empty() && values[0] > 0 ? values[0] : 1;
      column_ = values.size() >= 2 && values[1] > 0 ? values[1] : 1;
      pendingWrap_ = false;
    } else if (final == 'J') {
      EXPECT_EQ(parameters, "2");
      for (auto& row : glyphs_) row.assign(columns_, " ");
      for (auto& row : attributes_) row.assign(columns_, erasesInColour_ ? currentAttribute() : -2);
      ++clears_;
    } else if (final == 'X') {
      EXPECT_TRUE(erasesInColour_) << "cells are erased only where the erase fills with colour";
      const int count = values.at(0) > 0 ? values.at(0) : 1;
      for (int column = column_; column < column_ + count && column <= columns_; ++column) {
        glyphs_[row_ - 1][column - 1] = " ";
        attributes_[row_ - 1][column - 1] = currentAttribute();
      }
    } else if (final == 'r') {
      regionTop_ = parameters.empty() ? 1 : values.at(0);
      regionBottom_ = parameters.empty() ? rows_ : values.at(1);
      EXPECT_LT(regionTop_, regionBottom_);
      EXPECT_LE(regionBottom_, rows_);
      row_ = 1, column_ = 1, pendingWrap_ = false;
    } else if (final == 'S') {
      scrollRegion(values.at(0) > 0 ? values.at(0) : 1);
    } else if (final == 'm') {
      graphics(values);
    } else if (final == 'h' || final == 'l') {
      EXPECT_EQ(parameters, "?25");
      cursorShown_ = final == 'h';
    } else if (final == 'q') {
      EXPECT_EQ(parameters.back(), ' ');
      shape_ = values.at(0);
    } else {
      ADD_FAILURE() << "unexpected sequence ending in " << final;
    }
  }

  // The region's rows move up by `count`; the rows that come in at its bottom are blanks in the
  // current colours, as on the terminals the program is used on.
  void scrollRegion(int count) {
    ++scrolls_;
    for (int row = regionTop_; row <= regionBottom_; ++row) {
      const int from = row + count;
      if (from <= regionBottom_) {
        glyphs_[row - 1] = glyphs_[from - 1];
        attributes_[row - 1] = attributes_[from - 1];
      } else {
        glyphs_[row - 1].assign(columns_, " ");
        attributes_[row - 1].assign(columns_, currentAttribute());
      }
    }
  }

  void graphics(const std::vector<int>& values) {
    static const std::map<int, int> pcColour = {{0, 0}, {4, 1}, {2, 2}, {6, 3},
                                                {1, 4}, {5, 5}, {3, 6}, {7, 7}};
    for (int value : values) {
      if (value == 0) {
        foreground_ = -1, background_ = -1, blink_ = false;
      } else if (value == 5) {
        blink_ = true;
      } else if (value >= 30 && value <= 37) {
        foreground_ = pcColour.at(value - 30);
      } else if (value >= 90 && value <= 97) {
        foreground_ = 8 + pcColour.at(value - 90);
      } else if (value >= 40 && value <= 47) {
        background_ = pcColour.at(value - 40);
      } else {
        ADD_FAILURE() << "unexpected SGR " << value;
      }
    }
  }

  int currentAttribute() const {
    if (foreground_ < 0 || background_ < 0) return -3;
    return background_ * 16 + foreground_ + (blink_ ? 128 : 0);
  }

  std::size_t text(const std::string& bytes, std::size_t at) {
    auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::string glyph = bytes.substr(at, length);
    if (glyph == "\a") return at + 1;
    if (pendingWrap_) {
      pendingWrap_ = false;
      column_ = 1;
      if (row_ < rows_)
        ++row_;
      else
        wroteOutside_ = true;  // the terminal would scroll
    }
    if (row_ > rows_ || column_ > columns_) {
      wroteOutside_ = true;
    } else {
      glyphs_[row_ - 1][column_ - 1] = glyph;
      attributes_[row_ - 1][column_ - 1] = currentAttribute();
    }
    if (column_ == columns_)
      pendingWrap_ = true;
    else
      ++column_;
    return at + length;
  }

  bool erasesInColour_;
  int rows_, columns_;
  std::vector<std::vector<std::string>> glyphs_;
  std::vector<std::vector<int>> attributes_;
  int row_ = 1, column_ = 1;
  bool pendingWrap_ = false;
  int foreground_ = -1, background_ = -1;
  bool blink_ = false;
  bool cursorShown_ = true;
  int shape_ = 0;
  int clears_ = 0;
  int scrolls_ = 0;
  int regionTop_ = 1, regionBottom_ = 0;
  bool wroteOutside_ = false;
  IndependentTerminal independent_;
};

char32_t firstCharacter(std::string_view utf8) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8.at(i)); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead;
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t character = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) character = (character << 6) | (byte(i) & 0x3F);
  return character;
}

std::string codePoint(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

// The terminal's colour number that shows a PC colour (0 to 15).
int terminalColour(int pcColour) {
  static const int ofPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ofPcColour[pcColour & 7] + (pcColour & 8);
}

// What the independent terminal shows that differs from the window of the text screen whose
// top-left cell is (`top`, `left`): each cell's character, colours and blink, then the cursor,
// where it stands, whether it is shown and its shape; beyond the screen, blanks. A cell that the
// terminal erased (by a scroll) and that nothing wrote since shows only its background: it must be
// a blank of the screen's background.
std::vector<std::string> independentDifferences(const IndependentTerminal& terminal,
                                                const TextScreen& screen, int top = 1,
                                                int left = 1) {
  std::vector<std::string> differences;
  auto differ = [&](int row, int column, const std::string& what) {
    differences.push_back("row " + std::to_string(row) + " column " + std::to_string(column) +
                          ": " + what);
  };
  const int shownRows = std::min(terminal.rows(), 25);
  const int shownColumns = std::min(terminal.columns(), 80);
  for (int row = 1; row <= shownRows; ++row)
    for (int column = 1; column <= shownColumns; ++column) {
      const auto& model = screen.cell(top + row - 1, left + column - 1);
      const auto shown = terminal.cell(row, column);
      const char32_t character = firstCharacter(services::glyphOf(model.code));
      const int background = terminalColour((model.attribute >> 4) & 7);
      if (shown.character == 0 ? character != U' ' : shown.character != character)
        differ(row, column,
               "character " + codePoint(shown.character) + ", not " + codePoint(character));
      if (shown.background != background)
        differ(row, column,
               "background " + std::to_string(shown.background) + ", not " +
                   std::to_string(background));
      if (shown.otherAttributes) differ(row, column, "an attribute the display never sets");
      if (shown.character == 0) continue;
      const int foreground = terminalColour(model.attribute & 15);
      if (shown.foreground != foreground)
        differ(row, column,
               "foreground " + std::to_string(shown.foreground) + ", not " +
                   std::to_string(foreground));
      if (shown.blink != ((model.attribute & 128) != 0))
        differ(row, column, shown.blink ? "blinking" : "not blinking");
    }
  // A terminal larger than the screen shows nothing beyond it.
  for (int row = 1; row <= terminal.rows(); ++row)
    for (int column = 1; column <= terminal.columns(); ++column) {
      if (row <= shownRows && column <= shownColumns) continue;
      const char32_t character = terminal.cell(row, column).character;
      if (character != 0 && character != U' ')
        differ(row, column, "character " + codePoint(character) + " beyond the screen");
    }
  const int cursorRow = screen.cursorRow() - top + 1;
  const int cursorColumn = std::min(screen.cursorColumn(), 80) - left + 1;
  if (terminal.cursorRow() != cursorRow || terminal.cursorColumn() != cursorColumn)
    differ(terminal.cursorRow(), terminal.cursorColumn(),
           "the cursor, not at row " + std::to_string(cursorRow) + " column " +
               std::to_string(cursorColumn));
  if (terminal.cursorVisible() != screen.cursorVisible())
    differences.push_back(terminal.cursorVisible() ? "the cursor shown" : "the cursor hidden");
  const int shape = screen.cursorShape() == CursorShape::Insert ? 2 : 4;
  if (terminal.cursorVisible() && terminal.cursorShape() != shape)
    differences.push_back("cursor shape " + std::to_string(terminal.cursorShape()) + ", not " +
                          std::to_string(shape));
  return differences;
}

void expectIndependentTerminalShows(const IndependentTerminal& terminal, const TextScreen& screen,
                                    int top = 1, int left = 1) {
  auto differences = independentDifferences(terminal, screen, top, left);
  std::string first;
  for (std::size_t i = 0; i < differences.size() && i < 5; ++i) first += "\n  " + differences[i];
  ASSERT_TRUE(differences.empty()) << "the independent terminal differs from the screen in "
                                   << differences.size() << " ways:" << first;
}

// The terminal shows the window of the model whose top-left cell is (`top`, `left`), with the
// cursor at the model's cursor.
void expectTerminalShows(const TerminalModel& terminal, const TextScreen& screen, int rows,
                         int columns, int top = 1, int left = 1) {
  expectIndependentTerminalShows(terminal.independent(), screen, top, left);
  const int shownRows = std::min(rows, 25);
  const int shownColumns = std::min(columns, 80);
  ASSERT_LE(top + shownRows - 1, 25);
  ASSERT_LE(left + shownColumns - 1, 80);
  for (int row = 1; row <= shownRows; ++row)
    for (int column = 1; column <= shownColumns; ++column) {
      const auto& cell = screen.cell(top + row - 1, left + column - 1);
      ASSERT_EQ(terminal.glyph(row, column), std::string(services::glyphOf(cell.code)))
          << "row " << row << " column " << column;
      ASSERT_EQ(terminal.attribute(row, column), cell.attribute)
          << "row " << row << " column " << column;
    }
  EXPECT_FALSE(terminal.wroteOutside());
  EXPECT_EQ(terminal.row(), screen.cursorRow() - top + 1);
  EXPECT_EQ(terminal.column(), std::min(screen.cursorColumn(), 80) - left + 1);
}

// The window of a terminal smaller than the screen keeps the model's cursor in view.
void expectShows(const TerminalModel& terminal, const TextScreen& screen,
                 const TerminalDisplay& display) {
  expectTerminalShows(terminal, screen, display.rows(), display.columns(), display.windowTop(),
                      display.windowLeft());
}

void startTool(TextScreen& screen) {
  screen.setColour(7, 0);
  screen.clearScreen();
  screen.locate(1, 1);
}

TEST(TerminalDisplay, FirstDrawClearsTheTerminalAndShowsEveryCell) {
  TextScreen screen;
  startTool(screen);
  screen.putText("Make indexed frequency data file");
  TerminalDisplay display;
  std::string bytes = display.render(screen);
  EXPECT_EQ(bytes.rfind("\x1b[H\x1b[2J", 0), 0u) << "the first draw starts with the clear";
  TerminalModel terminal(25, 80);
  terminal.apply(bytes);
  expectTerminalShows(terminal, screen, 25, 80);
  EXPECT_EQ(terminal.clears(), 1);
  EXPECT_EQ(display.render(screen), "") << "nothing changed, nothing to send";
}

TEST(TerminalDisplay, OneChangedCellCostsAFewBytes) {
  TextScreen screen;
  startTool(screen);
  TerminalDisplay display;
  TerminalModel terminal(25, 80);
  terminal.apply(display.render(screen));
  screen.locate(7, 1);
  screen.putText("     1");
  terminal.apply(display.render(screen));
  screen.locate(7, 1);
  screen.putText("     2");
  std::string bytes = display.render(screen);
  EXPECT_LE(bytes.size(), 20u) << bytes;
  EXPECT_NE(bytes.find("\x1b[7;6H2"), std::string::npos) << bytes;
  terminal.apply(bytes);
  expectTerminalShows(terminal, screen, 25, 80);
}

TEST(TerminalDisplay, PcColoursMapToTerminalColours) {
  struct Case {
    int foreground, background;
    std::string graphics;
  };
  const std::vector<Case> cases = {
      {7, 0, "\x1b[0;37;40m"},  {4, 0, "\x1b[0;31;40m"},    {7, 1, "\x1b[0;37;44m"},
      {1, 0, "\x1b[0;34;40m"},  {2, 0, "\x1b[0;32;40m"},    {3, 0, "\x1b[0;36;40m"},
      {5, 0, "\x1b[0;35;40m"},  {6, 0, "\x1b[0;33;40m"},    {8, 0, "\x1b[0;90;40m"},
      {12, 0, "\x1b[0;91;40m"}, {14, 0, "\x1b[0;93;40m"},   {15, 6, "\x1b[0;97;43m"},
      {7, 9, "\x1b[0;37;44m"},  {20, 0, "\x1b[0;5;31;40m"}, {31, 4, "\x1b[0;5;97;41m"}};
  for (const auto& c : cases) {
    TextScreen screen;
    startTool(screen);
    TerminalDisplay display;
    screen.setColour(c.foreground, c.background);
    screen.putText("X");
    std::string bytes = display.render(screen);
    EXPECT_NE(bytes.find(c.graphics + "X"), std::string::npos)
        << c.foreground << " on " << c.background << ": " << bytes;
  }
}

TEST(TerminalDisplay, CodesOutsideAsciiShowTheirPcGlyphs) {
  struct Case {
    uint8_t code;
    std::string glyph;
  };
  const std::vector<Case> cases = {
      {0, " "},        {1, "\u263A"},   {8, "\u25D8"},   {13, "\u266A"},  {27, "\u2190"},
      {65, "A"},       {127, "\u2302"}, {128, "\u00C7"}, {176, "\u2591"}, {196, "\u2500"},
      {219, "\u2588"}, {224, "\u03B1"}, {251, "\u221A"}, {255, "\u00A0"}};
  for (const auto& c : cases) EXPECT_EQ(services::glyphOf(c.code), c.glyph) << int(c.code);

  TextScreen screen;
  startTool(screen);
  screen.setCells(2, 1, "\x01");
  TerminalDisplay display;
  EXPECT_NE(display.render(screen).find("\u263A"), std::string::npos);
}

TEST(TerminalDisplay, SmallerTerminalsShowAWindowThatHoldsTheCursor) {
  struct Size {
    int rows, columns;
    int top, left;  // the model's cell in the terminal's top-left corner
  };
  for (Size size : {Size{24, 80, 2, 1}, Size{20, 40, 6, 41}, Size{1, 1, 25, 80}}) {
    TextScreen screen;
    startTool(screen);
    for (int row = 1; row <= 25; ++row) {
      screen.locate(row, 1);
      for (int column = 1; column <= 80; ++column)
        screen.putText(std::string(1, static_cast<char>('a' + row % 26)));
    }
    screen.locate(25, 80);
    TerminalDisplay display(size.rows, size.columns);
    TerminalModel terminal(size.rows, size.columns);
    terminal.apply(display.render(screen));
    EXPECT_EQ(display.windowTop(), size.top);
    EXPECT_EQ(display.windowLeft(), size.left);
    expectTerminalShows(terminal, screen, size.rows, size.columns, size.top, size.left);
  }
}

TEST(TerminalDisplay, TheWindowMovesOnlyWhenTheCursorLeavesIt) {
  struct Step {
    int row, column;  // where the cursor goes
    int top, left;    // the window's top-left cell afterwards
  };
  // A 12x33 terminal.
  const Step steps[] = {
      {5, 1, 1, 1},     // fits from row 1
      {14, 1, 3, 1},    // below: the rows ending with the cursor's row
      {4, 1, 3, 1},     // still inside: the window stays
      {2, 1, 1, 1},     // above: from row 1 again, since row 2 fits
      {25, 34, 14, 2},  // right and below
      {20, 1, 14, 1},   // left of it: columns from 1
  };
  TextScreen screen;
  startTool(screen);
  for (int row = 1; row <= 25; ++row) {
    screen.locate(row, 1);
    screen.putText(std::string(80, static_cast<char>('a' + row % 26)));
  }
  TerminalDisplay display(12, 33);
  TerminalModel terminal(12, 33);
  terminal.apply(display.render(screen));
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.row) + "," + std::to_string(step.column));
    screen.locate(step.row, step.column);
    terminal.apply(display.render(screen));
    EXPECT_EQ(display.windowTop(), step.top);
    EXPECT_EQ(display.windowLeft(), step.left);
    expectShows(terminal, screen, display);
  }
}

TEST(TerminalDisplay, CursorIsHiddenExceptWhileTheModelShowsIt) {
  TextScreen screen;
  startTool(screen);
  TerminalDisplay display;
  TerminalModel terminal(25, 80);
  terminal.apply(display.render(screen));
  EXPECT_FALSE(terminal.cursorShown());

  screen.setCursorVisible(true);
  terminal.apply(display.render(screen));
  EXPECT_TRUE(terminal.cursorShown());
  EXPECT_EQ(terminal.shape(), 4) << "overwrite: underline";

  screen.setCursorShape(CursorShape::Insert);
  terminal.apply(display.render(screen));
  EXPECT_EQ(terminal.shape(), 2) << "insert: block";

  screen.setCursorVisible(false);
  std::string bytes = display.render(screen);
  EXPECT_NE(bytes.find("\x1b[?25l"), std::string::npos);
  terminal.apply(bytes);
  EXPECT_FALSE(terminal.cursorShown());

  terminal.apply(display.handBack(screen));
  EXPECT_TRUE(terminal.cursorShown());
  EXPECT_EQ(terminal.shape(), 0) << "the terminal's own shape";
}

TEST(TerminalDisplay, CursorStandsAtTheModelCursorAfterEveryDraw) {
  TextScreen screen;
  startTool(screen);
  screen.locate(3, 1);
  screen.putText(std::string(80, 'x'));  // the cursor now waits to wrap, in column 81
  TerminalDisplay display;
  TerminalModel terminal(25, 80);
  terminal.apply(display.render(screen));
  EXPECT_EQ(terminal.row(), 3);
  EXPECT_EQ(terminal.column(), 80);
}

TEST(TerminalDisplay, ResizeAndInvalidateRedrawEverything) {
  TextScreen screen;
  startTool(screen);
  screen.putText("title");
  TerminalDisplay display;
  display.render(screen);
  display.resize(30, 100);
  TerminalModel bigger(30, 100);
  std::string bytes = display.render(screen);
  bigger.apply(bytes);
  EXPECT_EQ(bigger.clears(), 1);
  expectTerminalShows(bigger, screen, 30, 100);

  display.invalidate();
  TerminalModel again(30, 100);
  again.apply(display.render(screen));
  expectTerminalShows(again, screen, 30, 100);
}

// Whatever the model goes through, the terminal ends up showing it.
TEST(TerminalDisplay, TerminalFollowsTheModelThroughRandomChanges) {
  struct Size {
    int rows, columns;
  };
  for (Size size : {Size{25, 80}, Size{24, 80}, Size{30, 100}, Size{12, 33}}) {
    std::mt19937 random(size.rows * 1000 + size.columns);
    TextScreen screen;
    startTool(screen);
    TerminalDisplay display(size.rows, size.columns);
    TerminalModel terminal(size.rows, size.columns);
    for (int step = 0; step < 400; ++step) {
      switch (random() % 6) {
        case 0:
          screen.locate(1 + random() % 25, 1 + random() % 80);
          break;
        case 1:
          screen.setColour(random() % 32, random() % 16);
          break;
        case 2:
          screen.putText("\r");
          break;
        case 3:
          screen.setCursorVisible(random() % 2);
          screen.setCursorShape(random() % 2 ? CursorShape::Insert : CursorShape::Overwrite);
          break;
        default:
          for (auto n = random() % 90; n > 0; --n)
            screen.putText(std::string(1, static_cast<char>(32 + random() % 224)));
      }
      if (random() % 3 == 0) {
        terminal.apply(display.render(screen));
        expectShows(terminal, screen, display);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// An interpreter printing distinct lines at the bottom of the window: the terminal scrolls with
// the model, and each frame costs about the new line, not the whole window again.
TEST(TerminalDisplay, AScrolledWindowIsScrolledOnTheTerminal) {
  struct Size {
    int rows, columns;
  };
  for (Size size : {Size{25, 80}, Size{12, 80}, Size{30, 100}}) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    TextScreen screen;
    startTool(screen);
    screen.locate(25, 1);
    screen.putText("row 25 stays");
    screen.locate(24, 1);
    TerminalDisplay display(size.rows, size.columns);
    TerminalModel terminal(size.rows, size.columns);
    terminal.apply(display.render(screen));
    std::size_t bytes = 0;
    for (int line = 1; line <= 100; ++line) {
      std::string text = "line " + std::to_string(line) + " ";
      text += std::string(60 - text.size(), static_cast<char>('a' + line % 26));
      screen.putText(text);
      screen.putText("\r");
      if (line % 3 == 0 && line != 99) screen.putText("\r");  // now and then two rows at once
      std::string frame = display.render(screen);
      bytes += frame.size();
      terminal.apply(frame);
      expectShows(terminal, screen, display);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(terminal.scrolls(), 0);
    EXPECT_LE(bytes, 100u * 61 * 2) << "about each line once, with its movements";
  }
}

// The check by the independent terminal itself: a draw of text in several colours, a glyph
// outside ASCII and the cursor shows the screen, and the same draw with any one of these bytes
// changed does not.
TEST(TerminalDisplay, TheIndependentTerminalSeesOneChangedByte) {
  TextScreen screen;
  startTool(screen);
  screen.putText("Make indexed");
  screen.setColour(12, 1);
  screen.locate(7, 5);
  screen.putText("x");
  screen.putText("\xb0");
  screen.setColour(20, 0);
  screen.putText("b");
  screen.locate(9, 3);
  screen.setCursorVisible(true);
  TerminalDisplay display;
  const std::string bytes = display.render(screen);
  {
    IndependentTerminal terminal(25, 80);
    terminal.feed(bytes);
    expectIndependentTerminalShows(terminal, screen);
  }
  struct Change {
    const char* what;
    std::string near;    // the bytes around the one changed
    std::size_t offset;  // the changed byte's place in them
    char replacement;
  };
  const Change changes[] = {
      {"a character", "Make", 0, 'N'},
      {"a foreground colour", "\x1b[0;91;44m", 5, '2'},
      {"a colour's brightness", "\x1b[0;91;44m", 4, '3'},
      {"a background colour", "\x1b[0;91;44m", 8, '1'},
      {"the blink", "\x1b[0;5;31;40m", 4, '0'},
      {"the row of a text's start", "\x1b[7;1H", 2, '6'},
      {"a glyph's last byte", "\u2591", 2, '\x92'},
      {"the cursor's row", "\x1b[9;3H", 2, '8'},
      {"the cursor's column", "\x1b[9;3H", 4, '4'},
      {"the cursor's shape", "\x1b[4 q", 2, '2'},
      {"the cursor shown", "\x1b[?25h", 5, 'l'},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const auto at = bytes.find(change.near);
    ASSERT_NE(at, std::string::npos) << bytes;
    std::string changed = bytes;
    ASSERT_NE(changed[at + change.offset], change.replacement);
    changed[at + change.offset] = change.replacement;
    IndependentTerminal terminal(25, 80);
    terminal.feed(changed);
    EXPECT_FALSE(independentDifferences(terminal, screen).empty());
  }
}

TEST(TerminalDisplay, DrawsAreLimitedToAboutThirtyASecond) {
  TerminalDisplay display;
  EXPECT_TRUE(display.drawDue(5000)) << "the first change is drawn at once";
  display.noteDrawn(5000);
  EXPECT_FALSE(display.drawDue(5000));
  EXPECT_FALSE(display.drawDue(5000 + TerminalDisplay::DrawIntervalMs - 1));
  EXPECT_TRUE(display.drawDue(5000 + TerminalDisplay::DrawIntervalMs));
  display.noteDrawn(5040);
  EXPECT_FALSE(display.drawDue(5050));
  EXPECT_TRUE(display.drawDue(6000));
}

TEST(TerminalDisplay, TheTerminalsThatEraseInColourAreNamedByTheirType) {
  const std::vector<std::pair<std::string, services::BlankFill>> cases = {
      {"xterm", services::BlankFill::ByErase},
      {"xterm-256color", services::BlankFill::ByErase},
      {"tmux-256color", services::BlankFill::ByErase},
      {"tmux", services::BlankFill::ByErase},
      {"linux", services::BlankFill::ByErase},
      {"screen", services::BlankFill::Written},
      {"screen-256color", services::BlankFill::Written},
      {"vt100", services::BlankFill::Written},
      {"dumb", services::BlankFill::Written},
      {"", services::BlankFill::Written},
      {"XTERM", services::BlankFill::Written},
      {"my-xterm", services::BlankFill::Written}};
  for (const auto& [type, fill] : cases) EXPECT_EQ(services::blankFillFor(type), fill) << type;
}

// The erase in the blanks' colours beside the blanks written one by one: the same cells in the
// same colours, on a terminal of the screen's size, larger and smaller, at the first draw and
// after a resize, with blanks of more than one colour and other codes about.
TEST(TerminalDisplay, FillingByTheEraseShowsWhatWritingTheBlanksShows) {
  TextScreen screen;
  startTool(screen);
  screen.setColour(14, 1);
  screen.locate(3, 10);
  screen.putText("A title in colour");
  screen.setColour(0, 7);
  screen.locate(12, 1);
  screen.putText("                                        ");  // blanks in another colour
  screen.setColour(7, 0);
  screen.locate(20, 5);
  screen.putText("Prompt : ");
  for (auto [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}, std::pair{10, 40}}) {
    TerminalDisplay plain(rows, columns);
    TerminalDisplay fast(rows, columns, services::BlankFill::ByErase);
    TerminalModel plainTerminal(rows, columns, true);
    TerminalModel fastTerminal(rows, columns, true);
    const std::string plainBytes = plain.render(screen);
    const std::string fastBytes = fast.render(screen);
    plainTerminal.apply(plainBytes);
    fastTerminal.apply(fastBytes);
    expectShows(plainTerminal, screen, plain);
    expectShows(fastTerminal, screen, fast);
    IndependentTerminal independent(rows, columns);
    independent.feed(fastBytes);
    expectIndependentTerminalShows(independent, screen, fast.windowTop(), fast.windowLeft());
    EXPECT_LT(fastBytes.size() * 3, plainBytes.size()) << rows << "x" << columns;
    // Outside the screen, the terminal's cells are as the plain fill leaves them.
    for (int row = 1; row <= rows; ++row)
      for (int column = 1; column <= columns; ++column) {
        if (row <= 25 && column <= 80) continue;
        ASSERT_EQ(fastTerminal.attribute(row, column), plainTerminal.attribute(row, column));
      }

    screen.locate(21, 1);
    screen.putText("more");
    plain.resize(25, 80);
    fast.resize(25, 80);
    TerminalModel plainAgain(25, 80, true);
    TerminalModel fastAgain(25, 80, true);
    plainAgain.apply(plain.render(screen));
    const std::string again = fast.render(screen);
    fastAgain.apply(again);
    expectShows(plainAgain, screen, plain);
    expectShows(fastAgain, screen, fast);
    IndependentTerminal independentAgain(25, 80);
    independentAgain.feed(again);
    expectIndependentTerminalShows(independentAgain, screen);
  }
}

}  // namespace

namespace {

// The display's look at a whole row against its plain twin, cell by cell: every length, with the
// model and the front grid the same, one cell that differs in its code or its colours, and one
// cell the terminal's content is not known for, at every place.
TEST(TerminalDisplay, TheLookAtAWholeRowIsTheLookCellByCell) {
  using services::sameCells;
  using services::sameCellsOneByOne;
  using services::ScreenCell;
  std::mt19937 random(26);
  for (int count = 0; count <= TextScreen::Width; ++count) {
    std::array<ScreenCell, TextScreen::Width> model{};
    for (auto& cell : model)
      cell = {static_cast<uint8_t>(random() % 256), static_cast<uint8_t>(random() % 256)};
    std::array<ScreenCell, TextScreen::Width> shown = model;
    std::array<bool, TextScreen::Width> known{};
    known.fill(true);
    ASSERT_TRUE(sameCellsOneByOne(model.data(), shown.data(), known.data(), count));
    ASSERT_TRUE(sameCells(model.data(), shown.data(), known.data(), count)) << count;
    for (int at = 0; at < TextScreen::Width; ++at) {
      SCOPED_TRACE(testing::Message() << count << " cells, a change at " << at);
      const auto cell = static_cast<std::size_t>(at);
      for (int part = 0; part < 3; ++part) {
        auto changedShown = shown;
        auto changedKnown = known;
        if (part == 0) changedShown[cell].code = static_cast<uint8_t>(changedShown[cell].code ^ 1);
        if (part == 1)
          changedShown[cell].attribute = static_cast<uint8_t>(changedShown[cell].attribute ^ 0x80);
        if (part == 2) changedKnown[cell] = false;
        const bool plain =
            sameCellsOneByOne(model.data(), changedShown.data(), changedKnown.data(), count);
        ASSERT_EQ(plain, at >= count);
        ASSERT_EQ(sameCells(model.data(), changedShown.data(), changedKnown.data(), count), plain);
      }
    }
  }
}

}  // namespace
