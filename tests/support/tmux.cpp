#include "support/tmux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

constexpr auto PollInterval = std::chrono::milliseconds(20);
// Must stay in step with markerCommand("ended"): the label, one blank, then the digits of the
// status.
constexpr std::string_view EndMarker = "<<ended ";

// MKFREQ_TEST_KEEP_TMUX=1 keeps each test's server after the test and prints its socket, so
// that one can watch the pane with `tmux -S SOCKET attach`, during the test or after it.
bool keepServer() {
  const char* keep = std::getenv("MKFREQ_TEST_KEEP_TMUX");
  return keep != nullptr && std::string_view(keep) == "1";
}

// Under /tmp, as the scratch directories are: a socket's path has to be short.
std::filesystem::path makeSocketDirectory() {
  std::string pattern = "/tmp/mkfreq-tmux-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
  return pattern;
}

// Runs a program with the given arguments and returns its standard output.
std::string runAndRead(const std::vector<std::string>& argv) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  // Built before the fork: the child only duplicates descriptors and starts the program.
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, which outlives the exec; execvp does not write to
  // them in spite of its parameter type.
  for (const auto& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
    execvp(pointers[0], pointers.data());
    // Reached only when the exec failed. _exit leaves the stdio buffers and exit handlers copied
    // from the test process alone.
    _exit(127);
  }
  // While the parent holds a write end, read would never report the end of the output.
  close(ends[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) continue;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return output;
}

// A final newline adds no row and blank rows stay: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitRows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

// Typed so that the screen shows the marker only once the shell has run it, not while the
// line is being typed.
std::string markerCommand(std::string_view label) {
  // For "ended" the typed line holds <<ended"" $?>>, with a quote right after the label. The shell
  // joins the two quoted parts and prints <<ended 0>>, so a search for the label with its blank
  // finds only the output.
  return "echo \"<<" + std::string(label) + "\"\" $?>>\"";
}

}  // namespace

// Nothing is special to the shell between single quotes except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'. An empty text becomes '', still one argument.
std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TmuxSession::Server::Server()
    : directory_(makeSocketDirectory()), socket_((directory_ / "server").string()) {}

void TmuxSession::Server::started(const TmuxSession& session) {
  process_ = OwnProcess::namedBy([&] {
    try {
      return std::stoi(session.tmux({"display-message", "-p", "#{pid}"}));
    } catch (const std::exception&) {
      return 0;
    }
  });
}

// Nothing may escape a destructor: a test that already failed would end in std::terminate
// instead of reporting its failure.
TmuxSession::Server::~Server() {
  if (keepServer()) return;
  try {
    std::vector<std::string> argv{"tmux", "-S", socket_, "kill-server"};
    runAndRead(argv);
    // The server goes a moment after it has answered; one that does not is made to.
    if (process_ && !process_->waitForEnd(std::chrono::seconds(10))) {
      process_->signal(SIGKILL);
      process_->waitForEnd(std::chrono::seconds(10));
    }
  } catch (...) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

TmuxSession::TmuxSession(Options options) : options_(std::move(options)) {
  std::string size = std::to_string(options_.columns) + "x" + std::to_string(options_.rows);
  // A plain shell without line editing, so that it leaves the terminal's settings as the
  // program left them.
  tmux({"-f",
        "/dev/null",
        "new-session",
        "-d",
        "-s",
        "main",
        "-x",
        std::to_string(options_.columns),
        "-y",
        std::to_string(options_.rows),
        "env PS1='$ ' ENV= /bin/sh",
        ";",
        "set-option",
        "-g",
        "window-size",
        "manual",
        ";",
        "set-option",
        "-g",
        "status",
        "off",
        ";",
        "resize-window",
        "-t",
        "main",
        "-x",
        std::to_string(options_.columns),
        "-y",
        std::to_string(options_.rows)});
  server_.started(*this);
  if (keepServer())
    std::fprintf(stderr, "tmux server kept: tmux -S %s attach\n", server_.socket().c_str());
  if (!waitForText("$")) throw std::runtime_error("the pane's shell did not start");
  modesAtStart_ = terminalModes();
  std::string line =
      "cd " + shellQuoted(options_.directory.empty() ? "." : options_.directory) + " && env";
  for (const auto& entry : options_.environment) line += " " + shellQuoted(entry);
  for (const auto& word : options_.command) line += " " + shellQuoted(word);
  line += "; " + markerCommand("ended");
  type(line);
  press({"Enter"});
}

// Only this session's own server is ended, by its Server.
TmuxSession::~TmuxSession() = default;

std::string TmuxSession::tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"tmux", "-S", server_.socket()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runAndRead(argv);
}

