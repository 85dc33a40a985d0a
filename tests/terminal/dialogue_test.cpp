// The user's dialogue with the built program on a real terminal (a private tmux server), driven
// as a user would: a complete run and its screen, a refused count, the editing keys, a run-time
// error report, the control keys and the break key, and what a user sends at a prompt
// (stop and continue, a new window size); the terminal handed back after each.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/program_run.h"
#include "support/screen_layout.h"
#include "support/terminal_handed_back.h"
#include "support/tmux.h"
#include "support/tool_on_terminal.h"

namespace {

using testing_support::expectTerminalHandedBack;
using testing_support::pressKeysUntilTheEnd;
using testing_support::ScratchDirectory;
using testing_support::TmuxSession;
using testing_support::toolIn;
using testing_support::withoutTrailingBlanks;

using testing_support::ClosingPrompt;
using testing_support::CountPrompt;
using testing_support::FilePrompt;
using testing_support::Title;

TEST(TerminalDialogue, DialogueOfACompleteRunAndTheTerminalAfterIt) {
  ScratchDirectory directory;
  directory.write("sorted.txt", "1 2\r\n1 2\r\n3 4\r\n");
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  EXPECT_EQ(session.row(1), Title);
  EXPECT_EQ(session.row(2), "");
  session.type("2");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForRow(4, FilePrompt));
  EXPECT_EQ(session.row(3), std::string(CountPrompt) + "2");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForText(ClosingPrompt)) << session.paneText();
  // capture-pane drops the blanks at the end of a row.
  const auto layout = testing_support::completeRunRows(2, 3, 2);
  for (int row = 1; row <= 14; ++row) EXPECT_EQ(session.row(row), layout[row - 1]) << row;
  int promptRow = 0;
  for (int row = 1; row <= 25; ++row)
    if (session.row(row).rfind(ClosingPrompt, 0) == 0) promptRow = row;
  EXPECT_EQ(promptRow, 14);
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
  EXPECT_TRUE(directory.exists("patterns.txt"));
  // What the tool wrote stays on the terminal (no alternate screen), and the shell goes on at
  // the tool's cursor, on the row below the closing prompt.
  EXPECT_EQ(session.row(1), Title);
  EXPECT_EQ(session.row(12), "Done!");
  EXPECT_EQ(session.row(promptRow + 1), "<<ended 0>>");
  expectTerminalHandedBack(session);
}

TEST(TerminalDialogue, RejectedCountShowsARedErrorLine) {
  ScratchDirectory directory;
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  session.type("31");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForRow(7, ClosingPrompt));
  EXPECT_EQ(session.row(3), std::string(CountPrompt) + "31");
  EXPECT_EQ(session.row(4), "");  // one blank, which the capture trims
  EXPECT_EQ(session.row(5), "<<Error>> limit is 30 items");
  EXPECT_EQ(session.row(6), "");
  auto coloured = session.screenWithColours();
  std::string errorRow = coloured.at(4);
  EXPECT_NE(errorRow.find("31m<<Error>>"), std::string::npos) << errorRow;
  EXPECT_EQ(coloured.at(6).find("31m"), std::string::npos) << coloured.at(6);
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 1);
  EXPECT_FALSE(directory.exists("patterns.txt"));
  expectTerminalHandedBack(session);
}

TEST(TerminalDialogue, EntryIsEditedWithTheTerminalsKeys) {
  ScratchDirectory directory;
  directory.write("sorted.txt", "1 2 3 4 5 6 7 8 9 10 11 12\r\n");
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  std::string prompt(CountPrompt);
  struct Step {
    std::vector<std::string> keys;
    std::string text;
    std::string shown;
  };
  const std::vector<Step> steps = {
      {{}, "1234", "1234"},
      {{"Left", "Left", "DC"}, "", "124"},  // Del under the cursor, at the '3'
      {{"Home"}, "9", "924"},               // overwrite at the start
      {{"IC"}, "0", "9024"},                // insert mode
      {{"End", "BSpace"}, "", "902"},
      {{"Escape"}, "", ""},  // a lone Esc erases the entry
      {{}, "12", "12"},
  };
  for (const auto& step : steps) {
    if (!step.keys.empty()) session.press(step.keys);
    if (!step.text.empty()) session.type(step.text);
    std::string expected = withoutTrailingBlanks(prompt + step.shown);
    EXPECT_TRUE(session.waitUntil([&](const auto& rows) { return rows.at(2) == expected; }))
        << "expected " << expected << ", shown " << session.row(3);
  }
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForRow(4, FilePrompt));
  session.type("nosuch.txt");
  ASSERT_TRUE(session.waitForRow(4, std::string(FilePrompt) + "nosuch.txt"));
  session.press({"Escape"});
  std::string erased = withoutTrailingBlanks(std::string(FilePrompt));
  ASSERT_TRUE(session.waitUntil([&](const auto& rows) { return rows.at(3) == erased; }));
  session.press({"Enter"});  // the erased entry: sorted.txt
  ASSERT_TRUE(session.waitForText(ClosingPrompt));
  EXPECT_TRUE(directory.exists("patterns.txt"));
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
  expectTerminalHandedBack(session);
}

