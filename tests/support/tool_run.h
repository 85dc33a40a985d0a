// The built tool run end to end as a script runs it, and the run-time error reports in what it
// wrote to standard output.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace testing_support {

// One run-time error report line; its first group is the message.
extern const std::regex ReportLine;
// The messages of every report in `output`, in order.
std::vector<std::string> reportedMessages(const std::string& output);
// The message of the first report in `output`, or "" when there is none.
std::string reportedMessage(const std::string& output);

// The tool in `directory` with `keys` as its standard input and without COMSPEC, so that it
// hands its command to the bundled interpreter.
ProgramOptions toolOptions(const std::filesystem::path& directory, const std::string& keys);
ProgramResult runTool(const ProgramOptions& options);
ProgramResult runTool(const ScratchDirectory& dir, const std::string& keys,
                      std::vector<std::string> setEnv = {});

// The tool run through /bin/sh with its standard error kept in "stderr.txt" of `errors`.
ProgramOptions keepingStandardError(ProgramOptions options, const TempDir& errors);

}  // namespace testing_support
