// The pattern run pass: groups consecutive identical records into runs.
#pragma once

#include "tool/data_checks.h"
#include "tool/driver.h"

namespace tool {

void runPatternPass(services::RunContext& ctx, ToolVariables& v, DataFileChecks& checks);

}  // namespace tool
