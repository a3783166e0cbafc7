/* Native world-map projections, each built on the common frame of native
 * projections (see kprj_nativeprojections.h): the initialiser, the forward
 * (FromLL) and inverse (ToLL) conversions, the copy of the parameter block
 * and the comparison of parameter records. The native kind reaches them by
 * projection number.
 *
 * Angles are radians, lengths in the unit of the spheroid's axes. */
#ifndef KPRJ_WORLDPROJECTIONS_H
#define KPRJ_WORLDPROJECTIONS_H

#include "kprj/kprj_projection.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Equal-area world maps: interrupted Goode homolosine (27), Mollweide
 * (28), interrupted Mollweide (29), Hammer (30), oblated equal area (33) ----
 * All on the spheroid's radius (the authalic sphere); every operation
 * accepts a NULL report slot. The two interrupted projections read no
 * parameters (their lobes are fixed) and compare the spheroids alone; a
 * point in an interruption stops their inverse with a report naming the
 * point's index and input. Goode: twelve lobes, sinusoidal below
 * 0.710987989993 rad of latitude and Mollweide above. */
KPRJ_API Kprj_MapProjection *kprj_InterruptedGoodeInit(KINT_INITTOOLKITDATA *context,
                                                       const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_InterruptedGoodeFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                          Kerr_ErrorReport **err);
KPRJ_API void kprj_InterruptedGoodeToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                        Kerr_ErrorReport **err);
KPRJ_API void *kprj_InterruptedGoodeCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_InterruptedGoodeProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                         Kerr_ErrorReport **err);

/* Mollweide and Hammer: 4 central meridian, 6 and 7 false easting and
 * northing. A Hammer point outside the outline gives (NaN, NaN). */
KPRJ_API Kprj_MapProjection *kprj_MollweideInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                Kerr_ErrorReport **err);
KPRJ_API void kprj_MollweideFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                   Kerr_ErrorReport **err);
KPRJ_API void kprj_MollweideToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                 Kerr_ErrorReport **err);
KPRJ_API void *kprj_MollweideCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_MollweideProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                  Kerr_ErrorReport **err);

/* Interrupted Mollweide: six lobes, three on each side of the equator. */
KPRJ_API Kprj_MapProjection *kprj_InterruptedMollweideInit(KINT_INITTOOLKITDATA *context,
                                                           const Kprj_ProParameters *parameters,
                                                           Kerr_ErrorReport **err);
KPRJ_API void kprj_InterruptedMollweideFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                              Kerr_ErrorReport **err);
KPRJ_API void kprj_InterruptedMollweideToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                            Kerr_ErrorReport **err);
KPRJ_API void *kprj_InterruptedMollweideCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_InterruptedMollweideProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                             Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_HammerInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                             Kerr_ErrorReport **err);
KPRJ_API void kprj_HammerFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                Kerr_ErrorReport **err);
KPRJ_API void kprj_HammerToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                              Kerr_ErrorReport **err);
KPRJ_API void *kprj_HammerCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_HammerProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                               Kerr_ErrorReport **err);

/* Oblated equal area: 2 m, 3 n, 4 and 5 the centre, 6 and 7 false easting
 * and northing, 8 the rotation; at least 9 entries. */
KPRJ_API Kprj_MapProjection *kprj_OblatedEqualAreaInit(KINT_INITTOOLKITDATA *context,
                                                       const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_OblatedEqualAreaFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                          Kerr_ErrorReport **err);
KPRJ_API void kprj_OblatedEqualAreaToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                        Kerr_ErrorReport **err);
KPRJ_API void *kprj_OblatedEqualAreaCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_OblatedEqualAreaProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                         Kerr_ErrorReport **err);

/* ---- World maps: Robinson (24), sinusoidal (16), Van der Grinten I (19),
 * Wagner IV (31), Wagner VII (32) ----
 * All on the spheroid's radius: 4 central meridian, 6 and 7 false easting
 * and northing, at least 8 entries. Robinson interpolates Robinson's table
 * (Stirling's formula) and has no comparison of its own: the generic rule
 * compares its records. Its inverse ends with 4 or 5 "Computation error"
 * where the table's search or the correcting steps find no latitude; the
 * sinusoidal and Van der Grinten I inverses end beyond the outline with 4
 * "Improper parameter". */
KPRJ_API Kprj_MapProjection *kprj_ROBINInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                            Kerr_ErrorReport **err);
KPRJ_API void kprj_ROBINFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                               Kerr_ErrorReport **err);
KPRJ_API void kprj_ROBINToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err);
KPRJ_API void *kprj_ROBINCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_SinusoidalInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                 Kerr_ErrorReport **err);
KPRJ_API void kprj_SinusoidalFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                    Kerr_ErrorReport **err);
KPRJ_API void kprj_SinusoidalToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                  Kerr_ErrorReport **err);
KPRJ_API void *kprj_SinusoidalCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_SinusoidalProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                   Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_VanderGrintenIInit(KINT_INITTOOLKITDATA *context,
                                                     const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_VanderGrintenIFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                        Kerr_ErrorReport **err);
KPRJ_API void kprj_VanderGrintenIToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                      Kerr_ErrorReport **err);
KPRJ_API void *kprj_VanderGrintenICopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_VanderGrintenIProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                       Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_WagnerIVInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                               Kerr_ErrorReport **err);
KPRJ_API void kprj_WagnerIVFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                  Kerr_ErrorReport **err);
KPRJ_API void kprj_WagnerIVToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                Kerr_ErrorReport **err);
KPRJ_API void *kprj_WagnerIVCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_WagnerIVProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                 Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_WagnerVIIInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                Kerr_ErrorReport **err);
KPRJ_API void kprj_WagnerVIIFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                   Kerr_ErrorReport **err);
KPRJ_API void kprj_WagnerVIIToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                 Kerr_ErrorReport **err);
KPRJ_API void *kprj_WagnerVIICopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_WagnerVIIProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                  Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
