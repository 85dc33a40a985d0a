// The built program in directories that others can write to or that another run uses at the
// same time: planted links and FIFOs, two runs at once, deep and unreadable directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fifo_feeder.h"
#include "support/program_run.h"
#include "support/running_program.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramOptions;
using testing_support::ProgramResult;
using testing_support::reportedMessage;
using testing_support::runTool;
using testing_support::ScratchDirectory;
using testing_support::StartedProgram;
using testing_support::toolOptions;

constexpr uid_t Nobody = 65534;
// Sorted records of 30 items, in runs of 1 to 3; `seed` makes two files differ.
std::string largeRawData(int records, int seed) {
  std::string text;
  for (int r = 0; r < records; ++r) {
    int pattern = (r / (1 + (r + seed) % 3)) + seed;
    for (int item = 0; item < 30; ++item)
      text += std::to_string((pattern >> (item % 15)) & 1) + " ";
    text += "\r\n";
  }
  return text;
}

// The result of a run of the raw data alone, in a directory of its own.
std::string resultAlone(const std::string& raw) {
  ScratchDirectory dir;
  dir.write("sorted.txt", raw);
  auto run = runTool(toolOptions(dir.path(), "30\r\r\r"));
  EXPECT_EQ(run.exitStatus, 0);
  return dir.read("patterns.txt").value_or("");
}

const std::string Raw = "1 2\r\n1 2\r\n3 4\r\n";
const std::string Result = " 2 \r\n 1 2    2\r\n 3 4    1\r\n";

}  // namespace

TEST(SharedDirectory, PlantedNamesAreRefused) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void(const ScratchDirectory& dir, const fs::path& away)> plant;
    int exitStatus;
    std::string message;
    std::optional<std::string> victim;  // the file outside afterwards; none when not there
    std::optional<std::string> result;  // patterns.txt afterwards, read through any link
  };
  const Case cases[] = {
      {"a link tempxx.001 to a file outside",
       [](const ScratchDirectory& dir, const fs::path& away) {
         fs::create_symlink(away / "notes.txt", dir.file("tempxx.001"));
       },
       1, "Path/File access error", "victim's notes", std::nullopt},
      {"a dangling link tempxx.001",
       [](const ScratchDirectory& dir, const fs::path& away) {
         fs::remove(away / "notes.txt");
         fs::create_symlink(away / "notes.txt", dir.file("tempxx.001"));
       },
       1, "Path/File access error", std::nullopt, std::nullopt},
      {"a FIFO tempxx.001",
       [](const ScratchDirectory& dir, const fs::path&) {
         mkfifo(dir.file("tempxx.001").c_str(), 0644);
       },
       1, "Path/File access error", "victim's notes", std::nullopt},
      {"the user's own link patterns.txt",
       [](const ScratchDirectory& dir, const fs::path& away) {
         fs::create_symlink(away / "notes.txt", dir.file("patterns.txt"));
       },
       0, "", Result, Result},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    testing_support::TempDir away{"victim"};
    away.write("notes.txt", "victim's notes");
    dir.write("sorted.txt", Raw);
    c.plant(dir, away.path());
    auto options = toolOptions(dir.path(), "2\r\r\r");
    options.timeoutSeconds = 10;
    auto start = std::chrono::steady_clock::now();
    auto run = runTool(options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.signalNumber, 0);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(reportedMessage(run.output), c.message);
    EXPECT_EQ(fs::is_regular_file(away / "notes.txt") ? std::optional(away.read("notes.txt"))
                                                      : std::nullopt,
              c.victim);
    EXPECT_EQ(dir.read("patterns.txt"), c.result);
    if (c.exitStatus != 0) {
      EXPECT_NE(fs::symlink_status(dir.file("tempxx.001")).type(), fs::file_type::regular)
          << "the planted name stays as it was";
    }
  }
  if (!root) GTEST_SKIP() << "a link owned by another user needs root to make";
  ScratchDirectory dir;
  testing_support::TempDir away{"victim"};
  away.write("notes.txt", "victim's notes");
  dir.write("sorted.txt", Raw);
  fs::create_symlink(away / "notes.txt", dir.file("patterns.txt"));
  ASSERT_EQ(lchown(dir.file("patterns.txt").c_str(), Nobody, Nobody), 0);
  auto run = runTool(toolOptions(dir.path(), "2\r\r\r"));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(reportedMessage(run.output), "Path/File access error");
  EXPECT_EQ(away.read("notes.txt"), "victim's notes");
  EXPECT_TRUE(fs::is_symlink(dir.file("patterns.txt")));
}

