/* Data arrays: the per-pixel-type tables, the base data's functions, stacks,
 * stack arrays (the operators' argument lists) and windows.
 *
 * The pixel types, the object types and the Kgda_BaseData record itself are
 * declared in kgda_types.h; this header adds what works on them. Every
 * pixel value that changes type goes through the converter table of
 * kgda_convert.h, so arrays follow the toolkit's one conversion rule.
 *
 * Ownership. A base data either owns its block (derivedFlag 0: the block
 * and, for strings, every text in it are freed with the record) or borrows
 * it (derivedFlag 1: caller memory or a window into another base data; it is
 * never freed here). The binFunction pointer is carried over by copies and
 * windows and never freed. A stack owns its layer records unless its
 * derived flag is 1; the mask pointers of stacks and stack arrays are never
 * read, copied or freed by these functions (stack arrays share theirs).
 *
 * Sizes. Counts and pitches are 32-bit. Byte sizes are formed in size_t with
 * overflow checks: a shape whose element count, pitch or byte size does not
 * fit is refused with a report, never given a short block. Negative sizes
 * are refused; a 0-element array needs caller data (the heap gives no
 * 0-byte block).
 *
 * Reports follow kerr.h (slot last, cleared on entry, severity 2); the
 * numbers of each function are listed with it. Records are used by one
 * thread at a time; the pixel-type tables are constant. */
#ifndef BASALT_KGDA_H
#define BASALT_KGDA_H

#include "kerr.h"
#include "kgda_kernel_types.h"
#include "kgda_types.h"
#include "ktxt.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kgda_BaseDataStack and Kgda_BaseDataStackArray (the argument list of every
 * pixel operator) are declared in kgda_kernel_types.h, which the pixel kernels
 * share. */

/* Four values kept in the order given at creation; their meaning belongs to
 * the window's users. */
typedef struct _Kgda_Window {
  int32_t first;
  int32_t second;
  int32_t third;
  int32_t fourth;
} Kgda_Window;

/* ---- Pixel-type tables (constant, indexed by Kgda_PixelType) ---- */

/* 14 nominal widths in bits (u1 1, ..., c128 128, string 64). */
BASALT_API const int32_t *kmsc_AddressOf_kgda_NumBitsPerPixel(void);
/* 14 element sizes in bytes (u1, u2 and u4 one byte; string a pointer, 8). */
BASALT_API const int32_t *kmsc_AddressOf_kgda_NumBytesPerPixel(void);
/* 14 short names ("u1" ... "c128", "string") in the build's text type. */
BASALT_API const Ktxt_TChar *const *kmsc_AddressOf_kgda_PixelTypeName(void);
/* 14 display names ("Unsigned 1 Bit" ... "String"). */
BASALT_API const Ktxt_TChar *const *kmsc_AddressOf_kgda_PixelTypeDisplayName(void);
/* 9 doubles each: the integer range of u1 to s32. */
BASALT_API const double *kmsc_AddressOf_kgda_IntegerMinValue(void);
BASALT_API const double *kmsc_AddressOf_kgda_IntegerMaxValue(void);

/* The first pixel type whose short name equals name ignoring case, or -1
 * (also for NULL). */
BASALT_API Kgda_PixelType kgda_PixelTypeFromName(const Ktxt_TChar *name);
/* The short name (the table's constant text), or NULL outside 0..13. */
BASALT_API const Ktxt_TChar *kgda_PixelNameFromType(Kgda_PixelType type);
/* The element size in bytes; 0 outside 0..13. */
BASALT_API int32_t kgda_NumBytePerPixelFromType(Kgda_PixelType type);

/* ---- Creation and shape ---- */

/* A new record, released by kgda_BaseDataDelete. With data the caller's
 * block is used in place (derivedFlag 1, never freed here, no padding);
 * without it a zero-filled block of numelements elements (rasters: numrows *
 * numcolumns rounded up to 4, the pitch unpadded) is allocated and owned.
 * Matrices have pitch numrows * numbytes, the others numcolumns * numbytes.
 * NULL on failure with a report "kgda_BaseDataCreate":
 *   1 "calloc could not allocate space for Kgda_BaseData structure",
 *   2 "calloc could not allocate space for Kgda_BaseData data" (also for
 *     0 elements without data), 3 "incoming datatype is not a valid KGDA
 *     datatype", 4 "Bad nRows or nColumns" (negative),
 *   5 "Array too large" (element count, pitch or bytes do not fit). */
