// mkfreq: makes an indexed frequency data file from a sorted raw data file.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "console/real_console.h"
#include "platform/memory.h"
#include "platform/processes.h"
#include "platform/terminal.h"
#include "services/process.h"
#include "tool/driver.h"

namespace {

constexpr std::string_view Usage =
    "Usage: mkfreq\n"
    "       mkfreq --help | --version\n"
    "\n"
    "Makes an indexed frequency data file: reads a sorted raw data file of item responses\n"
    "(one record per line, the same number of integers on each, identical records next to\n"
    "each other) and writes patterns.txt, the number of runs of identical records, then one\n"
    "line per run with its items and its length.\n"
    "\n"
    "It takes no other arguments: it asks for the number of items (1 to 30) and the raw data\n"
    "file's name (Enter alone takes sorted.txt), then waits at \"press enter to continue...\".\n"
    "Entries are edited with Left, Right, Home, End, Backspace, Del, Ins (overwrite is the\n"
    "default; Ins switches to insert), Esc (erase), Ctrl+Left and Ctrl+Right (words) and\n"
    "Ctrl+End (delete to the end); Up and Down only ring the bell. Ctrl+C ends the run\n"
    "(*Break*, status 130). Redirected standard input is read as typed keys, CR ending an\n"
    "entry: printf '5\\r\\r\\r' | mkfreq > transcript.txt\n"
    "\n"
    "Files: the raw data file (read twice; names in the 8.3 form), tempxx.001 (scratch) and\n"
    "patterns.txt (the result), both in the working directory.\n"
    "Environment: COMSPEC names the program given \"/C del tempxx.001\" as one argument to\n"
    "delete the scratch file; without it, mkfreq-shell beside mkfreq does it.\n"
    "A report is also written to standard error, with its cause, after the terminal is handed\n"
    "back. Exit status: 0 complete, 1 a report or a refused count, 2 a bad argument, 130 break.\n"
    "\n"
    "The full manual: man mkfreq (and man mkfreq-shell).\n";

// What an argument asks for before anything else happens. Any argument at all is answered here,
// before a file is opened or the terminal touched: a run given a file name would otherwise
// count sorted.txt and report success.
std::optional<int> answerArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help" || argument == "--version") continue;
    platform::writeAll(platform::StandardError,
                       "mkfreq: unknown argument '" + std::string(argument) +
                           "'; mkfreq takes no arguments (see mkfreq --help)\n");
    return 2;
  }
  if (std::string_view(argv[1]) == "--version")
    platform::writeAll(platform::StandardOutput, "mkfreq " MKFREQ_VERSION "\n");
  else
    platform::writeAll(platform::StandardOutput, Usage);
  return 0;
}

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
  const auto release = platform::systemVersion();
  const services::SystemVersion version{release.major, release.minor};
  services::TextScreen screen(&console.screenOutput());
  services::LineEditor editor(screen, console.keys());
  services::ChannelTable channels;
  channels.setSignalCheck([&] { console.atWait(); });
  channels.setStreamWait(
      [&](int fd, platform::StreamDirection direction) { console.waitForStream(fd, direction); });
  std::string interpreter = platform::executableDirectory() + "/mkfreq-shell";
  const services::EnvironmentView environment(platform::environmentEntries());
  services::RunContext ctx{screen, console, editor, channels, environment, interpreter, {}};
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
  console.finishBeforeTheExit();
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

int main(int argc, char** argv) {
  if (auto answered = answerArguments(argc, argv)) return *answered;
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
