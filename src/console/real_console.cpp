#include "console/real_console.h"

#include <algorithm>

#include "console/child_terminal.h"
#include "platform/terminal.h"
#include "services/control_codes.h"

namespace services {
namespace {

[[noreturn]] void initializationFailed() {
  throw FatalCondition{MessageNumber::InitializationFailed};
}

}  // namespace

RealConsole::RealConsole(Streams streams)
    : streams_(std::move(streams)),
      out_(streams_.output, this),
      err_(platform::StandardError, this) {
  if (!streams_.clock) streams_.clock = platform::monotonicMilliseconds;
  if (streams_.terminalOutput)
    output_ = std::make_unique<TerminalOutput>(streams_.output, out_, streams_.clock);
  else
    output_ = std::make_unique<StreamOutput>(out_);
  WaitPoint* waits = this;
  if (streams_.terminalInput) {
    auto keys = std::make_unique<TerminalKeys>(streams_.input, waits, streams_.clock);
    terminalKeys_ = keys.get();
    keys_ = std::move(keys);
  } else {
    keys_ = std::make_unique<StreamKeys>(streams_.input, waits);
  }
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
    console->modesSaved_ = true;
  }
  if (streams.terminalOutput && !platform::terminalSettingsReadable(streams.output))
    initializationFailed();
  const bool terminal = streams.terminalInput || streams.terminalOutput;
  console->watcher_ = std::make_unique<platform::SignalWatcher>(
      terminal ? platform::StopRule::HeldForTheProgram : platform::StopRule::KernelDefault);
  if (!console->watcher_->installed()) {
    console->watcher_.reset();
    initializationFailed();
  }
  if (streams.terminalInput) {
    if (!platform::enterRawMode()) initializationFailed();
    if (platform::savedSettingsTranslateCr())
      console->terminalKeys_->noteTranslatedTypeAhead(platform::pendingInputCount(streams.input));
  }
  if (streams.terminalOutput) platform::setEmergencyOutput(streams.output);
  return console;
}

std::unique_ptr<RealConsole> RealConsole::plain() {
  Streams streams;
  streams.input = platform::StandardInput;
  streams.output = platform::StandardOutput;
  return std::make_unique<RealConsole>(streams);
}

void RealConsole::finish() {
  if (finished_) return;
  handBackAtTheEnd();
  finished_ = true;
  watcher_.reset();
}

void RealConsole::finishBeforeTheExit() {
  if (watcher_) {
    watcher_->leaveStopWatchToTheExit();
    watcher_->leaveHandlersAtTheEnd();
  }
  finish();
}

void RealConsole::handBackAtTheEnd() {
  if (ending_) return;
  ending_ = true;
  if (!handedBack_) output_->handBack();
  handedBack_ = true;
  restoreTerminalModes();
}

void RealConsole::writeStandardError(std::string_view lines) {
  handBackAtTheEnd();
  err_.write(lines);
}

void RealConsole::endBySignal(int signal) {
  finish();
  platform::endBySignal(signal);
}

void RealConsole::restoreTerminalModes() {
  if (modesSaved_) platform::restoreTerminalSettings();
}

void RealConsole::enterRawMode() {
  if (modesSaved_) platform::enterRawMode(lastKeys_);
}

// The terminal keeps the user's own CR translation from now on, so that a line typed behind
// the last key is a line to the shell; an LF read here is that translated Enter.
void RealConsole::lastKeysFollow() {
  if (!modesSaved_ || lastKeys_ || handedBack_) return;
  lastKeys_ = true;
  if (!platform::savedSettingsTranslateCr()) return;
  if (terminalKeys_) terminalKeys_->noteCrTranslated();
  enterRawMode();
}

// A stream that is ready costs one look: the screen is drawn, and the keyboard watched, only
// once the transfer would have to wait.
void RealConsole::waitForStream(int fd, platform::StreamDirection direction) {
  if (platform::streamReadyNow(fd, direction)) {
    checkSignals();
    lookForBreakIfDue();
    return;
  }
  lastLook_ = streams_.clock();
  output_->flush();
  for (;;) {
    atWait();
    // Looked at anew each time: a terminal that has ended is no longer watched.
    auto found = platform::waitForStream(fd, direction, keysFd(), wakeFd());
    if (found.keysTyped && terminalKeys_->takeTypedKeysForBreak()) throw BreakRequest{};
    if (found.streamReady) return;
  }
}

// A stream that always has data (a device of zeros, a FIFO fed without pause) never waits, so
// the keyboard and the screen are looked at between its blocks now and then.
void RealConsole::lookForBreakIfDue() {
  const int64_t now = streams_.clock();
  if (now - lastLook_ < ReadyStreamLookMs) return;
  lastLook_ = now;
  output_->drawIfDue();
  const int keys = keysFd();
  if (keys >= 0 && platform::inputReady(keys) && terminalKeys_->takeTypedKeysForBreak())
    throw BreakRequest{};
}

// Standard output or error takes no bytes: the break key and the signals act meanwhile, as at a
// prompt. Once a report is being written, the break key gives the output up instead.
bool RealConsole::awaitRoom(int fd) {
  if (ending_) return awaitRoomAtTheEnd(fd);
  for (;;) {
    checkSignals();
    auto found = platform::waitForStream(fd, platform::StreamDirection::Write, keysFd(), wakeFd());
    if (found.keysTyped && terminalKeys_->takeTypedKeysForBreak()) {
      if (out_.reportBegun()) return false;
      throw BreakRequest{};
    }
    if (found.streamReady) return true;
  }
}

