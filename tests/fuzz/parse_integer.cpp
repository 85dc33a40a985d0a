// parseInteger on arbitrary text. Only "Overflow" and "Type mismatch" may come out of it; a
// plain decimal whole number must come back exactly; and a trailing comma, which never continues
// a number, must change nothing but the stop character.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "services/errors.h"
#include "services/number_fields.h"

namespace {

using services::ParsedInteger;
using services::RuntimeError;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "parse_integer: %s\n", what);
  std::abort();
}

// `parsed` is set exactly when `error` is 0, so once two outcomes have equal errors, either both
// hold a value or neither does. The checks below dereference `parsed` on that ground.
struct Outcome {
  std::optional<ParsedInteger> parsed;
  uint8_t error = 0;
};

// Turns the thrown error into data so that outcomes can be compared. An exception of a type other
// than RuntimeError is not caught here and ends the run.
Outcome parse(std::string_view field) {
  try {
    return {services::parseInteger(field), 0};
  } catch (const RuntimeError& failure) {
    if (failure.code() != services::ErrorCode::Overflow &&
        failure.code() != services::ErrorCode::TypeMismatch)
      fail("an error other than 6 or 13");
    return {std::nullopt, failure.code()};
  }
}

bool isFieldBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The expected outcome of a field made only of blanks, an optional sign and decimal digits.
std::optional<Outcome> plainWholeNumber(std::string_view field) {
  std::size_t pos = 0;
  while (pos < field.size() && isFieldBlank(field[pos])) ++pos;
  bool negative = false;
  // Either sign is consumed, but only '-' makes the value negative. Digits must follow at once: "-
  // 5" gives no expectation.
  if (pos < field.size() && (field[pos] == '+' || field[pos] == '-'))
    negative = field[pos++] == '-';
  const std::size_t digitsStart = pos;
  long magnitude = 0;
  // Digits past the limit are still consumed, so that the end of the field is found, but no longer
  // added. The magnitude therefore stays at or below 327689, and a digit string of any length
  // cannot overflow the long.
  for (; pos < field.size() && isDigit(field[pos]); ++pos)
    if (magnitude <= 32768) magnitude = magnitude * 10 + (field[pos] - '0');
  // An empty result means that this model makes no prediction, not that the field is in error.
  if (pos == digitsStart) return std::nullopt;
  while (pos < field.size() && isFieldBlank(field[pos])) ++pos;
  if (pos != field.size()) return std::nullopt;
  const long value = negative ? -magnitude : magnitude;
  // The sign is applied before the range check because the range is lopsided: "-32768" is a value,
  // "32768" is Overflow.
  if (value < -32768 || value > 32767) return Outcome{std::nullopt, services::ErrorCode::Overflow};
  return Outcome{ParsedInteger{static_cast<int16_t>(value), std::nullopt, false, false}, 0};
}

void checkStopCharacter(std::string_view field, const ParsedInteger& parsed) {
  if (!parsed.stop) return;
  if (field.find(static_cast<char>(*parsed.stop)) == std::string_view::npos)
    fail("a stop character that is not in the field");
  if (isFieldBlank(static_cast<char>(*parsed.stop))) fail("a blank as the stop character");
}

void checkPlainWholeNumber(std::string_view field, const Outcome& outcome) {
  auto expected = plainWholeNumber(field);
  if (!expected) return;
  if (expected->error != outcome.error) fail("a plain whole number with the wrong outcome");
  // The errors are equal by now, so an expected value implies an actual one.
  if (expected->parsed &&
      (outcome.parsed->value != expected->parsed->value || outcome.parsed->stop != std::nullopt))
    fail("a plain whole number with the wrong value or a stop character");
}

void checkTrailingComma(std::string_view field, const Outcome& outcome) {
  const std::string withComma = std::string(field) + ",";
  const Outcome extended = parse(withComma);
  if (extended.error != outcome.error) fail("a trailing comma changed the error");
  if (!outcome.parsed) return;
  if (extended.parsed->value != outcome.parsed->value) fail("a trailing comma changed the value");
  // A stop character found earlier must stay: with none the comma becomes the stop, but if 'x'
  // ended the field, 'x' is still expected.
  const auto expectedStop = outcome.parsed->stop ? outcome.parsed->stop : uint8_t{','};
  if (extended.parsed->stop != expectedStop) fail("a trailing comma changed the stop character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view field(reinterpret_cast<const char*>(data), size);
  const Outcome outcome = parse(field);
  if (outcome.parsed) checkStopCharacter(field, *outcome.parsed);
  checkPlainWholeNumber(field, outcome);
  checkTrailingComma(field, outcome);
  return 0;
}
