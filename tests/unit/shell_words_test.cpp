// The shell words that name files on standard error: quoting, and a path shown relative to the
// working directory only when it lies below it.
#include "services/shell_words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct WordCase {
  const char* text;
  const char* word;
};

TEST(ShellWords, QuotesWhatTheShellWouldReadOtherwise) {
  const WordCase cases[] = {
      {"sorted.txt", "sorted.txt"},
      {"sub/DATA.TXT", "sub/DATA.TXT"},
      {"a+b,c:d@e%f=g_h-i", "a+b,c:d@e%f=g_h-i"},
      {"my data.txt", "'my data.txt'"},
      {"it's", "'it'\\''s'"},
      {"a$b", "'a$b'"},
      {"x*", "'x*'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(services::shellWord(c.text), c.word) << c.text;
}

struct FileCase {
  const char* opened;
  const char* working;
  const char* shown;
};

TEST(ShellWords, NamesAFileFromTheWorkingDirectoryWhenItLiesBelowIt) {
  const FileCase cases[] = {
      {"sorted.txt", "/home/u/data", "sorted.txt"},
      {"/home/u/data/sub/my data.txt", "/home/u/data", "'sub/my data.txt'"},
      {"sub/../SORTED.TXT", "/home/u/data", "SORTED.TXT"},
      {"/home/u/other/x.txt", "/home/u/data", "/home/u/other/x.txt"},
      {"../x.txt", "/home/u/data", "/home/u/x.txt"},
      {"/home/u/database/x.txt", "/home/u/data", "/home/u/database/x.txt"},
      {"-x", "/home/u", "./-x"},
      {"/-x", "/home/u", "/-x"},
      {"/x.txt", "/", "x.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(services::fileForShell(c.opened, c.working), c.shown) << c.opened;
}

// The library's own lexical paths, as the names were once shown: the plain twin of the words'
// own reading of the dots.
std::string fileByTheLibrary(const std::string& opened, const std::string& working) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(working).lexically_normal();
  const fs::path full = (base / fs::path(opened)).lexically_normal();
  std::string shown = full.string();
  const std::string below = full.lexically_relative(base).string();
  if (!below.empty() && below != "." && below.rfind("..", 0) != 0) shown = below;
  if (shown.rfind('-', 0) == 0) shown = "./" + shown;
  return services::shellWord(shown);
}

std::string absoluteByTheLibrary(const std::string& path, const std::string& working) {
  namespace fs = std::filesystem;
  std::string shown = (fs::path(working) / fs::path(path)).lexically_normal().string();
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return shown;
}

// Every path of up to four parts drawn from names, dots, empty parts and names that begin with
// a dot or a dash, relative and absolute, with and without a final "/", against working
// directories at the root, below it and with a name the path shares a beginning with.
TEST(ShellWords, ReadsTheDotsAsTheLibrarysLexicalPathsDo) {
  const std::vector<std::string> parts = {"a", "b", ".", "..", "", "-x", "..a", "my data", "ab"};
  std::vector<std::string> paths = {""};
  for (std::size_t length = 1, from = 0; length <= 4; ++length) {
    const std::size_t to = paths.size();
    for (std::size_t i = from; i < to; ++i)
      for (const auto& part : parts) paths.push_back(paths[i] + (length > 1 ? "/" : "") + part);
    from = to;
  }
  const std::size_t relative = paths.size();
  for (std::size_t i = 0; i < relative; ++i) {
    paths.push_back("/" + paths[i]);
    paths.push_back(paths[i] + "/");
  }
  for (const char* working : {"/", "/a", "/a/b", "/ab", "/home/u/data"})
    for (const auto& path : paths) {
      // The library leaves a path of slashes alone as it stands; it names the root.
      if (path.size() > 1 && path.find_first_not_of('/') == std::string::npos) {
        EXPECT_EQ(services::fileForShell(path, working), "/") << path;
        EXPECT_EQ(services::absolutePath(path, working), "/") << path;
        continue;
      }
      ASSERT_EQ(services::fileForShell(path, working), fileByTheLibrary(path, working))
          << path << " in " << working;
      ASSERT_EQ(services::absolutePath(path, working), absoluteByTheLibrary(path, working))
          << path << " in " << working;
    }
}

}  // namespace
