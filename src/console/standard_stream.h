// Standard output or standard error as the console writes them: every write keeps the break key
// and the signals live while the stream does not take bytes, and a failed write is remembered
// for the end of the run instead of being dropped without a word.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace services {

// Where a stream that takes no bytes now waits for room. `awaitRoom` returns true once the
// stream may take more, false when the rest is to be given up (at the end of the run, when a
// signal or the break key came); it may throw, as a wait at a prompt does (BreakRequest,
// SignalReceived).
class RoomWait {
 public:
  virtual bool awaitRoom(int fd) = 0;

 protected:
  ~RoomWait() = default;
};

class StandardStream {
 public:
  StandardStream(int fd, RoomWait* waits);

  // Writes every byte, or gives up the rest: a reader that has gone discards it, a failure is
  // kept (failure()), and a wait that ended with the break key or a signal drops what is held,
  // and every later write that would wait too. A write made while another waits (a redraw
  // after a continue, say) is queued behind it.
  void write(std::string_view bytes);

  // From a report on, the break key while the stream takes nothing gives the output up rather
  // than breaking again (the waits ask reportBegun()).
  void beginReport() { reportBegun_ = true; }
  bool reportBegun() const { return reportBegun_; }

  // The system's text for the first write that failed for any reason but a reader gone.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  // False when the rest is given up.
  bool writePiece(std::string_view& bytes, std::string& held, bool& owned);

  int fd_;
  platform::OutputKind kind_;
  RoomWait* waits_;
  bool writing_ = false;
  std::string queued_;
  bool discarding_ = false;  // the reader has gone, or a write failed
  bool givenUpWhenFull_ = false;
  bool reportBegun_ = false;
  std::optional<std::string> failure_;
};

}  // namespace services
