// The numbered failures: every code the services raise has its text, a code without one reads
// "Unprintable error", and no service raises a bare number that the table does not name.
#include "services/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace ErrorCode = services::ErrorCode;

// One expected failure. The name must be spelt exactly as the ErrorCode constant, because the last
// test compares it with identifiers found in the source text.
struct NamedCode {
  const char* name;
  uint8_t code;
  const char* text;
};

// A code newly used under src needs a row here, or the last test fails on its name. The texts are
// written out again instead of being taken from services::Messages, so a changed message shows up
// as a difference.
const NamedCode Codes[] = {
    {"IllegalFunctionCall", ErrorCode::IllegalFunctionCall, "Illegal function call"},
    {"Overflow", ErrorCode::Overflow, "Overflow"},
    {"OutOfMemory", ErrorCode::OutOfMemory, "Out of memory"},
    {"TypeMismatch", ErrorCode::TypeMismatch, "Type mismatch"},
    {"OutOfStringSpace", ErrorCode::OutOfStringSpace, "Out of string space"},
    {"DeviceTimeout", ErrorCode::DeviceTimeout, "Device timeout"},
    {"DeviceFault", ErrorCode::DeviceFault, "Device fault"},
    {"OutOfPaper", ErrorCode::OutOfPaper, "Out of paper"},
    {"BadFileNameOrNumber", ErrorCode::BadFileNameOrNumber, "Bad file name or number"},
    {"FileNotFound", ErrorCode::FileNotFound, "File not found"},
    {"BadFileMode", ErrorCode::BadFileMode, "Bad file mode"},
    {"FileAlreadyOpen", ErrorCode::FileAlreadyOpen, "File already open"},
    {"DeviceIoError", ErrorCode::DeviceIoError, "Device I/O error"},
    {"DiskFull", ErrorCode::DiskFull, "Disk full"},
    {"InputPastEndOfFile", ErrorCode::InputPastEndOfFile, "Input past end of file"},
    {"BadFileName", ErrorCode::BadFileName, "Bad file name"},
    {"TooManyFiles", ErrorCode::TooManyFiles, "Too many files"},
    {"DeviceUnavailable", ErrorCode::DeviceUnavailable, "Device unavailable"},
    {"PermissionDenied", ErrorCode::PermissionDenied, "Permission denied"},
    {"DiskNotReady", ErrorCode::DiskNotReady, "Disk not ready"},
    {"DiskMediaError", ErrorCode::DiskMediaError, "Disk-media error"},
    {"PathFileAccessError", ErrorCode::PathFileAccessError, "Path/File access error"},
    {"PathNotFound", ErrorCode::PathNotFound, "Path not found"},
};

// Every source file of the program, path and text.
std::map<std::string, std::string> programSources() {
  std::map<std::string, std::string> sources;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(MKFREQ_SOURCE_DIR) + "/src")) {
    auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".h") continue;
    std::ifstream file(entry.path());
    // The empty braces are the end-of-stream iterator, so the string takes the whole file. The
    // path is the key, so that a failure can name its file.
    sources[entry.path().string()] = {std::istreambuf_iterator<char>(file), {}};
  }
  return sources;
}

// Each text is checked in three places: the plain lookup, the exception's what() and the report
// line.
TEST(ErrorTexts, EveryCodeHasItsTextInTheReportAndTheException) {
  std::set<uint8_t> seen;
  for (const auto& named : Codes) {
    SCOPED_TRACE(named.name);
    EXPECT_TRUE(seen.insert(named.code).second) << "a code named twice";
    EXPECT_EQ(services::messageText(named.code), named.text);
    const services::RuntimeError error(named.code, services::CallSite::current());
    EXPECT_EQ(std::string(error.what()), named.text);
    // Both halves of the address are padded to four hexadecimal digits, so 0x12 appears as 0012.
    EXPECT_EQ(services::reportLine(named.code, {0x12, 0x3456}),
              std::string(named.text) + " in module wumo     at address 0012:3456");
  }
  for (int unnamed : {0, 1, 200, 254, 255})
    EXPECT_EQ(services::messageText(static_cast<uint16_t>(unnamed)), "Unprintable error")
        << unnamed;
}

// This goes through the services' own table and not Codes, so an entry that Codes lacks is checked
// too. insert gives false in second for a number already met.
TEST(ErrorTexts, TheTableHoldsEachNumberOnce) {
  std::set<uint16_t> numbers;
  for (const auto& entry : services::Messages) {
    EXPECT_TRUE(numbers.insert(entry.number).second) << entry.number;
    EXPECT_FALSE(entry.text.empty()) << entry.number;
  }
}

// The services raise codes by their names only, and every name they use is one checked above.
TEST(ErrorTexts, TheServicesRaiseOnlyNamedCodesWithTexts) {
  std::set<std::string> checked;
  for (const auto& named : Codes) checked.insert(named.name);
  // Matches a digit straight after the opening bracket, blanks allowed, as in "raiseError(5" or
  // "RuntimeError{ 7". A call that begins with ErrorCode:: does not match.
  const std::regex bareNumber(R"((raiseError|RuntimeError)\s*[({]\s*[0-9])");
  const std::regex name(R"(ErrorCode::(\w+))");
  int uses = 0;
  for (const auto& [path, text] : programSources()) {
    EXPECT_FALSE(std::regex_search(text, bareNumber)) << path << " raises a bare number";
    // The matches point into text, which stays valid because the map lives until the outer loop
    // ends. Group 1 is the bare identifier: ErrorCode::DiskFull gives "DiskFull", which must be a
    // name in Codes.
    for (std::sregex_iterator at(text.begin(), text.end(), name), end; at != end; ++at) {
      ++uses;
      EXPECT_TRUE(checked.count((*at)[1].str())) << path << ": ErrorCode::" << (*at)[1];
    }
  }
  // Without this the test would pass with nothing checked if the scan found no sources, or if the
  // codes were no longer written as ErrorCode::.
  EXPECT_GT(uses, 0);
}

}  // namespace
