// The scan engine behind kfio_Sscanf, kfio_Vsscanf and kfio_Fscanf: scanf
// conversions over any byte source given as a read function (the next byte
// 0 to 255, or -1 at the end) and a put-back function. Only one byte is ever
// put back, so a handle's four-byte pushback always suffices.
//
// Sizes follow the toolkit's rules: 'l' on an integer is 32 bits, 'll' 64;
// 'l' on a real is double, none float; 'l' on s, c and [ stores UTF-16.
#include "kfio_internal.h"
#include "kfio_scan_engine.h"

#include "kconv.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace {

struct Source {
  int (*get)(void *context);
  void (*unget)(int c, void *context);
  void *context;
  long consumed = 0;

  int Get() {
    const int c = get(context);
    if (c != -1) ++consumed;
    return c;
  }
  void Unget(int c) {
    if (c == -1) return;
    unget(c, context);
    --consumed;
  }
  // Skips white space; false at the end of the input.
  bool SkipSpace() {
    int c;
    while ((c = Get()) != -1 && std::isspace(c)) {
    }
    Unget(c);
    return c != -1;
  }
};

enum class Len { None, HH, H, L, LL, Size, LongDouble };

locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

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

void StoreText(va_list &args, Len len, const std::string &bytes, bool terminate) {
  if (len == Len::L) {
    const std::u16string wide = basalt_impl::Utf8ToUtf16(bytes);
    char16_t *dst = va_arg(args, char16_t *);
    std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
    if (terminate) dst[wide.size()] = 0;
  } else {
    char *dst = va_arg(args, char *);
    std::memcpy(dst, bytes.data(), bytes.size());
    if (terminate) dst[bytes.size()] = 0;
  }
}

// Reads the characters of an integer in base (0: from the prefix) into text.
void CollectInteger(Source &in, long width, int &base, std::string &text) {
  auto room = [&] { return width <= 0 || static_cast<long>(text.size()) < width; };
  int c = in.Get();
  if ((c == '+' || c == '-') && room()) {
    text += static_cast<char>(c);
    c = in.Get();
  }
  if ((base == 0 || base == 16) && c == '0' && room()) {
    text += '0';
    c = in.Get();
    if ((c == 'x' || c == 'X') && room()) {
      text += static_cast<char>(c);
      base = 16;
      c = in.Get();
    } else if (base == 0) {
      base = 8;
    }
  }
  if (base == 0) base = 10;
  while (c != -1 && room()) {
    const bool digit = base == 16 ? std::isxdigit(c) : (c >= '0' && c < '0' + base);
    if (!digit) break;
    text += static_cast<char>(c);
    c = in.Get();
  }
  in.Unget(c);
}

void CollectReal(Source &in, long width, std::string &text) {
  auto room = [&] { return width <= 0 || static_cast<long>(text.size()) < width; };
  int c = in.Get();
  if ((c == '+' || c == '-') && room()) {
    text += static_cast<char>(c);
    c = in.Get();
  }
  while (c != -1 && room() && std::isdigit(c)) {
    text += static_cast<char>(c);
    c = in.Get();
  }
  if (c == '.' && room()) {
    text += '.';
    c = in.Get();
    while (c != -1 && room() && std::isdigit(c)) {
      text += static_cast<char>(c);
      c = in.Get();
    }
  }
  if ((c == 'e' || c == 'E') && room()) {
    text += static_cast<char>(c);
    c = in.Get();
    if ((c == '+' || c == '-') && room()) {
      text += static_cast<char>(c);
      c = in.Get();
    }
    while (c != -1 && room() && std::isdigit(c)) {
      text += static_cast<char>(c);
      c = in.Get();
    }
  }
  in.Unget(c);
}

