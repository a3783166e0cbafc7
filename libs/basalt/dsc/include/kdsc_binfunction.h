/* Bin functions: a map from real values to bin numbers and from a bin
 * number back to the value range [low, high) it covers.
 *
 * A record shows a window of its kind's bins: the kind knows origBinCount
 * bins, numbered from 0, and the record shows binCount of them starting at
 * startBin. Every bin number that crosses this interface is relative to the
 * window; the kind's methods see absolute numbers. Apply gives -1 below the
 * window and binCount at or above its end.
 *
 * Kinds. A kind is a method set of eleven slots, built from the exports
 * prefix + "BinFunction" + method of a library and kept for the life of the
 * process by the "BinFunctions" instance manager. This library exports five
 * kinds (kdsc_BF<Kind>BinFunction<Method>): "Direct", "Linear",
 * "Logarithmic (Toolkit)", "Explicit" and "Unique Value". The title
 * "IBinFunction (Wrapped COM Object)" names a kind of an outside COM library,
 * which does not exist on this platform: opening it fails with the
 * instance manager's report.
 *
 * The older flat form. The record's first six fields are the older form of
 * a bin function (bin count, type, limits, a limit table). Kinds that can
 * express themselves so keep them in step (their BCSyncOld method). A
 * record whose self field holds its own address is current; any other is of
 * the older form and only its first six fields count. Such a record must
 * still be a block of sizeof(Kdsc_BinFunction) bytes (its self word is read;
 * zero-filled is right), and every operation accepts it: it is converted to
 * a temporary current record first (kdsc_BinFunctionBCCheck).
 *
 * Ownership: records returned here are the caller's and are freed with
 * kdsc_BinFunctionDelete; arrays and strings returned are freed with
 * kmsc_HeapFree; base data passed in stay the caller's. Reports follow
 * kerr.h (slot last, may be NULL, cleared on entry, severity 2), numbered
 * by failure site.
 *
 * Threads: records take no locks. Any number of threads may read one
 * record while nobody narrows or deletes it. */
#ifndef BASALT_KDSC_BINFUNCTION_H
#define BASALT_KDSC_BINFUNCTION_H

#include "kdll.h"
#include "kerr.h"
#include "kgda.h"
#include "khfa.h"
#include "kmif.h"
#include "ktxt.h"

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Older-form types (binFunctionType). */
enum {
  KDSC_BIN_NONE = -1, /* the kind keeps no older-form fields */
  KDSC_BIN_DIRECT = 0,
  KDSC_BIN_LINEAR = 1,
  KDSC_BIN_LOGARITHMIC = 2,
  KDSC_BIN_EXPLICIT = 3
};

struct Kdsc_BinFunctionMethods;

/* The bin-function record (zero-filled toolkit-heap block). */
typedef struct Kdsc_BinFunction {
  /* The older form; the host record of the design "Kdsc_BinFunction" is
   * its first five fields. */
  int32_t numBins;          /* older-form bin count; origBinCount in a current record */
  int32_t binFunctionType;  /* KDSC_BIN_* */
  double minLimit;          /* older-form lowest value */
  double maxLimit;          /* older-form highest value */
  Kgda_BaseData *binLimits; /* older-form limit table (f64), owned; NULL when none */
  int32_t limitsType;       /* 0 in every record made here */
  /* The current form. */
  struct Kdsc_BinFunction *self;             /* the record's own address */
  struct Kdsc_BinFunctionMethods *functions; /* the kind, shared, never freed */
  Ktxt_TChar *title;                         /* the kind's title, owned */
  void *binFunction;                         /* the kind object, owned (freed by Destroy) */
  int32_t origBinCount;                      /* bins of the kind */
  int32_t startBin;                          /* first bin of the window, >= 0 */
  int32_t binCount;                          /* bins of the window, >= 1 */
} Kdsc_BinFunction;

/* ---- Kind methods ---- */

/* Create: (bin count, the caller's variable arguments) -> kind object. */
typedef void *(*Kdsc_BinFunctionCreateMethod)(uint32_t binCount, va_list *args);
/* With a kind object writes the record's older-form fields; with NULL
 * releases what it put there. Negative on failure. */
