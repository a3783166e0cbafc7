// A small converter between the two text types that holds a locale: single
// characters go through the locale's character classification (a character
// without an 8-bit form becomes '?'), whole strings between UTF-16 and the
// 8-bit code page (UTF-8), failing on ill-formed text.
#ifndef BASALT_VORQUTIL_H
#define BASALT_VORQUTIL_H

#include "ktxt.h"

#include <ostralog/Exception.h>

#include <locale>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace VORQUtil {

template <class To, class From>
class basic_converter {
  static_assert((std::is_same_v<To, char> && std::is_same_v<From, char16_t>) ||
                    (std::is_same_v<To, char16_t> && std::is_same_v<From, char>),
                "basic_converter converts between char16_t and char");

 public:
  basic_converter() : m_locale(std::locale::classic()) {}
  explicit basic_converter(const std::locale &locale) : m_locale(locale) {}

  virtual To convert(From c) const {
    const auto &facet = std::use_facet<std::ctype<wchar_t>>(m_locale);
    if constexpr (std::is_same_v<To, char>) {
      return facet.narrow(static_cast<wchar_t>(c), '?');
    } else {
      return static_cast<char16_t>(facet.widen(c));
    }
  }

  virtual void convert(const std::basic_string<From> &in, std::basic_string<To> &out) const {
    try {
      if constexpr (std::is_same_v<To, char>) out = ktxt::DefaultWideToUTF8(in);
      else out = ktxt::UTF8toDefaultWide(in);
    } catch (const std::runtime_error &) {
      OstraLog::CPPException<std::runtime_error>("VORQUtil.h", "basic_converter::convert")
          .Throw(__LINE__, std::is_same_v<To, char> ? "basic_converter<char,wchar_t>::convert failed"
                                                    : "basic_converter<wchar_t,char>::convert failed");
    }
  }

 private:
  std::locale m_locale;
};

}  // namespace VORQUtil

#endif
