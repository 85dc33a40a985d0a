// The run driver: the tool's main sequence, its dialogue and its program-wide variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/context.h"
#include "services/process.h"

namespace tool {

// The tool's program-wide variables, owned by the driver and read and changed by the phases.
struct ToolVariables {
  int16_t UniqueCount = 0;
  int16_t CounterRow = 7;
  int16_t ItemLimit = 30;
  std::string ScratchFileName = "tempxx.001";
  std::string ResultFileName = "patterns.txt";
  int16_t ItemCount = 0;
  // Positions 0 to ItemCount; position 0 is never used.
  std::vector<int16_t> CurrentPattern;
  std::vector<int16_t> RunPattern;
  int16_t RunLength = 0;
  std::string RawFileName;
  int16_t RecordCount = 0;
  std::string LineBuffer;
  int16_t RecordNumber = 0;
  int16_t SameFlag = 0;
};

// Refused after a rejected item count, Complete after the whole job.
services::SequenceEnd runDriver(services::RunContext& ctx);

}  // namespace tool