int Scan(Source &in, const char *format, va_list caller) {
  va_list args;
  va_copy(args, caller);
  int assigned = 0;
  bool converted = false;
  bool inputEnded = false;
  const unsigned char *f = reinterpret_cast<const unsigned char *>(format);
  while (*f) {
    if (std::isspace(*f)) {
      while (std::isspace(*f)) ++f;
      in.SkipSpace();
      continue;
    }
    if (*f != '%' || f[1] == '%') {
      if (*f == '%') {
        ++f;
        in.SkipSpace();
      }
      const int c = in.Get();
      if (c != *f) {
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
    while (std::isdigit(*f)) width = width * 10 + (*f++ - '0');
    Len len = Len::None;
    if (*f == 'h') {
      len = f[1] == 'h' ? (++f, Len::HH) : Len::H;
      ++f;
    } else if (*f == 'l') {
      len = f[1] == 'l' ? (++f, Len::LL) : Len::L;
      ++f;
    } else if (*f == 'L' || *f == 'q' || *f == 'j') {
      len = *f == 'L' ? Len::LongDouble : Len::LL;
      ++f;
    } else if (*f == 'z' || *f == 't') {
      len = Len::Size;
      ++f;
    }
    const unsigned char conversion = *f;
    if (!conversion) break;
    ++f;
    if (conversion == 'n') {
      if (!suppress) StoreSigned(args, len, in.consumed);
      continue;
    }
    if (conversion != 'c' && conversion != '[' && !in.SkipSpace()) {
      inputEnded = true;
      break;
    }
    bool ok = true;
    switch (conversion) {
      case 'c': {
        std::string bytes;
        const long n = width > 0 ? width : 1;
        for (long i = 0; i < n; ++i) {
          const int c = in.Get();
          if (c == -1) break;
          bytes += static_cast<char>(c);
        }
        if (bytes.empty()) {
          inputEnded = true;
          ok = false;
        } else if (static_cast<long>(bytes.size()) < n) {
          ok = false;
        } else if (!suppress) {
          StoreText(args, len, bytes, false);
        }
        break;
      }
      case 's':
      case '[': {
        bool set[256] = {};
        bool negate = false;
        if (conversion == '[') {
          if (*f == '^') {
            negate = true;
            ++f;
          }
          if (*f == ']') set[*f++] = true;
          while (*f && *f != ']') {
            if (f[1] == '-' && f[2] && f[2] != ']') {
              for (int c = f[0]; c <= f[2]; ++c) set[c] = true;
              f += 3;
            } else {
              set[*f++] = true;
            }
          }
          if (*f == ']') ++f;
        }
        std::string bytes;
        int c;
        while ((width <= 0 || static_cast<long>(bytes.size()) < width) && (c = in.Get()) != -1) {
          const bool accept = conversion == 's' ? !std::isspace(c) : (set[c] != negate);
          if (!accept) {
            in.Unget(c);
            break;
          }
          bytes += static_cast<char>(c);
        }
        if (bytes.empty()) {
          ok = false;
        } else if (!suppress) {
          StoreText(args, len, bytes, true);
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
        int base = conversion == 'i' ? 0 : conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16 : 10;
        std::string text;
        CollectInteger(in, width, base, text);
        char *end = nullptr;
        errno = 0;
        const bool negative = !text.empty() && text[0] == '-';
        const unsigned long long magnitude =
            std::strtoull(text.c_str() + (!text.empty() && (text[0] == '-' || text[0] == '+')), &end, base);
        if (text.empty() || !end || *end) {
          ok = false;
          break;
        }
        if (suppress) break;
        const unsigned long long value = negative ? 0ull - magnitude : magnitude;
        if (conversion == 'p')
          *va_arg(args, void **) = reinterpret_cast<void *>(static_cast<uintptr_t>(value));
        else if (conversion == 'd' || conversion == 'i')
          StoreSigned(args, len, static_cast<long long>(value));
        else
          StoreUnsigned(args, len, value);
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
        CollectReal(in, width, text);
        char *end = nullptr;
        const double value = strtod_l(text.c_str(), &end, CLocale());
        if (text.empty() || !end || *end) {
          ok = false;
          break;
        }
        if (suppress) break;
        if (len == Len::L)
          *va_arg(args, double *) = value;
        else if (len == Len::LongDouble)
          *va_arg(args, long double *) = value;
        else
          *va_arg(args, float *) = static_cast<float>(value);
        break;
      }
      default:
        ok = false;
        break;
    }
    if (!ok) break;
    converted = true;
    if (!suppress) ++assigned;
  }
  va_end(args);
  return inputEnded && !converted ? -1 : assigned;
}

struct TextSource {
  const unsigned char *text;
  size_t position;
  size_t length;
};

int TextGet(void *context) {
  auto *s = static_cast<TextSource *>(context);
  return s->position < s->length ? s->text[s->position++] : -1;
}
void TextUnget(int, void *context) {
  auto *s = static_cast<TextSource *>(context);
  if (s->position > 0) --s->position;
}

int HandleGet(void *context) { return kfio_Fgetc(static_cast<_kfio_FdRec *>(context), nullptr); }
void HandleUnget(int c, void *context) { kfio_Ungetc(c, static_cast<_kfio_FdRec *>(context), nullptr); }

// A source without a put-back function: the engine's one put-back byte is
// kept here and read again first; what is still held at the end is dropped.
struct HeldByteSource {
  void *source;
  int (*read)(void *source);
  int held;
  bool holding;
};

int HeldByteGet(void *context) {
  auto *s = static_cast<HeldByteSource *>(context);
  if (s->holding) {
    s->holding = false;
    return s->held;
  }
  return s->read(s->source);
}
void HeldByteUnget(int c, void *context) {
  auto *s = static_cast<HeldByteSource *>(context);
  s->held = c;
  s->holding = true;
}

}  // namespace

int kfio_ScanSource(void *source, int (*read)(void *source), void (*unread)(int c, void *source),
                    const char *format, va_list args) {
  if (!read || !format) return -1;
  if (unread) {
    Source in{read, unread, source};
    return Scan(in, format, args);
  }
  HeldByteSource held{source, read, -1, false};
  Source in{HeldByteGet, HeldByteUnget, &held};
  return Scan(in, format, args);
}

extern "C" {

int kfio_Vsscanf(const char *text, const char *format, va_list args) {
  if (!text || !format) return -1;
  TextSource s{reinterpret_cast<const unsigned char *>(text), 0, std::strlen(text)};
  Source in{TextGet, TextUnget, &s};
  return Scan(in, format, args);
}

int kfio_Sscanf(const char *text, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = kfio_Vsscanf(text, format, args);
  va_end(args);
  return n;
}

int kfio_Fscanf(_kfio_FdRec *fd, const char *format, ...) {
  if (fd == KFIO_STDIN || !format || !kfio_impl::IsLive(fd)) return 0;
  va_list args;
  va_start(args, format);
  Source in{HandleGet, HandleUnget, fd};
  const int n = Scan(in, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
