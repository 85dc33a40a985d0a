// The rules of numeric and text fields: whole numbers, fractions and exponents rounded half to
// even, the radix forms and type characters, the stop character, and the errors with their
// call site.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/number_fields.h"

using services::ErrorCode::Overflow;
using services::ErrorCode::TypeMismatch;

namespace {

// One field and what parseInteger must make of it. The gives and fails helpers below fill it, so a
// table row shows only what matters for its case.
struct Case {
  std::string field;
  int value;                 // when error is 0
  std::optional<char> stop;  // empty: the field ended
  // Zero doubles as the mark for "a value is expected", so a row cannot ask for an error whose
  // code is 0.
  int error = 0;             // the RuntimeError code expected instead of a value
};

Case gives(std::string field, int value, std::optional<char> stop = std::nullopt) {
  return {std::move(field), value, stop, 0};
}
// The value and stop set here are placeholders, since check never looks at them once an error code
// is given.
Case fails(std::string field, uint8_t code) {
  return {std::move(field), 0, std::nullopt, code};
}

// A RuntimeError in a row that expects a value is not caught here: it leaves check and ends the
// whole test, so the rows behind it do not run.
void check(const Case& c) {
  // All rows share the same expectations, so only the trace tells which field failed.
  SCOPED_TRACE("field \"" + c.field + "\"");
  if (c.error != 0) {
    try {
      services::parseInteger(c.field);
      ADD_FAILURE() << "no error";
    } catch (const services::RuntimeError& e) {
      EXPECT_EQ(e.code(), c.error);
    }
    return;
  }
  const services::ParsedInteger parsed = services::parseInteger(c.field);
  EXPECT_EQ(parsed.value, c.value);
  // The stop is held as an unsigned byte, and plain char may be signed; without the cast a
  // character above 0x7F would compare as a negative number.
  if (c.stop)
    EXPECT_EQ(parsed.stop, static_cast<uint8_t>(*c.stop));
  else
    EXPECT_FALSE(parsed.stop.has_value()) << "stop " << int(*parsed.stop);
}

}  // namespace

// Blanks, tabs and line ends are dropped even between digits, so "3\n4" is 34. A field with a
// sign, point or exponent but no digit gives 0 without an error or a stop. Leading zeros do not
// count towards overflow.
TEST(ParseInteger, WholeNumbersAndBlanks) {
  const std::vector<Case> cases = {
      gives("12", 12),
      gives("  12  ", 12),
      gives("1 2", 12),
      gives("+7", 7),
      gives("", 0),
      gives("-32768", -32768),
      gives("32767", 32767),
      fails("32768", Overflow),
      fails("-32769", Overflow),
      gives("- 5", -5),
      gives("1\t2", 12),
      gives("3\n4", 34),
      gives("1\r2", 12),
      gives("\t\n 12", 12),
      gives("0000000000000000000000012", 12),
      gives("-", 0),
      gives("+", 0),
      gives(".", 0),
      gives("E5", 0),
      gives("-0", 0),
      fails("99999999999999999999", Overflow),
  };
  for (const Case& c : cases) check(c);
}

// The range is tested after rounding: 32767.5 is a tie that goes to the even 32768 and overflows,
// while -32768.5 goes to the even -32768 and still fits. An exponent letter without digits counts
// as exponent 0, and a zero mantissa stays 0 however large the exponent.
TEST(ParseInteger, FractionsAndExponentsRoundHalfToEven) {
  const std::vector<Case> cases = {
      gives("2.5", 2),
      gives("3.5", 4),
      gives("-2.5", -2),
      gives("0.5", 0),
      gives("1.5", 2),
      gives("1.4", 1),
      gives("-1.6", -2),
      gives("1E1", 10),
      gives("1d1", 10),
      gives("1e+1", 10),
      gives("1D-0", 1),
      gives("25E-1", 2),
      gives("35e-1", 4),
      gives("1E", 1),
      gives("1 . 5", 2),
      gives("1 E 2", 100),
      gives("32767.4", 32767),
      fails("32767.5", Overflow),
      gives("-32768.5", -32768),
      gives("-32767.5", -32768),
      fails("-32768.6", Overflow),
      gives("12.", 12),
      gives(".7", 1),
      gives("0.000000000000000000000000000000000000001", 0),
      gives("1E-400", 0),
      gives("0E999999999999", 0),
      fails("1E400", Overflow),
      fails("1E99999999999999999999", Overflow),
      // Only the first 18 significant digits count; later ones only shift the decimal point.
      gives("1234567890123456789012345678901234E-30", 1235),
      gives("0.00000000000000000000000000012345678E32", 12346),
      gives("1.2.3", 1, '.'),
  };
  for (const Case& c : cases) check(c);
}

