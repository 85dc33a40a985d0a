#include "tool/result_file.h"

#include "services/process.h"
#include "tool/count_pass.h"
#include "tool/formats.h"

namespace tool {
namespace {

using services::Channel;
using services::FileMode;
using services::FileUse;
using services::LineEnd;
using services::NoLineEnd;
using services::Screen;

// The scratch file's lines one by one: the plain twin of the copy by blocks, and the way of a
// scratch file that is not as the run's close left it.
void copyResultLineByLine(services::RunContext& ctx, ToolVariables& v) {
  for (v.RecordNumber = 1; v.RecordNumber <= v.UniqueCount; ++v.RecordNumber) {
    ctx.channels.readLine(ScratchChannel, v.LineBuffer);
    printText(ctx.print(), Channel(ResultChannel), v.LineBuffer, LineEnd);
  }
}

// The scratch file, written by the run pass, is read back into the result behind its count.
void writeResult(services::RunContext& ctx, ToolVariables& v) {
  ctx.channels.closeChannel(ScratchChannel);
  ctx.channels.openChannel(v.ScratchFileName, ScratchChannel, -1, FileMode::Input,
                           FileUse::Scratch);
  writeCountLine(ctx, ResultChannel, v.UniqueCount);
  if (ctx.channels.copyScratchAsWritten(ScratchChannel, ResultChannel))
    v.RecordNumber = static_cast<int16_t>(v.UniqueCount + 1);
  else
    copyResultLineByLine(ctx, v);
  ctx.channels.closeChannel(ScratchChannel);
}

void showSummary(services::RunContext& ctx, ToolVariables& v) {
  // Column 8 leaves room for the six-digit counters that the run pass shows from column 1 of these
  // rows.
  ctx.screen.locate(v.CounterRow, 8);
  printText(ctx.print(), Screen, "raw data records", LineEnd);
  ctx.screen.locate(static_cast<int16_t>(v.CounterRow + 1), 8);
  printText(ctx.print(), Screen, "unique response patterns", LineEnd);
  ctx.screen.locate(static_cast<int16_t>(v.CounterRow + 3), 1);
  printText(ctx.print(), Screen, "Results written to file: ", NoLineEnd);
  printText(ctx.print(), Screen, v.ResultFileName, LineEnd);
  printText(ctx.print(), Screen, " ", LineEnd);
  printText(ctx.print(), Screen, "Done!", LineEnd);
  printText(ctx.print(), Screen, " ", LineEnd);
}

void cleanUp(services::RunContext& ctx) {
  ctx.channels.closeChannel(RawDataChannel);
  ctx.channels.closeChannel(ResultChannel);
  services::runCommand(ctx, "del " + std::string(ScratchFile));
}

}  // namespace

void writeResultAndCleanUp(services::RunContext& ctx, ToolVariables& v) {
  // Must come before cleanUp closes the raw data channel, and before the result file gets its
  // first byte.
  checkRawDataUnchanged(ctx, v);
  writeResult(ctx, v);
  showSummary(ctx, v);
  cleanUp(ctx);
}

}  // namespace tool
