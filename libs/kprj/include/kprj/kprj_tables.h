/* The library's text tables: the projection query table
 * ("mapprojections.dat"), the State Plane zone table ("sptable.tab") and
 * the spheroid tables ("[sS]pheroid*.tab" on the datum search path), the
 * records their readers build, and the process-wide spheroid table map
 * (kprj::KprjSpheroidTableMap) that merges every spheroid table read.
 *
 * Records are blocks of the toolkit heap and own every text, array, list
 * and record they point to. Texts are the build's text type. Reports follow
 * kerr.h (severity 2, slot last, may be NULL). */
#ifndef KPRJ_TABLES_H
#define KPRJ_TABLES_H

#include "kprj/kprj_records.h"

#include "kstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Projection query table ---- */

/* Kprj_QueryEntry.type */
#define KPRJ_QUERY_SPHEROID 0
#define KPRJ_QUERY_SPHEROID_BY_NAME 1
#define KPRJ_QUERY_UTMZONE 2
#define KPRJ_QUERY_SPZONE 3
#define KPRJ_QUERY_NUMBER 4
#define KPRJ_QUERY_ANGLE 5
#define KPRJ_QUERY_DISTANCE 6
#define KPRJ_QUERY_NADCODE 7
#define KPRJ_QUERY_CONDITION 8
#define KPRJ_QUERY_INTEGER 9

/* Kprj_QueryEntry.units */
#define KPRJ_QUERY_UNITS_DD 0
#define KPRJ_QUERY_UNITS_RADIANS 1
#define KPRJ_QUERY_UNITS_FEET 2
#define KPRJ_QUERY_UNITS_METERS 3
#define KPRJ_QUERY_UNITS_NONE 4

/* Kprj_QueryEntry.direction */
#define KPRJ_QUERY_DIRECTION_NONE 0
#define KPRJ_QUERY_DIRECTION_NS 1
#define KPRJ_QUERY_DIRECTION_EW 2

struct _Kprj_QueryEntry;

/* One choice of a condition entry. */
typedef struct _Kprj_CondQueryEntry {
  struct _Kprj_CondQueryEntry *next;
  double value;
  Ktxt_TChar *label;
  struct _Kprj_QueryEntry *entries; /* asked when this choice is taken; may be NULL */
} Kprj_CondQueryEntry;

/* One item to ask for. */
typedef struct _Kprj_QueryEntry {
  struct _Kprj_QueryEntry *next;
  Ktxt_TChar *label;               /* prompt text; NULL for a spheroid given by names */
  int32_t index;                   /* position in proParams; 0 for spheroid and zone entries */
  int32_t type;                    /* KPRJ_QUERY_... */
  int32_t unit;                    /* KPRJ_QUERY_UNITS_... */
  Kprj_CondQueryEntry *conditions; /* the choices of a condition entry */
  int32_t direction;               /* KPRJ_QUERY_DIRECTION_... of an angle or distance entry */
  int32_t zero;                    /* always 0 */
  Ktxt_TChar *spheroidName;        /* spheroid given by names */
  Ktxt_TChar *datumName;
} Kprj_QueryEntry;

/* One projection of the query table (a list in file order). */
typedef struct _Kprj_Query {
  struct _Kprj_Query *next;
  Ktxt_TChar *name;
  int32_t type; /* KPRJ_INTERNAL or KPRJ_EXTERNAL */
  union {
    int32_t number;      /* KPRJ_INTERNAL: the native projection number */
    Ktxt_TChar *program; /* KPRJ_EXTERNAL: the program or DLL name (owned) */
  } u;
  Kprj_QueryEntry *headers;    /* entries that fill other fields than proParams */
  Kprj_QueryEntry *parameters; /* entries that fill proParams */
} Kprj_Query;

/* A new query without name and entries: type KPRJ_INTERNAL copies the
 * int32_t that value points to, KPRJ_EXTERNAL takes over the text value;
 * other types leave the field zero. NULL with 1 "Error allocating Query". */
KPRJ_API Kprj_Query *kprj_QueryCreate(int32_t type, void *value, Kerr_ErrorReport **err);
/* A new entry taking over label and conditions; NULL with 1 "Error
 * allocating Query Entry" (nothing is taken over then). */
KPRJ_API Kprj_QueryEntry *kprj_QueryEntryCreate(Ktxt_TChar *label, int32_t index, int32_t type, int32_t unit,
                                                Kprj_CondQueryEntry *conditions, Kerr_ErrorReport **err);
