// A test's tmux session leaves nothing behind: once it ends, its server has ended and the
// directory of its socket is gone.
#include "support/tmux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

using testing_support::OwnProcess;
using testing_support::TmuxSession;

TEST(TmuxSession, LeavesNeitherItsSocketNorItsServerBehind) {
  const char* keep = std::getenv("MKFREQ_TEST_KEEP_TMUX");
  if (keep != nullptr && std::string_view(keep) == "1")
    GTEST_SKIP() << "MKFREQ_TEST_KEEP_TMUX=1 keeps every server";
  std::filesystem::path socket;
  std::optional<OwnProcess> server;
  {
    TmuxSession::Options options;
    options.command = {"true"};
    TmuxSession session(options);
    EXPECT_EQ(session.waitForEnd(), 0);
    socket = session.socket();
    server = OwnProcess::namedBy([&] {
      return std::stoi(session.tmux({"display-message", "-p", "#{pid}"}));
    });
    ASSERT_TRUE(server);
    ASSERT_TRUE(std::filesystem::exists(socket));
  }
  EXPECT_TRUE(server->waitForEnd(std::chrono::milliseconds(0))) << "the server has ended";
  EXPECT_FALSE(std::filesystem::exists(socket.parent_path())) << socket;
}

}  // namespace