BASALT_API Kgda_BaseData *kgda_BaseDataCreate(int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype,
                                              Kgda_ObjectType objecttype, void *data, Kerr_ErrorReport **err);
/* Re-describes a record that does not own its block (NULL: one is created
 * first) and returns it; data, when given, becomes its first element. The
 * record becomes derived, unless created here without data. Reports
 * "kgda_BaseDataReCreate": 1000 "Bad nRows or nColumns" (the record is
 * returned unchanged), 1001 "incoming datatype is not a valid KGDA datatype"
 * and 1002 "Array too large" (both: the record unchanged, NULL returned),
 * 1007 "srcBaseData must be derived" (NULL returned), 1017
 * "kgda_BaseDataCreate failed" (cause attached). */
BASALT_API Kgda_BaseData *kgda_BaseDataReCreate(Kgda_BaseData *record, int32_t numrows, int32_t numcolumns,
                                                Kgda_PixelType datatype, Kgda_ObjectType objecttype, void *data,
                                                Kerr_ErrorReport **err);
/* Makes window (a new record when NULL) a view of the numrows x numcolumns
 * part of source at (rowOffset, columnOffset); it borrows the source's
 * block and keeps its pitch, types and bin function. Returns the window; on
 * failure the window argument, with a report "kgda_BaseDataReDerive":
 * 1137 "Null srcBaseData", 1139 "Bad nRows or nColumns", 1141 "Bad rOffset or
 * cOffset", 1144 "srcBaseData is too small", 1145 "window must be derived"
 * (a given window that owns a block is left alone), 1152 "No memory". */
BASALT_API Kgda_BaseData *kgda_BaseDataReDerive(Kgda_BaseData *source, Kgda_BaseData *window, int32_t rowOffset,
                                                int32_t columnOffset, int32_t numrows, int32_t numcolumns,
                                                Kerr_ErrorReport **err);
/* A new view as kgda_BaseDataReDerive makes it; NULL with 1094
 * "kgda_BaseDataReDerive failed" (source "kgda_BaseDataDerived"). */
BASALT_API Kgda_BaseData *kgda_BaseDataDerived(Kgda_BaseData *source, int32_t rowOffset, int32_t columnOffset,
                                               int32_t numrows, int32_t numcolumns, Kerr_ErrorReport **err);
/* Changes the size of a record that owns its block, keeping the overlap of
 * the values; success is an empty slot. Reports "kgda_BaseDataReallocate":
 * 1 "source BaseData is NULL !", 2 "No space left!" (in place; the record
 * unchanged), 3 "No space left!" (the new block; cause attached), 4 (the
 * copy failed; cause attached; the record unchanged), 5 "Bad nRows or
 * nColumns" (negative), 6 "BaseData does not own its data". */
BASALT_API void kgda_BaseDataReallocate(Kgda_BaseData *record, int32_t numrows, int32_t numcolumns,
                                        Kerr_ErrorReport **err);

/* ---- Copy, set and inspect ---- */

/* Copies the overlap of two arrays of one object type, converting pixel
 * types through the converter table (texts are duplicated); a NULL
 * destination is created with the source's shape and types. The
 * destination takes the source's bin function pointer. Returns the
 * destination, or NULL with a report "kgda_BaseDataCopy": 1 "source BaseData
 * is NULL !", 2 "the object type is not the same for input and output",
 * 3 "can't create the destination BaseData" (cause attached), 4 "no
 * conversion between the pixel types" (string and numeric, or an invalid
 * type). */
BASALT_API Kgda_BaseData *kgda_BaseDataCopy(Kgda_BaseData *source, Kgda_BaseData *destination, Kerr_ErrorReport **err);
/* The same, line by line, and *changed (cleared on entry; may be NULL) is
 * set to 1 when the first byte of a source line differs from that of its
 * destination line before the line is copied. Reports as kgda_BaseDataCopy. */
