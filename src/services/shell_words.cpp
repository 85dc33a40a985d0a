#include "services/shell_words.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"

namespace services {

namespace {

bool standsUnquoted(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("._-/+,:@%=").find(c) != std::string_view::npos;
}

// A path with its dots resolved as the words alone have them, links not followed: "." dropped,
// ".." taking away the component before it (and none above the root).
struct LexicalPath {
  std::vector<std::string_view> components;
  bool trailingSlash = false;  // it names a directory by a final "/", "/." or "/.."
};

// `path` below the absolute `from` unless it is absolute itself.
LexicalPath lexicalPath(std::string_view path, LexicalPath from = {}) {
  LexicalPath result;
  if (path.empty() || path.front() != '/') result = std::move(from);
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    last = path.substr(start, end - start);
    if (last == "..") {
      if (!result.components.empty()) result.components.pop_back();
    } else if (!last.empty() && last != ".") {
      result.components.push_back(last);
    }
    start = end + 1;
  }
  result.trailingSlash =
      !result.components.empty() && (last.empty() || last == "." || last == "..");
  return result;
}

std::string joined(const std::vector<std::string_view>& components, bool trailingSlash,
                   bool absolute) {
  std::string text = absolute ? "/" : "";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '/';
    text += components[i];
  }
  if (trailingSlash) text += '/';
  return text;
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
  const LexicalPath base = lexicalPath(workingDirectory);
  const LexicalPath full = lexicalPath(openedPath, base);
  std::string shown = joined(full.components, full.trailingSlash, true);
  const bool below =
      full.components.size() > base.components.size() &&
      std::equal(base.components.begin(), base.components.end(), full.components.begin());
  if (below) {
    std::vector<std::string_view> rest(
        full.components.begin() + static_cast<std::ptrdiff_t>(base.components.size()),
        full.components.end());
    std::string relative = joined(rest, full.trailingSlash, false);
    if (relative.rfind("..", 0) != 0) shown = std::move(relative);
  }
  if (shown.rfind('-', 0) == 0) shown = "./" + shown;
  return shellWord(shown);
}

std::string absolutePath(std::string_view path, std::string_view workingDirectory) {
  return joined(lexicalPath(path, lexicalPath(workingDirectory)).components, false, true);
}

std::string fileForShell(std::string_view openedPath) {
  return fileForShell(openedPath, platform::workingDirectory().value_or("/"));
}

}  // namespace services
