#include "support/tool_on_terminal.h"

namespace testing_support {

TmuxSession::Options toolIn(const ScratchDirectory& directory, int rows) {
  TmuxSession::Options options;
  options.directory = directory.path();
  options.command = {MKFREQ_BINARY};
  options.rows = rows;
  return options;
}

bool pressKeysUntilTheEnd(const TmuxSession& session) {
  return session.waitUntil([&](const auto& rows) {
    for (const auto& row : rows)
      if (row.find("<<ended") != std::string::npos) return true;
    session.type("x");
    return false;
  });
}

}  // namespace testing_support
