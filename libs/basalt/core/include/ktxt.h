/* Text types, conversions between the toolkit's encodings, and the ktxt_Text_
 * wrappers of the C runtime's string, character and number functions.
 *
 * The build's text type Ktxt_TChar is char16_t (UTF-16) in BasaltU and char
 * (UTF-8, the system's 8-bit code page) in Basalt; KTXT_T("...") writes a
 * literal of that type. "Unicode"/"U" functions take UTF-16 in both builds,
 * "Ascii"/"A" and "DText" functions 8-bit text. Heap results come from
 * kmsc_HeapMalloc and are freed with kmsc_HeapFree. All functions are
 * reentrant. */
#ifndef BASALT_KTXT_H
#define BASALT_KTXT_H

#include "kmsc.h"

#include <stdarg.h>

#if BASALT_TEXT_WIDE
typedef char16_t Ktxt_TChar;
#define KTXT_T(s) u##s
#else
typedef char Ktxt_TChar;
#define KTXT_T(s) s
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Conversions between heap C strings ---- */

/* UTF-16 to 8-bit text. NULL src gives NULL. With a buffer, writes the text
 * when size >= its length + 1 bytes, else returns NULL and writes nothing;
 * without a buffer returns a new heap string. */
BASALT_API char *ktxt_Text_Unicode2Ascii(char *buffer, const char16_t *src, unsigned size);
/* 8-bit text to UTF-16. size counts bytes and must be at least
 * ktxt_Text_UBufferSizeForAText(src), else NULL; without a buffer a new
 * heap string. */
BASALT_API char16_t *ktxt_Text_Ascii2Unicode(char16_t *buffer, const char *src, int size);
/* Bytes needed for the UTF-16 form of src with its terminator:
 * (length + 1) * 2; 0 for NULL. */
BASALT_API int ktxt_Text_UBufferSizeForAText(const char *src);
/* Bytes needed for the 8-bit form of src with its terminator; 0 for NULL. */
BASALT_API int ktxt_Text_ABufferSizeForUText(const char16_t *src);
BASALT_API char16_t *ktxt_Text_DTextToUnicode(const char *src);
BASALT_API char *ktxt_Text_UnicodeToDText(const char16_t *src);
BASALT_API char *ktxt_Text_AsciiToDText(const char *src);
BASALT_API char *ktxt_Text_DTextToAscii(const char *src);
/* A heap copy of the first n bytes of src, terminated; NULL src gives NULL. */
BASALT_API char *ktxt_Text_AsciiToDTextNew(const char *src, int n);

/* ---- Wrappers of the C runtime, in the build's text type ---- */

/* Length in code units; 0 for NULL. strlenU is the UTF-16 length and
 * strlenA the 8-bit length in both builds. */
BASALT_API size_t ktxt_Text_strlen(const Ktxt_TChar *s);
BASALT_API size_t ktxt_Text_strlenU(const char16_t *s);
BASALT_API size_t ktxt_Text_strlenA(const char *s);

/* The C library's search functions: pointers into s (NULL when not found
 * or for a NULL s; strchr and strrchr find the terminator for c == 0), and
 * span lengths (0 for NULL). */
BASALT_API Ktxt_TChar *ktxt_Text_strchr(const Ktxt_TChar *s, Ktxt_TChar c);
BASALT_API Ktxt_TChar *ktxt_Text_strrchr(const Ktxt_TChar *s, Ktxt_TChar c);
BASALT_API Ktxt_TChar *ktxt_Text_strpbrk(const Ktxt_TChar *s, const Ktxt_TChar *set);
BASALT_API Ktxt_TChar *ktxt_Text_strstr(const Ktxt_TChar *s, const Ktxt_TChar *pattern);
BASALT_API size_t ktxt_Text_strcspn(const Ktxt_TChar *s, const Ktxt_TChar *set);
BASALT_API size_t ktxt_Text_strspn(const Ktxt_TChar *s, const Ktxt_TChar *set);

/* Compares by unsigned code units and returns exactly -1, 0 or 1. */
BASALT_API int ktxt_Text_strcmp(const Ktxt_TChar *a, const Ktxt_TChar *b);
BASALT_API int ktxt_Text_strncmp(const Ktxt_TChar *a, const Ktxt_TChar *b, size_t n);
/* Compare ignoring case (simple case folding to lower case per code unit). */
BASALT_API int ktxt_Text__strnicmp(const Ktxt_TChar *a, const Ktxt_TChar *b, size_t n);
BASALT_API int ktxt_Text__stricmp(const Ktxt_TChar *a, const Ktxt_TChar *b);

/* strtok keeps its position per thread; strtok_r in the caller's context. */
BASALT_API Ktxt_TChar *ktxt_Text_strtok(Ktxt_TChar *s, const Ktxt_TChar *delims);
BASALT_API Ktxt_TChar *ktxt_Text_strtok_r(Ktxt_TChar *s, const Ktxt_TChar *delims, Ktxt_TChar **context);

/* strncpy semantics (pads with terminators up to n). */
BASALT_API char16_t *ktxt_Text_strncpyU(char16_t *dst, const char16_t *src, size_t n);
BASALT_API char *ktxt_Text_strncpyA(char *dst, const char *src, size_t n);
BASALT_API Ktxt_TChar *ktxt_Text_strncpy(Ktxt_TChar *dst, const Ktxt_TChar *src, size_t n);
/* Copies src with its terminator (overlap allowed); returns dst. */
BASALT_API Ktxt_TChar *ktxt_Text_strcpy(Ktxt_TChar *dst, const Ktxt_TChar *src);
/* Appends at most size - strlen(dst) - 1 characters of src; size is the
 * whole buffer in characters; NULL counts as empty; returns dst. */
