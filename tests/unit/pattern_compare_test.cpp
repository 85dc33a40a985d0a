// The pattern compare of the run pass, word at a time, against its plain twin that goes
// position by position: records of every length up to 30 items, the same or differing at any
// one position (in the low byte, the high byte or both), and differing only behind the length.
#include "tool/pattern_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using tool::pattern_compare::agreeAt;
using tool::pattern_compare::agreeOneByOne;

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

}  // namespace
