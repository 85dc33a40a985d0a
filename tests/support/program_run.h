// Runs a built program as a user would from a script: in a directory of its own, with its
// standard input redirected from given bytes and its standard output kept, or with streams of
// the test's choosing. The program starts with no descriptor open but its three standard ones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program was ended by a signal
  int signalNumber = 0;
  std::string output;  // everything written to standard output
  std::string error;   // everything written to standard error, when it was kept
};

// A standard stream of the program other than its default: closed from the start, or a
// descriptor of the test's own (a pipe's end, an open file), which the program gets a copy of.
struct GivenStream {
  static GivenStream closed() { return GivenStream{-1}; }
  static GivenStream descriptor(int fd) { return GivenStream{fd}; }
  int fd;  // -1: closed
};

struct ProgramOptions {
  std::string directory;
  std::string input;                   // the bytes of standard input
  std::vector<std::string> setEnv;     // "NAME=value" entries added to the environment
  std::vector<std::string> unsetEnv;   // names removed from the environment
  std::vector<std::string> arguments;  // after argv[0]
  // The largest file the program may write (RLIMIT_FSIZE), with SIGXFSZ ignored so that a write
  // beyond it fails as on a full disk; 0 for no limit.
  unsigned long fileSizeLimit = 0;
  // Standard output is a pipe whose reader has already gone.
  bool outputReaderGone = false;
  // The program is ended by SIGALRM if it runs longer; 0 for no limit.
  unsigned timeoutSeconds = 60;
  // Instead of the defaults (input from `input`, output kept in ProgramResult::output, standard
  // error the test's own): a given stream. A given output is not kept.
  std::optional<GivenStream> inputStream;
  std::optional<GivenStream> outputStream;
  std::optional<GivenStream> errorStream;
  // Standard error kept in ProgramResult::error instead of going to the test's own (runProgram
  // only; a given error stream wins).
  bool keepError = false;
  // The user and group the program runs as (the test must be root to change them); -1 for the
  // test's own.
  int userId = -1;
  int groupId = -1;
};

ProgramResult runProgram(const std::string& binary, const ProgramOptions& options);

// A run of a built program whose standard input is a pipe, so that a test can type the next
// keys only when the run has got to a point; options.input is typed at the start. With a given
// input stream there is nothing to type into.
class StartedProgram {
 public:
  StartedProgram(const std::string& binary, const ProgramOptions& options);
  // A run still going is ended with SIGKILL (only this child), so no test leaves one behind.
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  void type(const std::string& bytes);
  // Standard output up to now.
  std::string output() const;
  // Until the output holds `text`; false when the run ended or `seconds` passed first.
  bool waitForOutput(const std::string& text, double seconds = 30);
  // The result once the run has ended, without waiting; empty while it runs.
  std::optional<ProgramResult> ended();
  ProgramResult wait();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int input_ = -1;
  std::string outputPath_;
  std::optional<ProgramResult> result_;
};

}  // namespace testing_support

namespace testing_support {

// A scratch directory for a run of the program, removed with everything in it at the end. Its
// name has eight characters and lies directly under /tmp, so that the tool also accepts it
// written as an absolute path.
class ScratchDirectory : public TempDir {
 public:
  ScratchDirectory() : TempDir("/tmp", "mk") {}
  std::string file(const std::string& name) const { return (path() / name).string(); }
  // The file's bytes; empty optional when there is no such file.
  std::optional<std::string> read(const std::string& name) const;
};

}  // namespace testing_support
