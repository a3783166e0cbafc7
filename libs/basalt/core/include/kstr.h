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
/* The number of code units before the terminator (0 for NULL). */
BASALT_API int kstr_UnicodeStrLen(const char16_t *src);
/* kstr_DuplicateU: a heap copy, NULL for NULL or no memory. */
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

/* ---- String lists ----
 * A counted list of heap strings owned by the list: every function that
 * stores a string stores a fresh copy, and the delete functions free them.
 * 0 <= count <= allocated; slots at and beyond count are NULL; an entry may
 * be NULL. A list belongs to one caller at a time. */
typedef struct _kstr_StringListU {
  int32_t count;
  char16_t **strings;
  int32_t allocated;
} _kstr_StringListU;

typedef struct _kstr_StringListA {
  int32_t count;
  char **strings;
  int32_t allocated;
} _kstr_StringListA;

#if BASALT_TEXT_WIDE
typedef _kstr_StringListU _kstr_StringList;
#else
typedef _kstr_StringListA _kstr_StringList;
#endif

/* n < 1: an empty list; else n NULL entries. NULL with a report on no memory. */
BASALT_API _kstr_StringList *kstr_StringListCreate(int32_t n, Kerr_ErrorReport **err);
/* Appends a copy (NULL appends a NULL entry); a NULL list is created with 16
 * slots; grows by 16. With a NULL slot a failure is printed instead. */
BASALT_API _kstr_StringList *kstr_StringListAppend(_kstr_StringList *list, const Ktxt_TChar *s, Kerr_ErrorReport **err);
/* As kstr_StringListAppend unless an equal entry is present. */
BASALT_API _kstr_StringList *kstr_StringListAppendUniq(_kstr_StringList *list, const Ktxt_TChar *s,
                                                       Kerr_ErrorReport **err);
/* Frees the entries from index max(n, 0) on and lowers count. */
BASALT_API void kstr_StringListTruncate(_kstr_StringList *list, int32_t n);
/* Removes the first equal entry; 1 when one was removed. */
BASALT_API Kmsc_Boolean kstr_StringListRemoveItem(_kstr_StringList *list, const Ktxt_TChar *s);
/* Copies source entries over the destination's first count entries (a NULL
 * destination is created); the destination's count is kept. */
BASALT_API _kstr_StringList *kstr_StringListCopy(const _kstr_StringList *source, _kstr_StringList *destination,
                                                 Kerr_ErrorReport **err);
/* The same with every copied entry enclosed in double quotes. */
BASALT_API _kstr_StringList *kstr_StringListQuotedCopy(const _kstr_StringList *source, _kstr_StringList *destination,
                                                       Kerr_ErrorReport **err);
/* Frees the list and every entry (NULL is allowed); clears the slot. */
BASALT_API void kstr_StringListDelete(_kstr_StringList *list, Kerr_ErrorReport **err);
/* Deletes a list of either kind, in both builds. */
BASALT_API void kstr_StringListDeleteU(_kstr_StringListU *list);
BASALT_API void kstr_StringListDeleteA(_kstr_StringListA *list);
/* The number of entries (0 for NULL). */
BASALT_API int32_t kstr_StringListCount(const _kstr_StringList *list);
/* Index of the first equal entry, -1 when absent (reports for NULL
 * arguments). */
BASALT_API int kstr_FindOnStringList(const Ktxt_TChar *s, const _kstr_StringList *list, Kerr_ErrorReport **err);
/* Sorts by unsigned code units; entries must not be NULL. */
BASALT_API void kstr_StringListSort(_kstr_StringList *list);
/* Sorts by the file-name part of each entry (after the last '/', cut at
 * "(:"). */
BASALT_API void kstr_StringListSortByNamePart(_kstr_StringList *list);
/* Replaces every entry by its quoted form. */
BASALT_API void kstr_StringListQuote(_kstr_StringList *list, Kmsc_Boolean doubleQuotes, Kerr_ErrorReport **err);
/* The entries joined by the delimiter (NULL entries count as empty). */
BASALT_API Ktxt_TChar *kstr_StringListToDelimString(const _kstr_StringList *list, const Ktxt_TChar *delimiter,
                                                    Kerr_ErrorReport **err);
