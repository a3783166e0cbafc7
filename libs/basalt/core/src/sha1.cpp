/*
 * Computes SHA-1 values from bytes or text and writes them out as text. The CalculateSHA1
 * overloads feed a local Sha1Engine, finish it and wrap the five resulting words in a SHA1, or
 * throw std::runtime_error when Final fails. The words are kept as numbers, and both text forms
 * take digits from them by arithmetic, so the host's byte order does not show in the output.
 */
#include "ktxt_string.h"
#include "sha1_engine.h"

#include "kconv.h"
#include "ostra_hash.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ostra {
namespace common {
namespace Hash {
BASALT_NS_BEGIN

using ktxt::TString;

SHA1::SHA1(const uint32_t words[5]) { std::memcpy(m_words, words, sizeof m_words); }

bool SHA1::operator==(const SHA1 &other) const { return std::memcmp(m_words, other.m_words, sizeof m_words) == 0; }

TString SHA1::ToString() const {
  static const char kHex[] = "0123456789abcdef";
  TString out;
  // The top four bits come first, eight digits a word, which gives the usual 40 digits.
  for (uint32_t w : m_words)
    for (int shift = 28; shift >= 0; shift -= 4) out += static_cast<Ktxt_TChar>(kHex[(w >> shift) & 0xF]);
  return out;
}

TString SHA1::ToStringWithAlphabet(const Ktxt_TChar *alphabet) const {
  if (!alphabet) alphabet = KTXT_T("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const size_t n = basalt_impl::Length(alphabet);
  if (n < 2) throw std::invalid_argument("ToStringWithAlphabet: the alphabet needs at least two characters");
  // Digits needed for the largest 32-bit word in base n, so the output has a fixed length. For 62
  // characters the quotient is about 5.37, hence 6 digits a word and 30 in all.
  const int digits = static_cast<int>(std::floor(std::log(4294967295.0) / std::log(static_cast<double>(n)))) + 1;
  TString out;
  for (uint32_t w : m_words) {
    for (int d = 0; d < digits; ++d) {
      // The lowest digit is written first, and small words are padded with the alphabet's first
      // character.
      out += alphabet[w % n];
      w = static_cast<uint32_t>(w / n);
    }
  }
  return out;
}

SHA1 CalculateSHA1(const unsigned char *data, unsigned int length) {
  basalt_impl::Sha1Engine engine;
  engine.Update(data, length);
  uint32_t digest[5];
  if (!engine.Final(digest)) throw std::runtime_error("CalculateSHA1: error calculating SHA-1 hash.");
  return SHA1(digest);
}

SHA1 CalculateSHA1(const std::u16string &text) {
  // UTF-16LE: each code unit low byte first, whatever the host order.
  basalt_impl::Sha1Engine engine;
  // Holds 2048 code units, so long text is hashed without a second full copy.
  unsigned char chunk[4096];
  size_t i = 0;
  while (i < text.size()) {
    size_t n = 0;
    for (; n < sizeof chunk / 2 && i < text.size(); ++i, ++n) {
      chunk[2 * n] = static_cast<unsigned char>(text[i] & 0xFF);
      chunk[2 * n + 1] = static_cast<unsigned char>(text[i] >> 8);
    }
    engine.Update(chunk, 2 * n);
  }
  uint32_t digest[5];
  if (!engine.Final(digest)) throw std::runtime_error("CalculateSHA1: error calculating SHA-1 hash.");
  return SHA1(digest);
}

#if BASALT_TEXT_WIDE
SHA1 CalculateSHA1(const char16_t *text) { return CalculateSHA1(std::u16string(text ? text : u"")); }
#else
SHA1 CalculateSHA1(const char *text) {
  return CalculateSHA1(reinterpret_cast<const unsigned char *>(text ? text : ""),
                       static_cast<unsigned int>(text ? std::strlen(text) : 0));
}
#endif

BASALT_NS_END
}  // namespace Hash
}  // namespace common
}  // namespace ostra
