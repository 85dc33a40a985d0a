// The terminal as the console services use it: whether a stream is a terminal, its size, its
// settings (saved, raw, restored), and reading and writing bytes on the standard streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;
constexpr int StandardError = 2;

bool isTerminal(int fd);

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

// The size of the terminal on `fd`; empty when it cannot be had.
std::optional<TerminalSize> terminalSize(int fd);

// Whether the terminal on `fd` reports its settings.
bool terminalSettingsReadable(int fd);

// The settings of one terminal as they were at start, and the raw mode derived from them.
// Only one terminal is kept: the one whose settings the program changes.
// All return false when the terminal refuses to report or take its settings.
bool saveTerminalSettings(int fd);
// No canonical input, no echo, no signals from keys, no flow control, no CR translation, one
// byte at a time; output processing is left as it was.
// With `keepCrTranslation`, a CR typed is still turned into LF where the saved settings do so,
// so that the keys typed behind the program's last one reach a shell that reads lines as typed.
bool enterRawMode(bool keepCrTranslation = false);
// Whether the settings saved at start turn a typed CR into LF (ICRNL): the bytes the terminal
// received before the raw mode were translated so.
bool savedSettingsTranslateCr();
// How many bytes the terminal on `fd` holds for reading now (0 when it cannot tell).
std::size_t pendingInputCount(int fd);
// The settings saved at start; does nothing when none were saved.
bool restoreTerminalSettings();

// Restores the saved settings, shows the cursor and resets its shape on `outputFd` (when that
// is a terminal), at most once per program run. Async-signal-safe: for a fatal signal.
void emergencyRestore();
// Where the emergency restore writes its cursor sequences; -1 for nowhere.
void setEmergencyOutput(int fd);

// Each of descriptors 0, 1 and 2 that is closed is opened on /dev/null, before anything else
// opens a descriptor that would take its number: a closed standard input then reads as at its
// end, a closed standard output discards what is written.
void openClosedStandardStreams();

// Writes every byte, retrying after interruptions and waiting until the stream takes more when
// it is non-blocking and full. Bytes that cannot be written (the reader has gone) are dropped:
// the console has nowhere else to put them.
void writeAll(int fd, std::string_view bytes);

// What a standard stream is, as far as a write may wait on it: a regular file or a device that
// never keeps a write waiting for long, a pipe or FIFO, or a terminal or socket whose reader may
// stop taking bytes.
enum class OutputKind { File, Pipe, Terminal };
OutputKind outputKindOf(int fd);

enum class WriteOutcome { Written, WouldWait, ReaderGone, Failed };

struct WriteStep {
  WriteOutcome outcome = WriteOutcome::Written;
  std::size_t count = 0;    // bytes written, for Written
  const char* reason = "";  // the system's text, for Failed
};

// One write of the first bytes of `bytes` that never waits for long and never changes the file
// status flags of the stream's description, which its parent or the terminal may share: a pipe
// is written only once poll finds room, at most PIPE_BUF bytes, which then go in at once; a
// terminal's write, made once poll finds room, is cut short by a timer signal after 10 to 20
// milliseconds (the timer, set for the writes of the next moments, fires once after them and
// interrupts whatever call waits then). WouldWait when
// nothing could be written yet (the caller waits for room); ReaderGone for a reader that has
// gone (EPIPE); Failed for any other failure.
WriteStep writeWithoutWaiting(int fd, std::string_view bytes, OutputKind kind);

enum class ReadOutcome { Data, EndOfInput, Interrupted, NothingYet };

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::NothingYet;
  std::size_t count = 0;
};

// One read of up to `size` bytes; it blocks until something arrives, a signal interrupts it or
// the input ends.
ReadResult readSome(int fd, uint8_t* buffer, std::size_t size);

enum class WaitOutcome { InputReady, WakeUp, TimedOut };

// Waits until `fd` can be read, `wakeFd` (the signal wake-up, -1 for none) is readable or
// `timeoutMs` has passed (a negative timeout waits without limit). A signal that interrupts the
// wait counts as a wake-up.
WaitOutcome waitForInput(int fd, int wakeFd, int timeoutMs);

// What a wait on several descriptors found; -1 descriptors are not watched. `endFd` is a
// child's end notice (see ChildEndNotice).
struct Readiness {
  bool first = false;
  bool second = false;
  bool wake = false;
  bool ended = false;
};
Readiness waitForEither(int first, int second, int wakeFd, int timeoutMs, int endFd = -1);

// A pseudo-terminal for a child process: the master side is kept here, the slave side is
// opened by the child. Closing the master hangs the child's terminal up.
class PseudoTerminal {
 public:
  // A terminal of the given size in the system's normal modes; isOpen() false when none can be
  // had.
  PseudoTerminal(int rows, int columns);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool isOpen() const { return master_ >= 0; }
  int master() const { return master_; }
  const char* slaveName() const { return slaveName_; }
  void close();

 private:
  int master_ = -1;
  char slaveName_[64] = {};
};

// One read of whatever the master side holds, without waiting; 0 when nothing is there (or
// the slave side has gone).
std::size_t readAvailable(int fd, uint8_t* buffer, std::size_t size);
// As much of `bytes` as the master side takes now, without waiting: what a full terminal
// input queue has no room for is lost, as on a real terminal.
void writeAvailable(int fd, std::string_view bytes);

// Whether a read of `fd` would return at once (data or the end of input).
bool inputReady(int fd);

// Drops the bytes the terminal on `fd` has received but not yet handed over.
void discardPendingInput(int fd);

int64_t monotonicMilliseconds();
void sleepMilliseconds(int ms);

}  // namespace platform
