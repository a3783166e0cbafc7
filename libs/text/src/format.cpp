// printf-style formatting into UTF-16 for the wide rules of this platform:
// %s/%c take the wide type, %hs/%S and %hc/%C 8-bit (UTF-8) text, l means
// 32 bits. The format is parsed here; each numeric conversion is handed to
// snprintf with a specification rebuilt from checked pieces and an argument
// of the exact type read here, so no caller's format reaches the C library.
#include "format.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ostratext/kutf.h"

namespace OstraText::detail {

namespace {

enum class Size { kDefault, kChar, kShort, kLong32, kLong64, kLongDouble, kSize, kWide };

struct Spec {
  std::string flags;  // any of "-+ #0"
  int width = -1;
  int precision = -1;
  Size size = Size::kDefault;
  char16_t conversion = 0;
};

void AppendAscii(std::u16string& out, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(text[i]));
}

std::u16string FromUtf8(const char* text, int precision) {
  // precision limits the bytes read, as for %s in an 8-bit format
  int32_t length = precision >= 0 ? static_cast<int32_t>(strnlen(text, static_cast<size_t>(precision)))
                                  : static_cast<int32_t>(std::strlen(text));
  int status = 0;
  int32_t needed = 0;
  kutf_ConvertUTF8TextToUTF16Text(nullptr, 0, &needed, text, length, 0, &status);
  std::u16string out(static_cast<size_t>(needed), u'\0');
  status = 0;
  kutf_ConvertUTF8TextToUTF16Text(out.data(), needed, &needed, text, length, 0, &status);
  out.resize(static_cast<size_t>(needed));
  return out;
}

void Pad(std::u16string& out, const Spec& spec, const std::u16string& body) {
  const bool left = spec.flags.find('-') != std::string::npos;
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  const size_t fill = body.size() < width ? width - body.size() : 0;
  if (!left) out.append(fill, u' ');
  out += body;
  if (left) out.append(fill, u' ');
}

// Runs snprintf for one conversion with a specification built from spec.
template <class T>
void Number(std::u16string& out, const Spec& spec, const char* length, char conversion, T value) {
  std::string format = "%" + spec.flags;
  if (spec.width >= 0) format += std::to_string(spec.width);
  if (spec.precision >= 0) format += "." + std::to_string(spec.precision);
  format += length;
  format += conversion;
  char small[128];
  const int n = std::snprintf(small, sizeof small, format.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    AppendAscii(out, small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format.c_str(), value);
  AppendAscii(out, big.data(), static_cast<size_t>(n));
}

void Signed(std::u16string& out, const Spec& spec, char conversion, va_list& args) {
  long long value;
  switch (spec.size) {
    case Size::kChar: value = static_cast<signed char>(va_arg(args, int)); break;
    case Size::kShort: value = static_cast<short>(va_arg(args, int)); break;
    case Size::kLong64: value = va_arg(args, long long); break;
    case Size::kSize: value = va_arg(args, ptrdiff_t); break;
    default: value = va_arg(args, int32_t); break;  // int, and l: 32 bits
  }
  Number(out, spec, "ll", conversion, value);
}

void Unsigned(std::u16string& out, const Spec& spec, char conversion, va_list& args) {
  unsigned long long value;
  switch (spec.size) {
    case Size::kChar: value = static_cast<unsigned char>(va_arg(args, unsigned int)); break;
    case Size::kShort: value = static_cast<unsigned short>(va_arg(args, unsigned int)); break;
    case Size::kLong64: value = va_arg(args, unsigned long long); break;
    case Size::kSize: value = va_arg(args, size_t); break;
    default: value = va_arg(args, uint32_t); break;
  }
  Number(out, spec, "ll", conversion, value);
}

// Reads "I64"/"I32" and the C length modifiers at format[i].
Size ReadSize(const char16_t* format, size_t& i) {
  auto at = [&](size_t k) { return format[i + k]; };
  if (at(0) == u'I' && at(1) == u'6' && at(2) == u'4') { i += 3; return Size::kLong64; }
  if (at(0) == u'I' && at(1) == u'3' && at(2) == u'2') { i += 3; return Size::kLong32; }
  switch (at(0)) {
    case u'h':
      if (at(1) == u'h') { i += 2; return Size::kChar; }
      ++i; return Size::kShort;
    case u'l':
      if (at(1) == u'l') { i += 2; return Size::kLong64; }
      ++i; return Size::kLong32;
    case u'w': ++i; return Size::kWide;
    case u'L': ++i; return Size::kLongDouble;
    case u'j': ++i; return Size::kLong64;
    case u'q': ++i; return Size::kLong64;
    case u'z': case u't': ++i; return Size::kSize;
    default: return Size::kDefault;
  }
}

int ReadNumber(const char16_t* format, size_t& i) {
  long value = 0;
  while (format[i] >= u'0' && format[i] <= u'9') {
    if (value < 100000000) value = value * 10 + (format[i] - u'0');
    ++i;
  }
  return static_cast<int>(value);
}

}  // namespace

std::u16string FormatWide(const char16_t* format, va_list args) {
  std::u16string out;
  // A local copy: va_arg needs an lvalue that the helpers can advance.
  va_list ap;
  va_copy(ap, args);
  size_t i = 0;
  while (format[i] != 0) {
    if (format[i] != u'%') {
      out.push_back(format[i++]);
      continue;
    }
    const size_t start = i++;
    if (format[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    Spec spec;
    while (format[i] != 0 && format[i] < 0x80 &&
           std::strchr("-+ #0", static_cast<char>(format[i])) != nullptr) {
      if (spec.flags.find(static_cast<char>(format[i])) == std::string::npos) {
        spec.flags.push_back(static_cast<char>(format[i]));
      }
      ++i;
    }
    if (format[i] == u'*') {
      spec.width = va_arg(ap, int);
      if (spec.width < 0) {
        if (spec.flags.find('-') == std::string::npos) spec.flags.push_back('-');
        spec.width = spec.width == INT32_MIN ? 0 : -spec.width;
      }
      ++i;
    } else if (format[i] >= u'0' && format[i] <= u'9') {
      spec.width = ReadNumber(format, i);
    }
    if (format[i] == u'.') {
      ++i;
      if (format[i] == u'*') {
        spec.precision = va_arg(ap, int);
        if (spec.precision < 0) spec.precision = -1;
        ++i;
      } else {
        spec.precision = ReadNumber(format, i);
      }
    }
    spec.size = ReadSize(format, i);
    spec.conversion = format[i];
    if (spec.conversion == 0) {  // a specification cut by the end of the format
      out.append(format + start, i - start);
      break;
    }
    ++i;
    switch (spec.conversion) {
      case u'd': case u'i':
        Signed(out, spec, 'd', ap);
        break;
      case u'u': case u'o': case u'x': case u'X':
        Unsigned(out, spec, static_cast<char>(spec.conversion), ap);
        break;
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
        if (spec.size == Size::kLongDouble) {
          Number(out, spec, "L", static_cast<char>(spec.conversion), va_arg(ap, long double));
        } else {
          Number(out, spec, "", static_cast<char>(spec.conversion), va_arg(ap, double));
        }
        break;
      case u'p': {
        Spec pointer = spec;
        pointer.precision = -1;
        Number(out, pointer, "", 'p', va_arg(ap, void*));
        break;
      }
      case u'c': case u'C': {
        const bool narrow = spec.conversion == u'C' ? spec.size != Size::kLong32 && spec.size != Size::kWide
                                                     : spec.size == Size::kShort;
        const int value = va_arg(ap, int);
        std::u16string body;
        if (narrow) {
          const char byte = static_cast<char>(value);
          body = static_cast<unsigned char>(byte) < 0x80 ? std::u16string(1, static_cast<char16_t>(byte))
                                                         : std::u16string(1, u'\xFFFD');
        } else {
          body.push_back(static_cast<char16_t>(value));
        }
        Pad(out, spec, body);
        break;
      }
      case u's': case u'S': {
        const bool narrow = spec.conversion == u'S' ? spec.size != Size::kLong32 && spec.size != Size::kWide
                                                     : spec.size == Size::kShort;
        std::u16string body;
        if (narrow) {
          const char* text = va_arg(ap, const char*);
          body = text ? FromUtf8(text, spec.precision) : u"(null)";
        } else {
          const char16_t* text = va_arg(ap, const char16_t*);
          if (text == nullptr) text = u"(null)";
          size_t n = 0;
          while (text[n] != 0 && (spec.precision < 0 || n < static_cast<size_t>(spec.precision))) ++n;
          body.assign(text, n);
        }
        Pad(out, spec, body);
        break;
      }
      case u'n':
        // Writing through an argument is never done; the pointer is skipped.
        (void)va_arg(ap, void*);
        break;
      default:
        // Unknown conversion: the specification is kept as written.
        out.append(format + start, i - start);
        break;
    }
  }
  va_end(ap);
  return out;
}

}  // namespace OstraText::detail
