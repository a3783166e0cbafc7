// Every filled pair of the two converter tables against the plain reference
// of the conversion rules: exhaustively for the 8- and 16-bit integer
// sources, over generated edge tables for the others.
#include "convert_reference.h"
#include "kgda_convert.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using convert_ref::kTypes;

// Adds the object bytes of v with no padding. T sets how many bytes go in, so callers cast to the
// exact element type first.
template <typename T>
void Append(std::vector<unsigned char> &out, T v) {
  convert_ref::Put(out, v);
}

// Real values worth converting: every half step around 0 and around each
// integer bound (with the doubles just beside each), signed zeros,
// infinities, NaNs, subnormals, the f32 limits and known hard cases.
std::vector<double> RealEdges() {
  // The 13 bounds with 9 half steps and 3 values each give 351 entries, before the list of single
  // cases is added.
  std::vector<double> v;
  const double bounds[] = {0,     1,      3,     15,           255,           -128,        127,
                           65535, -32768, 32767, 4294967295.0, -2147483648.0, 2147483647.0};
  const double inf = std::numeric_limits<double>::infinity();
  for (double b : bounds)
    for (int k = -4; k <= 4; ++k) {
      // The steps reach from b - 2 to b + 2, all exact in double. Around 255 they include 254.5,
      // which rounds up to 255, while the double just below it must give 254.
      const double x = b + k * 0.5;
      v.push_back(x);
      v.push_back(std::nextafter(x, inf));
      v.push_back(std::nextafter(x, -inf));
    }
  // Some entries repeat values from the loop, which costs only another comparison. Others sit
  // where narrowing to f32 turns: 16777217 lies halfway between two floats and becomes 16777216,
  // and the value halfway above FLT_MAX becomes infinity while the one just below it stays
  // FLT_MAX.
  const double more[] = {0.0,
                         -0.0,
                         inf,
                         -inf,
                         std::numeric_limits<double>::quiet_NaN(),
                         -std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::denorm_min(),
                         -std::numeric_limits<double>::denorm_min(),
                         DBL_MIN,
                         -DBL_MIN,
                         DBL_MAX,
                         -DBL_MAX,
                         FLT_MAX,
                         -FLT_MAX,
                         std::nextafter(double(FLT_MAX), inf),
                         3.4028235677973366e38 /* halfway above FLT_MAX */,
                         3.4028235677973362e38,
                         1e39,
                         -1e39,
                         std::numeric_limits<float>::denorm_min(),
                         FLT_MIN,
                         1e-40,
                         1e-320,
                         0.49999999999999994,
                         0.49,
                         2.5,
                         -2.5,
                         254.5,
                         300.0,
                         4294967296.0,
                         2147483648.0,
                         -2147483649.0,
                         1e300,
                         -1e300,
                         16777217.0,
                         9007199254740993.0,
                         0.3,
                         0.4,
                         1e10,
                         -1e10};
  v.insert(v.end(), std::begin(more), std::end(more));
  return v;
}

// Narrowing folds most of the double neighbours onto the same float, so the loop below adds the
// neighbours that exist in single precision. The steps themselves are not pushed again, since the
// narrowed list already holds them.
std::vector<float> FloatEdges() {
  std::vector<float> v;
  for (double x : RealEdges()) v.push_back(static_cast<float>(x));
  // The same half steps in single precision, with the floats beside them.
  const float bounds[] = {
      0, 1, 3, 15, 255, -128, 127, 65535, -32768, 32767, 4294967295.0f, -2147483648.0f, 2147483647.0f};
  const float inf = std::numeric_limits<float>::infinity();
  for (float b : bounds)
    for (int k = -4; k <= 4; ++k) {
      // Near 2^32 floats are at least 256 apart, so the half steps vanish and all nine rounds add
      // the same two neighbours, 4294967040 and 4294967808.
      const float x = b + static_cast<float>(k) * 0.5f;
      v.push_back(std::nextafter(x, inf));
      v.push_back(std::nextafter(x, -inf));
    }
  v.push_back(std::numeric_limits<float>::denorm_min());
  v.push_back(-std::numeric_limits<float>::denorm_min());
  // The largest float below 0.5. Adding 0.5 in single precision would round to 1.0, but in double
  // the sum stays below 1; the reference adds in double and so expects 0 for an integer
  // destination.
  v.push_back(0.49999997f);
  return v;
}

