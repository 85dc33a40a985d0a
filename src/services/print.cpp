#include "services/print.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "services/channels.h"
#include "services/screen.h"

namespace services {
namespace {

using digit_fields::MaxPatternWidth;
using digit_fields::putTwoDigitField;

// The general digit writer: the decimal digits of a value's magnitude, one at a time from the
// right, with a minus sign in front when asked for, held in place so that formatting a number
// takes no allocation.
class Digits {
 public:
  explicit Digits(int16_t value, bool withSign = false) {
    // The magnitude of -32768 does not fit 16 bits.
    int magnitude = value < 0 ? -static_cast<int>(value) : value;
    do {
      chars_[--first_] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (withSign && value < 0) chars_[--first_] = '-';
  }
  std::string_view text() const { return {chars_ + first_, sizeof chars_ - first_}; }

 private:
  char chars_[6] = {};
  std::size_t first_ = sizeof chars_;
};

// A digit field held in place: at most 24 positions, or the "%" form of a 16-bit value. Only
// the first `length_` characters are ever read, so the rest is left as it is.
class Field {  // NOLINT(cppcoreguidelines-pro-type-member-init)
 public:
  // Fields are a few positions long: plain loops beat calls into the C library here.
  void append(std::string_view text) {
    for (char c : text) chars_[length_++] = c;
  }
  void pad(std::size_t blanks) {
    for (; blanks > 0; --blanks) chars_[length_++] = ' ';
  }
  std::string_view text() const { return {chars_, length_}; }
  // Room for `size` more characters, for a fast path to build its field in.
  char* claim(std::size_t size) {
    if (size > sizeof chars_ - length_) return nullptr;
    char* at = chars_ + length_;
    length_ += size;
    return at;
  }

 private:
  char chars_[32];
  std::size_t length_ = 0;
};

// A one-position field cannot hold a five-digit negative number even with the "%" mark and the
// digits behind it counted as overflow, so the value is given to one significant digit with a
// power of ten: -32768 becomes "%-3E+04".
std::string exponentOverflow(int16_t value) {
  Digits magnitude(value);
  std::string_view digits = magnitude.text();
  int exponent = static_cast<int>(digits.size()) - 1;
  int leading = digits[0] - '0';
  if (digits.size() > 1 && digits[1] >= '5') ++leading;
  if (leading == 10) {
    leading = 1;
    ++exponent;
  }
  std::string text = "%-";
  text += static_cast<char>('0' + leading);
  text += "E+";
  text += static_cast<char>('0' + exponent / 10);
  text += static_cast<char>('0' + exponent % 10);
  return text;
}

// Right-aligned in the field, or "%" and the whole number when it does not fit. `width` is 1 to
// MaxPatternWidth.
Field digitField(int width, int16_t value) {
  auto fieldWidth = static_cast<std::size_t>(width);
  Field field;
  Digits digits(value, true);
  std::string_view text = digits.text();
  if (text.size() <= fieldWidth) {
    field.pad(fieldWidth - text.size());
  } else if (width == 1 && text.size() > 5) {
    field.append(exponentOverflow(value));
    return field;
  } else {
    field.append("%");
  }
  field.append(text);
  return field;
}

// The field width a pattern stands for, checked once per print operation after the target.
int patternWidth(std::string_view pattern, const CallSite& site) {
  const int width = digit_fields::widthOf(pattern);
  if (width == 0) raiseError(ErrorCode::IllegalFunctionCall, site);
  return width;
}

void checkWidth(int width, const CallSite& site) {
  if (width < 1 || width > static_cast<int>(MaxPatternWidth))
    raiseError(ErrorCode::IllegalFunctionCall, site);
}

// A text or number that would not fit the rest of the screen line starts on the next one,
// unless the cursor already stands at the start of a line.
bool startsOnNextLine(const TextScreen& screen, std::size_t length) {
  int column = screen.cursorColumn();
  std::size_t room = static_cast<std::size_t>(TextScreen::Width + 1 - column);
  return length > room && column > 1;
}

// The channel is looked up and checked once per operation, before anything is written.
void printItem(PrintServices out, PrintTarget target, std::string_view item, PrintEnding ending,
               const CallSite& site) {
  if (!target.toScreen) {
    out.channels.printItem(target.channel, item, ending == LineEnd, site);
    return;
  }
  out.screen.putText(
      item, {.before = startsOnNextLine(out.screen, item.size()), .after = ending == LineEnd});
}

void writeToChannel(ChannelTable::PrintItemWriter writer, int width, int16_t value,
                    PrintEnding ending) {
  if (putTwoDigitField(writer, width, value, ending)) return;
  // The buffer has no room for the field: it is built aside, the fast way where it can be.
  Field aside;
  if (!putTwoDigitField(aside, width, value, NoLineEnd)) aside = digitField(width, value);
  writer.write(aside.text(), ending == LineEnd);
}

}  // namespace

std::string formatFreeInteger(int16_t value) {
  std::string item(1, value < 0 ? '-' : ' ');
  Digits digits(value);
  item += digits.text();
  item += ' ';
  return item;
}

std::string formatDigitField(int width, int16_t value, CallSite site) {
  checkWidth(width, site);
  return std::string(digitField(width, value).text());
}

void printText(PrintServices out, PrintTarget target, std::string_view text, PrintEnding ending,
               CallSite site) {
  printItem(out, target, text, ending, site);
}

void printInteger(PrintServices out, PrintTarget target, int16_t value, PrintEnding ending,
                  CallSite site) {
  printItem(out, target, formatFreeInteger(value), ending, site);
}

void printUsingInGeneral(PrintServices out, PrintTarget target, std::string_view pattern,
                         int16_t value, PrintEnding ending, CallSite site) {
  if (target.toScreen) {
    printDigitFieldOnScreen(out.screen, patternWidth(pattern, site), value, ending);
    return;
  }
  ChannelTable::PrintItemWriter writer = out.channels.selectForOutput(target.channel, site);
  writeToChannel(writer, patternWidth(pattern, site), value, ending);
}

void printDigitFieldToChannel(ChannelTable& channels, int16_t channel, int width, int16_t value,
                              PrintEnding ending, CallSite site) {
  writeToChannel(channels.selectForOutput(channel, site), width, value, ending);
}

void locateAndPrintUsingInGeneral(PrintServices out, int16_t row, int16_t column,
                                  std::string_view pattern, CountedDigits& counter, int16_t value,
                                  PrintEnding ending, CallSite site) {
  const int width = digit_fields::widthOf(pattern);
  if (takesShortLineAt(row, column, width, ending) &&
      digit_fields::fitsCounterField(width, value)) {
    out.screen.writeShortLineAt(row, column, counter.line(width, value));
    return;
  }
  out.screen.locate(row, column, site);
  printUsing(out, Screen, pattern, counter, value, ending, site);
}

void printDigitFieldOnScreenInGeneral(TextScreen& screen, int width, int16_t value,
                                      PrintEnding ending) {
  screen.putText(digitField(width, value).text(), {.after = ending == LineEnd});
}

}  // namespace services
