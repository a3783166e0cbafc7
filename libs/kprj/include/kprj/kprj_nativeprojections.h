/* Native projections of the library, each built on the common frame of
 * native projections (see kprj_projection.h): an initialiser taking the
 * toolkit context (unused), a parameter record and a report slot, the
 * forward (FromLL) and inverse (ToLL) conversions over point arrays, the
 * copy of the parameter block and the comparison of parameter records. The
 * native kind reaches them by projection number; they are exported for
 * callers that build records directly.
 *
 * Angles are radians, lengths in the unit of the spheroid's axes. */
#ifndef KPRJ_NATIVEPROJECTIONS_H
#define KPRJ_NATIVEPROJECTIONS_H

#include "kprj/kprj_projection.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Transverse Mercator (9) and UTM (1) ----
 * Transverse Mercator parameters: 2 scale factor (0 refused with 3 "Invalid
 * scale factor"), 4 central meridian, 5 latitude of origin, 6 false
 * easting, 7 false northing. Block: 14 doubles. UTM parameters: proZone
 * (1 to 60, or 0 to take the zone from the longitude in entry 2), entry 3
 * the hemisphere (negative: southern). */
KPRJ_API Kprj_MapProjection *kprj_TransverseMercatorInit(KINT_INITTOOLKITDATA *context,
                                                         const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_TransverseMercatorFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                            Kerr_ErrorReport **err);
KPRJ_API void kprj_TransverseMercatorToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                          Kerr_ErrorReport **err);
KPRJ_API void *kprj_TransverseMercatorCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_TransverseMercatorProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                           Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_UTMInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                          Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_UTMProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                            Kerr_ErrorReport **err);
/* The Transverse Mercator parameters (a record of the query table's
 * "Transverse Mercator", with the caller's spheroid) that a UTM record
 * stands for; the caller frees it. A report means failure: a record
 * returned with one is freed by the caller too. */
KPRJ_API Kprj_ProParameters *kprj_UTMDetailsGet(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                Kerr_ErrorReport **err);
/* The UTM zone (1 to 60) of a longitude; 0 with report 415 when there is
 * none (a NaN or infinite longitude). */
KPRJ_API int32_t kprj_UTMZoneFromLongitude(double longitude, Kerr_ErrorReport **err);

/* ---- State Plane (2) ----
 * proZone names the zone (negative: by its alternative code); entry 0, when
 * not 0, is the datum code (truncated), else 2 for a spheroid datum named
 * "NAD83" (any case), else 1; codes 2, 3 and 4 select the NAD83 zones, any
 * other the NAD27 ones. At least 1 entry. The record converts with the
 * zone's Transverse Mercator (9), Lambert conformal conic (4), polyconic
 * (7) or oblique Mercator (20, azimuth form) on the zone's own axes, and
 * keeps and compares the State Plane parameters: equal when the datum
 * codes are equal and both zones are the same table entry, whatever the
 * spheroids. Init and the details look the zone up in the zone table of
 * the given toolkit context (the current one when NULL), the comparison
 * in that of the current context. */
KPRJ_API Kprj_MapProjection *kprj_StatePlaneInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                 Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_StatePlaneProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                   Kerr_ErrorReport **err);
/* The parameters of the zone's projection (a record of the query table's
 * "Transverse Mercator", "Lambert Conformal Conic", "Polyconic" or "Oblique
 * Mercator (Hotine)", 15 entries) with the caller's spheroid; the caller
 * frees it. A report means failure: a record returned with one is freed by
 * the caller too. */
