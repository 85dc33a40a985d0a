// The two ways the screen model reaches the user, chosen once at start: drawn on a terminal, or
// written as a plain byte stream when standard output is not a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/display.h"
#include "console/standard_stream.h"
#include "services/screen.h"

namespace services {

// The screen's output as the real console runs it: what the console does with it besides what
// the screen tells it.
class ConsoleOutput : public ScreenOutput {
 public:
  virtual bool isTerminal() const = 0;
  // Everything written out, and the terminal as the user's shell expects it: the cursor shown
  // at the model's cursor in the terminal's own shape, the colours reset.
  virtual void handBack() = 0;
  // A wait is due: whatever the frame limit held back is drawn if its time has come.
  virtual void drawIfDue() {}
  // After a stop or a resize: what the terminal shows is unknown, so it is drawn anew.
  virtual void redrawAll() {}
  // The terminal may have another size now.
  virtual void updateSize() {}
};

// Standard output that is not a terminal: the text and the line ends (CR LF) of the model as
// plain bytes, without colours or cursor movement, written in large pieces.
class StreamOutput final : public ConsoleOutput {
 public:
  static constexpr std::size_t BufferSize = HeldBytes::Size;

  explicit StreamOutput(StandardStream& out) : out_(out) {}

  ScreenAttachment attach(const TextScreen&) override { return {&pending_, false, false}; }
  void screenEnded(const TextScreen&) override { flush(); }
  bool isTerminal() const override { return false; }
  void streamText(std::string_view text) override;
  void flush() override;
  void writeReport(std::string_view bytes) override;
  void handBack() override { flush(); }

 private:
  StandardStream& out_;
  // The screen writes a few bytes at a time, thousands of times a second: they are gathered
  // here without a growing string's bookkeeping.
  HeldBytes pending_;
};

// A terminal: the model is drawn through a TerminalDisplay, at most about 30 times a second
// while it changes and at once at every flush, so the terminal never scrolls on its own.
class TerminalOutput final : public ConsoleOutput {
 public:
  // The clock is read at most once every this many changes between draws.
  static constexpr int ChangesPerClockReading = 32;

  // `fd` is the terminal's, for its size; the bytes go to `out`.
  TerminalOutput(int fd, StandardStream& out, std::function<int64_t()> clock);

  ScreenAttachment attach(const TextScreen& screen) override {
    screen_ = &screen;
    return {.heldBytes = nullptr, .drawsChanges = true, .showsCursor = true, .takesText = false};
  }
  void screenEnded(const TextScreen& screen) override;
  bool isTerminal() const override { return true; }
  void bell() override { pending_ += '\a'; }
  void changed() override;
  void flush() override;
  void writeReport(std::string_view bytes) override;
  void handBack() override;
  void drawIfDue() override;
  void redrawAll() override;
  void updateSize() override;

  const TerminalDisplay& display() const { return display_; }

 private:
  // Kept out of changed(), so that the count alone needs no stack frame.
  [[gnu::noinline]] void changedAtClockReading();
  void draw();
  void writePending();

  int fd_;
  StandardStream& out_;
  std::function<int64_t()> clock_;
  const TextScreen* screen_ = nullptr;
  TerminalDisplay display_;
  std::string pending_;
  // Nothing is drawn before the model first changes, so a report at start does not wipe the
  // terminal.
  bool modelChanged_ = false;
  bool dirty_ = false;
  // Handed back, and nothing drawn since: the terminal is the user's shell's.
  bool handedBack_ = false;
  // Changes still to come before the clock is read again; while above 0, modelChanged_ and
  // dirty_ are set (only a clock reading sets it, and every draw clears it with dirty_).
  int changesUntilClock_ = 0;
};

}  // namespace services
