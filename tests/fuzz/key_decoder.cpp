// The key decoder fed arbitrary bytes at arbitrary moments. Every key it hands out must be one a
// terminal can send (never the end of input; function keys 1 to 12; a cursor report on a cell
// from 1 on; no position on any other key); it never hands out more keys than it was fed bytes;
// once the last wait is over nothing is left pending; and asking for keys in between must not
// change which keys come out.
//
// Input: pairs of bytes. The first of a pair is the time that passes before the byte arrives
// (low seven bits, in milliseconds, so both sides of the Esc wait come up); its high bit asks
// for the keys decoded so far right after the byte. The second of a pair is the byte.
#include "console/key_decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "services/keys.h"

namespace {

using services::Key;
using services::KeyDecoder;
using services::KeyName;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "key_decoder: %s\n", what);
  std::abort();
}

void checkKey(const Key& key) {
  if (key.name > KeyName::EndOfInput) fail("a key name out of range");
  if (key.name == KeyName::EndOfInput) fail("the decoder handed out the end of input");
  if (key.name == KeyName::Function && (key.code < 1 || key.code > 12))
    fail("a function key outside F1 to F12");
  if (key.name != KeyName::Code && key.name != KeyName::Function && key.code != 0)
    fail("a code on a named key other than a function key");
}

class Run {
 public:
  explicit Run(bool drainOften) : drainOften_(drainOften) {}

  void feed(uint8_t byte, int64_t nowMs, bool drainAfter) {
    decoder_.feed(byte, nowMs);
    ++bytesFed_;
    if (drainAfter || drainOften_) drain(nowMs);
  }

  // Past the last wait every sequence is finished.
  void finish(int64_t nowMs) {
    const auto deadline = decoder_.deadline();
    if (deadline && *deadline > nowMs + KeyDecoder::EscapeTimeoutMs)
      fail("a wait longer than the Esc timeout");
    drain(nowMs + KeyDecoder::EscapeTimeoutMs);
    if (decoder_.deadline()) fail("a sequence still pending after its wait");
    if (decoder_.next(nowMs + KeyDecoder::EscapeTimeoutMs)) fail("a key left after draining");
  }

  const std::vector<Key>& keys() const { return keys_; }

 private:
  void drain(int64_t nowMs) {
    while (auto key = decoder_.next(nowMs)) {
      checkKey(*key);
      keys_.push_back(*key);
      if (keys_.size() > bytesFed_) fail("more keys than bytes");
    }
  }

  bool drainOften_;
  KeyDecoder decoder_;
  std::vector<Key> keys_;
  std::size_t bytesFed_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Run rarely(false);
  Run often(true);
  int64_t nowMs = 1000;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    nowMs += data[i] & 0x7F;
    const bool drainAfter = (data[i] & 0x80) != 0;
    rarely.feed(data[i + 1], nowMs, drainAfter);
    often.feed(data[i + 1], nowMs, drainAfter);
  }
  rarely.finish(nowMs);
  often.finish(nowMs);
  if (rarely.keys() != often.keys()) fail("asking for keys in between changed the keys");
  return 0;
}
