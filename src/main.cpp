// mkfreq: makes an indexed frequency data file from a sorted raw data file.
#include <memory>

#include "platform/processes.h"
#include "services/process.h"
#include "services/terminal_console.h"
#include "tool/driver.h"

int main() {
  auto version = platform::systemVersion();
  std::unique_ptr<services::RealConsole> console;
  services::FatalCondition startFailure{0};
  try {
    console = services::RealConsole::start();
  } catch (const services::FatalCondition& fatal) {
    startFailure = fatal;
    console = services::RealConsole::plain();
  }
  services::TextScreen screen(console.get());
  console->attach(screen);
  services::LineEditor editor(screen, *console);
  services::ChannelTable channels;
  channels.setSignalCheck([&] { console->actOnSignals(); });
  std::string interpreter = platform::executableDirectory() + "/mkfreq-shell";
  services::RunContext ctx{screen,     *console, editor, channels, platform::environmentEntries(),
                           interpreter};

  auto outcome = services::runProgram(ctx, [&](services::RunContext& run) {
    if (startFailure.messageNumber != 0) throw startFailure;
    if (!services::systemVersionAccepted({version.major, version.minor}))
      return services::SequenceEnd::Refused;
    return tool::runDriver(run);
  });
  console->finish();
  if (outcome.signalNumber != 0) console->endBySignal(outcome.signalNumber);
  return outcome.exitStatus;
}
