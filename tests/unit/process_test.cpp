// Program start, the run-time error report and handing a command to the interpreter, run
// in-process against a test console.
#include "services/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "support/in_process_run.h"
#include "support/program_run.h"

using services::RuntimeError;
using testing_support::InProcessRun;
using testing_support::ScratchDirectory;

// The wait around an interpreter on a pseudo-terminal watches this notice, so that it ends with
// the child rather than at its next look: the notice is quiet while the child runs and readable
// once it has ended.
TEST(Process, ChildEndNoticeIsReadableOnceTheChildHasEnded) {
  // The pipe is a gate that keeps the child alive for as long as the test wants: the child blocks
  // in its read until the last write end is closed, so no sleep or timing is needed to know that
  // it is still running.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    // The child inherited a copy of the write end. Left open, it would keep the child's own read
    // from seeing end of file, and the child would outlive the gate.
    close(gate[1]);
    (void)read(gate[0], &byte, 1);
    // _exit ends the copied process at once, without running the exit handlers or flushing the
    // stdio buffers it shares in content with the test runner.
    _exit(0);
  }
  close(gate[0]);
  const platform::ChildEndNotice notice(child);
  ASSERT_GE(notice.fd(), 0);
  pollfd watched{notice.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&watched, 1, 0), 0) << "the child still runs";
  close(gate[1]);
  // The ten seconds are only an upper bound: poll returns as soon as the notice is readable, and a
  // notice that stays quiet fails the test instead of hanging it.
  EXPECT_EQ(poll(&watched, 1, 10000), 1);
  EXPECT_TRUE(platform::childHasEnded(child));
}

