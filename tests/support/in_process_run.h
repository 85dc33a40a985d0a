// The services of a run around a test console, wired as the program wires them, so that a test
// can run the services or the whole tool inside the test process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "services/channels.h"
#include "services/context.h"
#include "services/keyboard.h"
#include "services/process.h"
#include "services/screen.h"
#include "support/test_console.h"

namespace testing_support {

struct InProcessRun {
  // `keys` are typed as into a redirected standard input; an interactive console stands for a
  // terminal on both standard streams.
  explicit InProcessRun(std::string keys = "", bool interactive = false,
                        std::vector<std::string> environment = {});

  // The whole tool with `directory` as the working directory, which is given back afterwards.
  services::RunOutcome runTool(const std::filesystem::path& directory);
  // Row `number` of the screen, without trailing blanks.
  std::string row(int number) const;

  // The environment's texts and the view of them that the run holds.
  std::vector<std::string> environmentTexts;
  std::vector<const char*> environmentEntries;
  TestConsole console;
  services::TextScreen screen;
  services::LineEditor editor;
  services::ChannelTable channels;
  services::RunContext ctx;
};

}  // namespace testing_support
