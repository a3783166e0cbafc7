// Feature statistics kernels with and without a mask, their tables, and the
// summaries taken from a histogram.
#include "kdsc_binfunction.h"
#include "kgda_gpf_order.h"
#include "ksta.h"
#include "ksta_feature.h"
#include "printed_reports.h"
#include "sta_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

namespace {

using gda_test::Get;
using gda_test::Make;
using gda_test::Put;
using sta_test::BaseDataPtr;
using sta_test::Bits;
using sta_test::Describe;
using sta_test::Filled;
using sta_test::HeapFailGuard;
using sta_test::Mask;
using sta_test::PrintedReports;
using sta_test::Slot;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 1 x n result of type holding the given seed in every element.
template <class V>
BaseDataPtr Seeded(Kgda_PixelType type, std::vector<V> seed) {
  // The kernels add to, or compare against, what the result already holds, so each test states its
  // seed. The column count is the length of the seed list: one element for a real result, two for
  // a complex total, with the real part in column 0 and the imaginary part in column 1.
  return Filled<V>(1, int32_t(seed.size()), type, seed);
}
// A view of b with no rows (or no columns), without a block of its own.
Kgda_BaseData Emptied(const BaseDataPtr &b, bool rows) {
  // A plain struct copy, so the view still points at the elements of b, and b must outlive it. It
  // is returned by value and not in a BaseDataPtr, so no deleter runs on the shared block.
  Kgda_BaseData view = *b;
  (rows ? view.numrows : view.numcolumns) = 0;
  // The element count has to fall to 0 together with the dimension, so that a kernel finds the
  // source empty whichever of the fields it looks at.
  view.numelements = 0;
  view.derivedFlag = 1;
  return view;
}

template <class V>
V First(const BaseDataPtr &b, int32_t c = 0) {
  // Results are a single row, so only the column is chosen. V has to be the storage type the
  // result was made with, for example double for the total of a c64 source.
  return Get<V>(b.get(), 0, c);
}

// ---- Tables ----

TEST(FeatureTables, AccessorsReturnConstantTablesWithSharedAndMissingMembers) {
  // Every accessor answers the same table every time.
  EXPECT_EQ(kmsc_AddressOf_ksta_FeatureBaseDataTotal(), kmsc_AddressOf_ksta_FeatureBaseDataTotal());
  EXPECT_EQ(kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian(), kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian());

  // Real families: u1 .. u8 one member, the rest their own, string none.
  auto real = [](auto table, const char *name) {
    // The lambda takes the table as auto because the unmasked and masked tables hold different
    // function pointer types. An ASSERT that fails inside it leaves only the lambda, so the
    // remaining families are still checked, and the trace name tells which one failed.
    SCOPED_TRACE(name);
    for (int t = KGDA_TYPE_U1; t <= KGDA_TYPE_U8; ++t) EXPECT_EQ(table[t], table[KGDA_TYPE_U8]);
    // Starts at u8, the representative of the shared group, and compares every pair up to c128
    // once. Two types wired to the same kernel by mistake would show here even if that kernel gave
    // plausible results for both.
    for (int t = KGDA_TYPE_U8; t <= KGDA_TYPE_C128; ++t) {
      ASSERT_NE(table[t], nullptr) << t;
      for (int o = t + 1; o <= KGDA_TYPE_C128; ++o) EXPECT_NE(table[t], table[o]) << t << " " << o;
    }
    // A caller that indexes by datatype has to expect a null member for strings.
    EXPECT_EQ(table[KGDA_TYPE_STRING], nullptr);
  };
  real(kmsc_AddressOf_ksta_FeatureBaseDataTotal(), "Total");
  real(kmsc_AddressOf_ksta_FeatureBaseDataMax(), "Max");
  real(kmsc_AddressOf_ksta_FeatureBaseDataMin(), "Min");
  real(kmsc_AddressOf_ksta_FeatureBaseDataMaxMin(), "MaxMin");
  real(kmsc_AddressOf_ksta_FeatureBaseDataSdeviation(), "Sdeviation");
  real(kmsc_AddressOf_ksta_AoiFeatBaseDataTotal(), "AoiTotal");
  real(kmsc_AddressOf_ksta_AoiFeatBaseDataMax(), "AoiMax");
  real(kmsc_AddressOf_ksta_AoiFeatBaseDataMin(), "AoiMin");
  real(kmsc_AddressOf_ksta_AoiFeatBaseDataMaxMin(), "AoiMaxMin");
  real(kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation(), "AoiSdeviation");

  // Compared families: one member per element size; f32 on only for the
  // medians; the counts have a null fifteenth slot.
  auto compared = [](auto table, bool median, const char *name) {
    SCOPED_TRACE(name);
    // One member can serve signed and unsigned values of a size because counting equal values
    // needs only their bits. The medians share members in the same way although they need an
    // order, so signedness has to be settled inside the kernel; the s8 and s16 medians further
    // down check that.
    for (int t = KGDA_TYPE_U1; t <= KGDA_TYPE_S8; ++t) EXPECT_EQ(table[t], table[KGDA_TYPE_U8]);
    EXPECT_EQ(table[KGDA_TYPE_S16], table[KGDA_TYPE_U16]);
    EXPECT_EQ(table[KGDA_TYPE_S32], table[KGDA_TYPE_U32]);
    const int types[] = {KGDA_TYPE_U8, KGDA_TYPE_U16, KGDA_TYPE_U32};
    for (int a : types) {
      ASSERT_NE(table[a], nullptr);
      for (int b : types)
        if (a != b) {
          EXPECT_NE(table[a], table[b]);
        }
    }
    if (median) {
      ASSERT_NE(table[KGDA_TYPE_F32], nullptr);
      ASSERT_NE(table[KGDA_TYPE_F64], nullptr);
      EXPECT_NE(table[KGDA_TYPE_F32], table[KGDA_TYPE_U32]);
      EXPECT_NE(table[KGDA_TYPE_F32], table[KGDA_TYPE_F64]);
    } else {
      EXPECT_EQ(table[KGDA_TYPE_F32], nullptr);
      EXPECT_EQ(table[KGDA_TYPE_F64], nullptr);
      // This index is one past the last pixel type and is valid only because the count tables have
      // an extra slot. It is read in this branch alone, so the same access is not made on a median
      // table.
      EXPECT_EQ(table[KGDA_NUM_PIXEL_TYPES], nullptr);  // the fifteenth slot
    }
    // Complex types have no compared kernels, so these slots are null in all eight tables, medians
    // included.
    for (int t = KGDA_TYPE_C64; t <= KGDA_TYPE_STRING; ++t) EXPECT_EQ(table[t], nullptr);
  };
  compared(kmsc_AddressOf_ksta_FeatureBaseDataComparedDiversity(), false, "Diversity");
  compared(kmsc_AddressOf_ksta_FeatureBaseDataComparedMinority(), false, "Minority");
  compared(kmsc_AddressOf_ksta_FeatureBaseDataComparedMajority(), false, "Majority");
  compared(kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian(), true, "Median");
  compared(kmsc_AddressOf_ksta_AoiFeatBaseDataComparedDiversity(), false, "AoiDiversity");
  compared(kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMinority(), false, "AoiMinority");
  compared(kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMajority(), false, "AoiMajority");
  compared(kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian(), true, "AoiMedian");

  // The two forms never share a member.
  EXPECT_NE(reinterpret_cast<const void *>(kmsc_AddressOf_ksta_FeatureBaseDataMax()[KGDA_TYPE_U8]),
            reinterpret_cast<const void *>(kmsc_AddressOf_ksta_AoiFeatBaseDataMax()[KGDA_TYPE_U8]));
}

// ---- Sums ----

TEST(FeatureSums, SeedsAreAddedToAndComplexTotalsSplit) {
  const auto total = kmsc_AddressOf_ksta_FeatureBaseDataTotal();
  const auto sdev = kmsc_AddressOf_ksta_FeatureBaseDataSdeviation();
  Slot err;
  {  // c64 (1.5, -2) into (0, 0); seeded sums are added to.
    auto src = Filled<std::complex<float>>(1, 1, KGDA_TYPE_C64, {{1.5f, -2.0f}});
    auto sum = Seeded<double>(KGDA_TYPE_F64, {0.0, 0.0});
    total[KGDA_TYPE_C64](src.get(), sum.get(), &err);
    EXPECT_EQ(First<double>(sum, 0), 1.5);
    EXPECT_EQ(First<double>(sum, 1), -2.0);
    // The second call on the same result doubles it, (1.5, -2) to (3, -4). A kernel that stored
    // its total instead of adding it would leave the first values.
    total[KGDA_TYPE_C64](src.get(), sum.get(), &err);
    EXPECT_EQ(First<double>(sum, 0), 3.0);
    EXPECT_EQ(First<double>(sum, 1), -4.0);
  }
  {  // s16 Sdeviation: squares and sum added to seeds; the error slot cleared.
    auto src = Filled<int16_t>(2, 2, KGDA_TYPE_S16, {-3, 4, 1, 0});
    auto squares = Seeded<double>(KGDA_TYPE_F64, {10.0});
    auto sum = Seeded<double>(KGDA_TYPE_F64, {1.0});
    // The slot starts out pointing at a live report. The kernel is expected to overwrite the slot
    // with null and not to delete what it pointed at: the test keeps its own pointer, stale, and
    // deletes the report afterwards, so a kernel that freed it would cause a double delete.
    Kerr_ErrorReport *stale = kerr_CreateErrorReport(KTXT_T("x"), 1, 2, nullptr, nullptr);
    Kerr_ErrorReport *slot = stale;
    sdev[KGDA_TYPE_S16](src.get(), squares.get(), sum.get(), &slot);
    EXPECT_EQ(slot, nullptr);
    kerr_DeleteErrorReportEx(&stale);
    // Squares are 9 + 16 + 1 + 0 = 26 on the seed 10, and the sum is -3 + 4 + 1 + 0 = 2 on the
    // seed 1. The squares result comes before the sum in the argument list, and the different
    // seeds would reveal a swap.
    EXPECT_EQ(First<double>(squares), 36.0);
    EXPECT_EQ(First<double>(sum), 3.0);
  }
  {  // c128 Sdeviation leaves the squares alone, both forms.
    auto src = Filled<std::complex<double>>(1, 2, KGDA_TYPE_C128, {{1, 2}, {3, -5}});
    auto squares = Seeded<double>(KGDA_TYPE_F64, {7.0});
    auto sum = Seeded<double>(KGDA_TYPE_F64, {0.0, 0.0});
    sdev[KGDA_TYPE_C128](src.get(), squares.get(), sum.get(), &err);
    EXPECT_EQ(First<double>(squares), 7.0);
    EXPECT_EQ(First<double>(sum, 0), 4.0);
    EXPECT_EQ(First<double>(sum, 1), -3.0);
    // Only (3, -5) is let in, and the sums go on from the unmasked call: 4 + 3 = 7 and -3 - 5 =
    // -8. The squares keep their 7 through both calls.
    auto mask = Mask(1, 2, {0, 1});
    double count = 0;
    kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation()[KGDA_TYPE_C128](src.get(), squares.get(), sum.get(), mask.get(),
                                                                    &count, &err);
    EXPECT_EQ(count, 1.0);
    EXPECT_EQ(First<double>(squares), 7.0);
    EXPECT_EQ(First<double>(sum, 0), 7.0);
    EXPECT_EQ(First<double>(sum, 1), -8.0);
  }
}

// Integer sums step as the long double walk does, also where the doubles
// round: fractional seeds and seeds at 2^53.
TEST(FeatureSums, IntegerSumsRoundAsTheSerialWalk) {
  // From 2^53 on, neighbouring doubles are 2 apart, so adding 1 falls exactly between two of them
  // and rounding decides the result.
  const double big = 9007199254740992.0;  // 2^53
  struct Case {
    const char *name;
    double seed;
  } cases[] = {{"zero", 0.0}, {"fraction", 0.5}, {"negative", -7.0}, {"2^53", big}, {"2^53 - 1", big - 1}};
  const std::vector<uint16_t> values = {1, 2, 3, 65535, 7};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // All three running values start from the same seed, so the count is driven into the rounding
    // range as well. With the seed 2^53 the count never moves, because 2^53 + 1 ties and rounds
    // back to the even 2^53.
    double want = c.seed, squares = c.seed, count = c.seed;
    for (uint16_t v : values) {
      // The cast back to double at every step is the point of the reference: rounding happens once
      // per element, not once at the end, so a kernel may only regroup the additions where no step
      // would have rounded.
      squares = double((long double)squares + (long double)v * v);
      want = double((long double)want + v);
      count += 1.0;
    }
    auto src = Filled<uint16_t>(1, 5, KGDA_TYPE_U16, values);
    auto ones = Mask(1, 5, {1, 1, 1, 1, 1});
    auto sum = Seeded<double>(KGDA_TYPE_F64, {c.seed});
    auto sum2 = Seeded<double>(KGDA_TYPE_F64, {c.seed});
    auto sq = Seeded<double>(KGDA_TYPE_F64, {c.seed});
    double n = c.seed, n2 = c.seed;
    Slot err;
    kmsc_AddressOf_ksta_AoiFeatBaseDataTotal()[KGDA_TYPE_U16](src.get(), sum.get(), ones.get(), &n, &err);
    kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation()[KGDA_TYPE_U16](src.get(), sq.get(), sum2.get(), ones.get(), &n2,
                                                                   &err);
    EXPECT_EQ(Bits(First<double>(sum)), Bits(want));
    EXPECT_EQ(Bits(First<double>(sum2)), Bits(want));
    EXPECT_EQ(Bits(First<double>(sq)), Bits(squares));
    EXPECT_EQ(Bits(n), Bits(count));
    EXPECT_EQ(Bits(n2), Bits(count));
  }
  // At 2^53 the walk loses what exact integers would keep.
  double atLimit = big;
  // Step by step: 2^53 + 1 ties and goes back to 2^53, adding 2 is exact, and 2^53 + 5 ties
  // between + 4 and + 6 and goes to the even + 4. The walk ends at 2^53 + 4 where exact integers
  // give 2^53 + 6, which the next line makes sure of before the kernel is compared with it.
  for (double v : {1.0, 2.0, 3.0}) atLimit = double((long double)atLimit + v);
  EXPECT_NE(atLimit, big + 6);
  auto src = Filled<int8_t>(1, 3, KGDA_TYPE_S8, {1, 2, 3});
  auto sum = Seeded<double>(KGDA_TYPE_F64, {big});
  Slot err;
  kmsc_AddressOf_ksta_FeatureBaseDataTotal()[KGDA_TYPE_S8](src.get(), sum.get(), &err);
  EXPECT_EQ(First<double>(sum), atLimit);
}

