#include "support/screen_layout.h"

namespace testing_support {
namespace {

std::string rightAligned(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  return std::string(width > digits.size() ? width - digits.size() : 0, ' ') + digits;
}

}  // namespace

std::vector<std::string> completeRunRows(int items, int records, int patterns) {
  return {std::string(Title),
          "",
          std::string(CountPrompt) + std::to_string(items),
          "Raw data file [sorted.txt] :",
          std::string(CountingLine) + " " + std::to_string(records),
          "",
          rightAligned(records, 6) + " raw data records",
          rightAligned(patterns, 6) + " unique response patterns",
          "",
          "Results written to file: patterns.txt",
          "",
          "Done!",
          "",
          std::string(ClosingPrompt)};
}

}  // namespace testing_support