// Up to four hex digits are a 16-bit pattern, so &HFFFF is 65535 - 65536 = -1. Longer ones are
// read as 32 bits and must then fit 16: &HFFFF8000 is -32768 and passes, &HFFFF7FFF is -32769 and
// overflows. A minus sign works on the unwrapped number, so &H-FFFF is -65535, not 1.
TEST(ParseInteger, RadixForms) {
  const std::vector<Case> cases = {
      gives("&H1E", 30),
      gives("&h1e", 30),
      gives("&HFFFF", -1),
      gives("&h8000", -32768),
      gives("&H7FFF", 32767),
      gives("&O17", 15),
      gives("&o17", 15),
      gives("&17", 15),
      gives("&H", 0),
      gives("&", 0),
      gives("  &H1E  ", 30),
      fails("&H10000", Overflow),
      gives("&HFFFFFFFF", -1),
      gives("&HFFFF8000", -32768),
      fails("&HFFFF7FFF", Overflow),
      fails("&H80000000", Overflow),
      fails("&H100000000", Overflow),
      gives("&H-1", -1),
      gives("&H+1F", 31),
      gives("&H-8000", -32768),
      fails("&H-8001", Overflow),
      fails("&H-FFFF", Overflow),  // 0xFFFF0001, that is -65535
  };
  for (const Case& c : cases) check(c);

  // Unlike in decimal numbers, a blank ends the digits here: "1 2" is 12, but "&H1 E" is 1 with
  // stop 'E'. The stop is the first character behind the blanks, not the blank itself.
  const std::vector<Case> stops = {
      gives("&18", 1, '8'),     gives("&O8", 0, '8'),  gives("&HG", 0, 'G'),
      gives("&H1 E", 1, 'E'),   gives("& H1", 0, 'H'), gives("&H 1", 0, '1'),
      gives("&H1E ,", 30, ','),
  };
  for (const Case& c : stops) check(c);
}

// With % the number must be written whole and fit 16 bits, or it is a TypeMismatch; even 1E1%
// fails, though its value is 10. With & the same error guards 32 bits, and Overflow follows when
// the result does not fit 16: 40000& overflows, 3000000000& mismatches. The & also stops the
// 16-bit wrap, so &HFFFF& is 65535 and overflows where &HFFFF% is -1.
TEST(ParseInteger, TypeCharacters) {
  const std::vector<Case> cases = {
      gives("12%", 12),
      gives("12 %", 12),
      gives("-32768%", -32768),
      fails("1.5%", TypeMismatch),
      fails("40000%", TypeMismatch),
      fails("1E1%", TypeMismatch),
      gives("12&", 12),
      fails("40000&", Overflow),
      fails("1.5&", TypeMismatch),
      fails("3000000000&", TypeMismatch),
      gives("2.5!", 2),
      gives("3.5#", 4),
      fails("40000!", Overflow),
      fails("40000#", Overflow),
      gives("&HFFFF%", -1),
      fails("&H10000%", TypeMismatch),
      fails("&HFFFFFFFF%", TypeMismatch),
      fails("&H80000000%", TypeMismatch),
      fails("&H-80000000%", TypeMismatch),
      gives("&H-1%", -1),
      fails("&HFFFF&", Overflow),
      gives("&H7FFF&", 32767),
      gives("&H-1&", -1),
      gives("&H-8000&", -32768),
      fails("&HFFFFFFFF&", TypeMismatch),
      fails("&H-80000000&", Overflow),  // fits 32 bits, not 16
      gives("12%%", 12, '%'),
  };
  for (const Case& c : cases) check(c);
}

