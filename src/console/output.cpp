#include "console/output.h"

#include "platform/terminal.h"

namespace services {

// ---- the plain byte stream ----

void StreamOutput::streamText(std::string_view text) {
  if (text.size() > pending_.room()) {
    flush();
    if (text.size() >= BufferSize) {
      platform::writeAll(fd_, text);
      return;
    }
  }
  pending_.append(text);
}

void StreamOutput::flush() {
  if (pending_.contents().empty()) return;
  platform::writeAll(fd_, pending_.contents());
  pending_.clear();
}

void StreamOutput::writeReport(std::string_view bytes) {
  flush();
  platform::writeAll(fd_, bytes);
}

// ---- the terminal ----

TerminalOutput::TerminalOutput(int fd, std::function<int64_t()> clock)
    : fd_(fd), clock_(std::move(clock)) {
  updateSize();
}

void TerminalOutput::updateSize() {
  if (auto size = platform::terminalSize(fd_)) display_.resize(size->rows, size->columns);
}

// Counters change thousands of times a second: the clock is read on the first change after a
// draw and then once every few dozen changes, not on every one.
void TerminalOutput::changed() {
  modelChanged_ = true;
  dirty_ = true;
  if (changesUntilClock_ > 0) {
    --changesUntilClock_;
    return;
  }
  changesUntilClock_ = ChangesPerClockReading;
  if (display_.drawDue(clock_())) draw();
}

void TerminalOutput::drawIfDue() {
  if (dirty_ && display_.drawDue(clock_())) draw();
}

void TerminalOutput::flush() {
  draw();
}

// A screen that ends before the terminal has been handed back is shown one last time and handed
// back now: nothing can read it later.
void TerminalOutput::screenEnded(const TextScreen& screen) {
  if (screen_ != &screen) return;
  if (!handedBack_) {
    draw();
    handBack();
  }
  screen_ = nullptr;
}

void TerminalOutput::draw() {
  if (screen_ && modelChanged_) {
    pending_ += display_.render(*screen_);
    display_.noteDrawn(clock_());
    handedBack_ = false;
  }
  dirty_ = false;
  changesUntilClock_ = 0;
  writePending();
}

void TerminalOutput::writePending() {
  if (pending_.empty()) return;
  platform::writeAll(fd_, pending_);
  pending_.clear();
}

// Once the tool has drawn, the report is drawn from the model, which has its text at its cursor,
// so that the terminal's rows and the model's stay the same rows, also when the report is
// written on the bottom rows. Before the tool has drawn anything, the bytes go straight to the
// terminal at its own cursor.
void TerminalOutput::writeReport(std::string_view bytes) {
  draw();
  if (!screen_ || !modelChanged_) platform::writeAll(fd_, bytes);
}

void TerminalOutput::handBack() {
  if (screen_ && modelChanged_) pending_ += display_.handBack(*screen_);
  writePending();
  display_.forgetCursor();
  handedBack_ = true;
}

void TerminalOutput::redrawAll() {
  display_.invalidate();
  draw();
}

}  // namespace services
