// Owning holders of the CRS library's records that the plug-in keeps.
#ifndef MERIDANE_KPRJHOLDERS_H
#define MERIDANE_KPRJHOLDERS_H

#include <kprj_lookups.h>
#include <kprj_projection.h>

#include <LegacyHelperTemplate.h>

// The map projection's holder comes with kprj_projection.h; the elevation
// info's is the plug-in's own.
template <>
struct LegacyHelperFree<Kprj_ElevationInfo> {
  static void Free(Kprj_ElevationInfo *p) { kprj_ElevationInfoFree(&p); }
};

#endif
