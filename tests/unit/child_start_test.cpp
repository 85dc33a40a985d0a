// The signals a started child begins with: the clone that shares this program's memory sets up
// what the plain start (a spawn with the dispositions given, or a fork) did, signal for signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using testing_support::TempDir;

struct StartSignals {
  std::uint64_t blocked = 0;
  std::uint64_t ignored = 0;
  bool operator==(const StartSignals&) const = default;
};

std::uint64_t maskLine(const std::string& status, const std::string& name) {
  auto at = status.find(name + ":\t");
  if (at == std::string::npos) return ~std::uint64_t{0};
  return std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

// What the copying program found in its own status, the moment it started.
StartSignals readStatus(const std::filesystem::path& copy) {
  std::ifstream in(copy);
  std::stringstream text;
  text << in.rdbuf();
  return {maskLine(text.str(), "SigBlk"), maskLine(text.str(), "SigIgn")};
}

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::uint64_t bit(int number) {
  return std::uint64_t{1} << (number - 1);
}

// The C library's own signals between the classic and the real-time ones, which no program can
// set: whether they are ignored depends on what started this test (the library's spawn leaves
// them ignored in its child), so they are left out.
StartSignals withoutTheLibrarysOwn(StartSignals seen) {
  for (int number = SIGSYS + 1; number < SIGRTMIN; ++number) {
    seen.blocked &= ~bit(number);
    seen.ignored &= ~bit(number);
  }
  return seen;
}

const char* const Copier = "/bin/cp";
const std::string CopierPath = Copier;

std::vector<std::string> copyOwnStatusTo(const std::string& copy) {
  return {"/proc/self/status", copy};
}

// The plain start of a child that shares this program's streams.
void spawnPlainly(const std::string& copy) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int number : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT}) sigaddset(&defaults, number);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string self = "/proc/self/status";
  std::vector<char*> argv{const_cast<char*>(Copier), self.data(), const_cast<char*>(copy.c_str()),
                          nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, Copier, nullptr, &attributes, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attributes);
  reap(child);
}

// The plain start of a child on a terminal of its own: a fork that sets every signal to its
// default.
void forkPlainly(const std::string& copy, const char* terminalName) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    int terminal = open(terminalName, O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(terminal, fd);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) sigaction(number, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(Copier, Copier, "/proc/self/status", copy.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  reap(child);
}

// Inherited: the output stop ignored, which the watcher leaves alone. Then the watcher, with the
// keys' signals ignored as while a child reads the same terminal.
class ChildStart : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignore, &ttouBefore_);
    watcher_ = std::make_unique<platform::SignalWatcher>();
    ASSERT_TRUE(watcher_->installed());
    watcher_->setKeySignalsIgnored(true);
  }
  void TearDown() override {
    watcher_.reset();
    sigaction(SIGTTOU, &ttouBefore_, nullptr);
  }

  // The signals of a child started by spawnChild and of one started plainly, as each saw them
  // (the C library's own left out).
  struct Starts {
    StartSignals started;
    StartSignals plainly;
  };
  Starts spawnedBesidePlainly() {
    auto fast = (dir_ / "fast").string();
    auto plain = (dir_ / "plain").string();
    auto child =
        platform::spawnChild(CopierPath, copyOwnStatusTo(fast), platform::environmentEntries());
    EXPECT_EQ(child.outcome, platform::SpawnOutcome::Finished);
    if (child.outcome == platform::SpawnOutcome::Finished) reap(child.pid);
    spawnPlainly(plain);
    return {withoutTheLibrarysOwn(readStatus(fast)), withoutTheLibrarysOwn(readStatus(plain))};
  }

  TempDir dir_{"child-start"};
  std::unique_ptr<platform::SignalWatcher> watcher_;
  struct sigaction ttouBefore_ {};
};

TEST_F(ChildStart, AChildOnTheseStreamsStartsAsASpawnedOneWould) {
  const auto [started, plainly] = spawnedBesidePlainly();
  EXPECT_EQ(started, plainly);
  EXPECT_EQ(started.blocked, 0u);
  for (int number : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP})
    EXPECT_EQ(started.ignored & bit(number), 0u) << number;
  EXPECT_NE(started.ignored & bit(SIGTTOU), 0u) << "an ignored signal the program inherited";
}

// As in a redirected run: the keys' signals are the watcher's own, handled, and only the two it
// ignores are set back before the exec.
TEST_F(ChildStart, WithTheKeysSignalsHandledAChildStillStartsAsASpawnedOneWould) {
  watcher_->setKeySignalsIgnored(false);
  const auto [started, plainly] = spawnedBesidePlainly();
  EXPECT_EQ(started, plainly);
  for (int number : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGTSTP})
    EXPECT_EQ(started.ignored & bit(number), 0u) << number;
}

TEST_F(ChildStart, AChildOnATerminalOfItsOwnStartsAsAForkedOneWould) {
  platform::PseudoTerminal fastTerminal(25, 80);
  platform::PseudoTerminal plainTerminal(25, 80);
  ASSERT_TRUE(fastTerminal.isOpen() && plainTerminal.isOpen());
  auto fast = (dir_ / "fast").string();
  auto plain = (dir_ / "plain").string();
  auto child = platform::spawnOnTerminal(CopierPath, copyOwnStatusTo(fast),
                                         platform::environmentEntries(), fastTerminal.slaveName());
  ASSERT_EQ(child.outcome, platform::SpawnOutcome::Finished);
  reap(child.pid);
  forkPlainly(plain, plainTerminal.slaveName());
  auto started = withoutTheLibrarysOwn(readStatus(fast));
  EXPECT_EQ(started, withoutTheLibrarysOwn(readStatus(plain)));
  EXPECT_EQ(started, StartSignals{}) << "nothing blocked, nothing ignored";
}

TEST_F(ChildStart, AProgramThatCannotBeStartedIsToldApart) {
  auto missing = (dir_ / "missing").string();
  EXPECT_EQ(platform::spawnChild(missing, {}, nullptr).outcome,
            platform::SpawnOutcome::CannotStart);
  platform::PseudoTerminal terminal(25, 80);
  ASSERT_TRUE(terminal.isOpen());
  EXPECT_EQ(platform::spawnOnTerminal(missing, {}, nullptr, terminal.slaveName()).outcome,
            platform::SpawnOutcome::CannotStart);
  EXPECT_FALSE(platform::SignalWatcher::anyPending()) << "nothing recorded by the child";
}

}  // namespace
