// A program started in the background for the length of a scope, ended (by its process id,
// never by name) and reaped when the scope ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class RunningProgram {
 public:
  // Returns once the program has been started (its image replaced this process's copy).
  explicit RunningProgram(const std::vector<std::string>& argv);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_support
