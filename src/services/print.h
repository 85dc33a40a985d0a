// Print formatting: texts and 16-bit integers to the screen or to an output channel.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "services/channels.h"
#include "services/errors.h"
#include "services/screen.h"

namespace services {

enum class PrintEnding { LineEnd, NoLineEnd };
constexpr PrintEnding LineEnd = PrintEnding::LineEnd;
constexpr PrintEnding NoLineEnd = PrintEnding::NoLineEnd;

// The screen, or an output channel named by its number. It applies to one print operation.
struct PrintTarget {
  bool toScreen = true;
  int16_t channel = 0;
};
constexpr PrintTarget Screen{true, 0};
constexpr PrintTarget Channel(int16_t number) {
  return {false, number};
}

// Where print operations go: the run's screen and channel table.
struct PrintServices {
  TextScreen& screen;
  ChannelTable& channels;
};

std::string formatFreeInteger(int16_t value);
// `width` is the number of "#" in the pattern, 1 to 24; any other raises 5 "Illegal function
// call" at `site`. The general digit field: the plain twin of the fast paths in digit_fields.
std::string formatDigitField(int width, int16_t value, CallSite site = CallSite::current());

void printText(PrintServices out, PrintTarget target, std::string_view text, PrintEnding ending,
               CallSite site = CallSite::current());
void printInteger(PrintServices out, PrintTarget target, int16_t value, PrintEnding ending,
                  CallSite site = CallSite::current());

namespace digit_fields {

constexpr std::size_t MaxPatternWidth = 24;

// The fast paths below store whole words in the order of a little-endian machine, the only
// kind this program is built for.
static_assert(std::endian::native == std::endian::little, "built for little-endian machines");

// The last two positions of a field for each value from 0 to 99: a blank and "0" up to "99".
// A pair inside a longer number wants a "0" for that blank: the blank's code with 0x10 set is
// the code of "0", and every digit has that bit set already.
inline constexpr std::array<char, 200> TwoDigitEndings = [] {
  std::array<char, 200> endings{};
  for (int value = 0; value < 100; ++value) {
    endings[2 * value] = value < 10 ? ' ' : static_cast<char>('0' + value / 10);
    endings[2 * value + 1] = static_cast<char>('0' + value % 10);
  }
  return endings;
}();
static_assert((' ' | 0x10) == '0');

// The field width a pattern stands for; 0 for a pattern that printUsing refuses.
constexpr int widthOf(std::string_view pattern) {
  if (pattern.empty() || pattern.size() > MaxPatternWidth) return 0;
  for (char c : pattern)
    if (c != '#') return 0;
  return static_cast<int>(pattern.size());
}

// The fast paths of a digit field. Each writes exactly what the general field of
// formatDigitField, its plain twin, writes for the fields it takes.

// The usual item of a file, a value from 0 to 99 in a field of two or more positions, built
// straight in the channel's buffer when it has room. False when it has to go another way.
template <typename Output>
bool putTwoDigitField(Output& output, int width, int16_t value, PrintEnding ending) {
  if (value < 0 || value >= 100 || width < 2) return false;
  const auto blanks = static_cast<std::size_t>(width - 2);
  char* at = output.claim(blanks + 2 + (ending == LineEnd ? 2 : 0));
  if (!at) return false;
  for (std::size_t i = 0; i < blanks; ++i) *at++ = ' ';
  *at++ = TwoDigitEndings[2 * static_cast<std::size_t>(value)];
  *at++ = TwoDigitEndings[2 * static_cast<std::size_t>(value) + 1];
  if (ending == LineEnd) {
    *at++ = '\r';
    *at = '\n';
  }
  return true;
}

// A field of at most eight positions that holds the value's digits: the screen's counters.
inline bool fitsCounterField(int width, int16_t value) {
  // The smallest value that no longer fits a field of one to four positions; every
  // non-negative 16-bit value fits five.
  static constexpr int16_t TooWide[] = {0, 10, 100, 1000, 10000};
  return value >= 0 && width <= static_cast<int>(ShortText::Capacity) &&
         (width >= 5 || value < TooWide[width]);
}

// A counter field that fits: blanks and then the digits, built in a register and stored once,
// whole. The digits are gathered from the right: each pair to the left of the ones before it
// goes into the low bytes, which come first. Then the blanks are put in front.
inline ShortText counterFieldOfDigits(int width, int16_t value) {
  ShortText field;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  field.size = static_cast<std::size_t>(width);
  auto magnitude = static_cast<unsigned>(value);
  uint64_t digits = 0;
  int count = 0;
  auto pairOf = [](unsigned twoDigits) {
    uint16_t pair = 0;
    std::memcpy(&pair, &TwoDigitEndings[2 * twoDigits], 2);
    return uint64_t{pair};
  };
  while (magnitude >= 100) {
    digits = digits << 16 | pairOf(magnitude % 100) | 0x10;
    count += 2;
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    digits = digits << 16 | pairOf(magnitude);
    count += 2;
  } else {
    digits = digits << 8 | ('0' + magnitude);
    count += 1;
  }
  const int blanks = width - count;
  const uint64_t chars =
      digits << 8 * blanks | (0x2020202020202020ULL & ((uint64_t{1} << 8 * blanks) - 1));
  std::memcpy(field.chars.data(), &chars, sizeof chars);
  return field;
}

// The same; a value of one digit, a run's usual length, made here: blanks with the digit last.
inline ShortText counterField(int width, int16_t value) {
  const auto magnitude = static_cast<unsigned>(value);
  if (magnitude >= 10) return counterFieldOfDigits(width, value);
  ShortText field;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  field.size = static_cast<std::size_t>(width);
  const int shift = 8 * (width - 1);
  const uint64_t chars =
      (0x2020202020202020ULL & ~(uint64_t{0xFF} << shift)) | uint64_t{'0' + magnitude} << shift;
  std::memcpy(field.chars.data(), &chars, sizeof chars);
  return field;
}

// Four 16-bit values read as one word: the top bit of each, and the fifteen bits below it.
constexpr uint64_t TopBits = 0x8000800080008000ULL;
constexpr uint64_t LowBits = 0x7FFF7FFF7FFF7FFFULL;

// Whether every value fits a two-digit field as it is: 0 to 99. Four values are judged in one
// word: a value's top bit is set when it is negative, and the low fifteen bits lifted by
// 0x8000 - 100 set it when they reach 100, with no carry into the next value.
inline bool allFitTwoDigits(std::span<const int16_t> values) {
  constexpr uint64_t Lift = 0x7F9C7F9C7F9C7F9CULL;
  uint64_t marks = 0;
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    uint64_t four = 0;
    std::memcpy(&four, values.data() + i, sizeof four);
    marks |= four | ((four & LowBits) + Lift);
  }
  bool fit = (marks & TopBits) == 0;
  for (; i < values.size(); ++i) fit &= static_cast<uint16_t>(values[i]) < 100;
  return fit;
}

// The fields of four values from 0 to 99, one in each 16-bit lane of `four`, as eight codes:
// the tens by a multiply (v * 103 >> 10 is v / 10 below 179, and no lane reaches into the
// next), a blank for no tens, the ones behind them.
inline uint64_t fourTwoDigitFields(uint64_t four) {
  constexpr uint64_t Lanes = 0x0001000100010001ULL;
  const uint64_t tens = (four * 103 >> 10) & (0x000F * Lanes);
  const uint64_t ones = four - tens * 10;
  const uint64_t tensCodes = (0x0020 * Lanes) | ((tens + 0x000F * Lanes) & (0x0010 * Lanes)) | tens;
  return tensCodes | (ones | 0x0030 * Lanes) << 8;
}

// The fields of values from 0 to 9, the items of most files, four to a store: a blank in front of
// each code, which is the value lifted by the code of "0". Whether every value was so: a value's
// top bit is set when it is negative, and the low fifteen bits lifted by 0x8000 - 10 set it when
// they reach 10. The stores are made either way; when a value was not one digit the caller
// writes the fields again the two-digit way.
inline bool putOneDigitFields(char* at, std::span<const int16_t> values) {
  constexpr uint64_t Lift = 0x7FF67FF67FF67FF6ULL;
  constexpr uint64_t Codes = 0x3020302030203020ULL;
  uint64_t marks = 0;
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4, at += 8) {
    uint64_t four = 0;
    std::memcpy(&four, values.data() + i, sizeof four);
    marks |= four | ((four & LowBits) + Lift);
    const uint64_t eight = (four << 8) + Codes;
    std::memcpy(at, &eight, sizeof eight);
  }
  if (values.size() - i >= 2) {
    uint32_t two = 0;
    std::memcpy(&two, values.data() + i, sizeof two);
    marks |= two | ((two & static_cast<uint32_t>(LowBits)) + static_cast<uint32_t>(Lift));
    const uint32_t four = (two << 8) + static_cast<uint32_t>(Codes);
    std::memcpy(at, &four, sizeof four);
    i += 2;
    at += 4;
  }
  if (i < values.size()) {
    const auto one = static_cast<uint16_t>(values[i]);
    marks |= one | ((one & 0x7FFFU) + 0x7FF6U);
    const auto two = static_cast<uint16_t>((one << 8) + 0x3020U);
    std::memcpy(at, &two, sizeof two);
  }
  return (marks & TopBits) == 0;
}

