// The word-at-a-time scans and field reads of the file channels against their plain twins,
// which go byte by byte: every length around the word sizes and an odd byte at every place in
// the words, from a start on a word's boundary and from one off it. The bytes of each case lie
// on the heap, no more of them than the case holds, so that a read past them is a fault the
// sanitizers see.
#include "services/channel_scans.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace scans = services::channel_scans;
using scans::ShortField;

constexpr std::size_t LongestCase = 52;  // three blocks of sixteen bytes and a word more
constexpr std::size_t WordSize = 8;
// The words are loaded from wherever a scan starts, so one start off a word's boundary stands
// for them all.
constexpr std::size_t Prefixes[] = {0, 5};

// `prefix` bytes of no interest, then the case: the scan starts at `start()` and ends at `end()`,
// the end of the allocation.
class CaseBytes {
 public:
  CaseBytes(std::size_t prefix, std::string_view bytes) : prefix_(prefix), bytes_(prefix, '\r') {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  const uint8_t* start() const { return bytes_.data() + prefix_; }
  const uint8_t* end() const { return bytes_.data() + bytes_.size(); }
  std::size_t offsetOf(const uint8_t* at) const { return static_cast<std::size_t>(at - start()); }

 private:
  std::size_t prefix_;
  std::vector<uint8_t> bytes_;
};

std::string letters(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// Bytes that the word tests could take for a stop or a byte below a blank, and are neither; the
// high bytes are the ones the borrow of the word test reaches.
const std::string NearMisses = "\x01\x09\x1f \x7f\x80\xa0\xff";
const std::string Stops = std::string{'\r', '\n', '\0', '\x1a'};

TEST(ChannelScans, FindLineStopFindsThePlainTwinsStopAtEveryPlace) {
  for (std::size_t prefix : Prefixes)
    for (std::size_t length = 0; length <= LongestCase; ++length)
      for (std::size_t stopAt = 0; stopAt <= length; ++stopAt)
        for (char stop : Stops)
          for (std::size_t missAt = 0; missAt <= stopAt; ++missAt)
            for (char miss : NearMisses) {
              std::string text = letters(length);
              if (missAt < stopAt) text[missAt] = miss;
              if (stopAt < length) text[stopAt] = stop;
              // A second stop behind the first, which must not be the one found.
              if (stopAt + 1 < length) text[stopAt + 1] = '\n';
              const CaseBytes bytes(prefix, text);
              const uint8_t* plain = scans::findLineStopOneByOne(bytes.start(), bytes.end());
              const uint8_t* fast = scans::findLineStop(bytes.start(), bytes.end());
              ASSERT_EQ(bytes.offsetOf(plain), stopAt) << testing::PrintToString(text);
              ASSERT_EQ(bytes.offsetOf(fast), stopAt)
                  << testing::PrintToString(text) << " from offset " << prefix;
              if (missAt == stopAt) break;  // no near miss: one pass is enough
            }
}

TEST(ChannelScans, CopyBytesCopiesAsThePlainTwinAtEveryLength) {
  for (std::size_t size = 0; size <= LongestCase; ++size)
    for (std::size_t offset = 0; offset < WordSize; ++offset) {
      const std::string from = letters(size + offset);
      std::string plain(size + 2 * WordSize, '#');
      std::string fast = plain;
      scans::copyBytesOneByOne(plain.data() + offset, from.data() + offset, size);
      scans::copyBytes(fast.data() + offset, from.data() + offset, size);
      ASSERT_EQ(plain.substr(offset, size), from.substr(offset, size)) << size;
      ASSERT_EQ(fast, plain) << "size " << size << " at offset " << offset;
    }
}

struct KeptLineTake {
  bool taken = false;
  std::string line;
  bool operator==(const KeptLineTake&) const = default;
};

template <typename Take>
KeptLineTake keptLineTake(Take take, const CaseBytes& bytes, std::size_t keptLength) {
  KeptLineTake result{false, std::string(keptLength, 'k')};
  result.taken = take(bytes.start(), bytes.end(), result.line);
  return result;
}

// A line of the kept length, longer or shorter, with every line end, and an odd byte at every
// place in it. Both must take the same lines the same way; the fast path leaves every line
// under eight bytes to the byte rules.
TEST(ChannelScans, LineOfKeptLengthIsTakenAsByThePlainTwin) {
  const std::string endings[] = {"\r\n", "\r\nx", "\r", "\rx", "\n\r", "", "\r\r\n", "x\r\n"};
  const std::string oddBytes = Stops + NearMisses;
  std::size_t takenByBoth = 0;
  for (std::size_t keptLength = 0; keptLength <= LongestCase; ++keptLength)
    for (std::size_t lineLength : {keptLength, keptLength + 1, keptLength - 1}) {
      if (lineLength > LongestCase + 1) continue;  // below an empty line
      for (const std::string& ending : endings)
        for (std::size_t prefix : Prefixes)
          for (std::size_t oddAt = 0; oddAt <= lineLength; ++oddAt)
            for (char odd : oddBytes) {
              std::string text = letters(lineLength);
              if (oddAt < lineLength) text[oddAt] = odd;
              text += ending;
              const CaseBytes bytes(prefix, text);
              const auto plain =
                  keptLineTake(scans::takeLineOfKeptLengthOneByOne, bytes, keptLength);
              const auto fast = keptLineTake(scans::takeLineOfKeptLength, bytes, keptLength);
              auto what = [&] {
                return testing::PrintToString(text) + " kept " + std::to_string(keptLength) +
                       " from offset " + std::to_string(prefix);
              };
              if (keptLength < WordSize) {
                ASSERT_FALSE(fast.taken) << what();
              } else {
                ASSERT_EQ(fast.taken, plain.taken) << what();
                // A line refused keeps its length; its bytes are then the caller's to replace.
                ASSERT_EQ(fast.line.size(), keptLength) << what();
                if (fast.taken) {
                  ASSERT_EQ(fast.line, plain.line) << what();
                }
              }
              if (plain.taken) {
                ASSERT_EQ(plain.line, text.substr(0, keptLength)) << what();
              }
              takenByBoth += fast.taken;
              if (oddAt == lineLength) break;  // no odd byte: one pass is enough
            }
    }
  EXPECT_GT(takenByBoth, 0u);
}

std::string describe(const std::optional<ShortField>& field, const uint8_t* start) {
  if (!field) return "none";
  return std::to_string(field->value) + " then offset " + std::to_string(field->next - start) +
         (field->endsLine ? ", ending its line" : "");
}

// Every text of up to five bytes made of digits, the bytes beside them, a sign, blanks, commas
// and line ends: wherever the one-digit field takes one, the general short field takes the
// same, and shortField is the one or else the other.
TEST(ChannelScans, OneDigitFieldReadsAsTheGeneralShortField) {
  const std::string alphabet = "079/:- ,\r\nx";
  std::size_t takenByOneDigit = 0;
  std::vector<std::size_t> picks;
  for (std::size_t length = 0; length <= 5; ++length) {
    picks.assign(length, 0);
    for (;;) {
      std::string text;
      for (std::size_t pick : picks) text += alphabet[pick];
      const CaseBytes bytes(0, text);
      const auto fast = scans::oneDigitField(bytes.start(), bytes.end());
      const auto plain = scans::generalShortField(bytes.start(), bytes.end());
      const auto either = scans::shortField(bytes.start(), bytes.end());
      SCOPED_TRACE(testing::PrintToString(text));
      if (fast) {
        ++takenByOneDigit;
        ASSERT_EQ(describe(fast, bytes.start()), describe(plain, bytes.start()));
      }
      ASSERT_EQ(describe(either, bytes.start()), describe(plain, bytes.start()));
      std::size_t place = 0;
      while (place < length && ++picks[place] == alphabet.size()) picks[place++] = 0;
      if (place == length) break;
    }
  }
  EXPECT_GT(takenByOneDigit, 0u);
}

TEST(ChannelScans, ShortFieldsEndWhereTheFieldRulesEndThem) {
  struct Case {
    std::string_view text;
    std::optional<int> value;  // none: left to the general rules
    std::size_t next = 0;
  };
  const Case cases[] = {
      {"7 1", 7, 2},
      {"7\r\n1", 7, 3},
      {"7\rx", 7, 2},
      {"7 ,1", 7, 3},
      {"7  x", 7, 3},
      {"  -12,", -12, 6},
      {"9999 \r\n", 9999, 7},
      {"7,", 7, 2},
      {"12345 ", {}},
      {"7", {}},
      {"7 ", {}},
      {"7\r", {}},
      {"7x ", {}},
      {"- 1 ", {}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const CaseBytes bytes(0, c.text);
    const auto field = scans::shortField(bytes.start(), bytes.end());
    ASSERT_EQ(field.has_value(), c.value.has_value());
    if (!field) continue;
    EXPECT_EQ(field->value, *c.value);
    EXPECT_EQ(bytes.offsetOf(field->next), c.next);
  }
}

struct FourFieldsTake {
  bool taken = false;
  std::size_t next = 0;
  std::vector<int16_t> values = std::vector<int16_t>(4, -1);
  bool operator==(const FourFieldsTake&) const = default;
};

template <typename Take>
FourFieldsTake fourFieldsTake(Take take, const CaseBytes& bytes) {
  FourFieldsTake result;
  const uint8_t* at = bytes.start();
  result.taken = take(at, bytes.end(), result.values.data());
  result.next = bytes.offsetOf(at);
  return result;
}

testing::AssertionResult fourFieldsReadAlike(const std::string& text, std::size_t prefix = 0) {
  const CaseBytes bytes(prefix, text);
  const auto plain = fourFieldsTake(scans::takeFourOneDigitFieldsOneByOne, bytes);
  const auto fast = fourFieldsTake(scans::takeFourOneDigitFields, bytes);
  if (fast == plain) return testing::AssertionSuccess();
  return testing::AssertionFailure() << testing::PrintToString(text) << ": fast " << fast.taken
                                     << " " << testing::PrintToString(fast.values) << ", plain "
                                     << plain.taken << " " << testing::PrintToString(plain.values);
}

// Every byte value at every place of a record of four one-digit fields and the byte behind
// them, bytes that are near misses of a digit or a blank at every two places, and every length
// up to and past the nine bytes the fast path needs.
TEST(ChannelScans, FourOneDigitFieldsReadAsByThePlainTwin) {
  const std::string record = "1 2 3 4 5 6 7";
  for (std::size_t prefix = 0; prefix < WordSize; ++prefix)
    for (std::size_t length = 0; length <= record.size(); ++length)
      ASSERT_TRUE(fourFieldsReadAlike(record.substr(0, length), prefix));

  const CaseBytes usual(0, "0 9 5 7 8");
  const auto taken = fourFieldsTake(scans::takeFourOneDigitFields, usual);
  ASSERT_TRUE(taken.taken);
  EXPECT_EQ(taken.values, (std::vector<int16_t>{0, 9, 5, 7}));
  EXPECT_EQ(taken.next, 8u);

  const std::string bases[] = {"0 9 5 7 8", "3 3 3 3 x\r\n"};
  for (const std::string& base : bases)
    for (std::size_t place = 0; place < base.size(); ++place)
      for (int byte = 0; byte < 256; ++byte) {
        std::string text = base;
        text[place] = static_cast<char>(byte);
        ASSERT_TRUE(fourFieldsReadAlike(text));
      }

  const std::string nearMisses = "/:?@\x10\x19\x21\x1f\x30\x39\xa0\xb0\xb9 ,\r";
  for (std::size_t first = 0; first < 9; ++first)
    for (std::size_t second = first + 1; second < 9; ++second)
      for (char one : nearMisses)
        for (char other : nearMisses) {
          std::string text = "1 2 3 4 5";
          text[first] = one;
          text[second] = other;
          ASSERT_TRUE(fourFieldsReadAlike(text));
        }
}

// Runs of groups of four one-digit fields, taken with the byte behind only the last one looked
// at, against the twin that takes them group by group: a near miss, a stop or the buffer's end
// at every place of a record of up to four groups, and every limit on the groups.
TEST(ChannelScans, GroupsOfOneDigitFieldsReadAsByThePlainTwin) {
  const std::string record = "1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7";
  const std::string stops = "x ,\r\n/:\x1a";
  for (std::size_t length = 0; length <= record.size(); ++length)
    for (std::size_t place = 0; place <= length; ++place)
      for (char stop : stops)
        for (std::size_t groups = 0; groups <= 4; ++groups) {
          std::string text = record.substr(0, length);
          if (place < length) text[place] = stop;
          const CaseBytes bytes(0, text);
          std::vector<int16_t> fast(16, -1);
          std::vector<int16_t> plain(16, -1);
          const uint8_t* fastAt = bytes.start();
          const uint8_t* plainAt = bytes.start();
          const std::size_t fastTaken =
              scans::takeOneDigitFieldGroups(fastAt, bytes.end(), fast.data(), groups);
          const std::size_t plainTaken =
              scans::takeOneDigitFieldGroupsOneByOne(plainAt, bytes.end(), plain.data(), groups);
          ASSERT_EQ(fastTaken, plainTaken) << testing::PrintToString(text) << " " << groups;
          ASSERT_EQ(fastAt, plainAt) << testing::PrintToString(text) << " " << groups;
          fast.resize(4 * fastTaken);
          plain.resize(4 * plainTaken);
          ASSERT_EQ(fast, plain) << testing::PrintToString(text) << " " << groups;
        }
}

// A whole record of one-digit fields read at once, against the twin that takes its fields one
// by one: records of 1 to 30 fields (the longest, 30, is a pattern's most items), each with an
// odd byte at every place, cut short at every length, and from a start off a word's boundary.
TEST(ChannelScans, ARecordOfOneDigitFieldsReadsAsByThePlainTwin) {
  // Spelt with its length: the NUL among the odd bytes would end a plain literal.
  const std::string odd("x ,\r\n/:\x1a\0\t9", 11);
  std::size_t takenByBoth = 0;
  for (std::size_t count = 1; count <= 30; ++count) {
    std::string record;
    for (std::size_t field = 0; field < count; ++field)
      record += std::string(1, static_cast<char>('0' + (field * 7 + 3) % 10)) +
                (field + 1 < count ? " " : "\r\n");
    record += "5";  // the next record's first byte
    for (std::size_t length = 0; length <= record.size(); ++length)
      for (std::size_t place = 0; place <= length; ++place)
        for (char byte : odd) {
          std::string text = record.substr(0, length);
          if (place < length) text[place] = byte;
          for (std::size_t prefix : Prefixes) {
            const CaseBytes bytes(prefix, text);
            std::vector<int16_t> fast(count, -1);
            std::vector<int16_t> plain(count, -1);
            const uint8_t* fastAt = bytes.start();
            const uint8_t* plainAt = bytes.start();
            const bool fastTaken =
                scans::takeOneDigitRecord(fastAt, bytes.end(), fast.data(), count);
            const bool plainTaken =
                scans::takeOneDigitRecordOneByOne(plainAt, bytes.end(), plain.data(), count);
            const auto what = [&] {
              return testing::PrintToString(text) + " " + std::to_string(count);
            };
            ASSERT_EQ(fastTaken, plainTaken) << what();
            ASSERT_EQ(bytes.offsetOf(fastAt), bytes.offsetOf(plainAt)) << what();
            if (!fastTaken) continue;
            ASSERT_EQ(fast, plain) << what();
            ++takenByBoth;
          }
        }
  }
  // Every record whole, and those with a digit in place of a digit, are taken.
  EXPECT_GT(takenByBoth, 30U * 2);
}

}  // namespace
