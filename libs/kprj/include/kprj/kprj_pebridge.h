/* The vocabulary the library shares with the projection engine: unit,
 * spheroid and datum names in both directions, the engine codes of its
 * predefined objects, engine units, the projection table with the
 * translation of parameter arrays, the projected-system concordance, the
 * geographic system code table kept in the configuration database
 * (category "GCSCodes") and the dump of every predefined engine object.
 *
 * The engine is reached through the toolkit's wrappers (kawp.h); engine
 * objects are words (Kawp_Word). Names are the build's text.
 *
 * Ownership of names. A name that a translation answers from one of the
 * three name tables points into the table and must not be freed; a name
 * built at run time (the fall-backs of the spheroid and datum
 * translations) is a new heap string of the caller. kprj_PENameFree frees
 * a name of either kind correctly (it leaves table strings alone). The
 * answers of the builders and of kprj_PESpheroidDefinition are always new
 * heap strings (kmsc_HeapFree).
 *
 * Translations report nothing: a name that cannot be translated leaves the
 * output as it was. Name pairs are passed as two addresses of string
 * pointers; the direction is chosen by which pointer is set (the first
 * when both are). */
#ifndef KPRJ_PEBRIDGE_H
#define KPRJ_PEBRIDGE_H

#include "kawp.h"
#include "kmet.h"
#include "kprj/kprj_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Name tables ---- */

typedef struct _Kprj_NamePairRow {
  const Ktxt_TChar *library;
  const Ktxt_TChar *engine;
} Kprj_NamePairRow;

/* The unit name table (80 rows) and the spheroid name table (63 rows) in
 * table order; empty cells are "". The count goes to *count when set. */
KPRJ_API const Kprj_NamePairRow *kprj_PEUnitNameTable(int32_t *count);
KPRJ_API const Kprj_NamePairRow *kprj_PESpheroidNameTable(int32_t *count);

/* Frees a name a translation gave unless it points into a name table. */
KPRJ_API void kprj_PENameFree(const Ktxt_TChar *name);

/* ---- Units ---- */

/* Library name set: the first row whose library name equals it (ignoring
 * case) sets *engine to its engine name. Otherwise, engine name set: the
 * first row with that engine name sets *library. No row: untouched. */
KPRJ_API void UnitTranslate(const Ktxt_TChar **library, const Ktxt_TChar **engine);
/* UnitTranslate; an engine name without a row is asked of the toolkit's
 * unit list, whose unit name (borrowed, lives for the process) becomes the
 * library name. Reports 3279 (NULL address) / 3280 (both names NULL)
 * "Invalid arguments to UnitTranslateEx", 3293 "UnitTranslateEx:
 * kcvt_UnitSetByName failed". */
KPRJ_API void UnitTranslateEx(const Ktxt_TChar **library, const Ktxt_TChar **engine, Kerr_ErrorReport **err);

/* Unit kinds. */
enum { KPRJ_PE_UNIT_ANGULAR = 5, KPRJ_PE_UNIT_LINEAR = 6 };

/* The engine code of the predefined unit of a library unit name (NULL or
 * empty: "meters" for linear, "dd" for angular), or 0. */
KPRJ_API int32_t kprj_PEUnitCode(const Ktxt_TChar *name, int32_t kind);
/* A new engine unit (the caller deletes it with kawp_PE_pe_unit_del) of a
 * library unit name: the engine's reading of the name as a definition, the
 * predefined unit of its code, or a unit made from the toolkit's
 * conversion; 0 when none serves. */
KPRJ_API Kawp_Word kprj_UNITFromUnit(const Ktxt_TChar *name, int32_t kind);
/* A new engine unit named name whose factor is the size of one unit in
 * metres (linear) or radians (angular) by the toolkit's unit list; 0 when
 * the unit list cannot convert it. */
KPRJ_API Kawp_Word kprj_PEUnitFromConversion(const Ktxt_TChar *name, int32_t kind);

/* ---- Spheroids ---- */

/* kprj_SpheroidNameTranslate with the fall-back on. */
KPRJ_API void kprj_SpheroidTranslate(const Ktxt_TChar **library, const Ktxt_TChar **engine);
/* Library name set: the table's engine name; no row and fallBack set: the
 * new name kprj_PESpheroidDefinition gives (or NULL). Engine name set: the
 * table's library name; no row: a new copy of the library spheroid table's
 * name of the engine name in library spelling, when it knows it. */
KPRJ_API void kprj_SpheroidNameTranslate(const Ktxt_TChar **library, const Ktxt_TChar **engine, int32_t fallBack);
/* A new engine name for a library spheroid and, in *definition (when not
 * NULL), a new engine definition "SPHEROID[\"name\",a,1/f]" (the inverse
 * flattening 0 for a sphere). NULL when the library's spheroid table lacks
 * the name, or when neither the name in engine spelling nor with "S_" in
 * front is accepted by the engine. */
KPRJ_API Ktxt_TChar *kprj_PESpheroidDefinition(const Ktxt_TChar *name, Ktxt_TChar **definition);

/* ---- Spelling and datum names ---- */

/* A new copy with "_" made blanks; a one-character prefix before the first
 * former underscore ("S_", "D_") is dropped. */
