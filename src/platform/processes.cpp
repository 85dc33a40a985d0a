#include "platform/processes.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/signals.h"

extern char** environ;

namespace platform {

SystemVersion systemVersion() {
  struct utsname name {};
  if (uname(&name) != 0) return {};
  SystemVersion version;
  char* rest = nullptr;
  version.major = static_cast<int>(std::strtol(name.release, &rest, 10));
  if (rest && *rest == '.') version.minor = static_cast<int>(std::strtol(rest + 1, nullptr, 10));
  return version;
}

const char* const* environmentEntries() {
  return environ;
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string executableDirectory() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(length));
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

namespace {

// The exec takes its texts as pointers to modifiable characters but changes none: they point
// into the caller's own strings, the path first as the program's own name.
std::vector<char*> argumentPointers(const std::string& path,
                                    const std::vector<std::string>& arguments) {
  std::vector<char*> result;
  result.reserve(arguments.size() + 2);
  result.push_back(const_cast<char*>(path.c_str()));
  for (const auto& argument : arguments) result.push_back(const_cast<char*>(argument.c_str()));
  result.push_back(nullptr);
  return result;
}

SpawnOutcome outcomeOfFailure(int failure) {
  const char* reason = ::strerrordesc_np(failure);
  if (!reason) reason = "unknown error";
  if (failure == ENOMEM || failure == EAGAIN) return {SpawnOutcome::NoMemory, reason};
  return {SpawnOutcome::CannotStart, reason};
}

// What a child is to start and on which streams, and, written by the child, why it could not.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* terminalName = nullptr;  // null: this program's streams and terminal
  bool inputFromNull = false;
  int failure = 0;
};

int onTerminal(const char* terminalName) {
  if (setsid() < 0) return errno;
  int terminal = open(terminalName, O_RDWR);
  if (terminal < 0) return errno;
  if (ioctl(terminal, TIOCSCTTY, 0) != 0) return errno;
  for (int fd = 0; fd <= 2; ++fd)
    if (dup2(terminal, fd) < 0) return errno;
  if (terminal > 2) close(terminal);
  return 0;
}

int inputFromNullDevice() {
  int nothing = open("/dev/null", O_RDONLY);
  if (nothing < 0) return errno;
  if (nothing != 0 && dup2(nothing, 0) < 0) return errno;
  if (nothing != 0) close(nothing);
  return 0;
}

// The child, on a stack of its own in this program's memory while this program waits for its
// exec: only async-signal-safe calls, and nothing this program's code would see but the
// failure. Its signals are all blocked until just before the exec.
int startPlanned(void* argument) {
  auto* plan = static_cast<ChildPlan*>(argument);
  enterChildBeforeExec();
  int failure = plan->terminalName ? onTerminal(plan->terminalName) : 0;
  if (!failure && plan->inputFromNull) failure = inputFromNullDevice();
  if (!failure) {
    // A program on a terminal of its own gets no ignored signal at all; one that shares this
    // program's streams none that this program ignores.
    defaultSignalsForExec(plan->terminalName != nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(plan->path, plan->argv, plan->envp);
    failure = errno;
  }
  plan->failure = failure;
  // Returning ends the clone with this status straight from the system call: a call of _exit,
  // which the compiler knows never returns, would have the sanitizers' runtime look for the
  // end of a stack that is not the one it knows.
  return 127;
}

constexpr std::size_t ChildStackBytes = 64 * 1024;

// Starts the planned child as a clone of this process that shares its memory and lets it go on
// only once the child has started its program or failed: no copy of this program's pages, and a
// failed exec is known at once. No handler of this program's may act for it in the child.
StartedChild startChild(ChildPlan& plan) {
  auto stack = std::make_unique_for_overwrite<char[]>(ChildStackBytes);
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  pid_t child =
      clone(startPlanned, stack.get() + ChildStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  int cloneFailure = errno;
  leaveChildBeforeExec();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) return {outcomeOfFailure(cloneFailure), 0};
  if (plan.failure != 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return {outcomeOfFailure(plan.failure), 0};
  }
  return {SpawnOutcome::Finished, child};
}

}  // namespace

std::string signalName(int number) {
  const char* abbreviation = sigabbrev_np(number);
  if (abbreviation) return std::string("SIG") + abbreviation;
  if (number >= SIGRTMIN && number <= SIGRTMAX)
    return "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
  return "signal " + std::to_string(number);
}

namespace {

ChildEnd endOf(int status) {
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WIFEXITED(status) ? WEXITSTATUS(status) : 0};
}

// The child's plan from its command, its terminal (null: this program's) and its input.
StartedChild startPlanned(const std::string& path, const std::vector<std::string>& arguments,
                          const char* const* environment, const char* terminalName,
                          bool inputFromNull) {
  auto argvPointers = argumentPointers(path, arguments);
  // The caller's own entries, with no copy for each child; none at all without them.
  static const char* const NoEntries[] = {nullptr};
  ChildPlan plan;
  plan.path = path.c_str();
  plan.argv = argvPointers.data();
  plan.envp = const_cast<char* const*>(environment ? environment : NoEntries);
  plan.terminalName = terminalName;
  plan.inputFromNull = inputFromNull;
  return startChild(plan);
}

}  // namespace

StartedChild spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                        const char* const* environment, bool inputFromNull) {
  return startPlanned(path, arguments, environment, nullptr, inputFromNull);
}

SpawnOutcome spawnAndWait(const std::string& path, const std::vector<std::string>& arguments,
                          const char* const* environment, bool inputFromNull, ChildEnd* end) {
  StartedChild child = spawnChild(path, arguments, environment, inputFromNull);
  if (child.outcome != SpawnOutcome::Finished) return child.outcome;
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (end) *end = endOf(status);
  return SpawnOutcome::Finished;
}

StartedChild spawnOnTerminal(const std::string& path, const std::vector<std::string>& arguments,
                             const char* const* environment, const char* terminalName,
                             bool inputFromNull) {
  return startPlanned(path, arguments, environment, terminalName, inputFromNull);
}

bool childHasEnded(int pid) {
  int status = 0;
  pid_t result = waitpid(pid, &status, WNOHANG);
  return result == pid || (result < 0 && errno == ECHILD);
}

ChildChange childChange(int pid, ChildEnd& end) {
  int status = 0;
  pid_t result = waitpid(pid, &status, WNOHANG | WUNTRACED | WCONTINUED);
  if (result < 0) return errno == ECHILD ? ChildChange::Ended : ChildChange::None;
  if (result == 0) return ChildChange::None;
  if (WIFCONTINUED(status)) return ChildChange::Continued;
  if (WIFSTOPPED(status)) return ChildChange::Stopped;
  end = endOf(status);
  return ChildChange::Ended;
}

void terminateChildGroup(int pid) {
  kill(-static_cast<pid_t>(pid), SIGTERM);
  kill(-static_cast<pid_t>(pid), SIGCONT);
}

void killChildGroup(int pid) {
  kill(-static_cast<pid_t>(pid), SIGKILL);
}

void terminateChild(int pid) {
  kill(static_cast<pid_t>(pid), SIGTERM);
  kill(static_cast<pid_t>(pid), SIGCONT);
}

void killChild(int pid) {
  kill(static_cast<pid_t>(pid), SIGKILL);
}

// Taken while the child has not been reaped, so the number names that child and no other; the
// descriptor is closed on exec by the system.
ChildEndNotice::ChildEndNotice(int pid) {
#ifdef SYS_pidfd_open
  fd_ = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
#endif
}

ChildEndNotice::~ChildEndNotice() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform
