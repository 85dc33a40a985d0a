// The classes of the bytes in a terminal's control sequences, for both directions: the keys'
// sequences the decoder reads, and the sequences a child writes that the teletype drops. A
// control sequence is ESC [, parameter bytes, intermediate bytes and a final byte.
#pragma once

#include <cstdint>

namespace services::sequence_bytes {

constexpr bool isParameterByte(uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
constexpr bool isIntermediateByte(uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
constexpr bool isFinalByte(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
constexpr bool isControlByte(uint8_t b) {
  return b < 0x20;
}

}  // namespace services::sequence_bytes
