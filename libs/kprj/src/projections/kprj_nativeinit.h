// Initialisers of native projections that the dispatch reaches but the
// library does not export.
#pragma once

#include "kprj/kprj_projection.h"

// Transverse Mercator with westing and southing axes (number 71).
extern "C" Kprj_MapProjection *kprj_TransverseMercatorSouthFacingInit(const Kprj_ProParameters *parameters,
                                                                      Kerr_ErrorReport **err);

// Hotine oblique Mercator, variant A (number 70).
extern "C" Kprj_MapProjection *kprj_HotineObliqueMercatorInit(const Kprj_ProParameters *parameters,
                                                              Kerr_ErrorReport **err);

namespace kprj_nativeinit {
// The south-facing initialiser in the dispatch's form (the context is not
// used).
Kprj_MapProjection *SouthFacing(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                Kerr_ErrorReport **err);
// The Hotine oblique Mercator initialiser in the dispatch's form.
Kprj_MapProjection *HotineObliqueMercator(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                          Kerr_ErrorReport **err);
}  // namespace kprj_nativeinit
