// Opening the three files and counting the records of the raw data file.
#pragma once

#include "tool/data_checks.h"
#include "tool/driver.h"

namespace tool {

// The most records the tool supports: the 16-bit record number must step one past the last.
constexpr int16_t MaxRecords = 32766;

void openFilesAndCount(services::RunContext& ctx, ToolVariables& v, DataFileChecks& checks);

// Raises 75 when the file open on the raw data channel is not in the state that the count pass
// found: another file under the name, or the same one grown or written since.
void checkRawDataUnchanged(services::RunContext& ctx, const ToolVariables& v,
                           services::CallSite site = services::CallSite::current());

}  // namespace tool
