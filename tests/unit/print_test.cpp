// Print formatting: the characters of the free integer format and of digit fields, the fit rule
// on the screen, the bytes that reach a file, and the refusals that write nothing.
#include "services/print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "services/channels.h"
#include "services/screen.h"
#include "support/error_code.h"
#include "support/recording_output.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

using services::ChannelTable;
using services::FileMode;
using services::LineEnd;
using services::NoLineEnd;
using services::PrintServices;
using services::RuntimeError;
using services::Screen;
using services::TextScreen;
using testing_support::RecordingOutput;
using testing_support::ScopedWorkingDirectory;
using testing_support::TempDir;
using Channel = services::PrintTarget;

constexpr auto ToChannel = services::Channel;

using testing_support::errorCodeOf;

using testing_support::trimmedRow;

TEST(FreeIntegerFormat, HasASignPositionAndATrailingBlank) {
  const std::pair<int16_t, std::string> cases[] = {
      {0, " 0 "},         {42, " 42 "},        {-7, "-7 "},         {1, " 1 "},
      {32767, " 32767 "}, {-32768, "-32768 "}, {-10000, "-10000 "}, {100, " 100 "},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(services::formatFreeInteger(value), text);
}

TEST(DigitField, RightAlignsOrMarksTheOverflow) {
  struct Case {
    int width;
    int16_t value;
    std::string field;
  };
  const Case cases[] = {
      {2, 7, " 7"},
      {2, 42, "42"},
      {2, 0, " 0"},
      {2, -7, "-7"},
      {2, -12, "%-12"},
      {2, 123, "%123"},
      {2, 100, "%100"},
      {2, 32767, "%32767"},
      {2, -32768, "%-32768"},
      {5, 5, "    5"},
      {5, 32766, "32766"},
      {5, -32768, "%-32768"},
      {6, 12, "    12"},
      {6, -32768, "-32768"},
      {1, 0, "0"},
      {1, 9, "9"},
      {1, -5, "%-5"},
      {1, 32767, "%32767"},
      {1, -9999, "%-9999"},
      {24, 1, std::string(23, ' ') + "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.value));
    EXPECT_EQ(services::formatDigitField(c.width, c.value), c.field);
  }
  // Five positions too many for one "#": an exponent form, still marked.
  for (int16_t value : {int16_t{-10000}, int16_t{-32768}}) {
    std::string field = services::formatDigitField(1, value);
    EXPECT_EQ(field.substr(0, 2), "%-") << field;
    EXPECT_NE(field.find('E'), std::string::npos) << field;
  }
}

// A width outside 1 to 24 is refused before any field is built.
TEST(DigitField, RefusesAWidthOutsideThePatternLimits) {
  for (int width : {0, -1, 25, 40, 1000}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(errorCodeOf([&] { services::formatDigitField(width, 7); }), 5);
    EXPECT_EQ(errorCodeOf([&] { services::formatDigitField(width, -32768); }), 5);
  }
  EXPECT_EQ(services::formatDigitField(24, -32768), std::string(18, ' ') + "-32768");
}

// A channel buffer for the two-digit fast path, with room for exactly `room` bytes.
struct ClaimedBytes {
  char* claim(std::size_t size) {
    if (size > room) return nullptr;
    claimed = size;
    return bytes.data();
  }
  std::string text() const { return std::string(bytes.data(), claimed); }
  std::array<char, 32> bytes{};
  std::size_t room = 0;
  std::size_t claimed = 0;
};

// Each fast path against the general field, its plain twin: every field it takes is the same
// bytes, and a field it declines is one the general way must write.
TEST(DigitFieldFastPaths, WriteWhatTheGeneralFieldWrites) {
  for (int width = 1; width <= static_cast<int>(services::digit_fields::MaxPatternWidth); ++width)
    for (int value = -200; value <= 200; ++value)
      for (auto ending : {LineEnd, NoLineEnd}) {
        const auto item = static_cast<int16_t>(value);
        std::string general = services::formatDigitField(width, item);
        if (ending == LineEnd) general += "\r\n";
        for (std::size_t room : {general.size(), general.size() - 1}) {
          ClaimedBytes buffer;
          buffer.room = room;
          const bool taken = services::digit_fields::putTwoDigitField(buffer, width, item, ending);
          const bool expected = value >= 0 && value < 100 && width >= 2 && room == general.size();
          ASSERT_EQ(taken, expected) << width << " " << value << " room " << room;
          if (taken) {
            ASSERT_EQ(buffer.text(), general) << width << " " << value;
          }
        }
      }
  int counters = 0;
  // Every width a counter field can have, and the first that it cannot.
  for (int width = 1; width <= 9; ++width)
    for (int value = -32768; value <= 32767; ++value) {
      const auto item = static_cast<int16_t>(value);
      const std::string general = services::formatDigitField(width, item);
      const bool fits = width <= 8 && value >= 0 && general.find('%') == std::string::npos;
      ASSERT_EQ(services::digit_fields::fitsCounterField(width, item), fits)
          << width << " " << value;
      if (!fits) continue;
      ++counters;
      ASSERT_EQ(services::digit_fields::counterField(width, item).view(), general)
          << width << " " << value;
    }
  EXPECT_EQ(counters, 10 + 100 + 1000 + 10000 + 4 * 32768);
}

bool sameCells(const TextScreen& a, const TextScreen& b) {
  for (int row = 1; row <= TextScreen::Height; ++row)
    for (int column = 1; column <= TextScreen::Width; ++column)
      if (!(a.cell(row, column) == b.cell(row, column))) return false;
  return a.cursorRow() == b.cursorRow() && a.cursorColumn() == b.cursorColumn();
}

// A counter's text counted up by digits is the field formatted afresh, its plain twin, for
// every value of every width counted up from 0 to the last that fits, and after every kind of
// jump: up by more than one, down, to the same value, and back from a value that did not fit.
TEST(CountedDigits, AreTheFieldFormattedAfresh) {
  for (int width = 1; width <= static_cast<int>(services::ShortText::Capacity); ++width) {
    services::CountedDigits counter;
    for (int value = 0; value <= 32767; ++value) {
      const auto item = static_cast<int16_t>(value);
      if (!services::digit_fields::fitsCounterField(width, item)) break;
      ASSERT_EQ(counter.text(width, item).view(), services::formatDigitField(width, item))
          << width << " " << value;
    }
  }
  // Up to six positions, the same text with its line end behind it as one word.
  for (int width = 1; width <= static_cast<int>(services::ShortLine::MaxText); ++width) {
    services::CountedDigits counter;
    for (int value = 0; value <= 32767; ++value) {
      const auto item = static_cast<int16_t>(value);
      if (!services::digit_fields::fitsCounterField(width, item)) break;
      const services::ShortLine line = counter.line(width, item);
      ASSERT_EQ(line.textSize, static_cast<std::size_t>(width));
      std::string bytes(8, '\0');
      std::memcpy(bytes.data(), &line.bytes, sizeof line.bytes);
      ASSERT_EQ(bytes.substr(0, line.textSize + 2),
                services::formatDigitField(width, item) + "\r\n")
          << width << " " << value;
    }
  }
  const int16_t jumps[] = {5, 6, 9, 10, 12, 11, 11, 99, 100, 999, 1000, 0, 1, 32766, 32767, 7, 8};
  for (int width = 5; width <= 8; ++width) {
    services::CountedDigits counter;
    for (int16_t value : jumps)
      ASSERT_EQ(counter.text(width, value).view(), services::formatDigitField(width, value))
          << width << " " << value;
  }
}

// The counter's print writes what printUsing with its pattern writes, cells and stream, also
// for the values that go the general way.
TEST(CountedDigits, PrintLikePrintUsingWithThePattern) {
  RecordingOutput countedOutput;
  RecordingOutput plainOutput;
  TextScreen counted(&countedOutput);
  TextScreen plain(&plainOutput);
  ChannelTable channels;
  services::CountedDigits counters[2];
  const char* patterns[] = {"######", "##"};
  const int16_t values[] = {1, 2, 3, 9, 10, 11, -1, 12, 13, 99, 100, 101, 9999, 10000, 32767, 0, 1};
  for (int16_t value : values)
    for (int which : {0, 1}) {
      const char* pattern = patterns[which];
      services::CountedDigits& counter = counters[which];
      counted.setCursor(3, 1);
      plain.setCursor(3, 1);
      printUsing(PrintServices{counted, channels}, Screen, pattern, counter, value, LineEnd);
      printUsing(PrintServices{plain, channels}, Screen, pattern, value, LineEnd);
      ASSERT_TRUE(sameCells(counted, plain)) << pattern << " " << value;
      ASSERT_EQ(countedOutput.stream, plainOutput.stream) << pattern << " " << value;
    }
}

// The outputs a counter's print is compared on: one that draws every change and shows the
// cursor (each change keeps the model as it stood), a plain stream told of every change, a
// plain stream that hands the screen its held bytes (nearly full, so the prints cross the point
// where they are written out), and none.
enum class OutputKind { Drawing, Plain, Held, None };

struct ScreenOnOutput {
  explicit ScreenOnOutput(OutputKind outputKind)
      : kind(outputKind),
        recorder(kind != OutputKind::Plain),
        screen(kind == OutputKind::None   ? nullptr
               : kind == OutputKind::Held ? static_cast<services::ScreenOutput*>(&held)
                                          : &recorder) {
    recorder.keepsModels = kind == OutputKind::Drawing;
    if (kind == OutputKind::Held)
      held.held.append(std::string(services::HeldBytes::Size - 20, 'x'));
    for (int row = 1; row <= TextScreen::Height; ++row)
      screen.setCells(row, 1, std::string(TextScreen::Width, static_cast<char>('A' + row)));
  }
  std::string stream() const { return kind == OutputKind::Held ? held.stream() : recorder.stream; }

  OutputKind kind;
  RecordingOutput recorder;
  testing_support::HeldStreamOutput held;
  TextScreen screen;
};

void expectSameScreens(const ScreenOnOutput& fast, const ScreenOnOutput& plain) {
  ASSERT_TRUE(sameCells(fast.screen, plain.screen));
  ASSERT_EQ(fast.stream(), plain.stream());
  ASSERT_EQ(fast.recorder.changes, plain.recorder.changes);
  ASSERT_EQ(fast.recorder.models, plain.recorder.models);
}

// The counters' print, locate and printUsing in one step, against its plain twin, locate and
// then the field's text put with its line end: the same cells, cursor, stream text, changes
// (with the model each showed) and refusals after every print, at every kind of place (inside
// the window, its last row and the row below it, a field that reaches the last column or does
// not fit, rows and columns out of range), for every width, on every kind of output. The
// values carry at every digit a 16-bit value has, jump up, down and back, do not fit, and the
// colour changes between them.
TEST(CountedDigits, LocateAndPrintLikeLocateAndTheFieldPut) {
  struct Place {
    int16_t row;
    int16_t column;
  };
  const Place places[] = {{1, 1},   {2, 1}, {23, 1}, {24, 1}, {25, 1}, {23, 75}, {23, 76},
                          {12, 40}, {0, 1}, {26, 1}, {-1, 1}, {3, 0},  {3, 81}};
  const char* patterns[] = {"######", "#", "##", "###", "####", "#####", "#######", "########"};
  const OutputKind outputs[] = {OutputKind::Drawing, OutputKind::Plain, OutputKind::Held,
                                OutputKind::None};
  std::vector<int16_t> values;
  for (int first : {0, 6, 97, 997, 9997, 32765})
    for (int value = first; value <= std::min(first + 5, 32767); ++value)
      values.push_back(static_cast<int16_t>(value));
  const int16_t jumps[] = {5, 7, 7, 6, 100, 99, 0, 32767, -1, 12, 13, -32768, 10, 11, 19, 20, 29};
  values.insert(values.end(), std::begin(jumps), std::end(jumps));
  for (const Place place : places)
    for (const char* pattern : patterns)
      for (OutputKind kind : outputs)
        for (auto ending : {LineEnd, NoLineEnd}) {
          SCOPED_TRACE(testing::Message()
                       << place.row << "," << place.column << " " << pattern << " output "
                       << static_cast<int>(kind) << (ending == LineEnd ? " line end" : ""));
          ScreenOnOutput fast(kind);
          ScreenOnOutput plain(kind);
          ChannelTable channels;
          services::CountedDigits counter;
          const int width = static_cast<int>(std::string_view(pattern).size());
          for (std::size_t i = 0; i < values.size(); ++i) {
            const int16_t value = values[i];
            SCOPED_TRACE(value);
            if (i % 7 == 3)
              for (ScreenOnOutput* screen : {&fast, &plain})
                screen->screen.setColour(static_cast<int16_t>(i % 32), static_cast<int16_t>(i % 8));
            const int fastCode = errorCodeOf([&] {
              locateAndPrintUsing(PrintServices{fast.screen, channels}, place.row, place.column,
                                  pattern, counter, value, ending);
            });
            const int plainCode = errorCodeOf([&] {
              plain.screen.locate(place.row, place.column);
              plain.screen.putText(services::formatDigitField(width, value),
                                   {.after = ending == LineEnd});
            });
            ASSERT_EQ(fastCode, plainCode);
            expectSameScreens(fast, plain);
          }
        }
}

// A counter counted through every value a 16-bit value has, on its row inside the window and on
// the window's last row, where every line end scrolls.
TEST(CountedDigits, LocateAndPrintEveryValueLikeTheFieldPut) {
  for (int16_t row : {int16_t{2}, int16_t{24}})
    for (OutputKind kind : {OutputKind::Held, OutputKind::Plain}) {
      SCOPED_TRACE(testing::Message() << "row " << row << " output " << static_cast<int>(kind));
      ScreenOnOutput fast(kind);
      ScreenOnOutput plain(kind);
      ChannelTable channels;
      services::CountedDigits counter;
      for (int value = 0; value <= 32767; ++value) {
        const auto item = static_cast<int16_t>(value);
        locateAndPrintUsing(PrintServices{fast.screen, channels}, row, 1, "######", counter, item,
                            LineEnd);
        plain.screen.locate(row, 1);
        plain.screen.putText(services::formatDigitField(6, item), {.after = true});
        ASSERT_EQ(fast.screen.rowText(row), plain.screen.rowText(row)) << value;
        ASSERT_EQ(fast.screen.cursorRow(), plain.screen.cursorRow()) << value;
        ASSERT_EQ(fast.screen.cursorColumn(), plain.screen.cursorColumn()) << value;
      }
      expectSameScreens(fast, plain);
    }
}

// A digit field on the screen, the counters' way, leaves the same cells, cursor and stream
// bytes as the field's text and the line end written one primitive at a time, and tells the
// output of one change.
TEST(DigitFieldOnScreen, MatchesTheFieldWrittenPrimitiveByPrimitive) {
  struct Place {
    int row;
    int column;
  };
  // Column 81 is the deferred wrap after a full row; row 24 scrolls at a line end, row 25 is
  // the row that never scrolls.
  const Place places[] = {{7, 1},  {8, 1},   {1, 75}, {3, 76}, {3, 80},
                          {5, 81}, {24, 78}, {24, 1}, {25, 1}, {25, 77}};
  const int16_t values[] = {0, 1, 9, 10, 99, 100, 999, 9999, 32766, 32767, -1, -99, -32768};
  // Every width a short field can have, and two that go the general way.
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 24};
  for (const Place place : places)
    for (int16_t value : values)
      for (int width : widths)
        for (auto ending : {LineEnd, NoLineEnd}) {
          SCOPED_TRACE(testing::Message()
                       << place.row << "," << place.column << " width " << width << " value "
                       << value << " " << (ending == LineEnd ? "line end" : "no line end"));
          RecordingOutput fastOutput;
          RecordingOutput generalOutput;
          TextScreen fast(&fastOutput);
          TextScreen general(&generalOutput);
          ChannelTable channels;
          for (TextScreen* screen : {&fast, &general}) {
            screen->setColour(14, 1);
            for (int row = 1; row <= TextScreen::Height; ++row)
              screen->setCells(row, 1, std::string(1, static_cast<char>('A' + row)));
            screen->setCursor(place.row, place.column);
          }
          fastOutput.changes = 0;
          printUsing(PrintServices{fast, channels}, Screen, std::string(width, '#'), value, ending);
          general.putText(services::formatDigitField(width, value));
          if (ending == LineEnd) general.putText("\r");
          EXPECT_TRUE(sameCells(fast, general));
          EXPECT_EQ(fastOutput.stream, generalOutput.stream);
          EXPECT_EQ(fastOutput.changes, 1);
        }
}

class PrintTest : public ::testing::Test {
 protected:
  ~PrintTest() override {
    try {
      channels.closeAllChannels();
    } catch (const RuntimeError&) {
    }
  }
  PrintServices out() { return {screen, channels}; }

  TempDir dir{"print"};
  ScopedWorkingDirectory cwd{dir.path()};
  TextScreen screen;
  ChannelTable channels;
};

TEST_F(PrintTest, PlacesItemsOnTheScreenByTheFitRule) {
  const std::string hundred = std::string(80, 'h') + std::string(20, 'i');
  struct Case {
    std::string name;
    int column;  // on row 1
    std::function<void(PrintServices)> print;
    std::vector<std::string> rows;  // rows 1 onwards, trailing blanks removed
    int cursorRow;
    int cursorColumn;
  };
  const Case cases[] = {
      {"zero with line end", 1, [](auto o) { printInteger(o, Screen, 0, LineEnd); }, {" 0"}, 2, 1},
      {"empty text with line end",
       1,
       [](auto o) { printText(o, Screen, "", LineEnd); },
       {""},
       2,
       1},
      {"counter behind its label",
       1,
       [](auto o) {
         printText(o, Screen, "Counting records...        :", NoLineEnd);
         printInteger(o, Screen, 123, LineEnd);
       },
       {"Counting records...        : 123"},
       2,
       1},
      {"number at column 77 moves down",
       77,
       [](auto o) { printInteger(o, Screen, 123, NoLineEnd); },
       {"", " 123"},
       2,
       6},
      {"number at column 76 fits",
       76,
       [](auto o) { printInteger(o, Screen, 123, NoLineEnd); },
       {std::string(75, ' ') + " 123"},
       1,
       81},
      {"text that just fits",
       77,
       [](auto o) { printText(o, Screen, "abcd", NoLineEnd); },
       {std::string(76, ' ') + "abcd"},
       1,
       81},
      {"text one too long",
       77,
       [](auto o) { printText(o, Screen, "abcde", NoLineEnd); },
       {"", "abcde"},
       2,
       6},
      {"text behind a full line",
       1,
       [](auto o) {
         printText(o, Screen, std::string(80, 'f'), NoLineEnd);
         printText(o, Screen, "x", NoLineEnd);
       },
       {std::string(80, 'f'), "x"},
       2,
       2},
      {"long text from column 1 wraps",
       1,
       [&](auto o) { printText(o, Screen, hundred, NoLineEnd); },
       {std::string(80, 'h'), std::string(20, 'i')},
       2,
       21},
      {"long text from column 2 starts a new line",
       2,
       [&](auto o) { printText(o, Screen, hundred, NoLineEnd); },
       {"", std::string(80, 'h'), std::string(20, 'i')},
       3,
       21},
      {"digit field at column 1",
       1,
       [](auto o) { printUsing(o, Screen, "######", 5, LineEnd); },
       {"     5"},
       2,
       1},
      {"digit field at column 78 wraps",
       78,
       [](auto o) { printUsing(o, Screen, "######", 5, LineEnd); },
       {"", "  5"},
       3,
       1},
      {"overflowing digit field",
       1,
       [](auto o) { printUsing(o, Screen, "##", 100, NoLineEnd); },
       {"%100"},
       1,
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen.clearScreen();
    screen.setCursor(1, c.column);
    c.print(out());
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(trimmedRow(screen, static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1;
    EXPECT_EQ(trimmedRow(screen, static_cast<int>(c.rows.size()) + 1), "");
    EXPECT_EQ(screen.cursorRow(), c.cursorRow);
    EXPECT_EQ(screen.cursorColumn(), c.cursorColumn);
  }
}

TEST_F(PrintTest, WritesExactBytesToAFileWithoutLineWidth) {
  struct Case {
    std::string name;
    std::function<void(PrintServices)> print;
    std::string bytes;
  };
  const Case cases[] = {
      {"free integer with line end", [](auto o) { printInteger(o, ToChannel(6), 5, LineEnd); },
       " 5 \r\n"},
      {"pattern line",
       [](auto o) {
         for (int16_t item : {int16_t{1}, int16_t{2}, int16_t{3}})
           printUsing(o, ToChannel(6), "##", item, NoLineEnd);
         printUsing(o, ToChannel(6), "#####", 4, LineEnd);
       },
       " 1 2 3    4\r\n"},
      {"overflow", [](auto o) { printUsing(o, ToChannel(6), "##", 100, NoLineEnd); }, "%100"},
      {"negative fields",
       [](auto o) {
         printUsing(o, ToChannel(6), "##", -5, NoLineEnd);
         printUsing(o, ToChannel(6), "##", -12, NoLineEnd);
         printUsing(o, ToChannel(6), "######", -32768, LineEnd);
       },
       "-5%-12-32768\r\n"},
      {"empty text with line end", [](auto o) { printText(o, ToChannel(6), "", LineEnd); }, "\r\n"},
      {"no fit rule in a file",
       [](auto o) {
         printText(o, ToChannel(6), std::string(79, 't'), NoLineEnd);
         printInteger(o, ToChannel(6), 123, NoLineEnd);
         printText(o, ToChannel(6), std::string(100, 'u'), LineEnd);
       },
       std::string(79, 't') + " 123 " + std::string(100, 'u') + "\r\n"},
      {"count line", [](auto o) { printInteger(o, ToChannel(6), 0, LineEnd); }, " 0 \r\n"},
      {"text as it is",
       [](auto o) { printText(o, ToChannel(6), std::string("a\r\n\0\x1a\xff", 6), NoLineEnd); },
       std::string("a\r\n\0\x1a\xff", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channels.openChannel("tempxx.001", 6, -1, FileMode::Output);
    c.print(out());
    channels.closeChannel(6);
    EXPECT_EQ(dir.read("tempxx.001"), c.bytes);
  }
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(trimmedRow(screen, 1), "");
}

// Items that fit the buffer go straight in, the others byte by byte across write-outs: the file
// holds the same bytes whatever the buffer size.
TEST_F(PrintTest, PatternLinesAreTheSameBytesWithAnyBuffer) {
  const std::vector<int16_t> items = {0, 7, 42, 99, 100, -1, -12, 5, 32767, -32768, 9, 10};
  std::string expected;
  for (int line = 0; line < 30; ++line) {
    for (int16_t item : items) expected += services::formatDigitField(2, item);
    expected += services::formatDigitField(5, static_cast<int16_t>(line * 37)) + "\r\n";
  }
  for (int16_t recordLength : {int16_t{-1}, int16_t{1}, int16_t{2}, int16_t{7}, int16_t{13}}) {
    SCOPED_TRACE(recordLength);
    channels.openChannel("tempxx.001", 6, recordLength, FileMode::Output);
    for (int line = 0; line < 30; ++line) {
      for (int16_t item : items) printUsing(out(), ToChannel(6), "##", item, NoLineEnd);
      printUsing(out(), ToChannel(6), "#####", static_cast<int16_t>(line * 37), LineEnd);
    }
    channels.closeChannel(6);
    EXPECT_EQ(dir.read("tempxx.001"), expected);
  }
}

// A line put whole is the line printed field by field, its plain twin, byte for byte and
// write-out for write-out: lines of every length up to the most taken whole and one beyond,
// values that fit and values that do not, at every place against the buffer's end.
TEST_F(PrintTest, ATwoDigitLinePutWholeIsTheLinePrintedFieldByField) {
  std::mt19937 random(26);
  std::vector<std::vector<int16_t>> lines;
  std::vector<int16_t> lasts;
  const int16_t odd[] = {-1, -32768, 100, 32767, -12, 99, 0};
  // Every value from 0 to 99 at every place in a word of four.
  for (int shift = 0; shift < 4; ++shift)
    for (int half = 0; half < 2; ++half) {
      std::vector<int16_t> line(50);
      for (int j = 0; j < 50; ++j)
        line[static_cast<std::size_t>(j)] = static_cast<int16_t>((half * 50 + j + shift) % 100);
      lines.push_back(line);
      lasts.push_back(static_cast<int16_t>(shift));
    }
  // Lines of two-digit values and of one-digit values (most files' items), each also with one
  // value of another kind at a random place.
  for (std::size_t length = 0; length <= services::MaxWholeLineItems + 1; ++length)
    for (int variant = 0; variant < 8; ++variant) {
      const int16_t range = variant < 4 ? 100 : 10;
      std::vector<int16_t> line(length);
      for (auto& value : line)
        value = static_cast<int16_t>(random() % static_cast<unsigned>(range));
      if (variant % 4 == 1 && length > 0) line[random() % length] = odd[random() % std::size(odd)];
      if (variant == 6 && length > 0)
        line[random() % length] = static_cast<int16_t>(10 + random() % 90);
      lines.push_back(line);
      const int16_t last[] = {static_cast<int16_t>(random() % 32768), 5, -3, 99999 % 32768};
      lasts.push_back(last[variant % 4]);
    }
  // Every one-digit value at every place in a word of four, with a ten and a minus one there too.
  for (int16_t wrong : {int16_t{0}, int16_t{10}, int16_t{-1}})
    for (std::size_t place = 0; place < 7; ++place) {
      std::vector<int16_t> line(7);
      for (std::size_t j = 0; j < line.size(); ++j)
        line[j] = static_cast<int16_t>((j * 3 + place) % 10);
      line[place] = wrong == 0 ? line[place] : wrong;
      lines.push_back(line);
      lasts.push_back(1);
    }
  for (int16_t recordLength : {int16_t{-1}, int16_t{1}, int16_t{7}, int16_t{61}, int16_t{128}}) {
    SCOPED_TRACE(recordLength);
    auto write = [&](const char* name, bool whole) {
      channels.openChannel(name, 6, recordLength, FileMode::Output);
      printText(out(), ToChannel(6), "x", NoLineEnd);  // the channel selected once, as in a run
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (whole && services::putTwoDigitLine(channels, 6, lines[i], 5, lasts[i])) continue;
        for (int16_t item : lines[i]) printUsing(out(), ToChannel(6), "##", item, NoLineEnd);
        printUsing(out(), ToChannel(6), "#####", lasts[i], LineEnd);
      }
      channels.closeChannel(6);
      return dir.read(name);
    };
    const std::string whole = write("whole.txt", true);
    EXPECT_EQ(whole, write("fields.txt", false));
  }
}

// Nothing is taken whole before a print operation has selected the channel, nor after it closed.
TEST_F(PrintTest, ATwoDigitLineIsPutWholeOnlyIntoASelectedOpenChannel) {
  const std::vector<int16_t> line = {1, 2, 3};
  EXPECT_FALSE(services::putTwoDigitLine(channels, 6, line, 5, 1));
  channels.openChannel("tempxx.001", 6, -1, FileMode::Output);
  EXPECT_FALSE(services::putTwoDigitLine(channels, 6, line, 5, 1));
  printText(out(), ToChannel(6), "", NoLineEnd);
  EXPECT_TRUE(services::putTwoDigitLine(channels, 6, line, 5, 1));
  channels.closeChannel(6);
  EXPECT_FALSE(services::putTwoDigitLine(channels, 6, line, 5, 1));
  EXPECT_EQ(dir.read("tempxx.001"), " 1 2 3    1\r\n");
}

// Items go straight into a channel's buffer only while it stays open for output: after a close
// the number is checked again, whatever it is open for now.
TEST_F(PrintTest, AClosedChannelIsCheckedAgain) {
  channels.openChannel("tempxx.001", 6, -1, FileMode::Output);
  printUsing(out(), ToChannel(6), "##", 1, NoLineEnd);
  printUsing(out(), ToChannel(6), "##", 2, LineEnd);
  channels.closeChannel(6);
  EXPECT_EQ(errorCodeOf([&] { printUsing(out(), ToChannel(6), "##", 3, NoLineEnd); }), 52);
  channels.openChannel("tempxx.001", 6, -1, FileMode::Input);
  EXPECT_EQ(errorCodeOf([&] { printUsing(out(), ToChannel(6), "##", 3, NoLineEnd); }), 54);
  EXPECT_EQ(channels.readLine(6), " 1 2");
  channels.closeAllChannels();
  channels.openChannel("other.txt", 6, -1, FileMode::Output);
  printUsing(out(), ToChannel(6), "#####", 4, LineEnd);
  channels.closeChannel(6);
  EXPECT_EQ(dir.read("tempxx.001"), " 1 2\r\n");
  EXPECT_EQ(dir.read("other.txt"), "    4\r\n");
}

TEST_F(PrintTest, TheTargetIsTheScreenAgainAfterEveryOperation) {
  channels.openChannel("tempxx.001", 6, -1, FileMode::Output);
  printUsing(out(), ToChannel(6), "##", 7, NoLineEnd);
  printText(out(), Screen, "x", NoLineEnd);
  printInteger(out(), ToChannel(6), 8, NoLineEnd);
  printUsing(out(), Screen, "###", 9, NoLineEnd);
  channels.closeChannel(6);
  EXPECT_EQ(dir.read("tempxx.001"), " 7 8 ");
  EXPECT_EQ(trimmedRow(screen, 1), "x  9");
}

TEST_F(PrintTest, RefusesBeforeWritingAnything) {
  dir.write("data.txt", "1\r\n");
  channels.openChannel("data.txt", 1, -1, FileMode::Input);
  channels.openChannel("tempxx.001", 6, -1, FileMode::Output);
  printText(out(), ToChannel(6), "kept", NoLineEnd);
  screen.setCursor(3, 10);

  struct Case {
    std::string name;
    std::function<void(PrintServices)> print;
    int code;
  };
  const Case cases[] = {
      {"channel 0", [](auto o) { printText(o, ToChannel(0), "a", LineEnd); }, 52},
      {"channel 256", [](auto o) { printInteger(o, ToChannel(256), 1, LineEnd); }, 52},
      {"channel -1", [](auto o) { printText(o, ToChannel(-1), "a", LineEnd); }, 52},
      {"channel not open", [](auto o) { printUsing(o, ToChannel(7), "##", 1, LineEnd); }, 52},
      {"input channel", [](auto o) { printText(o, ToChannel(1), "a", LineEnd); }, 54},
      {"input channel before pattern", [](auto o) { printUsing(o, ToChannel(1), "", 1, LineEnd); },
       54},
      {"empty pattern to a file", [](auto o) { printUsing(o, ToChannel(6), "", 1, LineEnd); }, 5},
      {"pattern too long",
       [](auto o) { printUsing(o, ToChannel(6), std::string(25, '#'), 1, LineEnd); }, 5},
      {"empty pattern on the screen", [](auto o) { printUsing(o, Screen, "", 1, LineEnd); }, 5},
      {"pattern of other characters", [](auto o) { printUsing(o, Screen, "#.#", 1, LineEnd); }, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorCodeOf([&] { c.print(out()); }), c.code);
    EXPECT_EQ(screen.cursorRow(), 3);
    EXPECT_EQ(screen.cursorColumn(), 10);
  }
  printUsing(out(), ToChannel(6), std::string(24, '#'), 1, NoLineEnd);
  channels.closeChannel(6);
  EXPECT_EQ(dir.read("tempxx.001"), "kept" + std::string(23, ' ') + "1");
  EXPECT_EQ(trimmedRow(screen, 3), "");
  EXPECT_EQ(channels.readLine(1), "1");
}

}  // namespace