KPRJ_API Kprj_ProParameters *kprj_StatePlaneDetailsGet(KINT_INITTOOLKITDATA *context,
                                                       const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
/* The zone table a description selects: 2 (NAD83) or 1 (NAD27); 1 for any
 * description that is not State Plane. */
KPRJ_API int32_t kprj_NADCodeGet(const Kprj_ProParameters *parameters);

/* ---- Polar stereographic (6), stereographic on a sphere (10), polyconic (7) ----
 * Polar stereographic: 4 the longitude straight down from the pole, 5 the
 * latitude of true scale (its sign selects the pole), 6 and 7 false easting
 * and northing; block 10 doubles. */
KPRJ_API Kprj_MapProjection *kprj_PolarStereographicInit(KINT_INITTOOLKITDATA *context,
                                                         const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_PolarStereographicFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                            Kerr_ErrorReport **err);
KPRJ_API void kprj_PolarStereographicToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                          Kerr_ErrorReport **err);
KPRJ_API void *kprj_PolarStereographicCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_PolarStereographicProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                           Kerr_ErrorReport **err);
/* Stereographic: 4 and 5 the centre, 6 and 7 false easting and northing, 9
 * the radius choice (1: the semi-major axis, else the spheroid's radius);
 * at least 10 entries; block 8 doubles. The antipode of the centre stops a
 * forward conversion with 1 "Point projects into infinity". */
KPRJ_API Kprj_MapProjection *kprj_StereographicInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                    Kerr_ErrorReport **err);
KPRJ_API void kprj_StereographicFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                       Kerr_ErrorReport **err);
KPRJ_API void kprj_StereographicToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                     Kerr_ErrorReport **err);
KPRJ_API void *kprj_StereographicCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_StereographicProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                      Kerr_ErrorReport **err);
/* Polyconic: 4 central meridian, 5 latitude of origin, 6 and 7 false
 * easting and northing; block 12 doubles. */
KPRJ_API Kprj_MapProjection *kprj_PolyconicInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                Kerr_ErrorReport **err);
KPRJ_API void kprj_PolyconicFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                   Kerr_ErrorReport **err);
KPRJ_API void kprj_PolyconicToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                 Kerr_ErrorReport **err);
KPRJ_API void *kprj_PolyconicCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_PolyconicProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                  Kerr_ErrorReport **err);

/* ---- Conics: Albers (3), Lambert conformal (4), equidistant (8), Lambert
 * conformal with one parallel and a scale (67) ----
 * Albers, Lambert and equidistant: 2 and 3 the standard parallels (on
 * opposite sides of the equator refused with 4 "Equal latitudes for st.
 * parallels on opposite sides of equator"), 4 central meridian, 5 latitude
 * of origin, 6 and 7 false easting and northing; the equidistant conic's
 * entry 8 is the mode (0 one parallel, else two), at least 9 entries. */
KPRJ_API Kprj_MapProjection *kprj_AlbersConicalEqualAreaInit(KINT_INITTOOLKITDATA *context,
                                                             const Kprj_ProParameters *parameters,
                                                             Kerr_ErrorReport **err);
KPRJ_API void kprj_AlbersConicalEqualAreaFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                                Kerr_ErrorReport **err);
KPRJ_API void kprj_AlbersConicalEqualAreaToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                              Kerr_ErrorReport **err);
KPRJ_API void *kprj_AlbersConicalEqualAreaCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_AlbersConicalEqualAreaProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                               Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_LambertConformalConicInit(KINT_INITTOOLKITDATA *context,
                                                            const Kprj_ProParameters *parameters,
                                                            Kerr_ErrorReport **err);
KPRJ_API void kprj_LambertConformalConicFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                               Kerr_ErrorReport **err);
KPRJ_API void kprj_LambertConformalConicToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                             Kerr_ErrorReport **err);
KPRJ_API void *kprj_LambertConformalConicCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_LambertConformalConicProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                              Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_EquidistantConicInit(KINT_INITTOOLKITDATA *context,
                                                       const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_EquidistantConicFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                          Kerr_ErrorReport **err);
