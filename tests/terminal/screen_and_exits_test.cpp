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
#include <vector>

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

// A pane's cell as seen: its glyph, and the colours capture-pane gives it (-1: the terminal's
// own).
struct SeenCell {
  std::string glyph;
  int foreground = -1;
  int background = -1;
  bool blank() const { return glyph == " "; }
};

void takeGraphics(const std::string& parameters, SeenCell& colours) {
  std::vector<int> values;
  std::size_t at = 0;
  while (at <= parameters.size()) {
    auto end = std::min(parameters.find(';', at), parameters.size());
    values.push_back(end > at ? std::stoi(parameters.substr(at, end - at)) : 0);
    at = end + 1;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int value = values[i];
    if (value == 0) {
      colours.foreground = colours.background = -1;
    } else if ((value == 38 || value == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      (value == 38 ? colours.foreground : colours.background) = values[i + 2];
      i += 2;
    } else if (value == 39) {
      colours.foreground = -1;
    } else if (value == 49) {
      colours.background = -1;
    } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) {
      colours.foreground = value;
    } else if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107)) {
      colours.background = value;
    }
  }
}

// The rows of capture-pane -e as cells: a row's state carries on from the row before.
std::vector<std::vector<SeenCell>> seenCells(const std::vector<std::string>& rows, int columns) {
  std::vector<std::vector<SeenCell>> cells;
  SeenCell colours{" "};
  for (const auto& row : rows) {
    std::vector<SeenCell> line;
    for (std::size_t at = 0; at < row.size();) {
      if (row[at] == '\x1b' && at + 1 < row.size() && row[at + 1] == '[') {
        auto end = row.find_first_of(
            "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", at + 2);
        if (end == std::string::npos) break;
        if (row[end] == 'm') takeGraphics(row.substr(at + 2, end - at - 2), colours);
        at = end + 1;
        continue;
      }
      auto lead = static_cast<unsigned char>(row[at]);
      std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      line.push_back({row.substr(at, length), colours.foreground, colours.background});
      at += length;
    }
    // Cells capture-pane leaves out at the end of a row (erased ones, never written) are taken
    // as blanks in the last colours.
    while (static_cast<int>(line.size()) < columns)
      line.push_back({" ", colours.foreground, colours.background});
    cells.push_back(line);
  }
  return cells;
}

// Where TERM names a terminal that fills erased cells with the current background, the
// screen's blanks are filled by the erase; elsewhere they are written. Either way the pane
// shows the same glyphs on the same backgrounds, and the same colours wherever there is
// something to see (an erased blank has the terminal's own foreground, which no blank shows).
TEST(TerminalScreenAndExits, TheBlanksFilledByTheEraseShowAsTheWrittenOnes) {
  for (auto [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}}) {
    std::vector<std::vector<SeenCell>> seen[2];
    std::vector<std::string> text[2];
    const char* const types[2] = {"TERM=tmux-256color", "TERM=screen"};
    for (int way = 0; way < 2; ++way) {
      ScratchDirectory directory;
      directory.write("sorted.txt", std::string(Sorted));
      auto options = toolIn(directory, rows);
      options.columns = columns;
      options.environment.emplace_back(types[way]);
      TmuxSession session(options);
      answerTheDialogue(session);
      ASSERT_TRUE(session.waitForRow(14, ClosingPrompt)) << session.paneText();
      text[way] = session.screen();
      seen[way] = seenCells(session.screenWithColours(true), columns);
      session.press({"Enter"});
    }
    EXPECT_EQ(text[0], text[1]);
    ASSERT_EQ(seen[0].size(), seen[1].size());
    int erased = 0;  // blanks in the terminal's own foreground: those the erase filled
    for (std::size_t row = 0; row < seen[0].size(); ++row) {
      for (std::size_t column = 0; column < static_cast<std::size_t>(columns); ++column) {
        const auto& byErase = seen[0][row].at(column);
        const auto& written = seen[1][row].at(column);
        ASSERT_EQ(byErase.glyph, written.glyph) << row << " " << column;
        ASSERT_EQ(byErase.background, written.background) << row << " " << column;
        if (written.blank()) {
          erased += byErase.foreground == -1 && written.foreground != -1;
          continue;
        }
        ASSERT_EQ(byErase.foreground, written.foreground) << row << " " << column;
      }
    }
    // Blanks between written cells show it; capture-pane leaves out the erased cells after a
    // row's last written one (their colours are the display test's to compare).
    EXPECT_GT(erased, 0) << "the blanks were filled by the erase";
  }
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
