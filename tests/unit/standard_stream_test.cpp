// The standard stream writer on a pipe that the test drains or leaves full: it never waits
// inside a write, hands every wait to its RoomWait, keeps the order of the bytes when a write
// comes during a wait, and gives up the rest when the wait says so or throws.
#include "console/standard_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using services::StandardStream;

struct Pipe {
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      reader = ends[0];
      writer = ends[1];
    }
    fcntl(reader, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close(reader);
    close(writer);
  }
  std::string drain() const {
    std::string bytes;
    char buffer[8192];
    ssize_t got;
    while ((got = read(reader, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
  }
  int reader = -1;
  int writer = -1;
};

struct ScriptedWait : services::RoomWait {
  std::function<bool(int)> onWait;
  int waits = 0;
  bool awaitRoom(int fd) override {
    ++waits;
    return onWait(fd);
  }
};

// Far more than a pipe holds.
std::string manyBytes() {
  std::string bytes;
  for (int i = 0; bytes.size() < 300'000; ++i) bytes += std::to_string(i) + ",";
  return bytes;
}

TEST(StandardStream, WaitsOnlyThroughItsRoomWaitAndKeepsTheOrder) {
  Pipe pipe;
  ScriptedWait waits;
  StandardStream* stream = nullptr;
  std::string received;
  bool nested = false;
  waits.onWait = [&](int) {
    // A write made during the wait (a redraw at a continue) comes after what is being written.
    if (!nested) {
      nested = true;
      stream->write("<nested>");
    }
    received += pipe.drain();
    return true;
  };
  StandardStream out(pipe.writer, &waits);
  stream = &out;
  const std::string bytes = manyBytes();
  out.write(bytes);
  received += pipe.drain();
  EXPECT_GT(waits.waits, 0);
  EXPECT_EQ(received, bytes + "<nested>");
  EXPECT_FALSE(out.failure().has_value());
}

TEST(StandardStream, AWaitThatGivesUpDropsTheRestAndLaterWritesThatWouldWait) {
  Pipe pipe;
  ScriptedWait waits;
  waits.onWait = [](int) { return false; };
  StandardStream out(pipe.writer, &waits);
  out.write(manyBytes());
  EXPECT_EQ(waits.waits, 1);
  out.write("more");  // the pipe is still full: given up without another wait
  EXPECT_EQ(waits.waits, 1);
  const std::string held = pipe.drain();
  EXPECT_LT(held.size(), manyBytes().size());
  out.write("after");  // room again: written
  EXPECT_EQ(pipe.drain(), "after");
}

TEST(StandardStream, AWaitThatThrowsGivesUpAndLetsTheExceptionThrough) {
  Pipe pipe;
  ScriptedWait waits;
  waits.onWait = [](int) -> bool { throw std::runtime_error("break"); };
  StandardStream out(pipe.writer, &waits);
  EXPECT_THROW(out.write(manyBytes()), std::runtime_error);
  out.write("more");
  EXPECT_EQ(waits.waits, 1) << "no second wait once given up";
}

// A terminal whose reader has stopped: the write never waits in the system, however much it
// is given, and the wait is the room wait's.
TEST(StandardStream, ATerminalThatIsNotReadNeverKeepsTheWriteWaiting) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  ScriptedWait waits;
  waits.onWait = [](int) { return false; };
  StandardStream out(slave, &waits);
  out.write(manyBytes());
  EXPECT_EQ(waits.waits, 1);
  close(slave);
  close(master);
}

TEST(StandardStream, AFailureIsKeptAndAReaderGoneIsNot) {
  ScriptedWait waits;
  waits.onWait = [](int) { return true; };
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  StandardStream toFull(full, &waits);
  toFull.write("bytes");
  ASSERT_TRUE(toFull.failure().has_value());
  EXPECT_EQ(*toFull.failure(), "No space left on device");
  close(full);

  Pipe pipe;
  close(pipe.reader);
  pipe.reader = -1;
  StandardStream toGone(pipe.writer, &waits);
  // The program's signal watcher ignores SIGPIPE; here the test does, for this write only.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  toGone.write("bytes");
  std::signal(SIGPIPE, previous);
  EXPECT_FALSE(toGone.failure().has_value());
}

}  // namespace