/* The entries joined without a delimiter: a new heap string, the caller's;
 * NULL for a NULL list or (with a report) no memory. */
BASALT_API Ktxt_TChar *kstr_StringListToString(const _kstr_StringList *list, Kerr_ErrorReport **err);
/* A new list with every entry converted between UTF-16 and 8-bit text (the
 * caller deletes it); NULL with a report when a conversion fails. */
BASALT_API _kstr_StringListA *kstr_StringListU2A(const _kstr_StringListU *list, Kerr_ErrorReport **err);
BASALT_API _kstr_StringListU *kstr_StringListA2U(const _kstr_StringListA *list, Kerr_ErrorReport **err);
/* A new list of copies of the n strings (NULL entries stay NULL); NULL for
 * a NULL array, a negative n or (with a report) no memory. The X form
 * takes an unsigned count and gives an empty list of n NULL entries for a
 * NULL array. */
BASALT_API _kstr_StringList *kstr_StringToStringList(int32_t n, const Ktxt_TChar *const *strings,
                                                     Kerr_ErrorReport **err);
BASALT_API _kstr_StringList *kstr_StringToStringListX(uint32_t n, const Ktxt_TChar *const *strings,
                                                      Kerr_ErrorReport **err);
/* A new list of the n values as decimal text ("%ld"); NULL for a NULL
 * array, a negative n or no memory. */
BASALT_API _kstr_StringList *kstr_LongToStringList(int32_t n, const int32_t *values, Kerr_ErrorReport **err);
/* A new list of the n values as "%-25.16le" text; NULL for a NULL array,
 * a negative n or no memory (then printed, not reported). */
BASALT_API _kstr_StringList *kstr_DoubleToStringList(int32_t n, const double *values, Kerr_ErrorReport **err);
/* Splits at every occurrence of the separator: "a,b" -> (a, b), ",a" ->
 * ("", a), "a," -> (a), "" -> (""). */
BASALT_API _kstr_StringList *kstr_SplitString(const Ktxt_TChar *text, const Ktxt_TChar *separator);

/* ---- Comparison and search ---- */

/* Equal ignoring case (two NULLs are equal, one NULL is not). */
BASALT_API Kmsc_Boolean kstr_Eqic(const Ktxt_TChar *a, const Ktxt_TChar *b);
/* The first n characters equal ignoring case; false for NULL or n < 1. */
BASALT_API Kmsc_Boolean kstr_Eqnic(const Ktxt_TChar *a, const Ktxt_TChar *b, int n);
/* strcmp by code units: negative, 0 or positive. */
BASALT_API int kstr_CompareString(const Ktxt_TChar *a, const Ktxt_TChar *b);
/* 'pr' and 'print' match 'pr[int]'; 'p' does not. */
BASALT_API Kmsc_Boolean kstr_AbbrevCompare(const Ktxt_TChar *abbrev, const Ktxt_TChar *word);
/* Equal after dropping blanks and folding case. */
BASALT_API Kmsc_Boolean kstr_LooseMatch(const Ktxt_TChar *a, const Ktxt_TChar *b);
/* a equals the start of b, ignoring case. */
BASALT_API Kmsc_Boolean kstr_MatchSequence(const Ktxt_TChar *a, const Ktxt_TChar *b);
/* The first occurrence of pattern inside text (a pointer into text), NULL
 * when none or for NULL or empty arguments; the ic form ignores case. */
BASALT_API Ktxt_TChar *kstr_SubString(const Ktxt_TChar *text, const Ktxt_TChar *pattern);
BASALT_API Ktxt_TChar *kstr_SubStringic(const Ktxt_TChar *text, const Ktxt_TChar *pattern);
/* True when text holds any character of chars (false for NULL). */
BASALT_API Kmsc_Boolean kstr_IsCharPresent(const Ktxt_TChar *text, const Ktxt_TChar *chars);
/* The number of times c occurs in text (0 for NULL). */
BASALT_API int kstr_CharCount(const Ktxt_TChar *text, Ktxt_TChar c);
/* The 1-based position of the first of the NULL-terminated candidates equal
 * to text; 0 when none, or when *err already holds a report. */
