#include "console/display.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

// Every escape sequence the program sends to a terminal (ESC is code 27):
//   ESC [ r ; c H      cursor to row r, column c (CUP)
//   ESC [ H            cursor to the top-left corner, before the clear
//   ESC [ 2 J          erase the whole terminal: the first draw, and after a resize or a stop
//   ESC [ n X          erase n cells from the cursor (ECH): a row of the screen on a terminal
//                      larger than it, where erased cells take the current background
//   ESC [ t ; b r      scroll region rows t to b (DECSTBM; moves the cursor home), and
//   ESC [ r            the whole terminal again, around
//   ESC [ n S          scroll the region up n rows (SU): the text window has scrolled
//   ESC [ 0 ; ... m    colours of the cells that follow (SGR): 0 resets, 5 blinks, 30-37 and
//                      90-97 are the foreground, 40-47 the background
//   ESC [ 0 m          colours back to the terminal's own, when the terminal is handed back
//   ESC [ ? 25 l       hide the cursor
//   ESC [ ? 25 h       show the cursor
//   ESC [ 4 SP q       steady underline cursor: the editor's overwrite mode (DECSCUSR 4)
//   ESC [ 2 SP q       steady block cursor: the editor's insert mode (DECSCUSR 2)
//   ESC [ 0 SP q       the terminal's own cursor shape, when the terminal is handed back
//   BEL (7)            the bell (sent by the console)
// Nothing else: in particular no alternate screen, so what the tool wrote stays on the terminal
// after it ends.

namespace services {
namespace {

// Unchanged cells between two changed runs that are cheaper to write again than to jump over
// with a cursor movement.
constexpr int JumpCost = 6;

// PC colour numbers 0 to 7 as the terminal's colour numbers.
constexpr std::array<int, 8> TerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC console's own glyph for every code, as Unicode code points.
constexpr std::array<char32_t, 256> Glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string utf8(char32_t point) {
  std::string bytes;
  if (point < 0x80) {
    bytes += static_cast<char>(point);
  } else if (point < 0x800) {
    bytes += static_cast<char>(0xC0 | (point >> 6));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | (point >> 12));
    bytes += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (point & 0x3F));
  }
  return bytes;
}

const std::array<std::string, 256>& glyphTable() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> encoded;
    for (std::size_t code = 0; code < Glyphs.size(); ++code) encoded[code] = utf8(Glyphs[code]);
    return encoded;
  }();
  return table;
}

std::string selectGraphics(uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  bool blink = (attribute & 0x80) != 0;
  int foregroundCode =
      foreground < 8 ? 30 + TerminalColour[foreground] : 90 + TerminalColour[foreground - 8];
  std::string sequence = "\x1b[0;";
  if (blink) sequence += "5;";
  sequence +=
      std::to_string(foregroundCode) + ";" + std::to_string(40 + TerminalColour[background]) + "m";
  return sequence;
}

std::string_view shapeSequence(CursorShape shape) {
  return shape == CursorShape::Insert ? "\x1b[2 q" : "\x1b[4 q";
}

}  // namespace

bool sameCells(const ScreenCell* model, const ScreenCell* shown, const bool* known, int count) {
  if (count <= 0) return true;
  const auto size = static_cast<std::size_t>(count);
  return std::memchr(known, false, size) == nullptr &&
         std::memcmp(model, shown, size * sizeof(ScreenCell)) == 0;
}

bool sameCellsOneByOne(const ScreenCell* model, const ScreenCell* shown, const bool* known,
                       int count) {
  for (int column = 0; column < count; ++column)
    if (!known[column] || !(shown[column] == model[column])) return false;
  return true;
}

std::string_view glyphOf(uint8_t code) {
  return glyphTable()[code];
}

BlankFill blankFillFor(std::string_view terminalType) {
  for (std::string_view filling : {"xterm", "tmux", "linux"})
    if (terminalType.starts_with(filling)) return BlankFill::ByErase;
  return BlankFill::Written;
}

TerminalDisplay::TerminalDisplay(int rows, int columns, BlankFill fill)
    : rows_(rows), columns_(columns), fill_(fill) {}

bool TerminalDisplay::drawDue(int64_t nowMs) const {
  return !everDrawn_ || nowMs - lastDrawMs_ >= DrawIntervalMs;
}

void TerminalDisplay::noteDrawn(int64_t nowMs) {
  everDrawn_ = true;
  lastDrawMs_ = nowMs;
}

void TerminalDisplay::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  top_ = 1;
  left_ = 1;
  invalidate();
}

void TerminalDisplay::invalidate() {
  clearPending_ = true;
  forgetCursor();
  visibilityKnown_ = false;
  shapeKnown_ = false;
}

void TerminalDisplay::forgetCursor() {
  cursorKnown_ = false;
  attributeKnown_ = false;
}

