// Which names a channel's file may be opened through, and the run's lock on its scratch file,
// on real files, links and FIFOs in temporary directories; and the descriptors the opens hand out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/files.h"
#include "services/channels.h"
#include "support/error_code.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using services::ChannelTable;
using services::FileMode;
using services::FileUse;
using testing_support::errorCodeOf;
using testing_support::ScopedWorkingDirectory;
using testing_support::TempDir;

constexpr uid_t Nobody = 65534;

class OpenRulesTest : public ::testing::Test {
 protected:
  ~OpenRulesTest() override {
    try {
      table.closeAllChannels();
    } catch (const services::RuntimeError&) {
    }
  }

  // The bytes written through the channel, or the code of the refusal.
  int writeThrough(const std::string& name, FileUse use) {
    int code = errorCodeOf([&] { table.openChannel(name, 6, -1, FileMode::Output, use); });
    if (code == 0) {
      table.printItem(6, "new", true);
      table.closeChannel(6);
    }
    return code;
  }

  std::optional<std::string> outsideFile(const std::string& name) const {
    if (!fs::is_regular_file(outside / name)) return std::nullopt;
    return outside.read(name);
  }

  TempDir dir{"rules"};
  TempDir outside{"victim"};
  ScopedWorkingDirectory cwd{dir.path()};
  ChannelTable table;
};

TEST_F(OpenRulesTest, ScratchFileIsOnlyARegularFileUnderItsOwnName) {
  // Each case plants its "tempxx.001" from the scratch name and the victim's directory.
  struct Case {
    const char* name;
    std::function<void(const fs::path& scratch, const fs::path& away)> plant;
    int code;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&, const fs::path&) {}, 0},
      {"a regular file",
       [](const fs::path& scratch, const fs::path&) {
         testing_support::writeBytes(scratch, "old");
       },
       0},
      {"a link to a file outside",
       [](const fs::path& scratch, const fs::path& away) {
         fs::create_symlink(away / "notes.txt", scratch);
       },
       75},
      {"a dangling link",
       [](const fs::path& scratch, const fs::path& away) {
         fs::create_symlink(away / "none.txt", scratch);
       },
       75},
      {"a FIFO", [](const fs::path& scratch, const fs::path&) { mkfifo(scratch.c_str(), 0644); },
       75},
      {"a directory",
       [](const fs::path& scratch, const fs::path&) { fs::create_directory(scratch); }, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "tempxx.001");
    outside.write("notes.txt", "victim's notes");
    fs::remove(outside / "none.txt");
    c.plant(dir / "tempxx.001", outside.path());
    auto before = fs::symlink_status(dir / "tempxx.001").type();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(writeThrough("tempxx.001", FileUse::Scratch), c.code);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(outsideFile("notes.txt"), "victim's notes");
    EXPECT_FALSE(fs::exists(outside / "none.txt"));
    if (c.code == 0) {
      EXPECT_EQ(dir.read("tempxx.001"), "new\r\n");
      table.openChannel("tempxx.001", 6, -1, FileMode::Input, FileUse::Scratch);
      EXPECT_EQ(table.readLine(6), "new");
      table.closeChannel(6);
    } else {
      EXPECT_EQ(fs::symlink_status(dir / "tempxx.001").type(), before) << "left as it was";
    }
    EXPECT_EQ(table.openCount(), 0u);
  }
}

TEST_F(OpenRulesTest, ScratchFileIsNotReadBackThroughALink) {
  outside.write("notes.txt", "1 2\r\n");
  fs::create_symlink(outside / "notes.txt", dir / "tempxx.001");
  EXPECT_EQ(errorCodeOf(
                [&] { table.openChannel("tempxx.001", 6, -1, FileMode::Input, FileUse::Scratch); }),
            75);
  // An ordinary file is read through the same link: reading is the job.
  table.openChannel("tempxx.001", 1, -1, FileMode::Input);
  EXPECT_EQ(table.readLine(1), "1 2");
}

TEST_F(OpenRulesTest, OrdinaryOutputGoesThroughTheUsersOwnLinksOnly) {
  outside.write("mine.txt", "old");
  fs::create_symlink(outside / "mine.txt", dir / "patterns.txt");
  EXPECT_EQ(writeThrough("patterns.txt", FileUse::Ordinary), 0);
  EXPECT_EQ(outsideFile("mine.txt"), "new\r\n");
  EXPECT_TRUE(fs::is_symlink(dir / "patterns.txt"));

  fs::create_symlink(outside / "created.txt", dir / "result.txt");
  EXPECT_EQ(writeThrough("result.txt", FileUse::Ordinary), 0);
  EXPECT_EQ(outsideFile("created.txt"), "new\r\n") << "the user's own dangling link";
}