BASALT_API int32_t kstr_StringEnum(const Ktxt_TChar *text, Kerr_ErrorReport **err, ...);

/* ---- Case ---- */

/* Case-maps text in place, character by character (NULL is allowed). */
BASALT_API void kstr_LowerCase(Ktxt_TChar *text);
BASALT_API void kstr_UpperCase(Ktxt_TChar *text);
/* The upper-case form of one character. */
BASALT_API Ktxt_TChar kstr_ToUpper(Ktxt_TChar c);

/* ---- Wildcards ---- */

/* True when text holds '*' or '?' or extended wildcard syntax. */
BASALT_API Kmsc_Boolean kstr_IsWild(const Ktxt_TChar *text);
/* Converts an extended wildcard pattern to a regular expression: 1 when it
 * fits into buffer (*size in: buffer size, out: size needed), 0 when no or
 * too small a buffer was given, -1 on a syntax error (*message set). */
BASALT_API int kstr_WildREDetermine(const Ktxt_TChar *pattern, Ktxt_TChar *buffer, int *size, int caseSensitive,
                                    int *extended, const Ktxt_TChar **message);
/* True when text matches the wildcard pattern ("*" and "*.*" match
 * everything; a NULL text counts as empty); a pattern with a syntax error
 * is printed as a warning and matches nothing. kstr_WildCompare is the
 * case-sensitive form. */
BASALT_API Kmsc_Boolean kstr_WildCompareSensitive(const Ktxt_TChar *pattern, const Ktxt_TChar *text, int caseSensitive);
BASALT_API Kmsc_Boolean kstr_WildCompare(const Ktxt_TChar *pattern, const Ktxt_TChar *text);
/* The simple translation into buffer (room for 2 * length + 3). */
BASALT_API Ktxt_TChar *kstr_CreateREfromWild(const Ktxt_TChar *pattern, Ktxt_TChar *buffer);

/* ---- Environment ----
 * Names beginning "TLX" (any case) are looked up as APPDOMAIN_NAME when
 * APPDOMAIN is set and not empty. All environment access of the toolkit is
 * serialised by one lock. */

/* The variable's value as a new heap string (the caller's), NULL when it
 * is unset or name is NULL or empty. */
BASALT_API Ktxt_TChar *kstr_GetEnv(const Ktxt_TChar *name);
/* True when the variable is set. */
BASALT_API Kmsc_Boolean kstr_CheckEnv(const Ktxt_TChar *name);
/* Sets (NULL value: removes) a variable; nonzero on success. */
BASALT_API int kstr_PutEnv(const Ktxt_TChar *name, const Ktxt_TChar *value);
/* A new heap string: "x64URelease" or "x64UDebug" ("Win32Release" or
 * "Win32Debug" for the 32-bit form) as ARCHM names a release or a
 * debug mode; NULL when it names neither or is unset. */
BASALT_API Ktxt_TChar *kstr_Get64BitARCHM(void);
BASALT_API Ktxt_TChar *kstr_Get32BitARCHM(void);

/* The text of the calling thread's errno (the table of the toolkit, keyed by
 * error name); unknown values: "Unknown error code - %d" in a per-thread
 * string replaced by the next call. */
BASALT_API const Ktxt_TChar *kstr_ErrnoString(void);

/* ---- Copies and edits ---- */

/* Resizes the heap string old (may be NULL) to a copy of src and returns
 * it (the caller's); NULL for a NULL src or no memory (old is then left
 * as it was). */
BASALT_API Ktxt_TChar *kstr_StringCopy(Ktxt_TChar *old, const Ktxt_TChar *src);
/* Resizes old (may be NULL) to hold a followed by b (NULLs count as
 * empty); the result is the caller's, NULL on no memory. */
BASALT_API Ktxt_TChar *kstr_StringCat(Ktxt_TChar *old, const Ktxt_TChar *a, const Ktxt_TChar *b);
/* Copies min(count, size, length) characters without a terminator and
 * returns length - 1 (length when nothing was copied); -1 for size < 0. */