KPRJ_API void kprj_EquidistantConicToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                        Kerr_ErrorReport **err);
KPRJ_API void *kprj_EquidistantConicCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_EquidistantConicProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                         Kerr_ErrorReport **err);
/* Projection 67: 2 latitude of origin (the standard parallel), 3 central
 * meridian, 4 scale, 5 and 6 false easting and northing; a latitude or a
 * scale of 0 is refused with 84. Its inverse, copy and comparison report
 * under projection 4's names with numbers of their own. */
KPRJ_API Kprj_MapProjection *kprj_LambertConformalConicSSPInit(KINT_INITTOOLKITDATA *context,
                                                               const Kprj_ProParameters *parameters,
                                                               Kerr_ErrorReport **err);
KPRJ_API void kprj_LambertConformalConicSSPFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                                  Kerr_ErrorReport **err);

/* ---- Cylindricals: Mercator (5), equirectangular (17), Miller (18),
 * oblique Mercator (20), MTM (22) ----
 * Mercator: 4 central meridian, 5 latitude of true scale, 6 and 7 false
 * easting and northing; the poles give (NaN, NaN). Equirectangular (4, 5,
 * 6, 7) and Miller (4, 6, 7) work on the spheroid's radius. */
KPRJ_API Kprj_MapProjection *kprj_MercatorInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                               Kerr_ErrorReport **err);
KPRJ_API void kprj_MercatorFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                  Kerr_ErrorReport **err);
KPRJ_API void kprj_MercatorToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                Kerr_ErrorReport **err);
KPRJ_API void *kprj_MercatorCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_MercatorProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                 Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_EquirectangularInit(KINT_INITTOOLKITDATA *context,
                                                      const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_EquirectangularFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                         Kerr_ErrorReport **err);
KPRJ_API void kprj_EquirectangularToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                       Kerr_ErrorReport **err);
KPRJ_API void *kprj_EquirectangularCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_EquirectangularProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                        Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_MillerCylindricalInit(KINT_INITTOOLKITDATA *context,
                                                        const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_MillerCylindricalFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                           Kerr_ErrorReport **err);
KPRJ_API void kprj_MillerCylindricalToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                         Kerr_ErrorReport **err);
KPRJ_API void *kprj_MillerCylindricalCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_MillerCylindricalProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                          Kerr_ErrorReport **err);
/* Oblique Mercator: 2 scale, 5 latitude of the centre, 6 and 7 false
 * easting and northing, 12 the form: not 0 the azimuth form (3 azimuth of
 * the central line, 4 longitude of the centre), 0 the two-point form (8 to
 * 11: longitude and latitude of two points of the central line); at least
 * 13 entries. */
KPRJ_API Kprj_MapProjection *kprj_ObliqueMercatorInit(KINT_INITTOOLKITDATA *context,
                                                      const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_ObliqueMercatorFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                         Kerr_ErrorReport **err);
KPRJ_API void kprj_ObliqueMercatorToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                       Kerr_ErrorReport **err);
KPRJ_API void *kprj_ObliqueMercatorCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_ObliqueMercatorProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                        Kerr_ErrorReport **err);
/* MTM: only 6 and 7 (false easting and northing) are read; it has no
 * parameters-equal operation. */
KPRJ_API Kprj_MapProjection *kprj_MTMInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                          Kerr_ErrorReport **err);
KPRJ_API void kprj_MTMFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err);
KPRJ_API void kprj_MTMToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err);
KPRJ_API void *kprj_MTMCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);

/* ---- Mercator variants: pseudo-Mercator (68), Mercator variant A (69);
 * Hotine oblique Mercator variant A (70) is reached through the dispatch
 * only ----
 * Pseudo-Mercator: 4 central meridian, 5 latitude (compared, not used), 6
 * and 7 false easting and northing; the spherical formulas on the
 * semi-major axis, longitudes not wrapped, the poles give (NaN, NaN).
 * Mercator variant A: 2 scale factor at the equator, 4 central meridian, 5
 * (compared, not used), 6 and 7 false easting and northing. Hotine: 2 scale
 * on the initial line, 3 its azimuth at the centre, 4 and 5 the centre, 6
 * and 7 false easting and northing, 8 the angle from the rectified to the
 * skew grid; at least 9 entries. */
