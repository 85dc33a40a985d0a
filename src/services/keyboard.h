// Keyboard line input: the line editor and the two prompts that read an entry and convert it as
// one number field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/errors.h"
#include "services/keys.h"
#include "services/number_fields.h"
#include "services/screen.h"

namespace services {

constexpr std::size_t MaxEntryLength = 255;

// The line editor. One per run: the function-key label line on row 25 keeps its state from one
// entry to the next.
class LineEditor {
 public:
  LineEditor(TextScreen& screen, KeySource& keys);

  // Edits one entry from the cursor until Enter. The break key throws BreakRequest; the end of
  // redirected input raises 62 "Input past end of file" at `site`. Either way the cursor is
  // first taken to the end of the entry.
  std::string editEntry(CallSite site = CallSite::current());

  // State of the entry in hand, for tests.
  const std::string& entry() const { return entry_; }
  std::size_t cursorIndex() const { return cursor_; }
  bool insertMode() const { return insert_; }
  bool labelLineShown() const { return labelLine_; }

  // The screen the entries are echoed on; the input operations write their prompts and
  // messages there.
  TextScreen& screen() { return screen_; }

 private:
  struct Cell {
    int row;
    int column;
  };
  enum class Outcome { Continue, Enter };

  void beginEntry();
  Key nextKey();
  void collectGroup(std::string& group);
  Outcome handle(const Key& key, CallSite site);
  Outcome handleCode(uint8_t code);
  void storeGroup(std::string_view group);
  void eraseAt(std::size_t index);
  void truncateAt(std::size_t index);
  void moveCursor(std::size_t index);
  void wordLeft();
  void wordRight();
  void typeTab();
  void toggleLabelLine();
  void bell();
  void redrawFrom(std::size_t first, std::size_t oldLength);
  void placeCursor();
  Cell rawCellOf(std::size_t index) const;
  Cell cellOf(std::size_t index) const;
  void finishEntry();

  TextScreen& screen_;
  KeySource& keys_;
  std::string entry_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  bool labelLine_ = false;
  int startRow_ = 1;
  int startColumn_ = 1;
  unsigned scrollsAtStart_ = 0;
  std::optional<Key> heldKey_;
};

// Write the prompt, edit an entry, convert it; refused entries get "Redo from start" and are
// asked for again, so only accepted values come back.
int16_t inputInteger(LineEditor& editor, std::string_view prompt,
                     CallSite site = CallSite::current());
std::string inputText(LineEditor& editor, std::string_view prompt,
                      CallSite site = CallSite::current());

}  // namespace services
