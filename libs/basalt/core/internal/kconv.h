// Conversions between UTF-16 and the 8-bit code page (UTF-8) on ICU, used by
// every text function of the toolkit. Lenient forms never fail: an ill-formed
// unit becomes U+FFFD (to UTF-16) or '?' (to 8-bit). Strict forms throw.
#pragma once

#include "ktxt.h"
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

// The build's text in the 8-bit (UTF-8) form that the operating system and
// the C library take (a NULL text gives an empty one), and back. Lenient.
inline std::string ToOs(const Ktxt_TChar *s) { return Convert<char>(s); }
inline std::string ToOs(const std::basic_string<Ktxt_TChar> &s) {
  return Convert<char, Ktxt_TChar>(s.data(), s.size());
}
inline std::basic_string<Ktxt_TChar> FromOs(const std::string &s) {
  return Convert<Ktxt_TChar, char>(s.data(), s.size());
}

}  // namespace basalt_impl
