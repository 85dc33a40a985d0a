// The console of a real run: the screen model drawn on a terminal or sent as a plain byte
// stream, keys from a terminal in raw mode or bytes of a redirected standard input, and the
// signals that reach the program while it runs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/console.h"
#include "services/key_decoder.h"
#include "services/terminal_display.h"

namespace services {

class RealConsole : public Console {
 public:
  // Which streams the console works on and how it sees them; the clock is in milliseconds.
  struct Streams {
    int input = 0;
    int output = 1;
    bool terminalInput = false;
    bool terminalOutput = false;
    std::function<int64_t()> clock;
  };

  // Standard input and output as they are: a terminal input goes into raw mode and the signal
  // handlers are installed. Throws FatalCondition{InitializationFailed} when a terminal's
  // settings cannot be read or set.
  static std::unique_ptr<RealConsole> start();
  // The fallback when start() failed: a plain byte stream out, bytes in, the terminal untouched.
  static std::unique_ptr<RealConsole> plain();

  // A console on the given streams, changing no terminal settings and installing no handlers
  // (start() does both).
  explicit RealConsole(Streams streams);
  ~RealConsole() override;
  RealConsole(const RealConsole&) = delete;
  RealConsole& operator=(const RealConsole&) = delete;

  // The model this console shows.
  void attach(TextScreen& screen);
  // Hands everything back for good: pending output written, the cursor shown in the terminal's
  // own shape, the terminal settings and the signal dispositions restored. Safe to call twice.
  void finish();
  // Acts on the signals that have come since the last look: a stop, a continue or a resize is
  // handled here; a terminating signal throws SignalReceived.
  void actOnSignals() { checkpoint(); }
  // After finish(): ends the process as `signal` would have.
  [[noreturn]] void endBySignal(int signal);

  // ScreenOutput
  void streamText(std::string_view text) override;
  void streamLineEnd() override;
  void bell() override;
  void changed() override;
  void flush() override;

  // KeySource
  Key waitKey() override;
  std::optional<Key> pollKey() override;
  void discardTypeAhead() override;

  // Console
  bool interactive() const override;
  void handBack() override;
  void takeBack(TextScreen& screen) override;
  void writeDirect(std::string_view bytes) override;
  void pauseBriefly() override;

  // How long takeBack waits for the terminal's answer to the cursor position query.
  static constexpr int PositionReplyTimeoutMs = 200;
  static constexpr int PauseMs = 200;
  // The plain byte stream is written in pieces of this size.
  static constexpr std::size_t StreamBufferSize = 8192;

 private:
  void enableSignals() { signalsInstalled_ = true; }
  void checkpoint();
  void suspend();
  void resumeRawMode();
  void updateSize();
  void redrawAll();
  void drawAndWrite();
  void writePending();
  std::optional<Key> readyKey(bool useKept);
  std::optional<Key> terminalKey(std::optional<int64_t> untilMs, bool useKept);
  void readTerminalBytes();
  std::optional<Key> redirectedKey(bool wait);
  std::optional<Key> readPositionReply();

  Streams streams_;
  TextScreen* screen_ = nullptr;
  TerminalDisplay display_;
  KeyDecoder decoder_;
  std::deque<Key> keptKeys_;
  std::string pending_;
  bool signalsInstalled_ = false;
  bool terminalSettingsSaved_ = false;
  bool finished_ = false;
  bool handedBack_ = false;
  bool inputEnded_ = false;
  // Nothing is drawn before the model first changes, so a report at start does not wipe the
  // terminal.
  bool modelChanged_ = false;
};

}  // namespace services
