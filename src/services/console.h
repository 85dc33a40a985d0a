// The console as the services see it: the screen's output, the keyboard, a child process run on
// it, and the hand-back of the terminal at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"
#include "services/keys.h"
#include "services/screen.h"

namespace services {

// A program to run as a child process: its path (no search), its arguments after argv[0] and
// its whole environment.
struct ChildCommand {
  std::string path;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
};

class Console : public ScreenOutput, public KeySource {
 public:
  // Standard input and standard output are both a terminal.
  virtual bool interactive() const = 0;
  // Runs the child and waits until it has ended. The keyboard is the child's meanwhile; what it
  // writes continues from the screen's cursor, and the screen's cursor is afterwards where its
  // output stopped (a line end written if that lies below row 24).
  virtual platform::SpawnOutcome runChild(const ChildCommand& command, TextScreen& screen) = 0;
  // How the last child that runChild started has ended.
  virtual platform::ChildEnd childEnd() const { return {}; }
  // At the end: everything drawn and written, the terminal in its normal mode, the cursor
  // visible at the screen's cursor.
  virtual void handBack() = 0;
  // The short pause of the exit pause, before typed-ahead keys are discarded.
  virtual void pauseBriefly() = 0;
  // The keys read from here on end the run (the closing prompt, the exit pause): what is typed
  // behind the one that ends it stays in the terminal for the shell, its Enter as the shell's
  // line end.
  virtual void lastKeysFollow() {}
};

}  // namespace services
