// The bytes a plain byte stream output gathers before it writes them out in large pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "services/short_text.h"

namespace services {

// Held by the stream output, which alone decides when they are written out and emptied. Every
// byte goes in through these few calls, which keep the count within the buffer. The screen may
// put its short texts in, without a call to the output, through the buffer the output's
// interface hands it (ScreenOutput::attach). Its bytes are left as they are at the start (see
// bytes_).
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
class HeldBytes {
 public:
  static constexpr std::size_t Size = 8192;

  std::size_t room() const { return Size - held_; }
  std::string_view contents() const { return {bytes_.data(), held_}; }
  void clear() { held_ = 0; }
  // Text of at most room() bytes.
  void append(std::string_view text) {
    std::memcpy(bytes_.data() + held_, text.data(), text.size());
    held_ += text.size();
  }
  // With room() at least 2.
  void appendLineEnd() {
    bytes_[held_++] = '\r';
    bytes_[held_++] = '\n';
  }
  // The counters' fast path beside append and appendLineEnd, its plain twin: all eight bytes
  // of the text are moved at once and the line end written over what follows it, so a counter
  // costs a few stores. False when there is no room for that: the text then goes the ordinary
  // way, through the output, which writes out what is held first.
  bool putShortText(const ShortText& text, bool lineEnd) {
    if (Size - held_ < 2 * ShortText::Capacity) return false;
    char* const at = bytes_.data() + held_;
    std::memcpy(at, text.chars.data(), ShortText::Capacity);
    held_ += text.size;
    if (lineEnd) {
      at[text.size] = '\r';
      at[text.size + 1] = '\n';
      held_ += 2;
    }
    return true;
  }
  // A counter's line in one store of its word, the text and its line end, when there is room
  // for the whole word; false otherwise, and the line then goes the ordinary way.
  bool putShortLine(ShortLine line) {
    if (held_ > Size - sizeof line.bytes) return false;
    std::memcpy(bytes_.data() + held_, &line.bytes, sizeof line.bytes);
    held_ += line.textSize + 2;
    return true;
  }

 private:
  // Only the bytes below held_ are ever read, each written first: 8 KiB cleared at every start
  // would cost more than the rest of the output's start.
  std::array<char, Size> bytes_;
  std::size_t held_ = 0;
};

}  // namespace services
