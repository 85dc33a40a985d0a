/*
 * Spawns a program with this process's environment and ties its life to the object, which kills
 * and reaps it on destruction.
 */
#include "support/running_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace testing_support {

RunningProgram::RunningProgram(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& word : argv) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  // posix_spawn returns only after the new program has replaced the child's image.
  if (posix_spawn(&pid_, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv.at(0));
}

RunningProgram::~RunningProgram() {
  // The child is not reaped before this point, so its pid cannot have passed to another process.
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace testing_support
