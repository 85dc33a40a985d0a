// The shell words that name files on standard error: quoting, and a path shown relative to the
// working directory only when it lies below it.
#include "services/shell_words.h"

#include <gtest/gtest.h>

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

}  // namespace
