/*
 * Wires a test console into the screen, line editor and run context, then runs the tool's driver
 * through the same services.
 */
#include "support/in_process_run.h"

#include "support/temp_dir.h"
#include "support/text.h"
#include "tool/driver.h"

namespace testing_support {
namespace {

// The pointers lead into `texts`, so those strings must outlive the result unchanged. The closing
// null ends the list as in environ; no texts give just that null.
std::vector<const char*> entriesOf(const std::vector<std::string>& texts) {
  std::vector<const char*> entries;
  entries.reserve(texts.size() + 1);
  for (const auto& text : texts) entries.push_back(text.c_str());
  entries.push_back(nullptr);
  return entries;
}

}  // namespace

// The entries are built from the member, since the parameter has been moved from by then.
InProcessRun::InProcessRun(std::string keys, bool interactive, std::vector<std::string> environment)
    : environmentTexts(std::move(environment)),
      environmentEntries(entriesOf(environmentTexts)),
      console(std::move(keys), interactive),
      screen(&console),
      editor(screen, console),
      ctx{screen,
          console,
          editor,
          channels,
          services::EnvironmentView(environmentEntries.data()),
          MKFREQ_SHELL_BINARY,
          {}} {}

services::RunOutcome InProcessRun::runTool(const std::filesystem::path& directory) {
  ScopedWorkingDirectory inDirectory(directory);
  return services::runProgram(ctx, tool::runDriver);
}

std::string InProcessRun::row(int number) const {
  return trimmedRow(screen, number);
}

}  // namespace testing_support
