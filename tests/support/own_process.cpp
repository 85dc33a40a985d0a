#include "support/own_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace testing_support {
namespace {

// Through the system calls themselves: the C library's header of them here lacks the C linkage
// that a C++ caller needs.
int pidfdOpen(int pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdSendSignal(int descriptor, int number) {
  return syscall(SYS_pidfd_send_signal, descriptor, number, nullptr, 0) == 0;
}

struct StatFields {
  char state = '?';
  int parent = 0;
};

// The state and parent fields of /proc/PID/stat now; the defaults when there is no such
// process.
StatFields statOf(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return {};
  // The command name in parentheses may itself hold blanks and parentheses: the fields after
  // it start behind the last ')'.
  auto nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return {};
  std::istringstream fields(line.substr(nameEnd + 1));
  StatFields read;
  fields >> read.state >> read.parent;
  return fields ? read : StatFields{};
}

}  // namespace

int parentOf(int pid) {
  return statOf(pid).parent;
}

char stateOf(int pid) {
  return statOf(pid).state;
}

std::optional<OwnProcess> OwnProcess::childOf(int parent, int pid) {
  if (pid <= 0 || parent <= 0) return std::nullopt;
  int descriptor = pidfdOpen(pid);
  if (descriptor < 0) return std::nullopt;
  OwnProcess process(descriptor, pid);
  // The parent is read after the open; the process being alive after that read proves that the
  // number still named the opened process when it was read.
  if (parentOf(pid) != parent || !process.signal(0)) return std::nullopt;
  return process;
}

std::optional<OwnProcess> OwnProcess::namedBy(const std::function<int()>& pidNow) {
  int pid = pidNow();
  if (pid <= 0) return std::nullopt;
  int descriptor = pidfdOpen(pid);
  if (descriptor < 0) return std::nullopt;
  OwnProcess process(descriptor, pid);
  if (pidNow() != pid) return std::nullopt;
  return process;
}

OwnProcess::OwnProcess(OwnProcess&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), pid_(other.pid_) {}

OwnProcess& OwnProcess::operator=(OwnProcess&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    pid_ = other.pid_;
  }
  return *this;
}

OwnProcess::~OwnProcess() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool OwnProcess::signal(int number) const {
  return descriptor_ >= 0 && pidfdSendSignal(descriptor_, number);
}

// A process descriptor reads as ready once its process has ended.
bool OwnProcess::waitForEnd(std::chrono::milliseconds limit) const {
  if (descriptor_ < 0) return true;
  pollfd ended{descriptor_, POLLIN, 0};
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    int ready = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool processExists(const OwnProcess& process) {
  return process.signal(0);
}

}  // namespace testing_support
