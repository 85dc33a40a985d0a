// The real console in this process: on pipes, as redirected streams and as a terminal (keys,
// the plain stream, drawing at a limited rate, the hand-back, a child on its terminal), and on
// a pseudo-terminal for raw mode and the restore after a fatal signal.
#include "console/real_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/program_run.h"
#include "support/terminal_handed_back.h"
#include "support/text.h"

namespace {

using services::Key;
using services::KeyName;
using services::RealConsole;
using services::TextScreen;
using testing_support::cursorShownAtTheEnd;
using testing_support::expectTerminalHandedBack;

// Both ends of a pipe, closed when the test ends.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    closeWrite();
    if (read >= 0) close(read);
  }
  void send(const std::string& bytes) const {
    EXPECT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  // Everything that can be read now, without waiting.
  std::string drain() const {
    std::string bytes;
    pollfd ready{read, POLLIN, 0};
    char buffer[4096];
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
      ssize_t n = ::read(read, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
};

RealConsole::Streams redirectedStreams(const Pipe& in, const Pipe& out) {
  RealConsole::Streams streams;
  streams.input = in.read;
  streams.output = out.write;
  return streams;
}

TEST(RealConsole, RedirectedInputGivesOneKeyPerByteThenEndOfInput) {
  Pipe in, out;
  RealConsole console(redirectedStreams(in, out));
  in.send(std::string("a\x1b[A\r\x03", 6));
  in.closeWrite();
  // No decoding: an escape sequence arrives byte by byte, as typed codes.
  for (uint8_t expected : {'a', '\x1b', '[', 'A', '\r', '\x03'})
    EXPECT_EQ(console.keys().waitKey(), Key::byte(expected));
  EXPECT_EQ(console.keys().waitKey().name, KeyName::EndOfInput);
  EXPECT_EQ(console.keys().waitKey().name, KeyName::EndOfInput);
  EXPECT_FALSE(console.keys().pollKey());
}

TEST(RealConsole, PollOnRedirectedInputNeverWaits) {
  Pipe in, out;
  RealConsole console(redirectedStreams(in, out));
  EXPECT_FALSE(console.keys().pollKey()) << "nothing written yet, and the writer is still there";
  in.send("xy");
  EXPECT_EQ(console.keys().pollKey(), Key::byte('x'));
  console.keys().discardTypeAhead();  // redirected bytes are not typed ahead: nothing is dropped
  EXPECT_EQ(console.keys().pollKey(), Key::byte('y'));
  EXPECT_FALSE(console.keys().pollKey());
  in.closeWrite();
  EXPECT_FALSE(console.keys().pollKey());
  EXPECT_EQ(console.keys().waitKey().name, KeyName::EndOfInput);
}

TEST(RealConsole, RedirectedInputIsReadWithoutReadAhead) {
  Pipe in, out;
  RealConsole console(redirectedStreams(in, out));
  in.send("1\rrest");
  EXPECT_EQ(console.keys().waitKey(), Key::byte('1'));
  EXPECT_EQ(console.keys().waitKey(), Key::byte('\r'));
  // What the console has not asked for is still in the stream, for a child that shares it.
  EXPECT_EQ(in.drain(), "rest");
}

TEST(RealConsole, PlainStreamCarriesTheTextWithCrLfAndNoEscapes) {
  Pipe in, out;
  RealConsole console(redirectedStreams(in, out));
  TextScreen screen(&console.screenOutput());
  screen.setColour(4, 1);
  screen.clearScreen();
  screen.locate(3, 10);
  screen.putText("Number");
  screen.putText("\n");
  screen.putText("\r");
  screen.putText("\a");  // the bell: nothing on a byte stream
  screen.putText("\r");
  screen.putText("end");
  screen.flush();
  EXPECT_EQ(out.drain(), "Number\r\n\r\n\r\nend");
  EXPECT_FALSE(console.interactive());
}

TEST(RealConsole, PlainStreamIsWrittenInLargePieces) {
  Pipe in, out;
  RealConsole console(redirectedStreams(in, out));
  TextScreen screen(&console.screenOutput());
  screen.putText("short");
  EXPECT_EQ(out.drain(), "") << "held until a flush or a full buffer";
  std::string many(RealConsole::StreamBufferSize, 'x');
  screen.putText(many);
  std::string written = out.drain();
  EXPECT_GE(written.size(), RealConsole::StreamBufferSize);
  screen.flush();
  written += out.drain();
  EXPECT_EQ(written, "short" + many);
}

// Text of every small length, line ends, short fields moved eight bytes at a time, with and
// without their line end, and a counter's lines, text and line end in one word, fall on many
// positions of the held buffer, its last ones included, across three buffers, and still come
// out as they went in.
TEST(RealConsole, PlainStreamKeepsEveryByteAcrossItsBufferBoundaries) {
  Pipe in, out;
  RealConsole console(redirectedStreams(in, out));
  TextScreen screen(&console.screenOutput());
  std::string expected;
  std::string written;
  for (int piece = 0; expected.size() < 3 * RealConsole::StreamBufferSize + 100; ++piece) {
    const std::string text(static_cast<std::size_t>(piece % 13 + 1),
                           static_cast<char>('a' + piece % 26));
    if (piece % 3 == 0) {
      screen.putText(text);
      expected += text;
    } else if (piece % 3 == 1) {
      screen.putText(text);
      screen.putText("\r");
      expected += text + "\r\n";
    } else if (piece % 5 != 0) {
      services::ShortText field{};
      field.size = static_cast<std::size_t>(piece % 8 + 1);
      field.chars.fill(static_cast<char>('A' + piece % 26));
      const bool lineEnd = piece % 4 == 2;
      screen.writeShortText(field, lineEnd);
      expected += std::string(field.view()) + (lineEnd ? "\r\n" : "");
    } else {
      // Every size, one after another.
      const auto size = static_cast<std::size_t>(piece / 15 % 6 + 1);
      const std::string codes(size, static_cast<char>('A' + piece % 26));
      const std::string bytes = codes + "\r\n" + std::string(8 - size - 2, '?');
      services::ShortLine line{};
      std::memcpy(&line.bytes, bytes.data(), sizeof line.bytes);
      line.textSize = size;
      screen.writeShortLineAt(3, 1, line);
      expected += codes + "\r\n";
    }
    if (piece % 7 == 0) {
      screen.putText("\r");
      expected += "\r\n";
    }
    written += out.drain();
  }
  screen.flush();
  written += out.drain();
  EXPECT_EQ(written, expected);
}

TEST(RealConsole, AReportComesAfterTheHeldStream) {
  Pipe in, out;
  RealConsole console(redirectedStreams(in, out));
  TextScreen screen(&console.screenOutput());
  screen.putText("before");
  screen.writeReport("\r\nreport\r\n");
  EXPECT_EQ(out.drain(), "before\r\nreport\r\n");
}

struct TerminalOnPipes {
  Pipe in, out;
  int64_t now = 1000;
  int64_t tick = 0;  // added at every reading of the clock, for waits that must run out
  int clockReadings = 0;
  RealConsole console;
  TextScreen screen;
  static RealConsole::Streams streams(TerminalOnPipes& self) {
    RealConsole::Streams s;
    s.input = self.in.read;
    s.output = self.out.write;
    s.terminalInput = true;
    s.terminalOutput = true;
    s.clock = [&self] {
      ++self.clockReadings;
      return self.now += self.tick;
    };
    return s;
  }
  TerminalOnPipes() : console(streams(*this)), screen(&console.screenOutput()) {}
};

// A screen that ends before the console is shown one last time and handed back then; the
// console's own end no longer reads it (a sanitizer build sees any read of the ended screen).
TEST(RealConsole, AScreenThatEndsFirstIsHandedBackAndNeverReadAgain) {
  Pipe in, out;
  RealConsole::Streams s;
  s.input = in.read;
  s.output = out.write;
  s.terminalInput = true;
  s.terminalOutput = true;
  s.clock = [] { return int64_t{0}; };
  RealConsole console(s);
  {
    TextScreen screen(&console.screenOutput());
    screen.clearScreen();
    screen.putText("last words");
    out.drain();
  }
  std::string handedBack = out.drain();
  EXPECT_NE(handedBack.find("last words"), std::string::npos) << "drawn before it went";
  EXPECT_TRUE(cursorShownAtTheEnd(handedBack)) << "the cursor shown again";
  console.finish();
  EXPECT_EQ(out.drain().find("last words"), std::string::npos);
}

TEST(RealConsole, ChangesAreDrawnAtALimitedRateAndFlushDrawsAtOnce) {
  TerminalOnPipes t;
  t.screen.setColour(7, 0);
  t.screen.clearScreen();
  EXPECT_NE(t.out.drain().find("\x1b[2J"), std::string::npos) << "the first change draws";
  for (int counter = 1; counter <= 1000; ++counter) {
    t.now += 1;  // a fast pass: a thousand changes in one second
    t.screen.locate(7, 1);
    t.screen.putText(std::to_string(counter));
  }
  std::string drawn = t.out.drain();
  std::size_t draws = 0;
  for (std::size_t at = drawn.find("\x1b[7;1H"); at != std::string::npos;
       at = drawn.find("\x1b[7;1H", at + 1))
    ++draws;
  EXPECT_GE(draws, 15u);
  EXPECT_LE(draws, 35u);
  t.screen.locate(8, 1);
  t.screen.putText("now");
  EXPECT_EQ(t.out.drain(), "") << "too soon after the last draw";
  t.screen.flush();
  EXPECT_NE(t.out.drain().find("now"), std::string::npos);
}

TEST(RealConsole, AFastRunOfChangesReadsTheClockOnlyEveryFewDozen) {
  TerminalOnPipes t;
  t.screen.clearScreen();
  t.screen.flush();
  t.out.drain();
  int before = t.clockReadings;
  for (int counter = 1; counter <= 3200; ++counter) {
    t.screen.locate(7, 1);
    t.screen.putText(std::to_string(counter));
  }
  EXPECT_LE(t.clockReadings - before, 6400 / 32 + 2);
  EXPECT_EQ(t.out.drain(), "") << "all within one frame";
  t.screen.flush();
  EXPECT_NE(t.out.drain().find("3200"), std::string::npos);
}

TEST(RealConsole, BellAndEndOnATerminal) {
  TerminalOnPipes t;
  t.screen.clearScreen();
  t.screen.putText("\a");
  t.screen.flush();
  EXPECT_NE(t.out.drain().find('\a'), std::string::npos);
  t.console.finish();
  std::string end = t.out.drain();
  EXPECT_NE(end.find("\x1b[0 q"), std::string::npos);
  EXPECT_TRUE(cursorShownAtTheEnd(end));
  t.console.finish();
  EXPECT_EQ(t.out.drain(), "") << "finish hands back once";
}

TEST(RealConsole, ReportsOnATerminalAreDrawnThroughTheModel) {
  TerminalOnPipes t;
  t.screen.clearScreen();
  t.screen.locate(24, 1);
  t.screen.putText("bottom");
  t.screen.flush();
  t.out.drain();
  t.screen.writeReport("\r\nOverflow");  // row 24: the window scrolls
  std::string drawn = t.out.drain();
  EXPECT_EQ(drawn.find('\n'), std::string::npos) << "the terminal itself never scrolls";
  EXPECT_EQ(t.screen.rowText(23).substr(0, 6), "bottom");
  EXPECT_EQ(t.screen.rowText(24).substr(0, 8), "Overflow");
  // The terminal's text window is scrolled with the model's, in a scroll region over rows 1 to
  // 24: "bottom" moves up with it and is not drawn again.
  EXPECT_NE(drawn.find("\x1b[1;24r\x1b[1S\x1b[r"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("bottom"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\x1b[24;1HOverflow"), std::string::npos) << drawn;
}

TEST(RealConsole, NothingIsDrawnBeforeTheModelFirstChanges) {
  TerminalOnPipes t;
  t.screen.writeReport("\r\nstart-up message\r\n");
  EXPECT_EQ(t.out.drain(), "\r\nstart-up message\r\n");
}

services::ChildCommand shellCommand(const std::string& script) {
  static const char* const environment[] = {"PATH=/usr/bin:/bin", nullptr};
  return {"/bin/sh", {"-c", script}, services::EnvironmentView(environment)};
}

// A child run whose end the test does not look at.
services::SpawnOutcome runChild(services::RealConsole& console,
                                const services::ChildCommand& command,
                                services::TextScreen& screen) {
  services::ChildEnd end;
  return console.runChild(command, screen, end);
}

using testing_support::trimmedRow;

TEST(RealConsole, AChildOnATerminalWritesIntoTheModelAsATeletype) {
  TerminalOnPipes t;
  t.screen.clearScreen();
  t.screen.locate(13, 1);
  t.screen.putText("before");
  t.screen.putText("\r");
  auto outcome =
      runChild(t.console, shellCommand("printf 'one\\ttab\\nsecond\\n'; printf part"), t.screen);
  EXPECT_EQ(outcome, services::SpawnOutcome::Finished);
  EXPECT_EQ(trimmedRow(t.screen, 13), "before");
  EXPECT_EQ(trimmedRow(t.screen, 14), "one     tab");
  EXPECT_EQ(trimmedRow(t.screen, 15), "second");
  EXPECT_EQ(trimmedRow(t.screen, 16), "part");
  EXPECT_EQ(t.screen.cursorRow(), 17) << "a line end after output that did not end its line";
  EXPECT_EQ(t.screen.cursorColumn(), 1);
  EXPECT_FALSE(t.screen.cursorVisible());
  std::string drawn = t.out.drain();
  EXPECT_NE(drawn.find("second"), std::string::npos) << "the model was drawn";
  EXPECT_EQ(drawn.find('\n'), std::string::npos) << "the terminal itself never scrolls";
}

TEST(RealConsole, AChildsOutputScrollsTheWindowAndTheToolsRowsWithIt) {
  TerminalOnPipes t;
  t.screen.clearScreen();
  t.screen.locate(12, 1);
  t.screen.putText("Done!");
  t.screen.putText("\r");
  runChild(t.console, shellCommand("for i in $(seq 1 20); do echo line $i; done"), t.screen);
  // 20 lines and their line ends from row 13: the window scrolls 9 times, row 24 is left empty.
  EXPECT_EQ(trimmedRow(t.screen, 3), "Done!");
  EXPECT_EQ(trimmedRow(t.screen, 4), "line 1");
  EXPECT_EQ(trimmedRow(t.screen, 23), "line 20");
  EXPECT_EQ(trimmedRow(t.screen, 24), "");
  EXPECT_EQ(t.screen.cursorRow(), 24);
  EXPECT_EQ(t.screen.cursorColumn(), 1);
}

// Types `bytes` once the child has made the file `ready`.
std::thread typeOnceReady(const Pipe& in, const std::string& ready, std::string bytes) {
  return std::thread([&in, ready, bytes = std::move(bytes)] {
    for (int waited = 0; waited < 10000 && !std::filesystem::exists(ready); waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    in.send(bytes);
  });
}

TEST(RealConsole, TheChildGetsTheKeysTypedWhileItRunsAndCtrlCEndsTheChildOnly) {
  TerminalOnPipes t;
  t.screen.clearScreen();
  testing_support::ScratchDirectory dir;
  const std::string ready = dir.file("ready");
  std::thread typist = typeOnceReady(t.in, ready, "typed\r");
  runChild(t.console, shellCommand(": > " + ready + "; read line; echo \"got $line\""), t.screen);
  typist.join();
  // The child's terminal echoes the line as typed, then the script answers.
  EXPECT_EQ(trimmedRow(t.screen, 1), "typed");
  EXPECT_EQ(trimmedRow(t.screen, 2), "got typed");

  // A key that reaches the terminal before the child has even started has nobody to
  // interrupt: Ctrl+C is typed once the child runs.
  std::filesystem::remove(ready);
  typist = typeOnceReady(t.in, ready, "\x03");
  auto started = std::chrono::steady_clock::now();
  runChild(t.console, shellCommand(": > " + ready + "; exec sleep 20"), t.screen);
  typist.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
      << "Ctrl+C reached the child through its terminal";
  t.in.send("k");
  EXPECT_EQ(t.console.keys().waitKey(), Key::byte('k')) << "and the console goes on";
}

TEST(RealConsole, KeysTypedBeforeTheChildStartsStayForTheConsole) {
  TerminalOnPipes t;
  t.screen.clearScreen();
  t.in.send("\r\x03");
  // The child lives long enough to have been handed keys that were its own.
  runChild(t.console, shellCommand("sleep 0.3"), t.screen);
  EXPECT_EQ(t.console.keys().waitKey(), Key::byte('\r'));
  EXPECT_EQ(t.console.keys().waitKey(), Key::byte(3))
      << "the break key, for the prompt that reads it";
}

TEST(RealConsole, WithRedirectedKeysTheChildsInputEndsAtOnceAndTheKeysStay) {
  Pipe in, out;
  RealConsole::Streams streams = redirectedStreams(in, out);
  streams.terminalOutput = true;
  RealConsole console(streams);
  TextScreen screen(&console.screenOutput());
  screen.clearScreen();
  in.send("for the prompt\r");
  runChild(console, shellCommand("cat; echo ended"), screen);
  EXPECT_EQ(trimmedRow(screen, 1), "ended");
  EXPECT_EQ(in.drain(), "for the prompt\r");
}

TEST(RealConsole, AChildThatCannotStartIsToldApart) {
  TerminalOnPipes t;
  t.screen.clearScreen();
  EXPECT_EQ(runChild(t.console, {"/nonexistent/interpreter", {}, {}}, t.screen),
            services::SpawnOutcome::CannotStart);
}

TEST(RealConsole, TerminalKeysPassThroughTheDecoder) {
  TerminalOnPipes t;
  t.in.send("ab\r");
  EXPECT_EQ(t.console.keys().waitKey(), Key::byte('a'));
  EXPECT_EQ(t.console.keys().pollKey(), Key::byte('b'));
  EXPECT_EQ(t.console.keys().waitKey(), Key::byte('\r'));
  EXPECT_FALSE(t.console.keys().pollKey());
  t.in.send("typed ahead");
  t.console.keys().discardTypeAhead();
  EXPECT_FALSE(t.console.keys().pollKey());
  t.in.closeWrite();
  EXPECT_EQ(t.console.keys().waitKey().name, KeyName::EndOfInput);
}

// A pseudo-terminal; the console under test sees its slave side as standard input and output.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
  }
  ~PseudoTerminal() {
    close(slave);
    close(master);
  }
  termios settings() const {
    termios now{};
    EXPECT_EQ(tcgetattr(slave, &now), 0);
    return now;
  }
  std::string output() const {
    std::string bytes;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
};

// Starts a console on the terminal in a child process, which then waits to be killed.
pid_t startConsoleInChild(const PseudoTerminal& terminal, int readyPipe) {
  pid_t child = fork();
  if (child == 0) {
    dup2(terminal.slave, 0);
    dup2(terminal.slave, 1);
    auto console = RealConsole::start();
    TextScreen screen(&console->screenOutput());
    screen.clearScreen();
    screen.putText("drawn");
    screen.setCursorVisible(false);
    screen.flush();
    char ready = 'r';
    if (write(readyPipe, &ready, 1) != 1) _exit(2);
    for (;;) pause();
  }
  return child;
}

TEST(RealConsole, RawModeWhileRunningAndTheTerminalRestoredOnAFatalSignal) {
  for (int fatal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(testing::Message() << "signal " << fatal);
    PseudoTerminal terminal;
    termios before = terminal.settings();
    ASSERT_TRUE(before.c_lflag & ICANON);
    Pipe ready;
    pid_t child = startConsoleInChild(terminal, ready.write);
    char byte = 0;
    ASSERT_EQ(read(ready.read, &byte, 1), 1);

    termios raw = terminal.settings();
    for (tcflag_t flag : {ICANON, ECHO, ISIG, IEXTEN}) EXPECT_FALSE(raw.c_lflag & flag) << flag;
    for (tcflag_t flag : {IXON, ICRNL}) EXPECT_FALSE(raw.c_iflag & flag) << flag;
    EXPECT_NE(terminal.output().find("\x1b[?25l"), std::string::npos);

    ASSERT_EQ(kill(child, fatal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), fatal) << "the fault is delivered again, and ends the process";
    expectTerminalHandedBack(terminal.settings(), before, cursorShownAtTheEnd(terminal.output()));
  }
}

}  // namespace
