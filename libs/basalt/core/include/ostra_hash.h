// SHA-1 digests (FIPS 180-1) of bytes and of UTF-16 strings, with two text
// forms of the digest. Reentrant.
#ifndef BASALT_OSTRA_HASH_H
#define BASALT_OSTRA_HASH_H

#include "ktxt.h"

#include <cstdint>
#include <string>

namespace ostra {
namespace common {
namespace Hash {
BASALT_NS_BEGIN

// The digest: the five final hash words, word 0 first.
class BASALT_API SHA1 {
 public:
  SHA1() = default;
  explicit SHA1(const uint32_t words[5]);

  // 40 lower-case hexadecimal digits, word 0 first.
  std::basic_string<Ktxt_TChar> ToString() const;
  // Each word as D = floor(ln(2^32 - 1) / ln(N)) + 1 digits of the alphabet
  // (N its length, at least 2), least significant digit first; NULL means
  // the 62 characters 0-9, A-Z, a-z (30 characters in all). An alphabet of
  // fewer than two characters throws std::invalid_argument.
  std::basic_string<Ktxt_TChar> ToStringWithAlphabet(const Ktxt_TChar *alphabet = nullptr) const;

  uint32_t Word(int i) const { return m_words[i]; }
  bool operator==(const SHA1 &other) const;

 private:
  uint32_t m_words[5] = {};
};

// The SHA-1 digest of length bytes of data; throws std::runtime_error when
// the digest cannot be finished.
BASALT_API SHA1 CalculateSHA1(const unsigned char *data, unsigned int length);
// The string's code units as UTF-16LE bytes (2 x size()), no terminator;
// embedded NULs count.
BASALT_API SHA1 CalculateSHA1(const std::u16string &text);
#if BASALT_TEXT_WIDE
// A terminated UTF-16 string: 2 x length bytes.
BASALT_API SHA1 CalculateSHA1(const char16_t *text);
#else
// A terminated 8-bit string: its bytes up to the terminator.
BASALT_API SHA1 CalculateSHA1(const char *text);
#endif

BASALT_NS_END
}  // namespace Hash
}  // namespace common
}  // namespace ostra

#endif
