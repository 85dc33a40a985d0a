// The result file, the summary screen and the clean-up.
#pragma once

#include "tool/driver.h"

namespace tool {

void writeResultAndCleanUp(services::RunContext& ctx, ToolVariables& v);

}  // namespace tool
