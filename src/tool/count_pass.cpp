#include "tool/count_pass.h"

namespace tool {
namespace {

using services::FileMode;
using services::FileUse;
using services::LineEnd;
using services::NoLineEnd;
using services::Screen;

void openFiles(services::RunContext& ctx, ToolVariables& v) {
  ctx.channels.openChannel(v.RawFileName, RawDataChannel, -1, FileMode::Input);
  ctx.channels.openChannel(v.ScratchFileName, ScratchChannel, -1, FileMode::Output,
                           FileUse::Scratch);
  ctx.channels.openChannel(v.ResultFileName, ResultChannel, -1, FileMode::Output);
}

// A 16-bit count that silently wrapped would write a wrong result, so the count stops with
// "Overflow" at the first record beyond what the run pass can number.
void countRecords(services::RunContext& ctx, ToolVariables& v) {
  v.RecordCount = 0;
  while (true) {
    ctx.channels.readLine(RawDataChannel, v.LineBuffer);
    if (v.LineBuffer.empty()) break;
    if (v.RecordCount == MaxRecords)
      services::raiseError(services::ErrorCode::Overflow, services::CallSite::current());
    v.RecordCount = static_cast<int16_t>(v.RecordCount + 1);
    if (ctx.channels.endOfFile(RawDataChannel)) break;
  }
}

}  // namespace

void openFilesAndCount(services::RunContext& ctx, ToolVariables& v) {
  openFiles(ctx, v);
  ctx.screen.locate(5, 1);
  printText(ctx.print(), Screen, "Counting records...        :", NoLineEnd);
  countRecords(ctx, v);
  ctx.channels.closeChannel(RawDataChannel);
  ctx.channels.openChannel(v.RawFileName, RawDataChannel, -1, FileMode::Input);
  printInteger(ctx.print(), Screen, v.RecordCount, LineEnd);
}

}  // namespace tool