TEST_F(OpenRulesTest, OrdinaryOutputRefusesALinkOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  outside.write("notes.txt", "victim's notes");
  fs::create_symlink(outside / "notes.txt", dir / "patterns.txt");
  fs::create_symlink(outside / "none.txt", dir / "dangling.txt");
  ASSERT_EQ(lchown((dir / "patterns.txt").c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(lchown((dir / "dangling.txt").c_str(), Nobody, Nobody), 0);
  EXPECT_EQ(writeThrough("patterns.txt", FileUse::Ordinary), 75);
  EXPECT_EQ(writeThrough("dangling.txt", FileUse::Ordinary), 75);
  EXPECT_EQ(outsideFile("notes.txt"), "victim's notes");
  EXPECT_FALSE(fs::exists(outside / "none.txt"));
  // Input follows it.
  table.openChannel("patterns.txt", 1, -1, FileMode::Input);
  EXPECT_EQ(table.readLine(1), "victim's notes");
}

TEST_F(OpenRulesTest, OneRunAtATimeInADirectory) {
  table.openChannel("tempxx.001", 6, -1, FileMode::Output, FileUse::Scratch);
  table.printItem(6, "first", true);
  table.closeAllChannels();
  EXPECT_TRUE(table.holdsScratchLock()) << "kept after every channel is closed";
  {
    ChannelTable second;
    second.openChannel("tempxx.001", 1, -1, FileMode::Input);  // reading needs no lock
    second.closeAllChannels();
    EXPECT_EQ(errorCodeOf([&] {
                second.openChannel("tempxx.001", 6, -1, FileMode::Output, FileUse::Scratch);
              }),
              70);
    EXPECT_EQ(second.openCount(), 0u);
    EXPECT_FALSE(second.holdsScratchLock());
    EXPECT_EQ(dir.read("tempxx.001"), "first\r\n") << "not cut, not written";

    TempDir elsewhere{"other"};
    ScopedWorkingDirectory inElsewhere{elsewhere.path()};
    second.openChannel("tempxx.001", 6, -1, FileMode::Output, FileUse::Scratch);
    EXPECT_TRUE(second.holdsScratchLock());
    second.closeAllChannels();
  }
  // The run that holds the lock opens its scratch file again, and reads it back.
  table.openChannel("tempxx.001", 6, -1, FileMode::Output, FileUse::Scratch);
  table.closeAllChannels();
  table.openChannel("tempxx.001", 6, -1, FileMode::Input, FileUse::Scratch);
  table.closeAllChannels();

  // The exclusion ends with the deletion: the next run makes a file of its own.
  fs::remove(dir / "tempxx.001");
  ChannelTable next;
  next.openChannel("tempxx.001", 6, -1, FileMode::Output, FileUse::Scratch);
  EXPECT_TRUE(next.holdsScratchLock());
  next.closeAllChannels();
}

TEST(ScratchLock, IsGivenUpWithTheTable) {
  TempDir dir{"lock"};
  ScopedWorkingDirectory cwd{dir.path()};
  {
    ChannelTable first;
    first.openChannel("tempxx.001", 6, -1, FileMode::Output, FileUse::Scratch);
    first.closeAllChannels();
  }
  ChannelTable next;
  next.openChannel("tempxx.001", 6, -1, FileMode::Output, FileUse::Scratch);
  next.closeAllChannels();
  EXPECT_TRUE(next.holdsScratchLock());
}

// The scratch file is the run's own: private while the run holds it, never another user's, and
// read back only as the file that was written.
TEST_F(OpenRulesTest, ScratchFileIsPrivateToTheRun) {
  const mode_t previousMask = umask(0);
  table.openChannel("tempxx.001", 6, -1, FileMode::Output, FileUse::Scratch);
  umask(previousMask);
  struct stat info {};
  ASSERT_EQ(stat((dir / "tempxx.001").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "whatever the umask";
  table.closeAllChannels();
}

TEST_F(OpenRulesTest, StaleScratchFileThatOthersCouldReadIsReplaced) {
  dir.write("tempxx.001", "stale");
  ASSERT_EQ(chmod((dir / "tempxx.001").c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(stat((dir / "tempxx.001").c_str(), &before), 0);
  // Someone who opened it while it could be read keeps that file, not the run's.
  std::ifstream reader(dir / "tempxx.001", std::ios::binary);
  EXPECT_EQ(writeThrough("tempxx.001", FileUse::Scratch), 0);
  struct stat after {};
  ASSERT_EQ(stat((dir / "tempxx.001").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file";
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(dir.read("tempxx.001"), "new\r\n");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "stale");
}

TEST_F(OpenRulesTest, AnotherUsersScratchFileIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  dir.write("tempxx.001", "theirs");
  ASSERT_EQ(chmod((dir / "tempxx.001").c_str(), 0666), 0);
  ASSERT_EQ(chown((dir / "tempxx.001").c_str(), Nobody, Nobody), 0);
  EXPECT_EQ(writeThrough("tempxx.001", FileUse::Scratch), 75);
  struct stat info {};
  ASSERT_EQ(stat((dir / "tempxx.001").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, Nobody);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(dir.read("tempxx.001"), "theirs");
  EXPECT_FALSE(table.holdsScratchLock());
}

TEST_F(OpenRulesTest, ScratchFileSwappedBeforeTheReadBackIsRefused) {
  table.openChannel("tempxx.001", 6, -1, FileMode::Output, FileUse::Scratch);
  table.printItem(6, " 1 2    1", true);
  table.closeChannel(6);
  dir.write("forged.txt", " 9 9    9\r\n");
  fs::rename(dir / "forged.txt", dir / "tempxx.001");
  EXPECT_EQ(errorCodeOf(
                [&] { table.openChannel("tempxx.001", 6, -1, FileMode::Input, FileUse::Scratch); }),
            75);
  EXPECT_EQ(table.openCount(), 0u);
  ChannelTable fresh;
  EXPECT_EQ(errorCodeOf(
                [&] { fresh.openChannel("tempxx.001", 6, -1, FileMode::Input, FileUse::Scratch); }),
            75)
      << "a table that wrote no scratch file reads none back";
}

}  // namespace

namespace {

// Every open the rules make waits on nothing, and the descriptor it hands out has the status
// flags of a plain open of the same access: O_NONBLOCK taken off again, nothing else changed,
// through a link of the user's own as well; its identity and state are its own.
TEST(OpenedDescriptor, HasThePlainOpensStatusFlags) {
  TempDir dir{"flags"};
  dir.write("file.txt", "x");
  fs::create_symlink("file.txt", dir / "link.txt");
  fs::create_symlink("made.txt", dir / "dangling.txt");
  auto statusOf = [](int descriptor) { return fcntl(descriptor, F_GETFL); };
  const int plainRead = open((dir / "file.txt").c_str(), O_RDONLY | O_CLOEXEC);
  const int plainWrite = open((dir / "file.txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(plainRead, 0);
  ASSERT_GE(plainWrite, 0);
  const int readFlags = statusOf(plainRead);
  const int writeFlags = statusOf(plainWrite);
  close(plainRead);
  close(plainWrite);
  using platform::LinkRule;
  struct Case {
    std::string name;
    std::function<platform::OpenedFile(const std::string&)> open;
    int flags;
  };
  const Case cases[] = {
      {"file.txt", [](auto& p) { return platform::openForReading(p, LinkRule::RegularFileOnly); },
       readFlags},
      // Left waiting on nothing, for the caller to wait on a FIFO and clear.
      {"file.txt", [](auto& p) { return platform::openForReadingWithoutWaiting(p); },
       readFlags | O_NONBLOCK},
      {"file.txt", [](auto& p) { return platform::openForWriting(p, LinkRule::RegularFileOnly); },
       writeFlags},
      {"file.txt", [](auto& p) { return platform::openForWriting(p, LinkRule::OwnLinksOnly); },
       writeFlags},
      {"link.txt", [](auto& p) { return platform::openForWriting(p, LinkRule::OwnLinksOnly); },
       writeFlags},
      {"dangling.txt", [](auto& p) { return platform::openForWriting(p, LinkRule::OwnLinksOnly); },
       writeFlags},
      {"new.txt", [](auto& p) { return platform::openForWriting(p, LinkRule::OwnLinksOnly); },
       writeFlags},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = c.open((dir / c.name).string());
    ASSERT_EQ(opened.fault, platform::FileFault::None) << opened.reason;
    // Whether a name was followed shows only in O_NOFOLLOW, which is no status flag of the file.
    EXPECT_EQ(statusOf(opened.handle.descriptor()) & ~O_NOFOLLOW, c.flags & ~O_NOFOLLOW);
    ASSERT_TRUE(opened.state);
    struct stat info {};
    ASSERT_EQ(fstat(opened.handle.descriptor(), &info), 0);
    EXPECT_EQ(opened.identity, (platform::FileIdentity{info.st_dev, info.st_ino}));
    EXPECT_EQ(opened.state->size, static_cast<uint64_t>(info.st_size));
  }
}

}  // namespace