// The fields of values that all fit two digits, four to a store.
inline char* putTwoDigitFields(char* at, std::span<const int16_t> values) {
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4, at += 8) {
    uint64_t four = 0;
    std::memcpy(&four, values.data() + i, sizeof four);
    const uint64_t eight = fourTwoDigitFields(four);
    std::memcpy(at, &eight, sizeof eight);
  }
  for (; i < values.size(); ++i, at += 2)
    std::memcpy(at, &TwoDigitEndings[2 * static_cast<std::size_t>(values[i])], 2);
  return at;
}

// The same, when every value fits two digits; false, with nothing written, when one does not.
// Kept out of line: the lines of most files take the one-digit way.
[[gnu::noinline]] inline bool putTwoDigitFieldsIfAllFit(char* at, std::span<const int16_t> values) {
  if (!allFitTwoDigits(values)) return false;
  putTwoDigitFields(at, values);
  return true;
}

}  // namespace digit_fields

// A line of "##" fields, one for each of `items`, then `last` in a field of `lastWidth` and a
// line end, put into the channel's buffer as one block: the bytes that one printUsing per field
// puts there, the last with LineEnd, and the same write-outs. A line that does not fit the
// buffer's room is built aside and goes in as one item. False, with nothing written, when the
// channel has no direct way, the line is longer than MaxWholeLineItems fields or a value does
// not fit its field; the caller then prints it field by field, its plain twin.
constexpr std::size_t MaxWholeLineItems = 64;
inline bool putTwoDigitLine(ChannelTable& channels, int16_t channel, std::span<const int16_t> items,
                            int lastWidth, int16_t last) {
  ChannelTable::DirectOutput* direct = channels.directOutput(channel);
  if (!direct || items.size() > MaxWholeLineItems ||
      !digit_fields::fitsCounterField(lastWidth, last))
    return false;
  const auto lastSize = static_cast<std::size_t>(lastWidth);
  const std::size_t size = 2 * items.size() + lastSize + 2;
  // Only the line's own bytes are filled and read.
  using Line = std::array<char, 2 * MaxWholeLineItems + ShortText::Capacity + 2>;
  Line aside;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  char* const claimed = direct->claim(size);
  char* at = claimed ? claimed : aside.data();
  // The fields of one-digit items are made as they are judged; any other line is judged again
  // for two digits and its fields made anew over the same bytes.
  if (!digit_fields::putOneDigitFields(at, items) &&
      !digit_fields::putTwoDigitFieldsIfAllFit(at, items)) {
    if (claimed) direct->giveBack(size);
    return false;
  }
  at += 2 * items.size();
  std::memcpy(at, digit_fields::counterField(lastWidth, last).chars.data(), lastSize);
  at[lastSize] = '\r';
  at[lastSize + 1] = '\n';
  if (!claimed) channels.printItem(channel, std::string_view(aside.data(), size), false);
  return true;
}

