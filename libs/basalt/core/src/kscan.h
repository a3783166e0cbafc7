// The toolkit scanner, the counterpart of the formatter for both text types
// (conversions listed with ktxt_Text_vsscanf in ktxt.h).
#pragma once

#include <cstdarg>

namespace basalt_impl {

// Number of assigned conversions; -1 when the input ended before the first
// conversion could read anything. The argument list is read through a copy.
template <class C>
int ScanV(const C *text, const C *format, va_list args);

}  // namespace basalt_impl
