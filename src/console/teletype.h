// What a child process writes to its terminal, put into the screen model as a teletype would
// print it, so that the model keeps the text and the cursor where the child left them.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/screen.h"

namespace services {

// CR goes to column 1; LF one row down, scrolling the window on row 24; BS one column left, not
// past column 1; TAB to the next column that is 1 more than a multiple of 8; BEL the bell. A
// control sequence (ESC and what belongs to it up to its final byte, or a string sequence up to
// its terminator) is dropped. Every other byte is its glyph at the cursor, with the screen's
// deferred wrap. A sequence split between two writes is followed across them.
class Teletype {
 public:
  explicit Teletype(TextScreen& screen) : screen_(screen) {}

  void write(std::string_view bytes);
  // Whether a glyph was put on the row the cursor stands on since it came to that row: a row
  // that a CR went back to still holds what was written on it.
  bool wroteOnCursorRow() const { return wroteOnCursorRow_; }

 private:
  enum class State : uint8_t {
    Text,
    Escape,           // ESC
    EscapeFinal,      // ESC and intermediate bytes: up to a final byte
    ControlSequence,  // ESC [ and parameters: up to a final byte
    String,           // ESC ] , ESC P, ESC X, ESC ^, ESC _: up to BEL or ESC backslash
    StringEscape,     // ESC inside a string
  };

  void text(uint8_t byte);
  void escape(uint8_t byte);

  TextScreen& screen_;
  State state_ = State::Text;
  bool wroteOnCursorRow_ = false;
};

}  // namespace services