// Lines long enough for the block sums of bytes, full byte ranges, and a
// window whose lines do not start on a block boundary.
TEST(FeatureSums, LongByteLinesMatchTheSerialWalk) {
  std::mt19937 rng(300);
  for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_S8}) {
    SCOPED_TRACE(int(type));
    // 517 is 512 + 5, so a line does not divide into whole blocks of any power of two above 1, and
    // each line leaves a tail.
    const int32_t rows = 3, columns = 517;
    std::vector<uint8_t> bytes(size_t(rows) * columns);
    // Two thirds of the bytes take the value of largest magnitude, -128 for s8 and 255 for u8,
    // whose squares are 16384 and 65025. Sums gathered in narrow integers before being widened
    // come close to their limits on such data.
    for (auto &b : bytes) b = uint8_t(rng() % 3 ? (type == KGDA_TYPE_S8 ? 0x80 : 0xFF) : rng());
    auto layer = Filled<uint8_t>(rows, columns, type, bytes);
    Slot err;
    // The arguments are first row, first column, rows and columns. The window reads the elements
    // of the layer, and since it is declared after the layer it is destroyed before it.
    BaseDataPtr window(kgda_BaseDataDerived(layer.get(), 1, 3, 2, 500, &err));
    ASSERT_TRUE(window) << Describe(err);
    for (const Kgda_BaseData *src : {layer.get(), window.get()}) {
      // The reference reads the original byte vector, so window coordinates are shifted by the
      // window's origin. For the window, element (0, 0) is byte 1 * 517 + 3 = 520.
      const int32_t r0 = src == layer.get() ? 0 : 1, c0 = src == layer.get() ? 0 : 3;
      double squares = 0.0;
      for (int32_t r = 0; r < src->numrows; ++r)
        for (int32_t c = 0; c < src->numcolumns; ++c) {
          const uint8_t b = bytes[size_t(r + r0) * columns + c + c0];
          const long double v = type == KGDA_TYPE_S8 ? (long double)int8_t(b) : (long double)b;
          squares = double((long double)squares + v * v);
        }
      // The total of the squares is at most 3 * 517 * 65025, about 1.0e8, far below 2^53, so no
      // step of either reference rounds. Block sums in any grouping must therefore give these very
      // bits.
      double exact = 0.0;
      for (int32_t r = 0; r < src->numrows; ++r)
        for (int32_t c = 0; c < src->numcolumns; ++c) {
          const uint8_t b = bytes[size_t(r + r0) * columns + c + c0];
          exact = double((long double)exact + (type == KGDA_TYPE_S8 ? (long double)int8_t(b) : (long double)b));
        }
      auto sum = Seeded<double>(KGDA_TYPE_F64, {0.0});
      kmsc_AddressOf_ksta_FeatureBaseDataTotal()[type](src, sum.get(), &err);
      EXPECT_EQ(Bits(First<double>(sum)), Bits(exact));
      auto sq = Seeded<double>(KGDA_TYPE_F64, {0.0});
      auto sum2 = Seeded<double>(KGDA_TYPE_F64, {0.0});
      kmsc_AddressOf_ksta_FeatureBaseDataSdeviation()[type](src, sq.get(), sum2.get(), &err);
      EXPECT_EQ(Bits(First<double>(sq)), Bits(squares));
      EXPECT_EQ(Bits(First<double>(sum2)), Bits(exact));
    }
  }
}

