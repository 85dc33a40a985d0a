// The byte forms of the tool's files: a raw data record read as numeric fields, and the scratch
// and result lines written with the print operations.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "services/context.h"
#include "services/print.h"

namespace tool {

// Reads `itemCount` numeric fields into positions 1 to itemCount of `pattern`.
// Returns where the record's line ends fell (RecordLines::lineEnds: bit 1 for the last item);
// `lines` and `watch` as for ChannelTable::readIntegers.
uint64_t readRawDataRecord(services::RunContext& ctx, int16_t channel, int16_t itemCount,
                           std::vector<int16_t>& pattern, services::RecordLines& lines,
                           services::FieldWatch* watch,
                           services::CallSite site = services::CallSite::current());

// The same line as writePatternLine, one print operation per field: the plain twin, and the way
// of a line that does not fit the buffer's room or has a value too wide for its field.
void writePatternLineByItems(services::RunContext& ctx, int16_t channel, int16_t itemCount,
                             const std::vector<int16_t>& pattern, int16_t runLength,
                             services::CallSite site = services::CallSite::current());

// One PatternLine: each item in "##", then the run length in "#####" and a line end; written
// into the channel's buffer as a whole when it has room and every value fits its field. Inline,
// so that the run pass makes the line where it opens a run: a call for every run of a file of
// distinct records cost a sixth of the line's work.
inline void writePatternLine(services::RunContext& ctx, int16_t channel, int16_t itemCount,
                             const std::vector<int16_t>& pattern, int16_t runLength,
                             services::CallSite site = services::CallSite::current()) {
  const auto items = std::span(pattern).subspan(1, static_cast<std::size_t>(itemCount));
  if (services::putTwoDigitLine(ctx.channels, channel, items, 5, runLength)) return;
  writePatternLineByItems(ctx, channel, itemCount, pattern, runLength, site);
}

// The CountLine: the number of runs in the free integer format and a line end.
void writeCountLine(services::RunContext& ctx, int16_t channel, int16_t uniqueCount,
                    services::CallSite site = services::CallSite::current());

}  // namespace tool
