// A private tmux server for tests that drive a program on a real terminal: one window of a given
// size with a plain shell in it, into which the program's command line is typed. Its socket lies
// in a directory of its own, which goes with the server when the session ends; only this server
// is ever ended.
#pragma once

#include <termios.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/own_process.h"
#include "support/text.h"

namespace testing_support {

class TmuxSession {
 public:
  struct Options {
    int columns = 80;
    int rows = 25;
    std::string directory;                 // where the command runs
    std::vector<std::string> environment;  // "NAME=value" entries added for the command
    std::vector<std::string> command;      // program and arguments
    int timeoutMs = 20000;                 // how long a wait polls the pane before it gives up
  };

  // Starts the server, waits for the shell and types the command line.
  explicit TmuxSession(Options options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys to the pane: text typed literally, or tmux key names (Enter, Left, Home, DC, IC,
  // Escape, C-c, ...).
  void type(std::string_view text) const;
  void press(const std::vector<std::string>& keyNames) const;
  // Bytes to the pane exactly as they stand, all in one write, as a terminal sends a burst.
  void sendBytes(std::string_view bytes) const;

  // Resets the pane's terminal: its screen is blank afterwards.
  void resetTerminal() const;
  // Gives the window (and its pane) another size.
  void resize(int columns, int rows) const;

  // The visible rows of the pane, as plain text (trailing blanks removed) or with the escape
  // sequences of the cells' colours.
  std::vector<std::string> screen() const;
  std::string row(int row) const;
  // With `blanksAtTheEnds`, the blanks at the end of each row are kept too.
  std::vector<std::string> screenWithColours(bool blanksAtTheEnds = false) const;
  // Every row of the pane, whatever its size now: as capture-pane prints them (for a failure's
  // message), or without trailing blanks and with blank rows added up to `atLeast`.
  std::string paneText() const;
  std::vector<std::string> paneRows(std::size_t atLeast = 0) const;

  // Polls the pane until `done` holds; false after the timeout.
  bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done) const;
  bool waitForText(std::string_view text) const;
  // Until row `row` (from 1) starts with `text` (its trailing blanks aside).
  bool waitForRow(int row, std::string_view text) const;
  // Until the command has ended; its exit status as the shell reports it (128 + n for signal n).
  std::optional<int> waitForEnd() const;

  // The pid of the running command (the shell's child); 0 when there is none.
  int commandPid() const;
  // The running command, held so that a signal reaches it and no later holder of its pid;
  // none when there is no command.
  std::optional<OwnProcess> commandProcess() const;

  // After the command has ended: runs `commandLine` in the same shell and returns the rows of
  // its output.
  std::vector<std::string> runInPane(const std::string& commandLine) const;
  // The settings of the pane's terminal now, and as the shell had them before the command.
  termios terminalModes() const;
  const termios& terminalModesAtStart() const { return modesAtStart_; }
  // Whether the pane shows its cursor.
  bool cursorVisible() const;

  // The server's socket, for `tmux -S`.
  const std::string& socket() const { return server_.socket(); }

  // A command to the server, returning what tmux printed.
  std::string tmux(const std::vector<std::string>& arguments) const;

 private:
  // The server's socket in a directory of its own, and the server once started. Ending the
  // server leaves its socket behind, so the directory is removed after the server has ended:
  // also when the session's start fails after the server has started.
  class Server {
   public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& socket() const { return socket_; }
    // The server that answers on the socket, taken so that its end can be waited for.
    void started(const TmuxSession& session);

   private:
    std::filesystem::path directory_;
    std::string socket_;
    std::optional<OwnProcess> process_;
  };

  int shellPid() const;

  Server server_;
  Options options_;
  mutable int commands_ = 0;
  termios modesAtStart_{};
};

// Single-quoted for the shell.
std::string shellQuoted(std::string_view text);

}  // namespace testing_support
