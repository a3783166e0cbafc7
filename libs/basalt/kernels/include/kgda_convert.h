/* The pixel converters: the toolkit's one rule for changing a pixel value's
 * type, as four constant tables of run functions and two checked entry
 * points.
 *
 * Value rules (every filled converter slot follows them, to the bit):
 *   - integers saturate to the destination's range, never wrap;
 *   - a real value bound for an integer type: NaN gives the maximum, values
 *     are clamped to the range, then rounded half away from zero (x + 0.5 or
 *     x - 0.5 formed in double, truncated toward zero);
 *   - a complex value bound for a real or integer type counts by its modulus
 *     sqrt(re*re + im*im), formed in double;
 *   - to f32 the nearest value (ties to even), to f64 the exact value; a real
 *     value made complex gets the imaginary part +0; complex to complex
 *     converts each part;
 *   - strings convert only into strings: each destination element, which
 *     must be NULL or a heap text, is replaced by its own copy of the source
 *     text (kstr_StringCopy); a NULL source element frees the destination's
 *     text and leaves NULL.
 * A string element is a pointer to a heap text of the build's text type.
 *
 * The tables are constant data, complete at load time; the converters and
 * fillers take no locks, keep no state and touch only the runs they are
 * given, so any number of calls may run at once on different destinations.
 * Runs of a converter must not overlap. */
#ifndef BASALT_KGDA_CONVERT_H
#define BASALT_KGDA_CONVERT_H

#include "kerr.h"
#include "kgda_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Converts elements 0 to count - 1 of the source run into the destination
 * run, in order; returns count. A count of 0 or less does nothing. */
typedef int (*Kgda_ConvertFunction)(const void *source, void *destination, int count);
/* The same with element increments (0 and negative allowed): element i is
 * read at source + i * sourceIncrement and written at destination +
 * i * destinationIncrement elements. Returns count. */
typedef int (*Kgda_ConvertIncFunction)(const void *source, void *destination, int count, int sourceIncrement,
                                       int destinationIncrement);
/* Writes count copies of the element at value (of the entry's pixel type;
 * for strings, a pointer to the text pointer) into elements 0 to count - 1,
 * bit for bit; returns 0. A count of 0 or less writes nothing. */
typedef int (*Kgda_FillFunction)(void *destination, const void *value, int count);
/* The same at elements 0, increment, 2 * increment, ...; returns 0. */
typedef int (*Kgda_FillIncFunction)(void *destination, const void *value, int count, int increment);

/* Slots per converter row: one per destination pixel type plus one empty. */
#define KGDA_CONVERT_SLOTS 15

/* ---- The tables ---- */

/* The converter table: 14 row pointers (one per source pixel type) of 15
 * slots (one per destination pixel type, then an empty one), so the
 * converter of a pair is table[source][destination]. Every pair among u1 to
 * c128 and string to string is filled; the pairs between string and a
 * numeric type and every 15th slot are NULL. */
BASALT_API const Kgda_ConvertFunction *const *kmsc_AddressOf_kgda_Convert(void);
/* The strided converters, in the same shape with the same empty slots. */
BASALT_API const Kgda_ConvertIncFunction *const *kmsc_AddressOf_kgda_ConvertInc(void);
/* 14 fillers, one per pixel type, all filled. */
BASALT_API const Kgda_FillFunction *kmsc_AddressOf_kgda_Fill(void);
/* 14 strided fillers, one per pixel type, all filled. */
BASALT_API const Kgda_FillIncFunction *kmsc_AddressOf_kgda_FillInc(void);

/* ---- Checked entry points ---- */

/* Converts count adjacent elements through the converter table and returns
 * count. Without a report slot it converts nothing and returns 0. Else the
 * slot is cleared, and on failure it returns 0, writes nothing and leaves a
 * report of "kdga_ConvertPixels" (severity 2, no cause), in this order:
 *   1 "Invalid source pointer", 2 "Invalid destination",
 *   3 "Invalid source pixel type", 4 "Invalid destination pixel type"
 *     (types are checked as unsigned numbers, so negative ones fail),
 *   5 "Invalid conversion" (between string and a numeric type),
 *   6 "Invalid count" (below 0). */
BASALT_API int kgda_ConvertPixels(void *destination, Kgda_PixelType destinationType, const void *source,
                                  Kgda_PixelType sourceType, int count, Kerr_ErrorReport **err);
/* Fills count adjacent elements with the element at value through the
 * filler table. Returns 0 in every case; success is an empty slot. On
 * failure it writes nothing and leaves a report of "kgda_FillPixels"
 * (severity 2, no cause), in this order: 1 "Invalid pointer", 2 "Invalid
 * pixel type", 3 "Invalid value pointer", 4 "Invalid count" (below 0).
 * Without a report slot it runs the same checks and fills the valid
 * requests, reporting nothing. */
BASALT_API int kgda_FillPixels(void *destination, Kgda_PixelType type, const void *value, int count,
                               Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