void TmuxSession::type(std::string_view text) const {
  // With -l the word Enter is typed as five letters; press() sends it as the key.
  tmux({"send-keys", "-t", "main", "-l", std::string(text)});
}

void TmuxSession::press(const std::vector<std::string>& keyNames) const {
  std::vector<std::string> arguments{"send-keys", "-t", "main"};
  arguments.insert(arguments.end(), keyNames.begin(), keyNames.end());
  tmux(arguments);
}

void TmuxSession::sendBytes(std::string_view bytes) const {
  std::vector<std::string> arguments{"send-keys", "-t", "main", "-H"};
  for (unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    arguments.emplace_back(hex);
  }
  tmux(arguments);
}

void TmuxSession::resetTerminal() const {
  tmux({"send-keys", "-t", "main", "-R"});
}

// options_.rows keeps its first value, so screen() still returns that many rows afterwards;
// paneRows() follows the new size.
void TmuxSession::resize(int columns, int rows) const {
  tmux({"resize-window", "-t", "main", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::vector<std::string> TmuxSession::screen() const {
  auto rows = splitRows(tmux({"capture-pane", "-p", "-t", "main"}));
  for (auto& row : rows) row = withoutTrailingBlanks(row);
  // Pads or cuts to the configured height, so that predicates may index each of those rows even
  // when tmux printed fewer.
  rows.resize(static_cast<std::size_t>(options_.rows));
  return rows;
}

// Rows count from 1, and one outside the screen throws std::out_of_range. Each call captures anew,
// so two calls may see different screens.
std::string TmuxSession::row(int row) const {
  return screen().at(static_cast<std::size_t>(row - 1));
}

std::vector<std::string> TmuxSession::screenWithColours(bool blanksAtTheEnds) const {
  auto rows = splitRows(blanksAtTheEnds ? tmux({"capture-pane", "-p", "-e", "-N", "-t", "main"})
                                        : tmux({"capture-pane", "-p", "-e", "-t", "main"}));
  rows.resize(static_cast<std::size_t>(options_.rows));
  return rows;
}

std::string TmuxSession::paneText() const {
  return tmux({"capture-pane", "-p", "-t", "main"});
}

std::vector<std::string> TmuxSession::paneRows(std::size_t atLeast) const {
  auto rows = splitRows(paneText());
  for (auto& row : rows) row = withoutTrailingBlanks(row);
  if (rows.size() < atLeast) rows.resize(atLeast);
  return rows;
}

// Calls `done` once per poll with a fresh capture, so a predicate may also act, as the one in
// pressKeysUntilTheEnd does by typing a key.
bool TmuxSession::waitUntil(
    const std::function<bool(const std::vector<std::string>&)>& done) const {
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.timeoutMs);
  while (std::chrono::steady_clock::now() < limit) {
    if (done(screen())) return true;
    std::this_thread::sleep_for(PollInterval);
  }
  // One last look after the limit: the screen may have changed during the final sleep, and with a
  // timeout of 0 this is the only check.
  return done(screen());
}

bool TmuxSession::waitForText(std::string_view text) const {
  return waitUntil([&](const std::vector<std::string>& rows) {
    for (const auto& row : rows)
      if (row.find(text) != std::string::npos) return true;
    return false;
  });
}

bool TmuxSession::waitForRow(int row, std::string_view text) const {
  return waitUntil([&](const std::vector<std::string>& rows) {
    // rfind from position 0 can match only at the start of the row. The text is trimmed like the
    // rows, or a prompt ending in a blank would not match while nothing follows it.
    return rows.at(static_cast<std::size_t>(row - 1))
               .rfind(withoutTrailingBlanks(std::string(text)), 0) == 0;
  });
}

std::optional<int> TmuxSession::waitForEnd() const {
  std::optional<int> status;
  waitUntil([&](const std::vector<std::string>& rows) {
    for (const auto& row : rows) {
      auto at = row.find(EndMarker);
      if (at == std::string::npos) continue;
      auto number = row.substr(at + EndMarker.size());
      if (number.empty() || !isdigit(static_cast<unsigned char>(number[0]))) continue;
      // stoi stops at the first character that is no digit: "143>>" gives 143.
      status = std::stoi(number);
      return true;
    }
    return false;
  });
  return status;
}

int TmuxSession::shellPid() const {
  return std::stoi(tmux({"display-message", "-p", "-t", "main", "#{pane_pid}"}));
}

int TmuxSession::commandPid() const {
  int shell = shellPid();
  // The kernel lists the children's pids here, separated by blanks. Only the first is read, and an
  // empty list leaves pid at 0.
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
  int pid = 0;
  children >> pid;
  return pid;
}

// The pane's shell lives as long as the pane; its child is the command it runs.
std::optional<OwnProcess> TmuxSession::commandProcess() const {
  return OwnProcess::childOf(shellPid(), commandPid());
}

std::vector<std::string> TmuxSession::runInPane(const std::string& commandLine) const {
  // A new label for each call, done1, then done2, so that an earlier call's marker cannot end this
  // wait. The counter is mutable because the method is const.
  std::string label = "done" + std::to_string(++commands_);
  // Ctrl+U first: the shell's line may hold keys typed after the command ended.
  tmux({"send-keys", "-t", "main", "C-u", "clear", "Enter"});
  waitUntil([](const std::vector<std::string>& rows) { return rows.at(1).empty(); });
  type(commandLine + "; " + markerCommand(label));
  press({"Enter"});
  std::string marker = "<<" + label + " ";
  waitForText(marker);
  std::vector<std::string> output;
  bool started = false;
  // With "$ ls; echo ...", "a", "b" and "<<done1 0>>" on the screen, this returns "a" and "b".
  // Only visible rows are read, so the output has to fit the pane.
  for (const auto& row : screen()) {
    if (row.find(marker) != std::string::npos) break;
    if (started) output.push_back(row);
    // Checked after the push above, so that the row with the command line is not itself returned
    // as output.
    if (row.find(markerCommand(label)) != std::string::npos || row.rfind("$ ", 0) == 0)
      started = true;
  }
  return output;
}

// Read from outside the pane, through its terminal's name: nothing runs in the pane for it.
termios TmuxSession::terminalModes() const {
  std::string name = tmux({"display-message", "-p", "-t", "main", "#{pane_tty}"});
  while (!name.empty() && name.back() == '\n') name.pop_back();
  // O_NOCTTY keeps the pane's terminal from becoming the test's controlling terminal, and
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  int terminal = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) throw std::runtime_error("cannot open the pane's terminal " + name);
  termios modes{};
  bool read = tcgetattr(terminal, &modes) == 0;
  // Closed before the result is checked, so that the throw below leaks no descriptor.
  close(terminal);
  if (!read) throw std::runtime_error("cannot read the settings of " + name);
  return modes;
}

bool TmuxSession::cursorVisible() const {
  // tmux ends its answer with a newline; any other answer, an empty one included, counts as
  // hidden.
  return tmux({"display-message", "-p", "-t", "main", "#{cursor_flag}"}) == "1\n";
}

}  // namespace testing_support
