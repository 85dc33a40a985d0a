// The control codes by name: what the screen, the line editor, the console and the channels act
// on, each code named once here.
#pragma once

#include <cstdint>

namespace services::ControlCode {

constexpr uint8_t Break = 3;  // Ctrl+C
constexpr uint8_t Bell = 7;
constexpr uint8_t Backspace = 8;
constexpr uint8_t Tab = 9;
constexpr uint8_t LineFeed = 10;
constexpr uint8_t Home = 11;      // the screen's cursor to row 1, column 1
constexpr uint8_t FormFeed = 12;  // the screen's window blanked
constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t EndOfData = 26;  // Ctrl+Z
constexpr uint8_t Escape = 27;
// The screen's cursor one cell over.
constexpr uint8_t CursorRight = 28;
constexpr uint8_t CursorLeft = 29;
constexpr uint8_t CursorUp = 30;
constexpr uint8_t CursorDown = 31;

}  // namespace services::ControlCode
