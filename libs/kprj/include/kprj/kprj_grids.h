/* Grid files of grid datums, found on the datum search path
 * (DatumManager.h). */
#ifndef KPRJ_GRIDS_H
#define KPRJ_GRIDS_H

#include "kprj_build.h"

#include "kerr.h"
#include "kfio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Finds name on the datum search path and opens it for reading raw bytes.
 * Returns an owned handle (kfio_Close), or NULL with 1 "Error returned from
 * kfio_CreateSLFromEnv", 2 "Error returned from kfio_Which", 1940 "%s:
 * File not found" or 3 "Cannot open the grid file". */
KPRJ_API _kfio_FdRec *kprj_DatumGridFileOpen(const Ktxt_TChar *name, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
