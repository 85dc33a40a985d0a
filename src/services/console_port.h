// The console as the services see it: the screen's output, the keyboard, a child process run on
// it, and the hand-back of the terminal at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/keys.h"
#include "services/screen.h"

namespace services {

// An environment as a child's start takes it: "NAME=value" texts up to a null pointer, held by
// its owner (the program's own environment, or a test's entries), who keeps them for as long as
// the view is used. Empty when made from nothing.
class EnvironmentView {
 public:
  EnvironmentView() = default;
  explicit EnvironmentView(const char* const* entries) : entries_(entries ? entries : NoEntries) {}
  // The texts, ending in a null pointer; never null itself.
  const char* const* entries() const { return entries_; }

 private:
  static constexpr const char* NoEntries[] = {nullptr};
  const char* const* entries_ = NoEntries;
};

// A program to run as a child process: its path (no search), its arguments after argv[0] and
// its whole environment.
struct ChildCommand {
  std::string path;
  std::vector<std::string> arguments;
  EnvironmentView environment;
};

// How a child ran: to its end, not at all, or not for want of memory; when it did not start,
// why, in the system's words ("No such file or directory"): a text that lasts as long as the
// program.
struct SpawnOutcome {
  enum Kind { Finished, CannotStart, NoMemory };
  // NOLINTNEXTLINE(google-explicit-constructor): an outcome is written as its kind
  SpawnOutcome(Kind outcome = Finished, const char* why = "") : kind(outcome), reason(why) {}
  bool operator==(Kind other) const { return kind == other; }
  Kind kind;
  const char* reason;
};

// How a child that ran has ended: its exit status, or the signal that ended it.
struct ChildEnd {
  bool bySignal = false;
  int number = 0;  // the exit status, or the signal's number
};

// The console port: the two parts that differ between a terminal, redirected streams and a test
// (the screen's output and the keyboard), and what the services do with the console as a whole.
class Console {
 public:
  virtual ~Console() = default;
  // The output the screen is made on, and the keys the line editor and the reports read.
  virtual ScreenOutput& screenOutput() = 0;
  virtual KeySource& keys() = 0;
  // Standard input and standard output are both a terminal.
  virtual bool interactive() const = 0;
  // Runs the child and waits until it has ended. The keyboard is the child's meanwhile; what it
  // writes continues from the screen's cursor, and the screen's cursor is afterwards where its
  // output stopped (a line end written if that lies below row 24).
  // How a child that ran ended goes to `end`.
  virtual SpawnOutcome runChild(const ChildCommand& command, TextScreen& screen, ChildEnd& end) = 0;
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
