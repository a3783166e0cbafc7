/* The datum name table: each library datum name with the engine's datum
 * name and the engine's name of the geographic transformation from that
 * datum to WGS 84, in table order (searched from the top, first match
 * wins). An empty cell is an empty string, never NULL. The table is
 * generated from PROJ's database (libs/kprj/tools/crsdata). */
#ifndef KPRJ_DATUMNAMETABLE_H
#define KPRJ_DATUMNAMETABLE_H

#include "kprj/kprj_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _Kprj_DatumNameRow {
  const Ktxt_TChar *library;
  const Ktxt_TChar *engineDatum;
  const Ktxt_TChar *engineTransformation;
} Kprj_DatumNameRow;

/* The table's rows; their number goes to *count when count is not NULL. */
KPRJ_API const Kprj_DatumNameRow *kprj_DatumNameTable(int32_t *count);

#ifdef __cplusplus
}
#endif

#endif
