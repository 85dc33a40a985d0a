/*
 * Compares terminal settings through two tables of pointers to termios members. The named mode
 * bits must be on in their own right, and the four flag words must also equal those at the start,
 * so a terminal that began without echo still fails. The checks are non-fatal, so one call reports
 * every mismatch.
 */
#include "support/terminal_handed_back.h"

#include <gtest/gtest.h>

namespace testing_support {
namespace {

struct Flag {
  const char* name;
  tcflag_t termios::*word;
  tcflag_t bit;
};

constexpr Flag NormalModeFlags[] = {
    {"icanon", &termios::c_lflag, ICANON}, {"echo", &termios::c_lflag, ECHO},
    {"isig", &termios::c_lflag, ISIG},     {"icrnl", &termios::c_iflag, ICRNL},
    {"ixon", &termios::c_iflag, IXON},
};

struct Word {
  const char* name;
  tcflag_t termios::*word;
};

constexpr Word FlagWords[] = {{"input flags", &termios::c_iflag},
                              {"output flags", &termios::c_oflag},
                              {"control flags", &termios::c_cflag},
                              {"local flags", &termios::c_lflag}};

}  // namespace

void expectTerminalHandedBack(const termios& now, const termios& atStart, bool cursorVisible) {
  for (const Flag& flag : NormalModeFlags)
    EXPECT_TRUE(now.*flag.word & flag.bit) << flag.name << " is off";
  for (const Word& word : FlagWords)
    EXPECT_EQ(now.*word.word, atStart.*word.word) << word.name << " as before the program";
  EXPECT_TRUE(cursorVisible) << "the cursor is visible";
}

void expectTerminalHandedBack(const TmuxSession& session) {
  expectTerminalHandedBack(session.terminalModes(), session.terminalModesAtStart(),
                           session.cursorVisible());
}

// Compares the positions of the last show and last hide sequence: a hide at 0 and a show at 6 give
// true. Output with no show sequence gives false, even if it never hid the cursor.
bool cursorShownAtTheEnd(std::string_view output) {
  const auto shown = output.rfind("\x1b[?25h");
  const auto hidden = output.rfind("\x1b[?25l");
  return shown != std::string_view::npos && (hidden == std::string_view::npos || hidden < shown);
}

}  // namespace testing_support
