/*
 * Reports which build answers and its character size; the function and class routes all end in
 * kpair_Which.
 */
#include "pair_probe.h"

extern "C" const char* kpair_Which(void) { return KPAIR_BUILD_NAME; }

extern "C" const char* kpair_WhichFromInside(void) { return kpair_Which(); }

extern "C" size_t kpair_CharSize(void) { return sizeof(KpairChar); }

namespace kpair {
KPAIR_NS_BEGIN
const char* Probe::which() const { return kpair_Which(); }
KPAIR_NS_END
}  // namespace kpair
