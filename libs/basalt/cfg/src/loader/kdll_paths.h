// Path helpers of the loader and the scanner: text for the operating
// system, and class search lists limited to absolute folders.
#ifndef BASALT_CFG_KDLL_PATHS_H
#define BASALT_CFG_KDLL_PATHS_H

#include "kconv.h"
#include "kfio.h"
#include "kfio_fs.h"
#include "kstr.h"
#include "ktxt_string.h"

#include <string>
#include <vector>

namespace cfg_internal {

using ktxt::TString;

// Build text <-> UTF-8 for the operating system.
using basalt_impl::FromOs;
using basalt_impl::ToOs;

// Drops the nodes whose folder is not absolute (a relative one would let
// the current directory decide which code runs); returns the new head.
_kfio_SearchList *SearchListKeepAbsolute(_kfio_SearchList *list);

// Full names of the files matching pattern along the list (an entry name
// found in an earlier folder shadows later ones).
std::vector<TString> SearchListFiles(const _kfio_SearchList *list, const Ktxt_TChar *pattern);

}  // namespace cfg_internal

#endif
