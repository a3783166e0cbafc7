/* Table formats: storage back ends for descriptor tables, found at run time
 * as the exports of a library named prefix + method name ("kdsc_HFA" +
 * "TableOpen" is kdsc_HFATableOpen in this library).
 *
 * A method set is built once per (library, prefix) pair and kept by the
 * process-wide instance manager "DescriptorTables" until the process ends;
 * bin-function kinds are kept the same way by "BinFunctions". Method sets
 * are read-only after their build and may be shared by all threads.
 *
 * Method contract: every method returns a negative number for failure and 0
 * or more for success; methods print their own reports and take no report
 * slot. Arrays and texts that a method returns are toolkit-heap blocks the
 * caller frees with kmsc_HeapFree.
 *
 * Texts of a method are wide (UTF-16) when the format's
 * InstanceSupportsUnicode answers non-zero, else 8-bit (UTF-8). The call
 * functions at the end of this header (the only way the toolkit calls a
 * method) take and give the build's text type and convert where the format
 * uses the other one; they also run the method inside the process-wide
 * thread-unsafe section unless the format's InstanceIsThreadsafe answers
 * non-zero.
 *
 * The method pointers below are typed with the build's text type. A format
 * whose texts are of the other kind keeps its methods in the same fields;
 * the call functions cast such a pointer back to its own type (the same
 * shape with the other text type) before calling, so every call goes
 * through the method's true function type. */
#ifndef BASALT_KDSC_METHODS_H
#define BASALT_KDSC_METHODS_H

#include "kdll.h"
#include "kerr.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The column types: the number is what the interfaces pass, the name what
 * formats list and store. */
enum {
  KDSC_COLUMN_INTEGER = 0, /* "integer", s32 values */
  KDSC_COLUMN_REAL = 1,    /* "real", f64 values */
  KDSC_COLUMN_COMPLEX = 2, /* "complex", c128 values (real part first) */
  KDSC_COLUMN_STRING = 3   /* "string", one text pointer per row */
};

typedef int (*Kdsc_InstanceIsThreadsafeFunc)(void);
typedef int (*Kdsc_InstanceSupportsUnicodeFunc)(void);
typedef int (*Kdsc_InstanceColumnTypesGetFunc)(int *count, Ktxt_TChar ***names);
typedef int (*Kdsc_TableCreateFunc)(void *formatArgs, const Ktxt_TChar *tableName, int rowCount, void **handle);
typedef int (*Kdsc_TableOpenFunc)(void *formatArgs, const Ktxt_TChar *tableName, int *rowCount, void **handle);
typedef int (*Kdsc_TableCloseFunc)(void *handle);
typedef int (*Kdsc_TableDestroyFunc)(void *formatArgs, const Ktxt_TChar *tableName);
typedef int (*Kdsc_TableRowCountGetFunc)(void *handle, int *count);
typedef int (*Kdsc_TableRowCountSetFunc)(void *handle, int count);
typedef int (*Kdsc_TableRowsAdjustToBinFunctionFunc)(void *handle, void *binFunction, int valuePixelType);
typedef int (*Kdsc_TableColumnNamesGetFunc)(void *handle, int *count, Ktxt_TChar ***names);
typedef int (*Kdsc_TableColumnNamesSetFunc)(void *handle, int count, Ktxt_TChar **oldNames, Ktxt_TChar **newNames);
typedef int (*Kdsc_ColumnCreateFunc)(void *table, const Ktxt_TChar *name, int typeIndex, int maxNumChars,
                                     void **handle);
typedef int (*Kdsc_ColumnOpenFunc)(void *table, const Ktxt_TChar *name, int *typeIndex, int *maxNumChars,
                                   void **handle);
typedef int (*Kdsc_ColumnCloseFunc)(void *handle);
typedef int (*Kdsc_ColumnDestroyFunc)(void *table, const Ktxt_TChar *name);
typedef int (*Kdsc_ColumnModTimeGetFunc)(void *handle, int64_t *time);
typedef int (*Kdsc_ColumnDataReadFunc)(void *handle, int firstRow, int count, void *values);
typedef int (*Kdsc_ColumnDataWriteFunc)(void *handle, int firstRow, int count, void *values);

/* The method set of one format (zero-filled toolkit-heap record). Methods
 * that are not required may be NULL; TableRowCountGet is never NULL (a
 * format without it gets a default that returns 0 and leaves the count). */