BASALT_API Kgda_BaseData *kgda_BaseDataCopyExt(Kgda_BaseData *source, Kgda_BaseData *destination, int32_t *changed,
                                               Kerr_ErrorReport **err);
/* Sets elements from values (elements of the record's pixel type):
 * mode 0 every element, 1 the main diagonal (square arrays), 2 row index,
 * 3 column index; values advance stride elements per element set (0: one
 * value for all). A string element takes its own copy of the next text of
 * values (one pointer per element, whatever the stride). On failure nothing
 * is set and the report is "kgda_BaseDataSetBoth" 1 (no message): NULL
 * record or values, mode outside 0..3, mode 1 on a non-square array, an
 * index outside the array. */
BASALT_API void kgda_BaseDataSetBoth(Kgda_BaseData *record, const void *values, int32_t mode, int32_t index,
                                     int32_t stride, Kerr_ErrorReport **err);
/* kgda_BaseDataSetBoth with stride 1; failure "kgda_BaseDataSet" 1, cause
 * attached. */
BASALT_API void kgda_BaseDataSet(Kgda_BaseData *record, const void *values, int32_t mode, int32_t index,
                                 Kerr_ErrorReport **err);
/* Converts value to the record's pixel type and sets it with stride 0;
 * failure "kgda_BaseDataSetScalar" 1 (a string array, without cause; a
 * setter failure, with it). */
BASALT_API void kgda_BaseDataSetScalar(Kgda_BaseData *record, double value, int32_t mode, int32_t index,
                                       Kerr_ErrorReport **err);
/* Clamps numlines lines of perLine elements from dataStart to [low, high].
 * Integer types use the bounds limited to their storage range and truncated
 * toward zero; f32 the bounds rounded to float. Complex and string arrays,
 * NULL records and requests that reach past the array are left alone. */
BASALT_API void kgda_BaseDataClip(Kgda_BaseData *record, int32_t numlines, int32_t perLine, double low, double high);
/* The smallest and largest of numlines lines of perLine elements from
 * dataStart, as doubles. NaN for complex and string arrays, for no elements
 * and for requests that reach past the array. Either output may be NULL. */
BASALT_API void kgda_BaseDataStats(Kgda_BaseData *record, int32_t perLine, int32_t numlines, double *minimum,
                                   double *maximum);
/* Prints the header and every line of the storage order to the toolkit's
 * standard output. A NULL record prints nothing. */
BASALT_API void kgda_BaseDataPrint(Kgda_BaseData *record, Kerr_ErrorReport **err);
/* Combines two u8 masks into out over numrows x numcolumns: operation 0 or,
 * 1 and, 2 exactly one is 0 and the other 1. Reports "kaoi_MaskOperation":
 * 1 "Mask sizes (input or output) are too small !" (also a NULL mask),
 * 2 "No such operation!". */
BASALT_API void kgda_MaskOperation(Kgda_BaseData *out, Kgda_BaseData *first, Kgda_BaseData *second, int32_t numcolumns,
                                   int32_t numrows, int32_t operation, Kerr_ErrorReport **err);

/* ---- Release (never fails) ---- */

/* Frees an owned block (first its texts) and leaves data NULL; a NULL or
 * derived record is left alone. The record stays. */
BASALT_API void kgda_BaseDataDeleteContents(Kgda_BaseData *record, Kerr_ErrorReport **err);
/* kgda_BaseDataDeleteContents, then the record; NULL is accepted. */
BASALT_API void kgda_BaseDataDelete(Kgda_BaseData *record, Kerr_ErrorReport **err);

/* ---- Stacks ---- */

/* numlayers new owned layers as kgda_BaseDataCreate makes them. NULL on
 * failure: "kgda_BaseDataStackCreate" 1 "can't allocate space" (also a
 * negative numlayers), 2 (a layer failed; cause attached). */
BASALT_API Kgda_BaseDataStack *kgda_BaseDataStackCreate(int32_t numlayers, int32_t numrows, int32_t numcolumns,
                                                        Kgda_PixelType datatype, Kgda_ObjectType objecttype,
                                                        Kerr_ErrorReport **err);
