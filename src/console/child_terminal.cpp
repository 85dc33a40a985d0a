#include "console/child_terminal.h"

#include <algorithm>

#include "console/teletype.h"
#include "platform/processes.h"
#include "platform/terminal.h"
#include "services/control_codes.h"

namespace services {
namespace {

// The text window: what the child writes scrolls rows 1 to 24 and never reaches row 25.
constexpr int Rows = TextScreen::WindowRows;
constexpr int Columns = TextScreen::Width;
// How often the wait looks whether the child has ended, where the system gives no notice of the
// end: with a notice the wait ends as soon as the child does.
constexpr int ChildPollMs = 20;
// What the child wrote just before it ended reaches the master side a moment later; the rest
// of the output is taken while it keeps coming this quickly, for at most the limit (another
// process may keep the terminal open and go on writing).
constexpr int LeftoverGapMs = 20;
constexpr int LeftoverLimitMs = 200;
constexpr std::size_t ReadSize = 4096;

// Everything the master side holds now into the model; false when nothing was there.
bool takeOutput(int master, Teletype& teletype) {
  uint8_t buffer[ReadSize];
  bool any = false;
  while (std::size_t count = platform::readAvailable(master, buffer, sizeof buffer)) {
    teletype.write({reinterpret_cast<const char*>(buffer), count});
    any = true;
  }
  return any;
}

// How long a stopped child that was sent SIGTERM has before it is killed.
constexpr int64_t TerminateGraceMs = 1000;

// The typed keys go to the child; true when they held Ctrl+C. Never waits: a child that reads
// no keys must not stop its output from being taken.
bool forwardTypedKeys(TerminalKeys& keys, int master) {
  uint8_t buffer[256];
  std::size_t count = keys.readTyped(buffer, sizeof buffer);
  if (count > 0) platform::writeAvailable(master, {reinterpret_cast<const char*>(buffer), count});
  return std::find(buffer, buffer + count, ControlCode::Break) != buffer + count;
}

// The child stopped by a signal from elsewhere takes no key, its interrupt included: the break
// key ends it instead, and a child that ignores the end is killed after the grace.
class StoppedChild {
 public:
  explicit StoppedChild(int pid) : pid_(pid) {}
  void note(platform::ChildChange change) {
    if (change == platform::ChildChange::Stopped) stopped_ = true;
    if (change == platform::ChildChange::Continued) stopped_ = false;
  }
  void breakKey() {
    if (!stopped_ || endingSince_ >= 0) return;
    platform::terminateChildGroup(pid_);
    endingSince_ = platform::monotonicMilliseconds();
  }
  void killIfOverdue() {
    if (endingSince_ >= 0 && platform::monotonicMilliseconds() - endingSince_ >= TerminateGraceMs)
      platform::killChildGroup(pid_);
  }

 private:
  int pid_;
  bool stopped_ = false;
  int64_t endingSince_ = -1;  // when the break key ended it
};

void takeLeftovers(int master, Teletype& teletype) {
  for (int waited = 0; waited < LeftoverLimitMs; waited += LeftoverGapMs) {
    if (!platform::waitForEither(-1, master, -1, LeftoverGapMs).second) return;
    if (!takeOutput(master, teletype)) return;  // hung up: every writer has gone
  }
}

}  // namespace

std::optional<SpawnOutcome> runOnPseudoTerminal(const ChildCommand& command, TextScreen& screen,
                                                TerminalKeys* keys, WaitPoint& waits,
                                                platform::ChildEnd& end) {
  platform::PseudoTerminal terminal(Rows, Columns);
  if (!terminal.isOpen()) return std::nullopt;
  // Redirected keys stay for the program: the child reads /dev/null. The keys already typed
  // at a terminal are the program's too; only those typed from now on are the child's.
  if (keys) keys->takeWaitingKeys();
  auto child =
      platform::spawnOnTerminal(command.path, command.arguments, command.environment.entries(),
                                terminal.slaveName(), keys == nullptr);
  if (child.outcome != platform::SpawnOutcome::Finished) return spawnOutcome(child.outcome);
  const int master = terminal.master();
  const platform::ChildEndNotice endNotice(child.pid);
  Teletype teletype(screen);
  screen.setCursorVisible(true);
  // Once every writer has closed the terminal (the child may live on without it), the master
  // side only reports the hang-up, and is no longer watched.
  bool outputOpen = true;
  StoppedChild stopped(child.pid);
  bool ended = false;
  auto look = [&] {
    const auto change = platform::childChange(child.pid, end);
    stopped.note(change);
    ended = ended || change == platform::ChildChange::Ended;
  };
  for (;;) {
    waits.atWait();
    look();
    if (outputOpen) takeOutput(master, teletype);
    if (ended) break;
    stopped.killIfOverdue();
    auto ready = platform::waitForEither(keys ? keys->terminalFd() : -1, outputOpen ? master : -1,
                                         waits.wakeFd(), ChildPollMs, endNotice.fd());
    if (ready.first) {
      look();  // a stop since the last look decides what the keys typed now are
      if (forwardTypedKeys(*keys, master)) stopped.breakKey();
    }
    if (ready.second && !takeOutput(master, teletype)) outputOpen = false;
  }
  takeLeftovers(master, teletype);
  terminal.close();
  screen.setCursorVisible(false);
  // What follows starts in column 1 of the row below the last row the child wrote on: a line
  // end first unless the cursor stands in column 1 of a row the child left blank (a last line
  // ended by a bare CR is not overwritten).
  if (screen.cursorColumn() != 1 || screen.cursorRow() > TextScreen::WindowRows ||
      teletype.wroteOnCursorRow())
    screen.putText("\r");
  return SpawnOutcome::Finished;
}

}  // namespace services