BASALT_API Ktxt_TChar *ktxt_Text_strcat(Ktxt_TChar *dst, size_t size, const Ktxt_TChar *src);
/* Appends the whole of src (the caller guarantees the room). */
BASALT_API Ktxt_TChar *ktxt_Text_strcat_unchecked(Ktxt_TChar *dst, const Ktxt_TChar *src);
/* Appends at most n characters; dst unchanged for NULL arguments or n <= 0. */
BASALT_API Ktxt_TChar *ktxt_Text_strncat(Ktxt_TChar *dst, const Ktxt_TChar *src, long n);

/* Character classes and case; the wide build uses the Unicode properties,
 * the 8-bit build the ASCII classes (a byte with its top bit set is never
 * alphabetic). */
BASALT_API int ktxt_Text_isalpha(int c);
BASALT_API int ktxt_Text_isalnum(int c);
BASALT_API int ktxt_Text_isupper(int c);
BASALT_API int ktxt_Text_islower(int c);
BASALT_API int ktxt_Text_isspace(int c);
BASALT_API int ktxt_Text_isprint(int c);
BASALT_API int ktxt_Text_tolower(int c);
BASALT_API int ktxt_Text_toupper(int c);

/* Number parsing in the C locale ('.' is the decimal point). atol and strtol
 * are 32-bit, as everywhere in the toolkit's interfaces. */
BASALT_API int ktxt_Text_atoi(const Ktxt_TChar *s);
BASALT_API int32_t ktxt_Text_atol(const Ktxt_TChar *s);
BASALT_API double ktxt_Text_atof(const Ktxt_TChar *s);
BASALT_API double ktxt_Text_strtod(const Ktxt_TChar *s, Ktxt_TChar **end);
BASALT_API int32_t ktxt_Text_strtol(const Ktxt_TChar *s, Ktxt_TChar **end, int base);
BASALT_API uint32_t ktxt_Text_strtoul(const Ktxt_TChar *s, Ktxt_TChar **end, int base);

/* Formatting with the toolkit's formatter (see kstr.h for the conversions).
 * vsprintf_s writes at most size characters including the terminator and
 * returns the number written, or a negative value when the text was cut to
 * size - 1 characters. vsprintf/sprintf have no size: they write exactly the
 * formatted text and its terminator, which the caller's buffer must hold. */
BASALT_API int ktxt_Text_vsprintf_s(Ktxt_TChar *buffer, size_t size, const Ktxt_TChar *format, va_list args);
BASALT_API int ktxt_Text_vsprintf(Ktxt_TChar *buffer, const Ktxt_TChar *format, va_list args);
BASALT_API int ktxt_Text_sprintf(Ktxt_TChar *buffer, const Ktxt_TChar *format, ...);

/* Scanning with the toolkit's scanner: d i u x o (h, l = 32 bits, ll), e f g
 * (float; l = double), s c [set] (the format's text type; h = 8-bit,
 * l = UTF-16), n, %% and '*' suppression. Returns the number of assigned
 * conversions, or -1 when the input ended before the first conversion. */
BASALT_API int ktxt_Text_vsscanf(const Ktxt_TChar *text, const Ktxt_TChar *format, va_list args);
BASALT_API int ktxt_Text_sscanf(const Ktxt_TChar *text, const Ktxt_TChar *format, ...);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

/* std:: string conversions. "narrow"/"widen" convert between UTF-16 and the
 * 8-bit code page (UTF-8) and never fail: an ill-formed unit becomes U+FFFD
 * (to UTF-16) or '?' (to 8-bit); an embedded NUL ends the text.
 * DefaultWideToUTF8/UTF8toDefaultWide are strict and throw std::runtime_error
 *
 * on an unpaired surrogate or an invalid UTF-8 sequence; an empty text
 * converts to an empty text. */
namespace ktxt {
BASALT_NS_BEGIN
BASALT_API std::string narrow(const std::u16string &s);
BASALT_API std::string narrow(const std::string &s);
BASALT_API std::u16string widen(const std::string &s);
BASALT_API std::u16string widen(const std::u16string &s);
/* To the build's text type. */
BASALT_API std::basic_string<Ktxt_TChar> twiden(const std::string &s);
BASALT_API std::basic_string<Ktxt_TChar> twiden(const std::u16string &s);
/* To the 8-bit default text type. */
BASALT_API std::string dwiden(const std::string &s);
BASALT_API std::string dwiden(const std::u16string &s);
BASALT_API std::u16string DefaultWideToUTF16LE(const std::u16string &s);
BASALT_API std::u16string UTF16LEtoDefaultWide(const std::u16string &s);
BASALT_API std::string DefaultWideToUTF8(const std::u16string &s);
BASALT_API std::u16string UTF8toDefaultWide(const std::string &s);
/* Copies with every character mapped to lower/upper case. */
BASALT_API std::u16string tolower(const std::u16string &s);
BASALT_API std::u16string toupper(const std::u16string &s);
BASALT_API std::string tolower(const std::string &s);
BASALT_API std::string toupper(const std::string &s);
BASALT_NS_END
}  // namespace ktxt

#endif

#endif
