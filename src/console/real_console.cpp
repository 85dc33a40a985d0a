#include "console/real_console.h"

#include "console/child_terminal.h"
#include "platform/terminal.h"

namespace services {
namespace {

[[noreturn]] void initializationFailed() {
  throw FatalCondition{MessageNumber::InitializationFailed};
}

}  // namespace

RealConsole::RealConsole(Streams streams) : streams_(std::move(streams)) {
  if (!streams_.clock) streams_.clock = platform::monotonicMilliseconds;
  if (streams_.terminalOutput)
    output_ = std::make_unique<TerminalOutput>(streams_.output, streams_.clock);
  else
    output_ = std::make_unique<StreamOutput>(streams_.output);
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
  finished_ = true;
  if (!handedBack_) output_->handBack();
  restoreTerminalModes();
  watcher_.reset();
}

void RealConsole::endBySignal(int signal) {
  finish();
  platform::endBySignal(signal);
}

void RealConsole::restoreTerminalModes() {
  if (modesSaved_) platform::restoreTerminalSettings();
}

void RealConsole::enterRawMode() {
  if (modesSaved_) platform::enterRawMode();
}

// A stream that is ready costs one look: the screen is drawn, and the keyboard watched, only
// once the transfer would have to wait.
void RealConsole::waitForStream(int fd, platform::StreamDirection direction) {
  if (platform::streamReadyNow(fd, direction)) {
    checkSignals();
    return;
  }
  output_->flush();
  for (;;) {
    atWait();
    // Looked at anew each time: a terminal that has ended is no longer watched.
    const int keysFd = terminalKeys_ ? terminalKeys_->terminalFd() : -1;
    auto found = platform::waitForStream(fd, direction, keysFd, wakeFd());
    if (found.keysTyped && terminalKeys_->takeTypedKeysForBreak()) throw BreakRequest{};
    if (found.streamReady) return;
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
    if (pending.terminating) throw SignalReceived{pending.terminating};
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
SpawnOutcome RealConsole::runChild(const ChildCommand& command, TextScreen& screen) {
  checkSignals();
  output_->flush();
  if (output_->isTerminal()) {
    WaitPoint& waits = *this;
    auto outcome = runOnPseudoTerminal(command, screen, terminalKeys_, waits);
    checkSignals();
    output_->flush();
    if (outcome) return *outcome;
  }
  return runWithTerminalHandedBack(command);
}

// The terminal (if the keys are a terminal's) back in its normal mode for the child, and its
// keys' signals the child's alone.
SpawnOutcome RealConsole::runWithTerminalHandedBack(const ChildCommand& command) {
  if (terminalKeys_) terminalKeys_->takeWaitingKeys();
  output_->handBack();
  restoreTerminalModes();
  const bool sharesTerminal = terminalKeys_ && watcher_;
  if (watcher_) watcher_->setStopRecorded(false);
  if (sharesTerminal) watcher_->setKeySignalsIgnored(true);
  // Redirected keys stay for the program: the child reads /dev/null.
  auto outcome = platform::spawnAndWait(command.path, command.arguments, command.environment,
                                        terminalKeys_ == nullptr);
  if (sharesTerminal) watcher_->setKeySignalsIgnored(false);
  if (watcher_) watcher_->setStopRecorded(true);
  enterRawMode();
  return spawnOutcome(outcome);
}

}  // namespace services
