// Signals from outside while the built program runs on a real terminal (a private tmux server):
// at either prompt, and in the middle of the pattern run pass, which a FIFO as the raw data file
// holds at a known record for as long as the test needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/fifo_feeder.h"
#include "support/own_process.h"
#include "support/program_run.h"
#include "support/screen_layout.h"
#include "support/terminal_handed_back.h"
#include "support/text.h"
#include "support/tmux.h"

namespace {

using testing_support::FifoFeeder;
using testing_support::processExists;
using testing_support::rightAligned;
using testing_support::ScratchDirectory;
using testing_support::TmuxSession;

using Clock = std::chrono::steady_clock;

using testing_support::ClosingPrompt;
using testing_support::CountingLine;
using testing_support::CountPrompt;
using testing_support::FilePrompt;
using testing_support::Title;
constexpr std::string_view FifoName = "fifo.dat";
constexpr std::string_view UntouchedData = "1 2\r\n3 4\r\n";
constexpr auto FeedTimeout = std::chrono::seconds(15);

// ---- The raw data of a large run and everything a complete run makes of it ----

constexpr int Items = 30;
constexpr int Records = 32766;
constexpr int HoldAfterRecord = 16000;

struct LargeRun {
  // The lines of records `first` to `last`, counted from 1.
  std::string_view records(int first, int last) const {
    std::size_t begin = first == 1 ? 0 : recordEnds.at(static_cast<std::size_t>(first - 2));
    return std::string_view(raw).substr(begin, recordEnds.at(last - 1) - begin);
  }

  std::string raw;
  std::vector<std::size_t> recordEnds;  // offset behind each record's line end
  std::string scratch;                  // tempxx.001 of a complete run
  std::string patterns;                 // patterns.txt of a complete run
  int runCount = 0;
  // scratchThrough[r]: bytes of the lines of the runs whose last record is r or an earlier one.
  std::vector<std::size_t> scratchThrough;
};

// Sorted data: runs of 1 to 6 identical records, one-digit items, neighbouring runs differing
// in their first item.
LargeRun makeLargeRun() {
  LargeRun run;
  run.scratchThrough.assign(Records + 1, 0);
  int record = 0;
  for (int runIndex = 0; record < Records; ++runIndex) {
    int length = std::min(runIndex % 6 + 1, Records - record);
    std::string line, patternLine;
    for (int item = 0; item < Items; ++item) {
      int value = (runIndex * 7 + item * 3) % 10;
      line += (item ? " " : "") + std::to_string(value);
      patternLine += rightAligned(value, 2);
    }
    for (int i = 0; i < length; ++i) {
      run.raw += line + "\r\n";
      run.recordEnds.push_back(run.raw.size());
    }
    record += length;
    run.scratch += patternLine + rightAligned(length, 5) + "\r\n";
    ++run.runCount;
    run.scratchThrough[static_cast<std::size_t>(record)] = run.scratch.size();
  }
  for (std::size_t r = 1; r <= Records; ++r)
    run.scratchThrough[r] = std::max(run.scratchThrough[r], run.scratchThrough[r - 1]);
  run.patterns = " " + std::to_string(run.runCount) + " \r\n" + run.scratch;
  return run;
}

const LargeRun& largeRun() {
  static const LargeRun run = makeLargeRun();
  return run;
}

// ---- The program on the terminal ----

// Rows 1 to 5 once the count pass is done, as every redraw must show them again.
const std::string DialogueRows[] = {std::string(Title), "",
                                    std::string(CountPrompt) + std::to_string(Items),
                                    std::string(FilePrompt) + std::string(FifoName),
                                    std::string(CountingLine) + " " + std::to_string(Records)};

const std::regex CounterField(" *[1-9][0-9]*");

// The tool in an 80x25 window, in a scratch directory that also holds a sorted.txt which no
// run of these tests may touch. A program left blocked on the FIFO is ended at the end.
class SignalsTest : public ::testing::Test {
 protected:
  SignalsTest() { directory_.write("sorted.txt", UntouchedData); }
  ~SignalsTest() override {
    if (program_) program_->signal(SIGKILL);
  }

