// Keys as the line editor sees them, and where they come from.
#pragma once

#include <cstdint>
#include <optional>

namespace services {

enum class KeyName : uint8_t {
  Code,  // a byte as typed: a character, Enter (13), Ctrl+letter (1 to 31), Esc (27)
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  CtrlLeft,
  CtrlRight,
  CtrlHome,
  CtrlEnd,
  CtrlPageUp,
  CtrlPageDown,
  Backspace,   // the terminal's Backspace key, whether it sends 127 or 8
  Function,    // F1 to F12, number in `code`
  Other,       // any other key or sequence: shifted and Alt function keys, Alt with a key
  EndOfInput,  // redirected standard input has ended
};

struct Key {
  KeyName name = KeyName::Code;
  uint8_t code = 0;

  static Key byte(uint8_t c) { return {KeyName::Code, c}; }
  static Key named(KeyName n, uint8_t c = 0) { return {n, c}; }
  bool operator==(const Key&) const = default;
};

// The keyboard. A terminal source decodes its key sequences; a redirected source hands out the
// bytes of standard input one by one, each as the same code typed at the keyboard.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key; EndOfInput once redirected input has ended.
  virtual Key waitKey() = 0;
  // A key that is already waiting, without waiting for one.
  virtual std::optional<Key> pollKey() = 0;
  // Drops every key typed ahead.
  virtual void discardTypeAhead() = 0;
};

}  // namespace services
