// The text screen: an 80x25 grid of character cells with colour attributes, a cursor with a
// deferred wrap, and a window of rows 1 to 24 that scrolls while row 25 never does.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "services/control_codes.h"
#include "services/errors.h"
#include "services/held_bytes.h"
#include "services/short_text.h"

namespace services {

class TextScreen;

struct ScreenCell {
  uint8_t code = ' ';
  uint8_t attribute = 7;
  bool operator==(const ScreenCell&) const = default;
};

enum class CursorShape : uint8_t { Overwrite, Insert };

// What an output tells the screen once, when the screen is made and attached to it.
struct ScreenAttachment {
  // A plain stream output's held bytes, for the screen to put its short texts in without a
  // call (HeldBytes::putShortText). The output owns them.
  HeldBytes* heldBytes = nullptr;
  // Whether the output draws the model as it changes, and so is told of every change: a plain
  // stream is not, thousands of times a run, as it keeps only the text.
  bool drawsChanges = true;
  // Whether a move of the cursor alone is a change worth telling: it is for an output that
  // shows the cursor, not for a plain stream, which learns of the next text soon enough.
  bool showsCursor = true;
  // Whether the output takes the plain stream's text at all: a terminal draws the cells and
  // has no use for it, so the counters' text is not handed to it.
  bool takesText = true;
};

// The screen's output port: a terminal that shows its cells (the console's TerminalOutput),
// a plain byte stream that takes the text written through it (StreamOutput), or a test's
// recorder. The model tells every output everything; each takes what it needs (a terminal
// draws the cells at changed and flush, a stream keeps the text and the line ends).
class ScreenOutput {
 public:
  virtual ~ScreenOutput() = default;
  // A screen that shows this output's model from now on.
  virtual ScreenAttachment attach(const TextScreen& screen) {
    (void)screen;
    return {};
  }
  // The model is ending: an output that reads its cells shows it one last time, unless it has
  // been handed back since, and lets go of it, so that nothing it does later can reach a screen
  // that is gone.
  virtual void screenEnded(const TextScreen& screen) { (void)screen; }
  // Text of the plain stream: printable codes written at the cursor, and CR LF for a line end.
  virtual void streamText(std::string_view text) { (void)text; }
  virtual void bell() {}
  // A report's bytes, written straight out after what the output holds, past the plain
  // stream's text: the screen has put the report's text in its cells already.
  virtual void writeReport(std::string_view bytes) { (void)bytes; }
  // The model changed; a terminal output may draw it now, at a limited rate.
  virtual void changed() {}
  // Show the model as it stands now.
  virtual void flush() {}
};

// Line ends that belong to a text written with putText: one before it (the print rule for a
// text that does not fit the rest of the row) and one after it.
struct LineEnds {
  bool before = false;
  bool after = false;
};

static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, code) == 0);

class TextScreen {
 public:
  static constexpr int Width = 80;
  static constexpr int Height = 25;
  static constexpr int WindowRows = 24;

  explicit TextScreen(ScreenOutput* output = nullptr);
  ~TextScreen();
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // The text screen's own operations.
  void clearScreen();
  void setColour(std::optional<int16_t> foreground, std::optional<int16_t> background,
                 CallSite site = CallSite::current());
  void locate(std::optional<int16_t> row, std::optional<int16_t> column,
              CallSite site = CallSite::current());
  // Cursor visibility and shape, set by the line editor while it waits for a key.
  void setCursorVisible(bool visible);
  void setCursorShape(CursorShape shape);
  // Show the model as it stands now.
  void flush();

  // The ways in, one for each kind of change. Each tells the output what it did itself (a
  // change of the cells or of the cursor as one change, text for the plain stream, a report's
  // bytes); no caller tells it.
  //
  //   putText         text as the tool prints it: cells, control codes, the plain stream
  //   writeShortText  the same for the counters' short fields, the fast way
  //   writeShortLineAt  locate and then a counter's field and line end, the fastest way
  //   putGlyph        the editor's echo and a child's output: cells only
  //   echoEntry       the editor's echo on the plain stream: a finished entry, stream only
  //   setCells        cells set without text (the label line): no cursor, no stream
  //   writeReport     a report's text: cells and cursor, its bytes to the output as they are
  //   setCursor       the cursor anywhere, without the checks of locate
  //   feedLine        the cursor one row down in its column, scrolling the window