typedef struct Kdsc_TableMethods {
  Ktxt_TChar *name; /* copy of the instance key; messages name the format by it */
  Kdsc_InstanceIsThreadsafeFunc InstanceIsThreadsafe;
  Kdsc_InstanceSupportsUnicodeFunc InstanceSupportsUnicode;
  int columnTypeCount;      /* entries of columnTypes */
  Ktxt_TChar **columnTypes; /* the type names offered, by the format's type index */
  Kdsc_InstanceColumnTypesGetFunc InstanceColumnTypesGet;
  Kdsc_TableCreateFunc TableCreate;
  Kdsc_TableOpenFunc TableOpen;   /* required */
  Kdsc_TableCloseFunc TableClose; /* required */
  Kdsc_TableDestroyFunc TableDestroy;
  Kdsc_TableRowCountGetFunc TableRowCountGet;
  Kdsc_TableRowCountSetFunc TableRowCountSet;
  Kdsc_TableRowsAdjustToBinFunctionFunc TableRowsAdjustToBinFunction;
  Kdsc_TableColumnNamesGetFunc TableColumnNamesGet; /* required */
  Kdsc_TableColumnNamesSetFunc TableColumnNamesSet;
  Kdsc_ColumnCreateFunc ColumnCreate;
  Kdsc_ColumnOpenFunc ColumnOpen;   /* required */
  Kdsc_ColumnCloseFunc ColumnClose; /* required */
  Kdsc_ColumnDestroyFunc ColumnDestroy;
  Kdsc_ColumnModTimeGetFunc ColumnModTimeGet; /* required */
  Kdsc_ColumnDataReadFunc ColumnDataRead;     /* required */
  Kdsc_ColumnDataWriteFunc ColumnDataWrite;
} Kdsc_TableMethods;

/* ---- Opening method sets ---- */

/* The method set of the format (library, prefix), built on the first call
 * for the pair and shared by every later one (kept by "DescriptorTables"
 * until the process ends). flag non-zero lets a library without
 * prefix + "TableOpen" offer its methods under their bare names. The
 * library name "BasaltU.dll" (in this build "Basalt.dll" as well, and the
 * build's own name in either) stands for this already loaded library.
 * Returns the shared set; NULL without a report when the library offers no
 * TableOpen; NULL with a report when the build failed. */
BASALT_API Kdsc_TableMethods *kdsc_TableMethodsOpen(const Ktxt_TChar *library, const Ktxt_TChar *prefix, int flag,
                                                    Kerr_ErrorReport **err);
/* Does nothing: method sets live until the process ends. */
BASALT_API void kdsc_TableMethodsClose(Kdsc_TableMethods *methods);
/* The create function handed to "DescriptorTables": builds the set from the
 * exports of library (a loaded library). An export counts only when it lies
 * in that library itself, never in one it depends on. Returns an owned
 * set, or NULL (with a report when the build failed, without one when the
 * library offers no TableOpen). */
BASALT_API Kdsc_TableMethods *kdsc_TableMethodsCreate(const Ktxt_TChar *instanceKey, _kdll_Handle *library,
                                                      const Ktxt_TChar *prefix, int flag, Kerr_ErrorReport **err);
/* The destroy function: frees the type names, name and the record. */
BASALT_API void kdsc_TableMethodsDestroy(Kdsc_TableMethods *methods);

/* The object that the create function of a bin-function kind makes, opened
 * through "BinFunctions" the way kdsc_TableMethodsOpen opens formats (the
 * kind's method set is the bin-function layer's). */
typedef void *(*Kdsc_BinFunctionMethodsCreateFunc)(const Ktxt_TChar *instanceKey, _kdll_Handle *library,
                                                   const Ktxt_TChar *prefix, long flag, Kerr_ErrorReport **err);
typedef void (*Kdsc_BinFunctionMethodsDestroyFunc)(void *methods);
/* Opens the kind (library, prefix) through "BinFunctions" with the given
 * create and destroy functions; reports as kdsc_TableMethodsOpen does,
 * under "kdsc_BinFunctionMethodsOpen". */
BASALT_API void *kdsc_BinFunctionMethodsOpenWith(const Ktxt_TChar *library, const Ktxt_TChar *prefix, int flag,
                                                 Kdsc_BinFunctionMethodsCreateFunc create,
                                                 Kdsc_BinFunctionMethodsDestroyFunc destroy, Kerr_ErrorReport **err);

