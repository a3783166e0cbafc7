// The printf-style formatter behind Text's formatting constructor. Internal.
#ifndef OSTRATEXT_FORMAT_H
#define OSTRATEXT_FORMAT_H

#include <cstdarg>
#include <string>

namespace OstraText::detail {

// Applies a UTF-16 format to the arguments (rules in Text.h) and returns the
// whole result. args is consumed; the caller owns va_start/va_end.
std::u16string FormatWide(const char16_t* format, va_list args);

}  // namespace OstraText::detail

#endif  // OSTRATEXT_FORMAT_H