typedef int (*Kdsc_BinFunctionBCSyncOldMethod)(void *kind, Kdsc_BinFunction *record);
/* The kind object as MIF bytes, dictionary text and design name (new heap
 * blocks of the caller); the byte count, or -1. */
typedef int32_t (*Kdsc_BinFunctionConvertToMIFMethod)(void *kind, void **bytes, Ktxt_TChar **dictionary,
                                                      Ktxt_TChar **typeName);
/* A new kind object from the three parts; 0, or -1. */
typedef int32_t (*Kdsc_BinFunctionConvertFromMIFMethod)(const void *bytes, const Ktxt_TChar *dictionary,
                                                        const Ktxt_TChar *typeName, void **kind);
typedef void *(*Kdsc_BinFunctionCopyMethod)(void *kind);
typedef void (*Kdsc_BinFunctionPrintMethod)(void *kind);
typedef void (*Kdsc_BinFunctionDestroyMethod)(void *kind);
/* Non-zero when the two kind objects are the same function. */
typedef int (*Kdsc_BinFunctionIsSameMethod)(void *a, void *b);
/* -1 below the kind's range, its bin count N at or above it, else 0..N-1. */
typedef int (*Kdsc_BinFunctionApplyMethod)(void *kind, double value);
/* The range low <= value < high of an absolute bin; either pointer may be
 * NULL. The result is not used. */
typedef int (*Kdsc_BinFunctionApplyInverseMethod)(void *kind, int bin, double *low, double *high);

/* The method set of a kind (toolkit-heap record, slots in this order). */
typedef struct Kdsc_BinFunctionMethods {
  Ktxt_TChar *name;                                    /* copy of the instance key; messages name the kind by it */
  Kdsc_BinFunctionCreateMethod Create;                 /* may be NULL */
  Kdsc_BinFunctionBCSyncOldMethod BCSyncOld;           /* may be NULL */
  Kdsc_BinFunctionConvertToMIFMethod ConvertToMIF;     /* may be NULL */
  Kdsc_BinFunctionConvertFromMIFMethod ConvertFromMIF; /* required */
  Kdsc_BinFunctionCopyMethod Copy;                     /* required */
  Kdsc_BinFunctionPrintMethod Print;                   /* may be NULL */
  Kdsc_BinFunctionDestroyMethod Destroy;               /* required */
  Kdsc_BinFunctionIsSameMethod IsSame;                 /* required */
  Kdsc_BinFunctionApplyMethod Apply;                   /* required */
  Kdsc_BinFunctionApplyInverseMethod ApplyInverse;     /* required */
} Kdsc_BinFunctionMethods;

/* The kind (library, prefix) through "BinFunctions": built on the first
 * open of the pair, shared by every later one, never closed. flag non-zero
 * lets a library without prefix + "BinFunctionApply" offer its methods
 * under their bare names; a library with them gives the same set under
 * either flag. "BasaltU.dll" (and "Basalt.dll") is this library.
 * NULL without a report when the library offers no Apply; NULL with
 * "kdsc_BinFunctionMethodsOpen" 4427 when the library or the set could not
 * be made. */
BASALT_API Kdsc_BinFunctionMethods *kdsc_BinFunctionMethodsOpen(const Ktxt_TChar *library, const Ktxt_TChar *prefix,
                                                                int flag, Kerr_ErrorReport **err);
/* The builder handed to the instance manager. */
BASALT_API Kdsc_BinFunctionMethods *kdsc_BinFunctionMethodsCreate(const Ktxt_TChar *instanceKey, _kdll_Handle *library,
                                                                  const Ktxt_TChar *prefix, long flag,
                                                                  Kerr_ErrorReport **err);

/* ---- Creation ---- */

/* A new record of the kind titled title with binCount (> 0) bins; the
 * kind's own arguments follow the slot: Direct (double minimum), Linear and
 * Logarithmic (double minimum, double maximum), Explicit (Kgda_BaseData *
 * of at least binCount + 1 limits), Unique Value (Kgda_BaseData * of at
 * least binCount values). */
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateFromTitle(const Ktxt_TChar *title, unsigned int binCount,
                                                             Kerr_ErrorReport **err, ...);
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateFromTitleInternal(const Ktxt_TChar *title, unsigned int binCount,
                                                                     va_list *args, Kerr_ErrorReport **err);
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateDirect(double minimum, int binCount, Kerr_ErrorReport **err);
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateLinear(double minimum, double maximum, int binCount,
                                                          Kerr_ErrorReport **err);
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateLogarithm(double minimum, double maximum, int binCount,
                                                             Kerr_ErrorReport **err);
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateExplicit(Kgda_BaseData *limits, int binCount,
                                                            Kerr_ErrorReport **err);
