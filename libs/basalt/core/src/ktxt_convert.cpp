// Conversions between UTF-16, the 8-bit code page (UTF-8) and the build's
// text type, as heap C strings and as std:: strings.
#include "kconv.h"
#include "kmsc.h"
#include "kstr.h"
#include "ktxt.h"

#include <unicode/uchar.h>

#include <cstring>

namespace {

// Allocates one element more than it copies. The terminator is not written here, so it depends on
// the block arriving zeroed from kmsc_HeapMalloc.
template <class C>
C *HeapCopy(const C *s, size_t n) {
  auto *p = static_cast<C *>(kmsc_HeapMalloc((n + 1) * sizeof(C)));
  if (p && n) std::memcpy(p, s, n * sizeof(C));
  return p;
}

}  // namespace

extern "C" {

// Without a buffer the result is a new heap string and size is ignored. With one, size is in bytes
// and must include the terminator: U+00E9 becomes two UTF-8 bytes and needs 3. If it does not fit,
// the result is null and nothing is written.
char *ktxt_Text_Unicode2Ascii(char *buffer, const char16_t *src, unsigned size) {
  if (!src) return nullptr;
  const std::string a = ktxt::narrow(std::u16string(src));
  if (buffer) {
    if (size < a.size() + 1) return nullptr;
    std::memcpy(buffer, a.c_str(), a.size() + 1);
    return buffer;
  }
  return HeapCopy(a.data(), a.size());
}

// Here size counts bytes, not char16_t units, so "ab" needs 6. Without a buffer it is ignored and
// a heap string is returned.
char16_t *ktxt_Text_Ascii2Unicode(char16_t *buffer, const char *src, int size) {
  if (!src) return nullptr;
  const std::u16string w = ktxt::widen(std::string(src));
  const size_t needed = (w.size() + 1) * sizeof(char16_t);
  if (buffer) {
    // The sign is tested first, since a negative size would become a huge number in the cast.
    if (size < 0 || static_cast<size_t>(size) < needed) return nullptr;
    std::memcpy(buffer, w.c_str(), needed);
    return buffer;
  }
  return HeapCopy(w.data(), w.size());
}

// Gives bytes including the terminator, the unit ktxt_Text_Ascii2Unicode expects for its size.
int ktxt_Text_UBufferSizeForAText(const char *src) {
  if (!src) return 0;
  return static_cast<int>((basalt_impl::Utf8ToUtf16(src, std::strlen(src)).size() + 1) * 2);
}

int ktxt_Text_ABufferSizeForUText(const char16_t *src) {
  if (!src) return 0;
  return static_cast<int>(basalt_impl::Utf16ToUtf8(src, basalt_impl::Length(src)).size() + 1);
}

char16_t *ktxt_Text_DTextToUnicode(const char *src) { return ktxt_Text_Ascii2Unicode(nullptr, src, 0); }
char *ktxt_Text_UnicodeToDText(const char16_t *src) { return ktxt_Text_Unicode2Ascii(nullptr, src, 0); }
// Both sides are 8-bit text here, so these two only duplicate.
char *ktxt_Text_AsciiToDText(const char *src) { return kstr_DuplicateA(src); }
char *ktxt_Text_DTextToAscii(const char *src) { return kstr_DuplicateA(src); }

// Copies exactly n bytes without looking for a terminator, so src must have that many readable. A
// negative n gives an empty string.
char *ktxt_Text_AsciiToDTextNew(const char *src, int n) {
  if (!src) return nullptr;
  if (n < 0) n = 0;
  return HeapCopy(src, static_cast<size_t>(n));
}

// Maps each unit to one byte instead of encoding UTF-8: U+00E9 becomes the single byte 0xE9. One
// unit above 255 makes the whole conversion fail, which is checked before allocating.
char *kstr_Unicode2Ascii(const char16_t *src) {
  if (!src) return nullptr;
  const size_t n = basalt_impl::Length(src);
  for (size_t i = 0; i < n; ++i)
    if (src[i] > 255) return nullptr;
  auto *p = static_cast<char *>(kmsc_HeapMalloc(n + 1));
  if (!p) return nullptr;
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<char>(src[i]);
  return p;
}

char16_t *kstr_Ascii2Unicode(const char *src) {
  if (!src) return nullptr;
  const size_t n = std::strlen(src);
  auto *p = static_cast<char16_t *>(kmsc_HeapMalloc((n + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  // The unsigned cast prevents sign extension; with a signed char, 0xE9 would otherwise become
  // 0xFFE9.
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(src[i]);
  return p;
}

// Writes each unit as four hexadecimal digits, the highest first, so "A" becomes "0041". The shift
// runs through 12, 8, 4 and 0.
char16_t *kstr_EncodeUnicode(const char16_t *src) {
  if (!src) return nullptr;
  static const char16_t kHex[] = u"0123456789abcdef";
  const size_t n = basalt_impl::Length(src);
  auto *p = static_cast<char16_t *>(kmsc_HeapMalloc((4 * n + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  for (size_t i = 0; i < n; ++i)
    for (int d = 0; d < 4; ++d) p[4 * i + d] = kHex[(src[i] >> (12 - 4 * d)) & 0xF];
  return p;
}

// Reverses kstr_EncodeUnicode. One to three characters left over at the end are ignored, so
// "0041004" gives just "A".
char16_t *kstr_DecodeUnicode(const char16_t *src) {
  if (!src) return nullptr;
  const size_t groups = basalt_impl::Length(src) / 4;
  auto *p = static_cast<char16_t *>(kmsc_HeapMalloc((groups + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  size_t out = 0;
  for (size_t g = 0; g < groups; ++g) {
    // Each group is read as a hexadecimal number: leading blanks are skipped
    // and the number ends at the first non-digit of the group.
    unsigned value = 0;
    size_t i = 0;
    const char16_t *q = src + 4 * g;
    while (i < 4 && (q[i] == ' ' || q[i] == '\t')) ++i;
    bool any = false;
    for (; i < 4; ++i) {
      // u_digit returns -1 for anything that is not a hexadecimal digit. A group " 41 " skips the
      // blank, reads 0x41 and stops at the second blank.
      int d = u_digit(q[i], 16);
      if (d < 0) break;
      value = value * 16 + static_cast<unsigned>(d);
      any = true;
    }
    if (!any) break;  // the scan fails: the text ends here
    p[out++] = static_cast<char16_t>(value);
  }
  // Placed at out rather than at groups, because the loop may have ended early.
  p[out] = 0;
  return p;
}

int kstr_UnicodeStrLen(const char16_t *src) { return static_cast<int>(basalt_impl::Length(src)); }

char16_t *kstr_UnicodeStrDup(const char16_t *src) { return kstr_DuplicateU(src); }

// Resizes old to hold both strings and overwrites its content, so the returned pointer replaces
// old. "ab" and "c" take 4 units with the terminator.
char16_t *kstr_UnicodeStrCat(void *old, const char16_t *a, const char16_t *b) {
  const size_t la = basalt_impl::Length(a), lb = basalt_impl::Length(b);
  auto *p = static_cast<char16_t *>(kmsc_HeapRealloc(old, (la + lb + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  if (la) std::memmove(p, a, la * sizeof(char16_t));
  if (lb) std::memmove(p + la, b, lb * sizeof(char16_t));
  p[la + lb] = 0;
  return p;
}

// Copies up to the smallest of the source length, n and size - 1, always terminates, and returns
// the count. "hello" with size 4 and n 10 gives "hel" and 3. Null pointers and limits below 1
// return -1 and write nothing.
int kstr_UnicodeStrNCopy(char16_t *dst, const char16_t *src, int size, int n) {
  if (!dst || !src || size < 1 || n < 1) return -1;
  size_t count = basalt_impl::Length(src);
  if (count > static_cast<size_t>(n)) count = static_cast<size_t>(n);
  if (count > static_cast<size_t>(size - 1)) count = static_cast<size_t>(size - 1);
  std::memmove(dst, src, count * sizeof(char16_t));
  dst[count] = 0;
  return static_cast<int>(count);
}

Ktxt_TChar *kstr_Duplicate(const Ktxt_TChar *src) { return src ? HeapCopy(src, basalt_impl::Length(src)) : nullptr; }
char16_t *kstr_DuplicateU(const char16_t *src) { return src ? HeapCopy(src, basalt_impl::Length(src)) : nullptr; }
char *kstr_DuplicateA(const char *src) { return src ? HeapCopy(src, std::strlen(src)) : nullptr; }

}  // extern "C"

namespace ktxt {
BASALT_NS_BEGIN

namespace {
// Rebuilding from c_str() cuts the text at the first embedded zero, as a C string would end there.
std::u16string UpTo0(const std::u16string &s) { return std::u16string(s.c_str()); }
std::string UpTo0(const std::string &s) { return std::string(s.c_str()); }
}  // namespace

std::string narrow(const std::u16string &s) { return basalt_impl::Utf16ToUtf8(UpTo0(s)); }
// Already in the target form, so it is returned whole, including anything after an embedded zero.
std::string narrow(const std::string &s) { return s; }
std::u16string widen(const std::string &s) { return basalt_impl::Utf8ToUtf16(UpTo0(s)); }
std::u16string widen(const std::u16string &s) { return s; }
#if BASALT_TEXT_WIDE
// Just one of the two pairs is compiled, so that the result always has the build's text type.
std::basic_string<Ktxt_TChar> twiden(const std::string &s) { return widen(s); }
std::basic_string<Ktxt_TChar> twiden(const std::u16string &s) { return s; }
#else
std::basic_string<Ktxt_TChar> twiden(const std::string &s) { return s; }
std::basic_string<Ktxt_TChar> twiden(const std::u16string &s) { return narrow(s); }
#endif
std::string dwiden(const std::string &s) { return s; }
std::string dwiden(const std::u16string &s) { return narrow(s); }
std::u16string DefaultWideToUTF16LE(const std::u16string &s) { return s; }
std::u16string UTF16LEtoDefaultWide(const std::u16string &s) { return s; }
// The strict pair passes the whole string on, without the cut at an embedded zero that narrow and
// widen make.
std::string DefaultWideToUTF8(const std::u16string &s) { return basalt_impl::Utf16ToUtf8Strict(s); }
std::u16string UTF8toDefaultWide(const std::string &s) { return basalt_impl::Utf8ToUtf16Strict(s); }

// Maps unit by unit, so the length never changes. Surrogates have no case mapping of their own, so
// characters outside the basic plane stay as they are.
std::u16string tolower(const std::u16string &s) {
  std::u16string r(s);
  for (auto &c : r) c = static_cast<char16_t>(u_tolower(c));
  return r;
}
std::u16string toupper(const std::u16string &s) {
  std::u16string r(s);
  for (auto &c : r) c = static_cast<char16_t>(u_toupper(c));
  return r;
}
// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters are all above 127 and pass
// through intact, whatever the locale.
std::string tolower(const std::string &s) {
  std::string r(s);
  for (auto &c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}
std::string toupper(const std::string &s) {
  std::string r(s);
  for (auto &c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

BASALT_NS_END
}  // namespace ktxt
