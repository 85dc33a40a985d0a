// The built tool on a real terminal: a private tmux pane that runs it in a scratch directory,
// the interpreter it is given, its dialogue answered, and the keys that get it past its last
// pause.
#pragma once

#include <optional>
#include <string>

#include "support/program_run.h"
#include "support/tmux.h"

namespace testing_support {

// The tool in `directory`, in a pane of 80 columns and `rows` rows.
TmuxSession::Options toolIn(const ScratchDirectory& directory, int rows = 25);

// A shell script with `body` in the directory, named by COMSPEC as the tool's interpreter.
void useInterpreter(const ScratchDirectory& directory, TmuxSession::Options& options,
                    const std::string& body);

// 2 items and the default file, each once its prompt is shown.
void answerTheDialogue(const TmuxSession& session);

// The pause before the program ends drops the keys typed during it, so a key is pressed again
// and again until the shell reports the end. The exit status as the shell reports it; none
// when the end does not come.
std::optional<int> pressKeysUntilTheEnd(const TmuxSession& session);

}  // namespace testing_support