TEST(Process, SystemVersionTest) {
  struct Case {
    int major, minor;
    const char* outcome;  // "run", "silent end", "fatal"
  };
  // The minor number is compared as a whole number, not as a decimal fraction: 2.9 is below 2.10
  // and fatal, while 2.11 runs. A higher major number settles it alone, so 3.0 runs although its
  // minor is below 10, and 1.99 ends silently however high its minor is.
  const Case cases[] = {{6, 1, "run"},   {3, 0, "run"},   {2, 10, "run"},       {2, 11, "run"},
                        {2, 9, "fatal"}, {2, 0, "fatal"}, {1, 99, "silent end"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    std::string outcome;
    try {
      outcome = services::systemVersionAccepted({c.major, c.minor}) ? "run" : "silent end";
    } catch (const services::FatalCondition& fatal) {
      EXPECT_EQ(fatal.messageNumber, services::MessageNumber::RequiresNewerSystem);
      outcome = "fatal";
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(Process, FatalMessageHasNoLocationAndNoPause) {
  // The same console arguments produce the closing pause after a run-time error in
  // ReportEndsWithThePauseOnAnInteractiveConsole, so its absence here comes from the kind of
  // ending and not from the console.
  InProcessRun s("", true);
  // The return type has to be spelled out: a body that only throws would be deduced as void and
  // would not fit a tool that returns a SequenceEnd.
  auto outcome = services::runProgram(s.ctx, [](services::RunContext&) -> services::SequenceEnd {
    throw services::FatalCondition{services::MessageNumber::RequiresNewerSystem};
  });
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(s.console.output(), "\r\nRequires DOS 2.10 or later\r\n");
}

// A script can tell a complete run from every other end by the status alone.
TEST(Process, ExitStatusOfEachEnding) {
  using services::SequenceEnd;
  struct Case {
    const char* name;
    std::function<SequenceEnd(services::RunContext&)> tool;
    int exitStatus;
    int signalNumber;
  };
  // A break gives 130, the shell convention of 128 plus signal 2 for an interrupt. The terminating
  // signal leaves the exit status at 0 and is carried by signalNumber, so a caller must look at
  // the signal before it takes 0 for a complete run.
  const Case cases[] = {
      {"complete", [](services::RunContext&) { return SequenceEnd::Complete; }, 0, 0},
      {"refused", [](services::RunContext&) { return SequenceEnd::Refused; }, 1, 0},
      {"run-time error",
       [](services::RunContext&) -> SequenceEnd {
         services::raiseError(services::ErrorCode::FileNotFound, services::CallSite::current());
       },
       1, 0},
      {"break", [](services::RunContext&) -> SequenceEnd { throw services::BreakRequest{}; }, 130,
       0},
      {"fatal",
       [](services::RunContext&) -> SequenceEnd {
         throw services::FatalCondition{services::MessageNumber::InitializationFailed};
       },
       1, 0},
      {"terminating signal",
       [](services::RunContext&) -> SequenceEnd { throw services::SignalReceived{SIGTERM}; }, 0,
       SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run for each case keeps the console and context of one ending from colouring the next.
    InProcessRun s;
    auto outcome = services::runProgram(s.ctx, c.tool);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(outcome.signalNumber, c.signalNumber);
  }
}

// The report's line for standard error is noted in the context, for main to write once the
// terminal is handed back; a break notes none.
TEST(Process, TheReportIsNotedForStandardError) {
  using services::SequenceEnd;
  struct Case {
    const char* name;
    services::ToolSequence tool;
    std::string notices;
  };
  // A run-time error's line is the text, its code in brackets and then, if one was given, a colon
  // and the cause. A code without a text keeps its number, as in "Unprintable error (1)", while a
  // fatal condition has no number to show.
  const std::vector<Case> cases = {
      {"a report with its cause",
       [](services::RunContext&) -> SequenceEnd {
         services::raiseError(53, services::CallSite::current(), "x.txt: No such file");
       },
       "mkfreq: File not found (53): x.txt: No such file\n"},
      {"a report without one",
       [](services::RunContext&) -> SequenceEnd {
         services::raiseError(6, services::CallSite::current());
       },
       "mkfreq: Overflow (6)\n"},
      {"a code without a text",
       [](services::RunContext&) -> SequenceEnd {
         services::raiseError(1, services::CallSite::current());
       },
       "mkfreq: Unprintable error (1)\n"},
      {"a fatal condition",
       [](services::RunContext&) -> SequenceEnd {
         throw services::FatalCondition{services::MessageNumber::InitializationFailed};
       },
       "mkfreq: Error during run-time initialization\n"},
      {"the break key",
       [](services::RunContext&) -> SequenceEnd { throw services::BreakRequest{}; }, ""},
      {"a complete run", [](services::RunContext&) { return SequenceEnd::Complete; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessRun s;
    services::runProgram(s.ctx, c.tool);
    EXPECT_EQ(s.ctx.notices.text(), c.notices);
  }
}

TEST(Process, ReportLines) {
  // Both halves of the address are printed as four upper-case hexadecimal digits with leading
  // zeros, so the offset 0x00C4 appears as 00C4.
  services::ErrorLocation at{0x1A2B, 0x00C4};
  EXPECT_EQ(services::reportLine(62, at),
            "Input past end of file in module wumo     at address 1A2B:00C4");
  EXPECT_EQ(services::reportLine(1, at),
            "Unprintable error in module wumo     at address 1A2B:00C4");
  EXPECT_EQ(services::reportLine(255, at),
            "Unprintable error in module wumo     at address 1A2B:00C4");
  // A message number takes another form than an error code: the location is passed in but left out
  // of the line.
  EXPECT_EQ(services::reportLine(services::MessageNumber::InitializationFailed, at),
            "Error during run-time initialization");
}

TEST(Process, EveryCallSiteHasItsOwnAddress) {
  std::set<std::pair<uint16_t, uint16_t>> addresses;
  // The default argument is evaluated where add is called, not here, so each call written below
  // brings its own site. Folding the four calls into a loop would leave one site and one entry in
  // the set.
  auto add = [&](services::CallSite site = services::CallSite::current()) {
    auto location = services::locationOf(site);
    addresses.insert({location.segment, location.offset});
  };
  add();
  add();
  add();
  add();
  EXPECT_EQ(addresses.size(), 4u);
  auto again = services::locationOf(services::CallSite::current());
  // The set is ordered by segment first, so its first entry holds the lowest segment found; only
  // the segment is compared, as the offset differs by site.
  EXPECT_EQ(again.segment, addresses.begin()->first);  // one segment per source file
}

TEST(Process, ReportEndsWithThePauseOnAnInteractiveConsole) {
  InProcessRun s("", true);
  // The key is queued before the run because the report's closing pause takes one.
  s.console.addKeys("k");
  services::runProgram(s.ctx, [](services::RunContext&) -> services::SequenceEnd {
    services::raiseError(services::ErrorCode::DiskFull, services::CallSite::current());
  });
  std::string out = s.console.output();
  // The address depends on where raiseError is called, so the text is checked on both sides of it
  // and not as a whole.
  EXPECT_TRUE(out.starts_with("\r\nDisk full in module wumo     at address "));
  EXPECT_TRUE(out.ends_with("\r\n\r\nHit any key to return to system\r\n"));
  // The screen keeps the report as it was written, with its cursor where the report ends.
  EXPECT_TRUE(s.row(2).starts_with("Disk full in module wumo     at address "));
  // The leading line end moves the report from row 1 to row 2, the two after it leave row 3 blank
  // and put the prompt on row 4, and the last one takes the cursor to row 5, column 1.
  EXPECT_EQ(s.row(4), "Hit any key to return to system");
  EXPECT_EQ(s.screen.cursorRow(), 5);
  EXPECT_EQ(s.screen.cursorColumn(), 1);
}

TEST(Process, RunCommandLengthLimitAndCommandLine) {
  ScratchDirectory dir;
  std::string recorder = dir.file("recorder.sh");
  // The script stands in for the interpreter and appends each argument followed by a bar. A
  // command passed as two arguments would be recorded as "/C|aaa|", so the expected "/C aaa|" also
  // proves that it arrives as a single one.
  dir.write("recorder.sh", "#!/bin/sh\nprintf '%s|' \"$@\" >> " + dir.file("args.txt") + "\n");
  chmod(recorder.c_str(), 0755);
  InProcessRun s("", false, {"PATH=/usr/bin:/bin", "COMSPEC=" + recorder});

  services::runCommand(s.ctx, std::string(124, 'a'));
  EXPECT_EQ(dir.read("args.txt"), "/C " + std::string(124, 'a') + "|");
  try {
    services::runCommand(s.ctx, std::string(125, 'a'));
    FAIL() << "a command of 125 characters was run";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), services::ErrorCode::IllegalFunctionCall);
  }
  // The record is unchanged, so the refusal came before the interpreter was started.
  EXPECT_EQ(dir.read("args.txt"), "/C " + std::string(124, 'a') + "|");
  services::runCommand(s.ctx, "");
  // Without arguments printf still applies its format once, to an empty string, which adds the
  // single second bar.
  EXPECT_EQ(dir.read("args.txt"), "/C " + std::string(124, 'a') + "||");  // no argument at all
  // Two of the three calls started the interpreter; the refused one did not hand the terminal
  // back.
  EXPECT_EQ(s.console.handBacks(), 2);
}

TEST(Process, InterpreterPathFromTheEnvironment) {
  struct Case {
    std::vector<std::string> environment;
    std::string path;
  };
  // The name must match in full and in case, so neither "comspec" nor "COMSPECX" counts and the
  // built-in path is used. Of two entries with the same name the first wins.
  const Case cases[] = {
      {{}, "\\COMMAND.COM"},
      {{"comspec=/x"}, "\\COMMAND.COM"},
      {{"COMSPECX=/x"}, "\\COMMAND.COM"},
      {{"A=1", "COMSPEC=/bin/first", "COMSPEC=/bin/second"}, "/bin/first"},
  };
  for (const auto& c : cases) {
    InProcessRun s("", false, c.environment);
    EXPECT_EQ(services::interpreterPath(s.ctx), c.path);
  }
}

TEST(Process, MemoryThatRunsOutIsReportedAsOutOfMemoryWithTheChannelsClosed) {
  ScratchDirectory dir;
  InProcessRun s;
  auto outcome =
      services::runProgram(s.ctx, [&](services::RunContext& run) -> services::SequenceEnd {
        // The channel is still open when the exception leaves the tool, so the text found in the
        // file afterwards shows that runProgram closed it on the way out.
        run.channels.openChannel(dir.file("out.txt"), 2, -1, services::FileMode::Output);
        services::printText(run.print(), services::Channel(2), "kept", services::LineEnd);
        // This is the standard library's own exception, not one raised through raiseError, and it
        // still has to end as a located run-time report with exit status 1.
        throw std::bad_alloc();
      });
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.signalNumber, 0);
  EXPECT_EQ(s.console.output().find("\r\nOut of memory in module wumo     at address "), 0u)
      << s.console.output();
  EXPECT_EQ(dir.read("out.txt"), "kept\r\n");
}
