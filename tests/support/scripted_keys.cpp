/*
 * Plays a prepared queue of keys to the code under test. The typedAhead mark on the front key
 * decides whether pollKey may take it, while waitKey takes it either way.
 */
#include "support/scripted_keys.h"

namespace testing_support {

using services::Key;

ScriptedKeys& ScriptedKeys::type(std::string_view bytes) {
  for (unsigned char c : bytes) script_.push_back({Key::byte(c), false});
  return *this;
}

// Pasting "abc" queues a as waited for, then b and c as typed ahead.
ScriptedKeys& ScriptedKeys::paste(std::string_view bytes) {
  bool first = true;
  for (unsigned char c : bytes) {
    script_.push_back({Key::byte(c), !first});
    first = false;
  }
  return *this;
}

ScriptedKeys& ScriptedKeys::key(Key key) {
  script_.push_back({key, false});
  return *this;
}

ScriptedKeys& ScriptedKeys::typedAhead(Key key) {
  script_.push_back({key, true});
  return *this;
}

Key ScriptedKeys::waitKey() {
  ++waits_;
  // The hook runs before the queue is checked, so keys it adds can still be handed out.
  if (onWait_) onWait_();
  if (script_.empty()) return Key::named(services::KeyName::EndOfInput);
  Key key = script_.front().key;
  script_.pop_front();
  return key;
}

std::optional<Key> ScriptedKeys::pollKey() {
  ++polls_;
  if (script_.empty() || !script_.front().typedAhead) return std::nullopt;
  Key key = script_.front().key;
  script_.pop_front();
  return key;
}

void ScriptedKeys::discardTypeAhead() {
  while (!script_.empty() && script_.front().typedAhead) script_.pop_front();
}

}  // namespace testing_support
