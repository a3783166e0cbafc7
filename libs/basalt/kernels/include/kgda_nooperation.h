/* The kernel that every kernel table holds for a pixel type its operator does
 * not support. */
#ifndef BASALT_KGDA_NOOPERATION_H
#define BASALT_KGDA_NOOPERATION_H

#include "kerr.h"
#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Has the kernel calling form and fails at once: leaves the report
 * "kgda_NoOperation" 1 "no operation on this data" (severity 2) in the slot
 * and returns it. The destination and the arguments are not read (either
 * may be NULL). With a NULL slot it makes no report and returns NULL. */
BASALT_API Kerr_ErrorReport *kgda_NoOperation(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                                              Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
