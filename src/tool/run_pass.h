// The pattern run pass: groups consecutive identical records into runs.
#pragma once

#include "tool/driver.h"

namespace tool {

void runPatternPass(services::RunContext& ctx, ToolVariables& v);

}  // namespace tool
