// The formatter walks the format once; each conversion reads its argument
// with the width the toolkit's rules give ('l' is 32 bits) and renders it.
// Numbers are rendered by snprintf from a conversion spec that this file
// builds itself from already-checked pieces, so no caller's format ever
// reaches the C library.
#include "text_engine.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace basalt_engine {
namespace {

constexpr int kMaxField = 1 << 20;  // a wider field is a bad format, not an allocation

enum class Len { None, HH, H, L, LL, Size, LongDouble, Wide };

template <class C>
size_t Length(const C *s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

template <class C>
void AppendAscii(Sink<C> &out, const char *s, size_t n) {
  if constexpr (std::is_same_v<C, char>) {
    out.Append(s, n);
  } else {
    std::basic_string<C> t(n, C(0));
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<C>(static_cast<unsigned char>(s[i]));
    out.Append(t.data(), n);
  }
}

template <class C>
void Pad(Sink<C> &out, int count, C fill) {
  if (count <= 0) return;
  const std::basic_string<C> t(static_cast<size_t>(count), fill);
  out.Append(t.data(), t.size());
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
void RenderNumber(Sink<C> &out, const std::string &spec, V value) {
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

// A text argument: at most precision units of it (a NULL one is "(null)"),
// in the format's type, padded to the width (with '0' under the 0 flag).
template <class C, class S>
void RenderText(Sink<C> &out, const Spec &spec, const S *text) {
  std::basic_string<C> t;
  if (!text) {
    t = Convert<C, char>("(null)", 6);
  } else {
    size_t n = Length(text);
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < n) n = static_cast<size_t>(spec.precision);
    t = Convert<C, S>(text, n);
  }
  const int padding = spec.width - static_cast<int>(t.size());
  if (!spec.minus) Pad(out, padding, static_cast<C>(spec.zero ? '0' : ' '));
  out.Append(t.data(), t.size());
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

// Whether a text conversion takes 8-bit text: h says so, l and w say
// UTF-16, else the lower-case letter takes the format's type and the
// upper-case one the other.
template <class C>
bool EightBitText(Len len, bool upper) {
  if (len == Len::H) return true;
  if (len == Len::L || len == Len::Wide) return false;
  return upper != std::is_same_v<C, char>;
}

// Reads the specification after '%' at p and renders its argument. False
// for a bad conversion; p is then just past the unit that made it bad (at
// the terminator when the format ended inside it).
template <class C>
bool Convert1(Sink<C> &out, const C *&p, va_list &args, bool &percentN) {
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
    if (!ReadNumber(p, s.width)) return ++p, false;
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      const int pr = va_arg(args, int);
      s.precision = pr < 0 ? -1 : pr;
      ++p;
    } else {
      s.precision = 0;
      if (!ReadNumber(p, s.precision)) return ++p, false;
    }
  }
  if (s.width > kMaxField || s.precision > kMaxField) return false;
  if (p[0] == 'h' && p[1] == 'h') {
    s.len = Len::HH;
    p += 2;
  } else if (p[0] == 'h') {
    s.len = Len::H;
    ++p;
  } else if (p[0] == 'l' && p[1] == 'l') {
    s.len = Len::LL;
    p += 2;
  } else if (p[0] == 'l') {
    s.len = Len::L;
    ++p;
  } else if (p[0] == 'w') {
    s.len = Len::Wide;
    ++p;
  } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
    s.len = Len::LL;
    p += 3;
  } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
    s.len = Len::L;
    p += 3;
  } else if (p[0] == 'I' || p[0] == 'z' || p[0] == 't') {
    s.len = Len::Size;
    ++p;
  } else if (p[0] == 'j' || p[0] == 'q') {
    s.len = Len::LL;
    ++p;
  } else if (p[0] == 'L') {
    s.len = Len::LongDouble;
    ++p;
  }
  const C conv = *p;
  if (conv == 0) return false;
  ++p;
  switch (conv) {
    case 'd':
    case 'i': {
      long long v;
      switch (s.len) {
        case Len::HH: v = static_cast<signed char>(va_arg(args, int)); break;  // NOLINT(bugprone-signed-char-misuse)
        case Len::H: v = static_cast<short>(va_arg(args, int)); break;
        case Len::LL: v = va_arg(args, long long); break;
        case Len::Size: v = static_cast<long long>(va_arg(args, ptrdiff_t)); break;
        default: v = static_cast<int32_t>(va_arg(args, int)); break;
      }
      RenderNumber(out, NumberSpec(s, "ll", 'd'), v);
      return true;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      unsigned long long v;
      switch (s.len) {
        case Len::HH: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
        case Len::H: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
        case Len::LL: v = va_arg(args, unsigned long long); break;
        case Len::Size: v = va_arg(args, size_t); break;
        default: v = static_cast<uint32_t>(va_arg(args, unsigned)); break;
      }
      RenderNumber(out, NumberSpec(s, "ll", static_cast<char>(conv)), v);
      return true;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (s.len == Len::LongDouble) {
        const long double v = va_arg(args, long double);
        RenderNumber(out, NumberSpec(s, "L", static_cast<char>(conv)), v);
      } else {
        const double v = va_arg(args, double);
        RenderNumber(out, NumberSpec(s, "", static_cast<char>(conv)), v);
      }
      return true;
    case 'p': {
      void *v = va_arg(args, void *);
      Spec ps;
      ps.minus = s.minus;
      ps.width = s.width;
      RenderNumber(out, NumberSpec(ps, "", 'p'), v);
      return true;
    }
    case 's':
    case 'S':
      // NOLINTNEXTLINE(bugprone-branch-clone): the branches read arguments of two types
      if (EightBitText<C>(s.len, conv == 'S')) RenderText(out, s, va_arg(args, const char *));
      else RenderText(out, s, va_arg(args, const char16_t *));
      return true;
    case 'c':
    case 'C': {
      const int v = va_arg(args, int);
      Spec cs = s;
      cs.precision = -1;
      if (EightBitText<C>(s.len, conv == 'C')) {
        const char t[2] = {static_cast<char>(v), 0};
        RenderText(out, cs, t);
      } else {
        const char16_t t[2] = {static_cast<char16_t>(v), 0};
        RenderText(out, cs, t);
      }
      return true;
    }
    case 'n':
      // Writing through an argument is never done.
      percentN = true;
      return false;
    default: return false;
  }
}

}  // namespace

template <class C>
bool FormatV(Sink<C> &out, const C *format, va_list caller, BadConversion policy) {
  if (!format) return true;
  va_list args;
  va_copy(args, caller);
  bool ok = true;
  const C *p = format;
  while (*p) {
    if (*p != '%') {
      const C *start = p;
      while (*p && *p != '%') ++p;
      out.Append(start, static_cast<size_t>(p - start));
      continue;
    }
    const C *start = p++;
    if (*p == '%') {
      const C percent = '%';
      out.Append(&percent, 1);
      ++p;
      continue;
    }
    bool percentN = false;
    if (Convert1(out, p, args, percentN)) continue;
    ok = false;
    if (policy == BadConversion::kStop) break;
    if (percentN) {
      (void)va_arg(args, void *);
      continue;
    }
    // Kept as written: the specification up to the unit that made it bad;
    // what follows is ordinary text again.
    out.Append(start, static_cast<size_t>(p - start));
  }
  va_end(args);
  return ok;
}

template bool FormatV<char>(Sink<char> &, const char *, va_list, BadConversion);
template bool FormatV<char16_t>(Sink<char16_t> &, const char16_t *, va_list, BadConversion);

}  // namespace basalt_engine
