// Registers the toolkit start-up with the container's record tables, which
// sit below this layer (khfa_toolkit_hook.h).
#include "khfa_toolkit_hook.h"
#include "kint.h"

namespace {

void *InitToolkit(Kerr_ErrorReport **err) { return kint_InitToolkit(err); }

[[maybe_unused]] const bool gRegistered = (khfa_impl::RegisterToolkitInit(&InitToolkit), true);

}  // namespace