int TerminalDisplay::visibleRows() const {
  return std::clamp(rows_, 0, TextScreen::Height);
}

int TerminalDisplay::visibleColumns() const {
  return std::clamp(columns_, 0, TextScreen::Width);
}

// The first row or column of the window that keeps `at` in view: from 1 while `at` fits,
// otherwise the cells ending with `at`. The window stays while `at` lies in it.
int TerminalDisplay::windowStart(int start, int at, int size) {
  if (size < 1 || (at >= start && at < start + size)) return start;
  return at <= size ? 1 : at - size + 1;
}

// A terminal smaller than the screen shows a window onto it that keeps the cursor in view; when
// the window moves, everything in it is drawn anew.
void TerminalDisplay::followCursor(const TextScreen& screen) {
  int top = windowStart(top_, screen.cursorRow(), visibleRows());
  int left =
      windowStart(left_, std::min(screen.cursorColumn(), TextScreen::Width), visibleColumns());
  if (top == top_ && left == left_) return;
  top_ = top;
  left_ = left;
  invalidate();
}

// The terminal rows that show rows 1 to 24 of the model, as first and last; empty when the
// window shows none of them.
std::optional<std::pair<int, int>> TerminalDisplay::shownWindowRows() const {
  const int first = std::max(top_, 1);
  const int last = std::min(top_ + visibleRows() - 1, TextScreen::WindowRows);
  if (visibleRows() < 1 || visibleColumns() < 1 || first > last) return std::nullopt;
  return std::make_pair(first - top_ + 1, last - top_ + 1);
}

// When the model's text window has scrolled since the last draw, the terminal scrolls the rows
// that show it by as much, and the front grid follows: only the cells that still differ are
// drawn afterwards, not every cell of every row that moved.
void TerminalDisplay::followScroll(const TextScreen& screen, std::string& out) {
  const unsigned scrolled = screen.scrollCount() - scrollCount_;
  scrollCount_ = screen.scrollCount();
  if (scrolled == 0 || clearPending_) return;
  auto shown = shownWindowRows();
  if (!shown) return;
  const int height = shown->second - shown->first + 1;
  if (scrolled >= static_cast<unsigned>(height)) {
    for (int row = 1; row <= TextScreen::WindowRows; ++row) known_[row - 1].fill(false);
    return;
  }
  const int by = static_cast<int>(scrolled);
  const int lastShown = top_ + shown->second - 1;
  // The terminal blanks the rows it scrolls in with the current colours: those of the model's
  // new blank rows, so that they need no drawing.
  const uint8_t blank = screen.cell(lastShown, 1).attribute;
  setAttribute(blank, out);
  out += "\x1b[" + std::to_string(shown->first) + ";" + std::to_string(shown->second) + "r";
  out += "\x1b[" + std::to_string(by) + "S";
  out += "\x1b[r";
  // Setting the region took the cursor home.
  cursorKnown_ = true;
  cursorRow_ = 1;
  cursorColumn_ = 1;
  const int firstShown = top_ + shown->first - 1;
  for (int row = firstShown; row <= lastShown; ++row) {
    if (row + by <= lastShown) {
      shown_[row - 1] = shown_[row - 1 + by];
      known_[row - 1] = known_[row - 1 + by];
    } else {
      shown_[row - 1].fill({' ', blank});
      known_[row - 1].fill(true);
    }
  }
}

std::string TerminalDisplay::render(const TextScreen& screen) {
  std::string out;
  followCursor(screen);
  followScroll(screen, out);
  if (clearPending_) clear(screen, out);
  for (int row = top_; row < top_ + visibleRows(); ++row) drawRow(screen, row, out);
  drawCursor(screen, out);
  return out;
}

namespace {

bool blankCode(uint8_t code) {
  return code == ' ' || code == 0;
}

}  // namespace