namespace {

// Two runs started together in `dir`, each on its own file of `raw`: either one stops at its
// scratch file's lock with "Permission denied" and the other completes exactly, or the second
// takes a new scratch file once the first has deleted its own, and both complete in turn. In
// both cases patterns.txt holds one run's exact result.
void twoRunsStartedTogether(const ScratchDirectory& dir, const std::string (&raw)[2],
                            const std::string (&result)[2], int asUser, int (&wins)[2],
                            int& bothCompleted) {
  dir.write("a.txt", raw[0]);
  dir.write("b.txt", raw[1]);
  auto options = [&](const char* keys) {
    auto o = toolOptions(dir.path(), keys);
    o.userId = asUser;
    o.groupId = asUser;
    return o;
  };
  StartedProgram runs[2] = {{MKFREQ_BINARY, options("30\ra.txt\r")},
                            {MKFREQ_BINARY, options("30\rb.txt\r")}};
  auto atPrompt = [&](int i) {
    return runs[i].output().find("press enter to continue...") != std::string::npos;
  };
  int loser = -1;
  bool both = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (loser < 0 && !both && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 2 && loser < 0; ++i)
      if (runs[i].ended()) loser = i;
    both = loser < 0 && atPrompt(0) && atPrompt(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(loser >= 0 || both) << "neither run ended";
  if (both) {
    ++bothCompleted;
    const std::string written = dir.read("patterns.txt").value_or("");
    EXPECT_TRUE(written == result[0] || written == result[1]);
    for (auto& run : runs) {
      run.type("\r");
      EXPECT_EQ(run.wait().exitStatus, 0);
    }
  } else {
    const int winner = 1 - loser;
    ProgramResult lost = *runs[loser].ended();
    EXPECT_EQ(lost.exitStatus, 1);
    EXPECT_EQ(reportedMessage(lost.output), "Permission denied");
    runs[winner].type("\r");
    ProgramResult won = runs[winner].wait();
    EXPECT_EQ(won.exitStatus, 0);
    EXPECT_EQ(reportedMessage(won.output), "");
    EXPECT_EQ(dir.read("patterns.txt"), result[winner]);
    ++wins[winner];
  }
  EXPECT_FALSE(dir.exists("tempxx.001"));
  EXPECT_EQ(dir.read("a.txt"), raw[0]);
  EXPECT_EQ(dir.read("b.txt"), raw[1]);
}

void twoRunsTwentyTimes(mode_t directoryMode, int asUser) {
  const std::string raw[2] = {largeRawData(32766, 0), largeRawData(32766, 7)};
  const std::string result[2] = {resultAlone(raw[0]), resultAlone(raw[1])};
  ASSERT_NE(result[0], result[1]);
  int wins[2] = {0, 0};
  int bothCompleted = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ScratchDirectory dir;
    if (asUser >= 0) {
      ASSERT_EQ(chown(dir.path().c_str(), Nobody, Nobody), 0);
    }
    ASSERT_EQ(chmod(dir.path().c_str(), directoryMode), 0);
    twoRunsStartedTogether(dir, raw, result, asUser, wins, bothCompleted);
    chmod(dir.path().c_str(), 0700);
  }
  std::cout << "first run won " << wins[0] << " times, second " << wins[1]
            << " times, both completed in turn " << bothCompleted << " times\n";
}

}  // namespace

