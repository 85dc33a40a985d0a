// The built program's screen and its ways out on a real terminal (a private tmux server):
// terminals of another size, the command interpreter writing on the tool's own screen, and
// every way out handing the terminal back.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "support/own_process.h"
#include "support/program_run.h"
#include "support/screen_layout.h"
#include "support/terminal_handed_back.h"
#include "support/tmux.h"
#include "support/tool_on_terminal.h"

namespace {

using testing_support::answerTheDialogue;
using testing_support::expectTerminalHandedBack;
using testing_support::OwnProcess;
using testing_support::pressKeysUntilTheEnd;
using testing_support::processExists;
using testing_support::ScratchDirectory;
using testing_support::TmuxSession;
using testing_support::toolIn;
using testing_support::useInterpreter;

using testing_support::ClosingPrompt;
constexpr std::string_view Sorted = "1 2\r\n1 2\r\n3 4\r\n";

// The rows of a complete run of Sorted with 2 items, as capture-pane shows them.
const std::vector<std::string> Layout = testing_support::completeRunRows(2, 3, 2);

// The interpreter once it runs: the pid its script wrote into interpreter.pid, taken only while
// it is still the child of `tool`.
std::optional<OwnProcess> interpreterOf(const OwnProcess& tool, const ScratchDirectory& directory) {
  for (int tries = 0; tries < 500; ++tries) {
    if (auto text = directory.read("interpreter.pid");
        text && !text->empty() && text->back() == '\n')
      return OwnProcess::childOf(tool.pid(), std::stoi(*text));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// The pane's cursor, row and column from 1.
std::pair<int, int> paneCursor(const TmuxSession& session) {
  std::string text =
      session.tmux({"display-message", "-p", "-t", "main", "#{cursor_y} #{cursor_x}"});
  auto blank = text.find(' ');
  return {std::stoi(text.substr(0, blank)) + 1, std::stoi(text.substr(blank + 1)) + 1};
}

TEST(TerminalScreenAndExits, ACompleteRunInAShortPaneShowsAWindowThatHoldsTheClosingPrompt) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  TmuxSession session(toolIn(directory, 12));
  answerTheDialogue(session);
  // The closing prompt stands on row 14: the pane shows rows 3 to 14.
  ASSERT_TRUE(session.waitForRow(12, ClosingPrompt)) << session.paneText();
  auto shown = session.paneRows(25);
  for (int row = 1; row <= 12; ++row) EXPECT_EQ(shown.at(row - 1), Layout[row + 1]) << row;
  EXPECT_EQ(paneCursor(session), std::make_pair(12, static_cast<int>(ClosingPrompt.size()) + 1));
  session.resize(80, 25);
  ASSERT_TRUE(session.waitUntil(
      [&](const auto&) { return session.paneRows(25).at(13).rfind(ClosingPrompt, 0) == 0; }));
  auto rows = session.paneRows(25);
  for (int row = 1; row <= 14; ++row) EXPECT_EQ(rows.at(row - 1), Layout[row - 1]) << row;
  for (int row = 15; row <= 25; ++row) EXPECT_EQ(rows.at(row - 1), "") << row;
  session.press({"Enter"});
  EXPECT_TRUE(
      session.waitUntil([&](const auto&) { return session.paneRows(25).at(14) == "<<ended 0>>"; }));
}

TEST(TerminalScreenAndExits, AnInterpreterThatWritesTwentyLinesScrollsTheToolsRowsWithThem) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  auto options = toolIn(directory);
  useInterpreter(directory, options,
                 "i=1; while [ $i -le 20 ]; do echo \"line $i\"; i=$((i+1)); done\n");
  TmuxSession session(options);
  answerTheDialogue(session);
  // From row 14, 20 lines and their line ends scroll the window 10 times: "Done!" goes from
  // row 12 to row 2.
  auto scrolledRow = [](int row) -> std::string {
    if (row == 2) return "Done!";
    if (row >= 4 && row <= 23) return "line " + std::to_string(row - 3);
    if (row == 24) return std::string(ClosingPrompt);
    return "";
  };
  // The pane's rows from the model's row `top` on.
  auto showsScrolled = [&](int visibleRows, int top = 1) {
    auto rows = session.paneRows(25);
    for (int row = 1; row <= visibleRows; ++row)
      if (rows.at(static_cast<std::size_t>(row - 1)) != scrolledRow(top + row - 1)) return false;
    return true;
  };
  auto expectScrolled = [&] {
    EXPECT_TRUE(session.waitUntil([&](const auto&) { return showsScrolled(25); }))
        << session.paneText();
    auto rows = session.paneRows(25);
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(rows.at(static_cast<std::size_t>(row - 1)), scrolledRow(row)) << row;
  };
  expectScrolled();  // the closing prompt on the row below the last line
  session.resize(80, 20);
  // The cursor waits on row 24: the window shows rows 5 to 24.
  EXPECT_TRUE(session.waitUntil([&](const auto&) { return showsScrolled(20, 5); }))
      << session.paneText();
  session.resize(80, 25);
  expectScrolled();  // the redraw keeps the interpreter's lines: the model holds them
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
}

TEST(TerminalScreenAndExits, TerminateSignalWhileTheInterpreterSleepsLeavesNothingForTheShell) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  auto options = toolIn(directory);
  useInterpreter(directory, options, "echo $$ > interpreter.pid; echo sleeping; sleep 30\n");
  TmuxSession session(options);
  answerTheDialogue(session);
  ASSERT_TRUE(session.waitForRow(14, "sleeping"));
  auto tool = session.commandProcess();
  ASSERT_TRUE(tool);
  auto interpreter = interpreterOf(*tool, directory);
  ASSERT_TRUE(interpreter);
  ASSERT_TRUE(tool->signal(SIGTERM));
  EXPECT_EQ(session.waitForEnd(), 128 + SIGTERM);
  EXPECT_TRUE(session.waitUntil([&](const auto&) { return !processExists(*interpreter); }))
      << "the interpreter's terminal was hung up";
  session.type("echo next$((6*7))");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForText("next42"));
  auto rows = session.screen();
  int commandRow = -1;
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (rows[row].find("echo next$((6*7))") != std::string::npos)
      commandRow = static_cast<int>(row);
  ASSERT_GE(commandRow, 0);
  EXPECT_EQ(rows.at(static_cast<std::size_t>(commandRow)), "$ echo next$((6*7))")
      << "exactly the typed command, nothing before it";
  EXPECT_EQ(rows.at(static_cast<std::size_t>(commandRow + 1)), "next42");
  expectTerminalHandedBack(session);
}

