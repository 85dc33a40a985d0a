// The tool on a real terminal (a private tmux server), sent the bytes a terminal sends for the
// keys a user expects to work: Esc in quick pairs, shifted editing keys, the application
// keypad; an interpreter whose last line ends in a bare CR; and keys typed in the same burst as
// the one that ends the run, which stay for the shell.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/screen_layout.h"
#include "support/terminal_handed_back.h"
#include "support/tmux.h"
#include "support/tool_on_terminal.h"

namespace {

using testing_support::answerTheDialogue;
using testing_support::ClosingPrompt;
using testing_support::CountPrompt;
using testing_support::expectTerminalHandedBack;
using testing_support::FilePrompt;
using testing_support::ScratchDirectory;
using testing_support::TmuxSession;
using testing_support::toolIn;
using testing_support::useInterpreter;

constexpr std::string_view Sorted = "1 2\r\n1 2\r\n3 4\r\n";
constexpr const char* TooFew = "<<Error>> Must have at least 1 item";
constexpr const char* TooMany = "<<Error>> limit is 30 items";

// Each burst is typed after "12" at the count prompt, in one write; the rows then show what the
// keys did.
TEST(TerminalKeys, EscInAPairWithEnterCtrlCOrEscIsTwoKeys) {
  struct Case {
    const char* name;
    std::string burst;
    std::string row3;
    std::string row5;
    int exitStatus;
  };
  const std::vector<Case> cases = {
      // Erased, then ended: the count is 0.
      {"Esc then Enter", "\x1b\r", "Number of items            :", TooFew, 1},
      // Erased, then the break, right behind the prompt.
      {"Esc then Ctrl+C", "\x1b\x03", std::string(CountPrompt) + "*Break*", "", 130},
      // Erased twice: neither Esc is taken for Alt with the other.
      {"Esc Esc", "\x1b\x1b", "Number of items            :", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory directory;
    directory.write("sorted.txt", std::string(Sorted));
    TmuxSession session(toolIn(directory));
    ASSERT_TRUE(session.waitForRow(3, CountPrompt));
    session.type("12");
    ASSERT_TRUE(session.waitForRow(3, std::string(CountPrompt) + "12"));
    session.sendBytes(c.burst);
    if (c.exitStatus == 0) {
      ASSERT_TRUE(session.waitForRow(3, c.row3)) << session.paneText();
      // The second Esc is a key of its own once its wait has passed; a digit right behind it
      // would be Alt with the digit.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      session.type("2");
      session.press({"Enter"});
      ASSERT_TRUE(session.waitForRow(4, FilePrompt)) << session.paneText();
      EXPECT_EQ(session.row(3), std::string(CountPrompt) + "2");
      session.press({"Enter"});
      ASSERT_TRUE(session.waitForText(ClosingPrompt)) << session.paneText();
      session.press({"Enter"});
    } else if (c.exitStatus == 1) {
      ASSERT_TRUE(session.waitForRow(5, c.row5)) << session.paneText();
      EXPECT_EQ(session.row(3), c.row3);
      ASSERT_TRUE(session.waitForText(ClosingPrompt));
      session.press({"Enter"});
    } else {
      ASSERT_TRUE(session.waitForText("Hit any key to return to system")) << session.paneText();
      EXPECT_EQ(session.row(3), c.row3);
      testing_support::pressKeysUntilTheEnd(session);
    }
    EXPECT_EQ(session.waitForEnd(), c.exitStatus);
  }
}

// xterm's sequences with the Shift modifier (2) are the editing keys themselves.
TEST(TerminalKeys, ShiftedEditingKeysEdit) {
  ScratchDirectory directory;
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  session.type("123");
  ASSERT_TRUE(session.waitForRow(3, std::string(CountPrompt) + "123"));
  // Shift+Left and Shift+Del delete the 3; Shift+Home and a 9 overwrite the 1; Shift+End and a
  // 4 append.
  session.sendBytes("\x1b[1;2D\x1b[3;2~\x1b[1;2H9\x1b[1;2F4");
  ASSERT_TRUE(session.waitForRow(3, std::string(CountPrompt) + "924")) << session.paneText();
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForRow(5, TooMany)) << session.paneText();
  ASSERT_TRUE(session.waitForText(ClosingPrompt));
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 1);
}

// The application keypad, as an earlier program may leave it: its digits and its Enter.
TEST(TerminalKeys, KeypadDigitsAndKeypadEnter) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  // Keypad 3, Backspace, keypad 2, keypad Enter.
  session.sendBytes("\x1bOs\x7f\x1bOr\x1bOM");
  ASSERT_TRUE(session.waitForRow(4, FilePrompt)) << session.paneText();
  EXPECT_EQ(session.row(3), std::string(CountPrompt) + "2");
  session.sendBytes("\x1bOM");
  ASSERT_TRUE(session.waitForText(ClosingPrompt)) << session.paneText();
  EXPECT_EQ(session.row(7), "     3 raw data records");
  session.sendBytes("\x1bOM");
  EXPECT_EQ(session.waitForEnd(), 0);
}

// A last line that the interpreter ended with a bare CR stays: the prompt goes below it.
TEST(TerminalKeys, TheClosingPromptBelowALineEndedWithABareCarriageReturn) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  auto options = toolIn(directory);
  useInterpreter(directory, options, "rm -f tempxx.001; printf 'please wait   \\r'\n");
  TmuxSession session(options);
  answerTheDialogue(session);
  ASSERT_TRUE(session.waitForRow(15, ClosingPrompt)) << session.paneText();
  EXPECT_EQ(session.row(14), "please wait");
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
}

// The keys typed behind the one that ends the run, in the same write, are the shell's: it runs
// the command they make.
TEST(TerminalKeys, KeysBehindTheLastKeyStayForTheShell) {
  struct Case {
    const char* name;
    const char* typed;  // the file name, or nothing for the default
    int exitStatus;
  };
  for (const Case& c : {Case{"the closing prompt", "", 0},
                        Case{"the exit pause after a report", "nosuch.txt", 1}}) {
    SCOPED_TRACE(c.name);
    ScratchDirectory directory;
    directory.write("sorted.txt", std::string(Sorted));
    TmuxSession session(toolIn(directory));
    ASSERT_TRUE(session.waitForRow(3, CountPrompt));
    session.type("2");
    session.press({"Enter"});
    ASSERT_TRUE(session.waitForRow(4, FilePrompt));
    session.type(c.typed);
    session.press({"Enter"});
    if (c.exitStatus == 0) {
      ASSERT_TRUE(session.waitForText(ClosingPrompt)) << session.paneText();
    } else {
      ASSERT_TRUE(session.waitForText("Hit any key to return to system")) << session.paneText();
      // Past the pause, whose own rule drops what was typed before it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    session.sendBytes("\recho typed-ahead-$((6*7))\r");
    EXPECT_TRUE(session.waitForText("typed-ahead-42")) << session.paneText();
    EXPECT_EQ(session.waitForEnd(), c.exitStatus);
    expectTerminalHandedBack(session);
  }
}

}  // namespace