// Parts for complex values: the pairs of a small set, and each real edge
// beside a zero part on either side.
template <typename F>
void AppendComplexEdges(std::vector<unsigned char> &out) {
  const double inf = std::numeric_limits<double>::infinity();
  // The 24 parts make 576 pairs, chosen for their modulus: (0.3, 0.4) lands near 0.5, where
  // rounding turns, (180, 180) is about 254.56 and gives 255 as u8, and the square of 1e200
  // overflows to infinity, which clamps to the upper bound.
  const double parts[] = {0.0,
                          -0.0,
                          0.3,
                          0.4,
                          3,
                          -3,
                          4,
                          -4,
                          0.5,
                          -0.5,
                          180,
                          254.5,
                          255.5,
                          65535.5,
                          1e200,
                          -1e200,
                          1e300,
                          1e39,
                          inf,
                          -inf,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::denorm_min(),
                          2147483647.5,
                          4294967295.5};
  for (double re : parts)
    for (double im : parts) {
      Append(out, static_cast<F>(re));
      Append(out, static_cast<F>(im));
    }
  // With one part zero the modulus is the size of the other, so the rounding and clamping edges of
  // the real types are reached again without their sign: -2.5 counts as 2.5 and gives 3.
  for (double x : RealEdges()) {
    Append(out, static_cast<F>(x));
    Append(out, F(0));
    Append(out, F(0));
    Append(out, static_cast<F>(x));
  }
}

// The source values of one pixel type, packed as elements.
std::vector<unsigned char> SourceValues(int type) {
  // The result is raw bytes, so callers get the element count by dividing by the type's size.
  // Sub-byte types stay within their nominal range here; bytes beyond it are covered in
  // NamedEdgeCases.
  std::vector<unsigned char> out;
  switch (type) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
      for (long long v = 0; v <= kTypes[type].hi; ++v) Append(out, static_cast<uint8_t>(v));
      break;
    case KGDA_TYPE_U8:
      for (int v = 0; v <= 255; ++v) Append(out, static_cast<uint8_t>(v));
      break;
    case KGDA_TYPE_S8:
      for (int v = -128; v <= 127; ++v) Append(out, static_cast<int8_t>(v));
      break;
    case KGDA_TYPE_U16:
      // The counter is an int because a uint16_t would wrap from 65535 to 0 and the loop would not
      // end.
      for (int v = 0; v <= 65535; ++v) Append(out, static_cast<uint16_t>(v));
      break;
    case KGDA_TYPE_S16:
      for (int v = -32768; v <= 32767; ++v) Append(out, static_cast<int16_t>(v));
      break;
    case KGDA_TYPE_U32:
    case KGDA_TYPE_S32: {
      // Every value around the other types' bounds and around this type's own.
      const long long bounds[] = {0,        1,           3,      15,           127,           128,          255,
                                  256,      32767,       32768,  65535,        65536,         -1,           -128,
                                  -129,     -32768,      -32769, 2147483647LL, -2147483648LL, 4294967295LL, 16777216,
                                  16777217, 2147483520LL};
      for (long long b : bounds)
        for (long long k = -2; k <= 2; ++k) {
          // 64 bits hold every sum, and the mask then wraps it into 32 bits. Bounds foreign to a
          // type thus become other valid values: -1 is stored as 4294967295 for u32, and
          // 4294967295 as -1 for s32.
          const long long v = b + k;
          if (type == KGDA_TYPE_U32) Append(out, static_cast<uint32_t>(v & 0xffffffff));
          else Append(out, static_cast<int32_t>(static_cast<uint32_t>(v & 0xffffffff)));
        }
      break;
    }
    case KGDA_TYPE_F32:
      for (float x : FloatEdges()) Append(out, x);
      break;
    case KGDA_TYPE_F64:
      for (double x : RealEdges()) Append(out, x);
      break;
    case KGDA_TYPE_C64: AppendComplexEdges<float>(out); break;
    // Stands for c128, the last numeric type. The string type would land here too, so callers must
    // pass 0 to 12.
    default: AppendComplexEdges<double>(out); break;
  }
  return out;
}

