// Signals: a watcher that owns the program's handlers and the wake-up pipe for as long as it
// lives, the emergency restore of the terminal on the faults, and ending or stopping the process
// as a signal would.
#pragma once

namespace platform {

struct PendingSignals {
  int terminating = 0;  // the number of the terminating signal, 0 for none
  bool stop = false;    // the terminal stop key or signal
  bool resumed = false;
  bool resized = false;
  bool any() const { return terminating != 0 || stop || resumed || resized; }
};

// While it lives, every signal whose default action ends the process (all but SIGKILL and
// SIGSTOP) is the program's: the faults (SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP,
// SIGSYS) restore the terminal and end the process at once (with no terminal to hand back, the
// kernel's stop rule below, they keep their default, which does the same); every other one,
// like the stop, continue and window size signals, is only recorded and wakes a waiting poll
// through a pipe, to be acted on by the program. A broken pipe and a write past the file size
// limit are ignored, so the write only fails. Handlers do not restart interrupted calls, so
// blocking reads wake up.
//
// There is at most one watcher at a time. Its end restores every disposition it changed (or,
// after leaveHandlersAtTheEnd, all but its handlers), closes the pipe and forgets what was
// recorded.
// How a stop signal is taken. With no terminal to hand back, a stop and a continue keep the
// kernel's own actions. With one, the program must hand the terminal back before it stops: the
// stop is then held back by the kernel until the program makes it, so a continue that comes
// meanwhile, however close behind, discards it as the kernel would have.
enum class StopRule { KernelDefault, HeldForTheProgram };

class SignalWatcher {
 public:
  explicit SignalWatcher(StopRule stopRule = StopRule::HeldForTheProgram);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // False when a handler or the pipe could not be set up (or another watcher lives); the
  // watcher then has changed nothing.
  bool installed() const { return installed_; }

  // Whether anything arrived since the last take(): one relaxed load, for the frequent checks.
  static bool anyPending();
  // What arrived since the last call, the wake-up pipe emptied. The first terminating signal is
  // latched: it is handed out once, and any later one is neither recorded nor handed out.
  PendingSignals take();

  // The read end of the wake-up pipe, for waiting on input and signals at once.
  int wakeFd() const { return wakeRead_; }

  // While a child process has the terminal the stop signal keeps its default action, so that
  // the stop key stops the child and this program together and the shell gets the terminal
  // back.
  void setStopRecorded(bool recorded);
  // While a child process reads the same terminal as this program, the keys' interrupt and
  // quit signals are its own: this program ignores them.
  void setKeySignalsIgnored(bool ignored);

  // The process ends soon after this watcher, and nothing watches signals again: the watcher's
  // end does not wait for the thread that watches for a held stop (waking a thread that sleeps
  // and waiting for its end costs as much as a small run's output at a terminal). The thread,
  // idle from then on, and the descriptors it uses end with the process.
  void leaveStopWatchToTheExit();

  // For a process that ends right after the watcher: its end sets back only the dispositions
  // that are no handler of its own (the ignored signals, the stop), and leaves the handlers in
  // place, each acting from then on as the disposition it replaced would (the signal sent again
  // under that disposition), instead of a call of the system for each. A watcher made after it
  // sets them back first.
  void leaveHandlersAtTheEnd() { leaveHandlers_ = true; }

  // Stops the process as the stop that take() handed out would have by default, unless a
  // continue has come after that stop (as the kernel's rule has it, however close behind);
  // returns once continued, with the stop recorded again.
  void stopProcess();

 private:
  void startStopWatch();
  void tellStopWatch(char what) const;
  void endStopWatch();

  bool installed_ = false;
  bool leaveHandlers_ = false;
  StopRule stopRule_;
  int wakeRead_ = -1;
  // The thread that watches for a stop held back by the kernel, and its descriptors.
  unsigned long stopWatch_ = 0;  // the thread's handle, while stopWatchRunning_
  bool stopWatchRunning_ = false;
  bool leftToTheExit_ = false;
  int stopFd_ = -1;
  int controlRead_ = -1;
  int controlWrite_ = -1;
  bool stopWasHeld_ = false;
};

// For a child that shares this program's memory (started by a clone of the process that waits
// for its exec), between its start and its exec: while entered, a handler of this program's
// that runs there acts as the signal's default would. The parent leaves once the child has
// started its program, with its own signals still blocked.
void enterChildBeforeExec();
void leaveChildBeforeExec();
// In such a child: sets to their default the signals that the watcher has set to be ignored
// (the exec sets the handled ones to their default itself), and of those it does not hold the
// ones that may be ignored when a program is started (a broken pipe, the file size limit, the
// keys' interrupt and quit, and the stop), or with `everyIgnored` every one, so that an ignored
// signal that this program inherited is not passed on either. Async-signal-safe.
void defaultSignalsForExec(bool everyIgnored);

// Ends the process as `signalNumber` would by default; if the signal does not end it, exits
// with status 128 + the number.
[[noreturn]] void endBySignal(int signalNumber);

}  // namespace platform