// f32 sums over long lines, masked and unmasked, bit for bit against the
// long double walk: values just off the half-ulp of the running sum (where
// rounding through long double differs from rounding once), sums growing
// through many binades, crossing zero, NaN and infinities, huge and
// subnormal values, and fractional counts.
TEST(FeatureSums, FloatSumsMatchTheSerialWalk) {
  // With the sum at 1, whose neighbour above is 1 + 2^-52, adding this value lands exactly in the
  // middle, so ties-to-even decides.
  const float half = 0x1p-53f;  // half an ulp of a sum in [1, 2)
  struct Case {
    const char *name;
    double seed, countSeed;
    std::function<float(std::mt19937 &, size_t)> value;
  } cases[] = {
      {"near ties", 1.0, 0.0,
       [&](std::mt19937 &rng, size_t) {
         // With an 80-bit long double, 1 + 2^-53 + 2^-66 first rounds to 1 + 2^-53, because its
         // ulp near 1 is 2^-63, and then ties to the even 1. Rounding once to double would see a
         // value above the middle and give 1 + 2^-52. The other picks approach the tie from below,
         // from the negative side or at odd multiples of it.
         const float pick[] = {half,     3 * half,         half + 0x1p-66f,    half - 0x1p-66f, half + 0x1p-64f,
                               0x1p-60f, -half - 0x1p-66f, 5 * half + 0x1p-65f};
         return pick[rng() % 8];
       }},
      // Each value rounds up to a whole ulp below 2 and to nothing above it,
      // so that a run counted from its values alone would pass 2.
      {"edge of a binade", 2.0 - 100 * 0x1p-52, 0.0,
       [&](std::mt19937 &rng, size_t) { return rng() % 8 ? half + 0x1p-63f : half - 0x1p-62f; }},
      {"growing", 0.0, 0.5, [](std::mt19937 &rng, size_t) { return float(rng() % 100000) / 7.0f; }},
      {"crossing zero", -3.0, 0.0,
       [](std::mt19937 &rng, size_t) { return std::uniform_real_distribution<float>(-1.0f, 1.1f)(rng); }},
      {"negative", -1e9, 0.0,
       [](std::mt19937 &rng, size_t) { return std::uniform_real_distribution<float>(-100.0f, 10.0f)(rng); }},
      {"NaN and infinities", 1e3, 0.0,
       [](std::mt19937 &rng, size_t i) {
         // The infinity comes first, so the running sum goes from finite to infinite at element
         // 300 and to NaN at 900. In the 3 x 701 shape these lie in different lines, so the
         // special state has to be carried from one line to the next.
         return i == 900   ? std::numeric_limits<float>::quiet_NaN()
                : i == 300 ? std::numeric_limits<float>::infinity()
                           : float(rng() % 1000);
       }},
      {"infinity only", 1e3, 0.0,
       [](std::mt19937 &rng, size_t i) {
         // The sum ends at minus infinity while the squares end at plus infinity. In the 3 x 701
         // shape, element 1500 falls in the last line, after two finite ones.
         return i == 1500 ? -std::numeric_limits<float>::infinity() : float(rng() % 9);
       }},
      {"huge and subnormal", 1e-30, 0.0,
       [](std::mt19937 &rng, size_t i) {
         const float pick[] = {1e30f, -1e30f, 1e-40f, 3e-45f, 1e-20f, 1e-30f};
         // A huge value comes at elements 7, 507, 1007 and so on, with tiny and subnormal ones
         // between. The sum jumps by about 1e30, after which the small values vanish in it; the
         // squares, near 1e60, still fit a double.
         return i % 500 == 7 ? pick[rng() % 2] : pick[2 + rng() % 4];
       }},
      {"count past 2^53", 1.0, 9007199254740992.0, [](std::mt19937 &rng, size_t) { return float(rng() % 64) * 0.25f; }},
  };
  // Lines of several runs of the walk, one ending in a short run, and one
  // long line of many.
  const struct { int32_t rows, columns; } shapes[] = {{3, 701}, {1, 4099}};
  for (const auto &shape : shapes)
    for (const auto &c : cases) {
      const int32_t rows = shape.rows, columns = shape.columns;
      const size_t n = size_t(rows) * columns;
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(rows) + " x " + std::to_string(columns));
      // The generator restarts for each case, so the data of one case does not depend on those
      // before it, and a case can be added or removed without changing the others.
      std::mt19937 rng(17);
      std::vector<float> values(n);
      for (size_t i = 0; i < n; ++i) values[i] = c.value(rng, i);
      std::vector<uint8_t> maskBytes(n);
      // Bytes let in run from 1 to 9, so a kernel that tested for the value 1, or multiplied by
      // the mask, would give a different sum.
      for (auto &m : maskBytes) m = rng() % 4 ? uint8_t(1 + rng() % 9) : 0;
      auto src = Filled<float>(rows, columns, KGDA_TYPE_F32, values);
      auto mask = Mask(rows, columns, maskBytes);
      for (bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "unmasked");
        // The last variable sums in plain double, rounding once per step. It is not an expected
        // result, only a yardstick for the data.
        double sum = c.seed, squares = c.seed, count = c.countSeed, once = c.seed;
        for (size_t i = 0; i < n; ++i) {
          if (masked && !maskBytes[i]) continue;
          const long double v = values[i];
          sum = double((long double)sum + v);
          squares = double((long double)squares + v * v);
          once += double(values[i]);
          // With the count seeded at 2^53, each added 1 is rounded away, so the expected count
          // stays at 2^53. A kernel that added the number of elements in one go would be found
          // out.
          count += 1.0;
        }
        // Guards the data itself: if the values no longer separated the two ways of rounding, the
        // comparisons below would pass for a kernel that rounds once.
        if (std::string(c.name) == "near ties") {
          EXPECT_NE(Bits(once), Bits(sum));  // rounding once would differ here
        }
        // Fresh results for each form, since the kernels add to what they find. Total and
        // Sdeviation each get their own sum and count, because either may reach them by a
        // different path.
        auto total = Seeded<double>(KGDA_TYPE_F64, {c.seed});
        auto sq = Seeded<double>(KGDA_TYPE_F64, {c.seed});
        auto sum2 = Seeded<double>(KGDA_TYPE_F64, {c.seed});
        double n1 = c.countSeed, n2 = c.countSeed;
        Slot err;
        if (masked) {
          kmsc_AddressOf_ksta_AoiFeatBaseDataTotal()[KGDA_TYPE_F32](src.get(), total.get(), mask.get(), &n1, &err);
          kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation()[KGDA_TYPE_F32](src.get(), sq.get(), sum2.get(), mask.get(),
                                                                         &n2, &err);
          // Only the masked kernels report a count, since without a mask the number of elements is
          // known from the source.
          EXPECT_EQ(Bits(n1), Bits(count));
          EXPECT_EQ(Bits(n2), Bits(count));
        } else {
          kmsc_AddressOf_ksta_FeatureBaseDataTotal()[KGDA_TYPE_F32](src.get(), total.get(), &err);
          kmsc_AddressOf_ksta_FeatureBaseDataSdeviation()[KGDA_TYPE_F32](src.get(), sq.get(), sum2.get(), &err);
        }
        EXPECT_EQ(Bits(First<double>(total)), Bits(sum));
        EXPECT_EQ(Bits(First<double>(sum2)), Bits(sum));
        // Compared as bits, so that NaN results can match and a wrong sign of zero cannot hide.
        EXPECT_EQ(Bits(First<double>(sq)), Bits(squares));
      }
    }
}

TEST(FeatureSums, EmptySourcesAndZeroMasksLeaveSumsAndCounts) {
  Slot err;
  // The elements are not set because the view has no rows: whatever the block holds must not reach
  // the sums.
  auto block = Make(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT);
  Kgda_BaseData view = Emptied(block, true);
  Kgda_BaseData *empty = &view;
  auto sum = Seeded<double>(KGDA_TYPE_F64, {5.0});
  auto squares = Seeded<double>(KGDA_TYPE_F64, {6.0});
  kmsc_AddressOf_ksta_FeatureBaseDataTotal()[KGDA_TYPE_F32](empty, sum.get(), &err);
  kmsc_AddressOf_ksta_FeatureBaseDataSdeviation()[KGDA_TYPE_F32](empty, squares.get(), sum.get(), &err);
  EXPECT_EQ(First<double>(sum), 5.0);
  EXPECT_EQ(First<double>(squares), 6.0);

  // The sums still hold 5 and 6 from the empty source, and the count starts at 2. Both calls share
  // that count, so either kernel resetting it to 0 would show.
  auto src = Filled<uint8_t>(1, 3, KGDA_TYPE_U8, {10, 20, 30});
  auto zeros = Mask(1, 3, {0, 0, 0});
  double count = 2;
  kmsc_AddressOf_ksta_AoiFeatBaseDataTotal()[KGDA_TYPE_U8](src.get(), sum.get(), zeros.get(), &count, &err);
  kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation()[KGDA_TYPE_U8](src.get(), squares.get(), sum.get(), zeros.get(),
                                                                &count, &err);
  EXPECT_EQ(First<double>(sum), 5.0);
  EXPECT_EQ(First<double>(squares), 6.0);
  EXPECT_EQ(count, 2.0);

  // {10, 20, 30} with mask {1, 0, 5}: 40, two elements counted.
  auto some = Mask(1, 3, {1, 0, 5});
  // 10 + 30 = 40. The mask byte 5 lets its element in once; it is not a weight, which would give
  // 160.
  auto total = Seeded<double>(KGDA_TYPE_F64, {0.0});
  count = 0;
  kmsc_AddressOf_ksta_AoiFeatBaseDataTotal()[KGDA_TYPE_U8](src.get(), total.get(), some.get(), &count, &err);
  EXPECT_EQ(First<double>(total), 40.0);
  EXPECT_EQ(count, 2.0);
}

// ---- Extremes ----

