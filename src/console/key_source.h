// The two keyboards, chosen once at start: a terminal whose key sequences are decoded, or the
// bytes of a redirected standard input, each one key.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "console/key_decoder.h"
#include "services/keys.h"

namespace services {

// What every wait does besides waiting: act on the signals that came (which may throw) and draw
// what the frame limit held back. The wake descriptor becomes readable when a signal comes.
class WaitPoint {
 public:
  virtual ~WaitPoint() = default;
  virtual void atWait() = 0;
  virtual int wakeFd() const = 0;
};

// Redirected standard input: one byte is one key, read straight from the stream with no
// read-ahead, so that a child process that shares standard input finds the rest where it should
// be.
class StreamKeys final : public KeySource {
 public:
  StreamKeys(int fd, WaitPoint* waits) : fd_(fd), waits_(waits) {}

  Key waitKey() override { return *next(true); }
  std::optional<Key> pollKey() override;
  // Redirected bytes are a script, not typed ahead: nothing is dropped.
  void discardTypeAhead() override {}

 private:
  std::optional<Key> next(bool wait);
  void atWait();

  int fd_;
  WaitPoint* waits_;
  bool ended_ = false;
};

// A terminal in raw mode: its bytes go through the key decoder, which waits briefly for the
// rest of an escape sequence. Beside the keys, what only a terminal's keys can do: be shared
// with a child, and be looked at during a wait for something else.
class TerminalKeys final : public KeySource {
 public:
  TerminalKeys(int fd, WaitPoint* waits, std::function<int64_t()> clock);

  Key waitKey() override;
  std::optional<Key> pollKey() override;
  void discardTypeAhead() override;

  // The descriptor whose bytes a child process on a pseudo-terminal gets as its keys; -1 once
  // the terminal has ended.
  int terminalFd() const { return ended_ ? -1 : fd_; }
  // Every byte already waiting into the program's own keys, before a child process starts:
  // keys typed ahead of it are the program's.
  void takeWaitingKeys();
  // The bytes typed now into the program's own keys, during a wait for something else; true
  // when the break key (Ctrl+C) was among them.
  bool takeTypedKeysForBreak();
  // The next `count` bytes were typed before the raw mode, when the terminal turned CR into LF:
  // each LF among them is Enter.
  void noteTranslatedTypeAhead(std::size_t count) { translatedAhead_ = count; }
  // The bytes typed now, undecoded, for such a child; 0 when nothing is there.
  // From now on the terminal turns CR into LF: every LF is Enter.
  void noteCrTranslated() { crTranslated_ = true; }
  std::size_t readTyped(uint8_t* buffer, std::size_t size);

 private:
  std::optional<Key> readyKey();
  // One read of at most `size` bytes into the decoder; true when a Ctrl+C was among them.
  bool readBytes(std::size_t size = 256);
  int wakeFd() const;

  int fd_;
  WaitPoint* waits_;
  std::function<int64_t()> clock_;
  KeyDecoder decoder_;
  bool ended_ = false;
  std::size_t translatedAhead_ = 0;
  bool crTranslated_ = false;
};

}  // namespace services
