#include "services/process.h"

#include <new>

#include "platform/processes.h"
#include "services/ascii_case.h"
#include "services/shell_words.h"

namespace services {
namespace {

constexpr std::size_t MaxCommandLength = 124;
constexpr std::string_view DefaultInterpreter = "\\COMMAND.COM";
constexpr std::string_view InterpreterEntry = "COMSPEC=";

// Compared up to the first character that differs (the text's end among them), so that most
// entries are left at their first.
bool startsWith(const char* text, std::string_view prefix) {
  for (char c : prefix)
    if (*text++ != c) return false;
  return true;
}

char foldedNameCode(char code) {
  return code == '/' ? '\\' : ascii::upperCase(code);
}

// Folds `name` alone, so `expected` must already be in upper case with backslashes.
bool sameNameFolded(std::string_view name, std::string_view expected) {
  if (name.size() != expected.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (foldedNameCode(name[i]) != expected[i]) return false;
  return true;
}

}  // namespace

// The file names the default interpreter under the tool's own name rules: the root of the
// current drive, which is drive C, in any case and with either slash.
bool namesDefaultInterpreter(std::string_view path) {
  // "c:/command.com" loses its drive and matches; a path on another drive keeps its prefix and
  // fails on length.
  if (path.size() > 2 && foldedNameCode(path[0]) == 'C' && path[1] == ':') path.remove_prefix(2);
  return sameNameFolded(path, DefaultInterpreter);
}

namespace {

// Closes every channel; a channel whose closing fails is released all the same, so this ends
// even when every buffer fails to reach the disk. The first failure is handed back.
std::optional<RuntimeError> closeEveryChannel(RunContext& ctx) {
  std::optional<RuntimeError> first;
  // A failure leaves closeAllChannels early, so it is called again for the channels still open.
  // The bound, one more than the channels open at the start, ends the loop even if a pass releases
  // none.
  for (auto attempts = ctx.channels.openCount() + 1; ctx.channels.openCount() > 0 && attempts > 0;
       --attempts) {
    try {
      ctx.channels.closeAllChannels();
    } catch (const RuntimeError& failure) {
      if (!first) first = failure;
    } catch (const BreakRequest&) {
      // The break key at a stream that does not drain: that channel is given up, the others
      // are still closed.
    }
  }
  return first;
}

void endAfterReport(RunContext& ctx, uint16_t number) {
  closeEveryChannel(ctx);
  if (number >= 1 && number < MessageNumber::FirstFatal && ctx.console.interactive()) {
    ctx.screen.writeReport("\r\nHit any key to return to system");
    ctx.console.lastKeysFollow();
    ctx.console.pauseBriefly();
    ctx.console.keys().discardTypeAhead();
    ctx.console.keys().waitKey();
    ctx.screen.writeReport("\r\n");
  }
  ctx.console.handBack();
}

// The interpreter was to delete the scratch file: one that is still there is said on standard
// error, with how the interpreter ended, since the screen shows only what the interpreter wrote.
void noteScratchFileLeft(RunContext& ctx, const ChildEnd& end) {
  if (!ctx.channels.scratchFileLeft()) return;
  const std::string how = end.bySignal ? "was ended by signal " + platform::signalName(end.number)
                                       : "ended with status " + std::to_string(end.number);
  ctx.notices.put(NoticeKind::ScratchFileLeft,
                  "mkfreq: tempxx.001 was not deleted: the interpreter " + how);
}

}  // namespace

// Version 1.x gives false, 2.0 to 2.9 throws, and 2.10 or later gives true.
bool systemVersionAccepted(SystemVersion version) {
  if (version.major < 2) return false;
  if (version.major == 2 && version.minor < 10)
    throw FatalCondition{MessageNumber::RequiresNewerSystem};
  return true;
}

std::string interpreterPath(const RunContext& ctx) {
  for (const char* const* entry = ctx.environment.entries(); *entry; ++entry)
    if (startsWith(*entry, InterpreterEntry)) return std::string(*entry + InterpreterEntry.size());
  return std::string(DefaultInterpreter);
}

void runCommand(RunContext& ctx, std::string_view command, CallSite site) {
  if (command.size() > MaxCommandLength) raiseError(ErrorCode::IllegalFunctionCall, site);
  std::vector<std::string> arguments;
  if (!command.empty()) arguments.push_back("/C " + std::string(command));
  std::string path = interpreterPath(ctx);
  if (namesDefaultInterpreter(path)) path = ctx.defaultInterpreter;
  ChildEnd end;
  auto outcome =
      ctx.console.runChild({path, std::move(arguments), ctx.environment}, ctx.screen, end);
  if (outcome != SpawnOutcome::Finished) {
    std::string cause =
        "cannot run the interpreter " + shellWord(path) + ": " + std::string(outcome.reason);
    raiseError(
        outcome == SpawnOutcome::NoMemory ? ErrorCode::OutOfMemory : ErrorCode::IllegalFunctionCall,
        site, std::move(cause));
  }
  noteScratchFileLeft(ctx, end);
}

void reportError(RunContext& ctx, uint16_t number, ErrorLocation location) {
  ctx.screen.writeReport("\r\n" + reportLine(number, location) + "\r\n");
  endAfterReport(ctx, number);
}

void reportBreak(RunContext& ctx) {
  ctx.console.keys().discardTypeAhead();
  ctx.screen.writeReport(messageText(MessageNumber::Break));
  endAfterReport(ctx, MessageNumber::Break);
}

void reportFatal(RunContext& ctx, uint16_t number) {
  ctx.screen.writeReport("\r\n" + std::string(messageText(number)) + "\r\n");
  endAfterReport(ctx, number);
}

void endProgram(RunContext& ctx) {
  // runProgram calls this inside its inner try, so a failed close is reported like a runtime error
  // of the tool. The console is then handed back by endAfterReport, not here.
  if (auto failure = closeEveryChannel(ctx)) throw *failure;
  ctx.console.handBack();
}

RunOutcome runProgram(RunContext& ctx, const ToolSequence& tool) {
  try {
    try {
      SequenceEnd end = tool(ctx);
      endProgram(ctx);
      return {end == SequenceEnd::Complete ? ExitStatus::Complete : ExitStatus::Failed, 0};
    } catch (const RuntimeError& failure) {
      ctx.notices.put(NoticeKind::Report, reportNotice(failure.code(), failure.cause()));
      reportError(ctx, failure.code(), failure.location());
      return {ExitStatus::Failed, 0};
    } catch (const BreakRequest&) {
      reportBreak(ctx);
      return {ExitStatus::Break, 0};
    } catch (const FatalCondition& fatal) {
      // Its message alone: a fatal condition has no code and nothing to add.
      ctx.notices.put(NoticeKind::Report,
                      "mkfreq: " + std::string(messageText(fatal.messageNumber)));
      reportFatal(ctx, fatal.messageNumber);
      return {ExitStatus::Failed, 0};
    } catch (const std::bad_alloc&) {
      // Memory ran out somewhere below the services' own checks: reported like their 7.
      ctx.notices.put(NoticeKind::Report, reportNotice(ErrorCode::OutOfMemory, {}));
      reportError(ctx, ErrorCode::OutOfMemory, locationOf(CallSite::current()));
      return {ExitStatus::Failed, 0};
    }
  } catch (const SignalReceived& signal) {
    closeEveryChannel(ctx);
    return {ExitStatus::Complete, signal.signalNumber};
  }
}

}  // namespace services
