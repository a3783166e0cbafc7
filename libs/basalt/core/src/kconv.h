// Conversions between UTF-16 and the 8-bit code page (UTF-8) on ICU, used by
// every text function of the toolkit. Lenient forms never fail: an ill-formed
// unit becomes U+FFFD (to UTF-16) or '?' (to 8-bit). Strict forms throw.
#pragma once

#include "text_engine.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace basalt_impl {

// The lenient pair and Convert are the text engine's (text_engine.h).
using basalt_engine::Convert;
using basalt_engine::Utf16ToUtf8;
using basalt_engine::Utf8ToUtf16;
inline std::u16string Utf8ToUtf16(const std::string &s) { return Utf8ToUtf16(s.data(), s.size()); }
inline std::string Utf16ToUtf8(const std::u16string &s) { return Utf16ToUtf8(s.data(), s.size()); }

// Strict: throw std::runtime_error naming the failed step on an unpaired
// surrogate or an invalid UTF-8 sequence.
std::u16string Utf8ToUtf16Strict(const std::string &s);
std::string Utf16ToUtf8Strict(const std::u16string &s);

template <class C>
size_t Length(const C *s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Converts a terminated text between the two text types.
template <class To, class From>
std::basic_string<To> Convert(const From *s) {
  return Convert<To, From>(s, Length(s));
}

}  // namespace basalt_impl
