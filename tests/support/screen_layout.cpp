/*
 * Builds the expected screen of a complete run from the shared texts and three numbers.
 */
#include "support/screen_layout.h"

#include "support/text.h"

namespace testing_support {

// Element 0 is row 1. Counters are padded to six columns, so 42 records give four blanks, then "42
// raw data records".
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