BASALT_API int kstr_StringNCopy(Ktxt_TChar *dst, const Ktxt_TChar *src, int size, int count);
/* Copies at most count characters, cut to size - 2, and terminates;
 * returns src's length (length + 1 for size 1), -1 for a NULL src. */
BASALT_API int kstr_StringNCopyWithNull(Ktxt_TChar *dst, const Ktxt_TChar *src, int size, int count);
/* Copies src cut to size - 2 characters and terminates; returns src's
 * length (length + 1 for size 1), -1 for a NULL src. */
BASALT_API int kstr_StringCopyEx(Ktxt_TChar *dst, const Ktxt_TChar *src, int size);
/* kstr_StringCopyEx onto the end of dst; -1 for NULL arguments or a
 * negative size. */
BASALT_API int kstr_StringCatEx(Ktxt_TChar *dst, const Ktxt_TChar *src, int size);
/* A new heap string of at most n characters from start (the caller's);
 * NULL with a warning report for a NULL or empty text or a negative
 * start. */
BASALT_API Ktxt_TChar *kstr_GetSubString(const Ktxt_TChar *text, int start, int n, Kerr_ErrorReport **err);
/* At most n characters from start, copied into buffer (which must hold
 * them) and returned, or into a new heap string when buffer is NULL. */
BASALT_API Ktxt_TChar *kstr_StringToA(const Ktxt_TChar *text, int start, int n, Ktxt_TChar *buffer);
/* A new heap string of text inside double quotes; NULL for NULL. */
BASALT_API Ktxt_TChar *kstr_QuotedDuplicate(const Ktxt_TChar *text);
/* A new heap string of text inside double (else single) quotes, with a
 * backslash before each quote of that kind; NULL with a report for a NULL
 * or empty text or no memory. */
BASALT_API Ktxt_TChar *kstr_QuoteString(const Ktxt_TChar *text, Kmsc_Boolean doubleQuotes, Kerr_ErrorReport **err);
/* Every non-overlapping occurrence replaced; an empty pattern gives a copy. */
BASALT_API Ktxt_TChar *kstr_ReplaceInString(const Ktxt_TChar *text, const Ktxt_TChar *pattern,
                                            const Ktxt_TChar *replacement, Kerr_ErrorReport **err);
/* Removes every occurrence (ignoring case), in place; an empty pattern
 * removes nothing. */
BASALT_API void kstr_RemoveChars(Ktxt_TChar *text, const Ktxt_TChar *pattern);
/* A new heap string with CR LF line ends (lone CRs dropped); NULL for a
 * NULL or empty text, or with a report on no memory. */
BASALT_API Ktxt_TChar *kstr_AddCR(const Ktxt_TChar *text, Kerr_ErrorReport **err);

/* ---- Lines, tokens and arguments ---- */

/* Copies the line at text (CRs dropped, cut to n - 1 characters) into
 * buffer; returns where the next line starts (at the terminator after the
 * last), NULL for a NULL text or n < 1. */
BASALT_API const Ktxt_TChar *kstr_GetLine(const Ktxt_TChar *text, Ktxt_TChar *buffer, int n);
/* Copies the text between the first pair of double quotes into buffer
 * (cut to n - 1); returns the position after the closing quote, text when
 * there is no quote. */
BASALT_API const Ktxt_TChar *kstr_GetQuotedString(const Ktxt_TChar *text, Ktxt_TChar *buffer, int n);
/* Splits a command line into a heap array of *count new strings (free each
 * with kmsc_HeapFree, then the array). */
BASALT_API void kstr_ArgsGet(const Ktxt_TChar *text, int *count, Ktxt_TChar ***array);
/* Parses "a,b,c:d" (c:d an inclusive range) into *array (resized with
 * kmsc_HeapRealloc, the caller's); the number of values, or -1 with a
 * report for a 0 or unreadable element, a range too large or no memory. */
BASALT_API int kstr_StringToIntList(const Ktxt_TChar *text, int **array, Kerr_ErrorReport **err);

/* ---- Conversions ---- */

/* True for yes, true, on (lower, capitalised or upper case) and 1. */
BASALT_API Kmsc_Boolean kstr_StringToBoolean(const Ktxt_TChar *text);
/* The number in at most n characters from start ('D' read as an exponent
 * 'E'); 0 (NaN for kstr_StringToD) for a NULL text. */
