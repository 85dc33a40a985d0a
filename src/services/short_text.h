// A short run of printable codes, built and moved as one word.
#pragma once

#include <array>
#include <cstddef>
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

}  // namespace services
