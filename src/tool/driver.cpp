/*
 * Runs the tool's dialogue and its phases in a fixed order on one set of variables. The item count
 * is asked first, because it sizes the pattern tables and a rejected count skips all file work.
 * After an accepted count come the file name, the count pass, the run pass and the result, each
 * working on what the earlier ones left in the variables. Both outcomes meet at the closing
 * prompt.
 */
#include "tool/driver.h"

#include "tool/count_pass.h"
#include "tool/data_checks.h"
#include "tool/result_file.h"
#include "tool/run_pass.h"

namespace tool {
namespace {

using services::inputInteger;
using services::inputText;

void writeLine(services::TextScreen& screen, std::string_view text) {
  screen.putText(text, {.after = true});
}

// The variables come set up with the values their declarations give them; here only the screen.
void setUp(services::RunContext& ctx) {
  ctx.screen.setColour(7, 0);
  ctx.screen.clearScreen();
  ctx.screen.locate(1, 1);
  writeLine(ctx.screen, "Make indexed frequency data file");
  ctx.screen.putText("\r");
}

// Colour 7 on 0 is put back at the end so that the closing prompt does not appear in the error's
// colour.
void showCountError(services::RunContext& ctx, std::string_view message) {
  writeLine(ctx.screen, " ");
  ctx.screen.setColour(4, 0);
  writeLine(ctx.screen, message);
  ctx.screen.putText("\r");
  ctx.screen.setColour(7, 0);
}

// The count dialogue; false when the count is rejected.
bool askItemCount(services::RunContext& ctx, ToolVariables& v) {
  ctx.screen.locate(3, 1);
  v.ItemCount = inputInteger(ctx.editor, "Number of items            : ");
  if (v.ItemCount < 1) {
    showCountError(ctx, "<<Error>> Must have at least 1 item");
    return false;
  }
  // The limit itself is allowed: with ItemLimit 30, a count of 30 passes and 31 is refused.
  if (v.ItemLimit < v.ItemCount) {
    showCountError(ctx, "<<Error>> limit is " + std::to_string(v.ItemLimit) + " items");
    return false;
  }
  return true;
}

void askRawFileName(services::RunContext& ctx, ToolVariables& v) {
  // The extra element lets positions run from 1: a count of 3 gives four elements, 0 to 3.
  v.CurrentPattern.assign(v.ItemCount + 1, 0);
  v.RunPattern.assign(v.ItemCount + 1, 0);
  for (int16_t position = 1; position <= v.ItemCount; ++position) v.RunPattern[position] = 0;
  v.RunLength = 0;
  v.RawFileName = inputText(ctx.editor, "Raw data file [sorted.txt] : ");
  if (v.RawFileName.empty()) v.RawFileName = "sorted.txt";
}

void closingPrompt(services::RunContext& ctx, ToolVariables& v) {
  ctx.console.lastKeysFollow();
  v.LineBuffer = inputText(ctx.editor, "press enter to continue...");
}

}  // namespace

services::SequenceEnd runDriver(services::RunContext& ctx) {
  // Declared before checks, so it is destroyed after it and its values still exist while the
  // notices are written.
  ToolVariables v;
  // Notes what the raw data file showed when it goes, however the run ends.
  DataFileChecks checks(ctx);
  setUp(ctx);
  bool accepted = askItemCount(ctx, v);
  if (accepted) {
    askRawFileName(ctx, v);
    openFilesAndCount(ctx, v, checks);
    runPatternPass(ctx, v, checks);
    writeResultAndCleanUp(ctx, v);
  }
  closingPrompt(ctx, v);
  return accepted ? services::SequenceEnd::Complete : services::SequenceEnd::Refused;
}

}  // namespace tool
