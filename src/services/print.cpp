#include "services/print.h"

#include <algorithm>

#include "services/channels.h"
#include "services/screen.h"

namespace services {
namespace {

constexpr int MaxPatternWidth = 24;

std::string decimalDigits(int16_t value) {
  // The magnitude of -32768 does not fit 16 bits.
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return digits;
}

std::string signedDigits(int16_t value) {
  return value < 0 ? "-" + decimalDigits(value) : decimalDigits(value);
}

// A one-position field cannot hold a five-digit negative number even with the "%" mark and the
// digits behind it counted as overflow, so the value is given to one significant digit with a
// power of ten: -32768 becomes "%-3E+04".
std::string exponentOverflow(int16_t value) {
  std::string digits = decimalDigits(value);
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

void checkPattern(std::string_view pattern, const CallSite& site) {
  bool onlyDigitMarks =
      std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == '#'; });
  if (pattern.empty() || pattern.size() > MaxPatternWidth || !onlyDigitMarks)
    raise(ErrorCode::IllegalFunctionCall, site);
}

void selectTarget(PrintServices out, PrintTarget target, const CallSite& site) {
  if (!target.toScreen) out.channels.selectForOutput(target.channel, site);
}

// A text or number that would not fit the rest of the screen line starts on the next one,
// unless the cursor already stands at the start of a line.
void applyFitRule(TextScreen& screen, std::size_t length) {
  int column = screen.cursorColumn();
  std::size_t room = static_cast<std::size_t>(TextScreen::Width + 1 - column);
  if (length > room && column > 1) screen.newLine();
}

void writeItem(PrintServices out, PrintTarget target, std::string_view item, PrintEnding ending,
               const CallSite& site) {
  if (target.toScreen) {
    out.screen.putText(item);
    if (ending == LineEnd) out.screen.newLine();
    return;
  }
  for (char c : item) out.channels.writeByte(target.channel, static_cast<uint8_t>(c), site);
  if (ending == LineEnd) out.channels.writeLineEnd(target.channel, site);
  out.channels.endPrint(target.channel, site);
}

}  // namespace

std::string formatFreeInteger(int16_t value) {
  return (value < 0 ? "-" : " ") + decimalDigits(value) + " ";
}

std::string formatDigitField(int width, int16_t value) {
  std::string text = signedDigits(value);
  auto fieldWidth = static_cast<std::size_t>(std::max(width, 0));
  if (text.size() <= fieldWidth) return std::string(fieldWidth - text.size(), ' ') + text;
  if (width == 1 && text.size() > 5) return exponentOverflow(value);
  return "%" + text;
}

void printText(PrintServices out, PrintTarget target, std::string_view text, PrintEnding ending,
               CallSite site) {
  selectTarget(out, target, site);
  if (target.toScreen) applyFitRule(out.screen, text.size());
  writeItem(out, target, text, ending, site);
}

void printInteger(PrintServices out, PrintTarget target, int16_t value, PrintEnding ending,
                  CallSite site) {
  selectTarget(out, target, site);
  std::string item = formatFreeInteger(value);
  if (target.toScreen) applyFitRule(out.screen, item.size());
  writeItem(out, target, item, ending, site);
}

void printUsing(PrintServices out, PrintTarget target, std::string_view pattern, int16_t value,
                PrintEnding ending, CallSite site) {
  selectTarget(out, target, site);
  checkPattern(pattern, site);
  writeItem(out, target, formatDigitField(static_cast<int>(pattern.size()), value), ending, site);
}

}  // namespace services
