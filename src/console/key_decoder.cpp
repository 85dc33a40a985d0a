#include "console/key_decoder.h"

#include <limits>

#include "console/sequence_bytes.h"
#include "services/control_codes.h"

namespace services {
namespace {

using ControlCode::Escape;
using sequence_bytes::isControlByte;
using sequence_bytes::isFinalByte;
using sequence_bytes::isIntermediateByte;
using sequence_bytes::isParameterByte;

constexpr std::size_t MaxParameters = 16;

Key other() {
  return Key::named(KeyName::Other);
}

// The key of an "ESC [ n ~" sequence without modifiers, if n is one of ours.
std::optional<Key> tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Key::named(KeyName::Home);
    case 4:
    case 8:
      return Key::named(KeyName::End);
    case 2:
      return Key::named(KeyName::Insert);
    case 3:
      return Key::named(KeyName::Delete);
    case 5:
      return Key::named(KeyName::PageUp);
    case 6:
      return Key::named(KeyName::PageDown);
    case 23:
    case 24:
      return Key::named(KeyName::Function, static_cast<uint8_t>(n - 12));
    default:
      break;
  }
  if (n >= 11 && n <= 15) return Key::named(KeyName::Function, static_cast<uint8_t>(n - 10));
  if (n >= 17 && n <= 21) return Key::named(KeyName::Function, static_cast<uint8_t>(n - 11));
  return std::nullopt;
}

// The Ctrl variant of a key, where the editor has one.
Key withCtrl(KeyName name) {
  switch (name) {
    case KeyName::Left:
      return Key::named(KeyName::CtrlLeft);
    case KeyName::Right:
      return Key::named(KeyName::CtrlRight);
    case KeyName::Home:
      return Key::named(KeyName::CtrlHome);
    case KeyName::End:
      return Key::named(KeyName::CtrlEnd);
    case KeyName::PageUp:
      return Key::named(KeyName::CtrlPageUp);
    case KeyName::PageDown:
      return Key::named(KeyName::CtrlPageDown);
    default:
      return other();
  }
}

// The modifier parameter of xterm-style sequences: 1 none, 2 Shift, 5 Ctrl; anything else (Alt,
// combinations) is a key the editor does not know. Shift with an editing key is that key, as a
// user who selects with Shift+arrows expects; a shifted function key rings the bell.
constexpr int NoModifier = 1;
constexpr int ShiftModifier = 2;
constexpr int CtrlModifier = 5;

Key modified(Key key, int modifier) {
  if (modifier == NoModifier) return key;
  if (modifier == ShiftModifier) return key.name == KeyName::Function ? other() : key;
  if (modifier == CtrlModifier) return withCtrl(key.name);
  return other();
}

// The application keypad's SS3 forms: its digits, its operators and its Enter are the keys
// they stand for, whatever an earlier program left the keypad in.
std::optional<Key> keypadKey(uint8_t final) {
  if (final >= 'p' && final <= 'y') return Key::byte(static_cast<uint8_t>('0' + (final - 'p')));
  switch (final) {
    case 'n':
      return Key::byte('.');
    case 'k':
      return Key::byte('+');
    case 'm':
      return Key::byte('-');
    case 'j':
      return Key::byte('*');
    case 'o':
      return Key::byte('/');
    case 'M':
      return Key::byte(ControlCode::CarriageReturn);
    default:
      return std::nullopt;
  }
}

// The keys that are never part of an Alt combination after Esc: Esc then one of these is always
// two keys, however fast they come, so that Esc then Enter erases the entry and ends it, Esc
// then Ctrl+C breaks, and Esc Esc erases twice.
bool endsAnEscape(uint8_t byte) {
  return byte == ControlCode::CarriageReturn || byte == ControlCode::Break || byte == Escape;
}

std::optional<KeyName> letterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return KeyName::Up;
    case 'B':
      return KeyName::Down;
    case 'C':
      return KeyName::Right;
    case 'D':
      return KeyName::Left;
    case 'H':
      return KeyName::Home;
    case 'F':
      return KeyName::End;
    default:
      return std::nullopt;
  }
}

// rxvt sends Ctrl with these keys as "ESC [ n ^".
Key rxvtCtrlKey(int n) {
  switch (n) {
    case 7:
      return Key::named(KeyName::CtrlHome);
    case 8:
      return Key::named(KeyName::CtrlEnd);
    case 5:
      return Key::named(KeyName::CtrlPageUp);
    case 6:
      return Key::named(KeyName::CtrlPageDown);
    default:
      return other();
  }
}

}  // namespace

void KeyDecoder::feed(uint8_t byte, int64_t nowMs) {
  expire(nowMs);
  switch (state_) {
    case State::Idle:
      start(byte, nowMs);
      return;
    case State::Escape:
      continueEscape(byte, nowMs);
      return;
    case State::Csi:
      continueCsi(byte, nowMs);
      return;
    case State::LinuxFunction:
      continueLinuxFunction(byte, nowMs);
      return;
    case State::Ss3:
      continueSs3(byte, nowMs);
      return;
  }
}

std::optional<Key> KeyDecoder::next(int64_t nowMs) {
  expire(nowMs);
  if (ready_.empty()) return std::nullopt;
  Key key = ready_.front();
  ready_.pop_front();
  return key;
}

