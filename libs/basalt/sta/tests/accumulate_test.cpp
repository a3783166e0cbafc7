// The statistics accumulation driver and the finishing: layer counts,
// excluded values and masks (the shared-mask rule), the masked covariance
// pass setting the layers' sums, finishing an accumulator (empty, one value,
// median ranks, mode ties, zero counts, the clamped radicand) and a stack
// (skip factors after the median and mode, covariance normalisation, a
// count of 1, the missing accumulator, errors).
#include "KerrException.h"
#include "accumulate_support.h"

#include <cmath>

namespace {

using namespace sta_test;

// The stack has accumulators for 2 layers while the blocks hold 3. The mismatch is refused before
// anything is added, so both the layer's count and the covariance count are still 0 after the
// error.
TEST(AllStatsAccumulate, LayerCountMismatchAccumulatesNothing) {
  AllStatsStackPtr s = Accumulators(2, nullptr, true);
  BaseDataPtr a = Filled<uint8_t>(1, 2, KGDA_TYPE_U8, {1, 2});
  // Blocks only borrows its pointers, so one record can stand for three layers, but it has to
  // outlive the block stack.
  Blocks blocks({a.get(), a.get(), a.get()});
  Slot err;
  ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
  EXPECT_EQ(Describe(err),
            "ksta_AllStatsAccumulate 1 Ksta_AllStatsStack structure and Kimg_PixelRectStack have different numbers "
            "of layers (2 vs. 3)");
  EXPECT_EQ(s->allStats[0]->count, 0);
  EXPECT_EQ(s->covarianceCount, 0);
}

TEST(AllStatsAccumulate, ExcludedValuesWithoutAMaskStopAtThatLayer) {
  // Two masks for three layers: layer 2 has none.
  AllStatsStackPtr s = Accumulators(3, nullptr, false);
  // release() ends the smart pointer's ownership; otherwise the column would be destroyed at the
  // end of this statement while the stack still points to it.
  s->excludedValues = Column(KGDA_TYPE_F64, {2}).release();
  BaseDataPtr layer = Filled<uint8_t>(1, 3, KGDA_TYPE_U8, {1, 2, 3});
  BaseDataPtr m0 = Mask(1, 3, {1, 1, 1}), m1 = Mask(1, 3, {1, 1, 1});
  Blocks blocks({layer.get(), layer.get(), layer.get()}, {m0.get(), m1.get()});
  Slot err;
  ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
  EXPECT_EQ(Describe(err),
            "ksta_AllStatsAccumulate 2 Values are to be excluded from the statistics computation, but no mask is "
            "available");
  // Excluding 2 from {1, 2, 3} leaves two values in each layer that has a mask. The failure at
  // layer 2 does not roll the earlier layers back, so after an error a stack can be partly
  // accumulated.
  EXPECT_EQ(s->allStats[0]->count, 2);
  EXPECT_EQ(s->allStats[1]->count, 2);
  EXPECT_EQ(s->allStats[2]->count, 0);
  // Without any mask stack the first layer fails.
  AllStatsStackPtr t = Accumulators(1, nullptr, false);
  t->excludedValues = Column(KGDA_TYPE_F64, {2}).release();
  Blocks unmasked({layer.get()});
  ksta_AllStatsAccumulate(t.get(), unmasked.get(), &err);
  // A slot without a report reads as 0 here, so a missing error fails the comparison instead of
  // dereferencing null.
  EXPECT_EQ(err.get() ? err.get()->number : 0, 2);
  EXPECT_EQ(t->allStats[0]->count, 0);
}

TEST(AllStatsAccumulate, SharedMaskIsTestedAgainstLayerZeroOnly) {
  struct Case {
    const char *name;
    bool shared;
    // Sums expected before finishing. The count of layer 1 is 2 in both cases, so sum1 is what
    // tells the two mask rules apart: 5 + 4 = 9 against 3 + 4 = 7.
    double sum0, sum1, count1;
  };
  // Layer 0 {5, 1, 2}, layer 1 {3, 5, 4}, excluded value 5.
  const Case cases[] = {
      {"one shared mask", true, 3, 9, 2},    // layer 1 keeps its 5, loses the 3 under layer 0's 5
      {"a mask per layer", false, 3, 7, 2},  // each layer loses its own 5
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The covariance matrix is left out because its pass would replace the layers' sums with those
    // of the pixels that both masks let in, and the effect of each layer's mask could no longer be
    // read from them.
    AllStatsStackPtr s = Accumulators(2, nullptr, false);
    s->excludedValues = Column(KGDA_TYPE_S32, {5}).release();
    BaseDataPtr l0 = Filled<uint8_t>(1, 3, KGDA_TYPE_U8, {5, 1, 2});
    BaseDataPtr l1 = Filled<uint8_t>(1, 3, KGDA_TYPE_U8, {3, 5, 4});
    BaseDataPtr m0 = Mask(1, 3, {1, 1, 1}), m1 = Mask(1, 3, {1, 1, 1});
    Blocks blocks({l0.get(), l1.get()},
                  c.shared ? std::vector<Kgda_BaseData *>{m0.get()} : std::vector<Kgda_BaseData *>{m0.get(), m1.get()});
    Slot err;
    ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    // The stack has not been finished, so mean still holds the running sum: 1 + 2 = 3 for layer 0.
    EXPECT_EQ(s->allStats[0]->statistics->mean, c.sum0);
    EXPECT_EQ(s->allStats[1]->statistics->mean, c.sum1);
    EXPECT_EQ(s->allStats[1]->count, c.count1);
  }
}

// Layer 0 alone would count three pixels under its own mask (1 + 2 + 4 = 7). The covariance pass
// replaces that with the jointly masked sums, so that the matrix and the layer statistics describe
// the same pixels: 1 + 4 = 5 and 1 + 16 = 17 for layer 0, 10 + 40 = 50 and 100 + 1600 = 1700 for
// layer 1.
TEST(AllStatsAccumulate, MaskedCovarianceSetsTheLayerSums) {
  AllStatsStackPtr s = Accumulators(2, nullptr, true);
  BaseDataPtr l0 = Filled<uint16_t>(1, 4, KGDA_TYPE_U16, {1, 2, 3, 4});
  BaseDataPtr l1 = Filled<uint16_t>(1, 4, KGDA_TYPE_U16, {10, 20, 30, 40});
  BaseDataPtr m0 = Mask(1, 4, {1, 1, 0, 1}), m1 = Mask(1, 4, {1, 0, 1, 1});
  Blocks blocks({l0.get(), l1.get()}, {m0.get(), m1.get()});
  Slot err;
  ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  // The pixels both masks let in: 0 and 3.
  EXPECT_EQ(s->covarianceCount, 2);
  // Finishing works in place, so these pointers are read again after it, when mean and stddev have
  // turned from sums into the final values.
  const Ksta_AllStats *a0 = s->allStats[0], *a1 = s->allStats[1];
  EXPECT_EQ(a0->count, 2);
  EXPECT_EQ(a0->statistics->mean, 5);
  EXPECT_EQ(a0->statistics->stddev, 17);
  EXPECT_EQ(a1->count, 2);
  EXPECT_EQ(a1->statistics->mean, 50);
  EXPECT_EQ(a1->statistics->stddev, 1700);
  // The extremes are those of each layer's own mask.
  EXPECT_EQ(a0->statistics->minimum, 1);
  EXPECT_EQ(a0->statistics->maximum, 4);
  EXPECT_EQ(a1->statistics->minimum, 10);
  EXPECT_EQ(a1->statistics->maximum, 40);

  ksta_AllStatsStackFinish(s.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  // With n = 2 each element is (product sum - sum * sum / n) / (n - 1): 17 - 25 / 2 = 4.5, 10 +
  // 160 - 5 * 50 / 2 = 45 and 1700 - 2500 / 2 = 450.
  const double expected[2][2] = {{4.5, 45}, {45, 450}};
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 2; ++j) EXPECT_EQ(gda_test::Get<double>(s->covariance, i, j), expected[i][j]) << i << j;
  EXPECT_EQ(a0->statistics->mean, 2.5);
  // The deviation is the root of the diagonal element 4.5, which holds because both were computed
  // from the same two pixels.
  EXPECT_DOUBLE_EQ(a0->statistics->stddev, std::sqrt(4.5));
}

// A failure inside the excluded-value step leaves the driver as a C++ exception, not through the
// error slot, so a caller has to be ready for both.
TEST(AllStatsAccumulate, ExcludedValueExceptionsReachTheCaller) {
  // Layer 1's mask is larger than the layer: the excluded-value template
  // throws, layer 0 stays accumulated.
  AllStatsStackPtr s = Accumulators(2, nullptr, false);
  s->excludedValues = Column(KGDA_TYPE_F64, {9}).release();
  BaseDataPtr layer = Filled<uint8_t>(1, 2, KGDA_TYPE_U8, {1, 9});
  BaseDataPtr m0 = Mask(1, 2, {1, 1}), m1 = Mask(1, 3, {1, 1, 1});
  Blocks blocks({layer.get(), layer.get()}, {m0.get(), m1.get()});
  std::string thrown;
  try {
    // The slot lives inside the try block and is gone once the handler runs; the report is taken
    // from the exception instead.
    Slot err;
    ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
  } catch (KerrException &e) {
    // The exception converts to its report. The text is copied into a string here because the
    // exception object ends with the handler.
    thrown = Describe(static_cast<Kerr_ErrorReport *>(e));
  }
  // Had nothing been thrown, the string would still be empty and this comparison would fail, so no
  // separate check for the throw is needed.
  EXPECT_EQ(thrown, "FeatureIgnoredValuesToMaskT 265 Pixel buffer is smaller then input mask buffer");
  // Layer 0 holds {1, 9} and loses the excluded 9, which leaves a count of 1.
  EXPECT_EQ(s->allStats[0]->count, 1);
  EXPECT_EQ(s->allStats[1]->count, 0);
}

TEST(AllStatsAccumulate, NullArguments) {
  AllStatsStackPtr s = Accumulators(1, nullptr, false);
  BaseDataPtr l = Filled<uint8_t>(1, 1, KGDA_TYPE_U8, {1});
  Blocks blocks({l.get()});
  Slot err;
  ksta_AllStatsAccumulate(nullptr, blocks.get(), &err);
  EXPECT_EQ(Describe(err), "ksta_AllStatsAccumulate 3 Args");
  ksta_AllStatsAccumulate(s.get(), nullptr, &err);
  EXPECT_EQ(Describe(err), "ksta_AllStatsAccumulate 3 Args");
  // One layer whose pointer is null: the layer counts agree (1 and 1), so it is the entry itself
  // that is refused, with the same number as a null argument.
  Blocks none({nullptr});
  ksta_AllStatsAccumulate(s.get(), none.get(), &err);
  EXPECT_EQ(Describe(err), "ksta_AllStatsAccumulate 3 Args");
}

// ---- Finishing one accumulator ----

struct FinishCase {
  const char *name;
  // Raw running totals as an accumulation leaves them: number of values, their sum and the sum of
  // their squares.
  double count, sum, squares;
  double binMinimum;           // of a Direct bin function
  std::vector<double> counts;  // the histogram; empty: none
  // Expected results after finishing; median and mode are 0 where the case has no histogram.
  double mean, stddev, median, mode;
};

// Worked through for 1 2 3 4: the variance is (30 - 10 * 10 / 4) / 3 = 5 / 3, ranks 2 and 3 give
// (2 + 3) / 2 = 2.5, and the four-way tie for the mode goes to the lowest bin, 1. In the tie case
// the bins stand for 10 to 13; rank 4 of 7 falls in the third bin, so the median is 12. With ten
// zero counts from 100 the median is (100 + 109) / 2 = 104.5.
TEST(AllStatsFinish, MeanDeviationMedianAndMode) {
  // The totals are built by repeated addition so that they carry real rounding error. For equal
  // values, squares - sum * sum / n should be 0 but can come out slightly negative, and its root
  // would then be NaN.
  const double tenth = 0.1 + 0.1 + 0.1, tenthSquares = 0.1 * 0.1 + 0.1 * 0.1 + 0.1 * 0.1;
  const FinishCase cases[] = {
      {"empty", 0, 0, 0, 0, {}, 0, 0, 0, 0},
      {"NaN count", std::nan(""), 4, 4, 0, {}, 0, 0, 0, 0},
      {"one value", 1, 5, 25, 0, {}, 5, 0, 0, 0},
      {"1 2 3 4: ranks 2 and 3", 4, 10, 30, 0, {0, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 2.5, std::sqrt(5.0 / 3.0), 2.5, 1},
      {"mode tie keeps the lower bin", 7, 0, 0, 10, {0, 3, 1, 3}, 0, 0, 12, 11},
      {"zero counts: first and last bin", 0, 0, 0, 100, std::vector<double>(10, 0.0), 0, 0, 104.5, 100},
      {"odd count: one middle bin", 3, 0, 0, 0, {1, 1, 1}, 0, 0, 1, 0},
      {"constant layer: radicand clamped", 3, tenth, tenthSquares, 0, {}, tenth / 3, 0, 0, 0},
  };
  for (const FinishCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A case without counts gets no bin function and 0 bins, which makes an accumulator without a
    // histogram; the loop that stores counts then does nothing.
    BinFunctionPtr bf(c.counts.empty() ? nullptr
                                       : kdsc_BinFunctionCreateDirect(c.binMinimum, int(c.counts.size()), nullptr));
    AllStatsPtr a(ksta_AllStatsCreate(int32_t(c.counts.size()), bf.get(), nullptr));
    ASSERT_TRUE(a);
    for (size_t b = 0; b < c.counts.size(); ++b) gda_test::Put<double>(a->histogram, int32_t(b), 0, c.counts[b]);
    a->count = c.count;
    // Until it is finished, an accumulator keeps the sum in mean and the sum of squares in stddev.
    a->statistics->mean = c.sum;
    a->statistics->stddev = c.squares;
    // The extremes are unrelated to the data of the cases, so finding them unchanged afterwards
    // shows that finishing leaves them alone, even for an empty accumulator.
    a->statistics->minimum = -4;
    a->statistics->maximum = 44;
    Slot err;
    ksta_AllStatsFinish(a.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    EXPECT_EQ(a->statistics->mean, c.mean);
    EXPECT_DOUBLE_EQ(a->statistics->stddev, c.stddev);
    EXPECT_FALSE(std::isnan(a->statistics->stddev));
    EXPECT_EQ(a->statistics->median, c.median);
    EXPECT_EQ(a->statistics->mode, c.mode);
    EXPECT_EQ(a->statistics->minimum, -4);
    EXPECT_EQ(a->statistics->maximum, 44);
  }
}

TEST(AllStatsFinish, MedianTakesTheBinFunctionsValues) {
  // Linear bins from 10: the median is the mean of the low edges of the two
  // middle bins, the mode the low edge of the fullest.
  BinFunctionPtr bf(kdsc_BinFunctionCreateLinear(10, 20, 4, nullptr));
  AllStatsPtr a(ksta_AllStatsCreate(4, bf.get(), nullptr));
  const double counts[] = {1, 1, 0, 2};
  for (int32_t b = 0; b < 4; ++b) gda_test::Put<double>(a->histogram, b, 0, counts[b]);
  // The count has to agree with the histogram total (1 + 1 + 0 + 2), since the median ranks are
  // derived from it.
  a->count = 4;
  Slot err;
  ksta_AllStatsFinish(a.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  // The expected edges are asked of the bin function and not worked out from 10, 20 and 4 bins, so
  // the exact comparisons below do not depend on how a Linear function rounds its bin width.
  double low[4], high;
  for (int b = 0; b < 4; ++b) kdsc_BinFunctionApplyInverse(bf.get(), b, &low[b], &high, nullptr);
  // If the edges were equal, the median and mode checks could not tell one bin from another.
  ASSERT_LT(low[1], low[3]);
  // Ranks 2 and 3 lie in bins 1 and 3 (bin 2 is empty).
  EXPECT_EQ(a->statistics->median, (low[1] + low[3]) * 0.5);
  EXPECT_EQ(a->statistics->mode, low[3]);
}

TEST(AllStatsFinish, Errors) {
  Slot err;
  ksta_AllStatsFinish(nullptr, &err);
  EXPECT_EQ(Describe(err), "ksta_AllStatsFinish 1 Pointer to Ksta_AllStats structure is NULL");
  AllStatsPtr a(ksta_AllStatsCreate(0, nullptr, nullptr));
  // The pointer is cleared after the delete so that neither finishing nor the accumulator's own
  // deletion meets a dangling one. Missing statistics are no error, even with a count of 5.
  ksta_StatisticsDelete(a->statistics, nullptr);
  a->statistics = nullptr;
  a->count = 5;
  ksta_AllStatsFinish(a.get(), &err);
  EXPECT_FALSE(err);
}

// ---- Finishing a stack ----

TEST(AllStatsStackFinish, SkipFactorsScaleAfterTheMedianAndMode) {
  BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(0, 4, nullptr));
  AllStatsStackPtr s = Accumulators(1, bf.get(), false);
  // The factors multiply: each sampled pixel stands for 2 * 3 = 6, so the counts {1, 1, 1, 2} end
  // as {6, 6, 6, 12}. Scaling before the median would put rank 3 into bin 0, since the count is
  // still 5, and the median would be 0, not 2.
  s->skipFactorX = 2;
  s->skipFactorY = 3;
  BaseDataPtr l = Filled<uint8_t>(1, 5, KGDA_TYPE_U8, {0, 1, 2, 3, 3});
  Blocks blocks({l.get()});
  Slot err;
  ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  ksta_AllStatsStackFinish(s.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  // Ranks 3 and 3 of the unscaled counts {1, 1, 1, 2}.
  EXPECT_EQ(s->allStats[0]->statistics->median, 2);
  EXPECT_EQ(s->allStats[0]->statistics->mode, 3);
  EXPECT_EQ(Doubles(s->allStats[0]->histogram), (std::vector<double>{6, 6, 6, 12}));
}

// Finishes a two-layer stack whose sums are set directly.
struct Sums {
  double n, sums[2], products[3];  // C(0, 0), C(0, 1), C(1, 1)
};
// Only one of the two off-diagonal elements is filled in; finishing has to supply the other. The
// covariance count is set apart from the layers' own counts, so a test can see which of them a
// result depends on.
AllStatsStackPtr Finished(const Sums &sums) {
  AllStatsStackPtr s = Accumulators(2, nullptr, true);
  s->covarianceCount = sums.n;
  for (int32_t i = 0; i < 2; ++i) gda_test::Put<double>(s->layerSums, i, 0, sums.sums[i]);
  gda_test::Put<double>(s->covariance, 0, 0, sums.products[0]);
  gda_test::Put<double>(s->covariance, 0, 1, sums.products[1]);
  gda_test::Put<double>(s->covariance, 1, 1, sums.products[2]);
  // Layer 0: count 3, sum 6, squares 14 (deviation 1); layer 1: count 2,
  // sum 4, squares 10 (deviation sqrt 2).
  const double layer[2][3] = {{3, 6, 14}, {2, 4, 10}};
  for (int32_t i = 0; i < 2; ++i) {
    s->allStats[i]->count = layer[i][0];
    s->allStats[i]->statistics->mean = layer[i][1];
    s->allStats[i]->statistics->stddev = layer[i][2];
  }
  Slot err;
  ksta_AllStatsStackFinish(s.get(), &err);
  // A non-fatal check, because the ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_FALSE(err) << Chain(err);
  return s;
}

TEST(AllStatsStackFinish, CovarianceNormalisation) {
  AllStatsStackPtr s = Finished({4, {8, 12}, {20, 30, 40}});
  // With n = 4: (20 - 8 * 8 / 4) / 3 = 4 / 3, (30 - 8 * 12 / 4) / 3 = 2 and (40 - 12 * 12 / 4) / 3
  // = 4 / 3. The layer sums become means, 8 / 4 = 2 and 12 / 4 = 3.
  const double expected[2][2] = {{4.0 / 3.0, 2}, {2, 4.0 / 3.0}};
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 2; ++j)
      EXPECT_DOUBLE_EQ(gda_test::Get<double>(s->covariance, i, j), expected[i][j]) << i << j;
  EXPECT_EQ(gda_test::Get<double>(s->covariance, 1, 0), gda_test::Get<double>(s->covariance, 0, 1));
  EXPECT_EQ(Doubles(s->layerSums), (std::vector<double>{2, 3}));
}

// With one pixel the divisor n - 1 would be 0. The diagonal is then taken from the layers' own
// deviations (1 and the root of 2, from counts 3 and 2) and the rest is 0; the product sums passed
// in have no effect.
TEST(AllStatsStackFinish, CountOfOneGivesTheSquaredDeviations) {
  AllStatsStackPtr s = Finished({1, {5, 7}, {25, 35, 49}});
  const double d0 = s->allStats[0]->statistics->stddev, d1 = s->allStats[1]->statistics->stddev;
  EXPECT_EQ(d0, 1);
  EXPECT_DOUBLE_EQ(d1, std::sqrt(2.0));
  EXPECT_EQ(gda_test::Get<double>(s->covariance, 0, 0), d0 * d0);
  EXPECT_EQ(gda_test::Get<double>(s->covariance, 1, 1), d1 * d1);
  EXPECT_EQ(gda_test::Get<double>(s->covariance, 0, 1), 0);
  EXPECT_EQ(gda_test::Get<double>(s->covariance, 1, 0), 0);
}

TEST(AllStatsStackFinish, Errors) {
  Slot err;
  ksta_AllStatsStackFinish(nullptr, &err);
  EXPECT_EQ(Describe(err), "ksta_AllStatsStackFinish 1 Pointer to Ksta_AllStatsStack structure is NULL");
  {
    AllStatsStackPtr s = Accumulators(1, nullptr, false);
    // The real layer count is put back before the block ends, so that the stack is whole again
    // when its smart pointer deletes it.
    const int32_t layers = s->numLayers;
    s->numLayers = 0;
    ksta_AllStatsStackFinish(s.get(), &err);
    EXPECT_EQ(Describe(err), "ksta_AllStatsStackFinish 2 Ksta_AllStatsStack has no layers");
    s->numLayers = layers;
  }
  // The same gap, a missing accumulator for layer 1, is an error only when a covariance matrix has
  // to be computed; without one the layer is skipped.
  for (bool covariance : {true, false}) {
    SCOPED_TRACE(covariance ? "covariance" : "no covariance");
    AllStatsStackPtr s = Accumulators(2, nullptr, covariance);
    ksta_AllStatsDelete(s->allStats[1], nullptr);
    s->allStats[1] = nullptr;
    s->allStats[0]->count = 2;
    // A sum of 6 over a count of 2 gives the mean of 3 checked below.
    s->allStats[0]->statistics->mean = 6;
    ksta_AllStatsStackFinish(s.get(), &err);
    if (covariance) {
      EXPECT_EQ(Describe(err),
                "ksta_AllStatsStackFinish 4 Cannot compute covariance matrix because scalar statistics are missing "
                "for at least one layer of the layer stack");
    } else {
      EXPECT_FALSE(err) << Chain(err);
    }
    EXPECT_EQ(s->allStats[0]->statistics->mean, 3);  // the present layer is finished either way
  }
  {
    AllStatsStackPtr s = Accumulators(1, nullptr, false);
    // The histogram is begun and not ended. Finishing the accumulator refuses that with 3751, and
    // the stack wraps the report in its own number 3, so the chain reads from the outer function
    // to the cause.
    ksta_AllStatsUVHistogramBegin(s->allStats[0], 10, KGDA_TYPE_U8, 10, nullptr);
    ksta_AllStatsStackFinish(s.get(), &err);
    EXPECT_EQ(Chain(err),
              "ksta_AllStatsStackFinish 3 Error reported by function ksta_AllStatsFinish <- ksta_AllStatsFinish 3751 "
              "uvHistogram must be terminated");
  }
}

}  // namespace
