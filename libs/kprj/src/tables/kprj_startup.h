// The lazy start-up of the projection data and the four ways an entry
// point reacts when there is no context or the start-up fails.
#pragma once

#include "kprj/kprj_init.h"

#include "KerrException.h"

namespace kprj_startup {

// The context's projection data, loaded on first need (once per context,
// also when several threads arrive together). NULL with the start-up
// report in *err (may be NULL) when loading failed.
Kprj_InitData *Load(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err);

// Strict: no context reports (function, noContext, noContextMessage), a
// failed start-up reports (function, initFailed, initMessage) with the
// start-up report as cause; both return NULL.
Kprj_InitData *Strict(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err, const Ktxt_TChar *function,
                      int32_t noContext, int32_t initFailed,
                      const Ktxt_TChar *noContextMessage = KTXT_T("Toolkit has not been initialized"),
                      const Ktxt_TChar *initMessage = KTXT_T("Error returned from kprj_Init"));
// Lenient: no context or a failed start-up gives NULL (the tables count as
// empty); the start-up report is printed first when print is true.
Kprj_InitData *Lenient(KINT_INITTOOLKITDATA *context, bool print);
// Direct: starts the toolkit when there is no context; a failure reports
// (function, number) "InternalInit failed; Failed to initialize kprj
// package." with the start-up report as cause.
Kprj_InitData *Direct(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err, const Ktxt_TChar *function,
                      int32_t number);
// Class-based: throws the frame ("Toolkit has not been initialized", or the
// start-up report).
Kprj_InitData *ClassBased(KINT_INITTOOLKITDATA *context, KerrException &frame);

}  // namespace kprj_startup

// The projection data of the current context, started when needed; a
// start-up report is printed and deleted. NULL when there is no context.
Kprj_InitData *ProjectionDataGet();