TEST(TerminalScreenAndExits, CtrlCWhileTheInterpreterSleepsEndsTheInterpreterOnly) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  auto options = toolIn(directory);
  useInterpreter(directory, options, "echo sleeping; sleep 30; echo woke\n");
  TmuxSession session(options);
  answerTheDialogue(session);
  ASSERT_TRUE(session.waitForRow(14, "sleeping"));
  session.press({"C-c"});
  ASSERT_TRUE(session.waitForText(ClosingPrompt));
  EXPECT_EQ(session.row(14), "sleeping");
  // The interpreter's terminal echoed the key as ^C; the prompt starts the row below it.
  EXPECT_EQ(session.row(15), "^C");
  EXPECT_EQ(session.row(16), ClosingPrompt);
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0) << "the tool went on to its normal end";
  for (const auto& row : session.screen()) EXPECT_EQ(row.find("woke"), std::string::npos);
}

// Standard output is a file, so the interpreter writes there itself and reads the keys from the
// same terminal as the tool.
TEST(TerminalScreenAndExits, CtrlCWhileTheInterpreterSleepsEndsItOnlyWhenOutputIsAFile) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  auto options = toolIn(directory);
  useInterpreter(directory, options, "echo $$ > interpreter.pid; sleep 30; echo woke\n");
  options.command = {"/bin/sh", "-c", "exec " + std::string(MKFREQ_BINARY) + " > out.txt"};
  TmuxSession session(options);
  ASSERT_TRUE(session.waitUntil([&](const auto&) { return directory.exists("out.txt"); }));
  session.type("2");
  session.press({"Enter"});
  session.press({"Enter"});
  auto tool = session.commandProcess();
  ASSERT_TRUE(tool);
  auto interpreter = interpreterOf(*tool, directory);
  ASSERT_TRUE(interpreter);
  session.press({"C-c"});
  EXPECT_TRUE(session.waitUntil([&](const auto&) { return !processExists(*interpreter); }));
  ASSERT_TRUE(session.waitUntil([&](const auto&) {
    auto out = directory.read("out.txt");
    return out && out->find(ClosingPrompt) != std::string::npos;
  })) << "the tool went on to its closing prompt";
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
  EXPECT_EQ(directory.read("out.txt")->find("woke"), std::string::npos);
  expectTerminalHandedBack(session);
}

TEST(TerminalScreenAndExits, AFileSizeLimitIsADiskFullAndTheTerminalIsHandedBack) {
  ScratchDirectory directory;
  std::string raw;
  for (int record = 0; record < 200; ++record)
    raw += std::to_string(record % 10) + " " + std::to_string(record) + "\r\n";
  directory.write("sorted.txt", raw);
  auto options = toolIn(directory);
  options.command = {"/bin/sh", "-c", "ulimit -f 1; exec " + std::string(MKFREQ_BINARY)};
  TmuxSession session(options);
  answerTheDialogue(session);
  ASSERT_TRUE(session.waitForText("Hit any key to return to system")) << session.paneText();
  EXPECT_TRUE(session.waitForText("Disk full in module wumo     at address "));
  EXPECT_EQ(pressKeysUntilTheEnd(session), 1) << "a report ends with status 1";
  expectTerminalHandedBack(session);
}

// The notice of LF-only data comes after the terminal is handed back, below the tool's screen.
TEST(TerminalScreenAndExits, LineFeedOnlyNoticeFollowsTheHandBack) {
  ScratchDirectory directory;
  directory.write("sorted.txt", "1 2\n1 2\n3 4\n");
  TmuxSession session(toolIn(directory));
  answerTheDialogue(session);
  ASSERT_TRUE(session.waitForText(ClosingPrompt));
  const std::string notice = "mkfreq: sorted.txt: lines end in LF without CR";
  for (const auto& row : session.screen())
    EXPECT_EQ(row.find(notice), std::string::npos) << "not on the tool's screen";
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
  auto rows = session.paneRows(25);
  auto prompt = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.rfind(ClosingPrompt, 0) == 0;
  });
  auto line = std::find_if(rows.begin(), rows.end(),
                           [&](const std::string& row) { return row.rfind(notice, 0) == 0; });
  ASSERT_NE(line, rows.end()) << session.paneText();
  EXPECT_GT(line, prompt) << "below the closing prompt";
  expectTerminalHandedBack(session);
}

}  // namespace