TEST(SharedDirectory, TwoRunsStartedTogetherInOneDirectory) {
  twoRunsTwentyTimes(0700, -1);
}

// A directory that may be written and searched but not read cannot be listed; the lock on the
// scratch file holds there all the same. Root is not bound by the mode, so as root the runs are
// those of another user.
TEST(SharedDirectory, TwoRunsStartedTogetherInADirectoryThatCannotBeRead) {
  twoRunsTwentyTimes(0333, geteuid() == 0 ? static_cast<int>(Nobody) : -1);
}

// The first run gave up its scratch file when the interpreter deleted it, so a second run while
// the first waits at its closing prompt completes.
TEST(SharedDirectory, SecondRunWhileTheFirstWaitsAtItsClosingPrompt) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  StartedProgram first(MKFREQ_BINARY, toolOptions(dir.path(), "2\r\r"));
  ASSERT_TRUE(first.waitForOutput("press enter to continue...")) << first.output();
  ASSERT_EQ(dir.read("patterns.txt"), Result);

  dir.write("other.txt", "5 6\r\n");
  auto second = runTool(toolOptions(dir.path(), "2\rother.txt\r\r"));
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(reportedMessage(second.output), "");
  EXPECT_EQ(dir.read("patterns.txt"), " 1 \r\n 5 6    1\r\n");
  EXPECT_FALSE(dir.exists("tempxx.001"));

  first.type("\r");
  EXPECT_EQ(first.wait().exitStatus, 0);
}

namespace {

// Holds a started run in its count pass: its FIFO of raw data connected and one line fed, so
// that its files are open and its scratch file locked.
void holdInTheCountPass(testing_support::FifoFeeder& feeder, StartedProgram& first) {
  ASSERT_TRUE(feeder.connectTo(first.pid()));
  ASSERT_TRUE(feeder.write("1 2\r\n"));
  ASSERT_TRUE(feeder.waitDrained());
}

// Feeds the rest of the count pass and then the run pass to a run held in its count pass on a
// FIFO, answers its closing prompt, and expects the exact result.
void finishTheHeldRun(testing_support::FifoFeeder& feeder, StartedProgram& first,
                      const ScratchDirectory& dir) {
  ASSERT_TRUE(feeder.write("1 2\r\n3 4\r\n"));
  ASSERT_TRUE(feeder.waitDrained());
  feeder.close();
  ASSERT_TRUE(feeder.waitUntilClosedBy(first.pid()));
  ASSERT_TRUE(feeder.connectTo(first.pid()));
  ASSERT_TRUE(feeder.write(Raw));
  feeder.close();
  ASSERT_TRUE(first.waitForOutput("press enter to continue...")) << first.output();
  first.type("\r");
  EXPECT_EQ(first.wait().exitStatus, 0);
  EXPECT_EQ(dir.read("patterns.txt"), Result) << "the first completes exactly";
}

}  // namespace

// A second run while the first works, here while the first waits for the rest of its FIFO of
// raw data, stops at the lock before it creates, cuts or writes anything.
TEST(SharedDirectory, SecondRunWhileTheFirstWorks) {
  ScratchDirectory dir;
  dir.write("patterns.txt", "old result");
  testing_support::FifoFeeder feeder(dir.file("sorted.txt"));
  StartedProgram first(MKFREQ_BINARY, toolOptions(dir.path(), "2\r\r"));
  ASSERT_NO_FATAL_FAILURE(holdInTheCountPass(feeder, first));
  ASSERT_TRUE(dir.exists("tempxx.001"));
  auto before = fs::last_write_time(dir.file("tempxx.001"));

  dir.write("other.txt", "5 6\r\n");
  auto second = runTool(toolOptions(dir.path(), "2\rother.txt\r\r"));
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(reportedMessage(second.output), "Permission denied");
  EXPECT_EQ(dir.read("patterns.txt"), "old result");
  EXPECT_EQ(dir.read("tempxx.001"), "");
  EXPECT_EQ(fs::last_write_time(dir.file("tempxx.001")), before);

  ASSERT_NO_FATAL_FAILURE(finishTheHeldRun(feeder, first, dir));
}

