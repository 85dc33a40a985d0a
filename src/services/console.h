// The console as the services see it: the screen's output, the keyboard, and the hand-over of
// the terminal around a child process and at the end.
#pragma once

#include <string_view>

#include "services/keys.h"
#include "services/screen.h"

namespace services {

class Console : public ScreenOutput, public KeySource {
 public:
  // Standard input and standard output are both a terminal.
  virtual bool interactive() const = 0;
  // Before a child process and at the end: flush the screen, put the terminal back in its normal
  // mode, the cursor visible at the screen's cursor.
  virtual void handBack() = 0;
  // After a child process: raw mode again; on a terminal the cursor position is read back into
  // the screen (a line end written if it lies below row 24).
  virtual void takeBack(TextScreen& screen) = 0;
  // Report text straight to standard output, after the screen has been flushed.
  virtual void writeDirect(std::string_view bytes) = 0;
  // The short pause of the exit pause, before typed-ahead keys are discarded.
  virtual void pauseBriefly() = 0;
};

}  // namespace services