TEST(TerminalDialogue, RunTimeErrorReportWaitsForAKeyOnTheTerminal) {
  ScratchDirectory directory;
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  session.type("2");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForRow(4, FilePrompt));
  session.type("nosuch.txt");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForText("Hit any key to return to system"));
  EXPECT_EQ(session.row(4), std::string(FilePrompt) + "nosuch.txt");
  EXPECT_EQ(session.row(6).rfind("File not found in module", 0), 0u) << session.row(6);
  EXPECT_EQ(session.row(8), "Hit any key to return to system");
  EXPECT_EQ(pressKeysUntilTheEnd(session), 1);
  // Standard error is the same terminal: once it is handed back, the report's line with its
  // cause stands below the screen, before the shell's prompt.
  EXPECT_EQ(session.row(9), "mkfreq: File not found (53): nosuch.txt: No such file or directory");
  EXPECT_EQ(session.row(10), "<<ended 1>>");
  expectTerminalHandedBack(session);
}

// Raw mode: the control keys that a terminal normally takes for itself reach the editor as codes.
TEST(TerminalDialogue, ControlKeysArriveAsCodesAndBreakEndsTheProgram) {
  ScratchDirectory directory;
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  // Ctrl+S (19) and Ctrl+Q (17) and Ctrl+Z (26) are stored and shown with their PC glyphs;
  // Ctrl+\ (28) is the editor's cursor right, which types a blank at the end.
  session.press({"C-s", "C-q", "C-z", "C-\\", "1", "2"});
  EXPECT_TRUE(session.waitForRow(3, std::string(CountPrompt) + "\u203C\u25C4\u2192 12"))
      << session.row(3);
  session.press({"C-c"});
  ASSERT_TRUE(session.waitForText("*Break*"));
  EXPECT_EQ(session.row(3), std::string(CountPrompt) + "\u203C\u25C4\u2192 12*Break*");
  EXPECT_TRUE(session.waitForRow(4, "Hit any key to return to system"));
  EXPECT_EQ(pressKeysUntilTheEnd(session), 130);
  expectTerminalHandedBack(session);
}

TEST(TerminalDialogue, StopAndContinueRestoreAndRetakeTheTerminal) {
  ScratchDirectory directory;
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  auto program = session.commandProcess();
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->signal(SIGTSTP));
  // Stopped: the shell goes on with its command line and has the terminal in its normal mode.
  EXPECT_EQ(session.waitForEnd(), 128 + SIGTSTP);
  expectTerminalHandedBack(session);
  session.runInPane("clear");  // the tool's rows gone, so that only a redraw brings them back
  session.type("fg");
  session.press({"Enter"});
  // Continued: raw mode again, and the screen is drawn again in full.
  ASSERT_TRUE(session.waitForRow(1, Title));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  session.type("4");
  EXPECT_TRUE(session.waitForRow(3, std::string(CountPrompt) + "4"));
  EXPECT_EQ(session.commandPid(), program->pid());
  ASSERT_TRUE(program->signal(SIGTERM));
  EXPECT_TRUE(session.waitUntil([&](const auto&) { return session.commandPid() == 0; }));
  expectTerminalHandedBack(session);
}

// The check of the hand-back sees a terminal that the program still holds in raw mode.
TEST(TerminalDialogue, TheHandBackCheckFailsWhileTheProgramHoldsTheTerminal) {
  ScratchDirectory directory;
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter intercepted(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    expectTerminalHandedBack(session);
  }
  std::string messages;
  for (int i = 0; i < failures.size(); ++i) messages += failures.GetTestPartResult(i).message();
  for (const char* flag : {"icanon", "echo", "isig", "icrnl", "ixon"})
    EXPECT_NE(messages.find(std::string(flag) + " is off"), std::string::npos) << flag;
  EXPECT_NE(messages.find("local flags as before"), std::string::npos) << messages;
  session.press({"C-c"});
  EXPECT_EQ(pressKeysUntilTheEnd(session), 130);
  expectTerminalHandedBack(session);
}

TEST(TerminalDialogue, WindowSizeSignalRedrawsTheWholeScreen) {
  ScratchDirectory directory;
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  session.type("12");
  std::string entry = std::string(CountPrompt) + "12";
  ASSERT_TRUE(session.waitForRow(3, entry));
  session.resetTerminal();
  ASSERT_TRUE(session.waitUntil([](const auto& rows) { return rows.at(0).empty(); }));
  auto program = session.commandProcess();
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->signal(SIGWINCH));
  EXPECT_TRUE(session.waitForRow(1, Title));
  EXPECT_TRUE(session.waitForRow(3, entry));
  session.type("3");  // the entry goes on where it was
  EXPECT_TRUE(session.waitForRow(3, entry + "3"));
}

}  // namespace
