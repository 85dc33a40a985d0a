#include "console/key_source.h"

#include <algorithm>

#include "platform/terminal.h"
#include "services/control_codes.h"

namespace services {
namespace {

constexpr std::size_t TerminalReadSize = 256;
// The keys a prompt waits for are read one byte at a time, so that the key that ends the run is
// the last byte taken: what is typed behind it in the same burst stays in the terminal for the
// shell.
constexpr std::size_t KeyReadSize = 1;

}  // namespace

// ---- redirected bytes ----

std::optional<Key> StreamKeys::pollKey() {
  atWait();
  return next(false);
}

void StreamKeys::atWait() {
  if (waits_) waits_->atWait();
}

std::optional<Key> StreamKeys::next(bool wait) {
  for (;;) {
    if (ended_) return wait ? std::optional<Key>(Key::named(KeyName::EndOfInput)) : std::nullopt;
    if (!wait && !platform::inputReady(fd_)) return std::nullopt;
    uint8_t byte = 0;
    auto result = platform::readSome(fd_, &byte, 1);
    switch (result.outcome) {
      case platform::ReadOutcome::Data:
        return Key::byte(byte);
      case platform::ReadOutcome::EndOfInput:
        ended_ = true;
        break;
      case platform::ReadOutcome::Interrupted:
        atWait();
        break;
      case platform::ReadOutcome::NothingYet:
        if (!wait) return std::nullopt;
        platform::waitForInput(fd_, waits_ ? waits_->wakeFd() : -1, -1);
        atWait();
        break;
    }
  }
}

// ---- a terminal ----

TerminalKeys::TerminalKeys(int fd, WaitPoint* waits, std::function<int64_t()> clock)
    : fd_(fd), waits_(waits), clock_(std::move(clock)) {}

int TerminalKeys::wakeFd() const {
  return waits_ ? waits_->wakeFd() : -1;
}

// Waits for a decoded key, honouring the decoder's wait for the rest of an escape sequence and
// acting on signals while it waits.
Key TerminalKeys::waitKey() {
  for (;;) {
    if (waits_) waits_->atWait();
    if (auto key = readyKey()) return *key;
    int timeout = -1;
    if (auto deadline = decoder_.deadline())
      timeout = static_cast<int>(std::max<int64_t>(0, *deadline - clock_()));
    if (ended_) {
      platform::sleepMilliseconds(std::max(timeout, 0));
      continue;
    }
    if (platform::waitForInput(fd_, wakeFd(), timeout) == platform::WaitOutcome::InputReady)
      readBytes(KeyReadSize);
  }
}

std::optional<Key> TerminalKeys::pollKey() {
  if (waits_) waits_->atWait();
  if (auto key = readyKey()) return key;
  if (!ended_ && platform::inputReady(fd_)) readBytes(KeyReadSize);
  return readyKey();
}

void TerminalKeys::discardTypeAhead() {
  translatedAhead_ = 0;
  platform::discardPendingInput(fd_);
  while (!ended_ && platform::inputReady(fd_)) readBytes();
  decoder_.clear();
}

void TerminalKeys::takeWaitingKeys() {
  while (!ended_ && platform::inputReady(fd_)) readBytes();
}

bool TerminalKeys::takeTypedKeysForBreak() {
  return !ended_ && platform::inputReady(fd_) && readBytes();
}

std::size_t TerminalKeys::readTyped(uint8_t* buffer, std::size_t size) {
  if (ended_) return 0;
  auto result = platform::readSome(fd_, buffer, size);
  if (result.outcome == platform::ReadOutcome::EndOfInput) ended_ = true;
  return result.count;
}

std::optional<Key> TerminalKeys::readyKey() {
  if (auto key = decoder_.next(clock_())) return key;
  if (ended_ && !decoder_.deadline()) return Key::named(KeyName::EndOfInput);
  return std::nullopt;
}

bool TerminalKeys::readBytes(std::size_t size) {
  uint8_t bytes[TerminalReadSize];
  auto result = platform::readSome(fd_, bytes, std::min(size, sizeof bytes));
  if (result.outcome == platform::ReadOutcome::EndOfInput) ended_ = true;
  int64_t now = clock_();
  bool sawBreak = false;
  for (std::size_t i = 0; i < result.count; ++i) {
    uint8_t byte = bytes[i];
    if (translatedAhead_ > 0) {
      --translatedAhead_;
      if (byte == ControlCode::LineFeed) byte = ControlCode::CarriageReturn;
    } else if (crTranslated_ && byte == ControlCode::LineFeed) {
      byte = ControlCode::CarriageReturn;
    }
    sawBreak |= byte == ControlCode::Break;
    decoder_.feed(byte, now);
  }
  return sawBreak;
}

}  // namespace services
