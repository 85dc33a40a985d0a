/*
 * Reads one record of the raw data and writes the lines that hold a pattern or a count. Patterns
 * are indexed from 1 to itemCount, so a vector passed in needs at least itemCount + 1 elements.
 * The caller's call site goes along with each read and print.
 */
#include "tool/formats.h"

#include <span>

#include "services/print.h"

namespace tool {

using services::Channel;
using services::LineEnd;
using services::NoLineEnd;

uint64_t readRawDataRecord(services::RunContext& ctx, int16_t channel, int16_t itemCount,
                           std::vector<int16_t>& pattern, services::RecordLines& lines,
                           services::FieldWatch* watch, services::CallSite site) {
  // One readInteger per position; the channel is selected once for the record.
  return ctx.channels.readIntegers(
      channel, std::span(pattern).subspan(1, static_cast<std::size_t>(itemCount)), lines, watch,
      site);
}

void writePatternLineByItems(services::RunContext& ctx, int16_t channel, int16_t itemCount,
                             const std::vector<int16_t>& pattern, int16_t runLength,
                             services::CallSite site) {
  const services::PrintServices out = ctx.print();
  // Each item is printed without a line end, and the run length closes the line: three items make
  // four prints and one line.
  for (int16_t position = 1; position <= itemCount; ++position)
    printUsing(out, Channel(channel), "##", pattern[position], NoLineEnd, site);
  printUsing(out, Channel(channel), "#####", runLength, LineEnd, site);
}

void writeCountLine(services::RunContext& ctx, int16_t channel, int16_t uniqueCount,
                    services::CallSite site) {
  printInteger(ctx.print(), Channel(channel), uniqueCount, LineEnd, site);
}

}  // namespace tool
