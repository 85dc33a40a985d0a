#include "platform/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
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

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// The signals this program may ignore (a broken pipe, the file size limit, and the keys'
// interrupt and quit while a child reads the same terminal), which a child must not inherit.
sigset_t defaultedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT}) sigaddset(&set, number);
  return set;
}

SpawnOutcome outcomeOfFailure(int failure) {
  const char* reason = ::strerrordesc_np(failure);
  if (!reason) reason = "unknown error";
  if (failure == ENOMEM || failure == EAGAIN) return {SpawnOutcome::NoMemory, reason};
  return {SpawnOutcome::CannotStart, reason};
}

// In the child between fork and exec: only async-signal-safe calls. Reports a failure as its
// errno on `report` and ends.
[[noreturn]] void execOnTerminal(const char* path, char* const* argv, char* const* envp,
                                 const char* terminalName, bool inputFromNull, int report,
                                 const sigset_t& mask) {
  int failure = 0;
  if (setsid() < 0) failure = errno;
  int terminal = failure ? -1 : open(terminalName, O_RDWR);
  if (!failure && terminal < 0) failure = errno;
  if (!failure && ioctl(terminal, TIOCSCTTY, 0) != 0) failure = errno;
  for (int fd = 0; !failure && fd <= 2; ++fd)
    if (dup2(terminal, fd) < 0) failure = errno;
  if (!failure && inputFromNull) {
    int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, 0) < 0) failure = errno;
    if (nothing > 2) close(nothing);
  }
  if (!failure) {
    if (terminal > 2) close(terminal);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int number = 1; number < NSIG; ++number) sigaction(number, &byDefault, nullptr);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(path, argv, envp);
    failure = errno;
  }
  ssize_t ignored = write(report, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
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

}  // namespace

StartedChild spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, bool inputFromNull) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = environment;
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(envp);
  // The child starts with the signal dispositions a program expects, not with the ones this
  // program ignores, and with no signal blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults = defaultedSignals();
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inputFromNull) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t child = 0;
  // posix_spawn reports a failed exec as its own result, so a program that cannot be started
  // is never mistaken for one that ran and failed.
  int failure = posix_spawn(&child, path.c_str(), &actions, &attributes, argvPointers.data(),
                            envPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) return {outcomeOfFailure(failure), 0};
  return {SpawnOutcome::Finished, child};
}

SpawnOutcome spawnAndWait(const std::string& path, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, bool inputFromNull,
                          ChildEnd* end) {
  StartedChild child = spawnChild(path, arguments, environment, inputFromNull);
  if (child.outcome != SpawnOutcome::Finished) return child.outcome;
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (end) *end = endOf(status);
  return SpawnOutcome::Finished;
}

StartedChild spawnOnTerminal(const std::string& path, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, const char* terminalName,
                             bool inputFromNull) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = environment;
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(envp);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {outcomeOfFailure(errno), 0};
  // No handler of this program may run in the child before its exec.
  sigset_t all, before, none;
  sigfillset(&all);
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &all, &before);
  pid_t child = fork();
  if (child == 0)
    execOnTerminal(path.c_str(), argvPointers.data(), envPointers.data(), terminalName,
                   inputFromNull, report[1], none);
  int forkFailure = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return {outcomeOfFailure(forkFailure), 0};
  }
  int failure = 0;
  ssize_t got = 0;
  while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return {outcomeOfFailure(failure), 0};
  }
  return {SpawnOutcome::Finished, child};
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
