/* File typing by magic numbers. A magic set is built from text lines in the
 * classic magic-number format (offset, type, optional mask, relation and
 * value, description; continuation lines start with '>'), each group of
 * lines tagged with an integer; kmgc_MagicMatch finds the first group whose
 * main line matches the head of a file and shows the descriptions through a
 * display function (by default nothing is shown). Matching and appending run
 * inside the process-wide thread-unsafe section. */
#ifndef BASALT_KMGC_H
#define BASALT_KMGC_H

#include "kerr.h"

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _Kmgc_Magic Kmgc_Magic;

/* Receives one description as an 8-bit printf format with exactly one
 * argument matching it (an int for numbers, a const char * for strings and
 * dates); descriptions whose conversions do not fit their value are shown
 * as plain text. */
typedef void (*Kmgc_DisplayFunction)(void *clientData, const char *format, va_list args);

/* A new empty set (NULL on no memory), freed with kmgc_MagicFree, which
 * also sets *set to NULL (NULL is allowed). */
BASALT_API Kmgc_Magic *kmgc_MagicAllocate(void);
BASALT_API void kmgc_MagicFree(Kmgc_Magic **set);
/* Parses every line and appends the entries with the tag; 0 on success, -1
 * when a line fails (nothing of the text is appended; the report is printed)
 * or the text holds no entry line. */
BASALT_API int kmgc_MagicAppend(Kmgc_Magic *set, const Ktxt_TChar *text, int32_t tag);
/* The index of the last line of the first matching group at or after first,
 * -1 when none. Values outside the first length bytes of data never match. */
BASALT_API int32_t kmgc_MagicMatch(Kmgc_Magic *set, const void *data, int32_t length, int32_t first);
/* How many bytes of a file a match may read (largest offset + 256). */
BASALT_API int32_t kmgc_MagicMaxBytes(const Kmgc_Magic *set);
/* The tag of entry index (0 out of range). */
BASALT_API int32_t kmgc_MagicEntryData(const Kmgc_Magic *set, int32_t index);
/* The number of entries (0 for NULL). */
BASALT_API int32_t kmgc_MagicEntryCount(const Kmgc_Magic *set);
/* Installs the display function (NULL: none) and its data; returns set. */
BASALT_API Kmgc_Magic *kmgc_MagicDisplayFuncSet(Kmgc_Magic *set, Kmgc_DisplayFunction function, void *clientData);

#ifdef __cplusplus
}
#endif

#endif
