// The fast path for short decimal fields against the general rules of parseInteger: where the
// fast path takes a field, both must give the same value; everywhere else the rules decide.
#include "services/number_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<services::ShortDecimal> shortDecimalOf(const std::string& text) {
  const auto* first = reinterpret_cast<const uint8_t*>(text.data());
  return services::readShortDecimal(first, first + text.size());
}

TEST(ShortDecimal, TakesASignAndOneToFourDigitsOnly) {
  struct Case {
    std::string text;
    std::optional<int> value;  // empty: not a short decimal number
    std::size_t length = 0;    // bytes taken
  };
  const std::vector<Case> cases = {
      {"0", 0, 1},       {"9", 9, 1},         {"-0", 0, 2},   {"-1", -1, 2},   {"1234", 1234, 4},
      {"9999", 9999, 4}, {"-9999", -9999, 5}, {"0000", 0, 4}, {"0012", 12, 4}, {"12345", {}},
      {"-12345", {}},    {"00000", {}},       {"", {}},       {"-", {}},       {"--1", {}},
      {"+1", {}},        {" 1", {}},          {"1a", 1, 1},   {"12 3", 12, 2}, {"7,", 7, 1},
      {"5\r\n", 5, 1},   {"1.5", 1, 1},       {"1E3", 1, 1},  {"8%", 8, 1},    {"&H1", {}},
      {"\t3", {}},       {"-\x30", 0, 2},     {"/", {}},      {":", {}},       {"99999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const auto number = shortDecimalOf(c.text);
    ASSERT_EQ(number.has_value(), c.value.has_value());
    if (!number) continue;
    EXPECT_EQ(number->value, *c.value);
    EXPECT_EQ(number->end - reinterpret_cast<const uint8_t*>(c.text.data()),
              static_cast<std::ptrdiff_t>(c.length));
  }
}

// The digits the fast path takes, read on their own by the general rules, give the same value.
TEST(ShortDecimal, AgreesWithTheGeneralRules) {
  std::vector<std::string> texts;
  for (int value = -9999; value <= 9999; value += 7) texts.push_back(std::to_string(value));
  for (const char* text : {"0", "-0", "0000", "-0000", "0009", "-0009", "9999", "-9999", "1", "-1",
                           "10", "100", "1000"})
    texts.emplace_back(text);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto number = shortDecimalOf(text);
    ASSERT_TRUE(number.has_value());
    const services::ParsedInteger byRules = services::parseIntegerByRules(text);
    EXPECT_EQ(number->value, byRules.value);
    EXPECT_FALSE(byRules.stop.has_value());
  }
}

struct Outcome {
  int value = 0;
  std::optional<uint8_t> stop;
  int error = 0;
};

template <typename Parse>
Outcome outcomeOf(Parse parse) {
  try {
    const services::ParsedInteger parsed = parse();
    return {parsed.value, parsed.stop, 0};
  } catch (const services::RuntimeError& e) {
    return {0, std::nullopt, e.code()};
  }
}

// parseInteger takes the fast path only for a field that is nothing but a short decimal number;
// every field gives what the general rules give.
TEST(ParseIntegerFastPath, GivesWhatTheGeneralRulesGive) {
  const std::vector<std::string> fields = {
      "0",     "-0",    "12",     "-12",  "9999", "-9999", "10000", "-10000",
      "32767", "32768", "-32768", "12 ",  " 12",  "1 2",   "12,",   "12a",
      "1.5",   "12%",   "12&",    "-",    "",     "+5",    "0012",  "00000",
      "1e1",   "&H10",  "5\r",    "3\n4", "1\t2", "-1-",   "--1"};
  for (const std::string& field : fields) {
    SCOPED_TRACE("field \"" + field + "\"");
    const Outcome fast = outcomeOf([&] { return services::parseInteger(field); });
    const Outcome rules = outcomeOf([&] { return services::parseIntegerByRules(field); });
    EXPECT_EQ(fast.error, rules.error);
    EXPECT_EQ(fast.value, rules.value);
    EXPECT_EQ(fast.stop, rules.stop);
  }
}

}  // namespace
