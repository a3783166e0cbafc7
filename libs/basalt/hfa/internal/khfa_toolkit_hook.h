// The record tables start the toolkit when they create a file's master
// table. The start-up lives in the toolkit's top layer, above the
// container; that layer registers its entry here while the library is
// loaded, before any caller can reach the tables.
#pragma once

#include "kerr.h"

namespace khfa_impl {

// Returns the toolkit's per-process init record, NULL with a report.
using ToolkitInitFunction = void *(*)(Kerr_ErrorReport **err);

// Called once by the top layer at load time.
void RegisterToolkitInit(ToolkitInitFunction function);

// The registered start-up's init record; NULL with "Toolkit has not been
// initialized" when none is registered.
void *ToolkitInit(Kerr_ErrorReport **err);

}  // namespace khfa_impl
