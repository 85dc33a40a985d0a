#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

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
  // The call can succeed with zero rows or columns when nobody has set a size, so that counts as
  // unknown too.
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
  // A descriptor of 0 or more is what the other functions take as the sign that settings are held,
  // so both are stored only after tcgetattr has succeeded.
  saved.settings = settings;
  saved.fd = fd;
  return true;
}

bool enterRawMode(bool keepCrTranslation) {
  if (saved.fd < 0) return true;
  termios raw = saved.settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  if (keepCrTranslation) raw.c_iflag |= saved.settings.c_iflag & ICRNL;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  while (tcsetattr(saved.fd, TCSADRAIN, &raw) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Asks the saved copy, because raw mode clears ICRNL on the terminal itself.
bool savedSettingsTranslateCr() {
  return saved.fd >= 0 && (saved.settings.c_iflag & ICRNL) != 0;
}

std::size_t pendingInputCount(int fd) {
  int count = 0;
  if (ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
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
  // Runs once per process: a second fault, even one raised while restoring, goes straight past.
  if (emergencyDone) return;
  emergencyDone = 1;
  int savedErrno = errno;
  if (emergencyOutput >= 0) {
    ssize_t ignored = write(emergencyOutput, CursorRestore, sizeof CursorRestore - 1);
    (void)ignored;
  }
  // TCSANOW, unlike the ordinary restore, does not wait for output to drain, so a stalled terminal
  // cannot hold up a dying process here.
  if (saved.fd >= 0) tcsetattr(saved.fd, TCSANOW, &saved.settings);
  errno = savedErrno;
}

void openClosedStandardStreams() {
  // One look at the three first: a closed one shows POLLNVAL, and the usual start has none.
  pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(streams, 3, 0) >= 0 &&
      std::none_of(std::begin(streams), std::end(streams),
                   [](const pollfd& stream) { return (stream.revents & POLLNVAL) != 0; }))
    return;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and the lower ones are open by now: it is `fd`.
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

namespace {

// A full non-blocking stream (its open file description may be shared with a parent that set
// the flag): wait until it takes more.
bool waitUntilWritable(int fd) {
  pollfd watched{fd, POLLOUT, 0};
  for (;;) {
    int ready = poll(&watched, 1, -1);
    if (ready > 0) return (watched.revents & (POLLERR | POLLNVAL)) == 0;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

// Keeps offering what is left until all is taken: if 4 of 10 bytes are accepted, the next write
// gets the other 6. A lasting failure ends it silently.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitUntilWritable(fd)) return;
      continue;
    }
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

OutputKind outputKindOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return OutputKind::File;
  if (S_ISFIFO(info.st_mode)) return OutputKind::Pipe;
  if (S_ISSOCK(info.st_mode) || isatty(fd)) return OutputKind::Terminal;
  return OutputKind::File;
}

namespace {

constexpr long WriteBoundNanoseconds = 20'000'000;

void interruptOnly(int) {}

int64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A one-shot timer that sends this thread SIGURG, whose handler does nothing and restarts no
// call: a write to a terminal that has stopped taking bytes returns when it fires. SIGURG is
// ignored by default, so nothing else in the program or its children notices it.
//
// A draw is a few writes in a row, each of which nearly always takes all its bytes at once:
// the timer is set once for the writes of the next 10 milliseconds and left to fire, not set
// and cleared around each one (two system calls a write). Its signal then comes after the
// writes, at most once per setting, and interrupts whatever call waits then, as any signal
// that the program records may: every wait of the program takes an interruption as a wake-up.
class WriteTimer {
 public:
  WriteTimer() {
    struct sigaction action {};
    action.sa_handler = interruptOnly;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(SIGURG, &action, nullptr) != 0) return;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGURG;
    event._sigev_un._tid = gettid();
    ready_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }
  bool ready() const { return ready_; }
  // The next write returns within 10 to 20 milliseconds, whether it has written or not.
  void bound() {
    const int64_t now = monotonicNanoseconds();
    if (firesAt_ - now >= WriteBoundNanoseconds / 2) return;
    itimerspec when{};
    when.it_value.tv_nsec = WriteBoundNanoseconds;
    if (timer_settime(timer_, 0, &when, nullptr) == 0) firesAt_ = now + WriteBoundNanoseconds;
  }

 private:
  timer_t timer_{};
  bool ready_ = false;
  int64_t firesAt_ = 0;  // when the timer last set fires (monotonic nanoseconds)
};

WriteStep stepOf(ssize_t written) {
  if (written >= 0) return {WriteOutcome::Written, static_cast<std::size_t>(written), ""};
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {WriteOutcome::WouldWait};
  if (errno == EPIPE) return {WriteOutcome::ReaderGone};
  return {WriteOutcome::Failed, 0, strerror(errno)};
}

bool roomNow(int fd) {
  pollfd watched{fd, POLLOUT, 0};
  return poll(&watched, 1, 0) == 1 && watched.revents != 0;
}

}  // namespace

WriteStep writeWithoutWaiting(int fd, std::string_view bytes, OutputKind kind) {
  if (kind == OutputKind::File) return stepOf(write(fd, bytes.data(), bytes.size()));
  if (!roomNow(fd)) return {WriteOutcome::WouldWait};
  if (kind == OutputKind::Pipe)
    return stepOf(write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF)));
  static WriteTimer timer;
  if (timer.ready()) timer.bound();
  return stepOf(write(fd, bytes.data(), bytes.size()));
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

WaitOutcome waitForInput(int fd, int wakeFd, int timeoutMs) {
  pollfd watched[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  nfds_t count = wakeFd >= 0 ? 2 : 1;
  int ready = poll(watched, count, timeoutMs);
  if (ready < 0) return WaitOutcome::WakeUp;
  if (ready == 0) return WaitOutcome::TimedOut;
  // The wake-up is tested first, so when both are ready the input stays unread for a later call.
  if (count == 2 && (watched[1].revents & POLLIN)) return WaitOutcome::WakeUp;
  return WaitOutcome::InputReady;
}

// Unlike waitForInput, this can report several descriptors at once; on a timeout every flag stays
// false.
Readiness waitForEither(int first, int second, int wakeFd, int timeoutMs, int endFd) {
  // A descriptor of -1 is passed over by poll.
  pollfd watched[4] = {
      {first, POLLIN, 0}, {second, POLLIN, 0}, {wakeFd, POLLIN, 0}, {endFd, POLLIN, 0}};
  Readiness readiness;
  int ready = poll(watched, 4, timeoutMs);
  if (ready < 0) {
    readiness.wake = true;
    return readiness;
  }
  constexpr short Readable = POLLIN | POLLHUP | POLLERR;
  readiness.first = first >= 0 && (watched[0].revents & Readable) != 0;
  readiness.second = second >= 0 && (watched[1].revents & Readable) != 0;
  readiness.wake = wakeFd >= 0 && (watched[2].revents & POLLIN) != 0;
  readiness.ended = endFd >= 0 && (watched[3].revents & Readable) != 0;
  return readiness;
}

PseudoTerminal::PseudoTerminal(int rows, int columns) {
  // The master never blocks the program: it reads what is there and moves on.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0) return;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, slaveName_, sizeof slaveName_) != 0 ||
      ioctl(master_, TIOCSWINSZ, &size) != 0)
    close();
}

PseudoTerminal::~PseudoTerminal() {
  close();
}

void PseudoTerminal::close() {
  if (master_ >= 0) ::close(master_);
  // Resetting to -1 makes a repeated call harmless, as when the destructor follows an explicit
  // close.
  master_ = -1;
}

// Differs from writeAll on a full non-blocking descriptor: it gives up at once and the remaining
// bytes are not sent.
void writeAvailable(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::size_t readAvailable(int fd, uint8_t* buffer, std::size_t size) {
  for (;;) {
    ssize_t count = read(fd, buffer, size);
    if (count > 0) return static_cast<std::size_t>(count);
    if (count < 0 && errno == EINTR) continue;
    // End of input, an error and nothing to read yet all give 0, so the caller cannot tell them
    // apart.
    return 0;
  }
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
  // For example, 2 s and 345678901 ns give 2000 + 345 = 2345.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMilliseconds(int ms) {
  // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep writes the remaining time back
  // into rest, so the loop sleeps only what is left.
  timespec rest{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