  TmuxSession& start() {
    TmuxSession::Options options;
    options.directory = directory_.path();
    options.command = {MKFREQ_BINARY};
    options.timeoutMs = 8000;
    session_ = std::make_unique<TmuxSession>(options);
    EXPECT_TRUE(session_->waitForRow(3, CountPrompt));
    program_ = session_->commandProcess();
    EXPECT_TRUE(program_) << "no program in the pane";
    return *session_;
  }

  // Through the dialogue up to the file name prompt, with `items` items per record.
  TmuxSession& startAtFilePrompt(int items) {
    auto& session = start();
    session.type(std::to_string(items));
    session.press({"Enter"});
    EXPECT_TRUE(session.waitForRow(4, FilePrompt));
    return session;
  }

  // Into the pattern run pass of the large run, held by the FIFO behind record HoldAfterRecord.
  void startHeldInThePass(FifoFeeder& feeder) {
    auto& session = startAtFilePrompt(Items);
    session.type(std::string(FifoName));
    session.press({"Enter"});
    const auto& run = largeRun();
    std::size_t held = run.recordEnds[HoldAfterRecord - 1];
    ASSERT_TRUE(feeder.feedUpTo(programPid(), run.raw, held)) << screenText();
    ASSERT_TRUE(session.waitUntil([](const auto& rows) {
      return std::regex_match(rows.at(6), CounterField);
    })) << screenText();
  }

  // Feeds the records from `firstRecord` on, lets the run end and checks its screen and files
  // against those of a run that nothing disturbed.
  void finishTheLargeRun(FifoFeeder& feeder, int firstRecord, bool resumed = false) {
    const auto& run = largeRun();
    ASSERT_TRUE(feeder.write(run.records(firstRecord, Records)));
    feeder.close();
    ASSERT_TRUE(session_->waitForRow(14, ClosingPrompt)) << screenText();
    auto rows = session_->screen();
    expectDialogueRows(rows);
    EXPECT_EQ(rows.at(6), rightAligned(Records, 6) + " raw data records");
    EXPECT_EQ(rows.at(7), rightAligned(run.runCount, 6) + " unique response patterns");
    EXPECT_EQ(rows.at(9), "Results written to file: patterns.txt");
    EXPECT_EQ(rows.at(11), "Done!");
    session_->press({"Enter"});
    EXPECT_EQ(endStatus(resumed), 0) << screenText();
    EXPECT_EQ(testing_support::firstDifferingLine(
                  directory_.read("patterns.txt").value_or("(none)"), run.patterns),
              "")
        << "patterns.txt";
    EXPECT_FALSE(directory_.exists("tempxx.001"));
    EXPECT_EQ(directory_.read("sorted.txt"), UntouchedData);
  }

  void expectDialogueRows(const std::vector<std::string>& rows) const {
    for (std::size_t row = 0; row < std::size(DialogueRows); ++row)
      EXPECT_EQ(rows.at(row), DialogueRows[row]) << "row " << row + 1;
    EXPECT_EQ(rows.at(5), "");
  }

