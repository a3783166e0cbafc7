/* Start-up of the library's projection data. A toolkit context (the init
 * record KINT_INITTOOLKITDATA of kint.h) keeps the library's Kprj_InitData
 * in its sixth word; nothing is loaded until an entry point first needs the
 * tables. That lazy start-up runs once per context even when several
 * threads reach it together; a start-up that fails leaves the word empty,
 * so the next entry point tries again.
 *
 * Reports follow kerr.h (slot last, cleared on entry, severity 2). */
#ifndef KPRJ_INIT_H
#define KPRJ_INIT_H

#include "kprj/kprj_designs.h"
#include "kprj/kprj_tables.h"

#include "kint.h"

#ifdef __cplusplus
extern "C" {
#endif

/* (Re)loads the projection data of the context (the current one when
 * NULL): frees data the context holds, then loads it anew. Reports 832
 * "Failed to initialize toolkit" with the loading report as cause (751
 * "Failed to initialize Toolkit" when there is no context, 761 "Error
 * returned from kprj_InitProjectionData"); the context is then left empty. */
KPRJ_API void kprj_Init(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err);

/* A new record holding the three tables read from the given files (NULL:
 * each reader's default file) and the library's dictionary. Every step
 * runs even after an earlier one failed; the report left is that of the
 * last failing step (1 "Error returned from kprj_InitDataCreate", 2 "...
 * kprj_QueryTableRead", 3 "... kprj_SpheroidTableRead", 4 "...
 * kprj_SPTableRead", 5 "... kprj_InitDictionaryCreate"), the earlier ones
 * are printed and freed. The record is returned even when a step failed. */
KPRJ_API Kprj_InitData *kprj_InitProjectionData(const Ktxt_TChar *queryFile, const Ktxt_TChar *spheroidFile,
                                                const Ktxt_TChar *spFile, Kerr_ErrorReport **err);
/* A new zeroed record; NULL with 1 "Error allocating InitData". */
KPRJ_API Kprj_InitData *kprj_InitDataCreate(Kerr_ErrorReport **err);
/* Frees the three tables and the record (not the dictionary and designs)
 * and sets *init to NULL; NULL does nothing. The spheroid table is the
 * chain of the spheroid table map, shared by every record: its entries are
 * freed, and leave the map, with the last record that holds them. */
KPRJ_API void kprj_InitDataFree(Kprj_InitData **init);

/* Append the tables of a file (NULL: the default file) to the table of
 * the record and return the table's head. A failed read reports 1 "Error
 * returned from kprj_QueryTableParse" / "... kprj_SpheroidTableParse" /
 * "... kprj_SPTableParse" and leaves the table unchanged;
 * kprj_SpheroidTableRead reports 2 "Error returned from
 * kprj_SpheroidTableEntryList" when the append fails. */
KPRJ_API Kprj_Query *kprj_QueryTableRead(Kprj_Query **list, const Ktxt_TChar *file, Kerr_ErrorReport **err);
KPRJ_API Kprj_SpheroidTableEntry *kprj_SpheroidTableRead(Kprj_InitData *init, const Ktxt_TChar *file,
                                                         Kerr_ErrorReport **err);
KPRJ_API Kprj_SPTableEntry *kprj_SPTableRead(Kprj_InitData *init, const Ktxt_TChar *file, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
