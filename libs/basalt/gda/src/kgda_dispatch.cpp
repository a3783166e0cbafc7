// Operator dispatch: the one-time fill of kgda_BaseDataOP.
#include "kgda_dispatch_internal.h"
#include "kgda_operator.h"

#include <mutex>

namespace {

// The operator tables by code; filled once from kOperatorAccessors.
const Kgda_KernelTable *g_baseDataOP[KGDA_NUM_OPERATORS];
std::once_flag g_baseDataOPFilled;

}  // namespace

extern "C" const Kgda_KernelTable *const *kmsc_AddressOf_kgda_BaseDataOP(void) {
  // call_once publishes the filled table to every caller that returns from
  // it, so later dispatch reads it without a lock.
  std::call_once(g_baseDataOPFilled, [] {
    for (int code = 0; code < KGDA_NUM_OPERATORS; ++code)
      g_baseDataOP[code] = kgda_internal::kOperatorAccessors[code]();
  });
  return g_baseDataOP;
}
