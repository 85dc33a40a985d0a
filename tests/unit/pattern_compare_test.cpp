// The pattern compare of the run pass, word at a time, against its plain twin that goes
// position by position: records of every length up to 30 items, the same or differing at any
// one position (in the low byte, the high byte or both), and differing only behind the length.
// The pattern's copy by moves of its size against the library's copy, at every length.
#include "tool/pattern_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using tool::pattern_compare::agreeAt;
using tool::pattern_compare::agreeOneByOne;
using tool::pattern_compare::comesAfter;
using tool::pattern_compare::comesAfterOneByOne;
using tool::pattern_compare::copyOneByOne;
using tool::pattern_compare::copyPattern;

constexpr int MaxItems = 30;

std::vector<int16_t> pattern() {
  std::vector<int16_t> items(MaxItems + 1);
  for (int i = 0; i <= MaxItems; ++i)
    items[static_cast<std::size_t>(i)] = static_cast<int16_t>(i * 7 % 10);
  return items;
}

TEST(PatternCompare, AgreesWithThePlainCompareAtEveryLengthAndPosition) {
  const std::vector<int16_t> run = pattern();
  const int16_t changes[] = {1, 0x100, 0x101, -1};
  for (int count = 1; count <= MaxItems; ++count) {
    SCOPED_TRACE(count);
    EXPECT_TRUE(agreeOneByOne(run.data(), run.data(), count));
    EXPECT_TRUE(agreeAt(run.data(), run.data(), count));
    for (int position = 0; position <= count; ++position)
      for (int16_t change : changes) {
        std::vector<int16_t> record = run;
        auto& item = record[static_cast<std::size_t>(position)];
        item = static_cast<int16_t>(item ^ change);
        const bool inside = position < count;
        ASSERT_EQ(agreeOneByOne(record.data(), run.data(), count), !inside) << position;
        ASSERT_EQ(agreeAt(record.data(), run.data(), count), !inside) << position;
        ASSERT_EQ(agreeAt(run.data(), record.data(), count), !inside) << position;
      }
  }
}

// Which of two patterns comes first: at every length, with one position raised or lowered (by
// a step, across the sign, in the high byte), both ways round, and equal patterns.
TEST(PatternCompare, OrdersAsThePlainCompareAtEveryLengthAndPosition) {
  const std::vector<int16_t> run = pattern();
  const int16_t steps[] = {1, -1, 0x100, -0x100, 20000, -20000};
  for (int count = 1; count <= MaxItems; ++count) {
    SCOPED_TRACE(count);
    EXPECT_FALSE(comesAfter(run.data(), run.data(), count));
    EXPECT_FALSE(comesAfterOneByOne(run.data(), run.data(), count));
    for (int position = 0; position <= count; ++position)
      for (int16_t step : steps) {
        std::vector<int16_t> record = run;
        auto& item = record[static_cast<std::size_t>(position)];
        item = static_cast<int16_t>(item + step);
        // A later position differs as well, which must not decide.
        if (position + 1 < count) record[static_cast<std::size_t>(position) + 1] = -9;
        const bool after = comesAfterOneByOne(record.data(), run.data(), count);
        ASSERT_EQ(after, position < count && record[static_cast<std::size_t>(position)] >
                                                 run[static_cast<std::size_t>(position)])
            << position;
        ASSERT_EQ(comesAfter(record.data(), run.data(), count), after) << position;
        ASSERT_EQ(comesAfter(run.data(), record.data(), count),
                  comesAfterOneByOne(run.data(), record.data(), count))
            << position;
      }
  }
}

// Every length, into a place with items around it: the copy takes exactly `count` items and
// leaves the ones before and behind as they are.
TEST(PatternCompare, CopiesAsThePlainCopyAtEveryLength) {
  const std::vector<int16_t> from = pattern();
  for (std::size_t count = 1; count <= MaxItems; ++count) {
    std::vector<int16_t> fast(MaxItems + 3, -5);
    std::vector<int16_t> plain = fast;
    copyPattern(fast.data() + 1, from.data() + 1, count);
    copyOneByOne(plain.data() + 1, from.data() + 1, count);
    ASSERT_EQ(fast, plain) << count;
    ASSERT_EQ(fast[count + 1], -5) << count;
    ASSERT_EQ(fast[count], from[count]) << count;
  }
}

}  // namespace
