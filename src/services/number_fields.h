// Number fields: the conversion of a numeric field's text into a 16-bit integer, the text-field
// rule of a keyboard entry, and the one fast path for the short decimal fields that make up
// nearly every raw data file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/errors.h"

namespace services {

struct ParsedInteger {
  int16_t value = 0;
  // The first character after the field once blanks are skipped; empty at the end of the field.
  std::optional<uint8_t> stop;
  // The field held no number: no digit where one was looked for, so the value is 0.
  bool noDigit = false;
  // The number was not whole and its value is the nearest integer.
  bool rounded = false;
};

// Raises 6 "Overflow" or 13 "Type mismatch" at `site`, and nothing else. A short decimal field
// takes the fast path; everything else the general rules.
ParsedInteger parseInteger(std::string_view field, CallSite site = CallSite::current());

// The general rules alone, without the fast path: what the fast path must agree with.
ParsedInteger parseIntegerByRules(std::string_view field, CallSite site = CallSite::current());

struct TextField {
  std::string value;
  std::optional<uint8_t> stop;  // empty when the field ends the entry
};

// The text-field rule of inputText: quoted or up to the first comma, trailing spaces removed.
TextField parseTextField(std::string_view entry);

// A short decimal number: an optional minus sign and one to four decimal digits. Its value
// needs none of the general rules and always fits 16 bits.
struct ShortDecimal {
  int16_t value;
  const uint8_t* end;  // just behind the last digit
};

constexpr int MaxShortDecimalDigits = 4;

// The short decimal number that starts at `at`, in the bytes up to `end`. Nothing when there is
// none, or when a fifth digit follows: the general rules then decide. What stands behind the
// digits is for the caller to judge.
inline std::optional<ShortDecimal> readShortDecimal(const uint8_t* at, const uint8_t* end) {
  if (at == end) return std::nullopt;
  const bool negative = *at == '-';
  if (negative && ++at == end) return std::nullopt;
  unsigned value = *at - unsigned{'0'};
  if (value > 9) return std::nullopt;
  const uint8_t* const first = at;
  while (++at != end) {
    const unsigned digit = *at - unsigned{'0'};
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (at - first > MaxShortDecimalDigits) return std::nullopt;
  const auto magnitude = static_cast<int16_t>(value);
  return ShortDecimal{static_cast<int16_t>(negative ? -magnitude : magnitude), at};
}

}  // namespace services
