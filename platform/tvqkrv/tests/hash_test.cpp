#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tvq/Hash.h"

namespace {
std::string Hex(const uint8_t* d) {
  std::string s;
  char b[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}
}  // namespace

TEST(MD5, MatchesTheReferenceVectors) {
  struct Case {
    const char* in;
    const char* hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    TVQMD5Context ctx;
    ASSERT_TRUE(MD5Init(&ctx));
    // Fed in two pieces: the digest does not depend on how input is split.
    const std::string in = c.in;
    MD5Update(&ctx, in.data(), in.size() / 2);
    MD5Update(&ctx, in.data() + in.size() / 2, in.size() - in.size() / 2);
    uint8_t d[16];
    MD5Final(d, &ctx);
    EXPECT_EQ(Hex(d), c.hex);
    EXPECT_EQ(ctx.evp, nullptr);
  }
}

TEST(HashKey, IsStableAndSeparatesTexts) {
  const auto a = TVQ::CHashKey::FromString("MUKB:a:0:0:0:256");
  EXPECT_EQ(a, TVQ::CHashKey::FromString("MUKB:a:0:0:0:256"));
  EXPECT_FALSE(a == TVQ::CHashKey::FromString("MUKB:a:0:0:1:256"));
  // The key is the MD5 of the text, read as little-endian words.
  const auto abc = TVQ::CHashKey::FromString("abc");
  EXPECT_EQ(abc.m_nKey[0], 0x98500190u);
}