TEST(FeatureExtremes, EdgeCases) {
  Slot err;
  const auto max = kmsc_AddressOf_ksta_FeatureBaseDataMax();
  const auto min = kmsc_AddressOf_ksta_FeatureBaseDataMin();
  struct FloatCase {
    const char *name;
    std::vector<float> values;
    float seed;
    bool isMax;
    float want;  // NaN: stays NaN
  } floats[] = {
      {"max skips NaN", {NAN, 3, 7}, 1, true, 7},     {"NaN seed stays (max)", {NAN, 3, 7}, NAN, true, NAN},
      {"min skips NaN", {5, NAN, -2}, 1, false, -2},  {"NaN seed stays (min)", {5, -2}, NAN, false, NAN},
      {"strict: seed above all", {1, 2}, 9, true, 9},
  };
  // The expectations follow from strict comparisons: any comparison with NaN is false, so a NaN
  // element never replaces the running extreme and a NaN seed is never replaced. A caller
  // therefore has to seed with a real value to get a real extreme.
  for (const auto &c : floats) {
    SCOPED_TRACE(c.name);
    auto src = Filled<float>(1, int32_t(c.values.size()), KGDA_TYPE_F32, c.values);
    auto out = Seeded<float>(KGDA_TYPE_F32, {c.seed});
    (c.isMax ? max : min)[KGDA_TYPE_F32](src.get(), out.get(), &err);
    // NaN is not equal to itself, so this outcome needs its own test.
    if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(First<float>(out)));
    else EXPECT_EQ(First<float>(out), c.want);
  }

  {  // The largest u32 compares unsigned; s32 compares signed.
    // Read as signed, 4294967295 is -1 and would lose to the seed 1. The s32 minimum below is the
    // mirror case: -1 read as unsigned would be the largest value and leave the seed 0.
    auto src = Filled<uint32_t>(1, 2, KGDA_TYPE_U32, {4294967295u, 2});
    auto out = Seeded<uint32_t>(KGDA_TYPE_U32, {1});
    max[KGDA_TYPE_U32](src.get(), out.get(), &err);
    EXPECT_EQ(First<uint32_t>(out), 4294967295u);
    auto s = Filled<int32_t>(1, 2, KGDA_TYPE_S32, {-1, 2});
    auto smin = Seeded<int32_t>(KGDA_TYPE_S32, {0});
    min[KGDA_TYPE_S32](s.get(), smin.get(), &err);
    EXPECT_EQ(First<int32_t>(smin), -1);
    auto b = Filled<int8_t>(1, 2, KGDA_TYPE_S8, {-128, 100});
    auto bmax = Seeded<int8_t>(KGDA_TYPE_S8, {0});
    auto bmin = Seeded<int8_t>(KGDA_TYPE_S8, {0});
    // The maximum result comes before the minimum in the argument list.
    kmsc_AddressOf_ksta_FeatureBaseDataMaxMin()[KGDA_TYPE_S8](b.get(), bmax.get(), bmin.get(), &err);
    EXPECT_EQ(First<int8_t>(bmax), 100);
    EXPECT_EQ(First<int8_t>(bmin), -128);
  }
  {  // Complex magnitudes into a double, with and without a mask.
    // The magnitudes are 5 and 6, so the maximum is 6 without the mask and 5 when only (3, 4) is
    // let in. The result is one f64 element even for a c64 source.
    auto src = Filled<std::complex<float>>(1, 2, KGDA_TYPE_C64, {{3, 4}, {0, -6}});
    auto out = Seeded<double>(KGDA_TYPE_F64, {0.0});
    max[KGDA_TYPE_C64](src.get(), out.get(), &err);
    EXPECT_EQ(First<double>(out), 6.0);
    auto masked = Seeded<double>(KGDA_TYPE_F64, {0.0});
    auto mask = Mask(1, 2, {1, 0});
    kmsc_AddressOf_ksta_AoiFeatBaseDataMax()[KGDA_TYPE_C64](src.get(), masked.get(), mask.get(), &err);
    EXPECT_EQ(First<double>(masked), 5.0);
    // The minimum is seeded above both magnitudes and the maximum below them, since a seed takes
    // part in the comparison and would otherwise win.
    auto lo = Seeded<double>(KGDA_TYPE_F64, {100.0});
    auto hi = Seeded<double>(KGDA_TYPE_F64, {0.0});
    kmsc_AddressOf_ksta_FeatureBaseDataMaxMin()[KGDA_TYPE_C64](src.get(), hi.get(), lo.get(), &err);
    EXPECT_EQ(First<double>(hi), 6.0);
    EXPECT_EQ(First<double>(lo), 5.0);
  }
  {  // Empty source and all-zero mask leave the seed.
    auto block = Make(3, 2, KGDA_TYPE_U16, KGDA_RASTER_OBJECT);
    Kgda_BaseData empty = Emptied(block, false);
    auto out = Seeded<uint16_t>(KGDA_TYPE_U16, {77});
    max[KGDA_TYPE_U16](&empty, out.get(), &err);
    EXPECT_EQ(First<uint16_t>(out), 77);
    auto src = Filled<uint16_t>(1, 2, KGDA_TYPE_U16, {100, 200});
    // With nothing let in, neither extreme is written, so the same result can stand for both and
    // must still hold 77.
    auto zeros = Mask(1, 2, {0, 0});
    kmsc_AddressOf_ksta_AoiFeatBaseDataMaxMin()[KGDA_TYPE_U16](src.get(), out.get(), out.get(), zeros.get(), &err);
    EXPECT_EQ(First<uint16_t>(out), 77);
  }
}

