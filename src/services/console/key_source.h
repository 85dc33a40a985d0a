// The two keyboards, chosen once at start: a terminal whose key sequences are decoded, or the
// bytes of a redirected standard input, each one key.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "services/console/key_decoder.h"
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

class ConsoleKeys : public KeySource {
 public:
  virtual bool isTerminal() const = 0;
  // The descriptor whose bytes a child process on a pseudo-terminal gets as its keys; -1 when
  // the keys are not a terminal's.
  virtual int terminalFd() const { return -1; }
  // Every byte already waiting on a terminal into the program's own keys, before a child
  // process starts: keys typed ahead of it are the program's.
  virtual void takeWaitingKeys() {}
  // The bytes typed now into the program's own keys, during a wait for something else; true
  // when the break key (Ctrl+C) was among them.
  virtual bool takeTypedKeysForBreak() { return false; }
  // The next `count` bytes were typed before the raw mode, when the terminal turned CR into LF:
  // each LF among them is Enter.
  virtual void noteTranslatedTypeAhead(std::size_t count) { (void)count; }
  // From now on the terminal turns CR into LF: every LF is Enter.
  virtual void noteCrTranslated() {}
  // The bytes typed now, undecoded, for such a child; 0 when nothing is there.
  virtual std::size_t readTyped(uint8_t* buffer, std::size_t size) {
    (void)buffer;
    (void)size;
    return 0;
  }
};

// Redirected standard input: one byte is one key, read straight from the stream with no
// read-ahead, so that a child process that shares standard input finds the rest where it should
// be.
class StreamKeys final : public ConsoleKeys {
 public:
  StreamKeys(int fd, WaitPoint* waits) : fd_(fd), waits_(waits) {}

  bool isTerminal() const override { return false; }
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
// rest of an escape sequence.
class TerminalKeys final : public ConsoleKeys {
 public:
  TerminalKeys(int fd, WaitPoint* waits, std::function<int64_t()> clock);

  bool isTerminal() const override { return true; }
  Key waitKey() override;
  std::optional<Key> pollKey() override;
  void discardTypeAhead() override;
  int terminalFd() const override { return ended_ ? -1 : fd_; }
  void takeWaitingKeys() override;
  bool takeTypedKeysForBreak() override;
  void noteTranslatedTypeAhead(std::size_t count) override { translatedAhead_ = count; }
  void noteCrTranslated() override { crTranslated_ = true; }
  std::size_t readTyped(uint8_t* buffer, std::size_t size) override;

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