KPRJ_API Kprj_MapProjection *kprj_PseudoMercatorInit(KINT_INITTOOLKITDATA *context,
                                                     const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_PseudoMercatorFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                        Kerr_ErrorReport **err);
KPRJ_API void kprj_PseudoMercatorToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                      Kerr_ErrorReport **err);
KPRJ_API void *kprj_PseudoMercatorCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_PseudoMercatorProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                       Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_MercatorVariantAInit(KINT_INITTOOLKITDATA *context,
                                                       const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_MercatorVariantAFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                          Kerr_ErrorReport **err);
KPRJ_API void kprj_MercatorVariantAToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                        Kerr_ErrorReport **err);
KPRJ_API void *kprj_MercatorVariantACopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_MercatorVariantAProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                         Kerr_ErrorReport **err);

/* ---- Space oblique Mercator: generic (25), Landsat (21), ESOM (23) ----
 * The parameter block the three share (ESOM's whole block; the generic
 * block adds the start flag): the semi-major axis, false easting and
 * northing, the spheroid's eSquared as stored, the orbit constants, the
 * series coefficients, sin and cos of the inclination, the period over a
 * day and the longitude of the ascending node. */
typedef struct {
  double a, x0, y0, es, q, t, u, w, xj, b, a2, a4, c1, c3, sa, ca, p21, lon0;
} Kprj_SOMBlock;
/* The five Fourier coefficients of the series. */
typedef struct {
  double b, a2, a4, c1, c3;
} Kprj_SOMSeries;
/* The coefficients by Simpson's rule over 0°, 9°, ..., 90° from the
 * block's q, t, w, xj, sa, ca and p21. Reports nothing; a NULL block or
 * result leaves nothing written. */
KPRJ_API void kprj_SOMSeriesCoefficients(const Kprj_SOMBlock *block, Kerr_ErrorReport **err, Kprj_SOMSeries *result);
/* Generic: at least 13 entries; 12 the mode: 0 orbit constants (3
 * inclination, 4 longitude of the ascending node, 8 period in minutes, 10
 * start flag), else a Landsat satellite (2) and path (3), truncated; 6 and
 * 7 false easting and northing. x is along the track. The forward and
 * inverse stop after 50 iterations with 4 "Too many iterations for SOM
 * forward (inverse) transformation, point # <index>:  <input x>, <input y>". */
KPRJ_API Kprj_MapProjection *kprj_SOMGenericInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                 Kerr_ErrorReport **err);
KPRJ_API void kprj_SOMGenericFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                    Kerr_ErrorReport **err);
KPRJ_API void kprj_SOMGenericToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                  Kerr_ErrorReport **err);
KPRJ_API void *kprj_SOMGenericCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_SOMGenericProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                   Kerr_ErrorReport **err);
/* Landsat: at least 6 entries, 4 satellite and 5 path; built as the generic
 * projection of that satellite and path without false easting and
 * northing. Compared by satellite, path and entry 6 where both have it. */
KPRJ_API Kprj_MapProjection *kprj_SOMInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                          Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_SOMProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                            Kerr_ErrorReport **err);
/* ESOM: 4 satellite and 5 path (truncated), 6 and 7 false easting and
 * northing; y is along the track. No parameters-equal operation. */
KPRJ_API Kprj_MapProjection *kprj_ESOMInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                           Kerr_ErrorReport **err);
KPRJ_API void kprj_ESOMFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                              Kerr_ErrorReport **err);
KPRJ_API void kprj_ESOMToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err);
KPRJ_API void *kprj_ESOMCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);

/* ---- Alaska Conformal (26) ----
 * 6 and 7 false easting and northing; the centre (-152°, 64°), the series
 * and the eccentricity are fixed, only the semi-major axis comes from the
 * spheroid. The inverse stops after 20 steps of either iteration with 4
 * "Too many iterations for Alaska Conformal inverse transformation, point #
 * <index>:  <x>, <y>". */
