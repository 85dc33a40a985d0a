// Program start and end, the run-time error report, and handing one command to the command
// interpreter.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "services/context.h"
#include "services/errors.h"

namespace services {

// The system's release, as major and minor number.
struct SystemVersion {
  int major = 0;
  int minor = 0;
};

// The version test at start. False when the program must end at once without a message (a
// major version below 2); throws FatalCondition for a version below 2.10.
bool systemVersionAccepted(SystemVersion version);

// Hands `command` to the interpreter as "/C command" and waits for it. Raises 5 for a command
// over 124 characters or an interpreter that cannot be started, 7 when memory is short.
void runCommand(RunContext& ctx, std::string_view command, CallSite site = CallSite::current());

// The interpreter's path: the first "COMSPEC=" entry of the environment, else the default.
std::string interpreterPath(const RunContext& ctx);
// Whether a COMSPEC value names the bundled default interpreter: "\\COMMAND.COM" or
// "C:\\COMMAND.COM" in any case, with backslashes or slashes. Never raises.
bool namesDefaultInterpreter(std::string_view path);

// How the tool's sequence ended when it ran to its end: with its whole job done, or after it
// refused to go on (a rejected item count, a system too old to start on).
enum class SequenceEnd { Complete, Refused };
using ToolSequence = std::function<SequenceEnd(RunContext&)>;

// The process's exit status, so that a script can tell a complete run from the others.
namespace ExitStatus {
constexpr int Complete = 0;
// A refused sequence, any run-time error report and a fatal start-up condition.
constexpr int Failed = 1;
// The break key, as after an interrupt from the terminal.
constexpr int Break = 130;
}  // namespace ExitStatus

// How the run ended, for the caller that ends the process.
struct RunOutcome {
  int exitStatus = ExitStatus::Complete;
  int signalNumber = 0;  // a terminating signal to end by, once everything is handed back
};

// Runs the tool and ends the program as the services do: endProgram after a normal end, the
// report and the exit pause after a run-time error or a break. The process itself is ended by
// the caller.
RunOutcome runProgram(RunContext& ctx, const ToolSequence& tool);

// The reports. Each closes every channel and does the exit pause where it applies.
void reportError(RunContext& ctx, uint16_t number, ErrorLocation location);
void reportBreak(RunContext& ctx);
// A fatal condition: the message between two line ends, no location, no exit pause.
void reportFatal(RunContext& ctx, uint16_t number);

void endProgram(RunContext& ctx);

}  // namespace services
