#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

std::vector<std::string> childEnvironment(const ProgramOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    std::string name = text.substr(0, text.find('='));
    bool removed = false;
    for (const auto& unset : options.unsetEnv) removed |= (name == unset);
    for (const auto& set : options.setEnv) removed |= (name == set.substr(0, set.find('=')));
    if (!removed) env.push_back(text);
  }
  env.insert(env.end(), options.setEnv.begin(), options.setEnv.end());
  return env;
}

std::string temporaryFile(const std::string& contents) {
  char name[] = "/tmp/mkfreq-io-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n <= 0) throw std::runtime_error("write failed");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return name;
}

}  // namespace

ProgramResult runProgram(const std::string& binary, const ProgramOptions& options) {
  std::string inputPath = temporaryFile(options.input);
  std::string outputPath = temporaryFile("");
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  auto env = childEnvironment(options);
  std::vector<char*> argvPointers, envPointers;
  for (auto& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  for (auto& e : env) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    int in = open(inputPath.c_str(), O_RDONLY);
    int out = open(outputPath.c_str(), O_WRONLY | O_TRUNC);
    if (options.outputReaderGone) {
      int ends[2];
      if (pipe(ends) != 0) _exit(126);
      close(ends[0]);
      out = ends[1];
    }
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {
        options.fileSizeLimit, options.fileSizeLimit
      };
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.timeoutSeconds > 0) alarm(options.timeoutSeconds);
    execve(binary.c_str(), argvPointers.data(), envPointers.data());
    _exit(127);
  }
  ProgramResult result;
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signalNumber = WTERMSIG(status);
  result.output = readBytes(outputPath);
  std::filesystem::remove(inputPath);
  std::filesystem::remove(outputPath);
  return result;
}

std::optional<std::string> ScratchDirectory::read(const std::string& name) const {
  if (!std::filesystem::is_regular_file(path() / name)) return std::nullopt;
  return readBytes(path() / name);
}

}  // namespace testing_support
