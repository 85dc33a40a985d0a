// The bytes a byte stream output holds before it writes them out: the short-text and short-line
// fast paths against the ordinary appends at every room near the end of the buffer, and a clear.
#include "services/held_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using services::HeldBytes;
using services::ShortLine;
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

// A counter's line, its text and line end in one word, against the same two appends, on every
// room near the end of the buffer: taken while the whole word has room, and then the bytes
// held are the text and its line end alone.
TEST(HeldBytes, AShortLineHoldsWhatTheOrdinaryWayWould) {
  for (std::size_t room = 0; room <= 3 * ShortText::Capacity; ++room) {
    for (std::size_t size = 1; size <= ShortLine::MaxText; ++size) {
      SCOPED_TRACE(testing::Message() << "room " << room << ", size " << size);
      HeldBytes fast;
      HeldBytes plain;
      fill(fast, room);
      fill(plain, room);
      ShortLine line{};
      const ShortText text = shortText(size);
      std::memcpy(&line.bytes, text.chars.data(), sizeof line.bytes);
      const uint64_t lineEnd = uint64_t{0x0A0D} << 8 * size;
      line.bytes = (line.bytes & ((uint64_t{1} << 8 * size) - 1)) | lineEnd;
      line.textSize = size;
      const bool taken = fast.putShortLine(line);
      EXPECT_EQ(taken, room >= sizeof line.bytes);
      if (!taken) {
        EXPECT_EQ(fast.room(), room);
        continue;
      }
      plain.append(text.view());
      plain.appendLineEnd();
      EXPECT_EQ(fast.contents(), plain.contents());
      EXPECT_EQ(fast.room(), plain.room());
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