  // Printable codes go into the cells at the cursor, with the deferred wrap and the scroll, and
  // reach the plain stream; the control codes act (Bell the output's bell, Tab to the next tab
  // column, LineFeed and CarriageReturn a line end, Home, FormFeed a blank window, CursorRight
  // to CursorDown the cursor one cell over).
  void putText(std::string_view text, LineEnds lineEnds = {});
  // The counters' fast path, kept beside putText because the benchmark needs it: a counter is
  // written thousands of times a run. A short run of printable codes and a line end when asked:
  // the same cells and stream text as putText(text.view(), {.after = lineEnd}).
  void writeShortText(const ShortText& text, bool lineEnd) {
    if (!fitsRow(text.size)) {
      writeShortTextAcrossRows(text, lineEnd);
      return;
    }
    storeShortRun(&cells_[row_ - 1][column_ - 1], text, attribute_);
    column_ += static_cast<int>(text.size);
    if (lineEnd) lineFeed();
    if (!(attachment_.heldBytes && attachment_.heldBytes->putShortText(text, lineEnd)))
      streamShortText(text, lineEnd);
    notify();
  }

  // The screen's counters, located at the start of their row and printed with a line end
  // thousands of times a run, in one step: the same cells, cursor, stream text and changes as
  // locate(row, column) and then putText(line.text().view(), {.after = true}), for a place that
  // holdsShortLineAt. An output that shows the cursor is told of the move first, as locate
  // tells it.
  static bool holdsShortLineAt(int row, int column, std::size_t size) {
    // Above the window's last row, a line end only moves the cursor down: nothing scrolls.
    return row >= 1 && row < WindowRows && column >= 1 &&
           column + static_cast<int>(size) - 1 <= Width;
  }
  void writeShortLineAt(int row, int column, ShortLine line) {
    if (quietHeldBytes_ && quietHeldBytes_->putShortLine(line)) {
      storeShortLine(row, column, line);
      return;
    }
    writeShortLineTellingTheOutput(row, column, line);
  }

  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  uint8_t attribute() const { return attribute_; }
  uint8_t foreground() const { return foreground_; }
  uint8_t background() const { return background_; }
  const ScreenCell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The text of one row (80 codes), for tests and diagnostics.
  std::string_view rowText(int row) const;

  bool cursorVisible() const { return cursorVisible_; }
  CursorShape cursorShape() const { return cursorShape_; }
  // Counts every scroll of the window, so the line editor can follow its entry upwards.
  unsigned scrollCount() const { return scrollCount_; }

  // A code as its glyph at the cursor, with the deferred wrap and the scroll of a printable
  // code, whatever the code: text that is shown but not part of the stream's text (an entry
  // being edited, what the command interpreter writes).
  void putGlyph(uint8_t code);
  // An entry as it was typed, once it is complete: the cells show it already, a plain stream
  // takes its text now.
  void echoEntry(std::string_view entry);
  // Codes into the cells of `row` from `column` on, in the current attribute, without moving
  // the cursor or scrolling; they must fit the row.
  void setCells(int row, int column, std::string_view codes);
  // A report at the end of a run, its lines ended by CR LF and no other control code: the
  // screen keeps its text in the cells, its cursor where the report ends, and hands its bytes
  // to the output (ScreenOutput::writeReport), which writes them straight out or draws them
  // from the cells. The output has each piece of text once it is in the cells, and a line end
  // before the cursor follows it: a terminal draws a scroll of the window together with the
  // text that comes after it.
  void writeReport(std::string_view text);
  // Anywhere, column 81 (the deferred wrap) included. Like locate, a move of the cursor alone is
  // a change only for an output that shows the cursor.
  void setCursor(int row, int column);
  // One row down in the same column, scrolling the window on row 24 (row 25 counts as row 24,
  // as for a line end).
  void feedLine();

 private:
  static bool actsAsControl(uint8_t code) {
    using namespace ControlCode;
    return code == Bell || (code >= Tab && code <= CarriageReturn) ||
           (code >= CursorRight && code <= CursorDown);
  }
  bool fitsRow(std::size_t length) const { return column_ + static_cast<int>(length) - 1 <= Width; }

