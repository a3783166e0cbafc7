/* Run-time bindings of two outside libraries: the projection engine
 * (wrappers kawp_PE_<entry>) and the spatial database client (wrappers
 * kawp_SDE_<entry>), and the serialised wrappers of the line-reading and
 * time libraries (kawp_KFIO_..., kawp_GTIM_...).
 *
 * Neither outside library is linked. The first wrapper call that needs an
 * entry opens the library (once per process; it then stays open) and binds
 * the entry by name (once bound, never forgotten). A library or entry that
 * is missing is sought again on the next call, and the wrapper returns its
 * failure value: 0, 0.0, nothing, or an empty text in an output buffer.
 * The first failed open and the first failed lookup of each library are
 * printed through the error dispatcher, once per process each.
 *
 * Where the engine is found: the variable TLX_PE_LIB (PE_LIB in Basalt)
 * names the library; otherwise "pe.so" or "libpe.so" in
 * "$TLX_HOME/archome/$TLX_ARCHM/bin" ("$VISTERA_HOME/archome/$ARCHM/bin" in
 * Basalt). The client is "sde.so" or "libsde.so" in that folder (a name
 * holding "sdeutil" is skipped); when SDE_HOME is set its value is put in
 * front of PATH once before the first load.
 *
 * Texts. The outside libraries speak 8-bit text. In BasaltU every string
 * argument is the build's UTF-16 text and is converted at the boundary; a
 * text that an entry writes is delivered into the caller's buffer, whose
 * least size the generated declarations name. In Basalt the caller's own
 * strings and buffers reach the entry unchanged.
 *
 * Ownership. kawp_PE_pe_version returns a new heap copy in BasaltU (freed
 * with kmsc_HeapFree) and the engine's own text in Basalt (not freed).
 * kawp_SDE_SE_table_list hands BasaltU's caller a new heap array of wide
 * copies, last name first (free each name and the array with
 * kmsc_HeapFree); Basalt's caller gets the client's own list. The client's
 * password argument of kawp_SDE_SE_connection_create is copied only for
 * the call and wiped before the copy is freed.
 *
 * A word (Kawp_Word) holds an engine or client object, an integer code or
 * an address. Any thread may call any wrapper; the wrappers do not
 * serialise calls into the outside libraries (callers that need it enter
 * kthr_ThreadUnsafeCodeEnter around them). */
#ifndef BASALT_KAWP_H
#define BASALT_KAWP_H

#include "ktxt.h"

#include <stdarg.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t Kawp_Word;

/* A 16-byte value passed by value (a point of two doubles). */
typedef struct Kawp_Value16 {
  double first;
  double second;
} Kawp_Value16;

#ifdef __cplusplus
}
#endif

/* The generated declarations of every engine and client wrapper. */
#include "kawp_entries.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Serialised wrappers of the line-reading and time libraries ---- */

/* Reads one byte of source (0..255), or -1 at the end. */
typedef int (*Kawp_ReadFunction)(void *source);
/* Puts one byte back into source. */
typedef void (*Kawp_UnreadFunction)(int c, void *source);

/* scanf over the bytes of source, inside the process-wide thread-unsafe
 * section (re-entered freely by callbacks on the same thread). Conversions
 * and sizes follow the toolkit's rules ('l' on an integer is 32 bits, 'll'
 * is 64). At most the
 * one look-ahead byte is read beyond what the format consumed, and it is
 * given back through unread. Returns the number of assigned conversions,
 * or -1 when the input ended first. */
BASALT_API int kawp_KFIO_kfio_ANSIfscanf(void *source, Kawp_ReadFunction read, Kawp_UnreadFunction unread,
                                         const char *format, va_list args);
/* fgets over source: at most count - 1 bytes up to and including a line
 * feed, terminated; buffer, or NULL when nothing was read. */
BASALT_API char *kawp_KFIO_kfio_ANSIfgets(char *buffer, int count, void *source, Kawp_ReadFunction read);
/* Seconds since the epoch of a broken-down local time (normalising it),
 * under the time lock; -1 when it cannot be represented. */
BASALT_API double kawp_GTIM_gnu_mktime(struct tm *time);
/* Converts seconds since the epoch into broken-down time in the named time
 * zone (an IANA name or a TZ rule; NULL for the process's zone), under the
 * time lock; 0 on success, -1 on failure. */
BASALT_API int kawp_GTIM_gnu_tz_convert(const double *seconds, const char *zone, struct tm *result);

#ifdef __cplusplus
}
#endif

#endif
