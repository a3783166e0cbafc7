/* Number parsing independent of the decimal separator, and text to double
 * with the toolkit's text forms of infinities and not-a-numbers. */
#ifndef BASALT_KDBL_H
#define BASALT_KDBL_H

#include "kerr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces, in text itself, every character found in separators (NULL: none)
 * by the current locale's decimal point, then reads one number in the
 * current locale. Returns 1 when a number was read. */
BASALT_API int localeIndependentDoubleScan(char16_t *text, const char16_t *separators, double *result);
/* The same on copies of 8-bit text (the caller's text is not changed). */
BASALT_API int localeIndependentDoubleScanA(const char *text, const char *separators, double *result);

#ifdef __cplusplus
}

#include <string>

namespace kdbl {
BASALT_NS_BEGIN
/* Throws boost::bad_lexical_cast when the text is no number. The texts of
 * NaN and infinity (any letter case, also negated) are understood. */
BASALT_API double StringToDouble(const std::u16string &text);
BASALT_API bool TryStringToDouble(double &result, const std::u16string &text);
BASALT_NS_END
}  // namespace kdbl
#endif

#endif
