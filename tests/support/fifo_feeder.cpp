/*
 * Plays the writer of a FIFO for a reader in another process, following that reader through its
 * entries under /proc. The feed methods chain connecting, writing, draining and closing for a
 * reader that opens the FIFO twice, and stop at the first step that fails. All steps share one
 * descriptor, so connect comes before write and waitDrained, and close comes before the next
 * connect, which overwrites the descriptor.
 */
#include "support/fifo_feeder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// A program opens a FIFO without waiting and then waits for its writer with the descriptor
// still non-blocking: such a descriptor is the next pass's, not the one that was read.
bool openedWithoutWaiting(const std::filesystem::path& descriptor) {
  // For example, /proc/12/fd/7 becomes /proc/12/fdinfo/7, whose "flags:" field is octal. If it
  // cannot be read, the answer is false.
  std::filesystem::path info =
      descriptor.parent_path().parent_path() / "fdinfo" / descriptor.filename();
  std::ifstream text(info);
  std::string field;
  while (text >> field)
    if (field == "flags:" && text >> field) return (std::stoul(field, nullptr, 8) & O_NONBLOCK);
  return false;
}

}  // namespace

FifoFeeder::FifoFeeder(std::filesystem::path path) : path_(std::move(path)) {
  if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
  // The signal action belongs to the whole process, so feeders with overlapping lifetimes must be
  // destroyed in reverse order.
  previousPipeAction_ = std::signal(SIGPIPE, SIG_IGN);
}

FifoFeeder::~FifoFeeder() {
  close();
  std::signal(SIGPIPE, previousPipeAction_);
}

bool FifoFeeder::connect() {
  auto limit = Clock::now() + FeedTimeout;
  while (Clock::now() < limit) {
    // A non-blocking open for writing fails while nobody has the FIFO open for reading, so success
    // proves there is a reader.
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ >= 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool FifoFeeder::connectTo(int pid) {
  if (!connect()) return false;
  auto limit = Clock::now() + FeedTimeout;
  while (Clock::now() < limit) {
    if (holds(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool FifoFeeder::write(std::string_view bytes) {
  auto limit = Clock::now() + FeedTimeout;
  while (!bytes.empty() && Clock::now() < limit) {
    ssize_t put = ::write(descriptor_, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    // A full pipe gives EAGAIN and is waited for below; a vanished reader gives EPIPE and ends the
    // write.
    if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd writable{descriptor_, POLLOUT, 0};
    ::poll(&writable, 1, 100);
  }
  return bytes.empty();
}

bool FifoFeeder::waitDrained() const {
  auto limit = Clock::now() + FeedTimeout;
  while (Clock::now() < limit) {
    int waiting = 0;
    // Zero unread bytes means the reader has taken them out of the pipe, not that it has processed
    // them.
    if (::ioctl(descriptor_, FIONREAD, &waiting) == 0 && waiting == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void FifoFeeder::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

bool FifoFeeder::waitUntilClosedBy(int pid) const {
  auto limit = Clock::now() + FeedTimeout;
  while (Clock::now() < limit) {
    if (!holds(pid, false)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The first pass's data is read before the writer goes: until then the program may still hold
// its descriptor non-blocking, which would look like the next pass's open.
bool FifoFeeder::feedUpTo(int pid, std::string_view data, std::size_t heldBytes) {
  // Closing gives the reader its end of file. The second connection stays open, so the reader
  // waits after `heldBytes` instead of seeing the end.
  return connectTo(pid) && write(data) && waitDrained() && (close(), waitUntilClosedBy(pid)) &&
         connectTo(pid) && write(data.substr(0, heldBytes)) && waitDrained();
}

bool FifoFeeder::feedBothPasses(int pid, std::string_view data) {
  bool fed = connectTo(pid) && write(data) && waitDrained() && (close(), waitUntilClosedBy(pid)) &&
             connectTo(pid) && write(data);
  close();
  return fed;
}

bool FifoFeeder::holds(int pid, bool evenWaiting) const {
  std::error_code error;
  std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    auto target = std::filesystem::read_symlink(entry.path(), error);
    // The links hold absolute, resolved paths, so `path_` must be one too. A descriptor closed
    // since the listing gives an error and is skipped.
    if (!error && target == path_ && (evenWaiting || !openedWithoutWaiting(entry.path())))
      return true;
  }
  return false;
}

}  // namespace testing_support
