#include "services/errors.h"

#include <array>
#include <cstdio>
#include <utility>

namespace services {
namespace {

constexpr std::string_view ModuleName = "wumo    ";

constexpr std::array<std::pair<uint16_t, std::string_view>, 30> Messages{{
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
}};

// FNV-1a over the file's base name, so the segment does not depend on where the tree was built.
uint16_t fileSegment(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 16777619u;
  }
  return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

ErrorLocation locationOf(const CallSite& site) {
  uint32_t offset = site.line() * 64u + (site.column() & 63u);
  return {fileSegment(site.file_name()), static_cast<uint16_t>(offset)};
}

std::string_view messageText(uint16_t number) {
  for (const auto& [n, text] : Messages)
    if (n == number) return text;
  return "Unprintable error";
}

RuntimeError::RuntimeError(uint8_t code, const CallSite& site)
    : code_(code), location_(locationOf(site)) {}

const char* RuntimeError::what() const noexcept {
  return messageText(code_).data();
}

void raiseError(uint8_t code, const CallSite& site) {
  throw RuntimeError(code, site);
}

std::string reportLine(uint16_t number, ErrorLocation location) {
  std::string line(messageText(number));
  if (number < MessageNumber::FirstFatal) {
    char address[10];
    std::snprintf(address, sizeof address, "%04X:%04X", location.segment, location.offset);
    line += " in module ";
    line += ModuleName;
    line += " at address ";
    line += address;
  }
  return line;
}

}  // namespace services