/* As kprj_QueryEntryCreate, also taking over the two names. */
KPRJ_API Kprj_QueryEntry *kprj_QueryEntryCreateSpheroidByName(Ktxt_TChar *label, Ktxt_TChar *spheroidName,
                                                              Ktxt_TChar *datumName, int32_t index, int32_t type,
                                                              int32_t unit, Kprj_CondQueryEntry *conditions,
                                                              Kerr_ErrorReport **err);
/* A new choice taking over label and entries; NULL with 1 "Error
 * allocating Conditional Query Entry". */
KPRJ_API Kprj_CondQueryEntry *kprj_CondQueryEntryCreate(double value, Ktxt_TChar *label, Kprj_QueryEntry *entries,
                                                        Kerr_ErrorReport **err);
/* Append item (with what follows it) after the last element of list and
 * return the head; a NULL list gives item. Never fail. */
KPRJ_API Kprj_Query *kprj_QueryList(Kprj_Query *list, Kprj_Query *item, Kerr_ErrorReport **err);
KPRJ_API Kprj_QueryEntry *kprj_QueryEntryList(Kprj_QueryEntry *list, Kprj_QueryEntry *item, Kerr_ErrorReport **err);
KPRJ_API Kprj_CondQueryEntry *kprj_CondQueryEntryList(Kprj_CondQueryEntry *list, Kprj_CondQueryEntry *item,
                                                      Kerr_ErrorReport **err);
/* Frees every query of the list with everything it owns; the head
 * becomes NULL. */
KPRJ_API void kprj_QueryFree(Kprj_Query **list);
/* Free every entry (choice) after the given one, with everything each
 * owns, and end the list at the given one, which stays. */
KPRJ_API void kprj_QueryEntryFree(Kprj_QueryEntry *entry);
KPRJ_API void kprj_CondQueryEntryFree(Kprj_CondQueryEntry *choice);

/* The queries of one file: the handle when given (closed by the parse),
 * else the name, else "mapprojections.dat", found along TLX_PROJECTIONS_PATH
 * (kPrj: OSTRA_PROJECTIONS_PATH; default "."). NULL for an empty file (no
 * report) or on failure: 1 "Error returned from kfio_CreateSLFromEnv", 2
 * "Error returned from klex_Parse" (the parser's report, with file and
 * line, as cause). */
KPRJ_API Kprj_Query *kprj_QueryTableParse(_kfio_FdRec *file, const Ktxt_TChar *name, Kerr_ErrorReport **err);

/* ---- State Plane zone table ---- */

/* Kprj_SPTableEntry.proNumber */
#define KPRJ_SP_TRANSVERSE_MERCATOR 1
#define KPRJ_SP_LAMBERT 2
#define KPRJ_SP_POLYCONIC 3
#define KPRJ_SP_OBLIQUE_MERCATOR 4

/* Kprj_SPTableEntry.nadCode */
#define KPRJ_NAD27 1
#define KPRJ_NAD83 2

typedef struct _Kprj_SPTableEntry {
  struct _Kprj_SPTableEntry *next;
  Ktxt_TChar *stateName;
  Ktxt_TChar *zoneName;
  int32_t proNumber;    /* KPRJ_SP_... */
  int32_t nadCode;      /* KPRJ_NAD27 or KPRJ_NAD83 */
  int32_t zoneCode;     /* looked up for zone numbers >= 0 */
  int32_t fipsZone;     /* the alternative code, looked up for negative zone numbers */
  Kprj_DblArray params; /* nine values, meaning fixed by proNumber */
} Kprj_SPTableEntry;

/* A new zeroed entry with NAD KPRJ_NAD27; NULL with 1 "Error allocating
 * SPTableEntry". */
KPRJ_API Kprj_SPTableEntry *kprj_SPTableEntryCreate(Kerr_ErrorReport **err);
KPRJ_API void kprj_SPTableEntryFree(Kprj_SPTableEntry **list);
KPRJ_API Kprj_SPTableEntry *kprj_SPTableEntryList(Kprj_SPTableEntry *list, Kprj_SPTableEntry *item,
                                                  Kerr_ErrorReport **err);
/* As kprj_QueryTableParse for "sptable.tab". */
KPRJ_API Kprj_SPTableEntry *kprj_SPTableParse(_kfio_FdRec *file, const Ktxt_TChar *name, Kerr_ErrorReport **err);

/* ---- Spheroid tables ---- */

/* One datum of a spheroid table entry. type is KPRJ_DATUM_PARAMETRIC,
 * KPRJ_DATUM_GRID or KPRJ_DATUM_SURFACE. */
