/*
 * Reads values out of a text under a scanf-like format, for 8-bit and UTF-16 input. ScanV walks
 * format and input together: blanks and literals are matched in place, and each conversion
 * collects characters, parses or converts them and stores the result through the next pointer of
 * the argument list. The first mismatch ends the scan, and values stored before it stay stored.
 * Text results go through StoreText, which picks the character width of the destination.
 */
#include "kscan.h"

#include "kconv.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace basalt_impl {
namespace {

// One prefix can mean different things by conversion: L gives a double for %lf, 16-bit text for
// %ls, and for integers the same 32 bits as no prefix.
enum class Len { None, HH, H, L, LL, Size, LongDouble, Wide };

// Covers the blank and codes 9 to 13 only, independent of the locale; other Unicode spaces count
// as ordinary characters.
template <class C>
bool IsSpace(C c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Created on first use and kept for the life of the process, so that '.' is the decimal point
// whatever locale the program has set.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Takes one pointer from args, so it must run exactly once per stored text. The destination must
// have room for the converted text, plus a terminator when terminate is set; a width in the format
// counts input characters before conversion.
template <class C, class To>
void StoreText(va_list &args, Len len, bool eight, const std::basic_string<C> &s, bool terminate) {
  (void)len;
  if (eight) {
    std::string t = Convert<char, C>(s.data(), s.size());
    char *dst = va_arg(args, char *);
    std::memcpy(dst, t.data(), t.size());
    if (terminate) dst[t.size()] = 0;
  } else {
    std::u16string t = Convert<char16_t, C>(s.data(), s.size());
    char16_t *dst = va_arg(args, char16_t *);
    std::memcpy(dst, t.data(), t.size() * sizeof(char16_t));
    if (terminate) dst[t.size()] = 0;
  }
}

}  // namespace

template <class C>
int ScanV(const C *text, const C *format, va_list caller) {
  if (!text || !format) return -1;
  va_list args;
  va_copy(args, caller);
  int assigned = 0;
  bool anyConversion = false;
  const C *in = text;
  const C *f = format;
  bool stop = false;
  while (*f && !stop) {
    // A run of blanks in the format matches any run in the input, including none.
    if (IsSpace(*f)) {
      while (IsSpace(*f)) ++f;
      while (IsSpace(*in)) ++in;
      continue;
    }
    if (*f != '%') {
      if (*in != *f) break;
      ++in;
      ++f;
      continue;
    }
    ++f;
    if (*f == '%') {
      while (IsSpace(*in)) ++in;
      if (*in != '%') break;
      ++in;
      ++f;
      continue;
    }
    bool suppress = false;
    if (*f == '*') {
      suppress = true;
      ++f;
    }
    long width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    Len len = Len::None;
    // Longer prefixes are tested first; otherwise "hh" would be read as 'h' followed by an unknown
    // conversion 'h'.
    if (f[0] == 'h' && f[1] == 'h') { len = Len::HH; f += 2; }
    else if (f[0] == 'h') { len = Len::H; ++f; }
    else if (f[0] == 'l' && f[1] == 'l') { len = Len::LL; f += 2; }
    else if (f[0] == 'l') { len = Len::L; ++f; }
    else if (f[0] == 'w') { len = Len::Wide; ++f; }
    else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') { len = Len::LL; f += 3; }
    else if (f[0] == 'I' || f[0] == 'z') { len = Len::Size; ++f; }
    else if (f[0] == 'L') { len = Len::LongDouble; ++f; }
    const C conv = *f;
    if (!conv) break;
    ++f;
    // Handled before the end-of-input check, so %n also works after the last character. It stores
    // an int count of input characters and does not add to the result.
    if (conv == 'n') {
      if (!suppress) *va_arg(args, int *) = static_cast<int>(in - text);
      continue;
    }
    if (conv != 'c' && conv != '[')
      while (IsSpace(*in)) ++in;
    // -1 is kept for input that ends before any conversion could start: "" with "%d" gives -1, but
    // "12" with "%d %d" gives 1.
    if (!*in) {
      if (!anyConversion) assigned = -1;
      break;
    }
    anyConversion = true;
    const size_t limit = width > 0 ? static_cast<size_t>(width) : SIZE_MAX;
    switch (conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
        std::string digits;
        // The width is applied by copying at most that many characters: "%2d" on "1234" parses
        // "12" and leaves "34". The unsigned cast keeps negative char values from passing as
        // ASCII.
        for (size_t i = 0; i < limit && in[i] && static_cast<std::make_unsigned_t<C>>(in[i]) < 128; ++i)
          digits.push_back(static_cast<char>(in[i]));
        // Base 0 lets %i read the prefix: "0x1F" gives 31 and "010" gives 8.
        int base = conv == 'd' || conv == 'u' ? 10 : conv == 'o' ? 8 : conv == 'i' ? 0 : 16;
        char *end = nullptr;
        const bool negative = !digits.empty() && digits[0] == '-';
        unsigned long long uv = 0;
        long long sv = 0;
        if (conv == 'd' || conv == 'i') sv = std::strtoll(digits.c_str(), &end, base);
        else uv = std::strtoull(digits.c_str(), &end, base);
        // The break leaves only the switch; stop is what ends the outer loop.
        if (end == digits.c_str()) { stop = true; break; }
        in += end - digits.c_str();
        // Signed values travel as their two's complement bits and are then cut to size, so -1
        // under %hhd stores the byte 0xFF.
        if (conv == 'd' || conv == 'i') uv = static_cast<unsigned long long>(sv);
        (void)negative;
        if (suppress) break;
        switch (len) {
          case Len::HH: *va_arg(args, unsigned char *) = static_cast<unsigned char>(uv); break;
          case Len::H: *va_arg(args, unsigned short *) = static_cast<unsigned short>(uv); break;
          case Len::LL: *va_arg(args, unsigned long long *) = uv; break;
          case Len::Size: *va_arg(args, size_t *) = static_cast<size_t>(uv); break;
          default: *va_arg(args, uint32_t *) = static_cast<uint32_t>(uv); break;
        }
        ++assigned;
        break;
      }
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
        std::string digits;
        for (size_t i = 0; i < limit && in[i] && static_cast<std::make_unsigned_t<C>>(in[i]) < 128; ++i)
          digits.push_back(static_cast<char>(in[i]));
        char *end = nullptr;
        long double v = strtold_l(digits.c_str(), &end, CLocale());
        if (end == digits.c_str()) { stop = true; break; }
        in += end - digits.c_str();
        if (suppress) break;
        if (len == Len::L) *va_arg(args, double *) = static_cast<double>(v);
        else if (len == Len::LongDouble) *va_arg(args, long double *) = v;
        else *va_arg(args, float *) = static_cast<float>(v);
        ++assigned;
        break;
      }
      case 's': case 'S': case 'c': case 'C': case '[': {
        std::basic_string<C> got;
        if (conv == 'c' || conv == 'C') {
          const size_t n = width > 0 ? static_cast<size_t>(width) : 1;
          for (size_t i = 0; i < n && in[i]; ++i) got.push_back(in[i]);
          // %c needs its full count: "%3c" on "ab" stores nothing and ends the scan.
          if (got.size() < n) { stop = true; break; }
        } else if (conv == '[') {
          bool negate = false;
          if (*f == '^') { negate = true; ++f; }
          const C *setStart = f;
          // A ']' directly after '[' or '[^' belongs to the set instead of closing it.
          if (*f == ']') ++f;
          while (*f && *f != ']') ++f;
          const C *setEnd = f;
          if (*f == ']') ++f;
          auto inSet = [&](C c) {
            for (const C *q = setStart; q < setEnd; ++q) {
              // A '-' makes a range only with a character on both sides inside the set; in "[a-]"
              // it stands for itself.
              if (q + 2 < setEnd && q[1] == '-') {
                if (c >= q[0] && c <= q[2]) return true;
                q += 2;
              } else if (*q == c) {
                return true;
              }
            }
            return false;
          };
          for (size_t i = 0; i < limit && in[i] && inSet(in[i]) != negate; ++i) got.push_back(in[i]);
          if (got.empty()) { stop = true; break; }
        } else {
          for (size_t i = 0; i < limit && in[i] && !IsSpace(in[i]); ++i) got.push_back(in[i]);
        }
        in += got.size();
        if (suppress) break;
        bool eight;
        // h forces 8-bit and l or w forces 16-bit text. Without a prefix, %s and %c store the
        // scanned text's own kind, %S and %C the other one.
        if (len == Len::H) eight = true;
        else if (len == Len::L || len == Len::Wide) eight = false;
        else if (conv == 'S' || conv == 'C') eight = !std::is_same_v<C, char>;
        else eight = std::is_same_v<C, char>;
        StoreText<C, C>(args, len, eight, got, conv != 'c' && conv != 'C');
        ++assigned;
        break;
      }
      default:
        stop = true;
        break;
    }
  }
  va_end(args);
  return assigned;
}

template int ScanV<char>(const char *, const char *, va_list);
template int ScanV<char16_t>(const char16_t *, const char16_t *, va_list);

}  // namespace basalt_impl