BASALT_API int32_t kstr_StringToL(const Ktxt_TChar *text, int start, int n);
/* See kstr_StringToL. */
BASALT_API double kstr_StringToD(const Ktxt_TChar *text, int start, int n);
/* The character of a one-character text or of a control name ("TAB",
 * "CR", ..., ignoring case); 0 otherwise. */
BASALT_API Ktxt_TChar kstr_StringToChar(const Ktxt_TChar *text);
/* Replaces every "<NAME>" by its control character; out must hold the text
 * (it never grows); size bounds the output including the terminator.
 * Unknown names give a 0 character. Always 0. */
BASALT_API int kstr_MetaStringToString(Ktxt_TChar *out, const Ktxt_TChar *text, size_t size);
#if !BASALT_TEXT_WIDE
/* 8-bit forms: a new heap copy of the slice, and kstr_StringToL/ToD. */
BASALT_API char *kstr_StringAToDText(const char *text, int start, int n);
BASALT_API int32_t kstr_StringAToL(const char *text, int start, int n);
BASALT_API double kstr_StringAToD(const char *text, int start, int n);
#endif

/* ---- Path names ----
 * The toolkit's internal file specification: '/' separators, an optional
 * drive ("C:"), UNC server ("//server") or protocol and server
 * ("proto://server:port/path") in front, an optional node suffix "(:...)"
 * naming an object inside the file, and "@server|path" for remote results.
 * Every function that writes into a caller's buffer takes its size in
 * characters and always terminates what it writes (when size >= 1). */

/* In place: every '\' becomes '/' (kstr_ConvertPathNT: every '/'
 * becomes '\'). NULL is allowed. */
BASALT_API void kstr_ConvertPath(Ktxt_TChar *path);
BASALT_API void kstr_ConvertPathNT(Ktxt_TChar *path);
/* A pointer into path just after its first ':' (drive or protocol) or
 * after a UNC server ("//server"), else path itself. */
BASALT_API Ktxt_TChar *kstr_PathBegin(const Ktxt_TChar *path);
/* A pointer into spec where the local path starts (after a protocol's
 * "://server"); spec itself for a plain path; NULL for NULL. */
BASALT_API Ktxt_TChar *kstr_GetLocalFilename(const Ktxt_TChar *spec);
/* Copies the text before the first ':' (not a drive) into buffer and
 * returns it; NULL (buffer emptied) when there is none. */
