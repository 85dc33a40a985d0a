// A process is taken as the test's own only while it is the child it is said to be, and a
// signal through it reaches that process or none, also after its number is free again.
#include "support/own_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::OwnProcess;
using testing_support::processExists;

pid_t startSleeper() {
  pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  return child;
}

TEST(OwnProcess, OnlyAChildOfTheNamedParentIsTaken) {
  pid_t child = startSleeper();
  ASSERT_GT(child, 0);
  EXPECT_FALSE(OwnProcess::childOf(getppid(), child)) << "another parent";
  EXPECT_FALSE(OwnProcess::childOf(getpid(), getpid())) << "not a child of itself";
  auto process = OwnProcess::childOf(getpid(), child);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->pid(), child);
  EXPECT_TRUE(processExists(*process));
  ASSERT_TRUE(process->signal(SIGKILL));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(processExists(*process)) << "reaped";
  EXPECT_FALSE(process->signal(SIGTERM)) << "a reaped process takes no signal";
}

TEST(OwnProcess, AnEndedButUnreapedChildStillExists) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  auto process = OwnProcess::childOf(getpid(), child);
  ASSERT_TRUE(process);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(processExists(*process));
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(processExists(*process));
}

}  // namespace
