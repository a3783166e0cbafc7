// The formatter walks the format once; each conversion reads its argument
// with the width the toolkit's rules give ('l' is 32 bits) and renders it.
// Numbers are rendered by snprintf from a conversion spec that this file
// builds itself from already-checked pieces.
#include "kfmt.h"

#include "kconv.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace basalt_impl {
namespace {

constexpr int kMaxField = 1 << 20;  // a wider field is a bad format, not an allocation

enum class Len { None, HH, H, L, LL, Size, LongDouble, Wide };

template <class C>
void AppendAscii(std::basic_string<C> &out, const char *s, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<C>(static_cast<unsigned char>(s[i])));
}

template <class C>
void Pad(std::basic_string<C> &out, int count, C fill) {
  if (count > 0) out.append(static_cast<size_t>(count), fill);
}

struct Spec {
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  int width = -1;
  int precision = -1;
  Len len = Len::None;
};

std::string NumberSpec(const Spec &s, const char *length, char conv) {
  std::string f = "%";
  if (s.minus) f += '-';
  if (s.plus) f += '+';
  if (s.space) f += ' ';
  if (s.hash) f += '#';
  if (s.zero) f += '0';
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.precision >= 0) f += '.' + std::to_string(s.precision);
  f += length;
  f += conv;
  return f;
}

template <class C, class V>
void RenderNumber(std::basic_string<C> &out, const std::string &spec, V value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    AppendAscii(out, small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  AppendAscii(out, big.data(), static_cast<size_t>(n));
}

template <class C, class S>
void RenderText(std::basic_string<C> &out, const Spec &spec, const S *text) {
  std::basic_string<C> t;
  if (!text) {
    t = Convert<C, char>("(null)");
  } else {
    size_t n = Length(text);
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < n) n = static_cast<size_t>(spec.precision);
    t = Convert<C, S>(text, n);
  }
  int padding = spec.width - static_cast<int>(t.size());
  if (!spec.minus) Pad(out, padding, static_cast<C>(spec.zero ? '0' : ' '));
  out += t;
  if (spec.minus) Pad(out, padding, static_cast<C>(' '));
}

template <class C>
bool ReadNumber(const C *&p, int &value) {
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > kMaxField) return false;
    ++p;
  }
  value = static_cast<int>(v);
  return true;
}

}  // namespace