// A screen counter's digit text, kept from one print to the next: a value one above the last
// is counted up in the text by digits, any other formatted afresh by counterField, its plain
// twin, which every text equals. The text is held as one word, with a line end behind it when
// there is room for one (ShortLine), so that counting it up is a few operations on a register
// and the line is moved as it is.
class CountedDigits {
 public:
  // The field of a value that fits a field of `width` (digit_fields::fitsCounterField), for
  // the same width every time.
  ShortText text(int width, int16_t value) {
    advance(width, value);
    ShortText field;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::memcpy(field.chars.data(), &chars_, sizeof chars_);
    field.size = static_cast<std::size_t>(width);
    return field;
  }
  // The same field and a line end behind it, for a width of at most ShortLine::MaxText.
  ShortLine line(int width, int16_t value) {
    advance(width, value);
    return line(width);
  }
  // Nearly every print of a counter gives a value one above the last: nine times in ten only
  // its last digit goes up, and nine times in ten of the rest a nine turns to "0" and the digit
  // before it, or a blank, goes up. The step is taken when it is one of those, and line(width)
  // then has the field. Neither makes the field longer than it is, so the value fits as the
  // last one did.
  bool stepUp(int width, int16_t value) {
    if (value != next_) return false;
    const auto ones = static_cast<std::size_t>(width - 1);
    const auto* digits = reinterpret_cast<const unsigned char*>(&chars_);
    if (digits[ones] != '9') {
      chars_ += uint64_t{1} << 8 * ones;
    } else if (ones >= 1 && digits[ones - 1] != '9') {
      const uint64_t tens = digits[ones - 1] == ' ' ? '1' - ' ' : 1;
      chars_ += (tens << 8 * (ones - 1)) - (uint64_t{'9' - '0'} << 8 * ones);
    } else {
      return false;
    }
    next_ = value + 1;
    return true;
  }
  ShortLine line(int width) const { return {chars_, static_cast<std::size_t>(width)}; }

