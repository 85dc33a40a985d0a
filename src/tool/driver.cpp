#include "tool/driver.h"

namespace tool {
void runDriver(services::RunContext&) {}
}  // namespace tool
