// What the operator dispatch shares between its sources.
#ifndef BASALT_KGDA_DISPATCH_INTERNAL_H
#define BASALT_KGDA_DISPATCH_INTERNAL_H

#include "kgda_kernel_types.h"

namespace kgda_internal {

// The accessors of the operator tables, by operator code
// (kgda_operator_list.cpp).
extern const Kgda_KernelTableAccessor kOperatorAccessors[KGDA_NUM_OPERATORS];

}  // namespace kgda_internal

#endif
