/*
 * Formats and compares text for test assertions, turning a mismatch between large texts into one
 * readable line.
 */
#include "support/text.h"

#include <algorithm>
#include <cstdio>

namespace testing_support {
namespace {

// The line keeps its LF, so a missing final line end shows up in the message.
std::string_view lineAt(std::string_view text, std::size_t start) {
  if (start >= text.size()) return "(no line)";
  auto end = text.find('\n', start);
  return text.substr(start,
                     end == std::string_view::npos ? std::string_view::npos : end + 1 - start);
}

std::string shown(std::string_view line) {
  std::string text = "\"";
  for (char c : line) {
    // Unsigned, so that byte 0xe9 prints as \xe9 and is not sign-extended.
    auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code < 127) {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", code);
      text += escape;
    }
  }
  return text + "\"";
}

}  // namespace

std::string withoutTrailingBlanks(std::string_view text) {
  auto end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string rightAligned(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  return std::string(width > digits.size() ? width - digits.size() : 0, ' ') + digits;
}

std::string trimmedRow(const services::TextScreen& screen, int row) {
  return withoutTrailingBlanks(screen.rowText(row));
}

std::string firstDifferingLine(std::string_view actual, std::string_view expected) {
  if (actual == expected) return "";
  // Stops at the end of the shorter text, so a pure prefix parts at its own length.
  auto parted = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  auto offset = static_cast<std::size_t>(parted.first - actual.begin());
  // The search starts before the offset, because an LF at the offset still belongs to the line it
  // ends. For "a\nb" against "a\nc" the offset is 2, the LF is found at 1, the line starts at 2
  // and is number 2.
  auto lineStart = actual.rfind('\n', offset == 0 ? 0 : offset - 1);
  lineStart = (lineStart == std::string_view::npos || offset == 0) ? 0 : lineStart + 1;
  auto lineNumber =
      1 + std::count(actual.begin(), actual.begin() + static_cast<long>(lineStart), '\n');
  // Both texts agree up to the offset, so one lineStart fits both.
  return "line " + std::to_string(lineNumber) + ": " + shown(lineAt(actual, lineStart)) +
         ", expected " + shown(lineAt(expected, lineStart)) + " (" + std::to_string(actual.size()) +
         " bytes, expected " + std::to_string(expected.size()) + ")";
}

}  // namespace testing_support
