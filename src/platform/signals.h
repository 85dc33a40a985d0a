// Signals: handlers that only record what arrived (and wake a waiting poll through a pipe),
// the emergency restore of the terminal on fatal signals, and ending or stopping the process as
// a signal would.
#pragma once

namespace platform {

// Installs the recording handlers for the interrupt, terminate, hang-up, quit, terminal stop,
// continue and window size signals (without restarting interrupted calls, so blocking reads wake
// up), and the emergency restore for the fatal ones (the faults and a broken pipe). False when a
// handler cannot be installed.
bool installSignalHandlers();
// Puts back the dispositions that were in place before installSignalHandlers.
void restoreSignalHandlers();

// The read end of the wake-up pipe, for waiting on input and signals at once; -1 before
// installSignalHandlers.
int signalWakeFd();
// Empties the wake-up pipe.
void drainSignalWake();

struct PendingSignals {
  int terminating = 0;  // the number of a terminating signal, 0 for none
  bool stop = false;    // the terminal stop key or signal
  bool resumed = false;
  bool resized = false;
};

// What arrived since the last call; the record is cleared.
PendingSignals takePendingSignals();

// While a child process has the terminal the stop signal keeps its default action, so that the
// stop key stops the child and this program together and the shell gets the terminal back.
void setStopSignalRecorded(bool recorded);

// Stops the process as the terminal stop signal does by default; returns once it is continued.
void stopProcess();

// Ends the process as `signalNumber` would by default; if the signal does not end it, exits
// with status 128 + the number.
[[noreturn]] void endBySignal(int signalNumber);

}  // namespace platform