  // Until the pane's terminal device itself has the given size.
  bool waitForTerminalSize(int columns, int rows) const {
    std::string tty = session_->tmux({"display-message", "-p", "-t", "main", "#{pane_tty}"});
    tty = tty.substr(0, tty.find('\n'));
    int descriptor = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return false;
    auto limit = Clock::now() + FeedTimeout;
    bool reached = false;
    while (!reached && Clock::now() < limit) {
      winsize size{};
      reached = ::ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col == columns &&
                size.ws_row == rows;
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(descriptor);
    return reached;
  }

  // The shell's status of the program once it has ended. The shell gives it by itself only for
  // the command line it was started by, and drops the rest of that line when the program died
  // of the interrupt signal, as after Ctrl+C; so after that, and after fg, it is asked for it.
  std::optional<int> endStatus(bool askTheShell) const {
    if (!askTheShell) return session_->waitForEnd();
    if (!session_->waitUntil([&](const auto&) { return !program_ || !processExists(*program_); }))
      return {};
    session_->type("echo \"<<ended\"\" $?>>\"");
    session_->press({"Enter"});
    return session_->waitForEnd();
  }

  int programPid() const { return program_ ? program_->pid() : 0; }
  bool signalProgram(int number) const { return program_ && program_->signal(number); }

  std::string fifoPath() const { return directory_.file(std::string(FifoName)); }

  std::string screenText() const { return session_ ? session_->paneText() : ""; }

  void expectTerminalGivenBack() const { testing_support::expectTerminalHandedBack(*session_); }

  ScratchDirectory directory_;
  std::unique_ptr<TmuxSession> session_;
  // The program started in the pane; signals go to it alone, even once it has ended.
  std::optional<testing_support::OwnProcess> program_;
};

// Those that end a process by default, and that nothing in the run itself can raise: every one
// is latched and acted on like SIGTERM.
const std::vector<int> TerminatingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT,  SIGUSR1, SIGALRM,
                                             SIGXCPU, SIGPWR, SIGIO,  SIGRTMIN, SIGRTMAX};

std::string signalName(const ::testing::TestParamInfo<int>& info) {
  if (const char* name = sigabbrev_np(info.param)) return name;
  return "RT" + std::to_string(info.param - SIGRTMIN);
}

class TerminatingSignal : public SignalsTest, public ::testing::WithParamInterface<int> {
 protected:
  // A signal at a prompt, before any file is opened: the program ends by it, the terminal is
  // given back, and nothing is created or touched.
  void expectEndedAtAPromptBy(int signalNumber) {
    ASSERT_TRUE(signalProgram(signalNumber));
    EXPECT_EQ(endStatus(signalNumber == SIGINT), 128 + signalNumber) << screenText();
    expectTerminalGivenBack();
    EXPECT_FALSE(directory_.exists("tempxx.001"));
    EXPECT_FALSE(directory_.exists("patterns.txt"));
    EXPECT_EQ(directory_.read("sorted.txt"), UntouchedData);
  }
};

// At the first prompt, a count half typed: the terminal is given back and nothing is created.
TEST_P(TerminatingSignal, AtTheCountPrompt) {
  int signalNumber = GetParam();
  auto& session = start();
  session.type("7");
  ASSERT_TRUE(session.waitForRow(3, std::string(CountPrompt) + "7"));
  expectEndedAtAPromptBy(signalNumber);
}

// Before any file is opened: the terminal is given back and nothing is created or touched.
TEST_P(TerminatingSignal, AtTheFileNamePrompt) {
  int signalNumber = GetParam();
  auto& session = startAtFilePrompt(2);
  session.type("part");
  ASSERT_TRUE(session.waitForRow(4, std::string(FilePrompt) + "part"));
  expectEndedAtAPromptBy(signalNumber);
}

// In the middle of the pass: the scratch file holds every line printed before the signal (its
// last, partly filled buffer written out at the close), and nothing that a complete run would
// not have written there.
TEST_P(TerminatingSignal, DuringThePatternRunPass) {
  int signalNumber = GetParam();
  FifoFeeder feeder(fifoPath());
  ASSERT_NO_FATAL_FAILURE(startHeldInThePass(feeder));
  ASSERT_TRUE(signalProgram(signalNumber));
  // The program waits inside a read of the FIFO; the end of the data lets that read return.
  feeder.close();
  EXPECT_EQ(endStatus(signalNumber == SIGINT), 128 + signalNumber) << screenText();
  expectTerminalGivenBack();
  const auto& run = largeRun();
  auto scratch = directory_.read("tempxx.001");
  ASSERT_TRUE(scratch);
  EXPECT_EQ(run.scratch.compare(0, scratch->size(), *scratch), 0)
      << "not a prefix of the full file";
  EXPECT_GE(scratch->size(), run.scratchThrough[HoldAfterRecord - 1]);
  EXPECT_EQ(directory_.read("patterns.txt"), "");
  EXPECT_EQ(directory_.read("sorted.txt"), UntouchedData);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminatingSignal, ::testing::ValuesIn(TerminatingSignals),
                         signalName);

TEST_F(SignalsTest, StopAndContinueDuringThePassFinishTheRunExactly) {
  FifoFeeder feeder(fifoPath());
  ASSERT_NO_FATAL_FAILURE(startHeldInThePass(feeder));
  ASSERT_TRUE(signalProgram(SIGTSTP));
  // A few more records bring the program to where it acts on the stop (see the waiting tests
  // below for the stop while it waits).
  ASSERT_TRUE(feeder.write(largeRun().records(HoldAfterRecord + 1, HoldAfterRecord + 50)));
  ASSERT_EQ(session_->waitForEnd(), 128 + SIGTSTP) << screenText();
  expectTerminalGivenBack();
  session_->runInPane("clear");  // the shell's rows gone, so that the redraw stands alone
  session_->type("fg");
  session_->press({"Enter"});
  ASSERT_TRUE(session_->waitForRow(5, DialogueRows[4])) << screenText();
  expectDialogueRows(session_->screen());
  finishTheLargeRun(feeder, HoldAfterRecord + 51, true);
}

TEST_F(SignalsTest, ResizeDuringThePassRedrawsForTheNewSizeAndFinishesExactly) {
  FifoFeeder feeder(fifoPath());
  ASSERT_NO_FATAL_FAILURE(startHeldInThePass(feeder));
  struct Step {
    int columns;
    int rows;
    int fedUpTo;  // the records that reach the program after the resize
  };
  const Step steps[] = {{100, 30, HoldAfterRecord + 100}, {80, 25, HoldAfterRecord + 200}};
  int fed = HoldAfterRecord;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.columns) + "x" + std::to_string(step.rows));
    // The pane is blanked first, so that only a redraw by the program can bring the rows back.
    // The program redraws as soon as the window size signal comes, also while it waits for
    // records.
    session_->resetTerminal();
    ASSERT_TRUE(session_->waitUntil([](const auto& rows) { return rows.at(0).empty(); }));
    session_->resize(step.columns, step.rows);
    // The server passes the new size on to the pane's terminal a little later; only then does
    // the program get the window size signal.
    ASSERT_TRUE(waitForTerminalSize(step.columns, step.rows));
    ASSERT_TRUE(session_->waitForRow(5, DialogueRows[4])) << screenText();
    ASSERT_TRUE(feeder.write(largeRun().records(fed + 1, step.fedUpTo)));
    fed = step.fedUpTo;
    ASSERT_TRUE(session_->waitForRow(5, DialogueRows[4])) << screenText();
    auto rows = session_->paneRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(step.rows));
    expectDialogueRows(rows);
    EXPECT_TRUE(std::regex_match(rows.at(6), CounterField)) << rows.at(6);
    EXPECT_TRUE(std::regex_match(rows.at(7), CounterField)) << rows.at(7);
    for (std::size_t row = 8; row < rows.size(); ++row)
      EXPECT_EQ(rows[row], "") << "row " << row + 1;
  }
  finishTheLargeRun(feeder, fed + 1);
}

// A signal that arrives while the program waits for raw data that is slow to come (a FIFO, a
// device) is acted on at once, not only when the next byte arrives.
TEST_F(SignalsTest, SignalsAreActedOnWhileThePassWaitsForRawData) {
  struct Case {
    int signalNumber;
    int shellStatus;  // 0: the program keeps running and redraws the blanked screen
  };
  const Case cases[] = {
      {SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGTSTP, 128 + SIGTSTP}, {SIGWINCH, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.signalNumber));
    FifoFeeder feeder(fifoPath());
    ASSERT_NO_FATAL_FAILURE(startHeldInThePass(feeder));
    if (c.shellStatus == 0) {
      session_->resetTerminal();
      ASSERT_TRUE(session_->waitUntil([](const auto& rows) { return rows.at(0).empty(); }));
    }
    ASSERT_TRUE(signalProgram(c.signalNumber));
    if (c.shellStatus != 0)
      EXPECT_EQ(session_->waitForEnd(), c.shellStatus) << screenText();
    else
      EXPECT_TRUE(session_->waitForRow(5, DialogueRows[4])) << screenText();
    signalProgram(SIGKILL);
    session_.reset();
    std::filesystem::remove(fifoPath());
  }
}

}  // namespace
