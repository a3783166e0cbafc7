// Exports of a loaded library that belong to the library itself: the
// method-set builders of table formats and of bin-function kinds look their
// methods up this way.
#pragma once

#include "kdll.h"
#include "kerr.h"

#include <dlfcn.h>
#include <link.h>

namespace kdsc_own {

// The link map of a loaded module, or NULL.
inline const link_map *MapOf(void *module) {
  link_map *map = nullptr;
  if (!module || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// The address of prefix + name in library, or NULL when absent or when it
// lies in another library than the one of map (a lookup through a handle
// also searches the libraries it depends on). Without a map, the address
// counts only when anyWithoutMap is set. A failed lookup leaves its report
// in *cause and gives NULL.
inline void *FindOwnExport(_kdll_Handle *library, const link_map *map, bool anyWithoutMap, const Ktxt_TChar *name,
                           const Ktxt_TChar *prefix, Kerr_ErrorReport **cause) {
  void *address = kdll_FindIfPresent(library, name, prefix, cause);
  if (*cause || !address) return nullptr;
  if (!map && anyWithoutMap) return address;
  Dl_info info{};
  link_map *owner = nullptr;
  if (!::dladdr1(address, &info, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) || owner != map) return nullptr;
  return address;
}

}  // namespace kdsc_own
