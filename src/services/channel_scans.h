// The scans and field reads that a file channel makes in the bytes of its buffer, word at a
// time, each beside its plain twin: a byte-by-byte function that does the same job and that
// the fast path must agree with wherever the fast path takes something (a unit test compares
// them over every offset and length that matters). Each works on the bytes from `at` (or
// `start`) up to `end` alone and reads nothing outside them. What the bytes mean, and what
// happens to a line or field that the fast paths leave, is the channels' own business.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "services/control_codes.h"
#include "services/number_fields.h"

namespace services::channel_scans {
// Internal to each file that includes them, like the channels' other helpers: with external
// linkage the optimiser inlines copyBytes otherwise, and the record loop takes one instruction
// more per record.
namespace {

// The fast paths read eight bytes as one word, the first of them in its low byte: the order of
// a little-endian machine, the only kind this program is built for.
static_assert(std::endian::native == std::endian::little, "built for little-endian machines");

// The bytes that the byte rules of lines and fields name.
constexpr uint8_t Nul = 0;
using ControlCode::CarriageReturn;
using ControlCode::EndOfData;
using ControlCode::LineFeed;
constexpr uint8_t Blank = 32;
constexpr uint8_t Comma = 44;

// The four bytes a line does not take as they are, as bits of one word: CR, LF, NUL, Ctrl-Z.
constexpr uint32_t LineStops = (uint32_t{1} << CarriageReturn) | (uint32_t{1} << LineFeed) |
                               (uint32_t{1} << Nul) | (uint32_t{1} << EndOfData);

constexpr bool isLineStop(uint8_t byte) {
  return byte < Blank && ((LineStops >> byte) & 1) != 0;
}

constexpr uint64_t EveryByte = 0x0101010101010101;
constexpr uint64_t HighBits = 0x8080808080808080;

inline uint64_t loadWord(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Marks the bytes of `word` below a blank in their high bits; none are marked when there are
// none. The lowest marked byte is the first one below a blank; those behind it may be marked by
// the borrow alone.
constexpr uint64_t bytesBelowBlank(uint64_t word) {
  return (word - EveryByte * Blank) & ~word & HighBits;
}

// ---- The first line stop ----

// The plain twin: the first byte from `at` on, before `end`, that a line does not take as it
// is: CR, LF, NUL or Ctrl-Z; `end` when there is none.
inline const uint8_t* findLineStopOneByOne(const uint8_t* at, const uint8_t* end) {
  while (at != end && !isLineStop(*at)) ++at;
  return at;
}

// The same, fast. All four stops lie below a blank, and a line holds few such bytes, so eight
// bytes at a time are first checked for any byte below a blank.
inline const uint8_t* findLineStop(const uint8_t* at, const uint8_t* end) {
  while (end - at >= 8) {
    const uint64_t below = bytesBelowBlank(loadWord(at));
    if (below == 0) {
      at += 8;
      continue;
    }
    at += std::countr_zero(below) / 8;
    // That byte lies below a blank, so it names a bit of LineStops.
    if ((LineStops >> *at) & 1) return at;
    ++at;
  }
  return findLineStopOneByOne(at, end);
}

// ---- Copying a line or a print item ----

// The plain twin: `size` bytes from `from` to `to`, one at a time.
inline void copyBytesOneByOne(char* to, const char* from, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
}

// The same, fast. The few bytes of a usual line or print item are copied in words, the last one
// overlapping the one before; longer ones are left to memcpy.
inline void copyBytes(char* to, const char* from, std::size_t size) {
  if (size >= 8 && size <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4 && size < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size != 0) {
    std::memcpy(to, from, size);
  }
}

// ---- A line of the kept length ----

// Whether the kept line's length of bytes from `start` is followed by a CR LF in the buffer.
inline bool lineEndAfter(const uint8_t* start, const uint8_t* end, std::size_t length) {
  return static_cast<std::size_t>(end - start) >= length + 2 && start[length] == CarriageReturn &&
         start[length + 1] == LineFeed;
}

// The lines of a file mostly have the same length as the one before them. The plain twin: when
// the bytes from `start` are a line as long as `line`, with a CR LF behind it and no byte below
// a blank in it, that line is copied over `line` and the answer is true. Otherwise false, with
// `line` as long as it was (the fast way may have copied bytes over it). A line that holds a byte
// below a blank is left to the byte rules, though only four of those bytes end or change a line.
inline bool takeLineOfKeptLengthOneByOne(const uint8_t* start, const uint8_t* end,
                                         std::string& line) {
  const std::size_t length = line.size();
  if (!lineEndAfter(start, end, length)) return false;
  for (std::size_t at = 0; at < length; ++at)
    if (start[at] < Blank) return false;
  for (std::size_t at = 0; at < length; ++at) line[at] = static_cast<char>(start[at]);
  return true;
}

// Sixteen bytes as one value, for the long lines: a line of 30 items is checked in four steps.
using Block = uint8_t __attribute__((vector_size(16)));

inline Block loadBlock(const uint8_t* at) {
  Block block;
  std::memcpy(&block, at, sizeof block);
  return block;
}

// Whether any of the sixteen bytes lies below a blank.
inline bool anyBelowBlank(Block block) {
  const Block marks = reinterpret_cast<Block>(block < Blank);
  uint64_t halves[2];
  std::memcpy(halves, &marks, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The fast way of a line over sixteen bytes: each sixteen bytes copied as their lowest bytes are
// kept, the last ones overlapping those before, so the line's bytes are read once. A line under
// sixteen bytes is refused. A line refused for a byte below a blank keeps its length, but its
// bytes are the copied ones: the caller takes the line anew then.
inline bool takeLongLineOfKeptLength(const uint8_t* start, const uint8_t* end, std::string& line) {
  constexpr std::size_t Step = sizeof(Block);
  const std::size_t length = line.size();
  if (length < Step || !lineEndAfter(start, end, length)) return false;
  char* const to = line.data();
  const Block tail = loadBlock(start + length - Step);
  Block lowest = tail;
  for (std::size_t at = 0; at < length - Step; at += Step) {
    const Block block = loadBlock(start + at);
    lowest = block < lowest ? block : lowest;
    std::memcpy(to + at, &block, Step);
  }
  std::memcpy(to + length - Step, &tail, Step);
  return !anyBelowBlank(lowest);
}

// The same as the plain twin, fast. A line of eight to sixteen bytes, the few items of a short
// record, is settled from the two words that cover it. A line under eight bytes is left to the
// byte rules (false), though the twin may take it.
inline bool takeLineOfKeptLength(const uint8_t* start, const uint8_t* end, std::string& line) {
  const std::size_t length = line.size();
  // Unsigned: a length below 8 wraps to a huge value and goes the long way too.
  if (length - 8 > 8) return takeLongLineOfKeptLength(start, end, line);
  if (!lineEndAfter(start, end, length)) return false;
  const uint64_t head = loadWord(start);
  const uint64_t tail = loadWord(start + length - 8);
  if ((bytesBelowBlank(head) | bytesBelowBlank(tail)) != 0) return false;
  char* const to = line.data();
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + length - 8, &tail, sizeof tail);
  return true;
}

// ---- Short numeric fields ----

// A short decimal field read straight from the bytes `at` to `end` of the buffer: blanks, the
// number, then a comma, blanks or a line end, all already in the buffer. The result holds where
// the next field starts. Anything else is left for the general field rules, which give the same
// value and stop at the same place.
struct ShortField {
  int16_t value;
  const uint8_t* next;
  bool endsLine;  // the field took the CR that ends its line
};

// The plain twin of the one-digit field below: any short field, byte by byte.
inline std::optional<ShortField> generalShortField(const uint8_t* at, const uint8_t* end) {
  while (at != end && *at == Blank) ++at;
  const auto number = readShortDecimal(at, end);
  if (!number) return std::nullopt;
  at = number->end;
  if (at == end) return std::nullopt;
  const bool afterBlank = *at == Blank;
  if (afterBlank) {
    do {
      if (++at == end) return std::nullopt;
    } while (*at == Blank);
  }
  if (*at == Comma) return ShortField{number->value, at + 1, false};
  if (*at == CarriageReturn) {
    if (++at == end) return std::nullopt;
    return ShortField{number->value, *at == LineFeed ? at + 1 : at, true};
  }
  // Behind blanks any other byte starts the next read; directly behind the digits it means the
  // field goes on, or ends in a way the general rules deal with.
  if (afterBlank) return ShortField{number->value, at, false};
  return std::nullopt;
}

// Nearly every field of a raw data file is one digit with a blank or a line end behind it; that
// case is settled from three bytes. It takes fewer fields than its twin, and those alike.
inline std::optional<ShortField> oneDigitField(const uint8_t* at, const uint8_t* end) {
  if (end - at < 3) return std::nullopt;
  const unsigned digit = at[0] - unsigned{'0'};
  if (digit > 9) return std::nullopt;
  const auto value = static_cast<int16_t>(digit);
  if (at[1] == CarriageReturn) return ShortField{value, at[2] == LineFeed ? at + 3 : at + 2, true};
  if (at[1] == Blank && at[2] != Blank && at[2] != Comma && at[2] != CarriageReturn)
    return ShortField{value, at + 2, false};
  return std::nullopt;
}

// The one-digit field first, then any short one.
inline std::optional<ShortField> shortField(const uint8_t* at, const uint8_t* end) {
  if (auto field = oneDigitField(at, end)) return field;
  return generalShortField(at, end);
}

// The plain twin of the four fields below: four one-digit fields, each with a single blank
// behind it, and a byte behind the last blank that starts another field, as oneDigitField
// would take them one by one. On success `at` moves past them and `values` holds them.
inline bool takeFourOneDigitFieldsOneByOne(const uint8_t*& at, const uint8_t* end,
                                           int16_t* values) {
  if (end - at < 9) return false;
  for (std::size_t field = 0; field < 4; ++field) {
    const unsigned digit = at[2 * field] - unsigned{'0'};
    if (digit > 9 || at[2 * field + 1] != Blank) return false;
  }
  const uint8_t next = at[8];
  if (next == Blank || next == Comma || next == CarriageReturn) return false;
  for (std::size_t field = 0; field < 4; ++field)
    values[field] = static_cast<int16_t>(at[2 * field] - '0');
  at += 8;
  return true;
}

// Four one-digit fields with a blank behind each, read as one word of four 16-bit lanes: a
// digit in the low byte of each and a blank in the high one. Taking '0' and a blank away by
// exclusive or leaves every lane of such bytes between 0 and 9 and every other lane above: the
// lanes are then the four values as they lie in memory.
constexpr uint64_t DigitBlankLanes = 0x2030203020302030;

// The lanes above 9 marked in their high twelve bits (AboveFifteen): lanes of 10 to 15 reach 16
// with 6 added, and no lane carries into the next one unless it is above 15 already. The marks
// of several words may be gathered first and judged together.
constexpr uint64_t AboveFifteen = 0xfff0fff0fff0fff0;
constexpr uint64_t laneMarks(uint64_t lanes) {
  return lanes | (lanes + 0x0006000600060006);
}

// The four fields as their plain twin above takes them, fast, from one word.
inline bool takeFourOneDigitFields(const uint8_t*& at, const uint8_t* end, int16_t* values) {
  if (end - at < 9) return false;
  const uint64_t lanes = loadWord(at) ^ DigitBlankLanes;
  if ((laneMarks(lanes) & AboveFifteen) != 0) return false;
  const uint8_t next = at[8];
  if (next == Blank || next == Comma || next == CarriageReturn) return false;
  std::memcpy(values, &lanes, sizeof lanes);
  at += 8;
  return true;
}

// The plain twin of the groups below: takeFourOneDigitFieldsOneByOne again and again, at most
// `groups` times; the number of groups of four taken.
inline std::size_t takeOneDigitFieldGroupsOneByOne(const uint8_t*& at, const uint8_t* end,
                                                   int16_t* values, std::size_t groups) {
  std::size_t taken = 0;
  while (taken < groups && takeFourOneDigitFieldsOneByOne(at, end, values + 4 * taken)) ++taken;
  return taken;
}

// The same, fast: a group whose next group passes the lanes' test has a digit behind it, so only
// the byte behind the last group is looked at, once the run of groups ends; a last group that
// has a blank, comma or CR there is given back. The values of a group given back are left as
// they are, for the caller to read again.
inline std::size_t takeOneDigitFieldGroups(const uint8_t*& at, const uint8_t* end, int16_t* values,
                                           std::size_t groups) {
  const uint8_t* next = at;
  std::size_t taken = 0;
  // Each group needs its eight bytes and the one behind them in the buffer: how many may be
  // taken is known before the first.
  const auto room = end - at >= 9 ? static_cast<std::size_t>(end - at - 1) / 8 : 0;
  const std::size_t most = groups < room ? groups : room;
  while (taken < most) {
    const uint64_t lanes = loadWord(next) ^ DigitBlankLanes;
    if ((laneMarks(lanes) & AboveFifteen) != 0) break;
    std::memcpy(values + 4 * taken, &lanes, sizeof lanes);
    next += 8;
    ++taken;
  }
  if (taken > 0 && (*next == Blank || *next == Comma || *next == CarriageReturn)) {
    --taken;
    next -= 8;
  }
  at = next;
  return taken;
}

// ---- A whole record of one-digit fields ----

// The plain twin of the record below: `count` fields taken one by one as oneDigitField takes
// them, every one but the last with a blank behind it and the last with the CR LF that ends its
// line. On success `at` moves past the record and `values` holds its fields; otherwise `at` is
// as it was and `values` may hold some of them.
inline bool takeOneDigitRecordOneByOne(const uint8_t*& at, const uint8_t* end, int16_t* values,
                                       std::size_t count) {
  if (count == 0) return false;
  const uint8_t* next = at;
  for (std::size_t field = 0; field < count; ++field) {
    const auto taken = oneDigitField(next, end);
    const bool last = field + 1 == count;
    if (!taken || taken->endsLine != last || (last && taken->next != next + 3)) return false;
    values[field] = taken->value;
    next = taken->next;
  }
  at = next;
  return true;
}

// The same, fast: the usual record of a raw data file, whole in the buffer, read with one look at
// the room it needs. The fields with a blank behind them are judged four to a word as the field
// groups are (the last four overlap the word before when their number is not a multiple of
// four); the digit behind each blank is the next field's, which its own test or the last field's
// covers.
inline bool takeOneDigitRecord(const uint8_t*& at, const uint8_t* end, int16_t* values,
                               std::size_t count) {
  if (count == 0) return false;
  const std::size_t paired = count - 1;
  const std::size_t size = 2 * paired + 3;
  if (static_cast<std::size_t>(end - at) < size) return false;
  const unsigned lastDigit = at[2 * paired] - unsigned{'0'};
  if (lastDigit > 9 || at[2 * paired + 1] != CarriageReturn || at[2 * paired + 2] != LineFeed)
    return false;
  if (paired >= 4) {
    uint64_t marks = 0;
    auto takeFour = [&](std::size_t field) {
      const uint64_t lanes = loadWord(at + 2 * field) ^ DigitBlankLanes;
      marks |= laneMarks(lanes);
      std::memcpy(values + field, &lanes, sizeof lanes);
    };
    std::size_t field = 0;
    for (; field + 4 <= paired; field += 4) takeFour(field);
    if (field < paired) takeFour(paired - 4);
    if ((marks & AboveFifteen) != 0) return false;
  } else {
    for (std::size_t field = 0; field < paired; ++field) {
      const unsigned digit = at[2 * field] - unsigned{'0'};
      if (digit > 9 || at[2 * field + 1] != Blank) return false;
      values[field] = static_cast<int16_t>(digit);
    }
  }
  values[paired] = static_cast<int16_t>(lastDigit);
  at += size;
  return true;
}

}  // namespace
}  // namespace services::channel_scans