// After the run: a terminating signal gives the rest up and is kept for the end of the process;
// after one that ended the run, nothing more is waited for.
bool RealConsole::awaitRoomAtTheEnd(int fd) {
  if (signalled_ || lateSignal_ != 0) return false;
  for (;;) {
    auto found = platform::waitForStream(fd, platform::StreamDirection::Write, keysFd(), wakeFd());
    if (found.keysTyped && terminalKeys_->takeTypedKeysForBreak()) return false;
    if (found.wake && watcher_) {
      for (auto pending = watcher_->take(); pending.any(); pending = watcher_->take())
        if (pending.terminating) {
          lateSignal_ = pending.terminating;
          return false;
        }
    }
    if (found.streamReady) return true;
  }
}

// ---- Signals ----

void RealConsole::atWait() {
  checkSignals();
  output_->drawIfDue();
}

void RealConsole::actOnSignals() {
  bool resume = false;
  bool resize = false;
  for (auto pending = watcher_->take(); pending.any(); pending = watcher_->take()) {
    if (pending.terminating) {
      signalled_ = true;
      throw SignalReceived{pending.terminating};
    }
    if (pending.stop) {
      suspend();
      resume = true;
    }
    resume |= pending.resumed;
    resize |= pending.resized;
  }
  // The terminal may have been resized while the program was stopped, with no notice to it.
  if (resize || resume) output_->updateSize();
  if (handedBack_) return;  // the end has the terminal
  if (resume) enterRawMode();
  if (resume || resize) output_->redrawAll();
}

// The stop key: the terminal goes back to the user's shell as the program found it.
void RealConsole::suspend() {
  if (!handedBack_) {
    output_->handBack();
    restoreTerminalModes();
  }
  watcher_->stopProcess();
}

// ---- Hand-over ----

void RealConsole::pauseBriefly() {
  checkSignals();
  output_->flush();
  platform::sleepMilliseconds(PauseMs);
}

bool RealConsole::interactive() const {
  return terminalKeys_ && output_->isTerminal();
}

void RealConsole::handBack() {
  checkSignals();
  output_->flush();
  output_->handBack();
  restoreTerminalModes();
  handedBack_ = true;
}

// On a terminal the child writes into the model, as it would on the console that the model is;
// elsewhere it writes to standard output itself.
SpawnOutcome RealConsole::runChild(const ChildCommand& command, TextScreen& screen, ChildEnd& end) {
  checkSignals();
  output_->flush();
  platform::ChildEnd ended;
  std::optional<SpawnOutcome> outcome;
  if (output_->isTerminal()) {
    WaitPoint& waits = *this;
    outcome = runOnPseudoTerminal(command, screen, terminalKeys_, waits, ended);
    checkSignals();
    output_->flush();
  }
  if (!outcome) outcome = runWithTerminalHandedBack(command, ended);
  end = childEnd(ended);
  return *outcome;
}

// The terminal (if the keys are a terminal's) back in its normal mode for the child, and its
// keys' signals the child's alone.
SpawnOutcome RealConsole::runWithTerminalHandedBack(const ChildCommand& command,
                                                    platform::ChildEnd& end) {
  if (terminalKeys_) terminalKeys_->takeWaitingKeys();
  output_->handBack();
  restoreTerminalModes();
  const bool sharesTerminal = terminalKeys_ && watcher_;
  if (watcher_) watcher_->setStopRecorded(false);
  if (sharesTerminal) watcher_->setKeySignalsIgnored(true);
  // Redirected keys stay for the program: the child reads /dev/null.
  auto outcome = waitForChildSharingTheTerminal(
      platform::spawnChild(command.path, command.arguments, command.environment.entries(),
                           terminalKeys_ == nullptr),
      end);
  if (sharesTerminal) watcher_->setKeySignalsIgnored(false);
  if (watcher_) watcher_->setStopRecorded(true);
  enterRawMode();
  return spawnOutcome(outcome);
}

// The child reads the terminal in its normal mode, and its keys' signals are its own. While
// something else has it stopped it reads nothing: the terminal is then the program's, raw, and
// Ctrl+C ends the child (SIGTERM and SIGCONT, SIGKILL if it has not ended within a second).
platform::SpawnOutcome RealConsole::waitForChildSharingTheTerminal(platform::StartedChild child,
                                                                   platform::ChildEnd& end) {
  if (child.outcome != platform::SpawnOutcome::Finished) return child.outcome;
  const platform::ChildEndNotice endNotice(child.pid);
  bool stopped = false;
  int64_t endingSince = -1;
  for (;;) {
    const auto change = platform::childChange(child.pid, end);
    if (change == platform::ChildChange::Ended) break;
    if (change == platform::ChildChange::Stopped && terminalKeys_) {
      stopped = true;
      enterRawMode();
    }
    if (change == platform::ChildChange::Continued && stopped) {
      stopped = false;
      restoreTerminalModes();
    }
    if (endingSince >= 0 && streams_.clock() - endingSince >= ChildTerminateGraceMs)
      platform::killChild(child.pid);
    auto ready =
        platform::waitForEither(stopped ? keysFd() : -1, -1, -1, ChildLookMs, endNotice.fd());
    if (ready.first && stopped && endingSince < 0 && typedBreakKey()) {
      platform::terminateChild(child.pid);
      endingSince = streams_.clock();
    }
  }
  if (stopped) restoreTerminalModes();
  return platform::SpawnOutcome::Finished;
}

bool RealConsole::typedBreakKey() {
  uint8_t buffer[256];
  const std::size_t count = terminalKeys_->readTyped(buffer, sizeof buffer);
  return std::find(buffer, buffer + count, ControlCode::Break) != buffer + count;
}

}  // namespace services
