// Waiting on a file that is a stream (a FIFO, a pipe, a device) together with the keyboard and
// the signal wake-up, so that nothing a stream does can keep the program from its keys.
#pragma once

#include "platform/files.h"

namespace platform {

enum class StreamDirection { Read, Write };

struct StreamWaitResult {
  bool streamReady = false;  // the transfer no longer waits (data, room, the end or a failure)
  bool keysTyped = false;
  bool wake = false;  // a signal came
};

// Waits until `fd` can be read (or has hung up) or written, a key is typed on `keysFd` or
// `wakeFd` is readable; -1 descriptors are not watched. A signal that interrupts the wait counts
// as a wake-up.
StreamWaitResult waitForStream(int fd, StreamDirection direction, int keysFd, int wakeFd);
// Whether a transfer on the stream would start at once: one look, no wait.
bool streamReadyNow(int fd, StreamDirection direction);

// Whether the open file is a FIFO.
bool isFifo(const FileHandle& handle);
// Clears O_NONBLOCK, which only the open of a FIFO needed.
FileFault clearNonBlocking(FileHandle& handle);

}  // namespace platform
