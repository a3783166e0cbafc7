// The ktxt_Text_ wrappers in the build's text type. The wide build works on
// UTF-16 code units with Unicode properties from ICU; the 8-bit build uses
// the ASCII classes, so that neither depends on the process locale.
#include "kconv.h"
#include "kfmt.h"
#include "kscan.h"
#include "ktxt.h"

#include <unicode/uchar.h>

#include <locale.h>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

using T = Ktxt_TChar;
using UT = std::make_unsigned_t<T>;

namespace {

// The match is tested before the terminator, so searching for 0 finds the end of the text and does
// not return null.
T *Find(const T *s, T c) {
  if (!s) return nullptr;
  for (;; ++s) {
    if (*s == c) return const_cast<T *>(s);
    if (!*s) return nullptr;
  }
}

// The loop ends at the set's own terminator, so a zero c is in no set; a null or empty set holds
// nothing.
bool InSet(const T *set, T c) {
  for (; set && *set; ++set)
    if (*set == c) return true;
  return false;
}

// Callers widen through UT first, so a code unit arrives as a non-negative value. In the wide
// build one unit is folded at a time, and a surrogate half folds to itself.
int Fold(int c) {
#if BASALT_TEXT_WIDE
  return u_tolower(c);
#else
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
#endif
}

// Numbers are ASCII in either type: copy the leading ASCII run and parse it
// with the C locale, so that the end position maps one to one.
std::string AsciiRun(const T *s) {
  std::string a;
  // Without the cast to UT, a byte such as 0xE9 would be negative where char is signed and would
  // pass the test against 128. A null s gives an empty run.
  for (; s && *s && static_cast<UT>(*s) < 128; ++s) a.push_back(static_cast<char>(*s));
  return a;
}

// Resume point for ktxt_Text_strtok, one per thread. Two scans interleaved on the same thread
// would overwrite each other's position.
thread_local T *g_strtokNext = nullptr;

}  // namespace