TEST(SharedDirectory, WorkingDirectoryOf300Characters) {
  ScratchDirectory top;
  fs::path deep = top.path();
  while (deep.string().size() < 300) deep /= std::string(60, 'd');
  fs::create_directories(deep);
  ASSERT_GE(deep.string().size(), 300u);
  testing_support::writeBytes(deep / "sorted.txt", Raw);
  auto run = runTool(toolOptions(deep, "2\r\r\r"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(reportedMessage(run.output), "");
  EXPECT_EQ(testing_support::readBytes(deep / "patterns.txt"), Result);
  EXPECT_FALSE(fs::exists(deep / "tempxx.001")) << "deleted by the interpreter";
}

// A directory that the user may search and write but not read cannot be listed; the run finds
// its files by name. Root is not bound by the mode, so as root the run is another user's.
TEST(SharedDirectory, UnreadableDirectoryIsUsed) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  auto options = toolOptions(dir.path(), "2\r\r\r");
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.path().c_str(), Nobody, Nobody), 0);
    options.userId = static_cast<int>(Nobody);
    options.groupId = static_cast<int>(Nobody);
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0300), 0);
  auto run = runTool(options);
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(reportedMessage(run.output), "");
  EXPECT_EQ(dir.read("patterns.txt"), Result);
  EXPECT_FALSE(dir.exists("tempxx.001"));
}

// The lock stays with the run: the command interpreter gets no descriptor of the scratch file.
TEST(SharedDirectory, InterpreterInheritsNoDescriptorOfTheLock) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  const std::string recorder = dir.file("fds.sh");
  dir.write("fds.sh", "#!/bin/sh\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done > fds.txt\n");
  ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
  auto options = toolOptions(dir.path(), "2\r\r\r");
  options.unsetEnv.clear();
  options.setEnv = {"COMSPEC=" + recorder};
  auto run = runTool(options);
  EXPECT_EQ(run.exitStatus, 0);
  auto fds = dir.read("fds.txt");
  ASSERT_TRUE(fds.has_value());
  EXPECT_NE(fds->find("fds.sh"), std::string::npos) << "the listing worked: " << *fds;
  EXPECT_EQ(fds->find("tempxx.001"), std::string::npos) << *fds;
}

