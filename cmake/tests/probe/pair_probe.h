// A two-build probe library: the same names in both builds, each answering
// with its own build's text type.
#pragma once
#include "kpair_build.h"

#include <cstddef>

#if KPAIR_TEXT_WIDE
using KpairChar = char16_t;
#else
using KpairChar = char;
#endif

extern "C" {
// Name of the build that answers ("PairProbeU" or "PairProbe").
KPAIR_API const char* kpair_Which(void);
// Calls kpair_Which from inside the library: must stay in the same build.
KPAIR_API const char* kpair_WhichFromInside(void);
// Size in bytes of the build's text unit.
KPAIR_API size_t kpair_CharSize(void);
}

namespace kpair {
KPAIR_NS_BEGIN
class KPAIR_API Probe {
 public:
  const char* which() const;
};
KPAIR_NS_END
}  // namespace kpair
