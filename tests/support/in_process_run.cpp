#include "support/in_process_run.h"

#include "support/temp_dir.h"
#include "support/text.h"
#include "tool/driver.h"

namespace testing_support {

InProcessRun::InProcessRun(std::string keys, bool interactive, std::vector<std::string> environment)
    : console(std::move(keys), interactive),
      screen(&console),
      editor(screen, console),
      ctx{screen, console, editor, channels, std::move(environment), MKFREQ_SHELL_BINARY, {}} {}

services::RunOutcome InProcessRun::runTool(const std::filesystem::path& directory) {
  ScopedWorkingDirectory inDirectory(directory);
  return services::runProgram(ctx, tool::runDriver);
}

std::string InProcessRun::row(int number) const {
  return trimmedRow(screen, number);
}

}  // namespace testing_support