typedef struct _Kprj_DatumTableEntry {
  struct _Kprj_DatumTableEntry *next;
  Ktxt_TChar *name;
  int32_t type;
  double *params;             /* seven values of a parametric datum, as written */
  Ktxt_TChar *gridname;       /* grid datum */
  Ktxt_TChar *description;    /* the table's description text, or NULL */
  Kprj_ShiftSurface *surface; /* surface datum */
} Kprj_DatumTableEntry;
typedef Kprj_DatumTableEntry Kprj_DatumEntry;

typedef struct _Kprj_SpheroidTableEntry {
  struct _Kprj_SpheroidTableEntry *next;
  Ktxt_TChar *name;
  int32_t number;
  double a;
  double b;
  Kprj_DatumTableEntry *datums;
  _kstr_StringList *aliases;
} Kprj_SpheroidTableEntry;

/* A new zeroed entry; NULL with 1 "Error allocating Spheroid Table Entry". */
KPRJ_API Kprj_SpheroidTableEntry *kprj_SpheroidTableEntryCreate(Kerr_ErrorReport **err);
/* Appends other after the last entry of list unless an entry of list has
 * the name of other's first entry (ignoring case); returns the head. A NULL
 * list gives other. Never reports. */
KPRJ_API Kprj_SpheroidTableEntry *kprj_SpheroidTableEntryList(Kprj_SpheroidTableEntry *list,
                                                              Kprj_SpheroidTableEntry *other, Kerr_ErrorReport **err);
/* Frees every entry of the list and sets the head to NULL. An entry that
 * the spheroid table map holds is removed from the map (which frees it). */
KPRJ_API void kprj_SpheroidTableEntryFree(Kprj_SpheroidTableEntry **list);
/* Frees every datum entry of the list and sets the head to NULL. */
KPRJ_API void kprj_DatumEntryFree(Kprj_DatumTableEntry **list);

/* Parses the spheroid tables into the spheroid table map and returns the
 * map's entry list (the map's own entries). With a handle or a name that
 * one file is read; with neither, every "[sS]pheroid*.tab" of every folder
 * of the datum search path, folder by folder, each folder's files in
 * sorted name order. A file that fails is reported (819 "Failed to parse
 * %s", the parser's report as cause), printed and skipped. NULL with 890
 * "DatumManagerGetConfigurationSearchList failed" when the path cannot be
 * made into a search list. */
KPRJ_API Kprj_SpheroidTableEntry *kprj_SpheroidTableParse(_kfio_FdRec *file, const Ktxt_TChar *name,
                                                          Kerr_ErrorReport **err);
/* Parses the file and merges each spheroid into the map; 1 when the file
 * was read, else 0 with 819 "Failed to parse %s". */
KPRJ_API int32_t ParseAndAddToMap(Kerr_ErrorReport **err, const Ktxt_TChar *fileName);

#ifdef __cplusplus
}

#include "kprj/kprj_text.h"

namespace kprj {
KPRJ_NS_BEGIN

// The process-wide spheroid table map: spheroid name -> the map's own
// entry, and datum name -> the name of the spheroid that owns the datum.
// A stateless facade: every method acts on the one map, made on first use.
// Using it after the map was torn down at process exit throws
// std::logic_error("Dead Reference Detected").
//
// Add, Find and Remove may run concurrently (merges of one name are
// serialised, different names run in parallel); GetSpheroidTableEntryList,
// size and Item walk the map and must not run alongside Add or Remove.
class KPRJ_API KprjSpheroidTableMap {
 public:
  static KprjSpheroidTableMap &Instance();

  Kprj_SpheroidTableEntry *Find(const KprjString &name);
  Kprj_SpheroidTableEntry *Find(KprjString &name);
  // Merges the entry: a new name gets a new entry holding the given
  // entry's datums and aliases (taken from it); a held name keeps its
  // number and axes and gains the datums not yet associated with any
  // spheroid and the aliases it lacks. The caller keeps and frees entry
  // (with whatever datums were refused). Throws a KerrException for NULL.
  void Add(Kprj_SpheroidTableEntry *entry);
  // The map's entries chained through their next fields in the order they
  // were added (a head handed out earlier reaches the entries added since);
  // NULL for an empty map.
  Kprj_SpheroidTableEntry *GetSpheroidTableEntryList();
  // Removes and frees the held entry when it is this very entry (unlinking
  // it from the chain first). Returns true when it was removed.
  bool Remove(Kprj_SpheroidTableEntry *entry);
  size_t size();
  Kprj_SpheroidTableEntry *Item(size_t index);

 private:
  KprjSpheroidTableMap() = default;
};

KPRJ_NS_END
}  // namespace kprj
#endif

#endif
