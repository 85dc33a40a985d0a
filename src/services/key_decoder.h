// Turns the bytes a terminal sends into keys. A pure object: it is fed bytes and the time, and
// it never reads anything itself, so it can be tested with simulated time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "services/keys.h"

namespace services {

class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence.
  static constexpr int64_t EscapeTimeoutMs = 50;

  // One byte that arrived at `nowMs` (a monotonic clock in milliseconds).
  void feed(uint8_t byte, int64_t nowMs);
  // The next complete key, if any. A pending Esc becomes a lone Esc once its wait has passed.
  std::optional<Key> next(int64_t nowMs);
  // When the pending Esc (or unfinished sequence) times out, if one is pending.
  std::optional<int64_t> deadline() const;
  // Drops every decoded key and any unfinished sequence.
  void clear();

 private:
  // (implementation state: decided by the implementation)
  std::deque<Key> ready_;
  std::string partial_;
  int64_t partialSince_ = 0;
};

}  // namespace services
