// The tool on a real terminal (a private tmux server) where something it waits on never moves:
// a standard output that is not read, a raw data file that never ends, an interpreter stopped
// by someone else. The break key and the terminating signals end each wait, and the terminal is
// handed back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/own_process.h"
#include "support/program_run.h"
#include "support/screen_layout.h"
#include "support/terminal_handed_back.h"
#include "support/tmux.h"
#include "support/tool_on_terminal.h"

namespace {

using testing_support::answerTheDialogue;
using testing_support::ClosingPrompt;
using testing_support::expectTerminalHandedBack;
using testing_support::pressKeysUntilTheEnd;
using testing_support::ScratchDirectory;
using testing_support::TmuxSession;
using testing_support::toolIn;
using testing_support::useInterpreter;

constexpr std::string_view BreakHint = "Hit any key to return to system";
// A FIFO holds 16 pages; its writer waits once they are used, at least half full each.
constexpr int HalfFullFifo = 8 * 4096;

char processState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// 32,766 records of 5 items: a transcript of some 360 KB, far more than a FIFO holds.
std::string manyRecords() {
  std::string text;
  for (int r = 0; r < 32766; ++r) text += std::to_string(r % 10) + " 1 2 3 4\r\n";
  return text;
}

// The tool with its standard output a FIFO that the test opens and never reads: the transcript
// fills it, and the tool's write of the rest waits.
class UndrainedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_.write("sorted.txt", manyRecords());
    ASSERT_EQ(mkfifo(directory_.file("out.fifo").c_str(), 0600), 0);
    reader_ = open(directory_.file("out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    auto options = toolIn(directory_);
    options.command = {"/bin/sh", "-c", "exec " + std::string(MKFREQ_BINARY) + " > out.fifo"};
    session_.emplace(options);
    // Typed ahead: the dialogue goes into the FIFO, not to the pane.
    session_->type("5");
    session_->press({"Enter"});
    session_->press({"Enter"});
  }
  void TearDown() override {
    if (reader_ >= 0) close(reader_);
  }

  // Until the tool waits to write into the FIFO, which it has filled at least half: during the
  // passes over a regular file nothing else puts it to sleep.
  bool waitUntilTheWriteWaits() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int held = 0;
      if (ioctl(reader_, FIONREAD, &held) == 0 && held >= HalfFullFifo &&
          processState(session_->commandPid()) == 'S')
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  ScratchDirectory directory_;
  int reader_ = -1;
  std::optional<TmuxSession> session_;
};

TEST_F(UndrainedOutput, CtrlCBreaksTheWrite) {
  ASSERT_TRUE(waitUntilTheWriteWaits());
  session_->press({"C-c"});
  EXPECT_EQ(session_->waitForEnd(), 130) << session_->paneText();
  expectTerminalHandedBack(*session_);
}

TEST_F(UndrainedOutput, SigtermEndsTheWrite) {
  ASSERT_TRUE(waitUntilTheWriteWaits());
  auto tool = session_->commandProcess();
  ASSERT_TRUE(tool.has_value());
  ASSERT_TRUE(tool->signal(SIGTERM));
  EXPECT_EQ(session_->waitForEnd(), 128 + SIGTERM) << session_->paneText();
  expectTerminalHandedBack(*session_);
}

// A device that always has data never makes the count wait: it is looked at for the break key
// between its blocks all the same.
TEST(AlwaysDelivering, CtrlCBreaksTheCountOfADeviceOfZeros) {
  ScratchDirectory directory;
  TmuxSession session(toolIn(directory));
  ASSERT_TRUE(session.waitForRow(3, testing_support::CountPrompt));
  session.type("2");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForRow(4, testing_support::FilePrompt));
  session.type("\\dev\\zero");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForRow(5, "Counting records...        :")) << session.paneText();
  session.press({"C-c"});
  ASSERT_TRUE(session.waitForText("*Break*")) << session.paneText();
  EXPECT_TRUE(session.waitForText(BreakHint));
  EXPECT_EQ(pressKeysUntilTheEnd(session), 130);
  expectTerminalHandedBack(session);
}

