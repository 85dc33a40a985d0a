// Texts as tests compare them: rows without their trailing blanks, and the first line where two
// large files part.
#pragma once

#include <string>
#include <string_view>

#include "services/screen.h"

namespace testing_support {

// The text as a terminal's capture shows a row: without trailing blanks.
std::string withoutTrailingBlanks(std::string_view text);
// Row `row` of the model, without trailing blanks.
std::string trimmedRow(const services::TextScreen& screen, int row);

// `value` in a field of `width` columns, blanks before it, as the tool's counters and the
// pattern lines show numbers; a value wider than the field is not cut.
std::string rightAligned(int value, std::size_t width);

// "" when the two are equal; otherwise the number of the first line (ended by LF) in which they
// differ and both versions of it, with control bytes shown as escapes.
std::string firstDifferingLine(std::string_view actual, std::string_view expected);

}  // namespace testing_support
