/*
 * Turns the text of a field into a 16-bit integer or a string, moving one cursor forward over the
 * text. An integer first tries the short decimal path; failing that, the first character after the
 * blanks chooses between the radix form and the decimal form. Each form collects its digits into a
 * small record, takes an optional type character, and only then judges the range, because that
 * character decides which error is raised. Whatever stands behind the field is reported to the
 * caller, not rejected here.
 */
#include "services/number_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace services {
namespace {

// Blanks between fields; inside a decimal number a carriage return is passed over as well.
bool isFieldBlank(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isNumberBlank(uint8_t c) {
  return isFieldBlank(c) || c == '\r';
}

// A cursor that only moves forward over text it does not own, so the text must outlive the reader.
// Reading at the end yields an empty optional, which equals no character, so the accept functions
// simply fail there.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  std::optional<uint8_t> peek() const {
    if (pos_ >= text_.size()) return std::nullopt;
    return static_cast<uint8_t>(text_[pos_]);
  }
  // Does not check for the end: callers peek first, or know already which character stands here.
  void advance() { ++pos_; }
  bool accept(char wanted) {
    if (peek() != static_cast<uint8_t>(wanted)) return false;
    advance();
    return true;
  }
  // A letter in either case.
  bool acceptLetter(char upper) { return accept(upper) || accept(static_cast<char>(upper + 32)); }
  void skip(bool (*isBlank)(uint8_t)) {
    while (peek() && isBlank(*peek())) advance();
  }
  // Consumes one of the given characters and tells which.
  std::optional<uint8_t> acceptOneOf(std::string_view choices) {
    auto c = peek();
    if (!c || choices.find(static_cast<char>(*c)) == std::string_view::npos) return std::nullopt;
    advance();
    return c;
  }
  std::optional<uint8_t> stopCharacter() {
    skip(isFieldBlank);
    return peek();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr std::string_view TypeCharacters = "%&!#";
constexpr int64_t Int16Min = std::numeric_limits<int16_t>::min();
constexpr int64_t Int16Max = std::numeric_limits<int16_t>::max();
constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();

bool fitsInt16(int64_t v) {
  return v >= Int16Min && v <= Int16Max;
}
bool fitsInt32(int64_t v) {
  return v >= Int32Min && v <= Int32Max;
}

std::optional<unsigned> digitValue(std::optional<uint8_t> c, unsigned radix) {
  if (!c) return std::nullopt;
  // 99 is beyond both radixes in use, so a character that is no digit fails the same test as a
  // digit too large for the radix, such as 8 in octal.
  unsigned value = 99;
  if (*c >= '0' && *c <= '9') value = *c - '0';
  if (*c >= 'A' && *c <= 'F') value = *c - 'A' + 10;
  if (*c >= 'a' && *c <= 'f') value = *c - 'a' + 10;
  if (value >= radix) return std::nullopt;
  return value;
}

// ---- radix form: &H, &O and & ----

struct RadixNumber {
  uint64_t magnitude = 0;  // at most 32 bits
  bool negative = false;
  bool anyDigit = false;
};

// The caller has seen the '&' already. H selects hexadecimal; O, or no letter at all, selects
// octal, so "&17" gives 15. Blanks are not skipped between these digits, unlike in the decimal
// form.
RadixNumber readRadixDigits(FieldReader& in, CallSite site) {
  in.advance();  // the '&'
  unsigned radix = 8;
  if (in.acceptLetter('H'))
    radix = 16;
  else
    in.acceptLetter('O');
  RadixNumber number;
  if (in.accept('-'))
    number.negative = true;
  else
    in.accept('+');
  while (auto digit = digitValue(in.peek(), radix)) {
    number.magnitude = number.magnitude * radix + *digit;
    number.anyDigit = true;
    // Checked after each digit, so the 64-bit magnitude can never wrap, however long the field is.
    // Leading zeros do no harm.
    if (number.magnitude > 0xFFFFFFFFu) raiseError(ErrorCode::Overflow, site);
    in.advance();
  }
  return number;
}

// Results up to 65535 are 16-bit patterns; anything else is read as a 32-bit two's complement.
int64_t radixPatternValue(const RadixNumber& number) {
  auto bits = static_cast<uint32_t>(number.magnitude);
  // Negates modulo 2^32: "&H-1" becomes 0xFFFFFFFF, which is read as -1 below.
  if (number.negative) bits = 0u - bits;
  if (bits <= 0xFFFFu) return static_cast<int16_t>(bits);
  return static_cast<int32_t>(bits);
}

// The type character changes how the same digits are read. "&HFFFF" is a 16-bit pattern and gives
// -1, while "&HFFFF&" is the plain number 65535 and raises Overflow. The characters '!' and '#'
// are consumed without any effect on the value.
int16_t readRadix(FieldReader& in, ParsedInteger& parsed, CallSite site) {
  const RadixNumber number = readRadixDigits(in, site);
  parsed.noDigit = !number.anyDigit;
  const auto type = in.acceptOneOf(TypeCharacters);
  if (type == '&') {
    const int64_t value = number.negative ? -static_cast<int64_t>(number.magnitude)
                                          : static_cast<int64_t>(number.magnitude);
    if (!fitsInt32(value)) raiseError(ErrorCode::TypeMismatch, site);
    if (!fitsInt16(value)) raiseError(ErrorCode::Overflow, site);
    return static_cast<int16_t>(value);
  }
  const int64_t value = radixPatternValue(number);
  if (type == '%') {
    // Without this test "&HFFFFFFFF%" would pass as the pattern of -1; with '%' it is a type
    // mismatch.
    const bool unsignedBeyondInt32 = !number.negative && number.magnitude > Int32Max;
    if (unsignedBeyondInt32 || !fitsInt16(value)) raiseError(ErrorCode::TypeMismatch, site);
  }
  if (!fitsInt16(value)) raiseError(ErrorCode::Overflow, site);
  return static_cast<int16_t>(value);
}

// ---- decimal form ----

constexpr std::size_t SignificantDigits = 18;
// Clamping to these two bounds leaves the result as it was: up to 18 digits times 10^-346 is below
// the smallest double and gives 0, and even a single nonzero digit times 10^314 is infinite.
constexpr int64_t MinDecimalExponent = -346;
constexpr int64_t MaxDecimalExponent = 314;
// Saturation points: far beyond anything that can still give a 16-bit result.
constexpr int64_t WholeLimit = int64_t{1} << 40;
constexpr int64_t ExponentLimit = 1'000'000;

struct DecimalNumber {
  bool negative = false;
  bool point = false;
  bool exponent = false;
  int64_t whole = 0;   // the integer digits, saturated; exact for whole numbers in range
  std::string digits;  // the significant digits kept, no leading zeros
  int64_t scale = 0;   // the value is digits * 10^(scale + exponentValue)
  int64_t exponentValue = 0;
  bool anyMantissaDigit = false;

  bool isWhole() const { return !point && !exponent; }

  // Keeps `scale` in step with the digits stored. For "0.05" the zero before the point changes
  // nothing, the one behind it lowers the scale to -1, and the 5 is stored and lowers it to -2,
  // giving 5 * 10^-2. Fraction digits beyond the kept ones are dropped without touching the scale.
  void addDigit(unsigned d, bool fraction) {
    anyMantissaDigit = true;
    // Saturating keeps the multiplication from overflowing on long fields, and the limit still
    // fails both the 16-bit and the 32-bit test.
    if (!fraction) whole = std::min(whole * 10 + d, WholeLimit);
    if (digits.empty() && d == 0) {
      if (fraction) --scale;
      return;
    }
    if (digits.size() < SignificantDigits) {
      digits += static_cast<char>('0' + d);
      if (fraction) --scale;
    } else if (!fraction) {
      ++scale;  // a digit beyond the kept ones only shifts the decimal point
    }
  }
};

// Blanks after a digit are passed over, so "1 2 3" reads as 123.
void readDigits(FieldReader& in, DecimalNumber& number, bool fraction) {
  while (auto digit = digitValue(in.peek(), 10)) {
    number.addDigit(*digit, fraction);
    in.advance();
    in.skip(isNumberBlank);
  }
}

// An exponent letter without digits counts as exponent 0, but the number is no longer whole: "5E"
// gives 5, and "5E%" is a type mismatch.
void readExponent(FieldReader& in, DecimalNumber& number) {
  number.exponent = true;
  in.skip(isNumberBlank);
  bool negative = false;
  if (in.accept('-'))
    negative = true;
  else
    in.accept('+');
  in.skip(isNumberBlank);
  int64_t value = 0;
  while (auto digit = digitValue(in.peek(), 10)) {
    value = std::min(value * 10 + *digit, ExponentLimit);
    in.advance();
    in.skip(isNumberBlank);
  }
  number.exponentValue = negative ? -value : value;
}

DecimalNumber readDecimalNumber(FieldReader& in) {
  DecimalNumber number;
  in.skip(isNumberBlank);
  if (in.accept('-'))
    number.negative = true;
  else
    in.accept('+');
  in.skip(isNumberBlank);
  readDigits(in, number, false);
  if (in.accept('.')) {
    number.point = true;
    in.skip(isNumberBlank);
    readDigits(in, number, true);
  }
  if (in.acceptLetter('E') || in.acceptLetter('D')) readExponent(in, number);
  return number;
}

// A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3, which
// is odd, so the result is -2.
double roundHalfToEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

int16_t evaluateDecimal(const DecimalNumber& number, bool& rounded, CallSite site) {
  // Whole numbers in range never pass through a double. The limit is one above the largest value
  // so that -32768 is taken here; a positive 32768 falls through and raises Overflow below.
  if (number.isWhole() && number.whole <= Int16Max + 1) {
    const int64_t value = number.negative ? -number.whole : number.whole;
    if (fitsInt16(value)) return static_cast<int16_t>(value);
  }
  // No significant digit was kept, so the value is 0 whatever the exponent says, as in "0E99".
  if (number.digits.empty()) return 0;
  const int64_t exponent =
      std::clamp(number.scale + number.exponentValue, MinDecimalExponent, MaxDecimalExponent);
  // The text holds digits and an exponent but no decimal point, so the locale's point character
  // cannot affect strtod.
  const std::string text = number.digits + "e" + std::to_string(exponent);
  double magnitude = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(magnitude)) raiseError(ErrorCode::Overflow, site);
  const double exact = number.negative ? -magnitude : magnitude;
  const double nearest = roundHalfToEven(exact);
  // The range is judged after rounding: 32767.5 goes to 32768 and overflows, while -32768.5 goes
  // to -32768 and is accepted.
  if (nearest < Int16Min || nearest > Int16Max) raiseError(ErrorCode::Overflow, site);
  rounded = nearest != exact;
  return static_cast<int16_t>(nearest);
}

int16_t readDecimal(FieldReader& in, ParsedInteger& parsed, CallSite site) {
  const DecimalNumber number = readDecimalNumber(in);
  parsed.noDigit = !number.anyMantissaDigit;
  const auto type = in.acceptOneOf(TypeCharacters);
  const int64_t whole = number.negative ? -number.whole : number.whole;
  // With '%' a whole number out of range is a type mismatch, so "32768%" and plain "32768" raise
  // different errors. This must come before the evaluation, which would raise Overflow first.
  if (type == '%' && (!number.isWhole() || !fitsInt16(whole)))
    raiseError(ErrorCode::TypeMismatch, site);
  if (type == '&') {
    // Two steps: beyond 32 bits, or not whole, is a type mismatch; a number that fits 32 bits but
    // not 16 is an overflow.
    if (!number.isWhole() || !fitsInt32(whole)) raiseError(ErrorCode::TypeMismatch, site);
    if (!fitsInt16(whole)) raiseError(ErrorCode::Overflow, site);
  }
  return evaluateDecimal(number, parsed.rounded, site);
}

}  // namespace