// Prints from the last byte to the first, so on a little-endian machine a number reads normally:
// u16 0x1234, stored as 34 12, prints as 1234. A complex element shows its imaginary part first.
std::string Hex(const unsigned char *p, int n) {
  std::string s;
  char b[4];
  for (int i = n - 1; i >= 0; --i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Compares a converted run element by element with the reference; names the
// first few differing elements.
void ExpectMatchesReference(int src, int dst, const std::vector<unsigned char> &source,
                            const std::vector<unsigned char> &converted) {
  // Source and result share the index i but not the stride: for u8 to f64, element 3 is at byte 3
  // of the source and byte 24 of the result.
  const int ss = kTypes[src].size, ds = kTypes[dst].size;
  const int count = static_cast<int>(source.size()) / ss;
  int failures = 0;
  // Stops after five mismatches; a broken rule could otherwise print up to 65536 messages for one
  // 16-bit pair.
  for (size_t i = 0; i < size_t(count) && failures < 5; ++i) {
    const std::vector<unsigned char> expected = convert_ref::Convert(src, &source[i * ss], dst);
    // Comparing bytes is stricter than ==: a zero of the wrong sign fails, and a NaN must have the
    // very bits the reference yields.
    if (std::memcmp(expected.data(), &converted[i * ds], ds) != 0) {
      ++failures;
      ADD_FAILURE() << kTypes[src].name << " -> " << kTypes[dst].name << ": source 0x" << Hex(&source[i * ss], ss)
                    << " gives 0x" << Hex(&converted[i * ds], ds) << ", expected 0x" << Hex(expected.data(), ds);
    }
  }
}

// The parameter is the source pixel type, so each source becomes a test of its own that loops over
// the 13 numeric destinations.
class ConvertRules : public ::testing::TestWithParam<int> {};

TEST_P(ConvertRules, EveryDestinationAgreesWithTheReference) {
  const int src = GetParam();
  const std::vector<unsigned char> source = SourceValues(src);
  const int count = static_cast<int>(source.size()) / kTypes[src].size;
  // Both tables are indexed by source first and destination second. Swapping the two would still
  // find non-null entries, but for the opposite conversion.
  const Kgda_ConvertFunction *const *convert = kmsc_AddressOf_kgda_Convert();
  const Kgda_ConvertIncFunction *const *convertInc = kmsc_AddressOf_kgda_ConvertInc();
  for (int dst = 0; dst < 13; ++dst) {
    SCOPED_TRACE(std::string(kTypes[src].name) + " -> " + kTypes[dst].name);
    // ASSERT ends the test before a null entry could be called, which also skips the remaining
    // destinations of this source.
    ASSERT_NE(convert[src][dst], nullptr);
    ASSERT_NE(convertInc[src][dst], nullptr);
    // The prefill makes an element the converter skipped stand out as a mismatch. The second
    // buffer uses another pattern, so a result that happens to equal one fill is still caught by
    // the other.
    std::vector<unsigned char> out(static_cast<std::size_t>(count) * kTypes[dst].size, 0xa5);
    EXPECT_EQ(convert[src][dst](source.data(), out.data(), count), count);
    {
      SCOPED_TRACE("kgda_Convert");
      ExpectMatchesReference(src, dst, source, out);
    }
    std::vector<unsigned char> outInc(out.size(), 0x5a);
    // Increments of 1 must give the same packed layout as kgda_Convert whatever the element sizes,
    // which is why the same comparison serves both; they count elements, not bytes.
    EXPECT_EQ(convertInc[src][dst](source.data(), outInc.data(), count, 1, 1), count);
    {
      SCOPED_TRACE("kgda_ConvertInc");
      ExpectMatchesReference(src, dst, source, outInc);
    }
  }
}

// Range leaves out its end, so this runs types 0 to 12, u1 to c128. The string type has no entry
// in kTypes and must stay out.
INSTANTIATE_TEST_SUITE_P(AllNumericSources, ConvertRules, ::testing::Range(0, 13),
                         [](const ::testing::TestParamInfo<int> &info) {
                           // Test names must be unique and made of letters, digits or underscores,
                           // which the short type names are; a single source can then be picked by
                           // a filter on its name.
                           return std::string(kTypes[info.param].name);
                         });

// One element of the given type holding re (and im for a complex type).
std::vector<unsigned char> Element(int type, double re, double im) {
  // The value must fit the element type, as casting a double outside an integer type's range is
  // undefined. Sub-byte types go through uint8_t, so a u1 element can hold 200. For types that are
  // not complex, im is ignored.
  std::vector<unsigned char> e;
  switch (type) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: Append(e, static_cast<uint8_t>(re)); break;
    case KGDA_TYPE_S8: Append(e, static_cast<int8_t>(re)); break;
    case KGDA_TYPE_U16: Append(e, static_cast<uint16_t>(re)); break;
    case KGDA_TYPE_S16: Append(e, static_cast<int16_t>(re)); break;
    case KGDA_TYPE_U32: Append(e, static_cast<uint32_t>(re)); break;
    case KGDA_TYPE_S32: Append(e, static_cast<int32_t>(re)); break;
    case KGDA_TYPE_F32: Append(e, static_cast<float>(re)); break;
    case KGDA_TYPE_F64: Append(e, re); break;
    case KGDA_TYPE_C64:
      Append(e, static_cast<float>(re));
      Append(e, static_cast<float>(im));
      break;
    default:
      Append(e, re);
      Append(e, im);
      break;
  }
  return e;
}

// Copies the bytes because p need not be aligned for T. Each type used here, up to 32-bit integers
// and double, converts to double without loss.
template <typename T>
double Stored(const unsigned char *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<double>(v);
}

// The value of one element of the given type: its real and imaginary parts.
std::pair<double, double> ElementValue(int type, const unsigned char *p) {
  switch (type) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: return {p[0], 0};
    case KGDA_TYPE_S8: return {static_cast<int8_t>(p[0]), 0};
    case KGDA_TYPE_U16: return {Stored<uint16_t>(p), 0};
    case KGDA_TYPE_S16: return {Stored<int16_t>(p), 0};
    case KGDA_TYPE_U32: return {Stored<uint32_t>(p), 0};
    case KGDA_TYPE_S32: return {Stored<int32_t>(p), 0};
    case KGDA_TYPE_F32: return {Stored<float>(p), 0};
    case KGDA_TYPE_F64: return {Stored<double>(p), 0};
    case KGDA_TYPE_C64: return {Stored<float>(p), Stored<float>(p + 4)};
    default: return {Stored<double>(p), Stored<double>(p + 8)};
  }
}

