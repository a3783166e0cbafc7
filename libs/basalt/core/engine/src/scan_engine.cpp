// The scanner reads its source one unit at a time with one unit of
// look-ahead, as the C library's scanf does: each conversion takes the
// longest run that begins a valid item, and an item that is only the start
// of one (a lone sign, "0x", "1e", "inf" cut short) is a matching failure.
// Collected numbers are converted by strto*_l in the "C" locale from text
// this file has already checked.
#include "text_engine.h"

#include <locale.h>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace basalt_engine {
namespace {

enum class Len { None, HH, H, L, LL, Size, LongDouble, Wide };

bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int Lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The source with the count of consumed units (for %n) and a width limit
// for the item being read.
template <class C>
class Reader {
 public:
  explicit Reader(Source<C> &source) : source_(source) {}

  int Get() {
    const int c = source_.Get();
    if (c != -1) ++consumed_;
    return c;
  }
  void Unget(int c) {
    if (c == -1) return;
    source_.Unget(c);
    --consumed_;
  }
  // Skips white space; false at the end of the input.
  bool SkipSpace() {
    int c;
    while ((c = Get()) != -1 && IsSpace(c)) {
    }
    Unget(c);
    return c != -1;
  }
  long consumed() const { return consumed_; }

 private:
  Source<C> &source_;
  long consumed_ = 0;
};

// Collects one item's units (ASCII only: a number's characters) up to a
// width, with the one pending look-ahead unit.
template <class C>
class Item {
 public:
  Item(Reader<C> &in, long width) : in_(in), width_(width) { c_ = in_.Get(); }
  ~Item() { in_.Unget(c_); }  // the look-ahead unit goes back

  int peek() const { return Room() ? c_ : -1; }
  // Takes the look-ahead unit when it is one of the given ones (compared
  // without case), reading the next.
  bool Take(const char *any) {
    const int c = peek();
    if (c <= 0 || c >= 128 || !std::strchr(any, Lower(c))) return false;
    text_ += static_cast<char>(c);
    c_ = Room() ? in_.Get() : -1;
    return true;
  }
  template <class Pred>
  int TakeWhile(Pred pred) {
    int n = 0;
    for (int c = peek(); c != -1 && pred(c); c = peek()) {
      text_ += static_cast<char>(c);
      c_ = Room() ? in_.Get() : -1;
      ++n;
    }
    return n;
  }
  // Takes the letters of word in order; false when one is missing.
  bool TakeWord(const char *word) {
    for (const char *w = word; *w; ++w) {
      const char one[2] = {*w, 0};
      if (!Take(one)) return false;
    }
    return true;
  }
  const std::string &text() const { return text_; }

 private:
  bool Room() const { return width_ <= 0 || static_cast<long>(text_.size()) < width_; }

  Reader<C> &in_;
  long width_;
  int c_;
  std::string text_;
};

// An integer in base (0: from its prefix). False for a matching failure.
template <class C>
bool ReadInteger(Reader<C> &in, long width, int base, unsigned long long &value) {
  Item<C> item(in, width);
  const bool negative = item.peek() == '-';
  item.Take("+-");
  bool digits = false;
  if ((base == 0 || base == 16) && item.Take("0")) {
    digits = true;
    if (item.Take("x")) {
      base = 16;
      digits = false;  // "0x" needs a hex digit after it
    } else if (base == 0) {
      base = 8;
    }
  }
  if (base == 0) base = 10;
  const size_t start = item.text().size();
  const int n = item.TakeWhile(
      [base](int c) { return base == 16 ? IsHexDigit(c) : (c >= '0' && c < '0' + (base < 10 ? base : 10)); });
  if (!digits && n == 0) return false;
  unsigned long long v = 0;  // wraps modulo 2^64 as the Windows library does
  for (size_t i = start; i < item.text().size(); ++i) {
    const int c = Lower(item.text()[i]);
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(IsDigit(c) ? c - '0' : c - 'a' + 10);
  }
  value = negative ? 0ull - v : v;
  return true;
}

// The text of a real number: decimal or hexadecimal with an optional
// exponent, "inf", "infinity" or "nan" with an optional "(chars)". False
// for a matching failure.
template <class C>
bool ReadReal(Reader<C> &in, long width, std::string &text) {
  Item<C> item(in, width);
  item.Take("+-");
  const int first = Lower(item.peek());
  bool ok;
  if (first == 'i') {
    ok = item.TakeWord("inf");
    if (ok && Lower(item.peek()) == 'i') ok = item.TakeWord("inity");
  } else if (first == 'n') {
    ok = item.TakeWord("nan");
    if (ok && item.Take("(")) {
      item.TakeWhile([](int c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'z') || c == '_'; });
      ok = item.Take(")");
    }
  } else {
    bool hex = false;
    int digits = 0;
    if (item.Take("0")) {
      digits = 1;
      if (item.Take("x")) {
        hex = true;
        digits = 0;
      }
    }
    auto isDigit = [hex](int c) { return hex ? IsHexDigit(c) : IsDigit(c); };
    digits += item.TakeWhile(isDigit);
    if (item.Take(".")) digits += item.TakeWhile(isDigit);
    ok = digits > 0;
    if (ok && item.Take(hex ? "p" : "e")) {
      item.Take("+-");
      ok = item.TakeWhile(IsDigit) > 0;
    }
  }
  text = item.text();
  return ok;
}