/* Layers one after the other in one block (layer stride: the layer size
 * rounded up to 8; see kgda_BaseDataStackDataSize). Without data the block
 * is allocated and freed once through layer 0; caller data is never freed.
 * NULL on failure: "kgda_BaseDataStackCreateContiguous" 2328 "Args", 2331,
 * 2338 and 2368 "No memory", 2385 "kgda_BaseDataCreate failed". */
BASALT_API Kgda_BaseDataStack *kgda_BaseDataStackCreateContiguous(int32_t numlayers, int32_t numrows,
                                                                  int32_t numcolumns, Kgda_PixelType datatype,
                                                                  Kgda_ObjectType objecttype, void *data,
                                                                  Kerr_ErrorReport **err);
/* A stack of numlayers NULL slots (derived 0); "kgda_BaseDataStackPtrCreate"
 * 1 "can't allocate space". */
BASALT_API Kgda_BaseDataStack *kgda_BaseDataStackPtrCreate(int32_t numlayers, Kerr_ErrorReport **err);
/* The same with derived 1: the caller fills the slots with layers it keeps
 * owning. "kgda_BaseDataStackDerivedFromDataLayer" 1, cause attached. */
BASALT_API Kgda_BaseDataStack *kgda_BaseDataStackDerivedFromDataLayer(int32_t numlayers, Kerr_ErrorReport **err);
/* A new stack of window records on the layers of source; deleting it frees
 * the windows, never the source's data. "kgda_BaseDataStackDerived":
 * 1 "original BaseDataStack is NULL !", 2 "can't allocate space", 3 (a
 * window failed; cause attached). */
BASALT_API Kgda_BaseDataStack *kgda_BaseDataStackDerived(Kgda_BaseDataStack *source, int32_t rowOffset,
                                                         int32_t columnOffset, int32_t numrows, int32_t numcolumns,
                                                         Kerr_ErrorReport **err);
/* Copies layer i of source into layer i of destination for every
 * destination layer (a NULL destination is created like source's layer 0).
 * Returns the destination or NULL: "kgda_BaseDataStackCopy" 1 "source
 * BaseDataStack is NULL !", 2 (creation failed; cause attached), 3 (the
 * destination has more layers), 4 (a layer copy failed). */
BASALT_API Kgda_BaseDataStack *kgda_BaseDataStackCopy(Kgda_BaseDataStack *source, Kgda_BaseDataStack *destination,
                                                      Kerr_ErrorReport **err);
/* 1 when every layer follows the previous one at layer 1's distance with
 * layer 0's shape and types; 0 otherwise and for NULL or no layers. */
BASALT_API int32_t kgda_BaseDataStackIsContiguous(const Kgda_BaseDataStack *stack);
/* Elements of one layer that fit when totalBytes are shared by numlayers
 * layers (each share rounded down to 8). "kgda_BaseDataStackMaxElements"
 * 2466 "Args"; the result is then 0. */
BASALT_API int32_t kgda_BaseDataStackMaxElements(int64_t totalBytes, int32_t numlayers, Kgda_PixelType datatype,
                                                 Kgda_ObjectType objecttype, Kerr_ErrorReport **err);
/* The bytes kgda_BaseDataStackCreateContiguous allocates.
 * "kgda_BaseDataStackDataSize" 2527 "Args" (also a size that does not
 * fit); the result is then 0. */
BASALT_API size_t kgda_BaseDataStackDataSize(int32_t numlayers, int32_t numrows, int32_t numcolumns,
                                             Kgda_PixelType datatype, Kgda_ObjectType objecttype,
                                             Kerr_ErrorReport **err);
/* kgda_BaseDataSetScalar on every layer, stopping at the first failure
 * ("kgda_BaseDataStackSetScalar" 1, cause attached). */
BASALT_API void kgda_BaseDataStackSetScalar(Kgda_BaseDataStack *stack, double value, int32_t mode, int32_t index,
                                            Kerr_ErrorReport **err);
/* Every element of every layer becomes 0; string elements are freed and
 * left NULL. Never reports. */
