// The one printf formatter and the one scanf engine of the toolkit, for both
// text types (char: 8-bit UTF-8, char16_t: UTF-16). Every formatting and
// scanning function of Basalt (both builds) and of libText is a thin front
// end over these: it supplies a sink to write to or a source to read from.
// Internal: built as a small static library, never exported.
//
// Conversions and sizes follow the toolkit's (Windows) rules:
//   %s %c       the format's own text type;  %hs %hc 8-bit;  %ls %lc %ws %wc
//               UTF-16;  %S %C the other type than the format's
//   integers    none int, hh char, h short, l / I32 32 bits, ll / I64 / j / q
//               64 bits, z / t / I size_t (ptrdiff_t)
//   reals       printf: double (L long double); scanf: float, l double,
//               L long double
//   %p          a pointer
// Scanning follows the C library's matching rules with one unit of
// look-ahead: a sign with no digits, "0x" with no hex digit, "1e" with no
// exponent digits and a partial "inf"/"nan" are matching failures (nothing
// stored, the scan stops); "inf", "infinity" and "nan" read as the C library
// reads them.
#pragma once

#include <locale.h>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <type_traits>

namespace basalt_engine {

// ---- UTF conversions (ICU) ----
// Lenient: never fail; an ill-formed unit becomes U+FFFD (to UTF-16) or '?'
// (to 8-bit).
std::u16string Utf8ToUtf16(const char *s, size_t n);
std::string Utf16ToUtf8(const char16_t *s, size_t n);

// Converts between the two text types (a copy when they agree).
template <class To, class From>
std::basic_string<To> Convert(const From *s, size_t n) {
  if constexpr (std::is_same_v<To, From>) {
    return std::basic_string<To>(s, n);
  } else if constexpr (std::is_same_v<To, char16_t>) {
    return Utf8ToUtf16(s, n);
  } else {
    return Utf16ToUtf8(s, n);
  }
}

// The "C" locale, for number conversions (strtod_l and kin) that must not
// follow the process locale. Made once; lives for the process.
locale_t CLocale();

// ---- The formatter ----

// Where formatted text goes. Append is given each finished piece in order.
template <class C>
class Sink {
 public:
  virtual void Append(const C *text, size_t n) = 0;

 protected:
  ~Sink() = default;
};

// A sink that appends to a string it does not own.
template <class C>
class StringSink final : public Sink<C> {
 public:
  explicit StringSink(std::basic_string<C> &out) : out_(out) {}
  void Append(const C *text, size_t n) override { out_.append(text, n); }

 private:
  std::basic_string<C> &out_;
};

// What a bad conversion (unknown letter, %n, a specification cut by the end
// of the format, a width or precision over 2^20) does to the output.
enum class BadConversion {
  kStop,           // formatting stops there: the sink holds what came before
  kKeepAsWritten,  // the specification is written as it stands (%n writes
                   // nothing and skips its pointer) and formatting goes on
};

// Formats the arguments into out. args is read through a copy, so the
// caller's list is untouched. False when the format held a bad conversion
// (under either policy).
template <class C>
bool FormatV(Sink<C> &out, const C *format, va_list args, BadConversion policy = BadConversion::kStop);

// ---- The scanner ----

// Where scanned units come from.
template <class C>
class Source {
 public:
  // The next unit (0 to 255 for char, 0 to 65535 for char16_t), or -1 at
  // the end.
  virtual int Get() = 0;
  // Puts back the unit Get last gave (never -1). At most one is pending.
  virtual void Unget(int unit) = 0;

 protected:
  ~Source() = default;
};

// A NUL-terminated text as a source.
template <class C>
class TextSource final : public Source<C> {
 public:
  explicit TextSource(const C *text) : text_(text) {}
  int Get() override {
    if (!text_[position_]) return -1;
    return static_cast<std::make_unsigned_t<C>>(text_[position_++]);
  }
  void Unget(int) override {
    if (position_ > 0) --position_;
  }

 private:
  const C *text_;
  size_t position_ = 0;
};

// Scans in with the format. args is read through a copy. Returns the
// number of assigned conversions, or -1 when the input ended before the
// first conversion completed; -1 for a NULL format.
template <class C>
int ScanV(Source<C> &in, const C *format, va_list args);

}  // namespace basalt_engine