KPRJ_API Ktxt_TChar *kprj_PENameToNativeSpelling(const Ktxt_TChar *name);
/* A new copy with blanks made "_". */
KPRJ_API Ktxt_TChar *kprj_NativeNameToPESpelling(const Ktxt_TChar *name);
/* The engine datum name ("D_" and the base, new string, into *engineDatum)
 * and the transformation name (returned, new string) of a library datum
 * name; a bracketed part names the transformation. NULL when name is NULL
 * or memory runs out (*engineDatum then NULL). */
KPRJ_API Ktxt_TChar *kprj_PENamesFromDatumName(const Ktxt_TChar *name, Ktxt_TChar **engineDatum);
/* A new library datum name from an engine datum name and transformation
 * name ("D_Beijing_1954", "Beijing_1954_To_WGS_1984_6" give "Beijing 1954
 * [To WGS 1984 6]"). */
KPRJ_API Ktxt_TChar *kprj_DatumNameFromPENames(const Ktxt_TChar *engineDatum, const Ktxt_TChar *transformation);
/* Library name set: the datum name table's engine datum and transformation
 * names, or names built from the library name that the engine accepts with
 * the datum's spheroid (new strings); "Undefined" gives nothing. Engine
 * datum set: the first row with that engine datum and transformation (an
 * empty transformation matches any row); else a new copy of the built
 * library name when the library's spheroid table knows the datum. In that
 * direction *transformation must point at a string (possibly empty). */
KPRJ_API void kprj_DatumTranslate(const Ktxt_TChar **library, const Ktxt_TChar **engineDatum,
                                  const Ktxt_TChar **transformation);
/* The datum name table alone: library name set gives the engine datum or
 * "D_Clarke_1866"; engine name set gives the library name or "Undefined"
 * (table strings). */
KPRJ_API void kprj_PEDatumNameLookup(const Ktxt_TChar **library, const Ktxt_TChar **engineDatum);

/* ---- Engine codes of predefined objects ---- */
/* The code of the first predefined object of exactly that name (case
 * matters), or 0. Each kind's array is fetched once per process. */
KPRJ_API int32_t kprj_PEProjectionCode(const Ktxt_TChar *name);
KPRJ_API int32_t kprj_PEDatumCode(const Ktxt_TChar *name);
KPRJ_API int32_t kprj_PESpheroidCode(const Ktxt_TChar *name);
KPRJ_API int32_t kprj_PEGeogtranCode(const Ktxt_TChar *name);
KPRJ_API int32_t kprj_PELinearUnitCode(const Ktxt_TChar *name);
KPRJ_API int32_t kprj_PEAngularUnitCode(const Ktxt_TChar *name);
KPRJ_API int32_t kprj_PEVDatumCode(const Ktxt_TChar *name);

/* ---- Projection table and concordance ---- */

#define KPRJ_PE_SLOTS 16

typedef struct _Kprj_PEProjectionRow {
  int16_t number;
  const Ktxt_TChar *name;
  int8_t slots[KPRJ_PE_SLOTS]; /* engine slot of each native index, -1: none */
} Kprj_PEProjectionRow;

/* The 51 rows of the projection table. */
KPRJ_API const Kprj_PEProjectionRow *kprj_PEProjectionTable(int32_t *count);

/* *number -1: engine to native (the row of *name, the native values from
 * the engine parameters, *number set); otherwise native to engine (the row
 * of a non-empty *name, else of *number; new engine parameters in their
 * slots, *name set to the table's name, or to NULL when no row). native
 * holds at least 12 values; engine 16 words. offset is the prime
 * meridian's longitude in the angular unit; the factors are the engine
 * factors of the angular and linear units. */
KPRJ_API void kprj_PEParametersTranslate(int32_t *number, const Ktxt_TChar **name, double *native, Kawp_Word *engine,
                                         double offset, double angularFactor, double linearFactor);
/* The code of the predefined projected system with these codes whose
 * parameters agree with the present ones of engine (16 words, NULL or
 * zero words are not compared), or 0. The first lookup builds the
 * process's index of the systems by their codes; a system's parameters are
 * asked of the engine when a lookup with parameters first compares them,
 * and kept. */
KPRJ_API int32_t kprj_PCSCodeFromComponents(int32_t geographic, int32_t projection, int32_t unit,
                                            const Kawp_Word *engine);
/* How often the concordance cache was built in this process (0 or 1). */
KPRJ_API int32_t kprj_PCSConcordanceBuilds(void);

/* ---- Geographic system code table ---- */

/* Loads the table once per process from the configuration database,
 * building it when the database has none; prints every problem. */
KPRJ_API void kprj_PEGCSTableLoad(Kerr_ErrorReport **err);
/* Builds the database entries and the table from the engine unless the
 * database already holds them; 0, or -1 with a report in the slot. */
KPRJ_API int32_t kprj_PEConfigureGCSTable(Kmet_MeterInfo *meter, Kerr_ErrorReport **err);
/* The first geographic system with these datum and prime meridian codes
 * (and unit code, unless 0), or 0. */
KPRJ_API int32_t kprj_GCSCodeFromComponents(int32_t unit, int32_t datum, int32_t primem);

/* Writes every predefined engine object to "kprj_pe_DumpPETablesOutput.txt"
 * in the current folder. */
KPRJ_API void kprj_pe_DumpPETables(void);

#ifdef __cplusplus
}
#endif

#endif
