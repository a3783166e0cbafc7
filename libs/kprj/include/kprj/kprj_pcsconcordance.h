/* The projected-system concordance: each predefined projected coordinate
 * system of the projection engine with the codes of its geographic system,
 * its projection and its linear unit (0 when the engine has no code for
 * it), in the engine's list order. Generated from the engine's own list
 * (libs/kprj/tools/crsdata). */
#ifndef KPRJ_PCSCONCORDANCE_H
#define KPRJ_PCSCONCORDANCE_H

#include "kprj/kprj_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _Kprj_PCSConcordanceRow {
  int32_t projected;
  int32_t geographic;
  int32_t projection;
  int32_t unit;
} Kprj_PCSConcordanceRow;

/* The rows; their number goes to *count when count is not NULL. */
KPRJ_API const Kprj_PCSConcordanceRow *kprj_PCSConcordance(int32_t *count);

#ifdef __cplusplus
}
#endif

#endif
