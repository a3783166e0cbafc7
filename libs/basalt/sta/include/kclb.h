/* Colour libraries and level slices.
 *
 * A colour library is an ordered list of named colours with a title, kept
 * in a small text file:
 *
 *   title "Earth tones"
 *
 *   "sand" 194 178 128
 *   "clay" 182 106 80 255 2
 *
 * Each colour line is a quoted name and the red, green and blue components
 * as integers 0 to 255 (value * 255, truncated); a colour whose extraCount
 * is above 1 also carries its fourth component and extraCount, five integers
 * in all. In memory the components are fractions (file integer / 255); the
 * reader does not clamp them. Files are UTF-8 text. A name that the reader
 * could not give back as written (one holding a double quote, a backslash
 * or a line break) is refused by the writer.
 *
 * Level slices are colour tables of N entries that run through L levels
 * (entry i takes level trunc(i * L / N)) from one colour to another: in the
 * intensity-hue-saturation model (kclb_ihs.h), in RGB, at random, along the
 * rainbow, or spaced so that each level covers an equal share of a
 * histogram. Each returns a new stack of three f64 table layers (red, green
 * and blue) of N rows, freed with kgda_BaseDataStackDelete.
 *
 * Reports follow kerr.h (slot last, severity 2), with one difference for
 * the level slices: they do not clear the slot, and return NULL at once,
 * doing nothing, when it already holds a report. A library is used by one
 * thread at a time; the random slice's generator is process-wide and
 * locked. */
#ifndef BASALT_KCLB_H
#define BASALT_KCLB_H

#include "kclb_ihs.h"
#include "kerr.h"
#include "kgda_kernel_types.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One named colour (toolkit heap). */
typedef struct _Kclb_Color {
  struct _Kclb_Color *next; /* links in the library's list; NULL outside one */
  struct _Kclb_Color *prev;
  Ktxt_TChar *name; /* owned copy */
  double red;       /* 0 .. 1 as stored */
  double green;
  double blue;
  double extra;        /* a fourth component; 1.0 for a new colour */
  uint16_t extraCount; /* 1 for a new colour; above 1 the file line has five integers */
} Kclb_Color;

/* A colour library (toolkit heap, zero-filled at creation). */
typedef struct _Kclb_ColorLibrary {
  Ktxt_TChar *fileName; /* the path it was parsed from; NULL when made in memory */
  Ktxt_TChar *name;     /* the title */
  void *reserved;       /* NULL; not read */
  void *reserved2;      /* NULL; adding a colour sets it to NULL again */
  int32_t count;
  Kclb_Color *first; /* the colours in insertion order */
  Kclb_Color *last;
  Kclb_Color *cachedColor; /* the colour last found by index, and its index (-1: none) */
  int32_t cachedIndex;
} Kclb_ColorLibrary;

/* ---- Colours ---- */

/* A new unlinked colour (extra 1.0, extraCount 1); NULL with
 * "kclb_ColorCreate" 1 "Cannot allocate memory". */
BASALT_API Kclb_Color *kclb_ColorCreate(const Ktxt_TChar *name, double red, double green, double blue,
                                        Kerr_ErrorReport **err);
/* A new unlinked copy of every field; NULL for NULL or when memory runs
 * out. */
BASALT_API Kclb_Color *kclb_ColorCopy(const Kclb_Color *color);
/* Frees the name and the colour; it is not unlinked from a library. */
BASALT_API void kclb_ColorDelete(Kclb_Color *color, Kerr_ErrorReport **err);
/* Replaces the name with a copy (NULL: no name); a NULL colour is ignored,
 * and so is a copy that cannot be made (the old name stays). */
BASALT_API void kclb_ColorRename(Kclb_Color *color, const Ktxt_TChar *name, Kerr_ErrorReport **err);
BASALT_API void kclb_ColorNameSet(Kclb_Color *color, const Ktxt_TChar *name, Kerr_ErrorReport **err);

/* ---- Libraries ---- */

/* A new empty library; NULL with "kclb_ColorLibraryCreate" 1 "Cannot
 * allocate memory". */
