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

// Where the screen model goes: a terminal that shows its cells, or a plain byte stream that
// takes the text written through it. The model tells every sink everything; each takes what it
// needs (a terminal draws the cells at changed and flush, a stream keeps the text and the line
// ends).
class ScreenOutput {
 public:
  virtual ~ScreenOutput() = default;
  // Printable text written at the cursor, and a line end.
  virtual void streamText(std::string_view text) { (void)text; }
  virtual void streamLineEnd() {}
  virtual void bell() {}
  // A report's bytes, written straight out after what the output holds, past the plain
  // stream's text: the screen has put the report's text in its cells already.
  virtual void writeReport(std::string_view bytes) { (void)bytes; }
  // The model changed; a terminal output may draw it now, at a limited rate.
  virtual void changed() {}
  // Whether a move of the cursor alone is a change worth telling: it is for an output that
  // shows the cursor, not for a plain stream, which learns of the next text soon enough. Asked
  // once, when the screen is made.
  virtual bool showsCursor() const { return true; }
  // A plain stream output's held bytes, for the screen to put its short texts in without a
  // call (HeldBytes::putShortText); asked once, when the screen is made. The output owns them.
  virtual HeldBytes* heldBytes() { return nullptr; }
  // Show the model as it stands now.
  virtual void flush() {}
  // The model is ending: an output that reads its cells shows it one last time and lets go of
  // it, so that nothing it does later can reach a screen that is gone.
  virtual void screenEnded(const TextScreen& screen) { (void)screen; }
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

  // The tool's operations.
  void clearScreen();
  void setColour(std::optional<int16_t> foreground, std::optional<int16_t> background,
                 CallSite site = CallSite::current());
  void locate(std::optional<int16_t> row, std::optional<int16_t> column,
              CallSite site = CallSite::current());

  // Character output at the cursor, each call one change for the output.
  void putChar(uint8_t code);
  void putText(std::string_view text);
  void newLine();

  // The same output for a print operation made of several of them: the operation tells the
  // output once, with noteChange, when it is done.
  void writeText(std::string_view text);
  void writeLineEnd();
  // Codes that are all printable (no code that putText treats as a control): a run that fits
  // the rest of the row goes into the cells in one piece.
  void writePrintable(std::string_view text);
  // A short run of printable codes, and a line end when asked, as one change for the output:
  // the same cells and stream text as writePrintable (and writeLineEnd) with noteChange.
  void writeShortText(const ShortText& text, bool lineEnd) {
    if (!fitsRow(text.size)) {
      writeShortTextAcrossRows(text, lineEnd);
      return;
    }
    storeShortRun(&cells_[row_ - 1][column_ - 1], text, attribute_);
    column_ += static_cast<int>(text.size);
    if (lineEnd) lineFeed();
    if (!(held_ && held_->putShortText(text, lineEnd))) streamShortText(text, lineEnd);
    notify();
  }

  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  uint8_t attribute() const { return attribute_; }
  uint8_t foreground() const { return foreground_; }
  uint8_t background() const { return background_; }
  const ScreenCell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The text of one row (80 codes), for tests and diagnostics.
  std::string_view rowText(int row) const;

  // Cursor visibility and shape, set by the line editor while it waits for a key.
  bool cursorVisible() const { return cursorVisible_; }
  CursorShape cursorShape() const { return cursorShape_; }
  void setCursorVisible(bool visible);
  void setCursorShape(CursorShape shape);

  // For the line editor and the process services: put the cursor anywhere (column 81 included)
  // without the checks of locate, and write one cell without moving the cursor or scrolling.
  void setCursor(int row, int column);
  void setCell(int row, int column, uint8_t code);
  void blankRow(int row);
  // Counts every scroll of the window, so the line editor can follow its entry upwards.
  unsigned scrollCount() const { return scrollCount_; }

  // A code as its glyph at the cursor, with the deferred wrap and the scroll of the printable
  // case of putChar, whatever the code: for text that is shown but not part of the stream's
  // text (an entry being edited, what the command interpreter writes).
  void putGlyph(uint8_t code);
  // An entry as it was typed, once it is complete: the cells show it already, a plain stream
  // takes its text now.
  void echoEntry(std::string_view entry);
  // The cursor one row down in the same column, scrolling the window on row 24 (row 25 counts
  // as row 24, as for a line end).
  void feedLine();
  // Tells the output that the cells or the cursor changed behind setCursor and setCell.
  void noteChange() { notify(); }
  void flush();

  // Take the cursor to where a line end would put it, without writing anything.
  void followLineEnd();

  // A report at the end of a run: the screen keeps its text in the cells, its cursor where the
  // report ends, and hands its bytes to the output (writeReport), which writes them straight out
  // or draws them from the cells. The text has no control codes. The output is told once the
  // text is in the cells, and of a line end before the cursor follows it: a terminal draws a
  // scroll of the window together with the text that comes after it.
  void writeReport(std::string_view text);
  void writeReportLineEnd();

 private:
  static bool actsAsControl(uint8_t code) {
    return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
  }
  bool fitsRow(std::size_t length) const { return column_ + static_cast<int>(length) - 1 <= Width; }
  bool fitsRow(std::string_view text) const { return fitsRow(text.size()); }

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
  void writeShortTextAcrossRows(const ShortText& text, bool lineEnd);
  void streamShortText(const ShortText& text, bool lineEnd);
  void storeRun(std::string_view text);
  void writeCell(uint8_t code);
  void storeCell(uint8_t code);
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
  HeldBytes* held_;
  bool tellsCursorMoves_;
  std::array<std::array<ScreenCell, Width>, Height> cells_{};
  mutable std::array<char, Width> rowTextBuffer_{};
  int row_ = 1;
  int column_ = 1;
  uint8_t foreground_ = 7;
  uint8_t background_ = 0;
  uint8_t attribute_ = 7;
  bool cursorVisible_ = false;
  CursorShape cursorShape_ = CursorShape::Overwrite;
  unsigned scrollCount_ = 0;
};

}  // namespace services