KPRJ_API Kprj_MapProjection *kprj_AlaskaConformalInit(KINT_INITTOOLKITDATA *context,
                                                      const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API void kprj_AlaskaConformalFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                         Kerr_ErrorReport **err);
KPRJ_API void kprj_AlaskaConformalToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                       Kerr_ErrorReport **err);
KPRJ_API void *kprj_AlaskaConformalCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_AlaskaConformalProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                        Kerr_ErrorReport **err);

/* ---- Azimuthals: Lambert equal area (11), equidistant (12), gnomonic (13),
 * orthographic (14), general vertical near-side perspective (15) ----
 * All: 4 and 5 the centre, 6 and 7 false easting and northing, on the
 * spheroid's radius; 11 on the ellipsoid when entry 8 is 2 (at least 9
 * entries); 15 reads the height of the perspective point in entry 2. */
KPRJ_API Kprj_MapProjection *kprj_LambertAzimuthalEqual_AreaInit(KINT_INITTOOLKITDATA *context,
                                                                 const Kprj_ProParameters *parameters,
                                                                 Kerr_ErrorReport **err);
KPRJ_API void kprj_LambertAzimuthalEqual_AreaFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                                    Kerr_ErrorReport **err);
KPRJ_API void kprj_LambertAzimuthalEqual_AreaToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                                  Kerr_ErrorReport **err);
KPRJ_API void *kprj_LambertAzimuthalEqual_AreaCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_LambertAzimuthalEqual_AreaProParametersEqual(const Kprj_ProParameters *a,
                                                                   const Kprj_ProParameters *b, Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_AzimuthalEquidistantInit(KINT_INITTOOLKITDATA *context,
                                                           const Kprj_ProParameters *parameters,
                                                           Kerr_ErrorReport **err);
KPRJ_API void kprj_AzimuthalEquidistantFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                              Kerr_ErrorReport **err);
KPRJ_API void kprj_AzimuthalEquidistantToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                            Kerr_ErrorReport **err);
KPRJ_API void *kprj_AzimuthalEquidistantCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_AzimuthalEquidistantProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                             Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_GnomonicInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                               Kerr_ErrorReport **err);
KPRJ_API void kprj_GnomonicFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                  Kerr_ErrorReport **err);
KPRJ_API void kprj_GnomonicToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                Kerr_ErrorReport **err);
KPRJ_API void *kprj_GnomonicCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_GnomonicProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                 Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_OrthographicInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                   Kerr_ErrorReport **err);
KPRJ_API void kprj_OrthographicFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                      Kerr_ErrorReport **err);
KPRJ_API void kprj_OrthographicToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                    Kerr_ErrorReport **err);
KPRJ_API void *kprj_OrthographicCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_OrthographicProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                     Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjection *kprj_GeneralVerticalNear_SidePerspectiveInit(KINT_INITTOOLKITDATA *context,
                                                                          const Kprj_ProParameters *parameters,
                                                                          Kerr_ErrorReport **err);
KPRJ_API void kprj_GeneralVerticalNear_SidePerspectiveFromLL(const Kprj_Point *in, void *block, Kprj_Point *out,
                                                             int32_t count, Kerr_ErrorReport **err);
KPRJ_API void kprj_GeneralVerticalNear_SidePerspectiveToLL(const Kprj_Point *in, void *block, Kprj_Point *out,
                                                           int32_t count, Kerr_ErrorReport **err);
KPRJ_API void *kprj_GeneralVerticalNear_SidePerspectiveCopyParameters(const void *source, void *target,
                                                                      Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_GeneralVerticalNear_SidePerspectiveProParametersEqual(const Kprj_ProParameters *a,
                                                                            const Kprj_ProParameters *b,
                                                                            Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