  // A cell is its code in the low byte and its attribute in the high byte of a 16-bit unit (the
  // machine is little-endian), and a short text read as one word has its first code in the low
  // byte: the codes are spread into cells in registers, a few at a time, with shifts and masks.
  // The text is read once, whole, so the read is served straight from the store that built it.
  static_assert(std::endian::native == std::endian::little, "built for little-endian machines");
  static void storeFourCells(ScreenCell* cells, uint32_t codes, uint64_t attributes) {
    uint64_t spread = codes;
    spread = (spread | spread << 16) & 0x0000FFFF0000FFFFULL;
    spread = (spread | spread << 8) & 0x00FF00FF00FF00FFULL;
    spread |= attributes;
    std::memcpy(static_cast<void*>(cells), &spread, sizeof spread);
  }
  static void storeTwoCells(ScreenCell* cells, uint32_t codes, uint64_t attributes) {
    uint32_t spread = codes & 0xFFFFU;
    spread = (spread | spread << 8) & 0x00FF00FFU;
    spread |= static_cast<uint32_t>(attributes);
    std::memcpy(static_cast<void*>(cells), &spread, sizeof spread);
  }
  static void storeShortRun(ScreenCell* cells, const ShortText& text, uint8_t attribute) {
    const std::size_t n = text.size;
    uint64_t codes = 0;
    std::memcpy(&codes, text.chars.data(), sizeof codes);
    const uint64_t attributes = attribute * 0x0100010001000100ULL;
    std::size_t i = 0;
    if (n >= 4) {
      storeFourCells(cells, static_cast<uint32_t>(codes), attributes);
      codes >>= 32;
      i = 4;
    }
    if (n - i >= 4) {
      storeFourCells(cells + 4, static_cast<uint32_t>(codes), attributes);
      return;
    }
    if (n - i >= 2) {
      storeTwoCells(cells + i, static_cast<uint32_t>(codes), attributes);
      codes >>= 16;
      i += 2;
    }
    if (i != n) cells[i] = {static_cast<uint8_t>(codes), attribute};
  }
  // Six codes, the low bytes of `codes`, and the attribute in every byte of `attributes`,
  // interleaved in one vector operation and stored as six cells in two moves.
  using VectorBytes = uint8_t __attribute__((vector_size(16)));
  using VectorWords = uint64_t __attribute__((vector_size(16)));
  static void storeSixCells(ScreenCell* cells, uint64_t codes, uint64_t attributes) {
    const VectorWords codeWords = {codes, 0};
    const VectorWords attributeWords = {attributes, 0};
    const auto spread = std::bit_cast<VectorWords>(__builtin_shufflevector(
        std::bit_cast<VectorBytes>(codeWords), std::bit_cast<VectorBytes>(attributeWords), 0, 16, 1,
        17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    const uint64_t firstFour = spread[0];
    const auto lastTwo = static_cast<uint32_t>(spread[1]);
    std::memcpy(static_cast<void*>(cells), &firstFour, sizeof firstFour);
    std::memcpy(static_cast<void*>(cells + 4), &lastTwo, sizeof lastTwo);
  }
  // The cells of a short line and the cursor after its line end.
  void storeShortLine(int row, int column, ShortLine line) {
    ScreenCell* const cells = &cells_[row - 1][column - 1];
    if (line.textSize == ShortLine::MaxText)
      storeSixCells(cells, line.bytes, attributeBytes_);
    else
      storeShortRun(cells, line.text(), attribute_);
    row_ = row + 1;
    column_ = 1;
  }
  // The short line's way that calls the output, kept out of line so that the usual one, a plain
  // stream's, needs no frame of its own.
  [[gnu::noinline]] void writeShortLineTellingTheOutput(int row, int column, ShortLine line);
  void writeShortTextAcrossRows(const ShortText& text, bool lineEnd);
  void streamShortText(const ShortText& text, bool lineEnd);
  void writeText(std::string_view text);
  void writeLineEnd();
  void writeReportText(std::string_view text);
  void blankRow(int row);
  void writeCell(uint8_t code);
  void storeCell(uint8_t code);
  void storeCells(std::string_view codes);
  void streamRun(std::string_view run);
  void put(uint8_t code);
  void lineFeed() {
    column_ = 1;
    if (row_ == Height) row_ = WindowRows;
    if (row_ < WindowRows)
      ++row_;
    else
      scrollWindow();
  }
  void scrollWindow();
  void blankWindow();
  void cursorRight();
  void cursorLeft();
  void notify();

  ScreenOutput* output_;
  ScreenAttachment attachment_;
  // The held bytes of an output that is told of nothing but the stream's text (a plain stream):
  // a counter's line goes there and into the cells without a word to the output.
  HeldBytes* quietHeldBytes_;
  std::array<std::array<ScreenCell, Width>, Height> cells_{};
  mutable std::array<char, Width> rowTextBuffer_{};
  int row_ = 1;
  int column_ = 1;
  uint8_t foreground_ = 7;
  uint8_t background_ = 0;
  uint8_t attribute_ = 7;
  static constexpr uint64_t OneInEachByte = 0x0101010101010101ULL;
  // The attribute in each of eight bytes, for the counters' cells.
  uint64_t attributeBytes_ = 7 * OneInEachByte;
  bool cursorVisible_ = false;
  CursorShape cursorShape_ = CursorShape::Overwrite;
  unsigned scrollCount_ = 0;
};

}  // namespace services
