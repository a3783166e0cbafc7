// The toolkit scanner over a text, the counterpart of the formatter for both
// text types (conversions listed with ktxt_Text_vsscanf in ktxt.h): a front
// end of the one scan engine (text_engine.h).
#pragma once

#include "text_engine.h"

#include <cstdarg>

namespace basalt_impl {

// Number of assigned conversions; -1 when the input ended before the first
// conversion could read anything, or for a NULL text or format. The
// argument list is read through a copy.
template <class C>
int ScanV(const C *text, const C *format, va_list args) {
  if (!text || !format) return -1;
  basalt_engine::TextSource<C> source(text);
  return basalt_engine::ScanV(source, format, args);
}

}  // namespace basalt_impl
