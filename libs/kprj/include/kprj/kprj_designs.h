/* The MIF designs of the projection records: a file format. Every HFA file
 * and every self-describing record that holds projection records carries
 * these designs in its dictionary, so their items, names, type letters and
 * counts never change.
 *
 * Defined designs are built by their Define function into a dictionary the
 * caller names; the library's start-up builds its own dictionary with
 * kprj_InitDictionaryCreate. Protected designs are built at most once per
 * process, on first fetch, into the library's protected dictionary and then
 * shared by every caller; they live until the process ends and are never
 * freed by a caller (hand a copy, kmif_DesignCopy, to your own callers).
 * From the first start-up on the protected dictionary is the library's
 * dictionary; every start-up (also a reload) makes its new dictionary the
 * protected one, and earlier dictionaries stay alive.
 *
 * Order of the library's dictionary after start-up: Kprj_Datum,
 * Kprj_Spheroid, Kprj_ProParameters, Kprj_ElevationInfo,
 * Kprj_ProjectionObject830, Kprj_EarthModel830, Kprj_MapProjection830,
 * Kmif_String, Kmif_MIFObject, Kprj_MapProjection842, Kprj_Coordinate,
 * Kprj_Size, Kprj_MapInfo; PE_COORDSYS and Kprj_CoordinateSystem join it
 * when first fetched.
 *
 * Reports follow kerr.h (slot last, cleared on entry, severity 2). */
#ifndef KPRJ_DESIGNS_H
#define KPRJ_DESIGNS_H

#include "kprj/kprj_records.h"

#include "kmif.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The projection data of one toolkit context (the context's projection-
 * data word points to it): eight pointer-sized words, zero when created.
 * The three tables are the library's start-up lists; the dictionary and the
 * four designs are shared process-wide and are not freed with the record. */
struct _Kprj_Query;
struct _Kprj_SpheroidTableEntry;
struct _Kprj_SPTableEntry;
typedef struct _Kprj_InitData {
  struct _Kprj_Query *queryTable;
  struct _Kprj_SpheroidTableEntry *spheroidTable;
  struct _Kprj_SPTableEntry *spTable;
  KMIF_DICTIONARY *dictionary;
  KMIF_DESIGN *proParametersDesign;
  KMIF_DESIGN *datumDesign;
  KMIF_DESIGN *mapInfoDesign;
  KMIF_DESIGN *elevationInfoDesign; /* a copy (kprj_ElevationInfoDesignDefine) */
} Kprj_InitData;

/* Builds the library's dictionary in the order above, makes it the
 * protected dictionary and stores the four designs in init (when not
 * NULL). Returns the dictionary, which lives for the process. Failures:
 * 1 "Error returned from kmif_NewDictionary", 2 "Error returned from
 * kprj_DatumDesignDefine", 3 "... kprj_SpheroidDesignDefine", 4 "...
 * kprj_ProParametersDesignDefine", 2 "... kprj_ElevationInfoDesignDefine",
 * 5 / 6 / 7 "... kprj_CoordinateDesignDefine" / "SizeDesignDefine" /
 * "MapInfoDesignDefine" return NULL; 12816 / 12829 / 12842 / 12855
 * "KMIF_DESIGN_FETCH failed" and 12824 / 12837 / 12850 / 12863
 * "kmif_DictionaryAddDesign failed" return the dictionary built so far. */
KPRJ_API KMIF_DICTIONARY *kprj_InitDictionaryCreate(Kprj_InitData *init, Kerr_ErrorReport **err);

/* Build the design into dictionary and return the dictionary's design (an
 * existing one of that name wins); NULL with 1 "Error returned from
 * kmif_DefineObject". */
KPRJ_API KMIF_DESIGN *kprj_DatumDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *kprj_SpheroidDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *kprj_ProParametersDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *kprj_CoordinateDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *kprj_SizeDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *kprj_MapInfoDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
/* A copy of the protected Kprj_ElevationInfo design, owned by the caller
 * (kmif_DesignDestroy); with a dictionary a copy is also added to it
 * unless it holds that name. NULL with 13163 "Failed to fetch
 * Kprj_ElevationInfo design", 13169 "kmif_DesignCopy failed: ...", 13178
 * "kmif_AddDesignToDictionary failed: ...". err may be NULL. */
KPRJ_API KMIF_DESIGN *kprj_ElevationInfoDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);

/* The protected designs (owned by the process). NULL with "Protected
 * design create failed" under the fetcher's name; err may be NULL. */
KPRJ_API KMIF_DESIGN *Kprj_ProjectionObject830_Design(Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *Kprj_EarthModel830_Design(Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *Kprj_MapProjection830_Design(Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *Kprj_MapProjection842_Design(Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *PE_COORDSYS_Design(Kerr_ErrorReport **err);
KPRJ_API KMIF_DESIGN *Kprj_ElevationInfo_Design(Kerr_ErrorReport **err);
/* Without a slot: NULL on failure. */
KPRJ_API KMIF_DESIGN *Kprj_CoordinateSystem_Design(void);

#ifdef __cplusplus
}

/* The library's own protected "Kmif_String" and "Kmif_MIFObject" designs
 * (built in its protected dictionary, unlike the toolkit's designs of the
 * same names). C++ names: the toolkit exports a C function of the first
 * name. NULL on failure. */
namespace kprj_design {
KPRJ_NS_BEGIN
KPRJ_API KMIF_DESIGN *Kmif_String_Design();
KPRJ_API KMIF_DESIGN *Kmif_MIFObject_Design();
KPRJ_NS_END
}  // namespace kprj_design
#endif

#endif
