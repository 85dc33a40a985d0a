/*
 * Runs a binary in a child process and turns its wait status and output file into a result.
 * Arguments and environment are prepared before the fork, and the child then sets up its streams,
 * limits and user before the exec. One way in takes all input from a file and waits for the end;
 * the other keeps a pipe open for typing while the output file is polled. A child can be reaped
 * only once, so the started form stores its result and later calls return that.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace testing_support {
namespace {

// The test's own environment without the names in unsetEnv and setEnv, then the setEnv entries.
// With "A=2" in setEnv an inherited "A=1" is dropped, so the name does not appear twice. A name in
// both lists ends up set.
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

// The caller removes the file. mkstemp fills in the X's in place, hence the writable array, and
// the loop carries on after a partial write.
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

// The program's arguments and environment, made before the fork so that the child allocates
// nothing.
struct CommandLine {
  // The pointers are taken only once each vector of strings is complete, because growing it would
  // move the strings. A copy of this object would still point into the original's strings.
  CommandLine(const std::string& binary, const ProgramOptions& options)
      : argv{binary}, env(childEnvironment(options)) {
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    for (auto& a : argv) argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    for (auto& e : env) envPointers.push_back(e.data());
    envPointers.push_back(nullptr);
  }
  std::vector<std::string> argv, env;
  std::vector<char*> argvPointers, envPointers;
};

// In the child: `from` as the descriptor `standard`, or `standard` closed for a closed stream.
bool placeStream(int from, int standard) {
  // A stream that was already closed counts as closed.
  if (from < 0) return close(standard) == 0 || errno == EBADF;
  return dup2(from, standard) >= 0;
}

// In the child: every descriptor above the standard three closed, whatever the test process
// holds open without close-on-exec.
void closeTheRest() {
  // Where close_range is not available, the descriptors are closed one at a time up to the limit.
  if (close_range(3, ~0U, 0) == 0) return;
  for (long fd = 3, end = sysconf(_SC_OPEN_MAX); fd < end; ++fd) close(static_cast<int>(fd));
}

// In the child: the streams, the directory, the limits and the user, then the program. `in`
// and `out` are the default streams, opened close-on-exec; -1 when they could not be opened.
[[noreturn]] void execChild(const CommandLine& command, const ProgramOptions& options, int in,
                            int out, int error = -1) {
  // With the reading end closed, writes to the standard output meet a broken pipe. An outputStream
  // given as well takes precedence below. Failures in the setup leave with 126 and a failed exec
  // with 127, through _exit so that the test process's exit handlers and buffered output are not
  // run a second time in the child.
  if (options.outputReaderGone) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) _exit(126);
    close(ends[0]);
    out = ends[1];
  }
  if (options.inputStream)
    in = options.inputStream->fd;
  else if (in < 0)
    _exit(126);
  if (options.outputStream)
    out = options.outputStream->fd;
  else if (out < 0)
    _exit(126);
  if (!placeStream(in, 0) || !placeStream(out, 1)) _exit(126);
  if (options.errorStream && !placeStream(options.errorStream->fd, 2)) _exit(126);
  // With neither an error stream nor an error file, the program shares the test's standard error.
  if (!options.errorStream && error >= 0 && !placeStream(error, 2)) _exit(126);
  // Only now, as the streams placed above came from descriptors in this range. This also closes
  // the child's copy of the input pipe's writing end, which would otherwise keep the program from
  // seeing the end of its input.
  closeTheRest();
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
  if (options.fileSizeLimit > 0) {
    // An ignored signal stays ignored across the exec, so a write beyond the limit fails with an
    // error instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      options.fileSizeLimit, options.fileSizeLimit
    };
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  // The groups change before the user, since giving up root also gives up the right to change
  // groups.
  if (options.groupId >= 0 && (setgroups(0, nullptr) != 0 || setgid(options.groupId) != 0))
    _exit(126);
  if (options.userId >= 0 && setuid(options.userId) != 0) _exit(126);
  // The alarm outlasts the exec; a program that leaves SIGALRM at its default action is ended by
  // it, which the result shows as its signal number.
  if (options.timeoutSeconds > 0) alarm(options.timeoutSeconds);
  execve(command.argv[0].c_str(), command.argvPointers.data(), command.envPointers.data());
  _exit(127);
}

// Call it after the child has been reaped, so that its output is complete. Only the field that
// fits the way it ended is set; the other keeps its default.
ProgramResult resultOf(int status, const std::string& outputPath) {
  ProgramResult result;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signalNumber = WTERMSIG(status);
  result.output = readBytes(outputPath);
  return result;
}

}  // namespace

// The files are opened in the call's arguments, which only the child evaluates. The input is a
// file, so the program meets its end after the given bytes.
ProgramResult runProgram(const std::string& binary, const ProgramOptions& options) {
  std::string inputPath = temporaryFile(options.input);
  std::string outputPath = temporaryFile("");
  std::string errorPath = options.keepError ? temporaryFile("") : std::string();
  CommandLine command(binary, options);
  pid_t child = fork();
  if (child == 0)
    execChild(command, options, open(inputPath.c_str(), O_RDONLY | O_CLOEXEC),
              open(outputPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC),
              options.keepError ? open(errorPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1);
  int status = 0;
  waitpid(child, &status, 0);
  ProgramResult result = resultOf(status, outputPath);
  std::filesystem::remove(inputPath);
  std::filesystem::remove(outputPath);
  if (options.keepError) {
    result.error = readBytes(errorPath);
    std::filesystem::remove(errorPath);
  }
  return result;
}

StartedProgram::StartedProgram(const std::string& binary, const ProgramOptions& options)
    : outputPath_(temporaryFile("")) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  CommandLine command(binary, options);
  pid_ = fork();
  if (pid_ == 0)
    execChild(command, options, ends[0], open(outputPath_.c_str(), O_WRONLY | O_CLOEXEC));
  // Without a reader left in this process, typing to an ended program fails instead of filling the
  // pipe and blocking.
  close(ends[0]);
  input_ = ends[1];
  if (options.inputStream) {
    // With -1 stored, later typing does nothing and the destructor does not close the descriptor
    // again.
    close(std::exchange(input_, -1));
    return;
  }
  type(options.input);
}

// A program that has not been reaped is killed and waited for, so none outlives the test. Once a
// result is stored the pid may belong to another process and must not be signalled.
StartedProgram::~StartedProgram() {
  if (input_ >= 0) close(input_);
  if (!result_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove(outputPath_);
}

void StartedProgram::type(const std::string& bytes) {
  if (input_ < 0) return;
  // A run that has ended takes no more keys; its pipe is then simply closed.
  sighandler_t previous = signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(input_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  signal(SIGPIPE, previous);
}

std::string StartedProgram::output() const {
  return readBytes(outputPath_);
}

bool StartedProgram::waitForOutput(const std::string& text, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (output().find(text) != std::string::npos) return true;
    // The text may have been written between the read above and the program's end, so the output
    // is searched once more.
    if (ended()) return output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// WNOHANG makes waitpid return 0 while the program runs, which leaves the result empty.
std::optional<ProgramResult> StartedProgram::ended() {
  if (result_) return result_;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) result_ = resultOf(status, outputPath_);
  return result_;
}

// The input pipe is not closed here, so a program reading to the end of its input keeps this
// waiting.
ProgramResult StartedProgram::wait() {
  if (!result_) {
    int status = 0;
    waitpid(pid_, &status, 0);
    result_ = resultOf(status, outputPath_);
  }
  return *result_;
}

// A missing file gives no value, while an empty one gives an empty string.
std::optional<std::string> ScratchDirectory::read(const std::string& name) const {
  if (!std::filesystem::is_regular_file(path() / name)) return std::nullopt;
  return readBytes(path() / name);
}

}  // namespace testing_support
