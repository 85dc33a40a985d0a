// A screen output for tests: keeps what reached the plain byte stream and counts everything else
// the screen told it (bells, changes, flushes). It shows the cursor unless made as a plain
// stream (showsCursor false), so a test can see which cursor moves count as changes.
#pragma once

#include <string>
#include <string_view>

#include "services/screen.h"

namespace testing_support {

struct RecordingOutput : services::ScreenOutput {
  explicit RecordingOutput(bool showsCursor = true) : showsCursor_(showsCursor) {}

  services::ScreenAttachment attach(const services::TextScreen&) override {
    return {nullptr, true, showsCursor_};
  }
  void streamText(std::string_view text) override { stream += text; }
  void bell() override { ++bells; }
  void changed() override { ++changes; }
  void flush() override { ++flushes; }

  std::string stream;
  int bells = 0;
  int changes = 0;
  int flushes = 0;

 private:
  bool showsCursor_;
};

}  // namespace testing_support
