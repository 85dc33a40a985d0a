// Draws the screen model on a terminal: keeps what the terminal shows (the front grid) and turns
// the difference between the model and the front grid into escape sequences and UTF-8 text.
// A pure object: cells in, bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "services/screen.h"

namespace services {

// How the first draw (and every draw after a clear) fills the terminal's blank cells: each one
// written, or by the erase itself in the colours of the screen's blanks, which leaves the
// terminal's cells in the current background only where the terminal fills erased cells so.
enum class BlankFill { Written, ByErase };

// Whether the terminal that TERM names fills erased cells with the current background colour:
// the names that begin "xterm", "tmux" or "linux". Others ("screen", "vt100", none) erase to the
// terminal's own colours, and have their blanks written.
BlankFill blankFillFor(std::string_view terminalType);

class TerminalDisplay {
 public:
  // The shortest time between two draws that changed() asks for (about 1/30 s).
  static constexpr int64_t DrawIntervalMs = 33;

  // A display for a terminal of the given size; its first draw clears the terminal.
  explicit TerminalDisplay(int rows = TextScreen::Height, int columns = TextScreen::Width,
                           BlankFill fill = BlankFill::Written);

  // The bytes that make the terminal show `screen`, cursor included; the front grid then holds
  // the model. Empty when the terminal already shows it.
  std::string render(const TextScreen& screen);

  // Whether a change at `nowMs` should be drawn now, by the draw rate limit; render() and
  // noteDrawn() count as draws.
  bool drawDue(int64_t nowMs) const;
  void noteDrawn(int64_t nowMs);

  // The terminal has another size now: the next draw clears it and draws everything.
  void resize(int rows, int columns);
  // The terminal's content is unknown (after a stop, or the terminal was reset): the next draw
  // clears it and draws everything.
  void invalidate();
  // Something else wrote to the terminal at the cursor: its position and colours are unknown.
  void forgetCursor();

  // The cursor shown at the model's cursor in the terminal's own shape and colours reset, for
  // handing the terminal to a child process or back at the end.
  std::string handBack(const TextScreen& screen);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The model's row and column shown in the terminal's top-left cell.
  int windowTop() const { return top_; }
  int windowLeft() const { return left_; }

 private:
  bool unchanged(const TextScreen& screen, int row, int column) const;
  void setShown(int row, int column, ScreenCell cell);
  int changedRunEnd(const TextScreen& screen, int row, int start, int last) const;
  void drawRow(const TextScreen& screen, int row, std::string& out);
  void drawCell(const TextScreen& screen, int row, int column, std::string& out);
  void moveTo(int row, int column, std::string& out);
  void setAttribute(uint8_t attribute, std::string& out);
  void drawCursor(const TextScreen& screen, std::string& out);
  void placeCursor(const TextScreen& screen, std::string& out);
  int visibleRows() const;
  int visibleColumns() const;
  static int windowStart(int start, int at, int size);
  void followCursor(const TextScreen& screen);
  std::optional<std::pair<int, int>> shownWindowRows() const;
  void followScroll(const TextScreen& screen, std::string& out);
  void clear(const TextScreen& screen, std::string& out);
  uint8_t commonBlankAttribute(const TextScreen& screen) const;

  int rows_;
  int columns_;
  BlankFill fill_;
  int top_ = 1;
  int left_ = 1;
  // The model's scroll count at the last draw.
  unsigned scrollCount_ = 0;
  bool clearPending_ = true;
  // The front grid: the cells the terminal shows, where known.
  std::array<std::array<ScreenCell, TextScreen::Width>, TextScreen::Height> shown_{};
  std::array<std::array<bool, TextScreen::Width>, TextScreen::Height> known_{};
  // The terminal's own cursor and colour state, where known.
  bool cursorKnown_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool attributeKnown_ = false;
  uint8_t attribute_ = 0;
  bool visibilityKnown_ = false;
  bool cursorShown_ = false;
  bool shapeKnown_ = false;
  CursorShape shape_ = CursorShape::Overwrite;
  bool everDrawn_ = false;
  int64_t lastDrawMs_ = 0;
};

// Whether the terminal shows `count` cells of the model as they are: each one known and the
// same. The display's look at a whole row, a few instructions for the row; sameCellsOneByOne,
// cell by cell, is its plain twin.
bool sameCells(const ScreenCell* model, const ScreenCell* shown, const bool* known, int count);
bool sameCellsOneByOne(const ScreenCell* model, const ScreenCell* shown, const bool* known,
                       int count);

// The UTF-8 form of the PC console's glyph for `code` (code 0 as a blank).
std::string_view glyphOf(uint8_t code);

}  // namespace services