std::optional<int64_t> KeyDecoder::deadline() const {
  if (state_ == State::Idle) return std::nullopt;
  return partialSince_ + EscapeTimeoutMs;
}

void KeyDecoder::clear() {
  ready_.clear();
  resetSequence();
}

void KeyDecoder::start(uint8_t byte, int64_t nowMs) {
  if (byte == Escape) {
    beginSequence(State::Escape, nowMs);
    return;
  }
  // Terminals send either code for their Backspace key.
  if (byte == 127 || byte == 8) {
    ready_.push_back(Key::named(KeyName::Backspace));
    return;
  }
  ready_.push_back(Key::byte(byte));
}

void KeyDecoder::continueEscape(uint8_t byte, int64_t nowMs) {
  if (byte == '[') return beginSequence(State::Csi, nowMs);
  if (byte == 'O') return beginSequence(State::Ss3, nowMs);
  if (endsAnEscape(byte)) {
    finish(Key::byte(Escape));
    start(byte, nowMs);
    return;
  }
  // Alt with a key.
  finish(other());
}

void KeyDecoder::continueCsi(uint8_t byte, int64_t nowMs) {
  partialSince_ = nowMs;
  if (byte == '[' && !parameterStarted_ && !intermediates_) {
    state_ = State::LinuxFunction;
    return;
  }
  if (isParameterByte(byte)) {
    if (intermediates_) malformed_ = true;
    if (!parameterStarted_) {
      parameters_.push_back(0);
      parameterStarted_ = true;
    }
    if (byte >= '0' && byte <= '9') {
      int& value = parameters_.back();
      const int digit = byte - '0';
      constexpr int Max = std::numeric_limits<int>::max();
      value = value > (Max - digit) / 10 ? Max : value * 10 + digit;
    } else if (byte == ';') {
      if (parameters_.size() < MaxParameters)
        parameters_.push_back(0);
      else
        malformed_ = true;
    } else {
      privateParameters_ = true;
    }
    return;
  }
  if (isIntermediateByte(byte)) {
    intermediates_ = true;
    return;
  }
  if (isFinalByte(byte)) return finish(decodeCsi(byte));
  abandon(byte, nowMs);
}

void KeyDecoder::continueLinuxFunction(uint8_t byte, int64_t nowMs) {
  if (isControlByte(byte) || byte > 0x7E) return abandon(byte, nowMs);
  if (byte >= 'A' && byte <= 'E')
    return finish(Key::named(KeyName::Function, static_cast<uint8_t>(byte - 'A' + 1)));
  finish(other());
}

void KeyDecoder::continueSs3(uint8_t byte, int64_t nowMs) {
  partialSince_ = nowMs;
  if (isFinalByte(byte)) return finish(decodeSs3(byte));
  // Some terminals put a modifier between SS3 and its final byte: keep it in the one key.
  if (isParameterByte(byte) || isIntermediateByte(byte)) {
    malformed_ = true;
    return;
  }
  abandon(byte, nowMs);
}

void KeyDecoder::beginSequence(State state, int64_t nowMs) {
  state_ = state;
  partialSince_ = nowMs;
}

void KeyDecoder::finish(Key key) {
  ready_.push_back(key);
  resetSequence();
}

void KeyDecoder::resetSequence() {
  state_ = State::Idle;
  malformed_ = false;
  privateParameters_ = false;
  intermediates_ = false;
  parameters_.clear();
  parameterStarted_ = false;
}

void KeyDecoder::abandon(uint8_t byte, int64_t nowMs) {
  finish(other());
  start(byte, nowMs);
}

void KeyDecoder::expire(int64_t nowMs) {
  if (state_ == State::Idle || nowMs < partialSince_ + EscapeTimeoutMs) return;
  finish(state_ == State::Escape ? Key::byte(Escape) : other());
}

Key KeyDecoder::decodeCsi(uint8_t final) const {
  if (malformed_ || privateParameters_ || intermediates_) return other();
  const std::size_t count = parameters_.size();
  // An empty or zero field stands for the default, 1.
  auto parameter = [this, count](std::size_t i) {
    return i < count && parameters_[i] != 0 ? parameters_[i] : 1;
  };
  if (count > 2) return other();
  const int modifier = parameter(1);
  if (auto name = letterKey(final)) {
    if (parameter(0) != 1) return other();
    return modified(Key::named(*name), modifier);
  }
  if (final == '~') {
    auto key = tildeKey(parameter(0));
    if (!key || count == 0) return other();
    return modified(*key, modifier);
  }
  if (final == '^' && count == 1) return rxvtCtrlKey(parameter(0));
  return other();
}

Key KeyDecoder::decodeSs3(uint8_t final) const {
  if (malformed_) return other();
  if (auto name = letterKey(final)) return Key::named(*name);
  if (auto key = keypadKey(final)) return *key;
  if (final >= 'P' && final <= 'S')
    return Key::named(KeyName::Function, static_cast<uint8_t>(final - 'P' + 1));
  // rxvt's Ctrl with the arrow keys.
  if (final == 'c') return Key::named(KeyName::CtrlRight);
  if (final == 'd') return Key::named(KeyName::CtrlLeft);
  return other();
}

}  // namespace services