// The colours of most of the blanks the terminal will show: those the erase fills with.
uint8_t TerminalDisplay::commonBlankAttribute(const TextScreen& screen) const {
  std::array<int, 256> count{};
  for (int row = top_; row < top_ + visibleRows(); ++row)
    for (int column = left_; column < left_ + visibleColumns(); ++column) {
      const ScreenCell& cell = screen.cell(row, column);
      if (blankCode(cell.code)) ++count[cell.attribute];
    }
  return static_cast<uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

// An erased cell shows a blank in the background of the colours current at the erase: the same
// to see as a blank written in them (its foreground and blinking show on no blank), so those
// cells need no drawing.
void TerminalDisplay::clear(const TextScreen& screen, std::string& out) {
  const bool byErase = fill_ == BlankFill::ByErase && visibleRows() > 0 && visibleColumns() > 0;
  const uint8_t blank = byErase ? commonBlankAttribute(screen) : 0;
  const bool wholeTerminal = rows_ == visibleRows() && columns_ == visibleColumns();
  if (byErase && wholeTerminal) setAttribute(blank, out);
  out += "\x1b[H\x1b[2J";
  if (byErase && !wholeTerminal) {
    // The terminal's cells beyond the screen keep its own colours: the screen's rows are erased
    // in the blanks' colours one by one.
    setAttribute(blank, out);
    const std::string count = std::to_string(visibleColumns());
    for (int row = 1; row <= visibleRows(); ++row)
      out += "\x1b[" + std::to_string(row) + "H\x1b[" + count + "X";
  }
  for (auto& row : known_) row.fill(false);
  // Only what the terminal shows is known; the rest of the model is drawn as the window moves.
  for (int row = top_; byErase && row < top_ + visibleRows(); ++row)
    for (int column = left_; column < left_ + visibleColumns(); ++column)
      setShown(row, column, {' ', blank});
  cursorKnown_ = true;
  cursorRow_ = byErase && !wholeTerminal ? visibleRows() : 1;
  cursorColumn_ = 1;
  clearPending_ = false;
}

bool TerminalDisplay::unchanged(const TextScreen& screen, int row, int column) const {
  return known_[row - 1][column - 1] && shown_[row - 1][column - 1] == screen.cell(row, column);
}

void TerminalDisplay::setShown(int row, int column, ScreenCell cell) {
  shown_[row - 1][column - 1] = cell;
  known_[row - 1][column - 1] = true;
}

// The last column of the changed run that starts at `start`: short gaps of unchanged cells are
// taken into the run.
int TerminalDisplay::changedRunEnd(const TextScreen& screen, int row, int start, int last) const {
  int end = start;
  for (int column = start + 1; column <= last && column - end <= JumpCost; ++column)
    if (!unchanged(screen, row, column)) end = column;
  return end;
}

// Most rows are as the terminal shows them at most draws: each is passed over in one look.
void TerminalDisplay::drawRow(const TextScreen& screen, int row, std::string& out) {
  const int count = visibleColumns();
  if (sameCells(&screen.cell(row, left_), &shown_[row - 1][left_ - 1], &known_[row - 1][left_ - 1],
                count))
    return;
  int last = left_ + count - 1;
  for (int column = left_; column <= last; ++column) {
    if (unchanged(screen, row, column)) continue;
    int end = changedRunEnd(screen, row, column, last);
    moveTo(row, column, out);
    for (; column <= end; ++column) drawCell(screen, row, column, out);
    --column;
  }
}

void TerminalDisplay::drawCell(const TextScreen& screen, int row, int column, std::string& out) {
  const ScreenCell& cell = screen.cell(row, column);
  setAttribute(cell.attribute, out);
  out += glyphOf(cell.code);
  setShown(row, column, cell);
  // In the terminal's last column the cursor waits to wrap; only a movement makes it known.
  if (column - left_ + 1 >= columns_)
    cursorKnown_ = false;
  else
    ++cursorColumn_;
}

// Moves to the terminal cell that shows the model's cell (`row`, `column`).
void TerminalDisplay::moveTo(int modelRow, int modelColumn, std::string& out) {
  const int row = modelRow - top_ + 1;
  const int column = modelColumn - left_ + 1;
  if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  cursorKnown_ = true;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalDisplay::setAttribute(uint8_t attribute, std::string& out) {
  if (attributeKnown_ && attribute_ == attribute) return;
  out += selectGraphics(attribute);
  attributeKnown_ = true;
  attribute_ = attribute;
}

// The terminal's cursor always ends at the model's cursor, so that whatever is written straight
// to the terminal afterwards (a report, a child process, the shell's prompt) lands there.
void TerminalDisplay::placeCursor(const TextScreen& screen, std::string& out) {
  if (visibleRows() < 1 || visibleColumns() < 1) return;
  moveTo(screen.cursorRow(), std::min(screen.cursorColumn(), TextScreen::Width), out);
}

void TerminalDisplay::drawCursor(const TextScreen& screen, std::string& out) {
  placeCursor(screen, out);
  bool visible = screen.cursorVisible();
  if (visible && (!shapeKnown_ || shape_ != screen.cursorShape())) {
    out += shapeSequence(screen.cursorShape());
    shapeKnown_ = true;
    shape_ = screen.cursorShape();
  }
  if (!visibilityKnown_ || cursorShown_ != visible) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    visibilityKnown_ = true;
    cursorShown_ = visible;
  }
}

std::string TerminalDisplay::handBack(const TextScreen& screen) {
  std::string out = render(screen);
  out += "\x1b[0m\x1b[0 q\x1b[?25h";
  attributeKnown_ = false;
  shapeKnown_ = false;
  visibilityKnown_ = false;
  return out;
}

}  // namespace services
