// The one check that a program has handed its terminal back: the terminal has the settings it
// had before the program took it, line editing, echo, the signal keys, CR read as a line end
// and the stop and start keys all on, and it shows the cursor.
#pragma once

#include <termios.h>

#include <string_view>

#include "support/tmux.h"

namespace testing_support {

// `now` against `atStart`, the settings from before the program took the terminal.
void expectTerminalHandedBack(const termios& now, const termios& atStart, bool cursorVisible);
// The pane's terminal once its command has ended or stopped, against the settings its shell
// had before the command.
void expectTerminalHandedBack(const TmuxSession& session);

// Whether a terminal that was sent `output` shows the cursor at its end: the last of the
// sequences that show and hide the cursor in it shows it.
bool cursorShownAtTheEnd(std::string_view output);

}  // namespace testing_support
