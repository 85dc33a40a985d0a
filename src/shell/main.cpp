// mkfreq-shell: the command interpreter that mkfreq hands its clean-up command to. It takes one
// argument, "/C command", runs that one command and exits. It knows one command, del, and
// never hands anything on to another shell.
#include <cstdio>
#include <string>
#include <string_view>

#include "services/ascii_case.h"
#include "services/errors.h"
#include "services/file_names.h"

namespace {

constexpr std::string_view Blanks = " \t";

// The result is a view into the caller's text, so that text must outlive it. Text that is empty or
// all blanks gives an empty view, which the callers then refuse.
std::string_view trimmed(std::string_view text) {
  auto first = text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(Blanks);
  // For " del a.txt " first is 1 and last is 9, so the 9 characters "del a.txt" remain.
  return text.substr(first, last - first + 1);
}

void say(const char* message) {
  std::fputs(message, stdout);
  std::fputs("\r\n", stdout);
}

// An empty name is refused before deleteFile is called. Only RuntimeError becomes a message and
// status 1; another exception type would leave this function.
int runDelete(std::string_view name) {
  if (name.empty()) {
    say("Bad command or file name");
    return 1;
  }
  try {
    services::deleteFile(name);
    return 0;
  } catch (const services::RuntimeError& failure) {
    say(failure.code() == services::ErrorCode::FileNotFound ? "File not found"
                                                            : "Bad command or file name");
    return 1;
  }
}

int runCommand(std::string_view command) {
  command = trimmed(command);
  auto end = command.find_first_of(Blanks);
  // Without a blank, end is npos and substr takes the whole command. An empty command gives an
  // empty verb, which the comparison refuses.
  std::string_view verb = command.substr(0, end);
  if (!services::ascii::equalIgnoringCase(verb, "del")) {
    say("Bad command or file name");
    return 1;
  }
  // The npos test must come first, since substr(npos) would throw. Everything behind the verb is
  // one name: "del a b.txt" asks for "a b.txt".
  return runDelete(end == std::string_view::npos ? std::string_view{}
                                                 : trimmed(command.substr(end)));
}

constexpr const char* Usage =
    "Usage: mkfreq-shell '/C COMMAND'\n"
    "       mkfreq-shell --help | --version\n"
    "\n"
    "The command interpreter that mkfreq hands its clean-up to: it runs the one COMMAND given\n"
    "behind \"/C \" in its first argument and exits. It knows one command, del NAME, which\n"
    "deletes the file NAME under mkfreq's name rules (8.3 names in any case, \\ or / between\n"
    "directories, C: for the root). Anything else prints \"Bad command or file name\".\n"
    "Exit status: 0 when the file was deleted (or no argument was given), 1 otherwise.\n"
    "\n"
    "mkfreq runs it when COMSPEC is unset or names \\COMMAND.COM. The full manual:\n"
    "man mkfreq-shell.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 0;  // interactive use is not offered
  std::string_view line = argv[1];
  if (line == "--help") {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (line == "--version") {
    std::fputs("mkfreq-shell " MKFREQ_VERSION "\n", stdout);
    return 0;
  }
  // The size test guards the three index reads after it. A bare "/C " passes, and runCommand then
  // refuses the empty command.
  if (line.size() < 3 || line[0] != '/' || (line[1] != 'C' && line[1] != 'c') || line[2] != ' ') {
    say("Bad command or file name");
    return 1;
  }
  return runCommand(line.substr(3));
}
