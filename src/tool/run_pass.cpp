#include "tool/run_pass.h"

#include "tool/formats.h"

namespace tool {
namespace {

using services::LineEnd;
using services::Screen;

void showCounter(services::RunContext& ctx, int16_t row, int16_t value) {
  ctx.screen.locate(row, 1);
  printUsing(ctx.print(), Screen, "######", value, LineEnd);
}

// The flag is kept locally while the positions are compared, so that the loop runs over the two
// patterns alone.
void compareWithRun(ToolVariables& v) {
  int16_t sameFlag = 1;
  const int16_t* current = v.CurrentPattern.data();
  const int16_t* run = v.RunPattern.data();
  for (int16_t position = 1; position <= v.ItemCount; ++position)
    if (current[position] != run[position]) sameFlag = 0;
  if (v.RecordNumber == 1) sameFlag = 0;
  v.SameFlag = sameFlag;
}

void openNewRun(services::RunContext& ctx, ToolVariables& v) {
  if (v.RecordNumber > 1)
    writePatternLine(ctx, ScratchChannel, v.ItemCount, v.RunPattern, v.RunLength);
  for (int16_t position = 1; position <= v.ItemCount; ++position)
    v.RunPattern[position] = v.CurrentPattern[position];
  v.RunLength = 1;
  v.UniqueCount = static_cast<int16_t>(v.UniqueCount + 1);
  showCounter(ctx, static_cast<int16_t>(v.CounterRow + 1), v.UniqueCount);
}

}  // namespace

void runPatternPass(services::RunContext& ctx, ToolVariables& v) {
  for (v.RecordNumber = 1; v.RecordNumber <= v.RecordCount; ++v.RecordNumber) {
    showCounter(ctx, v.CounterRow, v.RecordNumber);
    readRawDataRecord(ctx, RawDataChannel, v.ItemCount, v.CurrentPattern);
    compareWithRun(v);
    if (v.SameFlag == 1)
      v.RunLength = static_cast<int16_t>(v.RunLength + 1);
    else
      openNewRun(ctx, v);
    if (v.RecordNumber == v.RecordCount)
      writePatternLine(ctx, ScratchChannel, v.ItemCount, v.RunPattern, v.RunLength);
  }
}

}  // namespace tool
