/*
 * Prepares session options for the built tool and plays the user's part in its pane, waiting for
 * each prompt before typing the answer.
 */
#include "support/tool_on_terminal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/screen_layout.h"

namespace testing_support {

TmuxSession::Options toolIn(const ScratchDirectory& directory, int rows) {
  TmuxSession::Options options;
  options.directory = directory.path();
  options.command = {MKFREQ_BINARY};
  options.rows = rows;
  return options;
}

void useInterpreter(const ScratchDirectory& directory, TmuxSession::Options& options,
                    const std::string& body) {
  directory.write("interpreter.sh", "#!/bin/sh\n" + body);
  // A failed ASSERT returns from this helper only: COMSPEC is then not added, and the calling test
  // goes on unless it checks for the failure.
  ASSERT_EQ(chmod(directory.file("interpreter.sh").c_str(), 0755), 0);
  options.environment.push_back("COMSPEC=" + directory.file("interpreter.sh"));
}

void answerTheDialogue(const TmuxSession& session) {
  ASSERT_TRUE(session.waitForRow(3, CountPrompt));
  session.type("2");
  session.press({"Enter"});
  ASSERT_TRUE(session.waitForRow(4, FilePrompt));
  session.press({"Enter"});
}

std::optional<int> pressKeysUntilTheEnd(const TmuxSession& session) {
  session.waitUntil([&](const auto& rows) {
    for (const auto& row : rows)
      if (row.find("<<ended") != std::string::npos) return true;
    // One key per poll until the marker shows; waitForEnd then finds the marker already there and
    // reads the status.
    session.type("x");
    return false;
  });
  return session.waitForEnd();
}

}  // namespace testing_support
