// Placeholder until the key decoder lands.
#include "services/key_decoder.h"

namespace services {
// Queues each byte at once as its own Code key, which next hands out in arrival order.
void KeyDecoder::feed(uint8_t byte, int64_t) { ready_.push_back(Key::byte(byte)); }
std::optional<Key> KeyDecoder::next(int64_t) {
  if (ready_.empty()) return std::nullopt;
  Key k = ready_.front();
  ready_.pop_front();
  return k;
}
// No byte is held back, so no timeout is ever pending.
std::optional<int64_t> KeyDecoder::deadline() const { return std::nullopt; }
void KeyDecoder::clear() { ready_.clear(); }
}  // namespace services
