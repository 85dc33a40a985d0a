#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace platform {
namespace {

void* reserve = nullptr;

// The first request that fails gets the reserve; the next one raises bad_alloc as usual.
void giveBackReserve() {
  std::free(reserve);
  reserve = nullptr;
  std::set_new_handler(nullptr);
}

}  // namespace

void releaseMemoryReserve() {
  if (reserve) giveBackReserve();
}

bool takeMemoryReserve(std::size_t bytes) {
  reserve = std::malloc(bytes);
  if (!reserve) return false;
  // Touched, so that the pages are really there when the reserve is needed.
  static_cast<volatile char*>(reserve)[0] = 0;
  std::set_new_handler(giveBackReserve);
  return true;
}

bool prepareForWriting(void* start, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Only pages wholly inside the range: one it shares with memory of others is left as it is.
  const std::size_t lead = (page - reinterpret_cast<std::uintptr_t>(start) % page) % page;
  if (bytes <= lead) return true;
  const std::size_t whole = (bytes - lead) / page * page;
  if (whole == 0) return true;
  return madvise(static_cast<char*>(start) + lead, whole, MADV_POPULATE_WRITE) == 0;
}

}  // namespace platform
