// Raster accumulation of a block into one layer's statistics and histogram,
// through ksta_AllStatsAccumulate on one-layer stacks without covariance:
// sums, counts and extremes by pixel type with and without a mask, NaN
// skipping, complex magnitudes, histogram bins with and without a bin
// function, the caller's block left alone, and the invalid pixel type.
#include "KerrException.h"
#include "accumulate_support.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace {

using namespace sta_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row of values of type (complex types: re, im pairs).
BaseDataPtr RowOf(Kgda_PixelType type, const std::vector<double> &values) {
  // A complex element takes two doubles of the list, so {3, 4} makes a row of one element and {0,
  // -2, 6, 8, 1, 0} a row of three. The list of a complex case must therefore have an even length,
  // and its mask has one entry per element, not per double.
  const bool complex = type == KGDA_TYPE_C64 || type == KGDA_TYPE_C128;
  const int32_t n = int32_t(values.size() / (complex ? 2 : 1));
  BaseDataPtr f64 = gda_test::Make(1, n, complex ? KGDA_TYPE_C128 : KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  // The values go in as doubles first and kgda_BaseDataCopy then converts them, so one list of
  // doubles serves for each pixel type. A single memcpy is enough because the table has only one
  // row, so no row stride comes into it.
  std::memcpy(f64->dataStart, values.data(), values.size() * sizeof(double));
  if (type == f64->datatype) return f64;
  BaseDataPtr out = gda_test::Make(1, n, type, KGDA_RASTER_OBJECT);
  Slot err;
  // A failed copy is recorded as a test failure but does not stop the helper: the row is still
  // returned, and the caller's own checks run on whatever it holds.
  EXPECT_TRUE(kgda_BaseDataCopy(f64.get(), out.get(), &err)) << Describe(err);
  return out;
}

// The expected totals are raw: while blocks are being accumulated, the statistics' mean field
// holds the sum of the elements and stddev the sum of their squares. For {4, 1, 9} that is 14 and
// 16 + 1 + 81 = 98, with no division by the count. Complex elements enter by magnitude, so (3, 4)
// counts as 5 and adds 25 to the squares.
struct StatsCase {
  const char *name;
  Kgda_PixelType type;
  std::vector<std::vector<double>> blocks;  // one row each, in order
  std::vector<uint8_t> mask;                // empty: none
  double count, minimum, maximum, sum, squares;
};

TEST(RasterAccumulateStats, SumsCountsAndExtremesByType) {
  // The square of 2^32 - 1 is 2^64 - 2^33 + 1, which is past the signed 64-bit range and needs
  // more than the 53 significant bits of a double. The expected total is formed in long double and
  // narrowed once at the end, so that it is not built up from already rounded doubles.
  const double big = 4294967295.0;
  const long double bigSquares = static_cast<long double>(big) * big + 1.0L;
  const StatsCase cases[] = {
      {"u8 unmasked", KGDA_TYPE_U8, {{4, 1, 9}}, {}, 3, 1, 9, 14, 98},
      {"u8 masked", KGDA_TYPE_U8, {{4, 1, 9}}, {1, 0, 1}, 2, 4, 9, 13, 97},
      {"u8 all-zero mask", KGDA_TYPE_U8, {{4, 1, 9}}, {0, 0, 0}, 0, 0, 0, 0, 0},
      {"f64 NaN skipped", KGDA_TYPE_F64, {{2, kNaN, 5}}, {}, 2, 2, 5, 7, 29},
      {"f64 NaN first seeds from the first number", KGDA_TYPE_F64, {{kNaN, 6, 3}}, {}, 2, 3, 6, 9, 45},
      {"second block widens", KGDA_TYPE_U8, {{3, 7}, {0}}, {}, 3, 0, 7, 10, 58},
      {"s16 negative", KGDA_TYPE_S16, {{-5, 3}, {-7}}, {}, 3, -7, 3, -9, 83},
      {"u4 as bytes", KGDA_TYPE_U4, {{15, 2}}, {}, 2, 2, 15, 17, 229},
      {"u32 squares past 64-bit integers",
       KGDA_TYPE_U32,
       {{big, 1}},
       {},
       2,
       1,
       big,
       big + 1,
       static_cast<double>(bigSquares)},
      {"s32 masked", KGDA_TYPE_S32, {{-100000, 5, 7}}, {0, 1, 1}, 2, 5, 7, 12, 74},
      {"f32 masked keeps NaN out by the mask", KGDA_TYPE_F32, {{1.5, kNaN, -2}}, {1, 0, 1}, 2, -2, 1.5, -0.5, 6.25},
      {"c64 magnitude", KGDA_TYPE_C64, {{3, 4}}, {}, 1, 5, 5, 5, 25},
      {"c128 masked magnitudes", KGDA_TYPE_C128, {{0, -2, 6, 8, 1, 0}}, {1, 1, 0}, 2, 2, 10, 12, 104},
      {"c128 all-zero mask", KGDA_TYPE_C128, {{3, 4}}, {0}, 0, 0, 0, 0, 0},
  };
  for (const StatsCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from new accumulators, while the blocks within a case go into the same
    // ones. That is what lets {3, 7} followed by {0} end with a count of 3 and extremes of 0 and
    // 7.
    AllStatsStackPtr s = Accumulators(1, nullptr, false);
    Ksta_AllStats *a = s->allStats[0];
    // Extremes an empty accumulator must not keep.
    a->statistics->minimum = -70;
    // The range -70 to 70 encloses values such as 1 to 9, so code that only widened the extremes
    // would leave -70 and 70 in place. The first counted element has to replace them. Where an
    // all-zero mask selects nothing, the cases expect both extremes to become 0.
    a->statistics->maximum = 70;
    for (const std::vector<double> &values : c.blocks) {
      BaseDataPtr block = RowOf(c.type, values);
      // The same mask is laid over every block of the case, so a masked case with several blocks
      // would need rows of equal width.
      BaseDataPtr mask = c.mask.empty() ? nullptr : Mask(1, block->numcolumns, c.mask);
      Blocks blocks({block.get()}, mask ? std::vector<Kgda_BaseData *>{mask.get()} : std::vector<Kgda_BaseData *>{});
      Slot err;
      ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
      ASSERT_FALSE(err) << Chain(err);
    }
    EXPECT_EQ(a->count, c.count);
    EXPECT_EQ(a->statistics->minimum, c.minimum);
    EXPECT_EQ(a->statistics->maximum, c.maximum);
    // The comparison is exact, not approximate: the sums in the table are chosen to be
    // representable as doubles.
    EXPECT_EQ(a->statistics->mean, c.sum);
    EXPECT_EQ(a->statistics->stddev, c.squares);
  }
}

// An unmasked block of nothing but NaN differs from an all-zero mask: the old extremes stay as
// they were instead of becoming 0. The count also stays 0, which leaves the accumulator empty for
// the next block.
TEST(RasterAccumulateStats, EmptyAccumulatorKeepsExtremesWhenEveryElementIsNaN) {
  AllStatsStackPtr s = Accumulators(1, nullptr, false);
  Ksta_AllStats *a = s->allStats[0];
  a->statistics->minimum = -70;
  a->statistics->maximum = 70;
  BaseDataPtr block = RowOf(KGDA_TYPE_F32, {kNaN, kNaN});
  Blocks blocks({block.get()});
  Slot err;
  ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->statistics->minimum, -70);
  EXPECT_EQ(a->statistics->maximum, 70);
  EXPECT_EQ(a->statistics->mean, 0);
  // The next block seeds them from its first number.
  BaseDataPtr next = RowOf(KGDA_TYPE_F32, {80, 90});
  Blocks more({next.get()});
  ksta_AllStatsAccumulate(s.get(), more.get(), &err);
  // 80 lies above the old maximum of 70, so a minimum of 80 shows that the stale pair was
  // replaced. Widening would have kept -70.
  EXPECT_EQ(a->statistics->minimum, 80);
  EXPECT_EQ(a->statistics->maximum, 90);
}

