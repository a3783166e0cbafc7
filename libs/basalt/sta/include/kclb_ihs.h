/* The colour libraries' colour model: red, green and blue fractions to
 * intensity, hue and saturation and back, in the two-value (double
 * hexcone) model of the pixel kernels (kgda_colour.h): hue in degrees with
 * blue at 0, red at 120 and green at 240; intensity and saturation
 * fractions. Both compute in double, clamp nothing, never fail and keep no
 * state; a NULL result address is skipped. */
#ifndef BASALT_KCLB_IHS_H
#define BASALT_KCLB_IHS_H

#include "ktxt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Intensity (midpoint of the largest and the smallest fraction), hue (0 for
 * a grey, else in [0, 360) for fractions in 0..1) and saturation. */
BASALT_API void kclb_RgbToIhs(double red, double green, double blue, double *intensity, double *hue,
                              double *saturation);

/* Red, green and blue of an intensity, a hue in degrees and a saturation.
 * A hue above 360 is first reduced to hue - 360 * floor(hue / 360) (360
 * itself stays); a hue below 0 takes the components of the first sector's
 * rows unreduced. */
BASALT_API void kclb_IhsToRgb(double intensity, double hue, double saturation, double *red, double *green,
                              double *blue);

#ifdef __cplusplus
}
#endif

#endif
