// Turns the bytes a terminal sends into keys. A pure object: it is fed bytes and the time, and
// it never reads anything itself, so it can be tested with simulated time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "services/keys.h"

namespace services {

// Control sequences are taken apart by their byte classes (a CSI sequence is parameter bytes,
// then intermediate bytes, then one final byte; an SS3 sequence is one final byte), so that any
// sequence a terminal sends, known or not, becomes exactly one key. Unknown or malformed
// sequences are one KeyName::Other.
class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence.
  static constexpr int64_t EscapeTimeoutMs = 50;

  // One byte that arrived at `nowMs` (a monotonic clock in milliseconds).
  void feed(uint8_t byte, int64_t nowMs);
  // The next complete key, if any. A pending Esc becomes a lone Esc once its wait has passed.
  std::optional<Key> next(int64_t nowMs);
  // When the pending Esc (or unfinished sequence) times out, if one is pending. The wait starts
  // again with every byte of the sequence, so a sequence split across reads stays one key.
  std::optional<int64_t> deadline() const;
  // Drops every decoded key and any unfinished sequence.
  void clear();

 private:
  enum class State : uint8_t {
    Idle,
    Escape,         // ESC
    Csi,            // ESC [
    LinuxFunction,  // ESC [ [
    Ss3,            // ESC O
  };

  void start(uint8_t byte, int64_t nowMs);
  void continueEscape(uint8_t byte, int64_t nowMs);
  void continueCsi(uint8_t byte, int64_t nowMs);
  void continueLinuxFunction(uint8_t byte, int64_t nowMs);
  void continueSs3(uint8_t byte, int64_t nowMs);
  void beginSequence(State state, int64_t nowMs);
  void finish(Key key);
  void resetSequence();
  // A byte that cannot be part of the pending sequence: the sequence is one Other key and the
  // byte is taken on its own.
  void abandon(uint8_t byte, int64_t nowMs);
  void expire(int64_t nowMs);
  Key decodeCsi(uint8_t final) const;
  Key decodeSs3(uint8_t final) const;

  std::deque<Key> ready_;
  State state_ = State::Idle;
  int64_t partialSince_ = 0;
  // The sequence in hand.
  bool malformed_ = false;
  bool privateParameters_ = false;  // parameter bytes other than digits and ';'
  bool intermediates_ = false;
  std::vector<int> parameters_;  // empty fields are 0; numbers saturate
  bool parameterStarted_ = false;
};

}  // namespace services
