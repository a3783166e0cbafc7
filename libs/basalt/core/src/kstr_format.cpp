/*
 * Formats a text from an argument list into the caller's buffer or into a new heap string. Both
 * entry points share kstr_Vsprintf, which formats into a temporary string first and then copies it
 * out.
 */
#include "kconv.h"
#include "kerr_chain.h"
#include "kfmt.h"
#include "kstr.h"

#include <cstring>

using T = Ktxt_TChar;

namespace {
constexpr size_t kWorkBuffer = 16000;  // a new string holds at most 15999 characters
}

extern "C" {

T *kstr_Vsprintf(T *buffer, const T *format, Kerr_ErrorReport **err, va_list args) {
  if (err) *err = nullptr;
  std::basic_string<T> text;
  if (!basalt_impl::FormatV(text, format, args)) {
    if (err)
      *err = kerr_CreateErrorReport(KTXT_T("kstr_Vsprintf"), 1, 2, nullptr, KTXT_T("Invalid format <%s>"), format);
    if (buffer) buffer[0] = 0;
    return nullptr;
  }
  // The buffer must hold the whole text and its terminator; the length limit below cuts only new
  // strings.
  if (buffer) {
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(T));
    return buffer;
  }
  if (text.size() >= kWorkBuffer) text.resize(kWorkBuffer - 1);
  T *copy = basalt_impl::HeapDup(text);
  if (!copy && err) *err = kerr_CreateErrorReport(KTXT_T("kstr_Vsprintf"), 2, 2, nullptr, KTXT_T("No memory"));
  return copy;
}

T *kstr_Sprintf(T *buffer, const T *format, Kerr_ErrorReport **err, ...) {
  va_list args;
  va_start(args, err);
  T *r = kstr_Vsprintf(buffer, format, err, args);
  va_end(args);
  return r;
}

}  // extern "C"
