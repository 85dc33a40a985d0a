// The tool on a real terminal (a private tmux server) at the edges of the console: keys typed
// ahead or while it works, an interpreter that leaves its line open or reads its input, a stop
// and a resize, and a raw data file that keeps the tool waiting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/fifo_feeder.h"
#include "support/program_run.h"
#include "support/screen_layout.h"
#include "support/tmux.h"

namespace {

using testing_support::ClosingPrompt;
using testing_support::CountPrompt;
using testing_support::FifoFeeder;
using testing_support::FilePrompt;
using testing_support::flagOn;
using testing_support::ScratchDirectory;
using testing_support::TmuxSession;

constexpr std::string_view Sorted = "1 2\r\n1 2\r\n3 4\r\n";
const std::vector<std::string> Layout = testing_support::completeRunRows(2, 3, 2);
constexpr std::string_view BreakHint = "Hit any key to return to system";

TmuxSession::Options toolIn(const ScratchDirectory& directory) {
  TmuxSession::Options options;
  options.directory = directory.path();
  options.command = {MKFREQ_BINARY};
  options.timeoutMs = 10000;
  return options;
}

void useInterpreter(const ScratchDirectory& directory, TmuxSession::Options& options,
                    const std::string& body) {
  directory.write("interpreter.sh", "#!/bin/sh\n" + body);
  chmod(directory.file("interpreter.sh").c_str(), 0755);
  options.environment.push_back("COMSPEC=" + directory.file("interpreter.sh"));
}

void answerTheDialogue(const TmuxSession& session) {
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  session.type("2");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForRow(4, FilePrompt));
  session.press({"Enter"});
}

std::string paneText(const TmuxSession& session) {
  return session.tmux({"capture-pane", "-p", "-t", "main"});
}

void expectCookedTerminal(const TmuxSession& session) {
  std::string settings = session.terminalSettings();
  for (const char* flag : {"icanon", "echo", "isig", "icrnl"})
    EXPECT_TRUE(flagOn(settings, flag)) << flag << "\n" << settings;
}

// The exit pause drops keys typed during its short pause: a key again and again until the end.
std::optional<int> pressKeysUntilTheEnd(const TmuxSession& session) {
  session.waitUntil([&](const auto& rows) {
    for (const auto& row : rows)
      if (row.find("<<ended") != std::string::npos) return true;
    session.type("x");
    return false;
  });
  return session.waitForEnd();
}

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
  EXPECT_EQ(session.waitForEnd(), 0) << paneText(session);
  EXPECT_TRUE(session.waitForRow(14, "read-all")) << paneText(session);
  EXPECT_TRUE(session.waitForRow(15, std::string(ClosingPrompt) + "xyz")) << paneText(session);
  EXPECT_FALSE(directory.exists("tempxx.001"));
}

TEST(TerminalEdges, TheClosingPromptStartsTheRowBelowAnOpenLine) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  auto options = toolIn(directory);
  useInterpreter(directory, options, "rm -f tempxx.001; printf abc\n");
  TmuxSession session(options);
  answerTheDialogue(session);
  ASSERT_TRUE(session.waitForRow(15, ClosingPrompt)) << paneText(session);
  EXPECT_EQ(session.row(14), "abc");
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
}

TEST(TerminalEdges, TheInterpretersTerminalIsTheTextWindow) {
  ScratchDirectory directory;
  directory.write("sorted.txt", std::string(Sorted));
  auto options = toolIn(directory);
  useInterpreter(directory, options, "rm -f tempxx.001; stty size\n");
  TmuxSession session(options);
  answerTheDialogue(session);
  ASSERT_TRUE(session.waitForRow(15, ClosingPrompt)) << paneText(session);
  EXPECT_EQ(session.row(14), "24 80");
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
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
  ASSERT_TRUE(session.waitForRow(14, ClosingPrompt)) << paneText(session);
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
  int pid = session.commandPid();
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  EXPECT_EQ(session.waitForEnd(), 128 + SIGTSTP);
  session.tmux({"resize-window", "-t", "main", "-x", "40", "-y", "10"});
  session.type("fg");
  session.press({"Enter"});
  // The cursor waits on row 14: the pane shows rows 5 to 14, 40 columns of each.
  auto expected = [](int row) { return Layout[row + 3].substr(0, 40); };
  EXPECT_TRUE(session.waitUntil([&](const auto& rows) {
    for (int row = 1; row <= 10; ++row)
      if (testing_support::withoutTrailingBlanks(rows.at(row - 1)) != expected(row)) return false;
    return true;
  })) << paneText(session);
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
  feeder_->close();
  // The second pass reads the FIFO again.
  ASSERT_TRUE(feeder_->waitUntilClosedBy(session_->commandPid()));
  ASSERT_TRUE(feeder_->connectTo(session_->commandPid()));
  ASSERT_TRUE(feeder_->write(std::string(Sorted)));
  feeder_->close();
  EXPECT_EQ(session_->waitForEnd(), 0) << "the Enter answered the prompt: " << paneText(*session_);
  EXPECT_EQ(directory_.read("patterns.txt"), " 2 \r\n 1 2    2\r\n 3 4    1\r\n");
}

TEST_F(FifoWaits, CtrlCBreaksTheWaitForAWriter) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  session_->press({"C-c"});
  ASSERT_TRUE(session_->waitForText("*Break*")) << paneText(*session_);
  EXPECT_TRUE(session_->waitForText(BreakHint));
  EXPECT_EQ(pressKeysUntilTheEnd(*session_), 130);
  expectCookedTerminal(*session_);
}

TEST_F(FifoWaits, CtrlCBreaksAReadThatStalls) {
  ASSERT_TRUE(feeder_->connectTo(session_->commandPid()));
  ASSERT_TRUE(feeder_->write("1 2\r\n"));
  ASSERT_TRUE(feeder_->waitDrained());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  session_->press({"C-c"});
  ASSERT_TRUE(session_->waitForText("*Break*")) << paneText(*session_);
  EXPECT_TRUE(session_->waitForText(BreakHint));
  EXPECT_EQ(pressKeysUntilTheEnd(*session_), 130);
  expectCookedTerminal(*session_);
  // Every file written out and closed: the scratch and result files exist, empty so far.
  EXPECT_EQ(directory_.read("patterns.txt"), "");
  EXPECT_EQ(directory_.read("tempxx.001"), "");
}

}  // namespace