// Long lines, so that the kernels may take them in several pieces: among
// equal extremes the first zero met in walk order is kept, whatever its
// sign or position; NaN anywhere never enters; a masked-out element never
// wins. Checked bit for bit (the two zeros compare equal).
TEST(FeatureExtremes, FirstZeroAndNaNInLongLines) {
  struct Case {
    const char *name;
    int first, second;  // positions of -0 and +0 (the other elements are below zero or NaN)
    bool masked;        // mask out the element at `first`
  } cases[] = {
      {"-0 first, +0 later in an earlier lane", 11, 17, false},
      {"+0 first at the start, -0 in the tail", 0, 36, false},
      {"-0 first but masked out, +0 wins", 3, 9, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // At 37 elements, position 36 is the last one and falls outside whole groups of 2, 4, 8 or 16.
    // At 40 the same position lies within a last group of 4 or 8, so both places are covered.
    for (int n : {37, 40}) {
      std::vector<float> values(static_cast<size_t>(n));
      // Elements are -1 - i, with a NaN at 2, 7, 12 and so on, so the two zeros written next are
      // the largest values. The zero at 17 replaces what would have been a NaN.
      for (int i = 0; i < n; ++i) values[size_t(i)] = (i % 5 == 2) ? NAN : -1.0f - float(i);
      // The parity of the first position chooses the signs: an odd first gets -0 and the second
      // +0, an even first the reverse. Positions 11 and 17 give -0 then +0; positions 0 and 36
      // give +0 then -0. A new case has to pick its first position with this in mind.
      values[size_t(c.first)] = c.first % 2 ? -0.0f : 0.0f;
      values[size_t(c.second)] = c.first % 2 ? 0.0f : -0.0f;
      // Unmasked, the first zero wins and its sign is expected. With the first masked out, the
      // second wins, which has the opposite sign: for position 3 the -0 is hidden and the +0 at 9
      // is kept.
      const bool wantNegative = c.masked ? !(c.first % 2) : (c.first % 2);
      auto src = Filled<float>(1, n, KGDA_TYPE_F32, values);
      std::vector<unsigned char> bytes(size_t(n), 1);
      if (c.masked) bytes[size_t(c.first)] = 0;
      auto mask = Mask(1, n, bytes);
      Slot err;
      // Both seeds lie outside the data, which runs from -40 to 0, so each extreme has to come
      // from an element.
      auto hi = Seeded<float>(KGDA_TYPE_F32, {-1000.0f}), lo = Seeded<float>(KGDA_TYPE_F32, {1000.0f});
      if (c.masked)
        kmsc_AddressOf_ksta_AoiFeatBaseDataMaxMin()[KGDA_TYPE_F32](src.get(), hi.get(), lo.get(), mask.get(), &err);
      else kmsc_AddressOf_ksta_FeatureBaseDataMaxMin()[KGDA_TYPE_F32](src.get(), hi.get(), lo.get(), &err);
      // This passes for either zero, so the sign is checked separately on the next line.
      EXPECT_EQ(First<float>(hi), 0.0f);
      EXPECT_EQ(std::signbit(First<float>(hi)), wantNegative);
      float least = 1000.0f;
      for (int i = 0; i < n; ++i)
        if (bytes[size_t(i)] && values[size_t(i)] < least) least = values[size_t(i)];
      EXPECT_EQ(First<float>(lo), least);
      auto onlyMax = Seeded<double>(KGDA_TYPE_F64, {-1000.0});
      // Widening keeps the NaNs and the signs of the zeros. A vector holds half as many doubles as
      // floats, so the same positions fall into other lanes than before.
      std::vector<double> wide(values.begin(), values.end());
      auto wideSrc = Filled<double>(1, n, KGDA_TYPE_F64, wide);
      if (c.masked)
        kmsc_AddressOf_ksta_AoiFeatBaseDataMax()[KGDA_TYPE_F64](wideSrc.get(), onlyMax.get(), mask.get(), &err);
      else kmsc_AddressOf_ksta_FeatureBaseDataMax()[KGDA_TYPE_F64](wideSrc.get(), onlyMax.get(), &err);
      EXPECT_EQ(std::signbit(First<double>(onlyMax)), wantNegative);
    }
  }
}

TEST(FeatureMask, MatrixSourcesReadTheMaskByColumn) {
  // A 2 x 3 matrix stored column by column: mask line k governs column k.
  auto src = Make(2, 3, KGDA_TYPE_S32, KGDA_MATRIX_OBJECT);
  // Each value is a separate power of two, so the sum names the elements let in: 41 = 1 + 8 + 32.
  // Reading the mask row by row instead would give a different set and a different sum.
  const int32_t values[2][3] = {{1, 2, 4}, {8, 16, 32}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) Put<int32_t>(src.get(), r, c, values[r][c]);
  // Mask of 3 lines of 2 bytes; line 0 = {1, 1} lets column 0 (1 and 8) in,
  // line 2 = {0, 1} lets only 32 in.
  auto mask = Mask(3, 2, {1, 1, 0, 0, 0, 1});
  auto sum = Seeded<double>(KGDA_TYPE_F64, {0.0});
  double count = 0;
  Slot err;
  kmsc_AddressOf_ksta_AoiFeatBaseDataTotal()[KGDA_TYPE_S32](src.get(), sum.get(), mask.get(), &count, &err);
  EXPECT_EQ(First<double>(sum), 41.0);
  EXPECT_EQ(count, 3.0);
  // The first met in walk order is column 0's 1, then 8.
  auto median = Seeded<int32_t>(KGDA_TYPE_S32, {0});
  // Three values are let in, 1, 8 and 32, and the median is the one at index 3 / 2 = 1 of the
  // sorted values.
  kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian()[KGDA_TYPE_S32](src.get(), median.get(), mask.get(), &err);
  EXPECT_EQ(First<int32_t>(median), 8);
}

// ---- Compared families ----

struct ComparedCase {
  const char *name;
  std::vector<uint8_t> values;
  std::vector<uint8_t> mask;  // empty: the unmasked kernel
  // Also the index into the arrays of tables built in the test, which must keep this order.
  int family;                 // 0 diversity, 1 minority, 2 majority, 3 median
  int32_t want;
};

TEST(FeatureCompared, EdgeCasesOfBothForms) {
  // Ties are settled by walk order: in {9, 7, 7, 9, 3, 4} both 3 and 4 occur once and 3 is met
  // first; in {2, 8, 8, 2, 3} both 2 and 8 occur twice and 2 is met first. The even median takes
  // index 4 / 2 = 2 of 1, 2, 3, 4, which is 3. With a zero mask the three counting families write
  // 0 over the seed 99, while the median leaves it.
  const ComparedCase cases[] = {
      {"diversity u4", {1, 1, 15, 0}, {}, 0, 3},
      {"masked diversity", {1, 1, 15, 0}, {1, 1, 1, 0}, 0, 2},
      {"minority: first met of the rarest", {5, 7, 5, 7, 9, 9}, {}, 1, 5},
      {"masked minority", {5, 7, 5, 7, 9, 9}, {0, 1, 1, 1, 1, 1}, 1, 5},
      {"minority tie goes to first met", {9, 7, 7, 9, 3, 4}, {}, 1, 3},
      {"majority tie goes to first met", {2, 8, 8, 2, 3}, {}, 2, 2},
      {"masked majority", {2, 8, 8, 2, 3}, {1, 1, 1, 1, 0}, 2, 2},
      {"median even: upper middle", {3, 1, 2, 4}, {}, 3, 3},
      {"median odd", {3, 1, 2}, {}, 3, 2},
      {"masked median", {3, 1, 2, 4}, {1, 1, 1, 0}, 3, 2},
      {"masked median, all in", {3, 1, 2, 4}, {1, 1, 1, 1}, 3, 3},
      {"zero mask diversity", {3, 1, 2, 4}, {0, 0, 0, 0}, 0, 0},
      {"zero mask minority", {3, 1, 2, 4}, {0, 0, 0, 0}, 1, 0},
      {"zero mask majority", {3, 1, 2, 4}, {0, 0, 0, 0}, 2, 0},
      {"zero mask median writes nothing", {3, 1, 2, 4}, {0, 0, 0, 0}, 3, 99},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = int32_t(c.values.size());
    // Diversity runs on u4 so that a type below a byte is covered too; its values are still given
    // one per byte.
    auto src = Filled<uint8_t>(1, n, c.family == 0 ? KGDA_TYPE_U4 : KGDA_TYPE_U8, c.values);
    // Diversity stores a count as s32 whatever the source type is, while the other families store
    // one of the source values in the source's own type. The result is made and read accordingly.
    const bool asInt = c.family == 0;
    auto out = asInt ? Seeded<int32_t>(KGDA_TYPE_S32, {99}) : Seeded<uint8_t>(KGDA_TYPE_U8, {99});
    Slot err;
    if (c.mask.empty()) {
      const Ksta_FeatureFunction *tables[] = {
          kmsc_AddressOf_ksta_FeatureBaseDataComparedDiversity(), kmsc_AddressOf_ksta_FeatureBaseDataComparedMinority(),
          kmsc_AddressOf_ksta_FeatureBaseDataComparedMajority(), kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian()};
      tables[c.family][src->datatype](src.get(), out.get(), &err);
    } else {
      auto mask = Mask(1, n, c.mask);
      const Ksta_AoiFeatFunction *tables[] = {
          kmsc_AddressOf_ksta_AoiFeatBaseDataComparedDiversity(), kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMinority(),
          kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMajority(), kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian()};
      tables[c.family][src->datatype](src.get(), out.get(), mask.get(), &err);
    }
    EXPECT_EQ(err.get(), nullptr) << Describe(err);
    EXPECT_EQ(asInt ? First<int32_t>(out) : int32_t(First<uint8_t>(out)), c.want);
  }
}

TEST(FeatureCompared, MediansOrderBySignAndReadOnlyTheWindow) {
  Slot err;
  {  // s8 {-1, 1, 0}: 0 (the shared byte member orders as signed).
    // Sorted as signed, the middle of -1, 0, 1 is 0. Sorted as raw bytes, -1 would be 255 and the
    // middle would be 1.
    auto src = Filled<int8_t>(1, 3, KGDA_TYPE_S8, {-1, 1, 0});
    auto out = Seeded<int8_t>(KGDA_TYPE_S8, {99});
    kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian()[KGDA_TYPE_S8](src.get(), out.get(), &err);
    EXPECT_EQ(First<int8_t>(out), 0);
  }
  {  // s16 {-5, 300, -7}: -5.
    // As unsigned 16-bit values the order would be 300, 65529 (-7), 65531 (-5), and the middle
    // would be -7 instead of -5.
    auto src = Filled<int16_t>(3, 1, KGDA_TYPE_S16, {-5, 300, -7});
    auto out = Seeded<int16_t>(KGDA_TYPE_S16, {99});
    kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian()[KGDA_TYPE_S16](src.get(), out.get(), &err);
    EXPECT_EQ(First<int16_t>(out), -5);
  }
  {  // A 2 x 2 window into a 4 x 4 layer of large values: only the window.
    // The elements around the window are all 1000, so one stray read would shift the median or
    // push the sum far above 10. Inside are 4, 1, 3 and 2, whose element at index 2 after sorting
    // is 3.
    std::vector<float> values(16, 1000.0f);
    values[1 * 4 + 1] = 4;
    values[1 * 4 + 2] = 1;
    values[2 * 4 + 1] = 3;
    values[2 * 4 + 2] = 2;
    auto layer = Filled<float>(4, 4, KGDA_TYPE_F32, values);
    BaseDataPtr window(kgda_BaseDataDerived(layer.get(), 1, 1, 2, 2, &err));
    ASSERT_TRUE(window) << Describe(err);
    ASSERT_NE(window->derivedFlag, 0);
    auto out = Seeded<float>(KGDA_TYPE_F32, {99});
    kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian()[KGDA_TYPE_F32](window.get(), out.get(), &err);
    EXPECT_EQ(First<float>(out), 3.0f);
    auto diversity = Seeded<int32_t>(KGDA_TYPE_S32, {99});
    auto sum = Seeded<double>(KGDA_TYPE_F64, {0.0});
    kmsc_AddressOf_ksta_FeatureBaseDataTotal()[KGDA_TYPE_F32](window.get(), sum.get(), &err);
    EXPECT_EQ(First<double>(sum), 10.0);
  }
}

TEST(FeatureCompared, NoWorkSpaceFailsWithNumberOneAndWritesNothing) {
  struct Case {
    const char *name;
    int32_t rows;
    // The value is the number of heap requests that succeed before one is refused: 0 refuses the
    // first, 1 the second.
    int32_t failAfter;  // -1: no heap failure (the source is empty)
  } cases[] = {{"zero rows", 0, -1}, {"first block refused", 2, 0}, {"second block refused", 2, 1}};
  const Ksta_FeatureFunction *plain[] = {
      kmsc_AddressOf_ksta_FeatureBaseDataComparedDiversity(), kmsc_AddressOf_ksta_FeatureBaseDataComparedMinority(),
      kmsc_AddressOf_ksta_FeatureBaseDataComparedMajority(), kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian()};
  const Ksta_AoiFeatFunction *masked[] = {
      kmsc_AddressOf_ksta_AoiFeatBaseDataComparedDiversity(), kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMinority(),
      kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMajority(), kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian()};
  const char *plainNames[] = {"ksta_FeatureBaseDataComparedDiversity", "ksta_FeatureBaseDataComparedMinority",
                              "ksta_FeatureBaseDataComparedMajority", "ksta_FeatureBaseDataComparedMedian"};
  const char *maskedNames[] = {"ksta_AoiFeatBaseDataComparedDiversity", "ksta_AoiFeatBaseDataComparedMinority",
                               "ksta_AoiFeatBaseDataComparedMajority", "ksta_AoiFeatBaseDataComparedMedian"};
  for (const auto &c : cases)
    for (int f = 0; f < 4; ++f)
      for (bool isMasked : {false, true}) {
        // Unmasked diversity and median of an owned block take one block.
        const bool oneBlock = !isMasked && (f == 0 || f == 3);
        // A refused second request can only be observed in a kernel that makes two. The
        // combinations skipped here would finish normally, and the report expected below would be
        // missing.
        if (c.failAfter == 1 && (oneBlock || (isMasked && f == 0))) continue;
        SCOPED_TRACE(std::string(c.name) + " " + (isMasked ? maskedNames[f] : plainNames[f]));
        auto block = Filled<uint16_t>(2, 2, KGDA_TYPE_U16, {5, 5, 5, 5});
        auto mask = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
        // For the non-empty cases this is a struct copy with the derived flag of the block
        // unchanged, so the kernels see an owned block. It shares the elements, and the block
        // stays their owner.
        Kgda_BaseData view = c.rows == 0 ? Emptied(block, true) : *block;
        const Kgda_BaseData *src = &view;
        auto out = Seeded<int32_t>(KGDA_TYPE_S32, {-7});
        Slot err;
        {
          // The guard lives only for the kernel call. The strings and messages of the checks below
          // need the heap themselves.
          HeapFailGuard fail(c.failAfter);
          if (isMasked) masked[f][KGDA_TYPE_U16](src, out.get(), mask.get(), &err);
          else plain[f][KGDA_TYPE_U16](src, out.get(), &err);
        }
        ASSERT_NE(err.get(), nullptr);
        // An empty source and a refused block end in the same report: the kernel's own name,
        // number 1, severity 2 and no cause. A caller cannot tell the two apart from it.
        EXPECT_EQ(Describe(err), std::string(isMasked ? maskedNames[f] : plainNames[f]) + " 1");
        EXPECT_EQ(err.get()->severity, 2);
        EXPECT_EQ(err.get()->cause, nullptr);
        // The seed -7 is neither a possible count nor one of the source values, so any write would
        // be seen.
        EXPECT_EQ(First<int32_t>(out), -7);
      }
}

// ---- Random arrays against a plain reference ----

template <class V>
std::vector<V> RandomValues(std::mt19937 &rng, size_t n, Kgda_PixelType type) {
  std::vector<V> out(n);
  for (auto &v : out) {
    if constexpr (std::is_floating_point_v<V>) {
      v = V(std::uniform_real_distribution<double>(-1e3, 1e3)(rng));
    } else {
      // Few distinct values so that frequencies differ; u1 .. u4 keep their range.
      const int64_t span = type == KGDA_TYPE_U1 ? 2 : type == KGDA_TYPE_U2 ? 4 : type == KGDA_TYPE_U4 ? 16 : 12;
      const int64_t pick = std::uniform_int_distribution<int64_t>(0, span - 1)(rng);
      const int64_t base = std::is_signed_v<V> ? -int64_t(span / 2) : 0;
      // Types wider than two bytes are spread by 1000003 so that their upper bytes differ too; the
      // narrower ones use 3, which keeps them in range. For s8 the values run from -6 * 3 = -18 to
      // 5 * 3 = 15, and for s32 from -6000018 to 5000015.
      v = V(type <= KGDA_TYPE_U4 ? pick : (base + pick) * (sizeof(V) > 2 ? 1000003 : 3));
      // Puts the largest u32 among the values, so that a kernel comparing as signed, where it
      // reads as -1, would pick the wrong extreme or median.
      if (type == KGDA_TYPE_U32 && pick == 0) v = V(4294967295u);
    }
  }
  return out;
}

// Source and mask as owned blocks, or as windows at (1, 2) into larger
// layers whose other elements hold other values, so that every read outside
// the window would show (and AddressSanitizer checks the lines).
struct Views {
  // The layers stay null for owned blocks. For windows they hold the elements that src and mask
  // read, so they have to be kept alongside them for as long as the kernels run.
  BaseDataPtr src, mask, srcLayer, maskLayer;
};
template <class V>
Views MakeViews(Kgda_PixelType type, int32_t rows, int32_t columns, const std::vector<V> &values,
                const std::vector<uint8_t> &maskBytes, bool window, std::mt19937 &rng) {
  Views v;
  if (!window) {
    v.src = Filled<V>(rows, columns, type, values);
    v.mask = Mask(rows, columns, maskBytes);
    return v;
  }
  // The window starts at (1, 2), which leaves one spare row above and below, two spare columns on
  // the left and one on the right. A line step taken from the window's width instead of the
  // layer's would read the wrong elements.
  const int32_t bigRows = rows + 2, bigColumns = columns + 3;
  auto big = RandomValues<V>(rng, size_t(bigRows) * bigColumns, type);
  // The mask is 1 all around the window, so a mask read outside it would let in elements that
  // should stay out, rather than pass unnoticed as 0.
  std::vector<uint8_t> bigMask(size_t(bigRows) * bigColumns, 1);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      big[size_t(r + 1) * bigColumns + c + 2] = values[size_t(r) * columns + c];
      bigMask[size_t(r + 1) * bigColumns + c + 2] = maskBytes[size_t(r) * columns + c];
    }
  v.srcLayer = Filled<V>(bigRows, bigColumns, type, big);
  v.maskLayer = Mask(bigRows, bigColumns, bigMask);
  Slot err;
  v.src.reset(kgda_BaseDataDerived(v.srcLayer.get(), 1, 2, rows, columns, &err));
  v.mask.reset(kgda_BaseDataDerived(v.maskLayer.get(), 1, 2, rows, columns, &err));
  // An ASSERT cannot be used in a function that returns a value, so the failure is only recorded
  // here; the callers assert on both pointers before using them.
  EXPECT_TRUE(v.src && v.mask) << Describe(err);
  return v;
}

