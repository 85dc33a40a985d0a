// Opening the three files and counting the records of the raw data file.
#pragma once

#include "tool/driver.h"

namespace tool {

// The most records the tool supports: the 16-bit record number must step one past the last.
constexpr int16_t MaxRecords = 32766;

void openFilesAndCount(services::RunContext& ctx, ToolVariables& v);

}  // namespace tool
