// A process a test has proved to be the one it started, held by a pid file descriptor. A pid
// read from /proc names whatever process has that number now: on a busy machine the number of
// a program that has ended is soon given to another one, which a plain kill would then hit.
// The descriptor stays with the process it was opened on, and a signal through it reaches that
// process or none.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace testing_support {

class OwnProcess {
 public:
  // Process `pid` if, after its descriptor is opened, it is still a child of `parent`: the
  // descriptor was then opened on that child and not on a later holder of the number.
  static std::optional<OwnProcess> childOf(int parent, int pid);
  // The process whose number `pidNow` gives, for a process that is not a child but can name
  // itself (a server asked for its pid): taken if it still gives the same number after the
  // descriptor is opened, since a process that was alive before and after the open held that
  // number throughout.
  static std::optional<OwnProcess> namedBy(const std::function<int()>& pidNow);

  OwnProcess(OwnProcess&& other) noexcept;
  OwnProcess& operator=(OwnProcess&& other) noexcept;
  OwnProcess(const OwnProcess&) = delete;
  OwnProcess& operator=(const OwnProcess&) = delete;
  ~OwnProcess();

  int pid() const { return pid_; }
  // Sends `number` to this process; false once it has been reaped.
  bool signal(int number) const;
  // Waits up to `limit` for the process to end (for a child: to be ended, reaped or not);
  // whether it did.
  bool waitForEnd(std::chrono::milliseconds limit) const;

 private:
  OwnProcess(int descriptor, int pid) : descriptor_(descriptor), pid_(pid) {}

  int descriptor_ = -1;
  int pid_ = 0;
};

// Whether the process has not been reaped yet (a process that has ended but is not yet waited
// for still exists, as with kill(pid, 0)).
bool processExists(const OwnProcess& process);

// The parent of process `pid` as /proc shows it now; 0 when there is no such process.
int parentOf(int pid);
// The state letter of process `pid` as /proc shows it now ('T' while stopped); '?' when there
// is no such process.
char stateOf(int pid);

}  // namespace testing_support
