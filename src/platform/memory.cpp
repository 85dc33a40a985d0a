#include "platform/memory.h"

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

}  // namespace platform