BASALT_API Kclb_ColorLibrary *kclb_ColorLibraryCreate(Kerr_ErrorReport **err);
/* Replaces the title with a copy, as kclb_ColorRename does. */
BASALT_API void kclb_ColorLibraryRename(Kclb_ColorLibrary *library, const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* Appends the colour, which the library then owns, and resets the index
 * cache; NULL arguments are ignored. */
BASALT_API void kclb_ColorLibraryAddColor(Kclb_ColorLibrary *library, Kclb_Color *color, Kerr_ErrorReport **err);
/* The first colour of that name (exact, case-sensitive); NULL when none or
 * an argument is NULL. */
BASALT_API Kclb_Color *kclb_ColorLibraryFindColor(Kclb_ColorLibrary *library, const Ktxt_TChar *name,
                                                  Kerr_ErrorReport **err);
/* The colour at the 0-based index in insertion order; NULL outside
 * 0 .. count - 1. Remembers the colour found, so a walk by rising index
 * moves on from it. */
BASALT_API Kclb_Color *kclb_ColorLibraryFindColorByIndex(Kclb_ColorLibrary *library, int32_t index,
                                                         Kerr_ErrorReport **err);
/* Unlinks and frees the first colour of that name and resets the index
 * cache; returns the library. */
BASALT_API Kclb_ColorLibrary *kclb_ColorLibraryDeleteColor(Kclb_ColorLibrary *library, const Ktxt_TChar *name,
                                                           Kerr_ErrorReport **err);
/* Frees every colour, the names and the library; NULL is accepted. */
BASALT_API void kclb_ColorLibraryDelete(Kclb_ColorLibrary *library, Kerr_ErrorReport **err);
/* Only clears the slot: the library stays alive (free it with
 * kclb_ColorLibraryDelete). */
BASALT_API void kclb_ColorLibraryClose(Kclb_ColorLibrary *library, Kerr_ErrorReport **err);

/* Finds fileName along the search list TLX_ETC_PATH (OSTRA_ETC_PATH in the
 * 8-bit build; default ".;./etc") and parses it. NULL on failure:
 * "kclb_ColorLibraryOpen" 1 "Error creating search list", 2 "Cannot find
 * colour library %s", 3 "Error parsing colour library %s" (cause
 * attached). */
BASALT_API Kclb_ColorLibrary *kclb_ColorLibraryOpen(const Ktxt_TChar *fileName, Kerr_ErrorReport **err);
/* Parses the library file at path. Its fileName is the path, and so is its
 * name unless the file has a title line. NULL on failure: "kclb_Parse" 1
 * "Cannot read %s", 2 "Error returned from klex_Parse" (the parser's
 * report, with the line, as cause: a syntax error, or "kclb_ColorCreate"
 * when memory ran out). */
BASALT_API Kclb_ColorLibrary *kclb_Parse(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* Writes the library to path: the title line, an empty line, one line per
 * colour. The file is written beside path under a temporary name, synced
 * and renamed into place, so an old file at path stays whole until the new
 * one is complete. Failures, after which path is as it was:
 * "kclb_ColorLibraryWrite" 1 "Bad argument", 2 "Name %s cannot be written
 * to a colour library" (a double quote, a backslash or a line break),
 * 3 "No temporary name beside %s", 4 "Error writing %s" (the file layer's
 * report as cause, or 6 "Short write on %s", 7 "Cannot sync %s"), 5 "Colour
 * %s has a component that a file cannot hold" (a component
 * whose file integer would be negative or beyond 2^31 - 1, or NaN: the
 * reader could not take it back). */
BASALT_API void kclb_ColorLibraryWrite(const Kclb_ColorLibrary *library, const Ktxt_TChar *path,
                                       Kerr_ErrorReport **err);

/* ---- Level slices ---- */

/* The hue paths of kclb_LevelSlice. Any other value goes straight from the
 * first colour's hue to the second's. */
#define KCLB_DIRECTION_SHORTER 0
#define KCLB_DIRECTION_LONGER 1
#define KCLB_DIRECTION_INCREASING 2
#define KCLB_DIRECTION_DECREASING 3

/* The kinds of kclb_EqualCountLevelSlice. */
#define KCLB_SLICE_IHS 0
#define KCLB_SLICE_RGB 1
#define KCLB_SLICE_RANDOM 2

/* count entries through levels levels from the colour from to the colour
 * to (red, green and blue fractions) in intensity, hue and saturation: the
 * hue moves along the path the direction picks, bent within each
 * 120-degree sector by the intensity. The last entry of a slice with as
 * many levels as entries is to. "kclb_LevelSlice" 1 "Invalid parameters"
 * (count or levels below 1), 2 "Out of memory", 3, 4 and 5 "Error creating
 * base data stack", 6 "Error converting ihs to rgb". */
BASALT_API Kgda_BaseDataStack *kclb_LevelSlice(int32_t count, int32_t levels, const double from[3], const double to[3],
                                               int32_t direction, Kerr_ErrorReport **err);
/* The same stepped evenly in red, green and blue. "kclb_RGBLevelSlice"
 * 1 "Invalid parameters", 3 "Error creating base data stack". */
BASALT_API Kgda_BaseDataStack *kclb_RGBLevelSlice(int32_t count, int32_t levels, const double from[3],
                                                  const double to[3], Kerr_ErrorReport **err);
/* levels runs of equal random colours: each new level draws red, green and
 * blue, each from two successive draws r1, r2 (0 .. 32767) of the
 * toolkit's generator as r1 / 2^15 + r2 / 2^30. The generator is one per
 * process, seeded 1 at start and never reseeded, so the slices of a fresh
 * process repeat. Reports as kclb_RGBLevelSlice, as "kclb_RandomLevelSlice". */
BASALT_API Kgda_BaseDataStack *kclb_RandomLevelSlice(int32_t count, int32_t levels, Kerr_ErrorReport **err);
/* kclb_LevelSlice from magenta to red the longer way round: magenta, blue,
 * cyan, green, yellow, red. "kclb_ROYGBIV" 1 "Error computing level
 * slice" (the slice's report as cause). */
BASALT_API Kgda_BaseDataStack *kclb_ROYGBIV(int32_t count, int32_t levels, Kerr_ErrorReport **err);
/* One colour per bin of the f64 histogram in layer 0 of histogram (M rows):
 * count colours of the kind (KCLB_SLICE_IHS with the direction, _RGB or
 * _RANDOM), each given to the bins that the histogram matching onto a flat
 * histogram of count bins sends to it, so every colour covers an equal
 * share of the counts. The result has M rows. "kclb_EqualCountLevelSlice"
 * 1 "Error creating desired histogram table", 2 "Error creating lookup
 * table" or "Error creating output base data stack", 3 "Out of memory",
 * 6 "Error matching histogram" or "Error in lookup", 7 "Error computing
 * level slice" (also a kind other than the three), 8 "Invalid parameters"
 * (no histogram layer). */
BASALT_API Kgda_BaseDataStack *kclb_EqualCountLevelSlice(Kgda_BaseDataStack *histogram, int32_t count,
                                                         const double from[3], const double to[3], int32_t kind,
                                                         int32_t direction, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
