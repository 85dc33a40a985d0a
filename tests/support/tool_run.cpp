/*
 * Builds the options for a run of the tool, starts it through runProgram, and finds error reports
 * in its output with one shared pattern.
 */
#include "support/tool_run.h"

namespace testing_support {

// The CR LF on both sides belongs to the match, so a report on the very first line of the output
// is not found.
const std::regex ReportLine(
    "\r\n([A-Za-z/ -]+) in module wumo     at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

std::vector<std::string> reportedMessages(const std::string& output) {
  std::vector<std::string> messages;
  for (std::sregex_iterator it(output.begin(), output.end(), ReportLine), end; it != end; ++it)
    messages.push_back((*it)[1]);
  return messages;
}

std::string reportedMessage(const std::string& output) {
  std::smatch match;
  if (!std::regex_search(output, match, ReportLine)) return "";
  return match[1];
}

ProgramOptions toolOptions(const std::filesystem::path& directory, const std::string& keys) {
  ProgramOptions options;
  options.directory = directory;
  options.input = keys;
  options.unsetEnv = {"COMSPEC"};
  return options;
}

ProgramResult runTool(const ProgramOptions& options) {
  return runProgram(MKFREQ_BINARY, options);
}

ProgramResult runTool(const ScratchDirectory& dir, const std::string& keys,
                      std::vector<std::string> setEnv) {
  ProgramOptions options = toolOptions(dir.path(), keys);
  options.setEnv = std::move(setEnv);
  return runTool(options);
}

ProgramOptions keepingStandardError(ProgramOptions options, const TempDir& errors) {
  // The shell takes the two words after the script as $0 and $1, so neither path needs escaping.
  // Start /bin/sh with these options, not runTool, which would pass them to the tool.
  options.arguments = {"-c", "exec \"$0\" 2>\"$1\"", MKFREQ_BINARY,
                       (errors.path() / "stderr.txt").string()};
  return options;
}

}  // namespace testing_support
