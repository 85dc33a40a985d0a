#include "console/output.h"

#include <utility>

#include "platform/processes.h"
#include "platform/terminal.h"

namespace services {

// ---- the plain byte stream ----

void StreamOutput::streamText(std::string_view text) {
  if (text.size() > pending_.room()) {
    flush();
    if (text.size() >= BufferSize) {
      out_.write(text);
      return;
    }
  }
  pending_.append(text);
}

// The buffer is emptied before the write: a write that waits copies what it still has to write
// first, and a flush made during that wait (at a stop) must not write the same bytes again.
void StreamOutput::flush() {
  std::string_view bytes = pending_.contents();
  if (bytes.empty()) return;
  pending_.clear();
  out_.write(bytes);
}

void StreamOutput::writeReport(std::string_view bytes) {
  out_.beginReport();
  flush();
  out_.write(bytes);
}

// ---- the terminal ----

TerminalOutput::TerminalOutput(int fd, StandardStream& out, std::function<int64_t()> clock)
    : fd_(fd),
      out_(out),
      clock_(std::move(clock)),
      display_(TextScreen::Height, TextScreen::Width,
               blankFillFor(platform::environmentValue("TERM"))) {
  updateSize();
}

void TerminalOutput::updateSize() {
  if (auto size = platform::terminalSize(fd_)) display_.resize(size->rows, size->columns);
}

// Counters change thousands of times a second: the clock is read on the first change after a
// draw and then once every few dozen changes, not on every one. While the count runs, the model
// is known to have changed since the last draw, so the change costs the count alone.
void TerminalOutput::changed() {
  if (changesUntilClock_ > 0) {
    --changesUntilClock_;
    return;
  }
  changedAtClockReading();
}

void TerminalOutput::changedAtClockReading() {
  modelChanged_ = true;
  dirty_ = true;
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

// As StreamOutput::flush: what is being written is no longer pending for a draw during its wait.
void TerminalOutput::writePending() {
  if (pending_.empty()) return;
  std::string bytes = std::exchange(pending_, std::string());
  out_.write(bytes);
}

// Once the tool has drawn, the report is drawn from the model, which has its text at its cursor,
// so that the terminal's rows and the model's stay the same rows, also when the report is
// written on the bottom rows. Before the tool has drawn anything, the bytes go straight to the
// terminal at its own cursor.
void TerminalOutput::writeReport(std::string_view bytes) {
  out_.beginReport();
  draw();
  if (!screen_ || !modelChanged_) out_.write(bytes);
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