/* ---- Capability queries: 1 or 0, 0 for NULL ---- */

BASALT_API int kdsc_TableMethodsSupportTableCreation(const Kdsc_TableMethods *methods);
BASALT_API int kdsc_TableMethodsSupportTableUpdate(const Kdsc_TableMethods *methods);
BASALT_API int kdsc_TableMethodsSupportColumnCreation(const Kdsc_TableMethods *methods);
BASALT_API int kdsc_TableMethodsSupportColumnUpdate(const Kdsc_TableMethods *methods);
/* 1 when typeName equals one of the offered type names (exact comparison). */
BASALT_API int kdsc_TableMethodsSupportColumnType(const Kdsc_TableMethods *methods, const Ktxt_TChar *typeName);

/* ---- Calling methods ----
 * Each runs the method by the call rule (thread-unsafe section, text
 * conversion) and returns its result; a text conversion that fails gives
 * -1 without calling the method. Absent methods give -1. Names returned
 * are arrays of build-text heap copies (kmsc_HeapFree each and the array).
 * Column values of the three numeric types pass unchanged; for "string"
 * columns (isText non-zero) values is an array of count text pointers:
 * read gives new heap texts of at most maxNumChars units (cut at a
 * character boundary), write hands the format copies cut the same way. */
BASALT_API int kdsc_TableMethodsCallColumnTypesGet(const Kdsc_TableMethods *m, int *count, Ktxt_TChar ***names);
BASALT_API int kdsc_TableMethodsCallTableCreate(const Kdsc_TableMethods *m, void *formatArgs,
                                                const Ktxt_TChar *tableName, int rowCount, void **handle);
BASALT_API int kdsc_TableMethodsCallTableOpen(const Kdsc_TableMethods *m, void *formatArgs, const Ktxt_TChar *tableName,
                                              int *rowCount, void **handle);
BASALT_API int kdsc_TableMethodsCallTableClose(const Kdsc_TableMethods *m, void *handle);
BASALT_API int kdsc_TableMethodsCallTableDestroy(const Kdsc_TableMethods *m, void *formatArgs,
                                                 const Ktxt_TChar *tableName);
BASALT_API int kdsc_TableMethodsCallTableRowCountGet(const Kdsc_TableMethods *m, void *handle, int *count);
BASALT_API int kdsc_TableMethodsCallTableRowCountSet(const Kdsc_TableMethods *m, void *handle, int count);
BASALT_API int kdsc_TableMethodsCallTableRowsAdjust(const Kdsc_TableMethods *m, void *handle, void *binFunction,
                                                    int valuePixelType);
BASALT_API int kdsc_TableMethodsCallColumnNamesGet(const Kdsc_TableMethods *m, void *handle, int *count,
                                                   Ktxt_TChar ***names);
BASALT_API int kdsc_TableMethodsCallColumnNamesSet(const Kdsc_TableMethods *m, void *handle, int count,
                                                   Ktxt_TChar **oldNames, Ktxt_TChar **newNames);
BASALT_API int kdsc_TableMethodsCallColumnCreate(const Kdsc_TableMethods *m, void *table, const Ktxt_TChar *name,
                                                 int typeIndex, int maxNumChars, void **handle);
BASALT_API int kdsc_TableMethodsCallColumnOpen(const Kdsc_TableMethods *m, void *table, const Ktxt_TChar *name,
                                               int *typeIndex, int *maxNumChars, void **handle);
BASALT_API int kdsc_TableMethodsCallColumnClose(const Kdsc_TableMethods *m, void *handle);
BASALT_API int kdsc_TableMethodsCallColumnDestroy(const Kdsc_TableMethods *m, void *table, const Ktxt_TChar *name);
BASALT_API int kdsc_TableMethodsCallColumnModTimeGet(const Kdsc_TableMethods *m, void *handle, int64_t *time);
BASALT_API int kdsc_TableMethodsCallColumnDataRead(const Kdsc_TableMethods *m, void *handle, int isText,
                                                   int maxNumChars, int firstRow, int count, void *values);
BASALT_API int kdsc_TableMethodsCallColumnDataWrite(const Kdsc_TableMethods *m, void *handle, int isText,
                                                    int maxNumChars, int firstRow, int count, void *values);

#ifdef __cplusplus
}
#endif

#endif