template <class V>
void CheckRandom(Kgda_PixelType type, std::mt19937 &rng, bool window) {
  const int32_t rows = 7, columns = 9;
  const size_t n = size_t(rows) * columns;
  const auto values = RandomValues<V>(rng, n, type);
  std::vector<uint8_t> maskBytes(n);
  for (auto &m : maskBytes) m = std::uniform_int_distribution<int>(0, 2)(rng) ? uint8_t(1 + (rng() % 200)) : 0;
  // Makes sure at least one element is let in, since the reference below starts its extremes from
  // in[0] and takes a median.
  maskBytes[n / 2] = 1;
  Views views = MakeViews<V>(type, rows, columns, values, maskBytes, window, rng);
  ASSERT_TRUE(views.src && views.mask);
  const BaseDataPtr &src = views.src, &mask = views.mask;
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "unmasked");
    std::vector<V> in;
    for (size_t i = 0; i < n; ++i)
      if (!masked || maskBytes[i]) in.push_back(values[i]);
    // Reference.
    double sum = 0, squares = 0;
    for (V v : in) {
      squares = double((long double)squares + (long double)v * (long double)v);
      sum = double((long double)sum + (long double)v);
    }
    V hi = in[0], lo = in[0];
    for (V v : in) {
      if (v > hi) hi = v;
      if (v < lo) lo = v;
    }
    std::vector<V> sorted = in;
    std::sort(sorted.begin(), sorted.end());
    // For an even count this is the upper of the two middle values, as in the kernels: four
    // elements give index 2.
    const V median = sorted[sorted.size() / 2];

    Slot err;
    auto rSum = Seeded<double>(KGDA_TYPE_F64, {0.0});
    auto rSquares = Seeded<double>(KGDA_TYPE_F64, {0.0});
    auto rSum2 = Seeded<double>(KGDA_TYPE_F64, {0.0});
    // Every seed is an element of the data, so the result is the extreme of the data alone and no
    // artificial start value can win.
    auto rMax = Seeded<V>(type, {values[0]}), rMin = Seeded<V>(type, {values[0]});
    auto rMax2 = Seeded<V>(type, {values[0]}), rMin2 = Seeded<V>(type, {values[0]});
    auto rMedian = Seeded<V>(type, {V(0)});
    double count = 0, count2 = 0;
    if (masked) {
      // Seed the extremes with an element let in.
      rMax = Seeded<V>(type, {in[0]}), rMin = Seeded<V>(type, {in[0]});
      rMax2 = Seeded<V>(type, {in[0]}), rMin2 = Seeded<V>(type, {in[0]});
      kmsc_AddressOf_ksta_AoiFeatBaseDataTotal()[type](src.get(), rSum.get(), mask.get(), &count, &err);
      kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation()[type](src.get(), rSquares.get(), rSum2.get(), mask.get(), &count2,
                                                            &err);
      kmsc_AddressOf_ksta_AoiFeatBaseDataMax()[type](src.get(), rMax.get(), mask.get(), &err);
      kmsc_AddressOf_ksta_AoiFeatBaseDataMin()[type](src.get(), rMin.get(), mask.get(), &err);
      kmsc_AddressOf_ksta_AoiFeatBaseDataMaxMin()[type](src.get(), rMax2.get(), rMin2.get(), mask.get(), &err);
      kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian()[type](src.get(), rMedian.get(), mask.get(), &err);
      EXPECT_EQ(count, double(in.size()));
      EXPECT_EQ(count2, double(in.size()));
    } else {
      kmsc_AddressOf_ksta_FeatureBaseDataTotal()[type](src.get(), rSum.get(), &err);
      kmsc_AddressOf_ksta_FeatureBaseDataSdeviation()[type](src.get(), rSquares.get(), rSum2.get(), &err);
      kmsc_AddressOf_ksta_FeatureBaseDataMax()[type](src.get(), rMax.get(), &err);
      kmsc_AddressOf_ksta_FeatureBaseDataMin()[type](src.get(), rMin.get(), &err);
      kmsc_AddressOf_ksta_FeatureBaseDataMaxMin()[type](src.get(), rMax2.get(), rMin2.get(), &err);
      kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian()[type](src.get(), rMedian.get(), &err);
    }
    EXPECT_EQ(Bits(First<double>(rSum)), Bits(sum));
    EXPECT_EQ(Bits(First<double>(rSum2)), Bits(sum));
    EXPECT_EQ(Bits(First<double>(rSquares)), Bits(squares));
    EXPECT_EQ(First<V>(rMax), hi);
    EXPECT_EQ(First<V>(rMin), lo);
    EXPECT_EQ(First<V>(rMax2), hi);
    EXPECT_EQ(First<V>(rMin2), lo);
    EXPECT_EQ(First<V>(rMedian), median);

    // The diversity, minority and majority tables have null members for f32 and f64, so calling
    // them for those types would jump through a null pointer.
    if constexpr (!std::is_floating_point_v<V>) {
      // The distinct values are kept in the order they are first met, with their frequencies
      // beside them, because that order settles ties.
      std::vector<V> distinct;
      std::vector<int> counts;
      for (V v : in) {
        auto it = std::find(distinct.begin(), distinct.end(), v);
        if (it == distinct.end()) {
          distinct.push_back(v);
          counts.push_back(1);
        } else {
          ++counts[size_t(it - distinct.begin())];
        }
      }
      size_t rare = 0, common = 0;
      for (size_t i = 1; i < counts.size(); ++i) {
        // Strict comparisons keep the earlier index when frequencies are equal, which gives the
        // value met first, the rule the kernels follow.
        if (counts[i] < counts[rare]) rare = i;
        if (counts[i] > counts[common]) common = i;
      }
      auto rDiversity = Seeded<int32_t>(KGDA_TYPE_S32, {-1});
      auto rMinority = Seeded<V>(type, {V(0)}), rMajority = Seeded<V>(type, {V(0)});
      if (masked) {
        kmsc_AddressOf_ksta_AoiFeatBaseDataComparedDiversity()[type](src.get(), rDiversity.get(), mask.get(), &err);
        kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMinority()[type](src.get(), rMinority.get(), mask.get(), &err);
        kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMajority()[type](src.get(), rMajority.get(), mask.get(), &err);
      } else {
        kmsc_AddressOf_ksta_FeatureBaseDataComparedDiversity()[type](src.get(), rDiversity.get(), &err);
        kmsc_AddressOf_ksta_FeatureBaseDataComparedMinority()[type](src.get(), rMinority.get(), &err);
        kmsc_AddressOf_ksta_FeatureBaseDataComparedMajority()[type](src.get(), rMajority.get(), &err);
      }
      EXPECT_EQ(err.get(), nullptr) << Describe(err);
      EXPECT_EQ(First<int32_t>(rDiversity), int32_t(distinct.size()));
      EXPECT_EQ(First<V>(rMinority), distinct[rare]);
      EXPECT_EQ(First<V>(rMajority), distinct[common]);
    }
  }
}

