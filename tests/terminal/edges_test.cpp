// The tool on a real terminal (a private tmux server) at the edges of the console: keys typed
// ahead or while it works, an interpreter that leaves its line open or reads its input, a stop
// and a resize, and a raw data file that keeps the tool waiting.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/fifo_feeder.h"
#include "support/program_run.h"
#include "support/screen_layout.h"
#include "support/terminal_handed_back.h"
#include "support/tmux.h"
#include "support/tool_on_terminal.h"

namespace {

using testing_support::answerTheDialogue;
using testing_support::ClosingPrompt;
using testing_support::expectTerminalHandedBack;
using testing_support::FifoFeeder;
using testing_support::pressKeysUntilTheEnd;
using testing_support::ScratchDirectory;
using testing_support::TmuxSession;
using testing_support::toolIn;
using testing_support::useInterpreter;

constexpr std::string_view Sorted = "1 2\r\n1 2\r\n3 4\r\n";
const std::vector<std::string> Layout = testing_support::completeRunRows(2, 3, 2);
constexpr std::string_view BreakHint = "Hit any key to return to system";

TEST(TerminalEdges, AnInterpreterThatReadsTwiceEndsWhenTheKeysAreRedirected) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  auto options = toolIn(directory);
  // A read of one raw key and two reads to the end: none of them may wait.
  useInterpreter(directory, options,
                 "stty raw -echo 2>/dev/null; head -c1 >/dev/null; cat; cat; echo read-all;"
                 " rm -f tempxx.001\n");
  options.command = {"/bin/sh", "-c",
                     "printf '2\\r\\rxyz\\r' | exec " + std::string(MKFREQ_BINARY)};
  TmuxSession session(options);
  EXPECT_EQ(session.waitForEnd(), 0) << session.paneText();
  EXPECT_TRUE(session.waitForRow(14, "read-all")) << session.paneText();
  EXPECT_TRUE(session.waitForRow(15, std::string(ClosingPrompt) + "xyz")) << session.paneText();
  EXPECT_FALSE(directory.exists("tempxx.001"));
}

// What the interpreter writes, and the row above the closing prompt: a last line without a
// line end still leaves the prompt its own row, and the interpreter's terminal is the text
// window of 24 rows.
TEST(TerminalEdges, TheInterpreterAboveTheClosingPrompt) {
  struct Case {
    const char* script;
    const char* lastRow;
  };
  for (const Case& c : {Case{"rm -f tempxx.001; printf abc\n", "abc"},
                        Case{"rm -f tempxx.001; stty size\n", "24 80"}}) {
    SCOPED_TRACE(c.script);
    ScratchDirectory directory;
    directory.write("sorted.txt", std::string(Sorted));
    auto options = toolIn(directory);
    useInterpreter(directory, options, c.script);
    TmuxSession session(options);
    answerTheDialogue(session);
    ASSERT_TRUE(session.waitForRow(15, ClosingPrompt)) << session.paneText();
    EXPECT_EQ(session.row(14), c.lastRow);
    session.press({"Enter"});
    EXPECT_EQ(session.waitForEnd(), 0);
  }
}

