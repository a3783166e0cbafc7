// Module-internal operations of Modhub shared by its sources and tests.
#ifndef LUMISCA_MODHUB_INTERNAL_H
#define LUMISCA_MODHUB_INTERNAL_H

#include "Modhub.h"

namespace ostra {
namespace plugin {

// The cached library of the path (loaded on first request), or empty when it
// cannot be loaded (logged).
boost::shared_ptr<PluginDLL> LoadPluginDLL(const std::u16string &path);
// The export's address, or null when the library lacks it.
void *FindEntryPoint(const std::u16string &name, const boost::shared_ptr<PluginDLL> &dll);
// Unloads the cached libraries that nothing else references.
void PurgeUnusedDLLs();
AvailablePluginProxyList GetProxiesFromDLL(const std::u16string &dllPath, const std::u16string &type);
// The number of cached libraries (for tests).
MODHUB_API size_t CachedDLLCount();

}  // namespace plugin
}  // namespace ostra

#endif
