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

namespace ErrorCode {
constexpr uint8_t IllegalFunctionCall = 5;
constexpr uint8_t Overflow = 6;
constexpr uint8_t OutOfMemory = 7;
constexpr uint8_t TypeMismatch = 13;
constexpr uint8_t OutOfStringSpace = 14;
constexpr uint8_t DeviceTimeout = 24;
constexpr uint8_t DeviceFault = 25;
constexpr uint8_t OutOfPaper = 27;
constexpr uint8_t BadFileNameOrNumber = 52;
constexpr uint8_t FileNotFound = 53;
constexpr uint8_t BadFileMode = 54;
constexpr uint8_t FileAlreadyOpen = 55;
constexpr uint8_t DeviceIoError = 57;
constexpr uint8_t DiskFull = 61;
constexpr uint8_t InputPastEndOfFile = 62;
constexpr uint8_t BadFileName = 64;
constexpr uint8_t TooManyFiles = 67;
constexpr uint8_t DeviceUnavailable = 68;
constexpr uint8_t PermissionDenied = 70;
constexpr uint8_t DiskNotReady = 71;
constexpr uint8_t DiskMediaError = 72;
constexpr uint8_t PathFileAccessError = 75;
constexpr uint8_t PathNotFound = 76;
}  // namespace ErrorCode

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

// The text of a message number; an error code without an entry gives "Unprintable error".
std::string_view messageText(uint16_t number);

// The longest text the services hold.
constexpr std::size_t MaxTextLength = 32767;

class RuntimeError : public std::exception {
 public:
  RuntimeError(uint8_t code, const CallSite& site);
  uint8_t code() const { return code_; }
  ErrorLocation location() const { return location_; }
  const char* what() const noexcept override;

 private:
  uint8_t code_;
  ErrorLocation location_;
};

[[noreturn]] void raiseError(uint8_t code, const CallSite& site);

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

}  // namespace services
