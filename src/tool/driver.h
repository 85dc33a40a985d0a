// The run driver: the tool's main sequence, its dialogue and its program-wide variables.
#pragma once

#include "services/context.h"

namespace tool {

void runDriver(services::RunContext& ctx);

}  // namespace tool
