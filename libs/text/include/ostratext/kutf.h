/* Whole-string conversion between UTF-8, UTF-16 and UTF-32, through ICU.
 *
 * All six functions have one shape:
 *
 *   dest         destination buffer (borrowed), may be null for a length query
 *   destCapacity its size in destination units (bytes, UTF-16 units, UTF-32 values)
 *   destLength   receives the length of the result in destination units,
 *                without the terminator; may be null
 *   src          source text (borrowed)
 *   srcLength    its length in source units; -1 when it is NUL-terminated
 *   terminate    non-zero when the caller needs a NUL-terminated result
 *   status       an ICU status (UErrorCode) that the caller sets to 0 first
 *
 * and return dest. Nothing is raised; every problem is left in *status:
 *   0    success; the result is terminated when it had room for it
 *   -124 the result exactly filled dest and no terminator fits (only when
 *        terminate is 0; with terminate set this is reported as 15)
 *   15   dest too small; *destLength holds the length needed. A call with a
 *        null dest and capacity 0 is a length query: it answers 0 and the
 *        length needed without the terminator
 *   10   ill-formed source (bad UTF-8, an unpaired surrogate, a UTF-32 value
 *        above U+10FFFF or in the surrogate range). The conversion stops
 *        there: dest holds the result of the well-formed part before the
 *        first ill-formed sequence, terminated when room is left, and
 *        *destLength its length
 *   1    illegal argument (for example a null src with a non-zero length)
 *   7    out of memory (the UTF-8 <-> UTF-32 functions use a temporary)
 * A null src with length 0 gives length 0 and status 0 and writes nothing.
 * A status that already holds a failure (> 0) on entry makes the call do
 * nothing, as in ICU. A null status pointer makes the call do nothing.
 *
 * Thread use: no shared state; any thread may call at any time.
 */
#ifndef OSTRATEXT_KUTF_H
#define OSTRATEXT_KUTF_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "text_export.h"

#ifdef __cplusplus
extern "C" {
#endif

TEXT_API char16_t* kutf_ConvertUTF8TextToUTF16Text(char16_t* dest, int32_t destCapacity, int32_t* destLength,
                                                   const char* src, int32_t srcLength, int terminate, int* status);
TEXT_API char* kutf_ConvertUTF16TextToUTF8Text(char* dest, int32_t destCapacity, int32_t* destLength,
                                               const char16_t* src, int32_t srcLength, int terminate, int* status);
TEXT_API char16_t* kutf_ConvertUTF32TextToUTF16Text(char16_t* dest, int32_t destCapacity, int32_t* destLength,
                                                    const char32_t* src, int32_t srcLength, int terminate, int* status);
TEXT_API char32_t* kutf_ConvertUTF16TextToUTF32Text(char32_t* dest, int32_t destCapacity, int32_t* destLength,
                                                    const char16_t* src, int32_t srcLength, int terminate, int* status);
TEXT_API char32_t* kutf_ConvertUTF8TextToUTF32Text(char32_t* dest, int32_t destCapacity, int32_t* destLength,
                                                   const char* src, int32_t srcLength, int terminate, int* status);
TEXT_API char* kutf_ConvertUTF32TextToUTF8Text(char* dest, int32_t destCapacity, int32_t* destLength,
                                               const char32_t* src, int32_t srcLength, int terminate, int* status);

#ifdef __cplusplus
}
#endif

#endif /* OSTRATEXT_KUTF_H */
