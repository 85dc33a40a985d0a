// mkfreq: makes an indexed frequency data file from a sorted raw data file.
#include <memory>
#include <new>

#include "platform/memory.h"
#include "platform/processes.h"
#include "platform/terminal.h"
#include "services/console/real_console.h"
#include "services/process.h"
#include "tool/driver.h"

namespace {

// A transcript that could not be written whole is a run that did not do all it was asked to;
// a reader that has gone is not such a failure (the rest is discarded, as documented).
void noteOutputFailure(const services::RealConsole& console, services::RunContext& ctx,
                       services::RunOutcome& outcome) {
  const auto& failure = console.outputFailure();
  if (!failure) return;
  ctx.notices.put(services::NoticeKind::StandardOutputFailed,
                  "mkfreq: standard output: " + *failure);
  if (outcome.exitStatus == services::ExitStatus::Complete)
    outcome.exitStatus = services::ExitStatus::Failed;
}

// Runs the tool on the console and hands the console back; the screen lives until then.
services::RunOutcome runTool(services::RealConsole& console,
                             const services::FatalCondition& startFailure) {
  auto version = platform::systemVersion();
  services::TextScreen screen(&console);
  console.attach(screen);
  services::LineEditor editor(screen, console);
  services::ChannelTable channels;
  channels.setSignalCheck([&] { console.atWait(); });
  channels.setStreamWait(
      [&](int fd, platform::StreamDirection direction) { console.waitForStream(fd, direction); });
  std::string interpreter = platform::executableDirectory() + "/mkfreq-shell";
  services::RunContext ctx{screen,      console, editor, channels, platform::environmentEntries(),
                           interpreter, {}};
  services::RunOutcome outcome;
  try {
    outcome = services::runProgram(ctx, [&](services::RunContext& run) {
      if (startFailure.messageNumber != 0) throw startFailure;
      if (!services::systemVersionAccepted(version)) return services::SequenceEnd::Refused;
      return tool::runDriver(run);
    });
  } catch (...) {
    // Whatever escaped the report itself (memory gone while reporting): the terminal is still
    // handed back before the end.
    outcome = {services::ExitStatus::Failed, 0};
  }
  console.handBackAtTheEnd();
  noteOutputFailure(console, ctx, outcome);
  console.writeStandardError(ctx.notices.text());
  console.finish();
  if (outcome.signalNumber == 0) outcome.signalNumber = console.lateSignal();
  return outcome;
}

// The fatal start report with nothing to build it from: written straight out, the terminal
// untouched.
int reportNoMemoryAtStart() {
  platform::writeAll(platform::StandardOutput, "\r\n");
  platform::writeAll(platform::StandardOutput,
                     services::messageText(services::MessageNumber::OutOfMemory));
  platform::writeAll(platform::StandardOutput, "\r\n");
  return services::ExitStatus::Failed;
}

// Enough for a report and the exceptions that carry it once memory runs out.
constexpr std::size_t MemoryReserve = 16 * 1024;

}  // namespace

int main() {
  // Before anything opens a descriptor that would take the number of a closed standard stream.
  platform::openClosedStandardStreams();
  if (!platform::takeMemoryReserve(MemoryReserve)) return reportNoMemoryAtStart();
  std::unique_ptr<services::RealConsole> console;
  services::FatalCondition startFailure{0};
  try {
    try {
      console = services::RealConsole::start();
    } catch (const services::FatalCondition& fatal) {
      startFailure = fatal;
      console = services::RealConsole::plain();
    } catch (const std::bad_alloc&) {
      // The console gave back what it had taken when it failed.
      startFailure = services::FatalCondition{services::MessageNumber::OutOfMemory};
      console = services::RealConsole::plain();
    }
  } catch (const std::bad_alloc&) {
    return reportNoMemoryAtStart();
  }
  auto outcome = runTool(*console, startFailure);
  platform::releaseMemoryReserve();
  if (outcome.signalNumber != 0) console->endBySignal(outcome.signalNumber);
  return outcome.exitStatus;
}
