// Text in one-byte file fields is UTF-8 in both builds. Encoding takes the
// build's text: UTF-16 is encoded (an unpaired surrogate becomes U+FFFD),
// UTF-8 is taken as it stands. Decoding gives the build's text: every byte
// that is not part of a well-formed UTF-8 sequence stands for the character
// U+0080 to U+00FF of the same value (older files hold Latin-1 bytes), so
// the 8-bit build re-encodes such a byte as two bytes.
#pragma once

#include "ktxt.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kmif_utf8 {

// The length (1 to 4) of the well-formed sequence at p (n bytes left), or 0.
inline size_t SequenceLength(const unsigned char *p, size_t n, uint32_t *codePoint) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    *codePoint = b;
    return 1;
  }
  size_t len;
  uint32_t cp;
  uint32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return len;
}

inline void AppendUtf8(uint32_t cp, std::string &out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

inline void Encode(const char16_t *s, uint64_t n, std::string &out) {
  out.reserve(out.size() + n);
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, out);
  }
}
inline void Encode(const char *s, uint64_t n, std::string &out) { out.append(s, n); }

inline void Decode(const unsigned char *p, uint64_t n, std::u16string &out) {
  out.reserve(out.size() + n);
  for (uint64_t i = 0; i < n;) {
    uint32_t cp;
    size_t len = SequenceLength(p + i, static_cast<size_t>(n - i), &cp);
    if (!len) {
      cp = p[i];
      len = 1;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
}
inline void Decode(const unsigned char *p, uint64_t n, std::string &out) {
  out.reserve(out.size() + n);
  for (uint64_t i = 0; i < n;) {
    uint32_t cp;
    const size_t len = SequenceLength(p + i, static_cast<size_t>(n - i), &cp);
    if (len) {
      out.append(reinterpret_cast<const char *>(p + i), len);
      i += len;
    } else {
      AppendUtf8(p[i], out);
      ++i;
    }
  }
}

// The longest prefix of text, at most n units, that ends on a character
// boundary.
inline uint64_t FittingPrefix(const std::u16string &text, uint64_t n) {
  if (n >= text.size()) return text.size();
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) return n - 1;
  return n;
}
inline uint64_t FittingPrefix(const std::string &text, uint64_t n) {
  if (n >= text.size()) return text.size();
  uint64_t i = n;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace kmif_utf8
