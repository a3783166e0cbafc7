// Little-endian fields: the bytes each writer lays down, the value each
// reader takes back, at any alignment and whatever the host order.
#include "kle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Bytes = std::array<unsigned char, 8>;

// The width picks the accessor pair in Get and Put. Bytes after the field are zero from the
// aggregate initialisation and are not compared.
struct IntCase {
  const char *name;
  int width;
  uint64_t value;
  Bytes bytes;  // the first width bytes are the field
};

constexpr IntCase kIntCases[] = {
    {"u16_low_byte_first", 2, 0x1234, {0x34, 0x12}},
    {"u16_top_bit", 2, 0x8001, {0x01, 0x80}},
    {"u32_low_byte_first", 4, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
    {"u32_all_ones", 4, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"u32_top_byte_only", 4, 0x80000000, {0, 0, 0, 0x80}},
    {"u64_halves_low_first", 8, 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
    {"u64_high_half_only", 8, 0xFF00000000000000, {0, 0, 0, 0, 0, 0, 0, 0xFF}},
};

// Results are widened to 64 bits so one comparison serves every width. A width other than 2 or 4
// takes the 64-bit path.
uint64_t Get(int width, const void *at) {
  switch (width) {
    case 2: return kle::GetU16(at);
    case 4: return kle::GetU32(at);
    default: return kle::GetU64(at);
  }
}

// The casts drop the high bits, so a table value must fit its width.
void Put(int width, void *at, uint64_t v) {
  switch (width) {
    case 2: kle::PutU16(at, static_cast<uint16_t>(v)); break;
    case 4: kle::PutU32(at, static_cast<uint32_t>(v)); break;
    default: kle::PutU64(at, v); break;
  }
}

TEST(LittleEndianField, UnsignedBytesAndValuesAtEveryAlignment) {
  for (const auto &c : kIntCases) {
    SCOPED_TRACE(c.name);
    // Eight consecutive shifts reach every address remainder modulo 8, wherever the buffer starts.
    // At shift 7 and width 8 the field takes indexes 8 to 15 and the rear guard 16, within the 24
    // bytes.
    for (size_t shift = 0; shift < 8; ++shift) {
      SCOPED_TRACE(shift);
      // Guard bytes around the field show a writer that spills over.
      std::array<unsigned char, 24> buffer;
      buffer.fill(0xA5);
      Put(c.width, buffer.data() + shift + 1, c.value);
      EXPECT_EQ(buffer[shift], 0xA5);
      for (int i = 0; i < c.width; ++i) EXPECT_EQ(buffer[shift + 1 + static_cast<size_t>(i)], c.bytes[i]) << i;
      EXPECT_EQ(buffer[shift + 1 + static_cast<size_t>(c.width)], 0xA5);
      EXPECT_EQ(Get(c.width, buffer.data() + shift + 1), c.value);
    }
  }
}

TEST(LittleEndianField, SignedValuesAreTheTwosComplementBits) {
  // One array serves all three widths, because a prefix of it is again -2: FE FF is 0xFFFE, and
  // 65534 - 65536 = -2.
  const unsigned char minus_two[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(kle::GetI16(minus_two), -2);
  EXPECT_EQ(kle::GetI32(minus_two), -2);
  EXPECT_EQ(kle::GetI64(minus_two), -2);
  unsigned char out[8] = {};
  kle::PutI32(out, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(kle::GetU32(out), 0x80000000u);
  EXPECT_EQ(out[3], 0x80);
  kle::PutI64(out, -1);
  EXPECT_EQ(kle::GetU64(out), ~uint64_t{0});
}

TEST(LittleEndianField, FloatingPointFieldsAreTheirIeeeBits) {
  // 1.0 is 0x3FF0000000000000 as a double and 0x3F800000 as a float.
  const unsigned char one_d[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  const unsigned char one_f[4] = {0, 0, 0x80, 0x3F};
  EXPECT_EQ(kle::GetDouble(one_d), 1.0);
  EXPECT_EQ(kle::GetFloat(one_f), 1.0f);
  const double doubles[] = {-0.0, 0.1, -1234.5678, std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity()};
  for (const double d : doubles) {
    SCOPED_TRACE(d);
    // The ninth byte makes room for a double that starts at out + 1.
    unsigned char out[9] = {};
    kle::PutDouble(out + 1, d);
    EXPECT_EQ(kle::GetDouble(out + 1), d);
    // -0.0 == 0.0 holds, so the comparison above cannot show a lost sign.
    EXPECT_EQ(std::signbit(kle::GetDouble(out + 1)), std::signbit(d));
    // The float reuses the first four bytes of the double's place. Both sides use the same
    // narrowing, so values a float cannot hold exactly still compare equal.
    kle::PutFloat(out + 1, static_cast<float>(d));
    EXPECT_EQ(kle::GetFloat(out + 1), static_cast<float>(d));
  }
  // NaN is unequal to itself, so it stays out of the loop and is checked with isnan.
  unsigned char nan[8];
  kle::PutDouble(nan, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(kle::GetDouble(nan)));
}

}  // namespace
