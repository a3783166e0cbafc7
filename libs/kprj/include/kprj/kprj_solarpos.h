/* The sun's position for a place and a moment.
 *
 * ComputeSunPos gives the sun's azimuth (degrees from north through east,
 * 0 to 360) and elevation (degrees above the horizon, without refraction)
 * for a moment in universal time and a place in degrees (latitude north,
 * longitude east positive). The computation is the approximate solar
 * position of the astronomical almanac in Michalsky's formulation (day
 * count from 1949, epoch 2000 January 1.5), good to about 0.01 degrees
 * between 1950 and 2050. Both outputs are set to 0 first. When the sun
 * stands at the zenith the azimuth is 0. No shared state: any thread may
 * call it. */
#ifndef KPRJ_SOLARPOS_H
#define KPRJ_SOLARPOS_H

#include "kprj_build.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

KPRJ_API void ComputeSunPos(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                            double latitude, double longitude, double *azimuth, double *elevation);

#ifdef __cplusplus
}
#endif

#endif
