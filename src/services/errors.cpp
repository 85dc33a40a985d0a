/*
 * Turns a failure's code and call site into an exception and builds the report texts. RuntimeError
 * reduces the site to a segment and offset on construction, and reportLine prints that pair;
 * reportNotice adds the cause instead. Both take their wording from messageText.
 */
#include "services/errors.h"

#include <cstdio>
#include <utility>

namespace services {
namespace {

constexpr std::string_view ModuleName = "wumo    ";

// FNV-1a over the file's base name, so the segment does not depend on where the tree was built.
uint16_t fileSegment(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 16777619u;
  }
  // Folds the high half into the low one, so all 32 bits count in the 16 kept.
  return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

ErrorLocation locationOf(const CallSite& site) {
  uint32_t offset = site.line() * 64u + (site.column() & 63u);
  return {fileSegment(site.file_name()), static_cast<uint16_t>(offset)};
}

std::string_view messageText(uint16_t number) {
  for (const auto& entry : Messages)
    if (entry.number == number) return entry.text;
  return "Unprintable error";
}

RuntimeError::RuntimeError(uint8_t code, const CallSite& site, std::string cause)
    : code_(code), location_(locationOf(site)), cause_(std::move(cause)) {}

const char* RuntimeError::what() const noexcept {
  // The table's texts are string literals, so data() is null-terminated and outlives the
  // exception.
  return messageText(code_).data();
}

void raiseError(uint8_t code, const CallSite& site) {
  throw RuntimeError(code, site);
}

void raiseError(uint8_t code, const CallSite& site, std::string cause) {
  throw RuntimeError(code, site, std::move(cause));
}

std::string reportLine(uint16_t number, ErrorLocation location) {
  std::string line(messageText(number));
  // Break (32781) lies below FirstFatal and so still gets an address.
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

std::string reportNotice(uint8_t code, std::string_view cause) {
  std::string line = "mkfreq: ";
  line += messageText(code);
  line += " (" + std::to_string(code) + ")";
  if (!cause.empty()) {
    line += ": ";
    line += cause;
  }
  return line;
}

}  // namespace services
