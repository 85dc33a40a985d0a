#include "services/shell_words.h"

#include <filesystem>

#include "platform/files.h"

namespace services {

namespace {

bool standsUnquoted(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("._-/+,:@%=").find(c) != std::string_view::npos;
}

}  // namespace

std::string shellWord(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text) plain = plain && standsUnquoted(c);
  if (plain) return std::string(text);
  std::string word = "'";
  for (char c : text) {
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  return word + "'";
}

std::string fileForShell(std::string_view openedPath, std::string_view workingDirectory) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(workingDirectory).lexically_normal();
  const fs::path full = (base / fs::path(openedPath)).lexically_normal();
  std::string shown = full.string();
  const fs::path relative = full.lexically_relative(base);
  const std::string below = relative.string();
  if (!below.empty() && below != "." && below.rfind("..", 0) != 0) shown = below;
  if (shown.rfind('-', 0) == 0) shown = "./" + shown;
  return shellWord(shown);
}

std::string fileForShell(std::string_view openedPath) {
  return fileForShell(openedPath, platform::workingDirectory().value_or("/"));
}

}  // namespace services
