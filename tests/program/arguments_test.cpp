// The built programs' command lines: --help and --version, and any other argument to mkfreq
// refused before anything is opened, created or drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/screen_layout.h"
#include "support/terminal_handed_back.h"
#include "support/tmux.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::ProgramResult;
using testing_support::runProgram;
using testing_support::ScratchDirectory;
using testing_support::toolOptions;

// Two runs of two-item records, sorted and with CR LF ends, so a run that did go ahead would have
// good data to count.
constexpr const char* Raw = "1 2\r\n1 2\r\n3 4\r\n";

ProgramResult runWith(const std::string& binary, const ScratchDirectory& dir,
                      std::vector<std::string> arguments) {
  ProgramOptions options = toolOptions(dir.path(), "2\r\r\r");
  options.arguments = std::move(arguments);
  options.keepError = true;
  return runProgram(binary, options);
}

// Directory iteration has no fixed order, so the names go into a set that compares equal whatever
// the order. Only the top level is listed.
std::set<std::string> namesIn(const ScratchDirectory& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  return names;
}

// A file that cannot be opened gives an empty string, so a missing man page shows up as a failed
// search in the caller.
std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Arguments, HelpAndVersion) {
  struct Case {
    std::string binary;
    std::string argument;
    std::string start;  // what standard output begins with
  };
  // MKFREQ_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time.
  const std::vector<Case> cases = {
      {MKFREQ_BINARY, "--help", "Usage: mkfreq\n"},
      {MKFREQ_BINARY, "--version", "mkfreq " MKFREQ_VERSION "\n"},
      {MKFREQ_SHELL_BINARY, "--help", "Usage: mkfreq-shell '/C COMMAND'\n"},
      {MKFREQ_SHELL_BINARY, "--version", "mkfreq-shell " MKFREQ_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary + " " + c.argument);
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    auto run = runWith(c.binary, dir, {c.argument});
    EXPECT_EQ(run.exitStatus, 0);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the text; the help goes on after it.
    EXPECT_EQ(run.output.rfind(c.start, 0), 0u) << run.output;
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"sorted.txt"}) << "nothing is created";
  }
  // The help names the keys, the files, the environment and where the manual is.
  ScratchDirectory dir;
  auto help = runWith(MKFREQ_BINARY, dir, {"--help"}).output;
  for (const char* word : {"Ins", "Esc", "Ctrl+C", "sorted.txt", "tempxx.001", "patterns.txt",
                           "COMSPEC", "/C del tempxx.001", "standard error", "man mkfreq"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  EXPECT_EQ(help.find('\r'), std::string::npos) << "plain lines for a terminal and a pager";
}

// The version is kept once, in the build; the man pages carry the same.
TEST(Arguments, TheManPagesCarryTheVersion) {
  for (const char* page : {"mkfreq.1", "mkfreq-shell.1"}) {
    SCOPED_TRACE(page);
    std::string text = fileText(fs::path(MKFREQ_SOURCE_DIR) / "doc" / page);
    // The quotes are part of the search, so the version must match to its end: "mkfreq 1.2" is not
    // found in "mkfreq 1.20". Both pages carry the name mkfreq here, the shell's page too.
    EXPECT_NE(text.find("\"mkfreq " MKFREQ_VERSION "\""), std::string::npos);
  }
}

TEST(Arguments, AnyOtherArgumentIsRefusedBeforeAnythingHappens) {
  struct Case {
    std::vector<std::string> arguments;
    std::string refused;
  };
  // An empty argument still counts as one, and --help is refused when another argument follows it,
  // with the second one named. "a b" is a single argument and is quoted back whole.
  const std::vector<Case> cases = {
      {{"data.txt"}, "data.txt"},           {{"-h"}, "-h"},   {{"--"}, "--"}, {{""}, ""},
      {{"--help", "data.txt"}, "data.txt"}, {{"a b"}, "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    // An earlier result with known bytes shows whether the file was cut or rewritten, which its
    // name alone would not.
    dir.write("patterns.txt", "old");
    auto run = runWith(MKFREQ_BINARY, dir, c.arguments);
    // Status 2 sets a refused command line apart from a run that ends with a report, which exits
    // with 1.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "") << "nothing drawn";
    EXPECT_EQ(run.error, "mkfreq: unknown argument '" + c.refused +
                             "'; mkfreq takes no arguments (see mkfreq --help)\n");
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"patterns.txt", "sorted.txt"}));
    EXPECT_EQ(dir.read("patterns.txt"), "old");
  }
}

// The interpreter keeps its one form; other arguments are answered as before.
TEST(Arguments, TheInterpreterKeepsItsForm) {
  ScratchDirectory dir;
  dir.write("tempxx.001", "");
  ProgramOptions options;
  options.directory = dir.path();
  // The switch and its command travel as one argument, spaces included.
  options.arguments = {"/C del tempxx.001"};
  EXPECT_EQ(runProgram(MKFREQ_SHELL_BINARY, options).exitStatus, 0);
  EXPECT_FALSE(dir.exists("tempxx.001"));
  options.arguments = {"--unknown"};
  auto refused = runProgram(MKFREQ_SHELL_BINARY, options);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.output, "Bad command or file name\r\n");
}

// On a terminal a refused argument leaves the terminal as it was: nothing is cleared or drawn,
// and its settings are the shell's.
TEST(Arguments, ARefusedArgumentLeavesTheTerminalAlone) {
  ScratchDirectory dir;
  testing_support::TmuxSession::Options options;
  options.directory = dir.path();
  options.command = {MKFREQ_BINARY, "data.txt"};
  // The message is 82 characters long, so at 80 columns it would break over two rows and the
  // search below would miss it.
  options.columns = 200;  // the line unwrapped
  testing_support::TmuxSession session(options);
  // Waiting comes first, so that the screen is read once the program has ended.
  EXPECT_EQ(session.waitForEnd(), 2);
  auto rows = session.screen();
  // A fatal check, because rows[0] is indexed next.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].rfind("$ cd ", 0), 0u) << "the command line still stands: " << rows[0];
  EXPECT_EQ(session.paneText().find(testing_support::CountPrompt), std::string::npos);
  EXPECT_NE(session.paneText().find("mkfreq: unknown argument 'data.txt'; mkfreq takes no "
                                    "arguments (see mkfreq --help)"),
            std::string::npos)
      << session.paneText();
  testing_support::expectTerminalHandedBack(session);
}

}  // namespace
