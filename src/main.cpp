// mkfreq: makes an indexed frequency data file from a sorted raw data file.
#include <memory>

#include "platform/processes.h"
#include "platform/terminal.h"
#include "services/console/real_console.h"
#include "services/process.h"
#include "tool/driver.h"

namespace {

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
  console.finish();
  platform::writeAll(platform::StandardError, ctx.notices.text());
  return outcome;
}

}  // namespace

int main() {
  // Before anything opens a descriptor that would take the number of a closed standard stream.
  platform::openClosedStandardStreams();
  std::unique_ptr<services::RealConsole> console;
  services::FatalCondition startFailure{0};
  try {
    console = services::RealConsole::start();
  } catch (const services::FatalCondition& fatal) {
    startFailure = fatal;
    console = services::RealConsole::plain();
  }
  auto outcome = runTool(*console, startFailure);
  if (outcome.signalNumber != 0) console->endBySignal(outcome.signalNumber);
  return outcome.exitStatus;
}
