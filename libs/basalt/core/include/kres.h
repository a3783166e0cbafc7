/* Resource strings: string tables compiled into a module, loaded by id. */
#ifndef BASALT_KRES_H
#define BASALT_KRES_H

#include "kerr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _Kres_StringEntry {
  uint32_t id;
  const char16_t *text;
} Kres_StringEntry;

/* A module's string table; the module passes its table as the handle. */
typedef struct _Kres_StringTable {
  const Kres_StringEntry *entries;
  size_t count;
} Kres_StringTable;

/* Stores in *text a new heap string (freed with kmsc_HeapFree) holding the
 * string id of the module's table; a missing string gives an empty string
 * and a report (number 1) with the text of the current errno. *text is never
 * left NULL (unless text itself is NULL). */
BASALT_API void kres_LoadString(const Kres_StringTable *module, unsigned int id, char16_t **text,
                                Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
