#include "tool/run_pass.h"

#include <algorithm>

#include "tool/formats.h"
#include "tool/pattern_compare.h"

namespace tool {
namespace {

using services::LineEnd;

// The texts of the pass's two counters, kept between their prints.
struct Counters {
  services::CountedDigits records;
  services::CountedDigits runs;
};

// Inside the record loop: a call for each of the thousands of prints added instructions to
// every record.
[[gnu::always_inline]] inline void showCounter(services::PrintServices out, int16_t row,
                                               services::CountedDigits& counter, int16_t value) {
  locateAndPrintUsing(out, row, 1, "######", counter, value, LineEnd);
}

// The record is the same as the run when it agrees with the run's pattern at every position
// from 1 to ItemCount; the first record always opens a run.
void compareWithRun(ToolVariables& v) {
  const bool same =
      pattern_compare::agreeAt(v.CurrentPattern.data() + 1, v.RunPattern.data() + 1, v.ItemCount);
  v.SameFlag = same && v.RecordNumber != 1 ? 1 : 0;
}

void openNewRun(services::RunContext& ctx, services::PrintServices out, ToolVariables& v,
                DataFileChecks& checks, Counters& counters) {
  checks.runOpened(v.CurrentPattern.data() + 1);
  if (v.RecordNumber > 1)
    writePatternLine(ctx, ScratchChannel, v.ItemCount, v.RunPattern, v.RunLength);
  pattern_compare::copyPattern(v.RunPattern.data() + 1, v.CurrentPattern.data() + 1,
                               static_cast<std::size_t>(v.ItemCount));
  v.RunLength = 1;
  v.UniqueCount = static_cast<int16_t>(v.UniqueCount + 1);
  showCounter(out, static_cast<int16_t>(v.CounterRow + 1), counters.runs, v.UniqueCount);
}

}  // namespace

// Kept out of the driver, as is the count pass's loop, so that the record loop has the registers
// to itself.
[[gnu::noinline]] void runPatternPass(services::RunContext& ctx, ToolVariables& v,
                                      DataFileChecks& checks) {
  checks.runPassStarts(v.RecordCount, v.ItemCount, &v.RecordNumber);
  Counters counters;
  // The screen and the channels the counters print to, the same for the whole pass.
  const services::PrintServices out = ctx.print();
  for (v.RecordNumber = 1; v.RecordNumber <= v.RecordCount; ++v.RecordNumber) {
    showCounter(out, v.CounterRow, counters.records, v.RecordNumber);
    checks.recordRead(readRawDataRecord(ctx, RawDataChannel, v.ItemCount, v.CurrentPattern,
                                        checks.recordLines(), &checks));
    compareWithRun(v);
    if (v.SameFlag == 1)
      v.RunLength = static_cast<int16_t>(v.RunLength + 1);
    else
      openNewRun(ctx, out, v, checks, counters);
    if (v.RecordNumber == v.RecordCount)
      writePatternLine(ctx, ScratchChannel, v.ItemCount, v.RunPattern, v.RunLength);
  }
  checks.runPassEnded(RawDataChannel);
}

}  // namespace tool
