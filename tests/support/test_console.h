// A console for running the services and the whole tool inside a test: keys come from a byte
// string as from redirected standard input, and everything written to standard output is kept.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "console/child_terminal.h"
#include "platform/processes.h"
#include "services/console_port.h"

namespace testing_support {

// The test's console is its own output and keys.
class TestConsole : public services::Console,
                    public services::ScreenOutput,
                    public services::KeySource {
 public:
  explicit TestConsole(std::string keys = "", bool interactive = false)
      : keys_(keys.begin(), keys.end()), interactive_(interactive) {}

  // What reached standard output: the plain stream and the reports, in order.
  const std::string& output() const { return output_; }
  int bells() const { return bells_; }
  int handBacks() const { return handBacks_; }
  void addKeys(const std::string& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }

  // Called with everything written so far after each piece of text, so that a test can act at
  // a known moment of a run (the count shown, say) without any timing.
  std::function<void(const std::string& output)> onStreamText;

  void streamText(std::string_view text) override {
    output_ += text;
    if (onStreamText) onStreamText(output_);
  }
  void bell() override { ++bells_; }

  services::Key waitKey() override;
  std::optional<services::Key> pollKey() override;
  void discardTypeAhead() override { keys_.clear(); }

  services::ScreenOutput& screenOutput() override { return *this; }
  services::KeySource& keys() override { return *this; }
  bool interactive() const override { return interactive_; }
  // The child runs on the test's own standard streams.
  services::SpawnOutcome runChild(const services::ChildCommand& command, services::TextScreen&,
                                  services::ChildEnd& end) override {
    ++handBacks_;
    platform::ChildEnd ended;
    const auto outcome = services::spawnOutcome(platform::spawnAndWait(
        command.path, command.arguments, command.environment.entries(), false, &ended));
    end = services::childEnd(ended);
    return outcome;
  }
  void handBack() override { ++handBacks_; }
  void writeReport(std::string_view bytes) override { output_ += bytes; }
  void pauseBriefly() override {}

 private:
  std::deque<char> keys_;
  bool interactive_;
  std::string output_;
  int bells_ = 0;
  int handBacks_ = 0;
};

}  // namespace testing_support