BASALT_API Ktxt_TChar *kstr_GetProtocolPart(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
/* Copies the server after "proto://" (up to ':' or a separator) into
 * buffer and returns it; NULL (buffer emptied) when there is none. */
BASALT_API Ktxt_TChar *kstr_GetServerPart(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
/* True when name is an existing folder (a UNC form "//..." always counts). */
BASALT_API Kmsc_Boolean kstr_IsDir(const Ktxt_TChar *name);
/* True when name exists and is not a folder. */
BASALT_API Kmsc_Boolean kstr_IsFile(const Ktxt_TChar *name);
/* The current directory with '/' separators and a trailing '/'. */
BASALT_API Ktxt_TChar *kstr_GetCwd(Ktxt_TChar *buffer, int n);
/* Parts of a specification, copied into buffer: the folder of the local
 * path with its trailing '/' (empty when it does not fit), the root (file
 * name without node and extension), the layer (last element with its
 * node, "*" for a folder), the name (the layer without node), the Simple
 * forms cutting at the last '(' instead, the non-node part (the local path
 * without node), the extension (after the last '.'), and the best fit (the
 * whole, else the layer, else the name, as size allows). */
BASALT_API void kstr_GetPathPart(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
BASALT_API void kstr_GetRootPart(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
BASALT_API void kstr_GetLayerPart(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
BASALT_API void kstr_GetLayerPartSimple(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
BASALT_API void kstr_GetNamePart(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
BASALT_API void kstr_GetNamePartSimple(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
BASALT_API void kstr_GetNonNodePart(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
BASALT_API void kstr_GetExtPart(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
BASALT_API void kstr_GetBestFitParts(const Ktxt_TChar *spec, Ktxt_TChar *buffer, size_t size);
/* A new heap specification with prefix and '-' put before the name (a copy
 * when the name already starts with prefix); NULL for NULL or empty
 * arguments. */
BASALT_API Ktxt_TChar *kstr_FileNamePrefixSet(const Ktxt_TChar *spec, const Ktxt_TChar *prefix);
/* A NULL-terminated heap array of new strings, freed by kstr_FreePathList. */
BASALT_API Ktxt_TChar **kstr_GetPathList(const Ktxt_TChar *path);
/* Frees a kstr_GetPathList array and its strings (NULL is allowed). */
BASALT_API void kstr_FreePathList(Ktxt_TChar **list);
/* dst must hold src. */
BASALT_API void kstr_PathRemoveDuplicateSeparators(const Ktxt_TChar *src, Ktxt_TChar *dst);
/* Joins sub to base (a relative base starts at the current folder; ".",
 * ".." and drive forms are resolved) into dst, with "@server|" in front
 * for a protocol base; a result over 255 characters keeps the last one
 * that fit. Clears the slot; nothing is reported. kstr_AddSubPath is the
 * same without "." as the current folder. */
BASALT_API void kstr_AddRelativeSubPath(const Ktxt_TChar *base, const Ktxt_TChar *sub, Ktxt_TChar *dst, size_t size,
                                        Kerr_ErrorReport **err);
BASALT_API void kstr_AddSubPath(const Ktxt_TChar *base, const Ktxt_TChar *sub, Ktxt_TChar *dst, size_t size);

/* ---- Expansion and visual order ---- */

/* Expands $NAME and ${NAME} once (values inserted as they are). */
BASALT_API Ktxt_TChar *kstr_StringExpand(const Ktxt_TChar *text, Kerr_ErrorReport **err);
/* Expands recursively (a cycle fails), then cleans the result as a path.
 * With a buffer: copies at most size - 1 characters and returns it. */
BASALT_API Ktxt_TChar *kstr_PathExpand(const Ktxt_TChar *path, Ktxt_TChar *buffer, size_t size);
/* Text in visual (display) order: the UTF-16 forms return a new heap string;
 * the 8-bit form returns a per-thread buffer valid until the thread's next
 * call. The converter is the built-in bidirectional algorithm, or the entry
 * "ConvertTextToVisualOrderUC" / "ConvertTextToVisualOrder" of the library
 * named by TLX_LOCAL_LANG_DLL (OSTRA_LOCAL_LANG_DLL in the 8-bit build),
 * which must be an absolute path. */
BASALT_API char16_t *kstr_TranslateTextToVisual(const char16_t *text);
BASALT_API char16_t *kstr_TranslateTextToVisualUC(const char16_t *text);
BASALT_API char *kstr_TranslateTextToVisualU8(const char *text);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* kstr_ConvertPathNT on a string, in place. */
BASALT_API void kstr_ConvertPathNT(std::basic_string<Ktxt_TChar> &path);
/* kstr_PathExpand into a new string (empty when the expansion fails). */
BASALT_API std::basic_string<Ktxt_TChar> kstr_PathExpand(const std::basic_string<Ktxt_TChar> &path);

BASALT_NS_BEGIN
/* Scoped owner of one string list; indexing out of range reads NULL. */
class BASALT_API KstrStringList {
 public:
  KstrStringList() = default;
  explicit KstrStringList(_kstr_StringList *list) : m_list(list) {}
  /* Copies each element in order; throws KerrException on failure. */
  explicit KstrStringList(const std::vector<std::basic_string<Ktxt_TChar>> &strings);
  KstrStringList(const KstrStringList &) = delete;
  KstrStringList &operator=(const KstrStringList &) = delete;
  virtual ~KstrStringList();

  Ktxt_TChar *&operator[](int i);
  _kstr_StringList *get() const { return m_list; }
  _kstr_StringList **operator&() { return &m_list; }
  int32_t Count() const { return kstr_StringListCount(m_list); }

 private:
  _kstr_StringList *m_list = nullptr;
  Ktxt_TChar *m_null = nullptr;
};
BASALT_NS_END
#endif

#endif