// Anyone who may read a directory can hold flock on it; that stops no run there. The holder is
// another user when the test runs as root, and another process of the same user otherwise.
TEST(SharedDirectory, ALockOnTheDirectoryStopsNoRun) {
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // The holder waits for the lock, so the test's own look at it cannot make it give up.
  std::vector<std::string> command = {"/usr/bin/flock", "--no-fork", dir.path().string(),
                                      "/bin/sleep", "100"};
  if (geteuid() == 0)
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  testing_support::RunningProgram holder(command);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool held = false;
  while (!held && std::chrono::steady_clock::now() < deadline) {
    int look = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(look, 0);
    held = flock(look, LOCK_EX | LOCK_NB) != 0;
    close(look);
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(held) << "the other user holds the lock";
  auto run = runTool(toolOptions(dir.path(), "2\r\r\r"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(reportedMessage(run.output), "");
  EXPECT_EQ(dir.read("patterns.txt"), Result);
}

// A live scratch file that someone made readable to others (a chmod -R of the directory) is
// still the first run's: a second run finds it locked and leaves it, whatever its mode.
TEST(SharedDirectory, ChmodedLiveScratchFileStaysTheFirstRuns) {
  ScratchDirectory dir;
  dir.write("patterns.txt", "old result");
  testing_support::FifoFeeder feeder(dir.file("sorted.txt"));
  StartedProgram first(MKFREQ_BINARY, toolOptions(dir.path(), "2\r\r"));
  ASSERT_NO_FATAL_FAILURE(holdInTheCountPass(feeder, first));
  ASSERT_EQ(chmod(dir.file("tempxx.001").c_str(), 0644), 0);
  struct stat live {};
  ASSERT_EQ(stat(dir.file("tempxx.001").c_str(), &live), 0);

  dir.write("other.txt", "5 6\r\n");
  auto second = runTool(toolOptions(dir.path(), "2\rother.txt\r\r"));
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(reportedMessage(second.output), "Permission denied");
  struct stat after {};
  ASSERT_EQ(stat(dir.file("tempxx.001").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, live.st_ino) << "not removed";
  EXPECT_EQ(after.st_mode & 07777, 0644u) << "not chmod-ed back";

  ASSERT_NO_FATAL_FAILURE(finishTheHeldRun(feeder, first, dir));
}

// A file of the user's own that is private but has another name too is never written in place:
// the run makes its scratch file anew, and the other name keeps its bytes.
TEST(SharedDirectory, HardLinkedScratchFileIsMadeAgain) {
  ScratchDirectory top;
  fs::create_directory(top.path() / "work");
  testing_support::writeBytes(top.path() / "notes.txt", "the user's notes");
  ASSERT_EQ(chmod((top.path() / "notes.txt").c_str(), 0600), 0);
  fs::create_hard_link(top.path() / "notes.txt", top.path() / "work" / "tempxx.001");
  testing_support::writeBytes(top.path() / "work" / "sorted.txt", Raw);
  auto run = runTool(toolOptions(top.path() / "work", "2\r\r\r"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(reportedMessage(run.output), "");
  EXPECT_EQ(testing_support::readBytes(top.path() / "work" / "patterns.txt"), Result);
  EXPECT_EQ(testing_support::readBytes(top.path() / "notes.txt"), "the user's notes");
  EXPECT_EQ(fs::hard_link_count(top.path() / "notes.txt"), 1u);
}

// Fifty runs started at once under a umask that leaves a new file unreadable even to its owner:
// in each round the runs that report "Done!" leave the exact result, and no run empties it.
TEST(SharedDirectory, FiftyRunsAtOnceUnderUmask0277) {
  constexpr int Rounds = 20;
  constexpr int Runs = 50;
  // Long enough that runs which both took a scratch file would work at the same time.
  const std::string raw = largeRawData(2000, 0);
  const std::string result = resultAlone(raw);
  int done = 0;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDirectory dir;
    dir.write("sorted.txt", raw);
    std::vector<std::unique_ptr<StartedProgram>> runs;
    for (int i = 0; i < Runs; ++i) {
      ProgramOptions options = toolOptions(dir.path(), "30\r\r\r");
      options.arguments = {"-c", "umask 0277; exec \"$0\"", MKFREQ_BINARY};
      runs.push_back(std::make_unique<StartedProgram>("/bin/sh", options));
    }
    int doneThisRound = 0;
    for (auto& run : runs) {
      ProgramResult ended = run->wait();
      const bool reportedDone = ended.output.find("Done!") != std::string::npos;
      if (reportedDone) {
        ++doneThisRound;
        EXPECT_EQ(ended.exitStatus, 0) << ended.output;
      } else {
        EXPECT_EQ(ended.exitStatus, 1) << ended.output;
      }
    }
    EXPECT_GE(doneThisRound, 1);
    EXPECT_EQ(dir.read("patterns.txt"), result);
    done += doneThisRound;
  }
  std::cout << done << " runs of " << Rounds * Runs << " reported Done!\n";
}

// The raw data file linked as the result or the scratch file and unlinked again, without pause,
// while the tool runs beside it: a name that changes between its lookup and its open never sends
// the tool's bytes into the raw data file, and every run that says "Done!" has the exact result.
TEST(SharedDirectory, RunsBesideALoopThatLinksTheRawDataFile) {
  constexpr int Runs = 100;
  ScratchDirectory dir;
  dir.write("sorted.txt", Raw);
  std::atomic<bool> stop{false};
  // Held by the loop from a link to its unlink, and by the test while it clears the result's
  // name: a link of the loop's that the test took away would otherwise leave the loop's unlink
  // to take the next run's result file.
  std::mutex pairs;
  std::thread linker([&] {
    const std::string raw = dir.file("sorted.txt");
    const std::string names[2] = {dir.file("patterns.txt"), dir.file("tempxx.001")};
    for (unsigned turn = 0; !stop.load(); ++turn) {
      const std::string& name = names[turn % 2];
      const std::lock_guard<std::mutex> pair(pairs);
      if (link(raw.c_str(), name.c_str()) == 0) unlink(name.c_str());
    }
  });
  int done = 0;
  int aliased = 0;
  for (int run = 0; run < Runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Only the loop's own links are ever removed by it, so a name left by the run stays.
    {
      const std::lock_guard<std::mutex> pair(pairs);
      fs::remove(dir.file("patterns.txt"));
    }
    auto result = runTool(toolOptions(dir.path(), "2\r\r\r"));
    if (result.output.find("Done!") != std::string::npos) {
      ++done;
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(dir.read("patterns.txt"), Result);
    } else {
      EXPECT_EQ(result.exitStatus, 1) << result.output;
      aliased += reportedMessage(result.output) == "File already open";
    }
    ASSERT_EQ(dir.read("sorted.txt"), Raw) << "the raw data file is never written";
  }
  stop = true;
  linker.join();
  // A link made and taken away during the run shows in the raw data file's change time, so
  // most runs end with "Path/File access error"; those that opened the link end with "File
  // already open".
  std::cout << done << " of " << Runs << " runs completed beside the linking loop, " << aliased
            << " opened the link and stopped\n";
}

// In a sticky directory that others may write, a result file put there by someone who is
// neither the user nor the directory's owner is refused and left as it is, as the kernel's own
// rule for such directories would have it on every machine.
TEST(SharedDirectory, AnotherUsersResultFileInAStickyDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  struct Case {
    const char* name;
    mode_t directoryMode;
    uid_t directoryOwner;
    const char* spelling;
    int exitStatus;
    std::string left;  // the other user's file afterwards
  };
  const Case cases[] = {
      {"sticky, others may write", 01777, 0, "patterns.txt", 1, "theirs"},
      {"sticky, others may write, the other spelling", 01777, 0, "PATTERNS.TXT", 1, "theirs"},
      {"sticky, the group may write", 01775, 0, "patterns.txt", 1, "theirs"},
      {"sticky, the file the directory owner's", 01777, Nobody, "patterns.txt", 0, Result},
      {"not sticky", 0777, 0, "patterns.txt", 0, Result},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.write("sorted.txt", Raw);
    dir.write(c.spelling, "theirs");
    ASSERT_EQ(chown(dir.file(c.spelling).c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(chmod(dir.file(c.spelling).c_str(), 0666), 0);
    ASSERT_EQ(chown(dir.path().c_str(), c.directoryOwner, 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.directoryMode), 0);
    auto run = runTool(toolOptions(dir.path(), "2\r\r\r"));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    if (c.exitStatus != 0) {
      EXPECT_EQ(reportedMessage(run.output), "Path/File access error");
    }
    EXPECT_EQ(dir.read(c.spelling), c.left);
    struct stat info {};
    ASSERT_EQ(stat(dir.file(c.spelling).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, Nobody) << "the file keeps its owner";
    chown(dir.path().c_str(), 0, 0);
  }
}
