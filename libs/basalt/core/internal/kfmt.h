// The toolkit formatter for both text types with the toolkit's rules (see
// kstr.h): front ends of the one formatter (text_engine.h). Formats are
// never handed to the C library; only single, validated numeric
// conversions are.
#pragma once

#include "text_engine.h"

#include <cstdarg>
#include <cstddef>
#include <string>

namespace basalt_impl {

// Appends the formatted text to out. The argument list is read through a
// copy, so the caller's list is left untouched. False on a bad format (an
// unknown conversion, %n, or an absurd width/precision); out then holds
// what was formatted before the fault.
template <class C>
bool FormatV(std::basic_string<C> &out, const C *format, va_list args) {
  basalt_engine::StringSink<C> sink(out);
  return basalt_engine::FormatV(sink, format, args);
}

template <class C>
bool Format(std::basic_string<C> &out, const C *format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = FormatV(out, format, args);
  va_end(args);
  return ok;
}

// Formats into buffer of size characters (terminator included): returns the
// number of characters written, or -1 when the text was cut to size - 1
// characters or the format was bad (the buffer then holds what fitted).
template <class C>
int FormatBounded(C *buffer, size_t size, const C *format, va_list args);

}  // namespace basalt_impl