// In "12dog" the d is taken as an exponent letter, like E, so the stop is 'o' and not 'd'.
TEST(ParseInteger, StopCharacter) {
  const std::vector<Case> cases = {
      gives("abc", 0, 'a'),   gives("12abc", 12, 'a'), gives("1,2", 1, ','),
      gives("12 ", 12),       gives("12 x", 12, 'x'),  gives("12\t\n", 12),
      gives("\"5\"", 0, '"'), gives("12dog", 12, 'o'), gives("5 ; 6", 5, ';'),
  };
  for (const Case& c : cases) check(c);
}

TEST(ParseInteger, ErrorsNameTheGivenCallSite) {
  const services::CallSite site = services::CallSite::current();
  // Three ways to fail: a decimal overflow, a type mismatch and a radix overflow. Each must carry
  // the site handed in, not the place of the call below.
  for (const char* field : {"32768", "1.5%", "&H10000"}) {
    SCOPED_TRACE(field);
    try {
      services::parseInteger(field, site);
      ADD_FAILURE() << "no error";
    } catch (const services::RuntimeError& e) {
      const services::ErrorLocation expected = services::locationOf(site);
      EXPECT_EQ(e.location().segment, expected.segment);
      EXPECT_EQ(e.location().offset, expected.offset);
    }
  }
}

// What the conversion tells beside the value: a field with no number in it (no digit where one
// is looked for), and a number that was not whole and was rounded.
TEST(ParseInteger, TellsAFieldWithoutANumberAndARoundedOne) {
  // Hides the Case of the file level within this test. The flags tell apart results that share a
  // value: "0" and "NA" both give 0, but only "NA" has noDigit set. What counts for rounded is the
  // value, not the spelling: "1.5e1" is exactly 15 and stays false, while "0.4" is true.
  struct Case {
    std::string field;
    int16_t value;
    bool noDigit;
    bool rounded;
  };
  const Case cases[] = {
      {"", 0, true, false},       {"NA", 0, true, false},      {".", 0, true, false},
      {"-", 0, true, false},      {"E5", 0, true, false},      {"x1", 0, true, false},
      {"&H", 0, true, false},     {"&", 0, true, false},       {"0", 0, false, false},
      {"12AB", 12, false, false}, {"2.0", 2, false, false},    {"1e2", 100, false, false},
      {"1.5", 2, false, true},    {"2.5", 2, false, true},     {"-2.5", -2, false, true},
      {"0.4", 0, false, true},    {"1.5e1", 15, false, false}, {"1.25!", 1, false, true},
      {"&H1F", 31, false, false}, {"7", 7, false, false},      {".5", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // Both entry points must set the flags alike, whichever path parseInteger takes for the field.
    for (const auto& parsed :
         {services::parseInteger(c.field), services::parseIntegerByRules(c.field)}) {
      EXPECT_EQ(parsed.value, c.value);
      EXPECT_EQ(parsed.noDigit, c.noDigit);
      EXPECT_EQ(parsed.rounded, c.rounded);
    }
  }
}

// A plain field loses the spaces around it but keeps inner ones and a trailing tab, and ends at a
// comma. A quoted field keeps everything between its quotes, commas and spaces included, and a
// missing closing quote takes the rest of the entry. A doubled quote is no escape: the second one
// becomes the stop.
TEST(ParseTextField, QuotedAndPlainFields) {
  struct TextCase {
    std::string entry;
    std::string value;
    std::optional<char> stop;
  };
  const std::vector<TextCase> cases = {
      {"  data.txt  ", "data.txt", {}},
      {"a,b", "a", ','},
      {"a  ,b", "a", ','},
      {"\"a,b\"", "a,b", {}},
      {"\"x\" y", "x", 'y'},
      {"\"abc", "abc", {}},
      {"", "", {}},
      {"   ", "", {}},
      {"a\t", "a\t", {}},
      {"  \"  spaced  \"  ", "  spaced  ", {}},
      {"\"a\"\"b\"", "a", '"'},
      {"x y", "x y", {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE("entry \"" + c.entry + "\"");
    const services::TextField field = services::parseTextField(c.entry);
    EXPECT_EQ(field.value, c.value);
    if (c.stop)
      EXPECT_EQ(field.stop, static_cast<uint8_t>(*c.stop));
    else
      EXPECT_FALSE(field.stop.has_value());
  }
}
