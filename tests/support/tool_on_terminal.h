// The built tool on a real terminal: a private tmux pane that runs it in a scratch directory,
// and the keys that get it past its last pause.
#pragma once

#include "support/program_run.h"
#include "support/tmux.h"

namespace testing_support {

// The tool in `directory`, in a pane of 80 columns and `rows` rows.
TmuxSession::Options toolIn(const ScratchDirectory& directory, int rows = 25);

// The pause before the program ends drops the keys typed during it, so a key is pressed again
// and again until the shell reports the end; false when it does not come.
bool pressKeysUntilTheEnd(const TmuxSession& session);

}  // namespace testing_support