template <class P>
void CheckRandomComplex(Kgda_PixelType type, std::mt19937 &rng, bool window) {
  using C = std::complex<P>;
  const int32_t rows = 5, columns = 6;
  const size_t n = size_t(rows) * columns;
  std::vector<C> values(n);
  std::uniform_real_distribution<double> d(-50, 50);
  for (auto &v : values) v = C(P(d(rng)), P(d(rng)));
  std::vector<uint8_t> maskBytes(n);
  for (auto &m : maskBytes) m = uint8_t(rng() % 2);
  // Lets at least one element in, so the masked extremes are not just their seeds.
  maskBytes[0] = 1;
  Views views = MakeViews<C>(type, rows, columns, values, maskBytes, window, rng);
  ASSERT_TRUE(views.src && views.mask);
  const BaseDataPtr &src = views.src, &mask = views.mask;
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "unmasked");
    // The extremes start from the same values as the seeds of rMax and rMin below. Parts lie
    // between -50 and 50, so no magnitude exceeds about 70.8 and both starting values are
    // replaced.
    double re = 0, im = 0, hi = 0, lo = 1e9, count = 0;
    for (size_t i = 0; i < n; ++i) {
      if (masked && !maskBytes[i]) continue;
      re = double((long double)re + (long double)values[i].real());
      im = double((long double)im + (long double)values[i].imag());
      const long double a = values[i].real(), b = values[i].imag();
      // The magnitude is formed and compared in long double and rounded to double only when
      // stored. Rounding before the comparison could choose differently between nearly equal
      // magnitudes, and the bits are compared below.
      const long double m = std::sqrt(a * a + b * b);
      if (m > (long double)hi) hi = double(m);
      if (m < (long double)lo) lo = double(m);
      count += 1;
    }
    Slot err;
    auto sum = Seeded<double>(KGDA_TYPE_F64, {0.0, 0.0});
    auto sum2 = Seeded<double>(KGDA_TYPE_F64, {0.0, 0.0});
    // The seed 3 must survive, since complex sources leave the squares alone.
    auto squares = Seeded<double>(KGDA_TYPE_F64, {3.0});
    auto rMax = Seeded<double>(KGDA_TYPE_F64, {0.0}), rMin = Seeded<double>(KGDA_TYPE_F64, {1e9});
    double c1 = 0, c2 = 0;
    if (masked) {
      kmsc_AddressOf_ksta_AoiFeatBaseDataTotal()[type](src.get(), sum.get(), mask.get(), &c1, &err);
      kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation()[type](src.get(), squares.get(), sum2.get(), mask.get(), &c2,
                                                            &err);
      kmsc_AddressOf_ksta_AoiFeatBaseDataMaxMin()[type](src.get(), rMax.get(), rMin.get(), mask.get(), &err);
      EXPECT_EQ(c1, count);
      EXPECT_EQ(c2, count);
    } else {
      kmsc_AddressOf_ksta_FeatureBaseDataTotal()[type](src.get(), sum.get(), &err);
      kmsc_AddressOf_ksta_FeatureBaseDataSdeviation()[type](src.get(), squares.get(), sum2.get(), &err);
      kmsc_AddressOf_ksta_FeatureBaseDataMaxMin()[type](src.get(), rMax.get(), rMin.get(), &err);
    }
    EXPECT_EQ(Bits(First<double>(sum, 0)), Bits(re));
    EXPECT_EQ(Bits(First<double>(sum, 1)), Bits(im));
    EXPECT_EQ(Bits(First<double>(sum2, 0)), Bits(re));
    EXPECT_EQ(Bits(First<double>(sum2, 1)), Bits(im));
    EXPECT_EQ(First<double>(squares), 3.0);
    EXPECT_EQ(Bits(First<double>(rMax)), Bits(hi));
    EXPECT_EQ(Bits(First<double>(rMin)), Bits(lo));
  }
}

TEST(FeatureRandom, EveryTypeMatchesAPlainReference) {
  std::mt19937 rng(56);
  for (int round = 0; round < 6; ++round) {
    // Odd rounds read through windows, even ones owned blocks. The generator runs on through all
    // rounds and types, so each round sees new data, and adding a check shifts the data of those
    // after it.
    const bool window = round % 2 == 1;
    SCOPED_TRACE(std::to_string(round) + (window ? " window" : " owned"));
    for (Kgda_PixelType t : {KGDA_TYPE_U1, KGDA_TYPE_U2, KGDA_TYPE_U4, KGDA_TYPE_U8}) {
      SCOPED_TRACE(int(t));
      CheckRandom<uint8_t>(t, rng, window);
    }
    CheckRandom<int8_t>(KGDA_TYPE_S8, rng, window);
    CheckRandom<uint16_t>(KGDA_TYPE_U16, rng, window);
    CheckRandom<int16_t>(KGDA_TYPE_S16, rng, window);
    CheckRandom<uint32_t>(KGDA_TYPE_U32, rng, window);
    CheckRandom<int32_t>(KGDA_TYPE_S32, rng, window);
    CheckRandom<float>(KGDA_TYPE_F32, rng, window);
    CheckRandom<double>(KGDA_TYPE_F64, rng, window);
    CheckRandomComplex<float>(KGDA_TYPE_C64, rng, window);
    CheckRandomComplex<double>(KGDA_TYPE_C128, rng, window);
  }
}

// ---- Medians of many values against the index sort ----

// The median of the values let in, as the index sort orders them: the
// value at order[n / 2] (for reals also where NaNs or zeros of both signs
// leave the choice to the sort's fixed order of ties).
template <class V>
V SortedMedian(Kgda_PixelType type, const std::vector<V> &in) {
  std::vector<int32_t> order(in.size());
  // The sort fills a list of positions and leaves the values alone, so the median is read through
  // it. The input has to be in walk order and not empty: among values that compare equal, the
  // order of the input can decide which bits come back.
  kmsc_AddressOf_kgda_GpfOrder()[type](order.data(), int32_t(in.size()), in.data());
  return in[size_t(order[in.size() / 2])];
}

enum class Spread { kWide, kNarrow, kNaNs, kBothZeros, kNegativeZeros };

template <class V>
std::vector<V> MedianValues(std::mt19937 &rng, size_t n, Spread spread) {
  std::vector<V> out(n);
  for (auto &v : out) {
    if constexpr (std::is_floating_point_v<V>) {
      const double x = std::uniform_real_distribution<double>(-50.0, 50.0)(rng);
      // Narrow: few distinct values, so that ties are everywhere.
      v = V(spread == Spread::kWide ? x : std::round(x / 10.0));
    } else {
      const uint64_t bits = (uint64_t(rng()) << 32) | rng();
      // For signed types the narrow values are -3 to 3. For unsigned types the subtraction wraps:
      // u8 gets 253, 254, 255, 0, 1, 2 and 3, so the values sit at both ends of the range and a
      // signed order would give another median.
      v = spread == Spread::kWide ? V(bits) : V(V(bits % 7) - V(3));
    }
  }
  if constexpr (std::is_floating_point_v<V>) {
    if (spread == Spread::kNaNs)
      for (size_t i = 0; i < n; i += 97) out[i] = std::numeric_limits<V>::quiet_NaN();
    // Zeros around the middle so that the median is a zero.
    if (spread == Spread::kBothZeros || spread == Spread::kNegativeZeros)
      for (size_t i = 0; i < n; ++i)
        if (std::fabs(out[i]) < V(3)) out[i] = (spread == Spread::kBothZeros && i % 3 == 0) ? V(0) : -V(0);
  }
  return out;
}

template <class V>
void CheckLargeMedian(Kgda_PixelType type, Spread spread, int32_t side, bool window, std::mt19937 &rng) {
  const size_t n = size_t(side) * side;
  const auto values = MedianValues<V>(rng, n, spread);
  std::vector<uint8_t> maskBytes(n);
  // About three quarters are let in, so a side of 300 gives 90000 values unmasked and about 67500
  // masked, and a side of 420 gives 176400 and about 132300.
  for (auto &m : maskBytes) m = uint8_t(rng() % 4 ? 1 + rng() % 255 : 0);
  Views views = MakeViews<V>(type, side, side, values, maskBytes, window, rng);
  ASSERT_TRUE(views.src && views.mask);
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "unmasked");
    std::vector<V> in;
    for (size_t i = 0; i < n; ++i)
      if (!masked || maskBytes[i]) in.push_back(values[i]);
    // Built from the values let in, in the order the kernel walks them, so that ties reach both
    // sorts in the same arrangement.
    const V want = SortedMedian<V>(type, in);
    auto got = Seeded<V>(type, {V(1)});
    Slot err;
    if (masked)
      kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian()[type](views.src.get(), got.get(), views.mask.get(), &err);
    else kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian()[type](views.src.get(), got.get(), &err);
    ASSERT_EQ(err.get(), nullptr) << Describe(err);
    const V have = First<V>(got);
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the bits, zero signs and NaNs included
    EXPECT_EQ(std::memcmp(&have, &want, sizeof(V)), 0) << double(have) << " against " << double(want);
  }
}

