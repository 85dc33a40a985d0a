#include "services/keyboard.h"

#include <algorithm>

#include "services/control_codes.h"

namespace services {
namespace {

constexpr std::size_t GroupLimit = 16;

// The control codes that edit an entry. The keyboard's editing keys act as the same codes.
// Those with a meaning beyond the editor have their names from control_codes.h.
namespace Control {
using ControlCode::Backspace;  // Ctrl+H
using ControlCode::Break;      // Ctrl+C
using ControlCode::Escape;
using ControlCode::Home;                                // Ctrl+K
using ControlCode::LineFeed;                            // Ctrl+J
using ControlCode::Tab;                                 // Ctrl+I
constexpr uint8_t WordLeft = 2;                         // Ctrl+B
constexpr uint8_t DeleteToEnd = 5;                      // Ctrl+E
constexpr uint8_t WordRight = 6;                        // Ctrl+F
constexpr uint8_t Enter = ControlCode::CarriageReturn;  // Ctrl+M
constexpr uint8_t End = 14;                             // Ctrl+N
constexpr uint8_t ToggleInsert = 18;                    // Ctrl+R
constexpr uint8_t LabelLine = 20;                       // Ctrl+T
constexpr uint8_t EraseEntry = 21;                      // Ctrl+U
constexpr uint8_t Right = ControlCode::CursorRight;     // Ctrl+backslash
constexpr uint8_t Left = ControlCode::CursorLeft;       // Ctrl+]
}  // namespace Control

// The control codes that are stored like typed characters (Ctrl+A, D, O, P, Q, S, V to Z).
bool isStoredControl(uint8_t code) {
  return code == 1 || code == 4 || code == 15 || code == 16 || code == 17 || code == 19 ||
         (code >= 22 && code <= 26);
}

bool isStoredCharacter(const Key& key) {
  return key.name == KeyName::Code && (key.code >= 32 || isStoredControl(key.code));
}

bool isWordCharacter(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Row 25 with the function-key numbers 1 to 10, each in a field of 8 columns; no key has a
// label text of its own.
std::string labelLineText() {
  std::string text;
  for (int key = 1; key <= 10; ++key) {
    text += std::to_string(key);
    text.resize(static_cast<std::size_t>(key) * 8, ' ');
  }
  return text;
}

}  // namespace

LineEditor::LineEditor(TextScreen& screen, KeySource& keys) : screen_(screen), keys_(keys) {}

std::string LineEditor::editEntry(CallSite site) {
  beginEntry();
  while (handle(nextKey(), site) == Outcome::Continue) {
  }
  finishEntry();
  return entry_;
}

void LineEditor::beginEntry() {
  // A cursor in the wrap-pending column first goes to the next row, so that it stands on the
  // cell of entry position 0.
  if (screen_.cursorColumn() > TextScreen::Width) {
    screen_.feedLine();
    screen_.setCursor(screen_.cursorRow(), 1);
  }
  startRow_ = screen_.cursorRow();
  startColumn_ = screen_.cursorColumn();
  scrollsAtStart_ = screen_.scrollCount();
  entry_.clear();
  cursor_ = 0;
  insert_ = false;
}

// The cursor goes to the end of the entry, and the plain byte stream gets the entry as typed.
void LineEditor::finishEntry() {
  cursor_ = entry_.size();
  placeCursor();
  screen_.setCursorVisible(false);
  screen_.echoEntry(entry_);
}

Key LineEditor::nextKey() {
  if (heldKey_) {
    Key key = *heldKey_;
    heldKey_.reset();
    return key;
  }
  screen_.setCursorShape(insert_ ? CursorShape::Insert : CursorShape::Overwrite);
  screen_.setCursorVisible(true);
  screen_.flush();
  Key key = keys_.waitKey();
  screen_.setCursorVisible(false);
  return key;
}

// Characters already typed ahead join the group; the first other key waits for the next step.
void LineEditor::collectGroup(std::string& group) {
  while (group.size() < GroupLimit) {
    std::optional<Key> key = keys_.pollKey();
    if (!key) return;
    if (!isStoredCharacter(*key)) {
      heldKey_ = key;
      return;
    }
    group += static_cast<char>(key->code);
  }
}

LineEditor::Outcome LineEditor::handle(const Key& key, CallSite site) {
  switch (key.name) {
    case KeyName::Code:
      return handleCode(key.code);
    case KeyName::Backspace:
      return handleCode(Control::Backspace);
    case KeyName::Left:
      return handleCode(Control::Left);
    case KeyName::Right:
      return handleCode(Control::Right);
    case KeyName::Home:
      return handleCode(Control::Home);
    case KeyName::End:
      return handleCode(Control::End);
    case KeyName::CtrlLeft:
      return handleCode(Control::WordLeft);
    case KeyName::CtrlRight:
      return handleCode(Control::WordRight);
    case KeyName::CtrlEnd:
      return handleCode(Control::DeleteToEnd);
    case KeyName::Insert:
      return handleCode(Control::ToggleInsert);
    case KeyName::Delete:
      if (cursor_ < entry_.size()) eraseAt(cursor_);
      return Outcome::Continue;
    case KeyName::Function:
      return Outcome::Continue;
    case KeyName::EndOfInput:
      finishEntry();
      raiseError(ErrorCode::InputPastEndOfFile, site,
                 "standard input ended before the entry was complete");
    default:
      bell();
      return Outcome::Continue;
  }
}

LineEditor::Outcome LineEditor::handleCode(uint8_t code) {
  if (isStoredCharacter(Key::byte(code))) {
    std::string group(1, static_cast<char>(code));
    collectGroup(group);
    storeGroup(group);
    return Outcome::Continue;
  }
  switch (code) {
    case Control::Enter:
      return Outcome::Enter;
    case Control::Break:
      finishEntry();
      throw BreakRequest{};
    case Control::Backspace:
      if (!entry_.empty()) eraseAt(cursor_ > 0 ? cursor_ - 1 : 0);
      break;
    case Control::Tab:
      typeTab();
      break;
    case Control::LineFeed:
      insert_ = false;
      break;
    case Control::Left:
      insert_ = false;
      if (cursor_ > 0) moveCursor(cursor_ - 1);
      break;
    case Control::Right:
      insert_ = false;
      if (cursor_ < entry_.size())
        moveCursor(cursor_ + 1);
      else
        storeGroup(" ");
      break;
    case Control::Home:
      insert_ = false;
      moveCursor(0);
      break;
    case Control::End:
      insert_ = false;
      moveCursor(entry_.size());
      break;
    case Control::WordLeft:
      insert_ = false;
      wordLeft();
      break;
    case Control::WordRight:
      insert_ = false;
      wordRight();
      break;
    case Control::DeleteToEnd:
      insert_ = false;
      truncateAt(cursor_);
      break;
    case Control::Escape:
    case Control::EraseEntry:
      insert_ = false;
      truncateAt(0);
      break;
    case Control::ToggleInsert:
      insert_ = !insert_;
      break;
    case Control::LabelLine:
      toggleLabelLine();
      break;
    default:  // 0, 7, 12, 30, 31
      bell();
  }
  return Outcome::Continue;
}

// A group that would take the entry beyond its limit is refused whole, with one bell.
void LineEditor::storeGroup(std::string_view group) {
  const std::size_t oldLength = entry_.size();
  const std::size_t newLength =
      insert_ ? oldLength + group.size() : std::max(oldLength, cursor_ + group.size());
  if (newLength > MaxEntryLength) {
    bell();
    return;
  }
  const std::size_t first = cursor_;
  if (insert_)
    entry_.insert(cursor_, group);
  else
    entry_.replace(cursor_, std::min(group.size(), oldLength - cursor_), group);
  cursor_ += group.size();
  redrawFrom(first, oldLength);
}

void LineEditor::typeTab() {
  storeGroup(std::string(8 - cursor_ % 8, ' '));
}

void LineEditor::eraseAt(std::size_t index) {
  const std::size_t oldLength = entry_.size();
  entry_.erase(index, 1);
  cursor_ = index;
  redrawFrom(index, oldLength);
}

void LineEditor::truncateAt(std::size_t index) {
  const std::size_t oldLength = entry_.size();
  entry_.resize(index);
  cursor_ = index;
  redrawFrom(index, oldLength);
}

void LineEditor::moveCursor(std::size_t index) {
  cursor_ = index;
  placeCursor();
}

void LineEditor::wordLeft() {
  std::size_t i = cursor_;
  while (i > 0 && !isWordCharacter(entry_[i - 1])) --i;
  while (i > 0 && isWordCharacter(entry_[i - 1])) --i;
  moveCursor(i);
}

void LineEditor::wordRight() {
  std::size_t i = cursor_;
  while (i < entry_.size() && isWordCharacter(entry_[i])) ++i;
  while (i < entry_.size() && !isWordCharacter(entry_[i])) ++i;
  moveCursor(i);
}

// Written cell by cell, so that row 25 never scrolls.
void LineEditor::toggleLabelLine() {
  labelLine_ = !labelLine_;
  const std::string text = labelLine_ ? labelLineText() : std::string(TextScreen::Width, ' ');
  screen_.setCells(TextScreen::Height, 1, text);
}

void LineEditor::bell() {
  screen_.putText("\a");
}

// Rewrites the entry from `first` on and blanks what the old, longer entry covered. The writes
// go through putGlyph so that an entry growing past row 24 scrolls the window as text does.
void LineEditor::redrawFrom(std::size_t first, std::size_t oldLength) {
  // Start behind the cell before a row start: the row may not exist yet, and putChar's wrap
  // then makes it.
  Cell start = rawCellOf(first);
  if (first > 0 && start.column == 1) start = {rawCellOf(first - 1).row, TextScreen::Width + 1};
  screen_.setCursor(start.row, start.column);
  const std::size_t end = std::max(entry_.size(), oldLength);
  for (std::size_t i = first; i < end; ++i) {
    // A row the entry already covers is reached directly: a wrap from row 25 would scroll.
    if (screen_.cursorColumn() > TextScreen::Width) {
      const Cell next = rawCellOf(i);
      if (next.row <= TextScreen::WindowRows) screen_.setCursor(next.row, next.column);
    }
    screen_.putGlyph(i < entry_.size() ? static_cast<uint8_t>(entry_[i]) : ' ');
  }
  placeCursor();
}

void LineEditor::placeCursor() {
  const Cell cell = cellOf(cursor_);
  screen_.setCursor(cell.row, cell.column);
}

// Where entry position `index` is shown now: `index` cells on from the start cell, the rows
// followed upwards as the window has scrolled. An entry started on row 25 keeps its first row
// there and continues in the window.
LineEditor::Cell LineEditor::rawCellOf(std::size_t index) const {
  const int scrolls = static_cast<int>(screen_.scrollCount() - scrollsAtStart_);
  const int offset = startColumn_ - 1 + static_cast<int>(index);
  const int line = offset / TextScreen::Width;
  const int column = offset % TextScreen::Width + 1;
  if (startRow_ == TextScreen::Height) {
    if (line == 0) return {TextScreen::Height, column};
    return {TextScreen::WindowRows + line - scrolls, column};
  }
  return {startRow_ + line - scrolls, column};
}

// The cursor's cell for `index`. The end of an entry that fills its last row to column 80 is
// the wrap-pending column 81 of that row, as putChar leaves it, so the line end that follows the
// entry moves one row down.
LineEditor::Cell LineEditor::cellOf(std::size_t index) const {
  if (index > 0 && index == entry_.size()) {
    const Cell last = rawCellOf(index - 1);
    if (last.column == TextScreen::Width) return {last.row, TextScreen::Width + 1};
  }
  return rawCellOf(index);
}

// ---- the two prompts ----

namespace {

bool isCaughtError(uint8_t code) {
  return code == ErrorCode::Overflow || code == ErrorCode::TypeMismatch ||
         code == ErrorCode::OutOfStringSpace;
}

// Asks until `convert` accepts an entry. A caught conversion error is shown as its message row;
// any refusal ends with "Redo from start".
template <typename Value, typename Convert>
Value askUntilAccepted(LineEditor& editor, std::string_view prompt, CallSite site,
                       Convert convert) {
  TextScreen& screen = editor.screen();
  for (;;) {
    screen.putText(prompt);
    const std::string entry = editor.editEntry(site);
    screen.putText("\r");
    try {
      if (std::optional<Value> value = convert(entry)) return *value;
    } catch (const RuntimeError& error) {
      if (!isCaughtError(error.code())) throw;
      screen.putText(messageText(error.code()), {.before = true});
    }
    screen.putText("Redo from start", {.before = true, .after = true});
  }
}

}  // namespace

int16_t inputInteger(LineEditor& editor, std::string_view prompt, CallSite site) {
  return askUntilAccepted<int16_t>(editor, prompt, site,
                                   [site](const std::string& entry) -> std::optional<int16_t> {
                                     const ParsedInteger parsed = parseInteger(entry, site);
                                     if (parsed.stop) return std::nullopt;
                                     return parsed.value;
                                   });
}

std::string inputText(LineEditor& editor, std::string_view prompt, CallSite site) {
  return askUntilAccepted<std::string>(editor, prompt, site,
                                       [](const std::string& entry) -> std::optional<std::string> {
                                         TextField field = parseTextField(entry);
                                         if (field.stop) return std::nullopt;
                                         return std::move(field.value);
                                       });
}

}  // namespace services
