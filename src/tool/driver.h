// The run driver: the tool's main sequence, its dialogue and its program-wide variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/context.h"
#include "services/process.h"

namespace tool {

// The tool's three channels.
constexpr int16_t RawDataChannel = 1;
constexpr int16_t ScratchChannel = 6;
constexpr int16_t ResultChannel = 2;

// The scratch file's name, given once: the command that deletes it names the same file.
constexpr std::string_view ScratchFile = "tempxx.001";
constexpr std::string_view ResultFile = "patterns.txt";

// The tool's program-wide variables, owned by the driver and read and changed by the phases.
// Every run starts from a fresh set, so the values given here are the only place that sets them
// up.
struct ToolVariables {
  int16_t UniqueCount = 0;
  int16_t CounterRow = 7;
  int16_t ItemLimit = 30;
  std::string ScratchFileName{ScratchFile};
  std::string ResultFileName{ResultFile};
  int16_t ItemCount = 0;
  // Positions 0 to ItemCount; position 0 is never used.
  std::vector<int16_t> CurrentPattern;
  std::vector<int16_t> RunPattern;
  int16_t RunLength = 0;
  std::string RawFileName;
  // The raw data file as the count pass found it: the run pass must read the same (empty for a
  // stream, which is read as it comes).
  std::optional<services::FileState> RawFileState;
  int16_t RecordCount = 0;
  std::string LineBuffer;
  int16_t RecordNumber = 0;
  int16_t SameFlag = 0;
};

// Refused after a rejected item count, Complete after the whole job.
services::SequenceEnd runDriver(services::RunContext& ctx);

}  // namespace tool