 private:
  void advance(int width, int16_t value) {
    if (stepUp(width, value)) return;
    if (value == next_)
      carry(8 * (width - 1));
    else
      formatAfresh(width, value);
    next_ = value + 1;
  }
  void formatAfresh(int width, int16_t value) {
    std::memcpy(&chars_, digit_fields::counterField(width, value).chars.data(), sizeof chars_);
    // The bytes above the field are of no meaning: the line end goes over them.
    if (width <= static_cast<int>(ShortLine::MaxText)) {
      const int above = 8 * width;
      chars_ = (chars_ & ((uint64_t{1} << above) - 1)) | uint64_t{0x0A0D} << above;
    }
  }
  // The nines at the end turn to zeros and the digit before them goes up, a blank to "1": the
  // value fits, so the last one had a blank before its digits if this one has a digit more.
  void carry(int shift) {
    uint64_t chars = chars_;
    while ((chars >> shift & 0xFF) == '9') {
      chars ^= uint64_t{'9' ^ '0'} << shift;
      shift -= 8;
    }
    chars += ((chars >> shift & 0xFF) == ' ' ? uint64_t{'1' - ' '} : uint64_t{1}) << shift;
    chars_ = chars;
  }
  uint64_t chars_ = 0;
  // One above the last value, once there is one; before that below every 16-bit value, so that
  // no value counts up from it.
  int next_ = INT16_MIN - 1;
};

// printUsing in every case: the target selected and checked, then the pattern, then the field
// written.
void printUsingInGeneral(PrintServices out, PrintTarget target, std::string_view pattern,
                         int16_t value, PrintEnding ending, CallSite site);
// A field of a checked `width` to a channel that is open for output.
void printDigitFieldToChannel(ChannelTable& channels, int16_t channel, int width, int16_t value,
                              PrintEnding ending, CallSite site);