TEST(RasterAccumulateStats, LargeIntegerBlockMatchesElementSums) {
  // A block large enough for the integer totals, against the sums formed
  // element by element.
  BaseDataPtr block = gda_test::Make(37, 301, KGDA_TYPE_U16, KGDA_RASTER_OBJECT);
  BaseDataPtr mask = gda_test::Make(37, 301, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  long double sum = 0, squares = 0;
  double count = 0;
  for (int32_t r = 0; r < 37; ++r)
    for (int32_t c = 0; c < 301; ++c) {
      // The products stay well within 32-bit int (300 * 104729 is about 31 million), and the
      // remainder spreads the values over the 16-bit range.
      const uint16_t v = uint16_t((r * 7919 + c * 104729) % 65536);
      // Zero wherever r + c is a multiple of 3, so the masked elements shift by one column from
      // row to row and do not line up in columns.
      const uint8_t m = uint8_t((r + c) % 3 != 0);
      gda_test::Put<uint16_t>(block.get(), r, c, v);
      gda_test::Put<uint8_t>(mask.get(), r, c, m);
      if (m) sum += v, squares += static_cast<long double>(v) * v, count += 1;
    }
  AllStatsStackPtr s = Accumulators(1, nullptr, false);
  Blocks blocks({block.get()}, {mask.get()});
  Slot err;
  ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  EXPECT_EQ(s->allStats[0]->count, count);
  EXPECT_EQ(s->allStats[0]->statistics->mean, static_cast<double>(sum));
  // Exact equality holds here because even 11137 elements of 65535 squared add up to about 4.8e13,
  // below 2^53, so the double loses nothing.
  EXPECT_EQ(s->allStats[0]->statistics->stddev, static_cast<double>(squares));
}

// kNone is a histogram whose bin function has been taken away, not an accumulator without a
// histogram.
enum class Bins { kNone, kDirect, kLinear };

// Counts lists only the nonzero bins, so a count landing in an unexpected bin fails the comparison
// too. Values outside the range go to the end bins: with a direct function from 100 in 10 bins, 99
// joins 100 in bin 0, while 110 and 60000 join 109 in bin 9.
struct HistogramCase {
  const char *name;
  Kgda_PixelType type;
  std::vector<double> values;
  std::vector<uint8_t> mask;
  Bins kind;
  double low, high;                  // Direct: low is the minimum; Linear: the range
  int32_t bins;                      // the bins (without a bin function: the rows)
  std::map<int32_t, double> counts;  // nonzero bins after the call
};

TEST(RasterAccumulateHistogram, BinsByTypeAndBinFunction) {
  const HistogramCase cases[] = {
      {"s8 direct without a bin function",
       KGDA_TYPE_S8,
       {-128, 0, 127},
       {},
       Bins::kNone,
       0,
       0,
       256,
       {{0, 1}, {128, 1}, {255, 1}}},
      {"s16 direct without a bin function",
       KGDA_TYPE_S16,
       {-32768, 32767, -1},
       {1, 1, 0},
       Bins::kNone,
       0,
       0,
       65536,
       {{0, 1}, {65535, 1}}},
      {"u8 past the rows goes to the last row", KGDA_TYPE_U8, {3, 200}, {}, Bins::kNone, 0, 0, 16, {{3, 1}, {15, 1}}},
      {"u32 without a bin function is left", KGDA_TYPE_U32, {1, 2}, {}, Bins::kNone, 0, 0, 8, {}},
      {"f64 without a bin function is left", KGDA_TYPE_F64, {1, 2}, {1, 1}, Bins::kNone, 0, 0, 8, {}},
      {"f32 linear, NaN not counted",
       KGDA_TYPE_F32,
       {-3, 4.5, 12, kNaN},
       {},
       Bins::kLinear,
       0,
       10,
       10,
       {{0, 1}, {4, 1}, {9, 1}}},
      // Linear bins from 0 to 10 in 10 bins are 10 / 9 wide (10 is the low
      // edge of the last bin).
      {"f64 linear masked, NaN not counted",
       KGDA_TYPE_F64,
       {kNaN, 1.5, 12, 5},
       {1, 1, 1, 0},
       Bins::kLinear,
       0,
       10,
       10,
       {{1, 1}, {9, 1}}},
      {"u16 direct unmasked",
       KGDA_TYPE_U16,
       {99, 100, 105, 109, 110, 60000},
       {},
       Bins::kDirect,
       100,
       0,
       10,
       {{0, 2}, {5, 1}, {9, 3}}},
      {"u16 direct masked",
       KGDA_TYPE_U16,
       {99, 100, 105, 109, 110, 60000},
       {1, 1, 1, 1, 0, 1},
       Bins::kDirect,
       100,
       0,
       10,
       {{0, 2}, {5, 1}, {9, 2}}},
      {"s8 linear unmasked",
       KGDA_TYPE_S8,
       {-100, -1, 0, 99},
       {},
       Bins::kLinear,
       -100,
       100,
       4,
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {"u8 direct unmasked, more bins than values",
       KGDA_TYPE_U8,
       {0, 255, 255},
       {},
       Bins::kDirect,
       0,
       0,
       1000,
       {{0, 1}, {255, 2}}},
      {"u2 values are the bins", KGDA_TYPE_U2, {0, 1, 3, 3}, {1, 1, 1, 0}, Bins::kDirect, 0, 0, 2, {{0, 1}, {1, 2}}},
      {"s32 direct masked", KGDA_TYPE_S32, {-5, 0, 3, 1000}, {1, 0, 1, 1}, Bins::kDirect, -2, 0, 6, {{0, 1}, {5, 2}}},
      {"u32 linear", KGDA_TYPE_U32, {0, 4000000000.0}, {}, Bins::kLinear, 0, 4294967296.0, 4, {{0, 1}, {3, 1}}},
      {"c64 magnitudes", KGDA_TYPE_C64, {3, 4, 0, 0.5, 30, 40}, {}, Bins::kLinear, 0, 10, 10, {{0, 1}, {4, 1}, {9, 1}}},
      {"c128 masked magnitudes", KGDA_TYPE_C128, {-6, 8, 0, 1}, {1, 0}, Bins::kDirect, 0, 0, 20, {{10, 1}}},
  };
  for (const HistogramCase &c : cases) {
    SCOPED_TRACE(c.name);
    // For kNone a direct function is still made, only to give the histogram its number of rows; it
    // is removed again below.
    BinFunctionPtr bf(c.kind == Bins::kDirect   ? kdsc_BinFunctionCreateDirect(c.low, c.bins, nullptr)
                      : c.kind == Bins::kLinear ? kdsc_BinFunctionCreateLinear(c.low, c.high, c.bins, nullptr)
                                                : kdsc_BinFunctionCreateDirect(0, c.bins, nullptr));
    ASSERT_TRUE(bf);
    AllStatsStackPtr s = Accumulators(1, bf.get(), false);
    Ksta_Histogram *h = s->allStats[0]->histogram;
    ASSERT_TRUE(h);
    if (c.kind == Bins::kNone) {
      // The histogram's function is deleted apart from bf, which the test still owns. The pointer
      // must be cleared afterwards, both so that the call sees no bin function and so that the
      // accumulators do not keep a dangling one.
      kdsc_BinFunctionDelete(h->binFunction, nullptr);
      h->binFunction = nullptr;
    }
    BaseDataPtr block = RowOf(c.type, c.values);
    BaseDataPtr mask = c.mask.empty() ? nullptr : Mask(1, block->numcolumns, c.mask);
    // The block is compared as bytes, which also works for rows holding NaN, since NaN never
    // compares equal to itself as a number.
    const std::vector<unsigned char> before = Snapshot(block.get());
    Blocks blocks({block.get()}, mask ? std::vector<Kgda_BaseData *>{mask.get()} : std::vector<Kgda_BaseData *>{});
    Slot err;
    ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    EXPECT_EQ(Snapshot(block.get()), before);
    std::map<int32_t, double> counts;
    for (int32_t b = 0; b < h->numrows; ++b)
      if (CountOf(h, b) != 0) counts[b] = CountOf(h, b);
    EXPECT_EQ(counts, c.counts);
  }
}

TEST(RasterAccumulateHistogram, LargeBlocksCountLikeTheBinFunction) {
  // 16-bit blocks larger than the value table, unmasked and masked, against
  // kdsc_BinFunctionApply element by element (clamped to the bins).
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "unmasked");
    // The bins cover only -1000 to 1000 while the values span -32768 to 32767, so most elements
    // fall outside and the end bins are tested heavily. The block has 77100 elements, more than
    // the 65536 values a 16-bit type can take.
    BinFunctionPtr bf(kdsc_BinFunctionCreateLinear(-1000, 1000, 37, nullptr));
    AllStatsStackPtr s = Accumulators(1, bf.get(), false);
    BaseDataPtr block = gda_test::Make(300, 257, KGDA_TYPE_S16, KGDA_RASTER_OBJECT);
    BaseDataPtr mask = gda_test::Make(300, 257, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    std::vector<double> expected(37, 0.0);
    for (int32_t r = 0; r < 300; ++r)
      for (int32_t c = 0; c < 257; ++c) {
        const int16_t v = int16_t((r * 131 + c * 977) % 65536 - 32768);
        // The masked run leaves out one column in five. The unmasked run fills the mask with ones
        // but never passes it to the call.
        const uint8_t m = masked ? uint8_t(c % 5 != 1) : 1;
        gda_test::Put<int16_t>(block.get(), r, c, v);
        gda_test::Put<uint8_t>(mask.get(), r, c, m);
        if (!m) continue;
        const int bin = kdsc_BinFunctionApply(bf.get(), v, nullptr);
        // The bin function may return an index outside 0 to 36 for values beyond its range;
        // clamping puts these in the first or last bin, as the accumulation is expected to do.
        expected[size_t(std::clamp(bin, 0, 36))] += 1;
      }
    Blocks blocks({block.get()}, masked ? std::vector<Kgda_BaseData *>{mask.get()} : std::vector<Kgda_BaseData *>{});
    Slot err;
    ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    EXPECT_EQ(Doubles(s->allStats[0]->histogram), expected);
  }
}

// The lines of the thrown chain, or empty.
std::vector<std::string> Thrown(Ksta_AllStatsStack *s, Kgda_BaseDataStack *blocks) {
  try {
    // An error that is only reported in the slot, without a throw, is not returned from here. The
    // caller then sees an empty list and fails, so the test insists on the exception itself.
    Slot err;
    ksta_AllStatsAccumulate(s, blocks, &err);
  } catch (KerrException &e) {
    std::vector<std::string> lines = Lines(static_cast<Kerr_ErrorReport *>(e));
    // A placeholder line keeps a thrown exception with no reports distinct from a call that did
    // not throw.
    return lines.empty() ? std::vector<std::string>{"(empty)"} : lines;
  }
  return {};
}

TEST(RasterAccumulate, StringBlockThrowsFromBothAndAccumulatesNothing) {
  BaseDataPtr block = gda_test::Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(0, 4, nullptr));
  for (bool withStatistics : {true, false}) {
    SCOPED_TRACE(withStatistics ? "statistics" : "histogram only");
    AllStatsStackPtr s = Accumulators(1, bf.get(), false);
    Ksta_AllStats *a = s->allStats[0];
    // With statistics present, their step throws first and hides the histogram's. Deleting them
    // and clearing the pointer lets the call reach the histogram step, whose own refusal is then
    // seen.
    if (!withStatistics) {
      ksta_StatisticsDelete(a->statistics, nullptr);
      a->statistics = nullptr;
    }
    Blocks blocks({block.get()});
    const std::vector<std::string> lines = Thrown(s.get(), blocks.get());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], withStatistics ? "ksta_RasterAccumulateStats 453 Invalid pixel type"
                                       : "ksta_RasterAccumulateHistogram 426 Invalid pixel type");
    // The throw must come before anything is added, so the count and all four bins are still zero
    // in both variants.
    EXPECT_EQ(a->count, 0);
    EXPECT_EQ(Doubles(a->histogram), std::vector<double>(4, 0.0));
  }
}

}  // namespace
