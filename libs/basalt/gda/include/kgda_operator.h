/* Operator dispatch: the table of the 117 operator tables, the table of
 * their argument checks, and the calls that run an operator's kernel on a
 * destination stack and an argument list.
 *
 * The kernel-table shape, the kernel calling form and the operator codes are
 * in kgda_kernel_types.h; kgda_NoOperation in kgda_nooperation.h.
 *
 * Tables are constant after the one-time fill of kgda_BaseDataOP (done once
 * per process, whichever thread asks first); dispatch takes no lock. */
#ifndef BASALT_KGDA_OPERATOR_H
#define BASALT_KGDA_OPERATOR_H

#include "kerr.h"
#include "kgda_kernel_types.h"
#include "kgda_nooperation.h"

#ifdef __cplusplus
extern "C" {
#endif

/* kgda_BaseDataOP: the KGDA_NUM_OPERATORS operator tables, indexed by
 * operator code, each the table that its accessor returns. Filled on the
 * first call, exactly once even when threads ask at the same time. */
BASALT_API const Kgda_KernelTable *const *kmsc_AddressOf_kgda_BaseDataOP(void);

#ifdef __cplusplus
}
#endif

#endif
