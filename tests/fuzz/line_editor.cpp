// The line editor fed arbitrary keys, from an arbitrary start cell on the screen. Whenever the
// editor asks for a key, its entry must hold at most 255 characters with the cursor inside it and
// the screen cursor on the screen; every finished entry may hold only the codes of typed
// characters. The break key and the end of the input end a run.
//
// Each input is run twice: once with every key typed ahead, so that characters are stored in
// groups, and once with no key ever waiting. Grouping only saves redraws, so both runs must give
// the same entries and leave the same screen, unless an entry came near its limit, where a group
// is refused whole.
//
// Input: byte 0 selects the mode (mod 3), bytes 1 and 2 the start row and column; the rest are
// the keys.
//   0  redirected input: each byte is the same code typed at the keyboard;
//   1  a terminal: bytes below 0xC0 are codes, 0xC0 to 0xFE named keys, 0xFF a pause in typing
//      (no key waiting for one poll);
//   2  the prompts: inputInteger and inputText in turn on redirected input, so that refused
//      entries go round "Redo from start".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "services/errors.h"
#include "services/keyboard.h"
#include "services/keys.h"
#include "services/screen.h"
#include "support/typed_codes.h"

namespace {

using services::Key;
using services::KeyName;
using services::LineEditor;
using services::TextScreen;
using testing_support::isTypedCode;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "line_editor: %s\n", what);
  std::abort();
}

enum class Mode { Redirected, Terminal, Prompts };

constexpr uint8_t FirstNamedKey = 0xC0;
constexpr uint8_t Pause = 0xFF;

const KeyName NamedKeys[] = {
    KeyName::Up,        KeyName::Down,     KeyName::Left,       KeyName::Right,
    KeyName::Home,      KeyName::End,      KeyName::Insert,     KeyName::Delete,
    KeyName::PageUp,    KeyName::PageDown, KeyName::CtrlLeft,   KeyName::CtrlRight,
    KeyName::CtrlHome,  KeyName::CtrlEnd,  KeyName::CtrlPageUp, KeyName::CtrlPageDown,
    KeyName::Backspace, KeyName::Function, KeyName::Other,
};

Key namedKey(uint8_t byte) {
  const unsigned index = byte - FirstNamedKey;
  Key key = Key::named(NamedKeys[index % std::size(NamedKeys)]);
  if (key.name == KeyName::Function) key.code = static_cast<uint8_t>(index % 12 + 1);
  return key;
}

// The keyboard: hands out the input's keys and checks the editor each time it asks for one.
class FuzzKeys : public services::KeySource {
 public:
  FuzzKeys(const uint8_t* data, std::size_t size, Mode mode, bool typeAhead)
      : data_(data), size_(size), mode_(mode), typeAhead_(typeAhead) {}

  // The longest entry seen while the editor asked for keys.
  std::size_t longestEntry() const { return longestEntry_; }

  void watch(const LineEditor* editor, const TextScreen* screen) {
    editor_ = editor;
    screen_ = screen;
  }

  Key waitKey() override {
    checkEditor();
    while (pos_ < size_ && mode_ == Mode::Terminal && data_[pos_] == Pause) ++pos_;
    if (pos_ >= size_) return Key::named(KeyName::EndOfInput);
    return keyOf(data_[pos_++]);
  }

  std::optional<Key> pollKey() override {
    checkEditor();
    if (!typeAhead_ || pos_ >= size_) return std::nullopt;
    if (mode_ == Mode::Terminal && data_[pos_] == Pause) {
      ++pos_;
      return std::nullopt;
    }
    return keyOf(data_[pos_++]);
  }

  void discardTypeAhead() override { pos_ = size_; }

 private:
  Key keyOf(uint8_t byte) const {
    if (mode_ == Mode::Terminal && byte >= FirstNamedKey) return namedKey(byte);
    return Key::byte(byte);
  }