// A field of a checked `width` on the screen, as one change of it: a counter field that holds
// its value's digits is written in place here, anything else the general way.
void printDigitFieldOnScreenInGeneral(TextScreen& screen, int width, int16_t value,
                                      PrintEnding ending);
[[gnu::always_inline]] inline void printDigitFieldOnScreen(TextScreen& screen, int width,
                                                           int16_t value, PrintEnding ending) {
  if (!digit_fields::fitsCounterField(width, value)) {
    printDigitFieldOnScreenInGeneral(screen, width, value, ending);
    return;
  }
  screen.writeShortText(digit_fields::counterField(width, value), ending == LineEnd);
}

// Most print operations of a run write a small value to a channel that an earlier operation has
// already selected: those go straight into its buffer, here where the caller's pattern is
// known, and everything else goes the general way. The screen's counters, the other frequent
// case, skip the general way's checks of the pattern too.
inline void printUsing(PrintServices out, PrintTarget target, std::string_view pattern,
                       int16_t value, PrintEnding ending, CallSite site = CallSite::current()) {
  const int width = digit_fields::widthOf(pattern);
  if (target.toScreen && width != 0) {
    printDigitFieldOnScreen(out.screen, width, value, ending);
    return;
  }
  ChannelTable::DirectOutput* direct =
      target.toScreen ? nullptr : out.channels.directOutput(target.channel);
  // A channel that has its direct way is open for output, so the pattern is checked next.
  if (!direct || width == 0) {
    printUsingInGeneral(out, target, pattern, value, ending, site);
    return;
  }
  if (!digit_fields::putTwoDigitField(*direct, width, value, ending))
    printDigitFieldToChannel(out.channels, target.channel, width, value, ending, site);
}

// printUsing of a counter: on the screen, a value that fits the pattern's field is counted up
// in the counter's text; everything else is printUsing with the pattern.
inline void printUsing(PrintServices out, PrintTarget target, std::string_view pattern,
                       CountedDigits& counter, int16_t value, PrintEnding ending,
                       CallSite site = CallSite::current()) {
  const int width = digit_fields::widthOf(pattern);
  if (target.toScreen && width != 0 && digit_fields::fitsCounterField(width, value)) {
    out.screen.writeShortText(counter.text(width, value), ending == LineEnd);
    return;
  }
  printUsing(out, target, pattern, value, ending, site);
}

// LOCATE row, column and then printUsing of a counter on the screen, in one step: the screen's
// counters, each at the start of its row, thousands of times a run. A field that fits the
// pattern and a line end, at a place the screen holdsShortLineAt, are written the fastest way;
// everything else, an error included, goes through locate and printUsing, its plain twin.
inline bool takesShortLineAt(int16_t row, int16_t column, int width, PrintEnding ending) {
  return ending == LineEnd && width != 0 && width <= static_cast<int>(ShortLine::MaxText) &&
         TextScreen::holdsShortLineAt(row, column, static_cast<std::size_t>(width));
}
// Every case but the usual one: a short line that needs more than its last digit stepped, and
// everything that goes through locate and printUsing.
[[gnu::noinline]] void locateAndPrintUsingInGeneral(PrintServices out, int16_t row, int16_t column,
                                                    std::string_view pattern,
                                                    CountedDigits& counter, int16_t value,
                                                    PrintEnding ending, CallSite site);
inline void locateAndPrintUsing(PrintServices out, int16_t row, int16_t column,
                                std::string_view pattern, CountedDigits& counter, int16_t value,
                                PrintEnding ending, CallSite site = CallSite::current()) {
  const int width = digit_fields::widthOf(pattern);
  if (takesShortLineAt(row, column, width, ending) && counter.stepUp(width, value)) {
    out.screen.writeShortLineAt(row, column, counter.line(width));
    return;
  }
  locateAndPrintUsingInGeneral(out, row, column, pattern, counter, value, ending, site);
}

}  // namespace services
