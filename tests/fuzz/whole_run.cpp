// One whole run of the tool on an arbitrary raw data file. The user types the item count, takes
// the default file name and presses Enter at the end. The run must end with exit status 1 (a
// rejected count, or the report that every accepted count ends in here) and every channel closed. A
// count outside 1 to 30 must leave no result file; a run that gets as far as the clean-up must
// leave a well-formed result file: the count line, exactly that many pattern lines, no two
// neighbours with the same items, every run length from 1 on, and the run lengths adding up to the
// record count that the count pass showed; behind the count line, the scratch file's lines
// unchanged. Since the interpreter cannot be started, an accepted count always ends in a report;
// when it is the clean-up's "Illegal function call", the result file is complete and is checked.
//
// Input: byte 0 gives the item count (mod 35, minus 2, so -2 to 32); the rest is "sorted.txt".
// The interpreter path does not exist, so the clean-up fails cheaply with "Illegal function
// call" instead of starting a process, and the scratch file stays behind.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_directory.h"
#include "services/channels.h"
#include "services/context.h"
#include "services/keyboard.h"
#include "services/process.h"
#include "services/screen.h"
#include "support/test_console.h"
#include "tool/driver.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* MissingInterpreter = "/nonexistent/mkfreq-fuzz/interpreter";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "whole_run: %s\n", what);
  std::abort();
}

using fuzz_support::InScratchDirectory;

void emptyDirectory(const fs::path& directory) {
  for (const auto& entry : fs::directory_iterator(directory)) fs::remove_all(entry.path());
}

void writeFile(const char* name, std::string_view bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) fail("cannot write the raw data file");
}

std::string readFile(const char* name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> crLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find("\r\n", start);
    if (end == std::string::npos) fail("the result file does not end in CR LF");
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

int runLengthOf(const std::string& line) {
  if (line.size() < 5) fail("a pattern line shorter than its run length field");
  const std::string field = line.substr(line.size() - 5);
  const auto digits = field.find_first_not_of(' ');
  if (digits == std::string::npos) fail("a pattern line without a run length");
  return std::stoi(field.substr(digits));
}

// The count pass's number, as it stands on the screen behind "Counting records...        :".
int recordCountShown(const services::TextScreen& screen) {
  constexpr std::string_view Label = "Counting records...        :";
  const std::string row(screen.rowText(5));
  if (row.compare(0, Label.size(), Label) != 0) fail("no record count on row 5");
  return std::stoi(row.substr(Label.size()));
}

void checkResultFile(const std::string& bytes, int recordCount) {
  const auto lines = crLfLines(bytes);
  if (lines.empty()) fail("a result file without its count line");
  const std::string& countLine = lines.front();
  if (countLine.size() < 3 || countLine.front() != ' ' || countLine.back() != ' ')
    fail("a count line that is not in the free integer format");
  const int count = std::stoi(countLine.substr(1, countLine.size() - 2));
  if (count != static_cast<int>(lines.size()) - 1) fail("the count line does not count the lines");
  int records = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const int runLength = runLengthOf(lines[i]);
    if (runLength < 1) fail("a run length below 1");
    records += runLength;
    const std::string items = lines[i].substr(0, lines[i].size() - 5);
    if (i > 1 && items == lines[i - 1].substr(0, lines[i - 1].size() - 5))
      fail("two neighbouring pattern lines with the same items");
  }
  if (records != std::max(recordCount, 0)) fail("the run lengths do not add up to the count");
}

struct ToolRun {
  explicit ToolRun(std::string keys)
      : console(std::move(keys)), screen(&console), editor(screen, console) {}

  services::RunOutcome run() {
    services::RunContext ctx{screen, console, editor, channels, {}, MissingInterpreter, {}};
    return services::runProgram(ctx, tool::runDriver);
  }

  testing_support::TestConsole console;
  services::TextScreen screen;
  services::LineEditor editor;
  services::ChannelTable channels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  InScratchDirectory inScratch;
  emptyDirectory(InScratchDirectory::directory());
  const int itemCount = data[0] % 35 - 2;
  writeFile("sorted.txt", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  ToolRun tool(std::to_string(itemCount) + "\r\r\r");
  const services::RunOutcome outcome = tool.run();
  if (outcome.exitStatus != 1 || outcome.signalNumber != 0) fail("a run that did not end with 1");
  if (tool.channels.openCount() != 0) fail("a channel left open at the end of the run");

  const bool accepted = itemCount >= 1 && itemCount <= 30;
  const std::string& output = tool.console.output();
  if (!accepted) {
    if (fs::exists("patterns.txt")) fail("a result file after a rejected count");
    return 0;
  }
  if (output.find(" in module ") == std::string::npos)
    fail("a run whose clean-up did not fail, although the interpreter does not exist");
  // The clean-up comes after the result file is complete and closed.
  if (output.find("Illegal function call in module ") != std::string::npos) {
    const std::string result = readFile("patterns.txt");
    checkResultFile(result, recordCountShown(tool.screen));
    // Behind its count line the result file is the scratch file, copied line by line.
    if (result.substr(result.find("\r\n") + 2) != readFile("tempxx.001"))
      fail("the pattern lines differ from the scratch file");
  }
  return 0;
}