ParsedInteger parseInteger(std::string_view field, CallSite site) {
  const auto* first = reinterpret_cast<const uint8_t*>(field.data());
  const auto* end = first + field.size();
  // The fast path counts only when it used up the entire field, so there is no stop character to
  // report. "12 " or "12345" goes to the general rules.
  if (auto number = readShortDecimal(first, end); number && number->end == end)
    return {number->value, std::nullopt, false, false};
  return parseIntegerByRules(field, site);
}

ParsedInteger parseIntegerByRules(std::string_view field, CallSite site) {
  FieldReader in(field);
  in.skip(isFieldBlank);
  ParsedInteger parsed;
  parsed.value = in.peek() == '&' ? readRadix(in, parsed, site) : readDecimal(in, parsed, site);
  // Blanks are skipped but the stop character itself is only looked at: "12 ,5" gives 12 and
  // reports the comma.
  parsed.stop = in.stopCharacter();
  return parsed;
}

TextField parseTextField(std::string_view entry) {
  FieldReader in(entry);
  in.skip(isFieldBlank);
  std::string value;
  if (in.accept('"')) {
    // Commas and trailing spaces inside the quotes belong to the value. Without a closing quote
    // the value runs to the end of the entry.
    for (auto c = in.peek(); c && *c != '"'; c = in.peek()) {
      value += static_cast<char>(*c);
      in.advance();
    }
    in.accept('"');
  } else {
    for (auto c = in.peek(); c && *c != ','; c = in.peek()) {
      value += static_cast<char>(*c);
      in.advance();
    }
    // When the value is empty or all spaces, find_last_not_of returns npos, and adding 1 wraps to
    // 0, so everything is erased.
    value.erase(value.find_last_not_of(' ') + 1);
  }
  return {std::move(value), in.stopCharacter()};
}

}  // namespace services
