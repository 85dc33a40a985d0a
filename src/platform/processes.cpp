#include "platform/processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

SpawnOutcome spawnAndWait(const std::string& path, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = environment;
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(envp);
  // The child starts with the signal dispositions a program expects, not with the ones this
  // program ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  // posix_spawn reports a failed exec as its own result, so a program that cannot be started
  // is never mistaken for one that ran and failed.
  int failure = posix_spawn(&child, path.c_str(), nullptr, &attributes, argvPointers.data(),
                            envPointers.data());
  posix_spawnattr_destroy(&attributes);
  if (failure == ENOMEM || failure == EAGAIN) return SpawnOutcome::NoMemory;
  if (failure != 0) return SpawnOutcome::CannotStart;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return SpawnOutcome::Finished;
}

}  // namespace platform
