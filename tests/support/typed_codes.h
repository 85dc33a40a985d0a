// The codes an entry can hold, as a user can type them: every code from the blank up, and the
// control codes that the line editor stores like characters (Ctrl+A, D, O, P, Q, S, V to Z).
// Every other control code edits the entry or only rings the bell. Header only, so that the
// fuzz targets use it too.
#pragma once

#include <cstdint>
#include <string_view>

namespace testing_support {

inline constexpr std::string_view StoredControlCodes =
    "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";

constexpr bool isTypedCode(uint8_t code) {
  return code >= 32 || StoredControlCodes.find(static_cast<char>(code)) != std::string_view::npos;
}

}  // namespace testing_support
