#include "services/terminal_console.h"

#include <algorithm>

#include "platform/signals.h"
#include "platform/terminal.h"

namespace services {
namespace {

constexpr std::string_view CursorPositionQuery = "\x1b[6n";
constexpr std::size_t TerminalReadSize = 256;

[[noreturn]] void initializationFailed() {
  throw FatalCondition{MessageNumber::InitializationFailed};
}

}  // namespace

RealConsole::RealConsole(Streams streams) : streams_(std::move(streams)) {
  if (!streams_.clock) streams_.clock = platform::monotonicMilliseconds;
}

RealConsole::~RealConsole() {
  finish();
}

std::unique_ptr<RealConsole> RealConsole::start() {
  Streams streams;
  streams.input = platform::StandardInput;
  streams.output = platform::StandardOutput;
  streams.terminalInput = platform::isTerminal(streams.input);
  streams.terminalOutput = platform::isTerminal(streams.output);
  auto console = std::make_unique<RealConsole>(streams);
  // On failure the console's destructor hands back whatever was already taken.
  if (streams.terminalInput) {
    if (!platform::saveTerminalSettings(streams.input)) initializationFailed();
    console->terminalSettingsSaved_ = true;
  }
  if (streams.terminalOutput && !platform::terminalSettingsReadable(streams.output))
    initializationFailed();
  if (!platform::installSignalHandlers()) initializationFailed();
  console->enableSignals();
  if (streams.terminalInput && !platform::enterRawMode()) initializationFailed();
  if (streams.terminalOutput) {
    platform::setEmergencyOutput(streams.output);
    if (auto size = platform::terminalSize(streams.output))
      console->display_.resize(size->rows, size->columns);
  }
  return console;
}

std::unique_ptr<RealConsole> RealConsole::plain() {
  Streams streams;
  streams.input = platform::StandardInput;
  streams.output = platform::StandardOutput;
  return std::make_unique<RealConsole>(streams);
}

void RealConsole::attach(TextScreen& screen) {
  screen_ = &screen;
}

void RealConsole::finish() {
  if (finished_) return;
  finished_ = true;
  if (streams_.terminalOutput && screen_ && modelChanged_) pending_ += display_.handBack(*screen_);
  writePending();
  if (terminalSettingsSaved_) platform::restoreTerminalSettings();
  if (signalsInstalled_) platform::restoreSignalHandlers();
  signalsInstalled_ = false;
}

void RealConsole::endBySignal(int signal) {
  finish();
  platform::endBySignal(signal);
}

// ---- Signals ----

void RealConsole::checkpoint() {
  if (!signalsInstalled_) return;
  bool resume = false;
  bool resize = false;
  for (;;) {
    auto pending = platform::takePendingSignals();
    if (!pending.terminating && !pending.stop && !pending.resumed && !pending.resized) break;
    platform::drainSignalWake();
    if (pending.terminating) throw SignalReceived{pending.terminating};
    if (pending.stop) {
      suspend();
      resume = true;
    }
    resume |= pending.resumed;
    resize |= pending.resized;
  }
  if (resize) updateSize();
  if (handedBack_) return;  // a child process or the end has the terminal
  if (resume) resumeRawMode();
  if (resume || resize) redrawAll();
}

// The stop key: the terminal goes back to the user's shell as the program found it.
void RealConsole::suspend() {
  if (!handedBack_) {
    drawAndWrite();
    if (streams_.terminalOutput && screen_ && modelChanged_)
      pending_ += display_.handBack(*screen_);
    writePending();
    if (terminalSettingsSaved_) platform::restoreTerminalSettings();
  }
  platform::stopProcess();
}

void RealConsole::resumeRawMode() {
  if (terminalSettingsSaved_) platform::enterRawMode();
}

void RealConsole::updateSize() {
  if (!streams_.terminalOutput) return;
  if (auto size = platform::terminalSize(streams_.output))
    display_.resize(size->rows, size->columns);
}

void RealConsole::redrawAll() {
  display_.invalidate();
  drawAndWrite();
  writePending();
}

// ---- Output ----

void RealConsole::writePending() {
  if (pending_.empty()) return;
  platform::writeAll(streams_.output, pending_);
  pending_.clear();
}

void RealConsole::drawAndWrite() {
  if (!streams_.terminalOutput || !screen_ || !modelChanged_) return;
  pending_ += display_.render(*screen_);
  display_.noteDrawn(streams_.clock());
}

void RealConsole::streamText(std::string_view text) {
  if (streams_.terminalOutput) return;
  pending_ += text;
  if (pending_.size() >= StreamBufferSize) writePending();
}

void RealConsole::streamLineEnd() {
  streamText("\r\n");
}

void RealConsole::bell() {
  if (streams_.terminalOutput) pending_ += '\a';
}

void RealConsole::changed() {
  modelChanged_ = true;
  checkpoint();
  if (streams_.terminalOutput && display_.drawDue(streams_.clock())) flush();
}

void RealConsole::flush() {
  checkpoint();
  drawAndWrite();
  writePending();
}

// On a terminal the text goes into the model at its cursor and is drawn from there, so that the
// terminal never scrolls on its own: its rows and the model's stay the same rows, also when the
// report is written on the bottom rows. The line ends are the caller's (followLineEnd). Before
// the tool has drawn anything, the text goes straight to the terminal at its own cursor.
void RealConsole::writeDirect(std::string_view bytes) {
  if (!streams_.terminalOutput || !screen_ || !modelChanged_) {
    flush();
    platform::writeAll(streams_.output, bytes);
    return;
  }
  for (unsigned char code : bytes)
    if (code != '\r' && code != '\n') screen_->putChar(code);
  flush();
}

void RealConsole::pauseBriefly() {
  flush();
  platform::sleepMilliseconds(PauseMs);
}

// ---- Hand-over ----

bool RealConsole::interactive() const {
  return streams_.terminalInput && streams_.terminalOutput;
}

void RealConsole::handBack() {
  flush();
  if (streams_.terminalOutput && screen_ && modelChanged_) pending_ += display_.handBack(*screen_);
  writePending();
  display_.forgetCursor();
  if (terminalSettingsSaved_) platform::restoreTerminalSettings();
  if (signalsInstalled_) platform::setStopSignalRecorded(false);
  handedBack_ = true;
}

void RealConsole::takeBack(TextScreen& screen) {
  handedBack_ = false;
  if (signalsInstalled_) platform::setStopSignalRecorded(true);
  resumeRawMode();
  display_.forgetCursor();
  if (!interactive()) return;
  platform::writeAll(streams_.output, CursorPositionQuery);
  auto reply = readPositionReply();
  if (!reply) return;
  int row = std::clamp(reply->row, 1, TextScreen::Height);
  int column = std::clamp(reply->column, 1, TextScreen::Width);
  screen.setCursor(row, column);
  if (row > TextScreen::WindowRows) screen.newLine();
}

// The terminal's answer to the position query; keys typed before it are kept for the editor.
std::optional<Key> RealConsole::readPositionReply() {
  int64_t until = streams_.clock() + PositionReplyTimeoutMs;
  for (;;) {
    auto key = terminalKey(until, false);
    if (!key) return std::nullopt;
    if (key->name == KeyName::CursorPosition) return key;
    keptKeys_.push_back(*key);
    if (key->name == KeyName::EndOfInput) return std::nullopt;
  }
}

// ---- Keys ----

Key RealConsole::waitKey() {
  flush();
  if (streams_.terminalInput) return *terminalKey(std::nullopt, true);
  return *redirectedKey(true);
}

std::optional<Key> RealConsole::pollKey() {
  checkpoint();
  if (!streams_.terminalInput) return redirectedKey(false);
  if (auto key = readyKey(true)) return key;
  if (!inputEnded_ && platform::inputReady(streams_.input)) readTerminalBytes();
  return readyKey(true);
}

void RealConsole::discardTypeAhead() {
  if (!streams_.terminalInput) return;  // redirected bytes are a script, not typed ahead
  platform::discardPendingInput(streams_.input);
  while (!inputEnded_ && platform::inputReady(streams_.input)) readTerminalBytes();
  decoder_.clear();
  keptKeys_.clear();
}

std::optional<Key> RealConsole::readyKey(bool useKept) {
  if (useKept && !keptKeys_.empty()) {
    Key key = keptKeys_.front();
    keptKeys_.pop_front();
    return key;
  }
  if (auto key = decoder_.next(streams_.clock())) return key;
  if (inputEnded_ && !decoder_.deadline()) return Key::named(KeyName::EndOfInput);
  return std::nullopt;
}

// Waits for a decoded key until `untilMs` (without limit when empty), honouring the decoder's
// wait for the rest of an escape sequence and acting on signals while it waits.
std::optional<Key> RealConsole::terminalKey(std::optional<int64_t> untilMs, bool useKept) {
  for (;;) {
    checkpoint();
    if (auto key = readyKey(useKept)) return key;
    int64_t now = streams_.clock();
    if (untilMs && now >= *untilMs) return std::nullopt;
    int timeout = -1;
    if (auto deadline = decoder_.deadline())
      timeout = static_cast<int>(std::max<int64_t>(0, *deadline - now));
    if (untilMs) {
      int left = static_cast<int>(*untilMs - now);
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    if (inputEnded_) {
      platform::sleepMilliseconds(std::max(timeout, 0));
      continue;
    }
    if (platform::waitForInput(streams_.input, timeout) == platform::WaitOutcome::InputReady)
      readTerminalBytes();
  }
}

void RealConsole::readTerminalBytes() {
  uint8_t bytes[TerminalReadSize];
  auto result = platform::readSome(streams_.input, bytes, sizeof bytes);
  if (result.outcome == platform::ReadOutcome::EndOfInput) inputEnded_ = true;
  int64_t now = streams_.clock();
  for (std::size_t i = 0; i < result.count; ++i) decoder_.feed(bytes[i], now);
}

// One byte of redirected input as one key, read straight from the stream (no read-ahead, so a
// child process that shares standard input finds the rest where it should be).
std::optional<Key> RealConsole::redirectedKey(bool wait) {
  for (;;) {
    if (inputEnded_)
      return wait ? std::optional<Key>(Key::named(KeyName::EndOfInput)) : std::nullopt;
    if (!wait && !platform::inputReady(streams_.input)) return std::nullopt;
    uint8_t byte = 0;
    auto result = platform::readSome(streams_.input, &byte, 1);
    switch (result.outcome) {
      case platform::ReadOutcome::Data:
        return Key::byte(byte);
      case platform::ReadOutcome::EndOfInput:
        inputEnded_ = true;
        break;
      case platform::ReadOutcome::Interrupted:
        checkpoint();
        break;
      case platform::ReadOutcome::NothingYet:
        if (!wait) return std::nullopt;
        platform::waitForInput(streams_.input, -1);
        checkpoint();
        break;
    }
  }
}

}  // namespace services