template <class C>
bool FormatV(std::basic_string<C> &out, const C *format, va_list caller) {
  if (!format) return true;
  va_list args;
  va_copy(args, caller);
  bool ok = true;
  const C *p = format;
  while (*p) {
    if (*p != '%') {
      const C *start = p;
      while (*p && *p != '%') ++p;
      out.append(start, static_cast<size_t>(p - start));
      continue;
    }
    ++p;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    Spec s;
    for (;; ++p) {
      if (*p == '-') s.minus = true;
      else if (*p == '+') s.plus = true;
      else if (*p == ' ') s.space = true;
      else if (*p == '#') s.hash = true;
      else if (*p == '0') s.zero = true;
      else break;
    }
    if (*p == '*') {
      int w = va_arg(args, int);
      if (w < 0) {
        s.minus = true;
        w = w == INT_MIN ? kMaxField + 1 : -w;
      }
      s.width = w;
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      if (!ReadNumber(p, s.width)) { ok = false; break; }
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int pr = va_arg(args, int);
        s.precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        s.precision = 0;
        if (!ReadNumber(p, s.precision)) { ok = false; break; }
      }
    }
    if (s.width > kMaxField || s.precision > kMaxField) { ok = false; break; }
    // Length modifiers, with the toolkit's sizes: 'l' is 32 bits.
    if (p[0] == 'h' && p[1] == 'h') { s.len = Len::HH; p += 2; }
    else if (p[0] == 'h') { s.len = Len::H; ++p; }
    else if (p[0] == 'l' && p[1] == 'l') { s.len = Len::LL; p += 2; }
    else if (p[0] == 'l') { s.len = Len::L; ++p; }
    else if (p[0] == 'w') { s.len = Len::Wide; ++p; }
    else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') { s.len = Len::LL; p += 3; }
    else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') { s.len = Len::L; p += 3; }
    else if (p[0] == 'I' || p[0] == 'z' || p[0] == 't') { s.len = Len::Size; ++p; }
    else if (p[0] == 'j' || p[0] == 'q') { s.len = Len::LL; ++p; }
    else if (p[0] == 'L') { s.len = Len::LongDouble; ++p; }
    const C conv = *p;
    if (conv == 0) { ok = false; break; }
    ++p;
    switch (conv) {
      case 'd': case 'i': {
        long long v;
        switch (s.len) {
          case Len::HH: v = static_cast<signed char>(va_arg(args, int)); break;
          case Len::H: v = static_cast<short>(va_arg(args, int)); break;
          case Len::LL: v = va_arg(args, long long); break;
          case Len::Size: v = static_cast<long long>(va_arg(args, ptrdiff_t)); break;
          default: v = static_cast<int32_t>(va_arg(args, int)); break;
        }
        RenderNumber(out, NumberSpec(s, "ll", 'd'), v);
        break;
      }
      case 'u': case 'x': case 'X': case 'o': {
        unsigned long long v;
        switch (s.len) {
          case Len::HH: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          case Len::H: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case Len::LL: v = va_arg(args, unsigned long long); break;
          case Len::Size: v = va_arg(args, size_t); break;
          default: v = static_cast<uint32_t>(va_arg(args, unsigned)); break;
        }
        RenderNumber(out, NumberSpec(s, "ll", static_cast<char>(conv)), v);
        break;
      }
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
        if (s.len == Len::LongDouble) {
          long double v = va_arg(args, long double);
          RenderNumber(out, NumberSpec(s, "L", static_cast<char>(conv)), v);
        } else {
          double v = va_arg(args, double);
          RenderNumber(out, NumberSpec(s, "", static_cast<char>(conv)), v);
        }
        break;
      }
      case 'p': {
        void *v = va_arg(args, void *);
        Spec ps;
        ps.minus = s.minus;
        ps.width = s.width;
        RenderNumber(out, NumberSpec(ps, "", 'p'), v);
        break;
      }
      case 's': case 'S': {
        // %s is the format's own type; h is 8-bit, l/w UTF-16; %S the other.
        bool eight;
        if (s.len == Len::H) eight = true;
        else if (s.len == Len::L || s.len == Len::Wide) eight = false;
        else if (conv == 's') eight = std::is_same_v<C, char>;
        else eight = !std::is_same_v<C, char>;
        if (eight) RenderText(out, s, va_arg(args, const char *));
        else RenderText(out, s, va_arg(args, const char16_t *));
        break;
      }
      case 'c': case 'C': {
        bool eight;
        if (s.len == Len::H) eight = true;
        else if (s.len == Len::L || s.len == Len::Wide) eight = false;
        else if (conv == 'c') eight = std::is_same_v<C, char>;
        else eight = !std::is_same_v<C, char>;
        int v = va_arg(args, int);
        Spec cs = s;
        cs.precision = -1;
        if (eight) {
          char t[2] = {static_cast<char>(v), 0};
          RenderText(out, cs, t);
        } else {
          char16_t t[2] = {static_cast<char16_t>(v), 0};
          RenderText(out, cs, t);
        }
        break;
      }
      default:
        ok = false;  // %n and unknown conversions are refused
        break;
    }
    if (!ok) break;
  }
  va_end(args);
  return ok;
}

template <class C>
int FormatBounded(C *buffer, size_t size, const C *format, va_list args) {
  if (!buffer || size == 0) return -1;
  std::basic_string<C> text;
  bool ok = FormatV(text, format, args);
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n * sizeof(C));
  buffer[n] = 0;
  if (!ok || n < text.size()) return -1;
  return static_cast<int>(n);
}

template bool FormatV<char>(std::string &, const char *, va_list);
template bool FormatV<char16_t>(std::u16string &, const char16_t *, va_list);
template int FormatBounded<char>(char *, size_t, const char *, va_list);
template int FormatBounded<char16_t>(char16_t *, size_t, const char16_t *, va_list);

}  // namespace basalt_impl
