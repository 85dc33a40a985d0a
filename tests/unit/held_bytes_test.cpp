// The bytes a byte stream output holds before it writes them out: the short-text fast path
// against the ordinary appends at every room near the end of the buffer, and a clear.
#include "services/held_bytes.h"

#include <gtest/gtest.h>

#include <string>

using services::HeldBytes;
using services::ShortText;

namespace {

ShortText shortText(std::size_t size) {
  ShortText text{};
  for (std::size_t i = 0; i < ShortText::Capacity; ++i) text.chars[i] = static_cast<char>('A' + i);
  text.size = size;
  return text;
}

// The filler that leaves `room` bytes free, put in the ordinary way.
void fill(HeldBytes& bytes, std::size_t room) {
  const std::string filler(HeldBytes::Size - room, 'x');
  bytes.append(filler);
}

}  // namespace

// The short-text fast path against its plain twin, on every room near the end of the buffer:
// where it takes the text, the held bytes are those of append and appendLineEnd; where it does
// not, nothing has changed and the twin still has room for the text.
TEST(HeldBytes, AShortTextHoldsWhatTheOrdinaryWayWould) {
  for (std::size_t room = 0; room <= 3 * ShortText::Capacity; ++room) {
    for (std::size_t size = 1; size <= ShortText::Capacity; ++size) {
      for (bool lineEnd : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "room " << room << ", size " << size << ", line end " << lineEnd);
        HeldBytes fast;
        HeldBytes plain;
        fill(fast, room);
        fill(plain, room);
        const ShortText text = shortText(size);
        const bool taken = fast.putShortText(text, lineEnd);
        EXPECT_EQ(taken, room >= 2 * ShortText::Capacity);
        if (!taken) {
          EXPECT_EQ(fast.room(), room);
          continue;
        }
        plain.append(text.view());
        if (lineEnd) plain.appendLineEnd();
        EXPECT_EQ(fast.contents(), plain.contents());
        EXPECT_EQ(fast.room(), plain.room());
      }
    }
  }
}

TEST(HeldBytes, ClearedBytesStartAgainAtTheFront) {
  HeldBytes bytes;
  bytes.append("abc");
  bytes.appendLineEnd();
  EXPECT_EQ(bytes.contents(), "abc\r\n");
  bytes.clear();
  EXPECT_EQ(bytes.room(), HeldBytes::Size);
  ASSERT_TRUE(bytes.putShortText(shortText(3), true));
  EXPECT_EQ(bytes.contents(), "ABC\r\n");
}
