// A child process on a pseudo-terminal of its own, shown in the screen model: what it writes
// goes into the model as on a teletype, and the keys typed at the program's terminal go to it.
#pragma once

#include <optional>

#include "console/key_source.h"
#include "platform/processes.h"
#include "services/console_port.h"
#include "services/screen.h"

namespace services {

// Runs `command` in a session of its own on an 80x24 pseudo-terminal (the text window) and waits
// until it has ended. Keys already typed stay for the program; the keys of a terminal typed
// while the child runs are handed to it as typed bytes, so its line discipline turns Ctrl+C into
// its interrupt. With redirected keys the child's standard input is /dev/null, and every key
// stays for the program (`keys` is null). When it has ended, what the pseudo-terminal still holds
// is taken without waiting for its other users. Empty when no pseudo-terminal can be had. A
// terminating signal throws out of the wait (from `waits`), which hangs the child's terminal up.
// A child that something else has stopped reads no keys: Ctrl+C typed meanwhile ends its process
// group (SIGTERM and SIGCONT, and SIGKILL if it has not ended within a second). How it ended goes
// to `end`.
std::optional<SpawnOutcome> runOnPseudoTerminal(const ChildCommand& command, TextScreen& screen,
                                                TerminalKeys* keys, WaitPoint& waits,
                                                platform::ChildEnd& end);

// A child's outcome as the system reports it, in the services' terms.
inline SpawnOutcome spawnOutcome(platform::SpawnOutcome outcome) {
  switch (outcome.kind) {
    case platform::SpawnOutcome::Finished:
      return {SpawnOutcome::Finished, outcome.reason};
    case platform::SpawnOutcome::CannotStart:
      return {SpawnOutcome::CannotStart, outcome.reason};
    case platform::SpawnOutcome::NoMemory:
      return {SpawnOutcome::NoMemory, outcome.reason};
  }
  return {SpawnOutcome::CannotStart, outcome.reason};
}

// How a child ended as the system reports it, in the services' terms.
inline ChildEnd childEnd(const platform::ChildEnd& end) {
  return {end.bySignal, end.number};
}

}  // namespace services