/* A new record from a MIF-able object of design "Kdsc_BinFunction" or
 * "Kdsc_BinFunction840". */
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreate(void *object, KMIF_DESIGN *design, Kerr_ErrorReport **err);
/* *out = a new record from the object, or NULL (also for a NULL object,
 * without a report). Values are checked: a stored window or limit table
 * that does not fit its kind is refused with a report. */
BASALT_API void kdsc_BinFunctionConvertFromMIFable(Kdsc_BinFunction **out, void *object, KMIF_DESIGN *design,
                                                   Kerr_ErrorReport **err);
/* A new record copying source (the source is not changed). With a
 * destination: a current destination gets the copy's contents (its old
 * contents are released) and is returned; an older-form destination gets
 * the copy's older-form fields (its old limit table is released) and is
 * returned. */
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCopy(Kdsc_BinFunction *source, Kdsc_BinFunction *destination,
                                                  Kerr_ErrorReport **err);

/* ---- Queries (no report slot) ---- */

BASALT_API int kdsc_BinFunctionBinCount(const Kdsc_BinFunction *bf);
BASALT_API int kdsc_BinFunctionType(const Kdsc_BinFunction *bf);
BASALT_API int kdsc_BinFunctionTypeFromTitle(const Kdsc_BinFunction *bf);
BASALT_API int kdsc_BinFunctionLimitsType(const Kdsc_BinFunction *bf);
BASALT_API double kdsc_BinFunctionMinLimit(const Kdsc_BinFunction *bf);
BASALT_API double kdsc_BinFunctionMaxLimit(const Kdsc_BinFunction *bf);
/* 1 when a and b are the same function over the same window, else 0. An
 * older-form record is compared as the current record it converts to (0
 * when it does not convert). */
BASALT_API int kdsc_BinFunctionIsSame(const Kdsc_BinFunction *a, const Kdsc_BinFunction *b);
BASALT_API Ktxt_TChar *kdsc_BinFunctionTitle(Kdsc_BinFunction *bf, Kerr_ErrorReport **err);
BASALT_API void kdsc_BinFunctionPrint(Kdsc_BinFunction *bf);

/* ---- Mapping ---- */

/* The window bin of value; -2 on failure. */
BASALT_API int kdsc_BinFunctionApply(Kdsc_BinFunction *bf, double value, Kerr_ErrorReport **err);
BASALT_API void kdsc_BinFunctionApplyInverse(Kdsc_BinFunction *bf, int bin, double *low, double *high,
                                             Kerr_ErrorReport **err);
/* Bins every value of source into destination (u8..s32, f32, f64): lowFill
 * below the window, highFill at or above its end; u8/s8 and u16/s16 store
 * the low 8 or 16 bits. With a u8 mask only elements whose mask byte is
 * non-zero are written. Matrix arrays and source windows are refused. */
BASALT_API void kdsc_BinFunctionApplyToValues(Kdsc_BinFunction *bf, Kgda_BaseData *source, int lowFill, int highFill,
                                              Kgda_BaseData *mask, Kgda_BaseData *destination, Kerr_ErrorReport **err);
/* The low and high edges of the bins in bins (either destination may be
 * NULL); bins outside the window give NaN. */
BASALT_API void kdsc_BinFunctionApplyInverseToValues(Kdsc_BinFunction *bf, Kgda_BaseData *bins, Kgda_BaseData *mask,
                                                     Kgda_BaseData *lowDestination, Kgda_BaseData *highDestination,
                                                     Kerr_ErrorReport **err);
/* For each bin i < count of from, the bin of to holding exactly its values,
 * or -1; a new array, or NULL when no bin corresponds (or for bad
 * arguments, without a report). */
BASALT_API int *kdsc_BinFunctionTranslate(int count, Kdsc_BinFunction *from, Kdsc_BinFunction *to,
                                          Kgda_PixelType pixelType, Kerr_ErrorReport **err);

