// Screen outputs for tests. RecordingOutput keeps what reached the plain byte stream and counts
// everything else the screen told it (bells, changes, flushes); it shows the cursor unless made
// as a plain stream (showsCursor false), so a test can see which cursor moves count as changes,
// and it can keep the model as it stood at every change, as a terminal would draw it then.
// HeldStreamOutput is a plain stream that hands the screen its held bytes, as the console's
// stream output does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/held_bytes.h"
#include "services/screen.h"

namespace testing_support {

// Every cell (code and attribute) and the cursor of a screen, as one text.
inline std::string modelSnapshot(const services::TextScreen& screen) {
  std::string snapshot;
  for (int row = 1; row <= services::TextScreen::Height; ++row)
    for (int column = 1; column <= services::TextScreen::Width; ++column) {
      const services::ScreenCell& cell = screen.cell(row, column);
      snapshot += static_cast<char>(cell.code);
      snapshot += static_cast<char>(cell.attribute);
    }
  snapshot +=
      "cursor " + std::to_string(screen.cursorRow()) + "," + std::to_string(screen.cursorColumn());
  return snapshot;
}

struct RecordingOutput : services::ScreenOutput {
  explicit RecordingOutput(bool showsCursor = true) : showsCursor_(showsCursor) {}

  services::ScreenAttachment attach(const services::TextScreen& screen) override {
    screen_ = &screen;
    return {nullptr, true, showsCursor_};
  }
  void screenEnded(const services::TextScreen&) override { screen_ = nullptr; }
  void streamText(std::string_view text) override { stream += text; }
  void bell() override { ++bells; }
  void changed() override {
    ++changes;
    if (keepsModels && screen_) models.push_back(modelSnapshot(*screen_));
  }
  void flush() override { ++flushes; }

  std::string stream;
  int bells = 0;
  int changes = 0;
  int flushes = 0;
  // Set, every change keeps the model as it stands then in `models`.
  bool keepsModels = false;
  std::vector<std::string> models;

 private:
  bool showsCursor_;
  const services::TextScreen* screen_ = nullptr;
};

// A plain stream that lets the screen put text in its held bytes and writes them out, into
// `written`, when a text that reaches it has no room left there.
struct HeldStreamOutput : services::ScreenOutput {
  services::ScreenAttachment attach(const services::TextScreen&) override {
    return {&held, false, false};
  }
  void streamText(std::string_view text) override {
    if (text.size() > held.room()) {
      written += held.contents();
      held.clear();
    }
    held.append(text);
  }
  std::string stream() const { return written + std::string(held.contents()); }

  services::HeldBytes held;
  std::string written;
};

}  // namespace testing_support
