// The one table from a fault the platform reports on a file to the error code the services raise
// for it, with a column for each kind of operation that meets it.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace services {

enum class FaultContext : uint8_t {
  Input,     // opening a file for input
  Output,    // opening or creating a file for output
  Transfer,  // reading or writing an open file
  Delete,    // deleting a file
};

// The error code for `fault` (anything but None) met in `context`.
uint8_t errorCodeFor(platform::FileFault fault, FaultContext context);

}  // namespace services
