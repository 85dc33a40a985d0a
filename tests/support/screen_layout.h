// The tool's own texts as the screen shows them, and the rows of a complete run, for the tests
// that read the screen back (in process or from a terminal).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline constexpr std::string_view Title = "Make indexed frequency data file";
inline constexpr std::string_view CountPrompt = "Number of items            : ";
inline constexpr std::string_view FilePrompt = "Raw data file [sorted.txt] : ";
inline constexpr std::string_view CountingLine = "Counting records...        :";
inline constexpr std::string_view ClosingPrompt = "press enter to continue...";

// Rows 1 to 14 after a complete run on the default file, without trailing blanks: `items` as
// typed, the counters as shown.
std::vector<std::string> completeRunRows(int items, int records, int patterns);

}  // namespace testing_support