// The cases worth naming on their own, through kgda_Convert and
// kgda_ConvertInc alike (and so independent of the reference).
TEST(ConvertRules, NamedEdgeCases) {
  struct Case {
    const char *name;
    int src, dst;
    double re, im;  // the source value (im for complex sources)
    double expected_re, expected_im;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Some results look odd but follow the rules. 0.49999999999999994 gives 1 because adding 0.5 in
  // double rounds to 1.0. NaN gives the destination's upper bound, not 0. (-3, -4) loses its signs
  // in the modulus and gives 5, and the squares of 1e300 overflow to infinity, so u16 gets 65535.
  // The u32 maximum has no exact float and becomes 4294967296.
  const Case kCases[] = {
      {"f32 2.5 to u8", KGDA_TYPE_F32, KGDA_TYPE_U8, 2.5, 0, 3, 0},
      {"f32 0.49 to u8", KGDA_TYPE_F32, KGDA_TYPE_U8, 0.49, 0, 0, 0},
      {"f32 -0.5 to s8", KGDA_TYPE_F32, KGDA_TYPE_S8, -0.5, 0, -1, 0},
      {"f32 -0.5 to u8", KGDA_TYPE_F32, KGDA_TYPE_U8, -0.5, 0, 0, 0},
      {"f64 -2.5 to s16", KGDA_TYPE_F64, KGDA_TYPE_S16, -2.5, 0, -3, 0},
      {"f64 0.49999999999999994 to u8", KGDA_TYPE_F64, KGDA_TYPE_U8, 0.49999999999999994, 0, 1, 0},
      {"f32 254.5 to u8", KGDA_TYPE_F32, KGDA_TYPE_U8, 254.5, 0, 255, 0},
      {"f32 +inf to u8", KGDA_TYPE_F32, KGDA_TYPE_U8, inf, 0, 255, 0},
      {"f32 -inf to u8", KGDA_TYPE_F32, KGDA_TYPE_U8, -inf, 0, 0, 0},
      {"f64 NaN to u1", KGDA_TYPE_F64, KGDA_TYPE_U1, nan, 0, 1, 0},
      {"f64 NaN to u4", KGDA_TYPE_F64, KGDA_TYPE_U4, nan, 0, 15, 0},
      {"f64 NaN to s8", KGDA_TYPE_F64, KGDA_TYPE_S8, nan, 0, 127, 0},
      {"f64 NaN to u32", KGDA_TYPE_F64, KGDA_TYPE_U32, nan, 0, 4294967295.0, 0},
      {"f64 NaN to s32", KGDA_TYPE_F64, KGDA_TYPE_S32, nan, 0, 2147483647, 0},
      {"f32 4294967296 to u32", KGDA_TYPE_F32, KGDA_TYPE_U32, 4294967296.0, 0, 4294967295.0, 0},
      {"f32 2147483648 to s32", KGDA_TYPE_F32, KGDA_TYPE_S32, 2147483648.0, 0, 2147483647, 0},
      {"u16 300 to u4", KGDA_TYPE_U16, KGDA_TYPE_U4, 300, 0, 15, 0},
      {"u8 200 to s8", KGDA_TYPE_U8, KGDA_TYPE_S8, 200, 0, 127, 0},
      {"s8 -1 to u32", KGDA_TYPE_S8, KGDA_TYPE_U32, -1, 0, 0, 0},
      {"s16 -200 to s8", KGDA_TYPE_S16, KGDA_TYPE_S8, -200, 0, -128, 0},
      {"u32 max to s32", KGDA_TYPE_U32, KGDA_TYPE_S32, 4294967295.0, 0, 2147483647, 0},
      {"u2 3 to u1", KGDA_TYPE_U2, KGDA_TYPE_U1, 3, 0, 1, 0},
      {"u4 9 to u2", KGDA_TYPE_U4, KGDA_TYPE_U2, 9, 0, 3, 0},
      {"u1 1 to u4", KGDA_TYPE_U1, KGDA_TYPE_U4, 1, 0, 1, 0},
      // A sub-byte source byte beyond its nominal range is read as a u8 value.
      {"u1 byte 200 to s8", KGDA_TYPE_U1, KGDA_TYPE_S8, 200, 0, 127, 0},
      {"u2 byte 9 to u4", KGDA_TYPE_U2, KGDA_TYPE_U4, 9, 0, 9, 0},
      {"c64 (3, 4) to u8", KGDA_TYPE_C64, KGDA_TYPE_U8, 3, 4, 5, 0},
      {"c64 (0.3, 0.4) to u8", KGDA_TYPE_C64, KGDA_TYPE_U8, 0.3, 0.4, 1, 0},
      {"c128 (-3, -4) to s8", KGDA_TYPE_C128, KGDA_TYPE_S8, -3, -4, 5, 0},
      {"c64 (NaN, 0) to u8", KGDA_TYPE_C64, KGDA_TYPE_U8, nan, 0, 255, 0},
      {"c128 (3, 4) to f64", KGDA_TYPE_C128, KGDA_TYPE_F64, 3, 4, 5, 0},
      {"c128 (1e300, 1e300) to u16", KGDA_TYPE_C128, KGDA_TYPE_U16, 1e300, 1e300, 65535, 0},
      {"s8 -5 to c64", KGDA_TYPE_S8, KGDA_TYPE_C64, -5, 0, -5, 0},
      {"c128 (1e300, 2) to c64", KGDA_TYPE_C128, KGDA_TYPE_C64, 1e300, 2, inf, 2},
      {"f64 1e300 to f32", KGDA_TYPE_F64, KGDA_TYPE_F32, 1e300, 0, inf, 0},
      {"u32 max to f32", KGDA_TYPE_U32, KGDA_TYPE_F32, 4294967295.0, 0, 4294967296.0, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> source = Element(c.src, c.re, c.im);
    for (int table = 0; table < 2; ++table) {
      SCOPED_TRACE(table == 0 ? "kgda_Convert" : "kgda_ConvertInc");
      // 16 bytes hold the largest element, a c128.
      unsigned char out[16] = {};
      if (table == 0) kmsc_AddressOf_kgda_Convert()[c.src][c.dst](source.data(), out, 1);
      else kmsc_AddressOf_kgda_ConvertInc()[c.src][c.dst](source.data(), out, 1, 1, 1);
      const auto [re, im] = ElementValue(c.dst, out);
      // These compare by value, so an expected infinity works but an expected NaN would not, as
      // NaN never equals itself.
      EXPECT_EQ(re, c.expected_re);
      EXPECT_EQ(im, c.expected_im);
      // -0 == +0, so the comparison above cannot see the sign of a zero; signbit can. Complex
      // types follow the real ones in the enum, which lets the comparison with KGDA_TYPE_C64 tell
      // them apart.
      if (c.dst >= KGDA_TYPE_C64 && c.src < KGDA_TYPE_C64) {
        EXPECT_FALSE(std::signbit(im)) << "the imaginary part of a real is +0";
      }
    }
  }
}

TEST(ConvertTables, StringAndNumbersDoNotConvertAndTheLastSlotIsEmpty) {
  const Kgda_ConvertFunction *const *convert = kmsc_AddressOf_kgda_Convert();
  const Kgda_ConvertIncFunction *const *convertInc = kmsc_AddressOf_kgda_ConvertInc();
  int empty = 0;
  for (int src = 0; src < KGDA_NUM_PIXEL_TYPES; ++src) {
    // A row has more slots than there are pixel types, and the loop runs through all of them to
    // check that the extra ones are null.
    for (int dst = 0; dst < KGDA_CONVERT_SLOTS; ++dst) {
      SCOPED_TRACE(std::to_string(src) + " -> " + std::to_string(dst));
      // A pair is filled when both sides are strings or both are numbers; a mix of the two has no
      // converter.
      const bool filled = dst < KGDA_NUM_PIXEL_TYPES && ((src == KGDA_TYPE_STRING) == (dst == KGDA_TYPE_STRING));
      EXPECT_EQ(convert[src][dst] != nullptr, filled);
      EXPECT_EQ(convertInc[src][dst] != nullptr, filled);
      if (!filled && dst < KGDA_NUM_PIXEL_TYPES) ++empty;
    }
  }
  // The 13 numeric sources lack a string destination and the string source lacks 13 numeric ones:
  // 13 + 13 = 26. A new pixel type changes this number.
  EXPECT_EQ(empty, 26);
  // Filling needs no conversion, so these tables have an entry for every type, the string type
  // included.
  for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
    SCOPED_TRACE(type);
    EXPECT_NE(kmsc_AddressOf_kgda_Fill()[type], nullptr);
    EXPECT_NE(kmsc_AddressOf_kgda_FillInc()[type], nullptr);
  }
}

}  // namespace