  void checkEditor() {
    if (editor_->entry().size() > services::MaxEntryLength) fail("an entry over 255 characters");
    longestEntry_ = std::max(longestEntry_, editor_->entry().size());
    if (editor_->cursorIndex() > editor_->entry().size()) fail("the cursor beyond the entry");
    const int row = screen_->cursorRow();
    const int column = screen_->cursorColumn();
    if (row < 1 || row > TextScreen::Height || column < 1 || column > TextScreen::Width + 1)
      fail("the screen cursor off the screen");
  }

  const uint8_t* data_;
  std::size_t size_;
  Mode mode_;
  bool typeAhead_;
  std::size_t pos_ = 0;
  std::size_t longestEntry_ = 0;
  const LineEditor* editor_ = nullptr;
  const TextScreen* screen_ = nullptr;
};

void checkEntry(const std::string& entry) {
  if (entry.size() > services::MaxEntryLength) fail("a finished entry over 255 characters");
  for (char c : entry)
    if (!isTypedCode(static_cast<uint8_t>(c))) fail("a code in the entry that cannot be typed");
}

// What one run left behind.
struct Result {
  std::vector<std::string> entries;
  std::vector<services::ScreenCell> cells;
  int cursorRow = 0;
  int cursorColumn = 0;
  bool labelLine = false;
  std::size_t longestEntry = 0;
};

void editEntries(LineEditor& editor, Result& result) {
  for (;;) {
    result.entries.push_back(editor.editEntry());
    checkEntry(result.entries.back());
  }
}

void answerPrompts(LineEditor& editor, Result& result) {
  for (;;) {
    result.entries.push_back(
        std::to_string(services::inputInteger(editor, "Number of items            : ")));
    result.entries.push_back(services::inputText(editor, "Raw data file [sorted.txt] : "));
    if (result.entries.back().size() > services::MaxEntryLength)
      fail("a text field over 255 characters");
  }
}

Result runEditor(const uint8_t* data, std::size_t size, bool typeAhead) {
  const auto mode = static_cast<Mode>(data[0] % 3);
  services::ScreenOutput output;
  TextScreen screen(&output);
  screen.setCursor(data[1] % TextScreen::WindowRows + 1, data[2] % (TextScreen::Width + 1) + 1);
  FuzzKeys keys(data + 3, size - 3, mode, typeAhead);
  LineEditor editor(screen, keys);
  keys.watch(&editor, &screen);
  Result result;
  try {
    if (mode == Mode::Prompts)
      answerPrompts(editor, result);
    else
      editEntries(editor, result);
  } catch (const services::BreakRequest&) {
    result.entries.push_back("<break>");
  } catch (const services::RuntimeError& failure) {
    if (failure.code() != services::ErrorCode::InputPastEndOfFile)
      fail("the editor raised an error other than 62");
    result.entries.push_back("<end>");
  }
  for (int row = 1; row <= TextScreen::Height; ++row)
    for (int column = 1; column <= TextScreen::Width; ++column)
      result.cells.push_back(screen.cell(row, column));
  result.cursorRow = screen.cursorRow();
  result.cursorColumn = screen.cursorColumn();
  result.labelLine = editor.labelLineShown();
  result.longestEntry = keys.longestEntry();
  return result;
}

// Near the limit a group of up to 16 characters is refused where single keys would still fit.
constexpr std::size_t GroupLimit = 16;

bool sameOutcome(const Result& a, const Result& b) {
  return a.entries == b.entries && a.cells == b.cells && a.cursorRow == b.cursorRow &&
         a.cursorColumn == b.cursorColumn && a.labelLine == b.labelLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const Result grouped = runEditor(data, size, true);
  const Result single = runEditor(data, size, false);
  const bool nearLimit =
      std::max(grouped.longestEntry, single.longestEntry) + GroupLimit > services::MaxEntryLength;
  if (!nearLimit && !sameOutcome(grouped, single))
    fail("typing ahead changed the entries or the screen");
  return 0;
}
