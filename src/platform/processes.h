// Processes and the system: the version, the environment, the program's own location and
// starting a child program and waiting for it.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SystemVersion {
  int major = 0;
  int minor = 0;
};

// The kernel's release, as major and minor number.
SystemVersion systemVersion();

// The program's own environment as the exec takes it: "NAME=value" texts, in their order, up to
// a null pointer. Nothing in the program sets a variable, so it stays as it is while the program
// runs.
const char* const* environmentEntries();
// The value of one environment variable; empty when it is not set.
std::string environmentValue(const char* name);

// The directory that holds the running executable; empty if it cannot be had.
std::string executableDirectory();

// Whether a child started, and if not, why, in the system's words ("No such file or
// directory"): a text that lasts as long as the program.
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

// The signal's name as "SIGTERM"; "signal N" for a number without one.
std::string signalName(int number);

// Starts `path` (no search of PATH) with the given arguments (after argv[0]) and environment (as
// environmentEntries gives it; null for none), and
// waits until it has ended. Its exit status is not looked at. A program that cannot be started
// at all is told apart from one that started and failed. With `inputFromNull` its standard input
// is /dev/null instead of this program's.
// How it ended goes to `end` when one is given.
SpawnOutcome spawnAndWait(const std::string& path, const std::vector<std::string>& arguments,
                          const char* const* environment, bool inputFromNull = false,
                          ChildEnd* end = nullptr);

struct StartedChild {
  SpawnOutcome outcome = SpawnOutcome::CannotStart;
  int pid = 0;  // when Finished: the child has started and runs
};

// Starts `path` as spawnAndWait does, and does not wait.
StartedChild spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                        const char* const* environment, bool inputFromNull = false);

// Starts `path` as spawnAndWait does, but in a session of its own with the terminal named
// `terminalName` as its controlling terminal and its standard streams (its standard input
// /dev/null with `inputFromNull`), and does not wait.
StartedChild spawnOnTerminal(const std::string& path, const std::vector<std::string>& arguments,
                             const char* const* environment, const char* terminalName,
                             bool inputFromNull = false);

// Whether the started child has ended (and is then gone); never waits.
bool childHasEnded(int pid);

enum class ChildChange { None, Stopped, Continued, Ended };
// What became of the started child since the last look, never waiting: nothing, stopped by a
// signal, continued, or ended (and then gone, with how it ended in `end`).
ChildChange childChange(int pid, ChildEnd& end);
// For the process group that the child leads (a child started on a terminal of its own leads
// its session and its group): SIGTERM and SIGCONT, so that a stopped group ends too; and
// SIGKILL.
void terminateChildGroup(int pid);
void killChildGroup(int pid);
// The same for the child alone, which shares this program's process group.
void terminateChild(int pid);
void killChild(int pid);

// A descriptor that becomes readable when the started child ends, for a wait to watch beside its
// other descriptors: the wait then ends with the child, not at its next look. -1 where the
// system has none; the wait then has only its looks.
class ChildEndNotice {
 public:
  explicit ChildEndNotice(int pid);
  ~ChildEndNotice();
  ChildEndNotice(const ChildEndNotice&) = delete;
  ChildEndNotice& operator=(const ChildEndNotice&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace platform
