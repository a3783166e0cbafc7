// Helpers shared by the loader's source files.
#ifndef BASALT_CFG_KDLL_INTERNAL_H
#define BASALT_CFG_KDLL_INTERNAL_H

#include "ktxt.h"

namespace cfg_internal {

// True when library (path-expanded) is an absolute name whose folder is one
// of the class's search folders: a library named by stored or outside data
// is loaded from there only.
bool LibraryInClassFolders(const Ktxt_TChar *className, const Ktxt_TChar *library);

}  // namespace cfg_internal

#endif
