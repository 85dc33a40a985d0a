/*
 * Sends bytes to a descriptor until all are taken or the rest is given up. write loops over
 * writePiece, which makes one attempt and, when the stream is full, waits before the next. A write
 * that arrives during that wait only joins queued_, and the outer write sends it after its own
 * bytes. Once discarding_ is set, later writes return at once; givenUpWhenFull_ still lets them
 * send what fits without a wait.
 */
#include "console/standard_stream.h"

#include <utility>

#include "platform/stream_waits.h"

namespace services {

StandardStream::StandardStream(int fd, RoomWait* waits)
    : fd_(fd), kind_(platform::outputKindOf(fd)), waits_(waits) {}

// Writes as much of `bytes` as goes now. Once the stream must be waited for, the rest is copied
// into `held`: the caller's buffer may change during the wait.
bool StandardStream::writePiece(std::string_view& bytes, std::string& held, bool& owned) {
  platform::WriteStep step = platform::writeWithoutWaiting(fd_, bytes, kind_);
  switch (step.outcome) {
    case platform::WriteOutcome::Written:
      bytes.remove_prefix(step.count);
      return true;
    case platform::WriteOutcome::ReaderGone:
      discarding_ = true;
      return false;
    case platform::WriteOutcome::Failed:
      discarding_ = true;
      if (!failure_) failure_ = step.reason;
      return false;
    case platform::WriteOutcome::WouldWait:
      break;
  }
  if (givenUpWhenFull_) return false;
  if (!waits_) {
    platform::waitForStream(fd_, platform::StreamDirection::Write, -1, -1);
    return true;
  }
  if (!owned) {
    held.assign(bytes);
    bytes = held;
    owned = true;
  }
  bool room = false;
  try {
    room = waits_->awaitRoom(fd_);
  } catch (...) {
    givenUpWhenFull_ = true;
    throw;
  }
  if (!room) givenUpWhenFull_ = true;
  return room;
}

void StandardStream::write(std::string_view bytes) {
  if (discarding_ || bytes.empty()) return;
  if (writing_) {
    queued_.append(bytes);
    return;
  }
  writing_ = true;
  // Runs on a throw from the wait too; with writing_ left true, every later write would only be
  // queued.
  struct Done {
    StandardStream& stream;
    ~Done() {
      stream.writing_ = false;
      stream.queued_.clear();
    }
  } done{*this};
  std::string held;
  bool owned = false;
  for (;;) {
    while (!bytes.empty())
      if (!writePiece(bytes, held, owned)) return;
    if (queued_.empty()) return;
    // Emptying queued_ here lets writes made during this pass collect for the next one.
    held = std::exchange(queued_, std::string());
    bytes = held;
    owned = true;
  }
}

}  // namespace services
