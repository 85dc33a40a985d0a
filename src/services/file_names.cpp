// Placeholder until file name normalisation lands.
#include "services/file_names.h"

namespace services {
NormalisedName normaliseFileName(std::string_view name, CallSite) {
  NormalisedName n;
  n.fullPath = std::string(name);
  return n;
}
HostPath findHostPath(const NormalisedName& name) { return {name.fullPath, false, false}; }
void deleteFile(std::string_view, CallSite) {}
}  // namespace services
