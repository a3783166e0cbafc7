/* The kstr module: formatted strings, code-unit conversions and duplicates.
 *
 * The toolkit formatter (kstr_Vsprintf and every formatting function of the
 * toolkit) takes printf-style formats with these rules:
 *   %s %c       the format's own text type (char16_t in a UTF-16 format,
 *               char in an 8-bit one); a NULL string prints "(null)"
 *   %hs %hc     8-bit text;  %ls %lc %ws %wc  UTF-16 text
 *   %S %C       the other text type than the format's
 *   %d %i %u %x %X %o   int; h = short, hh = char, l = 32 bits,
 *               ll / I64 = 64 bits, z / I = size_t
 *   %e %E %f %F %g %G %a %A   double;  %p  a pointer;  %n  is refused
 * with the flags - + space # 0, widths and precisions (also '*').
 * Argument lists are consumed once: every consumer gets its own va_copy. */
#ifndef BASALT_KSTR_H
#define BASALT_KSTR_H

#include "kerr.h"
#include "ktxt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Formatting ---- */

/* Without a buffer: a new heap string of the formatted text, cut at 15999
 * characters. With a buffer: formats into it (exactly the text and its
 * terminator are written; the caller's buffer must hold them) and returns
 * it. Clears the slot when given; NULL with a
 * report on a bad format or no memory. */
BASALT_API Ktxt_TChar *kstr_Vsprintf(Ktxt_TChar *buffer, const Ktxt_TChar *format, Kerr_ErrorReport **err,
                                     va_list args);
BASALT_API Ktxt_TChar *kstr_Sprintf(Ktxt_TChar *buffer, const Ktxt_TChar *format, Kerr_ErrorReport **err, ...);

/* ---- Code-unit conversions without a code page (heap results) ---- */

/* NULL when any code unit is above 255; else the low bytes (Latin-1). */
BASALT_API char *kstr_Unicode2Ascii(const char16_t *src);
/* Each byte as one code unit 0-255 (Latin-1). */
BASALT_API char16_t *kstr_Ascii2Unicode(const char *src);
/* Each code unit as four lower-case hexadecimal digits. */
BASALT_API char16_t *kstr_EncodeUnicode(const char16_t *src);
/* The inverse; a trailing group of fewer than four digits is ignored. */
BASALT_API char16_t *kstr_DecodeUnicode(const char16_t *src);
BASALT_API int kstr_UnicodeStrLen(const char16_t *src);
BASALT_API char16_t *kstr_UnicodeStrDup(const char16_t *src);
/* Resizes old (may be NULL) to hold a followed by b; a and b must not lie
 * inside old. */
BASALT_API char16_t *kstr_UnicodeStrCat(void *old, const char16_t *a, const char16_t *b);
/* -1 for NULL pointers, size < 1 or n < 1; copies min(n, size - 1, length)
 * code units, terminates, returns the number copied. */
BASALT_API int kstr_UnicodeStrNCopy(char16_t *dst, const char16_t *src, int size, int n);
/* Heap copies; NULL gives NULL. kstr_Duplicate copies the build's text type,
 * kstr_DuplicateU UTF-16 and kstr_DuplicateA 8-bit text in both builds. */
BASALT_API Ktxt_TChar *kstr_Duplicate(const Ktxt_TChar *src);
BASALT_API char16_t *kstr_DuplicateU(const char16_t *src);
BASALT_API char *kstr_DuplicateA(const char *src);

#ifdef __cplusplus
}
#endif

#endif