template <class C>
void StoreSigned(va_list &args, Len len, long long v) {
  switch (len) {
    case Len::HH: *va_arg(args, signed char *) = static_cast<signed char>(v); break;
    case Len::H: *va_arg(args, short *) = static_cast<short>(v); break;
    case Len::L: *va_arg(args, int32_t *) = static_cast<int32_t>(v); break;
    case Len::LL: *va_arg(args, long long *) = v; break;
    case Len::Size: *va_arg(args, ptrdiff_t *) = static_cast<ptrdiff_t>(v); break;
    default: *va_arg(args, int *) = static_cast<int>(v); break;
  }
}

void StoreUnsigned(va_list &args, Len len, unsigned long long v) {
  switch (len) {
    case Len::HH: *va_arg(args, unsigned char *) = static_cast<unsigned char>(v); break;
    case Len::H: *va_arg(args, unsigned short *) = static_cast<unsigned short>(v); break;
    case Len::L: *va_arg(args, uint32_t *) = static_cast<uint32_t>(v); break;
    case Len::LL: *va_arg(args, unsigned long long *) = v; break;
    case Len::Size: *va_arg(args, size_t *) = static_cast<size_t>(v); break;
    default: *va_arg(args, unsigned *) = static_cast<unsigned>(v); break;
  }
}

// Stores scanned units as 8-bit or UTF-16 text, terminated for s and [.
template <class C>
void StoreText(va_list &args, bool eight, const std::basic_string<C> &units, bool terminate) {
  if (eight) {
    const std::string t = Convert<char, C>(units.data(), units.size());
    char *dst = va_arg(args, char *);
    std::memcpy(dst, t.data(), t.size());
    if (terminate) dst[t.size()] = 0;
  } else {
    const std::u16string t = Convert<char16_t, C>(units.data(), units.size());
    char16_t *dst = va_arg(args, char16_t *);
    std::memcpy(dst, t.data(), t.size() * sizeof(char16_t));
    if (terminate) dst[t.size()] = 0;
  }
}

// The set of a %[ conversion, read from f (just past '['); f is left past
// the closing ']'.
template <class C>
class ScanSet {
 public:
  explicit ScanSet(const C *&f) {
    if (*f == '^') {
      negate_ = true;
      ++f;
    }
    start_ = f;
    if (*f == ']') ++f;
    while (*f && *f != ']') ++f;
    end_ = f;
    if (*f == ']') ++f;
  }
  bool Accepts(int c) const {
    for (const C *q = start_; q < end_; ++q) {
      const int lo = static_cast<std::make_unsigned_t<C>>(q[0]);
      if (q + 2 < end_ && q[1] == '-') {
        if (c >= lo && c <= static_cast<int>(static_cast<std::make_unsigned_t<C>>(q[2]))) return !negate_;
        q += 2;
      } else if (c == lo) {
        return !negate_;
      }
    }
    return negate_;
  }

 private:
  bool negate_ = false;
  const C *start_;
  const C *end_;
};

}  // namespace

locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

