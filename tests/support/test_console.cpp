/*
 * Feeds queued bytes to the code under test as keys, with the end of the queue read as end of
 * input.
 */
#include "support/test_console.h"

namespace testing_support {

services::Key TestConsole::waitKey() {
  if (keys_.empty()) return services::Key::named(services::KeyName::EndOfInput);
  auto byte = static_cast<uint8_t>(keys_.front());
  keys_.pop_front();
  return services::Key::byte(byte);
}

// Each byte left counts as already typed, so this does not report EndOfInput.
std::optional<services::Key> TestConsole::pollKey() {
  if (keys_.empty()) return std::nullopt;
  return waitKey();
}

}  // namespace testing_support
