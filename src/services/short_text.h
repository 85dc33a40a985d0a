// A short run of printable codes, built and moved as one word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace services {

// Up to eight printable codes in eight bytes that can all be read: the few-character fields
// printed thousands of times in a run (the counters) reach the cells and the stream in moves of
// a fixed size. A text built in one 8-byte store is read back at the speed of a register.
struct ShortText {
  static constexpr std::size_t Capacity = 8;
  std::array<char, Capacity> chars;
  std::size_t size;
  std::string_view view() const { return {chars.data(), size}; }
};

// A short text and the line end behind it in one word: at most six printable codes in the low
// bytes (the first in the lowest), CR LF right above them, and above those bytes of no meaning.
// A counter's line reaches the cells and the stream in moves of this one word.
struct ShortLine {
  static constexpr std::size_t MaxText = 6;
  uint64_t bytes;
  std::size_t textSize;
  ShortText text() const {
    ShortText field;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::memcpy(field.chars.data(), &bytes, sizeof bytes);
    field.size = textSize;
    return field;
  }
};

}  // namespace services
