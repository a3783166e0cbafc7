// SHA-1 digests and their text forms; resource strings.
#include "kres.h"
#include "ostra_hash.h"
#include "sha1_engine.h"
#include "test_support.h"

#include <cstring>
#include <stdexcept>

using basalt_test::Narrow;
using ostra::common::Hash::CalculateSHA1;

namespace {

std::string Hex(const ostra::common::Hash::SHA1 &d) { return Narrow(d.ToString()); }

const unsigned char *Bytes(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

TEST(Sha1, StandardTestVectors) {
  struct Case {
    std::string message;
    const char *digest;
  };
  // The lengths exercise the padding. The 56-byte message plus one marker byte and the 8-byte
  // length makes 65 bytes, so it spills into a second block. A million bytes fill exactly 15625
  // blocks, which leaves the padding a block of its own.
  const Case cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    EXPECT_EQ(Hex(CalculateSHA1(Bytes(c.message.c_str()), static_cast<unsigned>(c.message.size()))), c.digest);
  }
}

TEST(Sha1, BothBlockPathsAgreeAcrossBoundaries) {
  std::string data(1000, '\0');
  // Neighbouring 64-byte blocks differ with this pattern, so blocks taken in the wrong order
  // change the result.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  for (size_t blocks : {1u, 2u, 15u}) {
    // Both paths start from the same arbitrary state, so the block step is compared by itself,
    // without padding. The largest count, 15 blocks, reads 960 of the 1000 bytes.
    uint32_t a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 5};
    basalt_impl::Sha1BlocksPortable(a, Bytes(data.data()), blocks);
    if (!basalt_impl::Sha1BlocksHardware(b, Bytes(data.data()), blocks)) GTEST_SKIP() << "no SHA instructions";
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << blocks;
  }
  // Feeding in pieces that straddle block boundaries gives the one-shot digest.
  basalt_impl::Sha1Engine pieces;
  // 37 does not divide 64, so the second piece already crosses a block boundary. The last piece is
  // a single byte, since 27 pieces cover 999.
  for (size_t at = 0; at < data.size(); at += 37)
    pieces.Update(Bytes(data.data()) + at, std::min<size_t>(37, data.size() - at));
  uint32_t digest[5];
  ASSERT_TRUE(pieces.Final(digest));
  EXPECT_EQ(ostra::common::Hash::SHA1(digest), CalculateSHA1(Bytes(data.data()), static_cast<unsigned>(data.size())));
}

TEST(Sha1, WideStringsHashTheirUtf16LeBytes) {
  const unsigned char a[] = {0x41, 0x00};
  EXPECT_EQ(CalculateSHA1(std::u16string(u"A")), CalculateSHA1(a, 2));
  // Three units make six bytes, the low byte of each first: U+20AC gives AC 20.
  const unsigned char euro[] = {0xAC, 0x20, 0x00, 0x00, 0x62, 0x00};
  EXPECT_EQ(CalculateSHA1(std::u16string(u"\u20ac\0b", 3)), CalculateSHA1(euro, 6));  // embedded NUL counts
  EXPECT_EQ(Hex(CalculateSHA1(std::u16string())), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
#if BASALT_TEXT_WIDE
  EXPECT_EQ(CalculateSHA1(u"A"), CalculateSHA1(a, 2));
#else
  EXPECT_EQ(Hex(CalculateSHA1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
#endif
}

TEST(Sha1, TextWithAlphabet) {
  const auto digest = CalculateSHA1(Bytes("abc"), 3);
  // Each of the five words is written with a fixed number of digits, enough for 32 bits: six in
  // base 62, as 62^5 is below 2^32 and 62^6 above it, and 32 in base 2.
  EXPECT_EQ(digest.ToStringWithAlphabet().size(), 30u);
  EXPECT_EQ(digest.ToStringWithAlphabet(KTXT_T("01")).size(), 160u);
  // Base 16 writes each word's digits least significant first.
  const std::string reversed = Narrow(digest.ToStringWithAlphabet(KTXT_T("0123456789abcdef")));
  // The assign call replaces the whole text, so the comparison is with "63e3999a", the first word
  // a9993e36 read backwards.
  EXPECT_EQ(reversed.substr(0, 8), std::string("a9993e36").assign("63e3999a"));
  const uint32_t small[5] = {61, 62, 0, 0, 0};
  const std::string base62 = Narrow(ostra::common::Hash::SHA1(small).ToStringWithAlphabet());
  // 61 is the highest digit, "z", followed by five zeros. 62 is 0 plus 1 times 62, which reads
  // "010000" with the lowest digit first.
  EXPECT_EQ(base62.substr(0, 12), "z00000010000");
  EXPECT_THROW(digest.ToStringWithAlphabet(KTXT_T("x")), std::invalid_argument);
}

TEST(KresLoadString, TableLookupAndMissingIds) {
  static const std::u16string longText(300, u'r');
  const Kres_StringEntry entries[] = {{7, u"seven"}, {8, longText.c_str()}};
  const Kres_StringTable table{entries, 2};
  char16_t *text = nullptr;
  Kerr_ErrorReport *err = nullptr;
  kres_LoadString(&table, 8, &text, &err);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(std::u16string(text), longText);
  // The text belongs to the caller and is freed before the next call overwrites the pointer.
  kmsc_HeapFree(text);
  // A missing id gives both a report and an empty text, not null, so the caller has two things to
  // free.
  kres_LoadString(&table, 9, &text, &err);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->function), "kres_LoadString");
  EXPECT_EQ(err->number, 1);
  kerr_DeleteErrorReportEx(&err);
  kmsc_HeapFree(text);
}

}  // namespace
