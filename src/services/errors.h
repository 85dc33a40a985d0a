// Run-time errors: the numbered failures of the services, and how they end the program.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace services {

// Where in the tool a failed operation was called from. Every service operation that the tool
// calls takes a CallSite defaulted to the caller's position and hands it down to the point where
// a failure is raised, so the report names the tool's line and not the service's.
#if __has_builtin(__builtin_source_location)
using CallSite = std::source_location;
#else
// A compiler whose standard library cannot build std::source_location still has the older
// position builtins, which are evaluated at the caller the same way.
class CallSite {
 public:
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE(),
                                    unsigned column = __builtin_COLUMN()) noexcept {
    return CallSite(file, line, column);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  constexpr CallSite(const char* file, unsigned line, unsigned column)
      : file_(file), line_(line), column_(column) {}
  const char* file_;
  unsigned line_;
  unsigned column_;
};
#endif

struct ErrorLocation {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// Stable across builds: the segment comes from the source file's name, the offset from the line
// and column of the call.
ErrorLocation locationOf(const CallSite& site);

// Message numbers beyond the 8-bit error codes.
namespace MessageNumber {
constexpr uint16_t Break = 32781;
constexpr uint16_t RequiresNewerSystem = 38912;
constexpr uint16_t InitializationFailed = 38913;
constexpr uint16_t OutOfMemory = 38914;
constexpr uint16_t MemoryArenaError = 38915;
constexpr uint16_t FarHeapCorrupt = 38916;
constexpr uint16_t FirstFatal = 38912;
}  // namespace MessageNumber

struct MessageEntry {
  uint16_t number;
  std::string_view text;
};

// Every message and its text: the error codes (1 to 255) and the message numbers beyond them.
// An error code is written here once; the names below look their codes up by text.
inline constexpr MessageEntry Messages[] = {
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
    {MessageNumber::Break, "*Break*"},
    {MessageNumber::RequiresNewerSystem, "Requires DOS 2.10 or later"},
    {MessageNumber::InitializationFailed, "Error during run-time initialization"},
    {MessageNumber::OutOfMemory, "Out of memory"},
    {MessageNumber::MemoryArenaError, "DOS memory-arena error"},
    {MessageNumber::FarHeapCorrupt, "Far heap corrupt"},
};

// The error code whose text is `text`. A text the table does not hold stops the build, so no
// code can be named without its text.
consteval uint8_t errorCodeOf(std::string_view text) {
  for (const auto& entry : Messages)
    if (entry.number < 256 && entry.text == text) return static_cast<uint8_t>(entry.number);
  throw "an error code without a text";
}

namespace ErrorCode {
constexpr uint8_t IllegalFunctionCall = errorCodeOf("Illegal function call");
constexpr uint8_t Overflow = errorCodeOf("Overflow");
constexpr uint8_t OutOfMemory = errorCodeOf("Out of memory");
constexpr uint8_t TypeMismatch = errorCodeOf("Type mismatch");
constexpr uint8_t OutOfStringSpace = errorCodeOf("Out of string space");
constexpr uint8_t DeviceTimeout = errorCodeOf("Device timeout");
constexpr uint8_t DeviceFault = errorCodeOf("Device fault");
constexpr uint8_t OutOfPaper = errorCodeOf("Out of paper");
constexpr uint8_t BadFileNameOrNumber = errorCodeOf("Bad file name or number");
constexpr uint8_t FileNotFound = errorCodeOf("File not found");
constexpr uint8_t BadFileMode = errorCodeOf("Bad file mode");
constexpr uint8_t FileAlreadyOpen = errorCodeOf("File already open");
constexpr uint8_t DeviceIoError = errorCodeOf("Device I/O error");
constexpr uint8_t DiskFull = errorCodeOf("Disk full");
constexpr uint8_t InputPastEndOfFile = errorCodeOf("Input past end of file");
constexpr uint8_t BadFileName = errorCodeOf("Bad file name");
constexpr uint8_t TooManyFiles = errorCodeOf("Too many files");
constexpr uint8_t DeviceUnavailable = errorCodeOf("Device unavailable");
constexpr uint8_t PermissionDenied = errorCodeOf("Permission denied");
constexpr uint8_t DiskNotReady = errorCodeOf("Disk not ready");
constexpr uint8_t DiskMediaError = errorCodeOf("Disk-media error");
constexpr uint8_t PathFileAccessError = errorCodeOf("Path/File access error");
constexpr uint8_t PathNotFound = errorCodeOf("Path not found");
}  // namespace ErrorCode

// The text of a message number; an error code without an entry gives "Unprintable error".
std::string_view messageText(uint16_t number);

// The longest text the services hold.
constexpr std::size_t MaxTextLength = 32767;

// A failure, with what the platform knew about it where it was seen (a file and the system's
// reason, the rule a name broke): the report's line on standard error names it, the screen
// never does. Empty when there is nothing to add to the message.
class RuntimeError : public std::exception {
 public:
  RuntimeError(uint8_t code, const CallSite& site, std::string cause = {});
  uint8_t code() const { return code_; }
  ErrorLocation location() const { return location_; }
  const std::string& cause() const { return cause_; }
  const char* what() const noexcept override;

 private:
  uint8_t code_;
  ErrorLocation location_;
  std::string cause_;
};

// Two ways in, so that the many call sites without a cause build no text: the raise stays as
// small as it was where the usual path is inlined around it.
[[noreturn]] void raiseError(uint8_t code, const CallSite& site);
[[noreturn]] void raiseError(uint8_t code, const CallSite& site, std::string cause);

// Ctrl+C (the break key) at a prompt; ends the program with the break report.
struct BreakRequest {};

// A terminating signal from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT): the program closes its
// channels, gives the terminal back and then ends as the signal would.
struct SignalReceived {
  int signalNumber;
};

// A fatal start-up condition: reported without a location and without the exit pause.
struct FatalCondition {
  uint16_t messageNumber;
};

// The text of a run-time error report line, without its surrounding CR LFs:
// "<message> in module wumo     at address SSSS:OOOO".
std::string reportLine(uint16_t number, ErrorLocation location);

// The report's line for standard error, without its line end:
// "mkfreq: <message> (<code>): <cause>", the cause and its colon left out when there is none.
std::string reportNotice(uint8_t code, std::string_view cause);

}  // namespace services