TEST(TerminalEdges, EnterTypedBeforeTheToolTakesTheTerminalIsEnter) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  auto options = toolIn(directory);
  directory.write("started", "");
  // The keys are typed while the terminal is still in its normal mode, which turns CR into LF.
  options.command = {
      "/bin/sh", "-c",
      "while [ -e started ]; do sleep 0.05; done; exec " + std::string(MKFREQ_BINARY)};
  TmuxSession session(options);
  session.type("2");
  session.press({"Enter"});
  session.press({"Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::filesystem::remove(directory.file("started"));
  ASSERT_TRUE(session.waitForRow(14, ClosingPrompt)) << session.paneText();
  auto rows = session.screen();
  for (int row = 1; row <= 13; ++row) EXPECT_EQ(rows.at(row - 1), Layout[row - 1]) << row;
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
}

TEST(TerminalEdges, StopResizeAndContinueShowTheWindowForTheNewSize) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  TmuxSession session(toolIn(directory));
  answerTheDialogue(session);
  ASSERT_TRUE(session.waitForRow(14, ClosingPrompt));
  auto program = session.commandProcess();
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->signal(SIGTSTP));
  EXPECT_EQ(session.waitForEnd(), 128 + SIGTSTP);
  session.resize(40, 10);
  session.type("fg");
  session.press({"Enter"});
  // The cursor waits on row 14: the pane shows rows 5 to 14, 40 columns of each.
  auto expected = [](int row) { return Layout[row + 3].substr(0, 40); };
  EXPECT_TRUE(session.waitUntil([&](const auto& rows) {
    for (int row = 1; row <= 10; ++row)
      if (testing_support::withoutTrailingBlanks(rows.at(row - 1)) != expected(row)) return false;
    return true;
  })) << session.paneText();
  session.press({"Enter"});
  // Continued from the shell, the run ends without a mark of its own.
  EXPECT_TRUE(session.waitUntil([&](const auto&) { return session.commandPid() == 0; }));
  EXPECT_FALSE(directory.exists("tempxx.001"));
}

// The raw data file is a FIFO in the directory, named as the default.
class FifoWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    feeder_ = std::make_unique<FifoFeeder>(directory_.file("sorted.txt"));
    session_ = std::make_unique<TmuxSession>(toolIn(directory_));
    answerTheDialogue(*session_);
  }

  ScratchDirectory directory_;
  std::unique_ptr<FifoFeeder> feeder_;
  std::unique_ptr<TmuxSession> session_;
};

TEST_F(FifoWaits, EnterTypedWhileTheCountWaitsAnswersTheClosingPrompt) {
  ASSERT_TRUE(feeder_->connectTo(session_->commandPid()));
  ASSERT_TRUE(feeder_->write("1 2\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  session_->press({"Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(feeder_->write("1 2\r\n3 4\r\n"));
  ASSERT_TRUE(feeder_->waitDrained());
  feeder_->close();
  // The second pass reads the FIFO again.
  ASSERT_TRUE(feeder_->waitUntilClosedBy(session_->commandPid()));
  ASSERT_TRUE(feeder_->connectTo(session_->commandPid()));
  ASSERT_TRUE(feeder_->write(std::string(Sorted)));
  feeder_->close();
  EXPECT_EQ(session_->waitForEnd(), 0) << "the Enter answered the prompt: " << session_->paneText();
  EXPECT_EQ(directory_.read("patterns.txt"), " 2 \r\n 1 2    2\r\n 3 4    1\r\n");
}

TEST_F(FifoWaits, CtrlCBreaksTheWaitForAWriter) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  session_->press({"C-c"});
  ASSERT_TRUE(session_->waitForText("*Break*")) << session_->paneText();
  EXPECT_TRUE(session_->waitForText(BreakHint));
  EXPECT_EQ(pressKeysUntilTheEnd(*session_), 130);
  expectTerminalHandedBack(*session_);
}

TEST_F(FifoWaits, CtrlCBreaksAReadThatStalls) {
  ASSERT_TRUE(feeder_->connectTo(session_->commandPid()));
  ASSERT_TRUE(feeder_->write("1 2\r\n"));
  ASSERT_TRUE(feeder_->waitDrained());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  session_->press({"C-c"});
  ASSERT_TRUE(session_->waitForText("*Break*")) << session_->paneText();
  EXPECT_TRUE(session_->waitForText(BreakHint));
  EXPECT_EQ(pressKeysUntilTheEnd(*session_), 130);
  expectTerminalHandedBack(*session_);
  // Every file written out and closed: the scratch and result files exist, empty so far.
  EXPECT_EQ(directory_.read("patterns.txt"), "");
  EXPECT_EQ(directory_.read("tempxx.001"), "");
}

}  // namespace
