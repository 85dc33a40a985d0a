// Memory at the start of the program: a reserve taken before anything else, so that a process
// whose memory is all but gone still has room to report it.
#pragma once

#include <cstddef>

namespace platform {

// Takes `bytes` of memory and keeps it until the first request for memory that cannot be met:
// the reserve is then given back and the request tried again, so that the failure that follows
// can still be raised and reported. False when the reserve cannot be had at all: then not even
// an exception can be raised, and the caller must report without one.
bool takeMemoryReserve(std::size_t bytes);
// Gives the reserve back at the end, so that nothing of the program's is left allocated.
void releaseMemoryReserve();

// Has the system hand over now, in one call, the whole pages that lie in [start, start + bytes),
// so that the first write to each takes no fault of its own; their bytes stay as they are. The
// range must be memory the caller holds. False where the system does not do it (before Linux
// 5.14): the pages then come at their first writes, as they would have.
bool prepareForWriting(void* start, std::size_t bytes);

}  // namespace platform
