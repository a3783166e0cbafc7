// Internal pieces shared by the table readers and the spheroid table map.
#pragma once

#include "kprj/kprj_tables.h"

// Parses one spheroid table file without touching the map: the list of its
// spheroids, NULL for an empty file or on failure (1 "Error returned from
// kfio_CreateSLFromEnv", 2 "Error returned from klex_Parse").
Kprj_SpheroidTableEntry *kprj_SpheroidTableFileParse(_kfio_FdRec *file, const Ktxt_TChar *name, Kerr_ErrorReport **err);
// Frees one entry (not its successors) with its datums, name and aliases.
void kprj_SpheroidTableEntryFreeOne(Kprj_SpheroidTableEntry *entry);
// Free a whole entry (choice) list with everything it owns; the head
// becomes NULL.
void kprj_QueryEntryListFree(Kprj_QueryEntry **list);
void kprj_CondQueryEntryListFree(Kprj_CondQueryEntry **list);
