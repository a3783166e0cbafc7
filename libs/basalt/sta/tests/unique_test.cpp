// Unique-value mode: distinct values folded into the sums, extremes and a
// "Unique Value" histogram, NaN and both zeros, excluded values, an overflow in the middle of a
// block (rest of the row, rows below, with and without a mask, with and
// without a histogram), and the argument errors.
#include "accumulate_support.h"

#include <cmath>
#include <map>

namespace {

using namespace sta_test;

// A one-layer accumulator stack without covariance, its layer in
// unique-value mode with at most maxUnique distinct values.
AllStatsStackPtr UniqueStack(Kgda_PixelType type, double maxUnique, Kdsc_BinFunction *bf = nullptr) {
  AllStatsStackPtr s = Accumulators(1, bf, false);
  Slot err;
  ksta_AllStatsUVHistogramBegin(s->allStats[0], 100, type, maxUnique, &err);
  EXPECT_FALSE(err) << Chain(err);
  return s;
}

void Accumulate(Ksta_AllStatsStack *s, Kgda_BaseData *block, Kgda_BaseData *mask = nullptr) {
  Blocks blocks({block}, mask ? std::vector<Kgda_BaseData *>{mask} : std::vector<Kgda_BaseData *>{});
  Slot err;
  ksta_AllStatsAccumulate(s, blocks.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
}

std::map<int32_t, double> NonZero(const Ksta_Histogram *h) {
  std::map<int32_t, double> out;
  for (int32_t b = 0; b < h->numrows; ++b)
    if (CountOf(h, b) != 0) out[b] = CountOf(h, b);
  return out;
}

struct EndCase {
  const char *name;
  std::vector<double> excluded;  // empty: none given
  double count, sum, squares, minimum, maximum;
};

TEST(UniqueValues, EndFoldsDistinctValuesWithAndWithoutExcludedValues) {
  const EndCase cases[] = {
      {"no excluded values", {}, 3, 23, 179, 7, 9},
      {"7 excluded", {7}, 1, 9, 81, 9, 9},
      {"an excluded value not present", {8}, 3, 23, 179, 7, 9},
  };
  for (const EndCase &c : cases) {
    SCOPED_TRACE(c.name);
    AllStatsStackPtr s = UniqueStack(KGDA_TYPE_U8, 100);
    Ksta_AllStats *a = s->allStats[0];
    BaseDataPtr block = Filled<uint8_t>(1, 3, KGDA_TYPE_U8, {7, 7, 9});
    Accumulate(s.get(), block.get());
    EXPECT_EQ(a->count, 0);  // nothing summed while the mode is on
    ASSERT_TRUE(a->uvHistogram);
    BaseDataPtr excluded = c.excluded.empty() ? nullptr : Column(KGDA_TYPE_S16, c.excluded);
    Slot err;
    ksta_AllStatsUVHistogramEnd(a, excluded.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    EXPECT_FALSE(a->uvHistogram);
    EXPECT_EQ(a->count, c.count);
    EXPECT_EQ(a->statistics->mean, c.sum);
    EXPECT_EQ(a->statistics->stddev, c.squares);
    EXPECT_EQ(a->statistics->minimum, c.minimum);
    EXPECT_EQ(a->statistics->maximum, c.maximum);
    // One bin per distinct value, bin i standing for value i.
    ASSERT_TRUE(a->histogram);
    EXPECT_EQ(Doubles(a->histogram), (std::vector<double>{2, 1}));
    Ktxt_TChar *title = kdsc_BinFunctionTitle(a->histogram->binFunction, nullptr);
    EXPECT_EQ(basalt_test::Narrow(title), "Unique Value");
    kmsc_HeapFree(title);
    EXPECT_EQ(kdsc_BinFunctionApply(a->histogram->binFunction, 9, nullptr), 1);
  }
}

TEST(UniqueValues, EveryValueExcludedGivesNaNExtremes) {
  AllStatsStackPtr s = UniqueStack(KGDA_TYPE_F64, 100);
  Ksta_AllStats *a = s->allStats[0];
  BaseDataPtr block = Filled<double>(1, 3, KGDA_TYPE_F64, {2.5, -1, 2.5});
  Accumulate(s.get(), block.get());
  BaseDataPtr excluded = Column(KGDA_TYPE_F64, {-1, 2.5});
  Slot err;
  ksta_AllStatsUVHistogramEnd(a, excluded.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  EXPECT_EQ(a->count, 0);
  EXPECT_TRUE(std::isnan(a->statistics->minimum));
  EXPECT_TRUE(std::isnan(a->statistics->maximum));
  EXPECT_EQ(a->statistics->mean, 0);
}

TEST(UniqueValues, EndIntoAnAccumulatorWithValuesWidensItsExtremes) {
  AllStatsStackPtr s = Accumulators(1, nullptr, false);
  Ksta_AllStats *a = s->allStats[0];
  BaseDataPtr first = Filled<int16_t>(1, 2, KGDA_TYPE_S16, {5, 6});
  Accumulate(s.get(), first.get());
  Slot err;
  ksta_AllStatsUVHistogramBegin(a, 10, KGDA_TYPE_S16, 100, &err);
  ASSERT_FALSE(err) << Chain(err);
  BaseDataPtr second = Filled<int16_t>(1, 3, KGDA_TYPE_S16, {-3, 5, 4});
  Accumulate(s.get(), second.get());
  ksta_AllStatsUVHistogramEnd(a, nullptr, &err);
  ASSERT_FALSE(err) << Chain(err);
  EXPECT_EQ(a->count, 5);
  EXPECT_EQ(a->statistics->minimum, -3);
  EXPECT_EQ(a->statistics->maximum, 6);
  EXPECT_EQ(a->statistics->mean, 17);
  EXPECT_EQ(a->statistics->stddev, 25 + 36 + 9 + 25 + 16);
}

struct OverflowCase {
  const char *name;
  double maxUnique;
  std::vector<uint8_t> mask;  // empty: none
  bool histogram;
  double count, sum, squares;
  std::map<int32_t, double> bins;  // with a histogram
};

TEST(UniqueValues, OverflowInTheMiddleOfABlockSumsTheRest) {
  // Rows {1, 2, 3} and {1, 4, 5}: with 3 distinct values allowed the walk
  // stops at the 4 (the rest of row 1 is left), with 2 at the 3 (the rest of
  // row 0 and all of row 1 are left).
  const OverflowCase cases[] = {
      {"rest of a row", 3, {}, false, 6, 16, 56, {}},
      {"rest of a row and the rows below", 2, {}, false, 6, 16, 56, {}},
      {"masked", 2, {1, 0, 1, 1, 0, 1}, false, 4, 10, 36, {}},
      {"with a histogram", 2, {}, true, 6, 16, 56, {{1, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
      {"with a histogram, masked", 3, {1, 1, 1, 1, 0, 1}, true, 5, 12, 40, {{1, 2}, {2, 1}, {3, 1}, {5, 1}}},
  };
  for (const OverflowCase &c : cases) {
    SCOPED_TRACE(c.name);
    BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(0, 8, nullptr));
    AllStatsStackPtr s = UniqueStack(KGDA_TYPE_U16, c.maxUnique, c.histogram ? bf.get() : nullptr);
    Ksta_AllStats *a = s->allStats[0];
    BaseDataPtr block = Filled<uint16_t>(2, 3, KGDA_TYPE_U16, {1, 2, 3, 1, 4, 5});
    BaseDataPtr mask = c.mask.empty() ? nullptr : Mask(2, 3, c.mask);
    Accumulate(s.get(), block.get(), mask.get());
    EXPECT_FALSE(a->uvHistogram);
    EXPECT_EQ(a->count, c.count);
    EXPECT_EQ(a->statistics->mean, c.sum);
    EXPECT_EQ(a->statistics->stddev, c.squares);
    EXPECT_EQ(a->statistics->minimum, 1);
    EXPECT_EQ(a->statistics->maximum, 5);
    ASSERT_EQ(a->histogram != nullptr, c.histogram);
    if (c.histogram) {
      EXPECT_EQ(NonZero(a->histogram), c.bins);
    }
    // Later blocks are summed the ordinary way.
    BaseDataPtr next = Filled<uint16_t>(1, 2, KGDA_TYPE_U16, {7, 7});
    Accumulate(s.get(), next.get());
    EXPECT_EQ(a->count, c.count + 2);
    EXPECT_EQ(a->statistics->maximum, 7);
  }
}

TEST(UniqueValues, HistogramKeptThroughTheModeCountsEachPixelOnce) {
  BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(0, 8, nullptr));
  AllStatsStackPtr s = UniqueStack(KGDA_TYPE_U8, 100, bf.get());
  Ksta_AllStats *a = s->allStats[0];
  BaseDataPtr block = Filled<uint8_t>(1, 4, KGDA_TYPE_U8, {1, 1, 3, 9});
  Accumulate(s.get(), block.get());
  Accumulate(s.get(), block.get());
  Slot err;
  ksta_AllStatsUVHistogramEnd(a, nullptr, &err);
  ASSERT_FALSE(err) << Chain(err);
  // 9 lies past the 8 bins of the kept histogram and is counted in none.
  EXPECT_EQ(NonZero(a->histogram), (std::map<int32_t, double>{{1, 4}, {3, 2}}));
  EXPECT_EQ(a->count, 8);
}

// NaN is no distinct value (it is left out with its pixels), and -0 and +0
// are one value (+0), before the "Unique Value" bin kind sees them: a float
// layer with NaN pixels and both zeros ends the mode and finishes.
TEST(UniqueValues, NaNIsLeftOutAndBothZerosAreOneValue) {
  const double nan = std::nan("");
  for (Kgda_PixelType type : {KGDA_TYPE_F32, KGDA_TYPE_F64}) {
    SCOPED_TRACE(type);
    AllStatsStackPtr s = UniqueStack(type, 100);
    Ksta_AllStats *a = s->allStats[0];
    const std::vector<double> values{nan, -0.0, 2, 0.0, 1, nan, -0.0};
    BaseDataPtr block = type == KGDA_TYPE_F32
                            ? Filled<float>(1, 7, type, {float(nan), -0.0f, 2, 0.0f, 1, float(nan), -0.0f})
                            : Filled<double>(1, 7, type, values);
    Accumulate(s.get(), block.get());
    Slot err;
    ksta_AllStatsUVHistogramEnd(a, nullptr, &err);
    ASSERT_FALSE(err) << Chain(err);
    EXPECT_FALSE(a->uvHistogram);
    EXPECT_EQ(a->count, 5);
    EXPECT_EQ(a->statistics->mean, 3);  // the sum until the accumulator finishes
    EXPECT_EQ(a->statistics->minimum, 0);
    EXPECT_FALSE(std::signbit(a->statistics->minimum));
    EXPECT_EQ(a->statistics->maximum, 2);
    ASSERT_TRUE(a->histogram);
    EXPECT_EQ(Doubles(a->histogram), (std::vector<double>{3, 1, 1}));
    EXPECT_EQ(kdsc_BinFunctionBinCount(a->histogram->binFunction), 3);
    EXPECT_EQ(kdsc_BinFunctionApply(a->histogram->binFunction, -0.0, nullptr), 0);
    EXPECT_EQ(kdsc_BinFunctionApply(a->histogram->binFunction, 0.0, nullptr), 0);
    EXPECT_EQ(kdsc_BinFunctionApply(a->histogram->binFunction, 2, nullptr), 2);
    ksta_AllStatsFinish(a, &err);
    ASSERT_FALSE(err) << Chain(err);
    EXPECT_EQ(a->statistics->mean, 0.6);
  }
}

// A layer of NaN only collects no value: the mode ends with nothing to
// fold; with a histogram of its own the accumulator keeps it empty.
TEST(UniqueValues, OnlyNaNFoldsNothing) {
  AllStatsStackPtr s = UniqueStack(KGDA_TYPE_F64, 100);
  Ksta_AllStats *a = s->allStats[0];
  BaseDataPtr block = Filled<double>(1, 2, KGDA_TYPE_F64, {std::nan(""), -std::nan("")});
  Accumulate(s.get(), block.get());
  BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(0, 4, nullptr));
  a->histogram = ksta_HistogramCreate(4, bf.get(), nullptr);
  Slot err;
  ksta_AllStatsUVHistogramEnd(a, nullptr, &err);
  ASSERT_FALSE(err) << Chain(err);
  EXPECT_FALSE(a->uvHistogram);
  EXPECT_EQ(a->count, 0);
  EXPECT_TRUE(std::isnan(a->statistics->minimum));
  EXPECT_TRUE(std::isnan(a->statistics->maximum));
  EXPECT_EQ(NonZero(a->histogram), (std::map<int32_t, double>{}));

  // With a histogram of its own the distinct values other than NaN reach
  // it and the sums.
  AllStatsStackPtr t = UniqueStack(KGDA_TYPE_F64, 100);
  Ksta_AllStats *b = t->allStats[0];
  BaseDataPtr mixed = Filled<double>(1, 3, KGDA_TYPE_F64, {std::nan(""), 1, 2});
  Accumulate(t.get(), mixed.get());
  b->histogram = ksta_HistogramCreate(4, bf.get(), nullptr);
  ksta_AllStatsUVHistogramEnd(b, nullptr, &err);
  ASSERT_FALSE(err) << Chain(err);
  EXPECT_EQ(b->count, 2);
  EXPECT_EQ(b->statistics->mean, 3);
  EXPECT_EQ(NonZero(b->histogram), (std::map<int32_t, double>{{1, 1}, {2, 1}}));
}

TEST(UniqueValues, ArgumentsAndModeChecks) {
  Slot err;
  ksta_AllStatsUVHistogramBegin(nullptr, 10, KGDA_TYPE_U8, 10, &err);
  EXPECT_EQ(Describe(err), "ksta_AllStatsUVHistogramBegin 4246 Args");
  ksta_AllStatsUVHistogramEnd(nullptr, nullptr, &err);
  EXPECT_EQ(Describe(err), "ksta_AllStatsUVHistogramEnd 4380 Args");
  ksta_AllStatsUVHistogramBegin(AllStatsPtr(ksta_AllStatsCreate(0, nullptr, nullptr)).get(), 10, KGDA_TYPE_STRING, 10,
                                &err);
  EXPECT_EQ(Describe(err), "ksta_AllStatsUVHistogramBegin 4252 kahg_HistogramCreate failed");

  AllStatsStackPtr s = UniqueStack(KGDA_TYPE_U8, 100);
  Ksta_AllStats *a = s->allStats[0];
  Kahg_Histogram *first = a->uvHistogram;
  ksta_AllStatsUVHistogramBegin(a, 10, KGDA_TYPE_U16, 5, &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(a->uvHistogram, first);  // already in the mode: unchanged
  ksta_AllStatsFinish(a, &err);
  EXPECT_EQ(Describe(err), "ksta_AllStatsFinish 3751 uvHistogram must be terminated");
  // A block of another type than the mode's is refused by the sparse
  // histogram and stops the accumulation.
  BaseDataPtr block = Filled<uint16_t>(1, 1, KGDA_TYPE_U16, {3});
  Blocks blocks({block.get()});
  ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
  ASSERT_GE(Lines(err.get()).size(), 2u) << Chain(err);
  EXPECT_EQ(Lines(err.get())[0], "ksta_AllStatsAccumulate 4729 ksta_AllStatsUVHistogramAccumulate failed");
  EXPECT_EQ(Lines(err.get())[1], "ksta_AllStatsUVHistogramAccumulate 4278 kahg_HistogramAccumulateValues failed");
  // The failed block left the mode on with nothing collected: ending it
  // folds nothing, the extremes of the empty accumulator become NaN, and
  // the accumulator can be finished.
  ASSERT_TRUE(a->uvHistogram);
  ksta_AllStatsUVHistogramEnd(a, nullptr, &err);
  ASSERT_FALSE(err) << Chain(err);
  EXPECT_FALSE(a->uvHistogram);
  EXPECT_FALSE(a->histogram);
  EXPECT_EQ(a->count, 0);
  EXPECT_TRUE(std::isnan(a->statistics->minimum));
  ksta_AllStatsFinish(a, &err);
  EXPECT_FALSE(err) << Chain(err);
  // Ending an accumulator out of the mode does nothing.
  ksta_AllStatsUVHistogramEnd(a, nullptr, &err);
  EXPECT_FALSE(err);
}

}  // namespace