extern "C" {

size_t ktxt_Text_strlen(const T *s) { return basalt_impl::Length(s); }
size_t ktxt_Text_strlenU(const char16_t *s) { return basalt_impl::Length(s); }
size_t ktxt_Text_strlenA(const char *s) { return basalt_impl::Length(s); }

T *ktxt_Text_strchr(const T *s, T c) { return Find(s, c); }

T *ktxt_Text_strrchr(const T *s, T c) {
  if (!s) return nullptr;
  const T *last = nullptr;
  for (;; ++s) {
    // Tested before the end check, so a search for 0 returns the terminator, as in Find.
    if (*s == c) last = s;
    if (!*s) break;
  }
  return const_cast<T *>(last);
}

T *ktxt_Text_strpbrk(const T *s, const T *set) {
  for (; s && *s; ++s)
    if (InSet(set, *s)) return const_cast<T *>(s);
  return nullptr;
}

T *ktxt_Text_strstr(const T *s, const T *pattern) {
  if (!s || !pattern) return nullptr;
  const size_t n = basalt_impl::Length(pattern);
  // An empty pattern matches at the start, even in empty text, which the loop below would never
  // enter.
  if (n == 0) return const_cast<T *>(s);
  for (; *s; ++s) {
    size_t j = 0;
    while (j < n && s[j] == pattern[j]) ++j;  // stops at the text's end: s[j] == 0 != pattern[j]
    if (j == n) return const_cast<T *>(s);
  }
  return nullptr;
}

size_t ktxt_Text_strcspn(const T *s, const T *set) {
  size_t n = 0;
  while (s && s[n] && !InSet(set, s[n])) ++n;
  return n;
}

size_t ktxt_Text_strspn(const T *s, const T *set) {
  size_t n = 0;
  while (s && s[n] && InSet(set, s[n])) ++n;
  return n;
}

// A null pointer counts as empty text, so null and "" compare equal.
int ktxt_Text_strcmp(const T *a, const T *b) {
  if (!a) a = KTXT_T("");
  if (!b) b = KTXT_T("");
  for (;; ++a, ++b) {
    // Compares as unsigned, so that 0xE9 sorts after 'z' even where char is signed.
    const UT x = static_cast<UT>(*a), y = static_cast<UT>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// Stops at the first difference, at a shared terminator or after n units; n of 0 gives 0. Unlike
// in ktxt_Text_strcmp, null is not replaced by empty text.
int ktxt_Text_strncmp(const T *a, const T *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const UT x = static_cast<UT>(a[i]), y = static_cast<UT>(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

int ktxt_Text__strnicmp(const T *a, const T *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int x = Fold(static_cast<UT>(a[i])), y = Fold(static_cast<UT>(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

// SIZE_MAX serves as no limit: the comparison ends at a difference or at the terminator.
int ktxt_Text__stricmp(const T *a, const T *b) { return ktxt_Text__strnicmp(a, b, SIZE_MAX); }

// Cuts tokens in place by writing zeros over delimiters, so s must be writable. With "a,,b" and
// ",", the first call returns "a" and leaves the context at the second comma; the next skips it
// and returns "b"; the one after returns null. Empty tokens are not reported.
T *ktxt_Text_strtok_r(T *s, const T *delims, T **context) {
  if (!context) return nullptr;
  if (!s) s = *context;
  if (!s) return nullptr;
  while (*s && InSet(delims, *s)) ++s;
  if (!*s) {
    *context = s;
    return nullptr;
  }
  T *token = s;
  while (*s && !InSet(delims, *s)) ++s;
  // Steps past the delimiter just when there is one. A token that ends the text leaves the context
  // on the terminator, so the next call finds nothing and does not read beyond the end.
  if (*s) *s++ = 0;
  *context = s;
  return token;
}

T *ktxt_Text_strtok(T *s, const T *delims) { return ktxt_Text_strtok_r(s, delims, &g_strtokNext); }

// Keeps the strncpy contract: the rest of dst up to n is filled with zeros, but a src of n or more
// units leaves dst without a terminator.
char16_t *ktxt_Text_strncpyU(char16_t *dst, const char16_t *src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char *ktxt_Text_strncpyA(char *dst, const char *src, size_t n) { return std::strncpy(dst, src, n); }

T *ktxt_Text_strncpy(T *dst, const T *src, size_t n) {
#if BASALT_TEXT_WIDE
  return ktxt_Text_strncpyU(dst, src, n);
#else
  return ktxt_Text_strncpyA(dst, src, n);
#endif
}

T *ktxt_Text_strcpy(T *dst, const T *src) {
  // The added 1 carries the terminator along, and memmove allows the two ranges to overlap.
  std::memmove(dst, src, (basalt_impl::Length(src) + 1) * sizeof(T));
  return dst;
}

// The size is the whole capacity of dst in units, terminator included. With size 8, "hello" and
// "world", 8 - 5 - 1 leaves room for 2 units and the result is "hellowo".
T *ktxt_Text_strcat(T *dst, size_t size, const T *src) {
  if (!dst || !src) return dst;
  const size_t have = basalt_impl::Length(dst);
  // Also keeps size - have - 1 below from wrapping around when dst already fills its capacity.
  if (size <= have + 1) return dst;
  size_t n = basalt_impl::Length(src);
  if (n > size - have - 1) n = size - have - 1;
  std::memmove(dst + have, src, n * sizeof(T));
  dst[have + n] = 0;
  return dst;
}

// Passes exactly the size the joined text needs, so nothing is cut; the caller must have that much
// room in dst.
T *ktxt_Text_strcat_unchecked(T *dst, const T *src) {
  return ktxt_Text_strcat(dst, basalt_impl::Length(dst) + basalt_impl::Length(src) + 1, src);
}

// Here n limits the units taken from src and says nothing of the room in dst, which must hold the
// old text, the added units and a terminator.
T *ktxt_Text_strncat(T *dst, const T *src, long n) {
  if (!dst || !src || n <= 0) return dst;
  const size_t have = basalt_impl::Length(dst);
  size_t i = 0;
  for (; i < static_cast<size_t>(n) && src[i]; ++i) dst[have + i] = src[i];
  dst[have + i] = 0;
  return dst;
}

#if BASALT_TEXT_WIDE
// The argument is a code point, so values above 0xFFFF work too. The class tests reduce ICU's
// answer to 0 or 1.
int ktxt_Text_isalpha(int c) { return u_isalpha(c) ? 1 : 0; }
int ktxt_Text_isalnum(int c) { return u_isalnum(c) ? 1 : 0; }
int ktxt_Text_isupper(int c) { return u_isupper(c) ? 1 : 0; }
int ktxt_Text_islower(int c) { return u_islower(c) ? 1 : 0; }
int ktxt_Text_isspace(int c) { return u_isspace(c) ? 1 : 0; }
int ktxt_Text_isprint(int c) { return u_isprint(c) ? 1 : 0; }
int ktxt_Text_tolower(int c) { return u_tolower(c); }
int ktxt_Text_toupper(int c) { return u_toupper(c); }
#else
// In the 8-bit build, values outside ASCII, negative ones included, belong to no class and pass
// through the case mappings unchanged.
int ktxt_Text_isalpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 1 : 0; }
int ktxt_Text_isalnum(int c) { return ktxt_Text_isalpha(c) || (c >= '0' && c <= '9') ? 1 : 0; }
int ktxt_Text_isupper(int c) { return c >= 'A' && c <= 'Z' ? 1 : 0; }
int ktxt_Text_islower(int c) { return c >= 'a' && c <= 'z' ? 1 : 0; }
int ktxt_Text_isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0; }
int ktxt_Text_isprint(int c) { return c >= 0x20 && c < 0x7f ? 1 : 0; }
int ktxt_Text_tolower(int c) { return ktxt_Text_isupper(c) ? c - 'A' + 'a' : c; }
int ktxt_Text_toupper(int c) { return ktxt_Text_islower(c) ? c - 'a' + 'A' : c; }
#endif

double ktxt_Text_strtod(const T *s, T **end) {
  const std::string a = AsciiRun(s);
  char *e = nullptr;
  double v = strtod_l(a.c_str(), &e, basalt_engine::CLocale());
  // The run has one char per unit of s, so the offset carries over: for "2.5mm" parsing stops at
  // offset 3 and *end is s + 3. When nothing converts, *end is s.
  if (end) *end = const_cast<T *>(s) + (e - a.c_str());
  return v;
}

int32_t ktxt_Text_strtol(const T *s, T **end, int base) {
  const std::string a = AsciiRun(s);
  char *e = nullptr;
  // Cleared first, so that ERANGE after the call can be told from an older error.
  errno = 0;
  long long v = std::strtoll(a.c_str(), &e, base);
  if (end) *end = const_cast<T *>(s) + (e - a.c_str());
  // Parsing in 64 bits makes the overflow visible: "3000000000" in base 10 gives INT32_MAX and
  // ERANGE. Text beyond 64 bits saturates in strtoll and ends in the same branches. The end
  // pointer is already set and lies past all the digits read.
  if (v > INT32_MAX) {
    errno = ERANGE;
    return INT32_MAX;
  }
  if (v < INT32_MIN) {
    errno = ERANGE;
    return INT32_MIN;
  }
  return static_cast<int32_t>(v);
}

uint32_t ktxt_Text_strtoul(const T *s, T **end, int base) {
  const std::string a = AsciiRun(s);
  char *e = nullptr;
  errno = 0;
  // The wider parse keeps bits above the low 32 for the range test; 4294967296 would otherwise
  // become 0.
  unsigned long long v = std::strtoull(a.c_str(), &e, base);
  if (end) *end = const_cast<T *>(s) + (e - a.c_str());
  const bool negative = a.find('-') != std::string::npos && e != a.c_str();
  if (!negative && v > UINT32_MAX) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  return static_cast<uint32_t>(v);
}

int ktxt_Text_atoi(const T *s) { return static_cast<int>(ktxt_Text_strtol(s, nullptr, 10)); }
int32_t ktxt_Text_atol(const T *s) { return ktxt_Text_strtol(s, nullptr, 10); }
double ktxt_Text_atof(const T *s) { return ktxt_Text_strtod(s, nullptr); }

int ktxt_Text_vsprintf_s(T *buffer, size_t size, const T *format, va_list args) {
  return basalt_impl::FormatBounded(buffer, size, format, args);
}

// No size is passed, so buffer must have room for the whole result and its terminator.
int ktxt_Text_vsprintf(T *buffer, const T *format, va_list args) {
  if (!buffer) return -1;
  std::basic_string<T> text;
  // Formats into a separate string first, so a failure leaves an empty buffer and not half a
  // result.
  if (!basalt_impl::FormatV(text, format, args)) {
    buffer[0] = 0;
    return -1;
  }
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(T));
  return static_cast<int>(text.size());
}

int ktxt_Text_sprintf(T *buffer, const T *format, ...) {
  va_list args;
  va_start(args, format);
  int n = ktxt_Text_vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

int ktxt_Text_vsscanf(const T *text, const T *format, va_list args) { return basalt_impl::ScanV(text, format, args); }

int ktxt_Text_sscanf(const T *text, const T *format, ...) {
  va_list args;
  va_start(args, format);
  int n = basalt_impl::ScanV(text, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
