// The console of a real run, made of parts chosen once at start: an output (the screen model
// drawn on a terminal, or a plain byte stream), a keyboard (terminal keys through the decoder,
// or the bytes of a redirected standard input), the signal watcher, and standard output and error
// as the outputs write them. This class only puts them together: it acts on the signals at the
// waits (a standard stream's wait for room among them), hands the terminal over around a child
// process, at a stop and at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "console/key_source.h"
#include "console/output.h"
#include "platform/processes.h"
#include "platform/signals.h"
#include "platform/stream_waits.h"
#include "services/console_port.h"

namespace services {

class RealConsole : public Console, private WaitPoint, private RoomWait {
 public:
  // Which streams the console works on and how it sees them; the clock is in milliseconds.
  struct Streams {
    int input = 0;
    int output = 1;
    bool terminalInput = false;
    bool terminalOutput = false;
    std::function<int64_t()> clock;
  };

  // Standard input and output as they are: the signal watcher installed, a terminal input in
  // raw mode. Throws FatalCondition{InitializationFailed} when a terminal's settings cannot be
  // read or set, or the watcher cannot be installed.
  static std::unique_ptr<RealConsole> start();
  // The fallback when start() failed: a plain byte stream out, bytes in, the terminal untouched.
  static std::unique_ptr<RealConsole> plain();

  // A console on the given streams, changing no terminal settings and watching no signals
  // (start() does both).
  explicit RealConsole(Streams streams);
  ~RealConsole() override;
  RealConsole(const RealConsole&) = delete;
  RealConsole& operator=(const RealConsole&) = delete;

  // Hands everything back for good: pending output written, the cursor shown in the terminal's
  // own shape, the terminal settings and every signal disposition restored. Safe to call twice.
  void finish();
  // The same, when the process ends next and no console follows: the signal watcher's thread
  // is left to end with the process instead of being waited for, and its handlers are left in
  // place, each acting from then on as the disposition it replaced, instead of being set back
  // one call at a time.
  void finishBeforeTheExit();
  // Every wait of the run goes through here, the console's own and those outside it (a file
  // channel's transfer): acts on the signals that have come (a stop, a continue or a resize
  // here; a terminating signal throws SignalReceived, once) and draws what is due.
  void atWait() override;
  // For a file channel's stream whose transfer would wait: waits until it no longer does, acting
  // on the signals and drawing meanwhile. Ctrl+C typed at a terminal throws BreakRequest, as at
  // a prompt; other keys typed stay for the next prompt.
  void waitForStream(int fd, platform::StreamDirection direction);
  // After finish(): ends the process as `signal` would have.
  [[noreturn]] void endBySignal(int signal);

  // The end of a run in three steps: the screen written out and the terminal handed back; the
  // lines for standard error, written as standard output is (a signal meanwhile gives up the
  // rest and is kept for lateSignal()); then finish().
  void handBackAtTheEnd();
  void writeStandardError(std::string_view lines);
  // A terminating signal that came while the end waited on a standard stream, 0 for none.
  int lateSignal() const { return lateSignal_; }
  // The system's text for a write to standard output that failed (the reader gone aside).
  const std::optional<std::string>& outputFailure() const { return out_.failure(); }

  // Between two blocks of a stream that always has data, the keyboard and the signals are
  // looked at once in this many milliseconds.
  static constexpr int64_t ReadyStreamLookMs = 50;

  // Console
  ScreenOutput& screenOutput() override { return *output_; }
  KeySource& keys() override { return *keys_; }
  bool interactive() const override;
  SpawnOutcome runChild(const ChildCommand& command, TextScreen& screen, ChildEnd& end) override;
  void handBack() override;
  void pauseBriefly() override;
  void lastKeysFollow() override;

  static constexpr int PauseMs = 200;
  static constexpr std::size_t StreamBufferSize = StreamOutput::BufferSize;

 private:
  int wakeFd() const override { return watcher_ ? watcher_->wakeFd() : -1; }
  // The terminal's keys, looked at anew at each wait (a terminal that has ended has none); -1
  // for redirected keys.
  int keysFd() const { return terminalKeys_ ? terminalKeys_->terminalFd() : -1; }
  bool awaitRoom(int fd) override;
  bool awaitRoomAtTheEnd(int fd);
  void lookForBreakIfDue();
  void checkSignals() {
    if (watcher_ && platform::SignalWatcher::anyPending()) actOnSignals();
  }
  void actOnSignals();
  void suspend();
  void restoreTerminalModes();
  void enterRawMode();
  SpawnOutcome runWithTerminalHandedBack(const ChildCommand& command, platform::ChildEnd& end);
  platform::SpawnOutcome waitForChildSharingTheTerminal(platform::StartedChild child,
                                                        platform::ChildEnd& end);
  bool typedBreakKey();
  // How often the wait for a child looks whether it has stopped or continued, and how long a
  // stopped child that the break key ended has before it is killed.
  static constexpr int ChildLookMs = 20;
  static constexpr int64_t ChildTerminateGraceMs = 1000;

  Streams streams_;
  StandardStream out_;
  StandardStream err_;
  std::unique_ptr<platform::SignalWatcher> watcher_;
  std::unique_ptr<ConsoleOutput> output_;
  std::unique_ptr<KeySource> keys_;
  // The same keys when they are a terminal's, else null.
  TerminalKeys* terminalKeys_ = nullptr;
  bool modesSaved_ = false;
  bool handedBack_ = false;
  bool finished_ = false;
  // The keys left are the run's last: a CR typed reaches the terminal's queue as the shell
  // would have it.
  bool lastKeys_ = false;
  // The run is over: a wait on a standard stream ends with a signal instead of throwing.
  bool ending_ = false;
  bool signalled_ = false;  // SignalReceived has been thrown
  int lateSignal_ = 0;
  int64_t lastLook_ = 0;
};

}  // namespace services