// Sides of 300 and 420 put the 16-bit values on both sides of the size from
// which they are counted in bins (masked and unmasked); the narrow spreads
// tie most values; the real spreads with NaNs or signed zeros are the cases
// where the sort's own order of ties decides.
TEST(FeatureCompared, MediansOfManyValuesMatchTheIndexSort) {
  std::mt19937 rng(111);
  for (int32_t side : {300, 420})
    for (bool window : {false, true}) {
      SCOPED_TRACE(std::to_string(side) + (window ? " window" : " owned"));
      for (Spread spread : {Spread::kWide, Spread::kNarrow}) {
        SCOPED_TRACE(int(spread));
        CheckLargeMedian<uint8_t>(KGDA_TYPE_U8, spread, side, window, rng);
        CheckLargeMedian<int8_t>(KGDA_TYPE_S8, spread, side, window, rng);
        CheckLargeMedian<uint16_t>(KGDA_TYPE_U16, spread, side, window, rng);
        CheckLargeMedian<int16_t>(KGDA_TYPE_S16, spread, side, window, rng);
        CheckLargeMedian<uint32_t>(KGDA_TYPE_U32, spread, side, window, rng);
        CheckLargeMedian<int32_t>(KGDA_TYPE_S32, spread, side, window, rng);
      }
      // The NaN and zero spreads change only floating-point data, so the integer types above run
      // just the first two.
      for (Spread spread :
           {Spread::kWide, Spread::kNarrow, Spread::kNaNs, Spread::kBothZeros, Spread::kNegativeZeros}) {
        SCOPED_TRACE(int(spread));
        CheckLargeMedian<float>(KGDA_TYPE_F32, spread, side, window, rng);
        CheckLargeMedian<double>(KGDA_TYPE_F64, spread, side, window, rng);
      }
    }
}

// ---- From a histogram ----

struct HistogramDeleter {
  void operator()(Ksta_Histogram *h) const {
    // Deleting reports through its own slot, and any report is dropped here, since a deleter has
    // no way to pass it on.
    Kerr_ErrorReport *e = nullptr;
    ksta_HistogramDelete(h, &e);
    kerr_DeleteErrorReportEx(&e);
  }
};
using HistogramPtr = std::unique_ptr<Ksta_Histogram, HistogramDeleter>;

// Bins of width 10 from 100: the low edge of bin i is 100 + 10 i.
HistogramPtr Histogram(const std::vector<double> &counts) {
  Slot err;
  const int bins = int(counts.size());
  // The upper limit grows with the number of bins, which keeps the width at 10: three bins cover
  // 100 to 130, with low edges 100, 110 and 120.
  Kdsc_BinFunction *bf = kdsc_BinFunctionCreateLinear(100.0, 100.0 + 10.0 * bins, bins, &err);
  EXPECT_TRUE(bf) << Describe(err);
  HistogramPtr h(ksta_HistogramCreate(bins, bf, &err));
  EXPECT_TRUE(h) << Describe(err);
  Slot e2;
  // The bin function is deleted as soon as the histogram exists, while the tests go on to invert
  // bins through the histogram. It therefore must not rely on the pointer handed to it.
  kdsc_BinFunctionDelete(bf, &e2);
  // The counts are one column with a row per bin. If creation failed, the null pointer goes back
  // to the caller, which asserts on it.
  if (h)
    for (int i = 0; i < bins; ++i) Put<double>(h.get(), i, 0, counts[size_t(i)]);
  return h;
}

TEST(FeatureHistogram, EdgeList) {
  struct Case {
    const char *name;
    std::vector<double> counts;
    int function;  // 0 minority, 1 majority, 2 median
    // Used by the median only, which takes the first bin where the running count is greater than
    // the threshold. Counts {2, 2, 2} run 2, 4, 6: threshold 3 is passed at 4, in bin 1 (110);
    // threshold 2 is not passed by 2 itself, so again bin 1; threshold 1 is passed in bin 0 (100).
    // Threshold 6 is never passed, which gives the last bin (120).
    double threshold;
    double want;
  } cases[] = {
      {"minority skips empty bins", {0, 4, 2, 2}, 0, 0, 120},
      {"minority, no positive bin: bin 0", {0, 0, 0}, 0, 0, 100},
      {"majority: lowest of the largest", {3, 5, 5}, 1, 0, 110},
      {"median threshold 3", {2, 2, 2}, 2, 3, 110},
      {"median threshold 2", {2, 2, 2}, 2, 2, 110},
      {"median threshold 1", {2, 2, 2}, 2, 1, 100},
      {"median never passed: last bin", {2, 2, 2}, 2, 6, 120},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto h = Histogram(c.counts);
    ASSERT_TRUE(h);
    auto out = Seeded<double>(KGDA_TYPE_F64, {-1.0});
    Slot err;
    if (c.function == 0) ksta_FeatureMinorityFromHistogram(h.get(), out.get(), &err);
    else if (c.function == 1) ksta_FeatureMajorityFromHistogram(h.get(), out.get(), &err);
    else ksta_FeatureMedianFromHistogram(h.get(), c.threshold, out.get(), &err);
    EXPECT_EQ(err.get(), nullptr);
    EXPECT_DOUBLE_EQ(First<double>(out), c.want);
  }
}

TEST(FeatureHistogram, ValuesAreConvertedToTheResultType) {
  // Two bins are not empty, so the diversity is 2, and the largest count is in bin 3, whose low
  // edge is 130.
  auto h = Histogram({0, 1, 0, 9});
  ASSERT_TRUE(h);
  Slot err;
  auto s16 = Seeded<int16_t>(KGDA_TYPE_S16, {-1});
  ksta_FeatureDiversityFromHistogram(h.get(), s16.get(), &err);
  EXPECT_EQ(First<int16_t>(s16), 2);
  auto f32 = Seeded<float>(KGDA_TYPE_F32, {-1});
  ksta_FeatureDiversityFromHistogram(h.get(), f32.get(), &err);
  EXPECT_EQ(First<float>(f32), 2.0f);
  // A real result in a complex element sets the real part and clears the imaginary part, so both
  // halves of the seed have to go.
  auto c64 = Seeded<std::complex<float>>(KGDA_TYPE_C64, {{-1, -1}});
  ksta_FeatureDiversityFromHistogram(h.get(), c64.get(), &err);
  EXPECT_EQ(First<std::complex<float>>(c64), std::complex<float>(2, 0));
  // The majority's low edge (130) saturates in a u8 result.
  auto u8 = Seeded<uint8_t>(KGDA_TYPE_U8, {0});
  ksta_FeatureMajorityFromHistogram(h.get(), u8.get(), &err);
  EXPECT_EQ(First<uint8_t>(u8), 130);
  // 130 fits a u8 but lies above 127, so the s8 result stops at its upper limit; a plain cast
  // would wrap to -126.
  auto s8 = Seeded<int8_t>(KGDA_TYPE_S8, {0});
  ksta_FeatureMajorityFromHistogram(h.get(), s8.get(), &err);
  EXPECT_EQ(First<int8_t>(s8), 127);
  EXPECT_EQ(err.get(), nullptr);
}

TEST(FeatureHistogram, AFailedInverseIsPrintedAndStoresNothing) {
  auto h = Histogram({1, 2, 3});
  ASSERT_TRUE(h);
  // The same counts without a bin function: the inverse of bin 0 fails.
  Kgda_BaseData broken = *h;
  // Only the copy loses its bin function. The histogram keeps its own, which its deleter still
  // needs, and the two share the counts.
  broken.binFunction = nullptr;
  struct Case {
    const char *name;
    int function;
    // The number of the report each function prints, which tells the three call places apart.
    int32_t number;
  } cases[] = {{"minority", 0, 987}, {"majority", 1, 1020}, {"median", 2, 1070}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto out = Seeded<double>(KGDA_TYPE_F64, {-1.0});
    Slot err;
    // Created just before the call, so that it holds only the lines printed by this case.
    PrintedReports printed;
    if (c.function == 0) ksta_FeatureMinorityFromHistogram(&broken, out.get(), &err);
    else if (c.function == 1) ksta_FeatureMajorityFromHistogram(&broken, out.get(), &err);
    else ksta_FeatureMedianFromHistogram(&broken, 0.0, out.get(), &err);
    // The failure is not handed back: the slot stays null, and a caller can notice it only by the
    // result keeping its old value, here -1.
    EXPECT_EQ(err.get(), nullptr);
    EXPECT_EQ(First<double>(out), -1.0);
    // Two lines for one failure: first the function's own report with its number, then the report
    // of the inverse that caused it.
    ASSERT_EQ(printed.Lines().size(), 2u);
    EXPECT_EQ(printed.Lines()[0],
              "HISTO_BIN_OP " + std::to_string(c.number) + " kdsc_BinFunctionApplyInverse failed severity 0");
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. The number and text that follow belong to the inverse and are left open.
    EXPECT_EQ(printed.Lines()[1].rfind("kdsc_BinFunctionApplyInverse ", 0), 0u) << printed.Lines()[1];
  }
}

}  // namespace
