// The run's one screen, keyboard and channel table, handed to the tool as one object so that a
// test can run the whole tool against a test console in a temporary directory.
#pragma once

#include <string>

#include "services/channels.h"
#include "services/console_port.h"
#include "services/keyboard.h"
#include "services/notices.h"
#include "services/print.h"
#include "services/screen.h"

namespace services {

struct RunContext {
  TextScreen& screen;
  Console& console;
  LineEditor& editor;
  ChannelTable& channels;
  // The program's environment, as "NAME=value" entries: a view of the entries, not a copy.
  EnvironmentView environment;
  // The interpreter that the default "\COMMAND.COM" stands for.
  std::string defaultInterpreter;
  // The lines for standard error that main writes once the terminal is handed back.
  Notices notices;

  PrintServices print() { return {screen, channels}; }
};

}  // namespace services
