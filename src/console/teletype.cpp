/*
 * Feeds a byte stream to the screen model, one byte at a time through a state machine. In the Text
 * state a byte moves the cursor, rings the bell or becomes a glyph; ESC leaves that state, and the
 * bytes of the sequence are consumed without reaching the screen. Since state_ outlives the call,
 * a sequence may begin in one write and end in another.
 */
#include "console/teletype.h"

#include <algorithm>

#include "console/sequence_bytes.h"
#include "services/control_codes.h"

namespace services {
namespace {

using ControlCode::Backspace;
using ControlCode::Bell;
using ControlCode::CarriageReturn;
using ControlCode::Escape;
using ControlCode::LineFeed;
using ControlCode::Tab;
using sequence_bytes::isFinalByte;
using sequence_bytes::isIntermediateByte;

bool opensString(uint8_t b) {
  return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_';
}

}  // namespace

void Teletype::write(std::string_view bytes) {
  for (unsigned char byte : bytes) {
    switch (state_) {
      case State::Text:
        text(byte);
        break;
      case State::Escape:
        escape(byte);
        break;
      case State::EscapeFinal:
        // ESC ( B stays here after the parenthesis, an intermediate byte, and B ends it.
        if (!isIntermediateByte(byte)) state_ = State::Text;
        break;
      case State::ControlSequence:
        if (isFinalByte(byte)) state_ = State::Text;
        break;
      case State::String:
        if (byte == Bell) state_ = State::Text;
        if (byte == Escape) state_ = State::StringEscape;
        break;
      case State::StringEscape:
        state_ = byte == '\\' ? State::Text : State::String;
        break;
    }
  }
}

void Teletype::escape(uint8_t byte) {
  if (byte == '[')
    state_ = State::ControlSequence;
  else if (opensString(byte))
    state_ = State::String;
  else if (isIntermediateByte(byte))
    state_ = State::EscapeFinal;
  else
    state_ = State::Text;  // a two-byte sequence: its final byte ends it
}

void Teletype::text(uint8_t byte) {
  const int row = screen_.cursorRow();
  const int column = screen_.cursorColumn();
  switch (byte) {
    case Escape:
      state_ = State::Escape;
      return;
    case CarriageReturn:
      screen_.setCursor(row, 1);
      return;
    case LineFeed:
      screen_.feedLine();
      // Only a line feed clears this; the other cursor moves stay on the row.
      wroteOnCursorRow_ = false;
      return;
    case Backspace:
      // A column past Width counts as Width, so the step back lands on Width - 1.
      screen_.setCursor(row, std::max(1, std::min(column, TextScreen::Width) - 1));
      return;
    case Tab:
      // Columns 1 to 8 go to 9, and column 9 goes to 17; the cap is one past the last column.
      screen_.setCursor(row, std::min((column - 1) / 8 * 8 + 9, TextScreen::Width + 1));
      return;
    case Bell:
      screen_.putText("\a");
      return;
    default:
      screen_.putGlyph(byte);
      wroteOnCursorRow_ = true;
      return;
  }
}

}  // namespace services
