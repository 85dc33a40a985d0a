/*
 * Maps a file fault and the operation that met it to an error code by direct indexing: the fault
 * picks the row, the context the column. The lookup does not compare the row's own fault field, so
 * it relies on the compile-time check that the rows stand in the order of the enumeration.
 */
#include "services/file_faults.h"

#include <array>
#include <cstddef>

#include "services/errors.h"

namespace services {
namespace {

using platform::FileFault;
using namespace ErrorCode;

struct FaultRow {
  FileFault fault;
  std::array<uint8_t, 4> codes;  // by FaultContext
};

// A new fault is one new row here. The lines are long so that each column reads down.
// clang-format off
constexpr std::array<FaultRow, 14> FaultTable = {{
    // fault                        input                 output                transfer              delete
    {FileFault::NoSuchEntry,        {FileNotFound,        FileNotFound,        DeviceIoError,       FileNotFound}},
    {FileFault::NotADirectory,      {PathNotFound,        PathNotFound,        DeviceIoError,       PathNotFound}},
    {FileFault::AccessDenied,       {PathFileAccessError, PathFileAccessError, PathFileAccessError, PathFileAccessError}},
    {FileFault::IsDirectory,        {PathFileAccessError, PathFileAccessError, PathFileAccessError, PathFileAccessError}},
    {FileFault::Busy,               {PermissionDenied,    PermissionDenied,    PermissionDenied,    PathFileAccessError}},
    {FileFault::ReadOnlyFileSystem, {FileNotFound,        PermissionDenied,    PermissionDenied,    PathFileAccessError}},
    {FileFault::NoSpace,            {FileNotFound,        TooManyFiles,        DiskFull,            PathFileAccessError}},
    {FileFault::TooLarge,           {FileNotFound,        TooManyFiles,        DiskFull,            PathFileAccessError}},
    {FileFault::TooManyOpen,        {TooManyFiles,        TooManyFiles,        DeviceIoError,       PathFileAccessError}},
    {FileFault::NoDevice,           {DeviceUnavailable,   DeviceUnavailable,   DeviceUnavailable,   DeviceUnavailable}},
    {FileFault::IoError,            {FileNotFound,        TooManyFiles,        DeviceIoError,       DeviceIoError}},
    {FileFault::Interrupted,        {FileNotFound,        TooManyFiles,        DeviceIoError,       PathFileAccessError}},
    {FileFault::RefusedByRule,      {PathFileAccessError, PathFileAccessError, DeviceIoError,       PathFileAccessError}},
    {FileFault::Other,              {FileNotFound,        TooManyFiles,        DeviceIoError,       PathFileAccessError}},
}};
// clang-format on

// The rows stand in the order of the faults, one for each fault after None.
constexpr bool rowsInFaultOrder() {
  // Row 0 must hold the fault with value 1, and so on. A row left out leaves a zeroed one at the
  // end of the array, which fails here.
  for (std::size_t i = 0; i < FaultTable.size(); ++i)
    if (static_cast<std::size_t>(FaultTable[i].fault) != i + 1) return false;
  // Other must stay the last fault: a new one put before it raises its value past the row count
  // and stops the build until the table grows.
  return static_cast<std::size_t>(FileFault::Other) == FaultTable.size();
}
static_assert(rowsInFaultOrder());

}  // namespace

uint8_t errorCodeFor(FileFault fault, FaultContext context) {
  const auto row = static_cast<std::size_t>(fault) - 1;
  // A fault of value 0 wraps to the largest size_t and lands here like one beyond the table. Other
  // has a row, so the call recurses once at most.
  if (row >= FaultTable.size()) return errorCodeFor(FileFault::Other, context);
  // NoSpace has value 7, so row 6: Transfer (column 2) gives Disk full, Output (column 1) Too many
  // files. The context is not range-checked.
  return FaultTable[row].codes[static_cast<std::size_t>(context)];
}

}  // namespace services