int childOf(int pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  int child = 0;
  children >> child;
  return child;
}

// Until the tool's interpreter is stopped; the interpreter, held, in `interpreter`.
bool waitUntilTheInterpreterStops(const TmuxSession& session,
                                  std::optional<testing_support::OwnProcess>& interpreter) {
  return session.waitUntil([&](const auto&) {
    const int tool = session.commandPid();
    interpreter = testing_support::OwnProcess::childOf(tool, childOf(tool));
    return interpreter && processState(interpreter->pid()) == 'T';
  });
}

// A stopped process outlives the end of the tmux server: one the tool did not end goes here.
struct Reaper {
  std::optional<testing_support::OwnProcess>& held;
  ~Reaper() {
    if (held) held->signal(SIGKILL);
  }
};

// The same with the tool's standard output in a file: the interpreter shares the terminal with
// the tool, and while it is stopped the tool takes the break key from the terminal itself.
TEST(StoppedInterpreter, CtrlCEndsItWhenItSharesTheTerminal) {
  ScratchDirectory directory;
  directory.write("sorted.txt", "1 2\r\n1 2\r\n3 4\r\n");
  auto options = toolIn(directory);
  useInterpreter(directory, options, "kill -STOP $$\nrm -f tempxx.001\n");
  options.command = {"/bin/sh", "-c", "exec " + std::string(MKFREQ_BINARY) + " > out.txt"};
  TmuxSession session(options);
  // Typed ahead: the dialogue goes into the file, not to the pane.
  session.type("2");
  session.press({"Enter"});
  session.press({"Enter"});
  std::optional<testing_support::OwnProcess> interpreter;
  const bool stopped = waitUntilTheInterpreterStops(session, interpreter);
  Reaper reaper{interpreter};
  ASSERT_TRUE(stopped) << session.paneText();
  // The tool has seen the stop once it has the terminal in its raw mode again.
  ASSERT_TRUE(session.waitUntil(
      [&](const auto&) { return (session.terminalModes().c_lflag & ICANON) == 0; }));
  session.press({"C-c"});
  ASSERT_TRUE(session.waitUntil([&](const auto&) {
    return directory.read("out.txt").value_or("").find(ClosingPrompt) != std::string::npos;
  })) << "the run goes on to its closing prompt";
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0) << session.paneText();
  EXPECT_TRUE(session.waitForText(
      "mkfreq: tempxx.001 was not deleted: the interpreter was ended by signal SIGTERM"))
      << session.paneText();
  EXPECT_EQ(directory.read("patterns.txt"), " 2 \r\n 1 2    2\r\n 3 4    1\r\n");
  expectTerminalHandedBack(session);
}

// The interpreter stops itself, a stop the tool did not send: the keys typed meanwhile would
// wait for it for ever, so the break key ends it, and the run goes on to its closing prompt.
TEST(StoppedInterpreter, CtrlCEndsIt) {
  ScratchDirectory directory;
  directory.write("sorted.txt", "1 2\r\n1 2\r\n3 4\r\n");
  auto options = toolIn(directory);
  useInterpreter(directory, options, "kill -STOP $$\nrm -f tempxx.001\n");
  TmuxSession session(options);
  answerTheDialogue(session);
  std::optional<testing_support::OwnProcess> interpreter;
  const bool stopped = waitUntilTheInterpreterStops(session, interpreter);
  Reaper reaper{interpreter};
  ASSERT_TRUE(stopped) << session.paneText();
  session.press({"C-c"});
  ASSERT_TRUE(session.waitForText(ClosingPrompt)) << session.paneText();
  session.press({"Enter"});
  EXPECT_EQ(session.waitForEnd(), 0);
  EXPECT_TRUE(session.waitForText(
      "mkfreq: tempxx.001 was not deleted: the interpreter was ended by signal SIGTERM"))
      << session.paneText();
  EXPECT_EQ(directory.read("patterns.txt"), " 2 \r\n 1 2    2\r\n 3 4    1\r\n");
  expectTerminalHandedBack(session);
}

}  // namespace
