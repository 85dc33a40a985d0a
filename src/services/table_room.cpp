#include "services/table_room.h"

#include "platform/memory.h"

namespace services {

bool prepareForWriting(void* start, std::size_t bytes) {
  return platform::prepareForWriting(start, bytes);
}

}  // namespace services
