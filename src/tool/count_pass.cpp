#include "tool/count_pass.h"

namespace tool {
namespace {

using services::FileMode;
using services::FileUse;
using services::LineEnd;
using services::NoLineEnd;
using services::Screen;

// The raw data file is held against both output names before either output file is opened: a
// run that must end with "File already open" creates, cuts and locks nothing. Each name's
// refusal is raised where its open would have raised it.
void openFiles(services::RunContext& ctx, ToolVariables& v, DataFileChecks& checks) {
  ctx.channels.openChannel(v.RawFileName, RawDataChannel, -1, FileMode::Input);
  v.RawFileState = ctx.channels.fileState(RawDataChannel);
  checks.rawFileOpened(RawDataChannel);
  const auto scratchSite = services::CallSite::current();
  const auto resultSite = services::CallSite::current();
  ctx.channels.checkFreeForOutput(v.ScratchFileName, scratchSite);
  ctx.channels.checkFreeForOutput(v.ResultFileName, resultSite);
  ctx.channels.openChannel(v.ScratchFileName, ScratchChannel, -1, FileMode::Output,
                           FileUse::Scratch, scratchSite);
  ctx.channels.openChannel(v.ResultFileName, ResultChannel, -1, FileMode::Output, FileUse::Ordinary,
                           resultSite);
}

// A 16-bit count that silently wrapped would write a wrong result, so the count stops with
// "Overflow" at the first record beyond what the run pass can number. Kept out of line: within
// the driver the loop shares the registers of everything around it, and takes more instructions
// a line.
[[gnu::noinline]] void countRecords(services::RunContext& ctx, ToolVariables& v) {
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

// The count and the records must come from one file: a raw data file replaced, appended to or
// written again since the count pass opened it would give a result that matches neither.
void checkRawDataUnchanged(services::RunContext& ctx, const ToolVariables& v,
                           services::CallSite site) {
  if (ctx.channels.fileState(RawDataChannel) != v.RawFileState)
    services::raiseError(services::ErrorCode::PathFileAccessError, site);
}

void openFilesAndCount(services::RunContext& ctx, ToolVariables& v, DataFileChecks& checks) {
  openFiles(ctx, v, checks);
  ctx.screen.locate(5, 1);
  printText(ctx.print(), Screen, "Counting records...        :", NoLineEnd);
  countRecords(ctx, v);
  checks.countEnded(RawDataChannel, v.RecordCount, v.LineBuffer.empty());
  ctx.channels.closeChannel(RawDataChannel);
  // A regular file the count pass read must be one again; a stream is read as it comes.
  ctx.channels.openChannel(v.RawFileName, RawDataChannel, -1, FileMode::Input,
                           v.RawFileState ? FileUse::ReadAgain : FileUse::Ordinary);
  checkRawDataUnchanged(ctx, v);
  printInteger(ctx.print(), Screen, v.RecordCount, LineEnd);
}

}  // namespace tool
