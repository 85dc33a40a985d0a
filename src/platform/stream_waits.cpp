/*
 * Blocks in a single poll on a stream, the keyboard and the signal wake-up, and turns the returned
 * events into flags, several of which may be set at once. No data is read or written here, so
 * whatever became ready is still there for the caller's own transfer.
 */
#include "platform/stream_waits.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

StreamWaitResult waitForStream(int fd, StreamDirection direction, int keysFd, int wakeFd) {
  const short wanted = direction == StreamDirection::Read ? POLLIN : POLLOUT;
  // A descriptor of -1 is passed over by poll.
  pollfd watched[3] = {{fd, wanted, 0}, {keysFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  StreamWaitResult result;
  // Any failure of poll, not only an interruption, hands control back as a wake-up.
  if (poll(watched, 3, -1) < 0) {
    result.wake = true;
    return result;
  }
  // A hang-up or a failure of the stream is for the transfer to report.
  constexpr short Ended = POLLHUP | POLLERR | POLLNVAL;
  result.streamReady = (watched[0].revents & (wanted | Ended)) != 0;
  result.keysTyped = keysFd >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  result.wake = wakeFd >= 0 && (watched[2].revents & POLLIN) != 0;
  return result;
}

bool streamReadyNow(int fd, StreamDirection direction) {
  const short wanted = direction == StreamDirection::Read ? POLLIN : POLLOUT;
  pollfd watched{fd, wanted, 0};
  // The zero timeout makes this a look; a hang-up or error also counts, since poll reports those
  // unasked.
  return poll(&watched, 1, 0) == 1 && watched.revents != 0;
}

bool isFifo(const FileHandle& handle) {
  struct stat info {};
  return ::fstat(handle.descriptor(), &info) == 0 && S_ISFIFO(info.st_mode);
}

FileFault clearNonBlocking(FileHandle& handle) {
  int status = ::fcntl(handle.descriptor(), F_GETFL);
  // F_SETFL replaces the status flags as a set, so the current ones are read first and only
  // O_NONBLOCK is dropped.
  if (status < 0 || ::fcntl(handle.descriptor(), F_SETFL, status & ~O_NONBLOCK) != 0)
    return errno == EBADF ? FileFault::Other : FileFault::IoError;
  return FileFault::None;
}

}  // namespace platform
