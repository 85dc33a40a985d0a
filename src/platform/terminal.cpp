#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/signals.h"

namespace platform {
namespace {

// Kept where a fatal-signal handler can reach them without allocating or locking.
struct SavedTerminal {
  int fd = -1;
  termios settings{};
};
SavedTerminal saved;
volatile sig_atomic_t emergencyOutput = -1;
volatile sig_atomic_t emergencyDone = 0;

// Shows the cursor and resets its shape and colours.
constexpr char CursorRestore[] = "\x1b[0m\x1b[0 q\x1b[?25h";

}  // namespace

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

std::optional<TerminalSize> terminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return std::nullopt;
  return TerminalSize{size.ws_row, size.ws_col};
}

bool terminalSettingsReadable(int fd) {
  termios settings{};
  return tcgetattr(fd, &settings) == 0;
}

bool saveTerminalSettings(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  saved.settings = settings;
  saved.fd = fd;
  return true;
}

bool enterRawMode() {
  if (saved.fd < 0) return true;
  termios raw = saved.settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  while (tcsetattr(saved.fd, TCSADRAIN, &raw) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool restoreTerminalSettings() {
  if (saved.fd < 0) return true;
  while (tcsetattr(saved.fd, TCSADRAIN, &saved.settings) != 0)
    if (errno != EINTR) return false;
  return true;
}

void setEmergencyOutput(int fd) {
  emergencyOutput = fd;
}

void emergencyRestore() {
  if (emergencyDone) return;
  emergencyDone = 1;
  int savedErrno = errno;
  if (emergencyOutput >= 0) {
    ssize_t ignored = write(emergencyOutput, CursorRestore, sizeof CursorRestore - 1);
    (void)ignored;
  }
  if (saved.fd >= 0) tcsetattr(saved.fd, TCSANOW, &saved.settings);
  errno = savedErrno;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

ReadResult readSome(int fd, uint8_t* buffer, std::size_t size) {
  ssize_t count = read(fd, buffer, size);
  if (count > 0) return {ReadOutcome::Data, static_cast<std::size_t>(count)};
  if (count == 0) return {ReadOutcome::EndOfInput, 0};
  if (errno == EINTR) return {ReadOutcome::Interrupted, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadOutcome::NothingYet, 0};
  // Any other failure of a standard stream is the end of what it can give.
  return {ReadOutcome::EndOfInput, 0};
}

WaitOutcome waitForInput(int fd, int timeoutMs) {
  pollfd watched[2] = {{fd, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
  nfds_t count = watched[1].fd >= 0 ? 2 : 1;
  int ready = poll(watched, count, timeoutMs);
  if (ready < 0) return WaitOutcome::WakeUp;
  if (ready == 0) return WaitOutcome::TimedOut;
  if (count == 2 && (watched[1].revents & POLLIN)) return WaitOutcome::WakeUp;
  return WaitOutcome::InputReady;
}

bool inputReady(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void discardPendingInput(int fd) {
  tcflush(fd, TCIFLUSH);
}

int64_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMilliseconds(int ms) {
  timespec rest{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