BASALT_API void kgda_BaseDataStackSetZero(Kgda_BaseDataStack *stack, Kerr_ErrorReport **err);
/* Prints the stack and each layer to the toolkit's standard output. */
BASALT_API void kgda_BaseDataStackPrint(Kgda_BaseDataStack *stack, Kerr_ErrorReport **err);
/* Frees the layers (unless derived), the pointer array and the record;
 * NULL is accepted. The mask stack is not freed. */
BASALT_API void kgda_BaseDataStackDelete(Kgda_BaseDataStack *stack, Kerr_ErrorReport **err);

/* ---- Stack arrays ---- */

/* count stacks as kgda_BaseDataStackCreate makes them, mask 0.
 * "kgda_BaseDataStackArrayCreate" 1 "can't allocate space", 2 (a stack
 * failed; cause attached). */
BASALT_API Kgda_BaseDataStackArray *kgda_BaseDataStackArrayCreate(int32_t count, int32_t numlayers, int32_t numrows,
                                                                  int32_t numcolumns, Kgda_PixelType datatype,
                                                                  Kgda_ObjectType objecttype, Kerr_ErrorReport **err);
/* The destination (which must exist) shares the source's mask and stack i
 * receives kgda_BaseDataStackCopy of source stack i. NULL on failure:
 * "kgda_BaseDataStackArrayCopy" 1 "source BaseDataStackArray is NULL !" (also
 * a NULL destination), 3 (more stacks in the destination), 4 (a stack copy
 * failed). */
BASALT_API Kgda_BaseDataStackArray *kgda_BaseDataStackArrayCopy(Kgda_BaseDataStackArray *source,
                                                                Kgda_BaseDataStackArray *destination,
                                                                Kerr_ErrorReport **err);
/* kgda_BaseDataStackSetScalar on every stack ("kgda_BaseDataStackArraySetScalar"
 * 1, cause attached). */
BASALT_API void kgda_BaseDataStackArraySetScalar(Kgda_BaseDataStackArray *array, double value, int32_t mode,
                                                 int32_t index, Kerr_ErrorReport **err);
/* A new array of derived stacks of source's stacks, sharing its mask.
 * "kgda_BaseDataStackArrayDerived" 1 "original BaseDataStackArray is NULL !",
 * 2 "can't allocate space", 3 (a stack failed; cause attached). */
BASALT_API Kgda_BaseDataStackArray *kgda_BaseDataStackArrayDerived(Kgda_BaseDataStackArray *source, int32_t rowOffset,
                                                                   int32_t columnOffset, int32_t numrows,
                                                                   int32_t numcolumns, Kerr_ErrorReport **err);
/* Frees every stack as kgda_BaseDataStackDelete does, then the array; NULL
 * is accepted; the mask stays. */
BASALT_API void kgda_BaseDataStackArrayDelete(Kgda_BaseDataStackArray *array, Kerr_ErrorReport **err);
/* An argument list of the NULL-terminated stacks after err (borrowed, not
 * copied), mask 0; with none, count 0 and stacks NULL. The report slot comes
 * first. "kgda_ArgumentListCreate" 1 "can't allocate space". Released by
 * kgda_ArgumentListDelete, which leaves the stacks alone. */
BASALT_API Kgda_BaseDataStackArray *kgda_ArgumentListCreate(Kerr_ErrorReport **err, ...);
BASALT_API void kgda_ArgumentListDelete(Kgda_BaseDataStackArray *list, Kerr_ErrorReport **err);

/* ---- Windows ---- */

/* A new window of the four values; NULL (without report) when memory runs
 * out. Released by kgda_WindowDelete. */
BASALT_API Kgda_Window *kgda_WindowCreate(int32_t first, int32_t second, int32_t third, int32_t fourth,
                                          Kerr_ErrorReport **err);
/* Copies the values into destination (a new window when NULL) and returns
 * it; NULL when source is NULL or memory runs out. */
BASALT_API Kgda_Window *kgda_WindowCopy(const Kgda_Window *source, Kgda_Window *destination, Kerr_ErrorReport **err);
BASALT_API void kgda_WindowDelete(Kgda_Window *window, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
