// A keyboard for tests: a queue of keys, each either typed after a wait or already typed ahead.
// waitKey hands out the next key of either kind (EndOfInput once the script is used up); pollKey
// hands out only a key that was typed ahead, as a fast typist or a paste would leave it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/keys.h"

namespace testing_support {

class ScriptedKeys : public services::KeySource {
 public:
  ScriptedKeys() = default;
  // Each byte typed after a wait, as with `type`.
  explicit ScriptedKeys(std::string_view bytes) { type(bytes); }

  // Each byte as its code, typed one at a time: the editor waits for every one.
  ScriptedKeys& type(std::string_view bytes);
  // The bytes arrive together: the first is waited for, the rest are already typed ahead.
  ScriptedKeys& paste(std::string_view bytes);
  ScriptedKeys& key(services::Key key);
  ScriptedKeys& key(services::KeyName name, uint8_t code = 0) {
    return key(services::Key::named(name, code));
  }
  ScriptedKeys& typedAhead(services::Key key);

  services::Key waitKey() override;
  std::optional<services::Key> pollKey() override;
  void discardTypeAhead() override;

  // Called at every waitKey before the key is handed out, so a test can look at the editor and
  // the screen as they stand while the editor waits.
  void onWait(std::function<void()> hook) { onWait_ = std::move(hook); }

  std::size_t remaining() const { return script_.size(); }
  int waits() const { return waits_; }
  int polls() const { return polls_; }

 private:
  struct Scripted {
    services::Key key;
    bool typedAhead = false;
  };
  std::deque<Scripted> script_;
  std::function<void()> onWait_;
  int waits_ = 0;
  int polls_ = 0;
};

}  // namespace testing_support