/* ---- Change and end ---- */

/* Narrows the window to count bins from first (relative to the window). */
BASALT_API void kdsc_BinFunctionBinCountModify(Kdsc_BinFunction *bf, int first, int count, Kerr_ErrorReport **err);
BASALT_API void kdsc_BinFunctionDelete(Kdsc_BinFunction *bf, Kerr_ErrorReport **err);
/* bf itself when current (or NULL); for an older-form record a new
 * temporary current record made from it (the caller deletes it). */
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionBCCheck(Kdsc_BinFunction *bf, Kerr_ErrorReport **err);

/* ---- Storage ---- */

/* *object = a new host record (kmif_ObjectFree) and *design = a new copy
 * of its design (kmif_DesignDestroy): "Kdsc_BinFunction" for a full window
 * of a kind with older-form fields, else "Kdsc_BinFunction840". */
BASALT_API void kdsc_BinFunctionConvertToMIFable(Kdsc_BinFunction *bf, void **object, KMIF_DESIGN **design,
                                                 Kerr_ErrorReport **err);
/* Reads the table node's "#Bin_Function#", else its "#Bin_Function840#". */
BASALT_API void kdsc_HFABinFunctionRead(Khfa_File *file, const Ktxt_TChar *nodePath, Kdsc_BinFunction **out,
                                        Kerr_ErrorReport **err);
/* Stores bf under the table node as the entry its stored form names. */
BASALT_API void kdsc_HFABinFunctionWrite(Khfa_File *file, const Ktxt_TChar *nodePath, Kdsc_BinFunction *bf,
                                         Kerr_ErrorReport **err);

/* Host form of the design "Kdsc_BinFunction840" (the windowed stored
 * form); the older stored form "Kdsc_BinFunction" is the record's first
 * five fields. */
typedef struct Kdsc_BinFunction840 {
  int32_t startBin;
  uint32_t binCount;
  uint32_t origBinCount;
  Kmif_MIFObject binFunction; /* the kind object, self-describing */
  Kmif_String title;
} Kdsc_BinFunction840;

/* ---- The built-in kinds' exports ---- */

#define KDSC_BF_DECLARE_KIND_(K)                                                                            \
  BASALT_API void *kdsc_BF##K##BinFunctionCreate(uint32_t binCount, va_list *args);                         \
  BASALT_API int32_t kdsc_BF##K##BinFunctionConvertToMIF(void *kind, void **bytes, Ktxt_TChar **dictionary, \
                                                         Ktxt_TChar **typeName);                            \
  BASALT_API int32_t kdsc_BF##K##BinFunctionConvertFromMIF(const void *bytes, const Ktxt_TChar *dictionary, \
                                                           const Ktxt_TChar *typeName, void **kind);        \
  BASALT_API void *kdsc_BF##K##BinFunctionCopy(void *kind);                                                 \
  BASALT_API void kdsc_BF##K##BinFunctionDestroy(void *kind);                                               \
  BASALT_API int kdsc_BF##K##BinFunctionIsSame(void *a, void *b);                                           \
  BASALT_API int kdsc_BF##K##BinFunctionApply(void *kind, double value);                                    \
  BASALT_API int kdsc_BF##K##BinFunctionApplyInverse(void *kind, int bin, double *low, double *high);
KDSC_BF_DECLARE_KIND_(Direct)
KDSC_BF_DECLARE_KIND_(Linear)
KDSC_BF_DECLARE_KIND_(LogarithmicTK)
KDSC_BF_DECLARE_KIND_(Explicit)
KDSC_BF_DECLARE_KIND_(Unique)
#undef KDSC_BF_DECLARE_KIND_
BASALT_API int kdsc_BFDirectBinFunctionBCSyncOld(void *kind, Kdsc_BinFunction *record);
BASALT_API int kdsc_BFLinearBinFunctionBCSyncOld(void *kind, Kdsc_BinFunction *record);
BASALT_API int kdsc_BFLogarithmicTKBinFunctionBCSyncOld(void *kind, Kdsc_BinFunction *record);
BASALT_API int kdsc_BFExplicitBinFunctionBCSyncOld(void *kind, Kdsc_BinFunction *record);

#ifdef __cplusplus
}
#endif

#endif