template <class C>
int ScanV(Source<C> &source, const C *format, va_list caller) {
  if (!format) return -1;
  va_list args;
  va_copy(args, caller);
  Reader<C> in(source);
  int assigned = 0;
  bool converted = false;
  bool inputEnded = false;
  const C *f = format;
  while (*f) {
    if (IsSpace(*f)) {
      while (IsSpace(*f)) ++f;
      in.SkipSpace();
      continue;
    }
    if (*f != '%' || f[1] == '%') {
      if (*f == '%') {
        ++f;
        in.SkipSpace();
      }
      const int c = in.Get();
      if (c != static_cast<int>(static_cast<std::make_unsigned_t<C>>(*f))) {
        if (c == -1) inputEnded = true;
        in.Unget(c);
        break;
      }
      ++f;
      continue;
    }
    ++f;
    bool suppress = false;
    if (*f == '*') {
      suppress = true;
      ++f;
    }
    long width = 0;
    while (IsDigit(*f)) width = width * 10 + (*f++ - '0');
    Len len = Len::None;
    if (f[0] == 'h' && f[1] == 'h') {
      len = Len::HH;
      f += 2;
    } else if (f[0] == 'h') {
      len = Len::H;
      ++f;
    } else if (f[0] == 'l' && f[1] == 'l') {
      len = Len::LL;
      f += 2;
    } else if (f[0] == 'l') {
      len = Len::L;
      ++f;
    } else if (f[0] == 'w') {
      len = Len::Wide;
      ++f;
    } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
      len = Len::LL;
      f += 3;
    } else if (f[0] == 'I' && f[1] == '3' && f[2] == '2') {
      len = Len::L;
      f += 3;
    } else if (f[0] == 'I' || f[0] == 'z' || f[0] == 't') {
      len = Len::Size;
      ++f;
    } else if (f[0] == 'j' || f[0] == 'q') {
      len = Len::LL;
      ++f;
    } else if (f[0] == 'L') {
      len = Len::LongDouble;
      ++f;
    }
    const C conversion = *f;
    if (!conversion) break;
    ++f;
    if (conversion == 'n') {
      if (!suppress) StoreSigned<C>(args, len, in.consumed());
      continue;
    }
    if (conversion != 'c' && conversion != 'C' && conversion != '[' && !in.SkipSpace()) {
      inputEnded = true;
      break;
    }
    // Text conversions: h is 8-bit, l and w UTF-16, else the lower-case
    // letter stores the format's type and the upper-case one the other.
    const bool upper = conversion == 'S' || conversion == 'C';
    const bool eight = len == Len::H                         ? true
                       : (len == Len::L || len == Len::Wide) ? false
                                                             : upper != std::is_same_v<C, char>;
    bool ok = true;
    switch (conversion) {
      case 'c':
      case 'C': {
        std::basic_string<C> units;
        const long n = width > 0 ? width : 1;
        for (long i = 0; i < n; ++i) {
          const int c = in.Get();
          if (c == -1) break;
          units += static_cast<C>(c);
        }
        if (units.empty()) {
          inputEnded = true;
          ok = false;
        } else if (static_cast<long>(units.size()) < n) {
          ok = false;
        } else if (!suppress) {
          StoreText(args, eight, units, false);
        }
        break;
      }
      case 's':
      case 'S':
      case '[': {
        const bool set = conversion == '[';
        std::optional<ScanSet<C>> accepted;
        if (set) accepted.emplace(f);
        std::basic_string<C> units;
        int c = -1;
        while ((width <= 0 || static_cast<long>(units.size()) < width) && (c = in.Get()) != -1) {
          if (set ? !accepted->Accepts(c) : IsSpace(c)) {
            in.Unget(c);
            break;
          }
          units += static_cast<C>(c);
        }
        if (units.empty()) {
          if (c == -1) inputEnded = true;
          ok = false;
        } else if (!suppress) {
          StoreText(args, eight, units, true);
        }
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p': {
        const int base = conversion == 'i'                                               ? 0
                         : conversion == 'o'                                             ? 8
                         : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16
                                                                                         : 10;
        unsigned long long value = 0;
        if (!ReadInteger(in, width, base, value)) {
          ok = false;
          break;
        }
        if (suppress) break;
        if (conversion == 'p') *va_arg(args, void **) = reinterpret_cast<void *>(static_cast<uintptr_t>(value));
        else if (conversion == 'd' || conversion == 'i') StoreSigned<C>(args, len, static_cast<long long>(value));
        else StoreUnsigned(args, len, value);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        std::string text;
        if (!ReadReal(in, width, text)) {
          ok = false;
          break;
        }
        if (suppress) break;
        char *end = nullptr;
        if (len == Len::L) *va_arg(args, double *) = strtod_l(text.c_str(), &end, CLocale());
        else if (len == Len::LongDouble) *va_arg(args, long double *) = strtold_l(text.c_str(), &end, CLocale());
        else *va_arg(args, float *) = strtof_l(text.c_str(), &end, CLocale());
        break;
      }
      default: ok = false; break;
    }
    if (!ok) break;
    converted = true;
    if (!suppress) ++assigned;
  }
  va_end(args);
  return inputEnded && !converted ? -1 : assigned;
}

template int ScanV<char>(Source<char> &, const char *, va_list);
template int ScanV<char16_t>(Source<char16_t> &, const char16_t *, va_list);

}  // namespace basalt_engine
