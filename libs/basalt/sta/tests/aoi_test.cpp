// Area-of-interest entry points: dispatch with and without a mask, the
// counting summaries, block covariance with combined masks, and the bin
// function and histogram of a source.
#include "kdsc_binfunction.h"
#include "kgda_convert.h"
#include "ksta.h"
#include "ksta_aoi.h"
#include "sta_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using gda_test::Get;
using gda_test::Make;
using gda_test::Put;
using sta_test::BaseDataPtr;
using sta_test::Describe;
using sta_test::Filled;
using sta_test::Lines;
using sta_test::Mask;
using sta_test::Slot;
using sta_test::Snapshot;

using sta_test::AllStatsPtr;
using StackPtr = sta_test::AllStatsStackPtr;
using HistogramPtr = sta_test::StatsHistogramPtr;
using sta_test::BinFunctionPtr;

// "function number" of every report of a chain, outermost first.
std::vector<std::string> Heads(const Kerr_ErrorReport *r) {
  // A null report gives an empty list, so a call that unexpectedly succeeds fails the comparison
  // without a crash.
  std::vector<std::string> out;
  for (; r; r = r->cause) out.push_back(basalt_test::Narrow(r->function) + " " + std::to_string(r->number));
  return out;
}

// A rows x columns raster of type from doubles (row order).
BaseDataPtr Source(Kgda_PixelType type, int32_t rows, int32_t columns, const std::vector<double> &values) {
  BaseDataPtr b = Make(rows, columns, type, KGDA_RASTER_OBJECT);
  for (int32_t i = 0; i < rows * columns; ++i) {
    // The values repeat when the raster has more elements than the list, so four values can fill a
    // 9 x 11 raster. The list must not be empty, as its size is the divisor.
    double v = values[size_t(i) % values.size()];
    // Going through the conversion table from f64 lets one list of doubles fill any numeric type;
    // each element is addressed by row and column, so the raster's pitch does not matter here.
    kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][type](&v, gda_test::At(b.get(), i / columns, i % columns), 1);
  }
  return b;
}
// A 1 x 1 raster, used both as the seed and as the result record of an entry point.
BaseDataPtr Scalar(Kgda_PixelType type, double v) { return Source(type, 1, 1, {v}); }
// Reads the first element whatever its type, so results of different types can be compared with
// plain numbers.
double AsDouble(const Kgda_BaseData *b) {
  double v = 0;
  kmsc_AddressOf_kgda_Convert()[b->datatype][KGDA_TYPE_F64](b->dataStart, &v, 1);
  return v;
}
// The size comes from the histogram's current bin function, so this stays right after an entry
// point has exchanged that function.
std::vector<double> CountsOf(const Ksta_Histogram *h) {
  std::vector<double> out;
  out.reserve(static_cast<size_t>(kdsc_BinFunctionBinCount(h->binFunction)));
  for (int32_t i = 0; i < kdsc_BinFunctionBinCount(h->binFunction); ++i) out.push_back(Get<double>(h, i, 0));
  return out;
}

// ---- Sums and extremes ----

TEST(AoiSums, CountsWithAndWithoutAMaskAddToTheSeeds) {
  BaseDataPtr source = Source(KGDA_TYPE_S16, 3, 4, {1, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const auto before = Snapshot(source.get());
  // A nonzero mask byte lets a pixel in, the 7 as well as the 1s. The pixels let in are 1, 4, 6, 9
  // and 12.
  BaseDataPtr mask = Mask(3, 4, {1, 0, 0, 7, 0, 1, 0, 0, 1, 0, 0, 1});
  for (int masked = 0; masked < 2; ++masked) {
    SCOPED_TRACE(masked);
    // Sums are added to what the result record holds: 100 + 32 with the mask, 100 + 74 without. A
    // caller therefore has to set the record before the first call.
    BaseDataPtr sum = Scalar(KGDA_TYPE_F64, 100), squares = Scalar(KGDA_TYPE_F64, 1000);
    // The count, unlike the sums, is replaced: -1 does not show up in the 5 or 12 expected.
    double count = -1;
    Slot err;
    ksta_AoiFeatTotal(source.get(), sum.get(), masked ? mask.get() : nullptr, &count, &err);
    EXPECT_EQ(err.get(), nullptr);
    EXPECT_EQ(count, masked ? 5 : 12);
    EXPECT_EQ(AsDouble(sum.get()), masked ? 100 + 1 + 4 + 6 + 9 + 12 : 100 + 74);
    count = -1;
    BaseDataPtr sum2 = Scalar(KGDA_TYPE_F64, 0);
    ksta_AoiFeatSdeviation(source.get(), squares.get(), sum2.get(), masked ? mask.get() : nullptr, &count, &err);
    EXPECT_EQ(count, masked ? 5 : 12);
    EXPECT_EQ(AsDouble(squares.get()), masked ? 1000 + 1 + 16 + 36 + 81 + 144 : 1000 + 650);
    // Both seeds are the source's first value, which the mask also lets in, so they cannot change
    // the expected extremes. The -2 lies under a 0 of the mask, hence the minimum of 1 in the
    // masked run.
    BaseDataPtr hi = Scalar(KGDA_TYPE_S16, 1), lo = Scalar(KGDA_TYPE_S16, 1);
    ksta_AoiFeatMaxMin(source.get(), hi.get(), lo.get(), masked ? mask.get() : nullptr, &err);
    EXPECT_EQ(AsDouble(hi.get()), 12);
    EXPECT_EQ(AsDouble(lo.get()), masked ? 1 : -2);
    // The separate maximum and minimum have to agree with the combined call.
    BaseDataPtr hi2 = Scalar(KGDA_TYPE_S16, 1), lo2 = Scalar(KGDA_TYPE_S16, 1);
    ksta_AoiFeatMax(source.get(), hi2.get(), masked ? mask.get() : nullptr, &err);
    ksta_AoiFeatMin(source.get(), lo2.get(), masked ? mask.get() : nullptr, &err);
    EXPECT_EQ(AsDouble(hi2.get()), 12);
    EXPECT_EQ(AsDouble(lo2.get()), masked ? 1 : -2);
    EXPECT_EQ(before, Snapshot(source.get()));
  }
}

TEST(AoiSums, StringSourcesAreRefused) {
  BaseDataPtr source = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  BaseDataPtr sum = Scalar(KGDA_TYPE_F64, 0);
  double count = 7;
  Slot err;
  ksta_AoiFeatTotal(source.get(), sum.get(), nullptr, &count, &err);
  EXPECT_EQ(Describe(err), "ksta_AoiFeatTotal 5 No statistics of string values");
  // The refusal comes before the count is written, so the caller's 7 is still there.
  EXPECT_EQ(count, 7);
  ksta_AoiFeatDiversity(source.get(), sum.get(), nullptr, nullptr, &err);
  EXPECT_EQ(Describe(err), "ksta_AoiFeatDiversity 5 No statistics of string values");
  // The histogram entry point returns null on refusal and reports under another function name,
  // ksta_FeatureObjectHistogram.
  EXPECT_EQ(ksta_AoiFeatObjectHistogram(source.get(), nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(Describe(err), "ksta_FeatureObjectHistogram 5 No statistics of string values");
  ksta_AoiFeatDiversity(source.get(), sum.get(), nullptr, nullptr, nullptr);  // no slot: dropped
}

// ---- Counting summaries ----

// s32 values 0, 1, 2 and 100000: four distinct values, but two nonempty
// bins of the 256 Linear bins a histogram of them gets, and three of a
// caller's Direct bins 0 .. 2.
TEST(AoiCounting, DirectKernelBelowOneHundredElementsHistogramFromThere) {
  struct Case {
    int32_t rows, columns;
    bool ownHistogram;
    // 9 x 11 is 99 elements, one short of the limit, and is compared directly: 4 values. At 10 x
    // 10 the bins are about 390 wide, so 0, 1 and 2 share the first and the answer is 2. A
    // caller's histogram is used whatever the size, even for 1 x 4, and gives 3.
    double want;
  } cases[] = {{9, 11, false, 4}, {10, 10, false, 2}, {9, 11, true, 3}, {1, 4, true, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns) + (c.ownHistogram ? " caller's" : ""));
    BaseDataPtr source = Source(KGDA_TYPE_S32, c.rows, c.columns, {0, 1, 2, 100000});
    const auto before = Snapshot(source.get());
    // The result is overwritten, not added to, so -1 must not remain.
    BaseDataPtr result = Scalar(KGDA_TYPE_S32, -1);
    HistogramPtr mine;
    if (c.ownHistogram) {
      Slot e;
      BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(0, 3, &e));
      mine.reset(ksta_HistogramCreate(3, bf.get(), &e));
      ASSERT_TRUE(mine);
      for (int i = 0; i < 3; ++i) Put<double>(mine.get(), i, 0, 50);  // refilled, not added to
    }
    Slot err;
    ksta_AoiFeatDiversity(source.get(), result.get(), mine.get(), nullptr, &err);
    EXPECT_EQ(err.get(), nullptr) << Describe(err);
    EXPECT_EQ(AsDouble(result.get()), c.want);
    EXPECT_EQ(before, Snapshot(source.get()));
    if (mine) {
      // The caller's Direct 0..2 function is kept: 100000 in the last bin.
      const double n = c.rows * c.columns;
      std::vector<double> want = {0, 0, 0};
      // Element i holds value number i % 4. The fourth value, 100000, lies beyond the bins and is
      // counted in the last one together with the 2s, so 99 elements give {25, 25, 49}.
      for (int i = 0; i < int(n); ++i) want[size_t(std::min(i % 4, 2))] += 1;
      EXPECT_EQ(CountsOf(mine.get()), want);
    }
  }
}

// The values are far apart, so a histogram over u8 has mostly empty bins. The minority must pass
// over these: it is the least frequent value that occurs, 200 with 20 pixels, not a value with
// count 0.
TEST(AoiCounting, MinorityMajorityAndMedianFromTheHistogram) {
  // 120 u8 values: 7 x 60, 3 x 40, 200 x 20.
  std::vector<double> values;
  values.reserve(120);
  for (int i = 0; i < 60; ++i) values.push_back(7);
  for (int i = 0; i < 40; ++i) values.push_back(3);
  for (int i = 0; i < 20; ++i) values.push_back(200);
  BaseDataPtr source = Source(KGDA_TYPE_U8, 12, 10, values);
  const auto before = Snapshot(source.get());
  Slot err;
  BaseDataPtr minority = Scalar(KGDA_TYPE_U8, 0), majority = Scalar(KGDA_TYPE_U8, 0), median = Scalar(KGDA_TYPE_F64, 0);
  ksta_AoiFeatMinority(source.get(), minority.get(), nullptr, nullptr, &err);
  ksta_AoiFeatMajority(source.get(), majority.get(), nullptr, nullptr, &err);
  ksta_AoiFeatMedian(source.get(), median.get(), nullptr, nullptr, &err);
  EXPECT_EQ(err.get(), nullptr);
  EXPECT_EQ(AsDouble(minority.get()), 200);
  EXPECT_EQ(AsDouble(majority.get()), 7);
  EXPECT_EQ(AsDouble(median.get()), 7);  // sorted: 40 x 3, then 7; element 60 is 7
  EXPECT_EQ(before, Snapshot(source.get()));
}

TEST(AoiCounting, MedianThresholdCountsThePixelsLetIn) {
  // 20 x 20 u8 source; the mask lets in ten values whose sixth smallest is 23.
  std::vector<double> values(400, 250);
  std::vector<uint8_t> bytes(400, 0);
  // Sorted, these are 3 5 8 12 17 23 42 61 77 99. The median is element 10 / 2 counted from 0,
  // which is 23, the upper of the two middle values and not their mean of 20.
  const double in[] = {5, 17, 3, 99, 42, 8, 61, 23, 77, 12};
  for (int i = 0; i < 10; ++i) {
    // The step of 37 spreads the ten pixels over the rows, the last at 37 * 9 + 11 = 344 of 400.
    // The rest hold 250, so pixels let in by mistake would push the median up.
    values[37 * size_t(i) + 11] = in[i];
    bytes[37 * size_t(i) + 11] = 1;
  }
  BaseDataPtr source = Source(KGDA_TYPE_U8, 20, 20, values);
  BaseDataPtr mask = Mask(20, 20, bytes);
  const auto before = Snapshot(source.get());
  BaseDataPtr median = Scalar(KGDA_TYPE_U8, 0);
  Slot err;
  ksta_AoiFeatMedian(source.get(), median.get(), nullptr, mask.get(), &err);
  EXPECT_EQ(err.get(), nullptr);
  EXPECT_EQ(AsDouble(median.get()), 23);
  EXPECT_EQ(before, Snapshot(source.get()));

  // Without a mask on 200 f32 values the source keeps its values.
  std::vector<double> floats;
  floats.reserve(200);
  // Steps of 0.25 are exact in f32 and wider than a bin (49.75 / 256, about 0.19), so no two
  // values share one. Element 100 is 17.5, but the result is the low edge of its bin, 17.375: on
  // this path a median is only as fine as the bins.
  for (int i = 0; i < 200; ++i) floats.push_back(0.25 * i - 7.5);
  BaseDataPtr f32 = Source(KGDA_TYPE_F32, 10, 20, floats);
  const auto floatsBefore = Snapshot(f32.get());
  BaseDataPtr result = Scalar(KGDA_TYPE_F64, 0);
  ksta_AoiFeatMedian(f32.get(), result.get(), nullptr, nullptr, &err);
  EXPECT_EQ(floatsBefore, Snapshot(f32.get()));
  // 256 bins over -7.5 .. 42.25 hold one value at most: element 100 (17.5)
  // lies in bin 128.
  EXPECT_NEAR(AsDouble(result.get()), -7.5 + 49.75 * 128 / 256, 1e-9);
}

TEST(AoiCounting, FailuresAndTypesWithoutADirectKernel) {
  // No elements: the direct kernel has no work space (number 1 over its report).
  BaseDataPtr source = Source(KGDA_TYPE_U8, 1, 3, {1, 2, 3});
  // A shallow copy of the record that shares the source's data, so the source must outlive it. It
  // is a plain local that no smart pointer deletes, and derivedFlag marks its data as borrowed.
  Kgda_BaseData empty = *source;
  empty.numrows = 0;
  empty.numelements = 0;
  empty.derivedFlag = 1;
  BaseDataPtr result = Scalar(KGDA_TYPE_S32, -1);
  Slot err;
  ksta_AoiFeatDiversity(&empty, result.get(), nullptr, nullptr, &err);
  EXPECT_EQ(Heads(err.get()),
            (std::vector<std::string>{"ksta_AoiFeatDiversity 1", "ksta_FeatureBaseDataComparedDiversity 1"}));
  // The masked median fails in the same way as the diversity: the entry point puts its number 1
  // over the report of the direct kernel, and the result keeps its -1.
  BaseDataPtr mask = Mask(1, 3, {1, 1, 1});
  ksta_AoiFeatMedian(&empty, result.get(), nullptr, mask.get(), &err);
  EXPECT_EQ(Heads(err.get()),
            (std::vector<std::string>{"ksta_AoiFeatMedian 1", "ksta_AoiFeatBaseDataComparedMedian 1"}));
  EXPECT_EQ(AsDouble(result.get()), -1);

  // f64 has no direct diversity kernel: the histogram path, 256 Linear bins.
  BaseDataPtr f64 = Source(KGDA_TYPE_F64, 1, 4, {0, 0.001, 0.002, 10});
  ksta_AoiFeatDiversity(f64.get(), result.get(), nullptr, nullptr, &err);
  EXPECT_EQ(err.get(), nullptr);
  EXPECT_EQ(AsDouble(result.get()), 2);

  // An Explicit bin function asking for limits from the data cannot be
  // adapted: the histogram fails (number 2 over number 1) and nothing is
  // written.
  Slot e;
  // Four edges bound the three bins of the Explicit function.
  BaseDataPtr limits = Source(KGDA_TYPE_F64, 4, 1, {0, 1, 2, 3});
  // Source makes raster objects, so the edges are relabelled as a table before they are handed to
  // the bin function.
  limits->objecttype = KGDA_TABLE_OBJECT;
  BinFunctionPtr bf(kdsc_BinFunctionCreateExplicit(limits.get(), 3, &e));
  ASSERT_TRUE(bf) << Describe(e);
  HistogramPtr h(ksta_HistogramCreate(3, bf.get(), &e));
  ASSERT_TRUE(h);
  // The flag is set on the function the histogram holds, since that is the one the entry point
  // looks at.
  h->binFunction->limitsType = 1;
  BaseDataPtr small = Source(KGDA_TYPE_U8, 1, 3, {1, 2, 3});
  result = Scalar(KGDA_TYPE_U8, 99);
  // The refusal passes through three levels, from the bin function to the object histogram to the
  // majority, each adding its report. The result keeps the 99 it was set to.
  ksta_AoiFeatMajority(small.get(), result.get(), h.get(), nullptr, &err);
  EXPECT_EQ(Heads(err.get()), (std::vector<std::string>{"ksta_AoiFeatMajority 2", "ksta_FeatureObjectHistogram 1",
                                                        "ksta_AoiFeatObjectBinfunction 3703"}));
  EXPECT_EQ(Lines(err.get()).back(), "ksta_AoiFeatObjectBinfunction 3703 This doesn't work");
  EXPECT_EQ(AsDouble(result.get()), 99);
}

// ---- Blocks ----

TEST(AoiBlocks, StatsAndHistogramsDispatchAndKeepTheBlock) {
  // The last value is 4464. The mask lets in only 3 and 9.
  BaseDataPtr block = Source(KGDA_TYPE_U16, 2, 2, {5, 3, 9, 70000 - 65536});
  BaseDataPtr mask = Mask(2, 2, {0, 1, 1, 0});
  const auto before = Snapshot(block.get());
  Slot err;
  AllStatsPtr a(ksta_AllStatsCreate(0, nullptr, &err));
  ASSERT_TRUE(a);
  ksta_AoiFeatRasterAccumStats(a.get(), block.get(), mask.get(), &err);
  EXPECT_EQ(a->count, 2);
  EXPECT_EQ(a->statistics->mean, 12);
  // The second call adds to the first: 2 masked pixels and then 4 unmasked ones make a count of 6.
  // Nothing is reset between blocks, which is how a raster is accumulated piece by piece.
  ksta_AoiFeatRasterAccumStats(a.get(), block.get(), nullptr, &err);
  EXPECT_EQ(a->count, 6);
  EXPECT_EQ(a->statistics->maximum, 4464);

  BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(0, 10, &err));
  HistogramPtr h(ksta_HistogramCreate(10, bf.get(), &err));
  ASSERT_TRUE(h);
  // The return value is the caller's own histogram, so it must not be given to a second owner.
  EXPECT_EQ(ksta_AoiFeatRasterAccumHistogram(h.get(), block.get(), mask.get(), &err), h.get());
  EXPECT_EQ(CountsOf(h.get()), (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(ksta_AoiFeatRasterAccumHistogram(h.get(), block.get(), nullptr, &err), h.get());
  // On top of the masked 3 and 9 come 5, 3, 9 and 4464. The last is beyond the ten bins and is
  // counted in bin 9, which therefore ends at 3.
  EXPECT_EQ(CountsOf(h.get()), (std::vector<double>{0, 0, 0, 2, 0, 1, 0, 0, 0, 3}));
  EXPECT_EQ(before, Snapshot(block.get()));

  // Without a histogram there is nothing to add to: the call reports number 1 and returns null.
  EXPECT_EQ(ksta_AoiFeatRasterAccumHistogram(nullptr, block.get(), nullptr, &err), nullptr);
  EXPECT_EQ(Describe(err), "ksta_AoiFeatRasterAccumHistogram 1 NULL histogram");
}

// Two 2 x 2 u8 layers with up to several masks, wired into the records the covariance entry point
// takes. The stack records point into the fixture's own members, so a fixture must stay where it
// was built: after a move they would still point at the old object.
struct CovarianceFixture {
  StackPtr acc;
  BaseDataPtr a, b;
  Kgda_BaseData *layers[2];
  std::vector<BaseDataPtr> maskData;
  std::vector<Kgda_BaseData *> maskLayers;
  Kgda_BaseDataStack masks{};
  Kgda_BaseDataStack stack{};
  // One list of bytes for each mask; no lists at all means no mask stack. An empty list stands for
  // a mask whose record says it has no rows.
  explicit CovarianceFixture(const std::vector<std::vector<uint8_t>> &maskBytes) {
    Slot err;
    acc.reset(ksta_AllStatsStackCreate(2, 0, nullptr, &err));
    a = Source(KGDA_TYPE_U8, 2, 2, {1, 2, 3, 4});
    b = Source(KGDA_TYPE_U8, 2, 2, {5, 6, 7, 8});
    layers[0] = a.get();
    layers[1] = b.get();
    for (const auto &bytes : maskBytes) {
      maskData.push_back(bytes.empty() ? Make(1, 1, KGDA_TYPE_U8, KGDA_RASTER_OBJECT) : Mask(2, 2, bytes));
      if (bytes.empty()) maskData.back()->numrows = 0;  // a first mask of no rows
      maskLayers.push_back(maskData.back().get());
    }
    // Set after the loop because push_back can move the vector's storage, which would leave an
    // earlier pointer to the mask layers dangling.
    masks = {int32_t(maskLayers.size()), 1, maskLayers.data(), nullptr};
    stack = {2, 1, layers, maskLayers.empty() ? nullptr : &masks};
  }
  // Addresses the matrix by bytes: j steps by the pitch and i by the 8 bytes of a double.
  double Cov(int i, int j) {
    return *reinterpret_cast<double *>(acc->covariance->dataStart + ptrdiff_t{j} * acc->covariance->pitch +
                                       ptrdiff_t{i} * 8);
  }
};

// The matrix is not finished here, so it holds plain sums of products. Unmasked, {1, 2, 3, 4} and
// {5, 6, 7, 8} give 30, 5 + 12 + 21 + 32 = 70 and 174. Several masks let in a pixel only where
// each one does: the two masks share just pixel 0 (1, 5, 25), and the three leave pixels 1 and 2,
// the same as the single mask.
TEST(AoiBlocks, CovarianceCombinesTheMaskStack) {
  struct Case {
    const char *name;
    std::vector<std::vector<uint8_t>> masks;
    double count, c00, c01, c11;
  } cases[] = {
      {"no mask stack", {}, 4, 30, 70, 174},
      {"one mask for every layer", {{0, 1, 1, 0}}, 2, 13, 33, 85},
      {"two masks combined", {{1, 1, 0, 0}, {1, 0, 1, 0}}, 1, 1, 5, 25},
      {"three masks combined", {{1, 1, 1, 0}, {1, 1, 1, 1}, {0, 1, 1, 1}}, 2, 13, 33, 85},
      {"first mask of no rows", {{}, {1, 1, 1, 1}}, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CovarianceFixture f(c.masks);
    ASSERT_TRUE(f.acc);
    const auto before = Snapshot(f.a.get());
    Slot err;
    ksta_AoiFeatRasterAccumCovariance(f.acc.get(), &f.stack, &err);
    EXPECT_EQ(err.get(), nullptr) << Describe(err);
    EXPECT_EQ(f.acc->covarianceCount, c.count);
    EXPECT_EQ(f.Cov(0, 0), c.c00);
    EXPECT_EQ(f.Cov(0, 1), c.c01);
    EXPECT_EQ(f.Cov(1, 1), c.c11);
    EXPECT_EQ(before, Snapshot(f.a.get()));
  }
}

TEST(AoiBlocks, CovarianceMaskThatCannotBeCombinedIsReported) {
  CovarianceFixture f({{1, 1, 1, 1}, {1, 1, 1, 1}});
  ASSERT_TRUE(f.acc);
  // Only the record is changed, after the fixture was built; the mask stack points to the same
  // record and so sees the smaller size.
  f.maskData[1]->numrows = 1;  // too small to combine
  Slot err;
  ksta_AoiFeatRasterAccumCovariance(f.acc.get(), &f.stack, &err);
  EXPECT_EQ(Lines(err.get()).front(), "ksta_AoiFeatRasterAccumCovariance 1 Error from kaoi_MaskOperation!");
  // The masks are combined before any pixel is added, so a failure leaves the accumulator as it
  // was.
  EXPECT_EQ(f.acc->covarianceCount, 0);
  EXPECT_EQ(f.Cov(0, 0), 0);
}

// ---- Bin functions and object histograms ----

TEST(AoiObjectHistogram, BinFunctionChoicePerType) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    std::vector<double> values;
    // Type 0 is a Direct function with one bin for each whole number, type 1 a Linear one.
    int wantType, wantBins;
    // A Direct function ends one above the greatest value (399 gives 400), a Linear one at the
    // greatest value itself. The 8-bit and smaller types take their full range whatever the data,
    // while u16 and s32 follow the data: -10 to 65525 is just 65536 values and stays Direct, -10
    // to 70000 is more and becomes Linear with 256 bins. f32 is Linear even for whole numbers, and
    // c64 is binned by magnitude, so -5 counts as 5.
    double wantLow, wantHigh;  // low edge of bin 0, high edge of the last bin
  } cases[] = {
      {"u8", KGDA_TYPE_U8, {5}, 0, 256, 0, 256},
      {"s8", KGDA_TYPE_S8, {5}, 0, 256, -128, 128},
      {"u1", KGDA_TYPE_U1, {1}, 0, 2, 0, 2},
      {"u4", KGDA_TYPE_U4, {1}, 0, 16, 0, 16},
      {"u16 100..399", KGDA_TYPE_U16, {399, 100, 250}, 0, 300, 100, 400},
      {"u16 0..65535", KGDA_TYPE_U16, {0, 65535}, 0, 65536, 0, 65536},
      {"s32 over 65536 values", KGDA_TYPE_S32, {-10, 70000}, 1, 256, -10, 70000},
      {"s32 of 65536 values", KGDA_TYPE_S32, {-10, 65525}, 0, 65536, -10, 65526},
      {"f32 of whole numbers", KGDA_TYPE_F32, {1, 2, 3}, 1, 256, 1, 3},
      {"c64 magnitudes", KGDA_TYPE_C64, {-5, 10}, 1, 256, 5, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr source = Source(c.type, 1, int32_t(c.values.size()), c.values);
    Slot err;
    // With no function given and no mask, the choice rests on the pixel type and the data alone.
    // The result is a new function that the caller owns.
    BinFunctionPtr bf(kmsc_AddressOf_ksta_AoiFeatObjectBinfunction()[c.type](source.get(), nullptr, nullptr, &err));
    ASSERT_TRUE(bf) << Describe(err);
    EXPECT_EQ(kdsc_BinFunctionType(bf.get()), c.wantType);
    EXPECT_EQ(kdsc_BinFunctionBinCount(bf.get()), c.wantBins);
    EXPECT_EQ(kdsc_BinFunctionMinLimit(bf.get()), c.wantLow);
    // (Linear bins end just above the greatest value.)
    EXPECT_NEAR(kdsc_BinFunctionMaxLimit(bf.get()), c.wantHigh, 1e-9);
  }
  EXPECT_EQ(kmsc_AddressOf_ksta_AoiFeatObjectBinfunction()[KGDA_TYPE_STRING], nullptr);
  EXPECT_EQ(kmsc_AddressOf_ksta_AoiFeatObjectBinfunction()[KGDA_TYPE_U2],
            kmsc_AddressOf_ksta_AoiFeatObjectBinfunction()[KGDA_TYPE_U8]);
}

TEST(AoiObjectHistogram, LimitsFromTheMaskedDataAndRefilledHistograms) {
  // u8 source, first element 50 (kept out by the mask), masked values 10 .. 200.
  BaseDataPtr source = Source(KGDA_TYPE_U8, 2, 3, {50, 10, 200, 30, 255, 0});
  BaseDataPtr mask = Mask(2, 3, {0, 1, 1, 1, 0, 0});
  const auto before = Snapshot(source.get());
  Slot err;
  BinFunctionPtr given(kdsc_BinFunctionCreateLinear(0, 1, 64, &err));
  ASSERT_TRUE(given);
  // Limits type 1 asks for limits from the data. The pixels let in are 10, 200 and 30, so the
  // range becomes 10 to 200; the 50, 255 and 0 outside the mask must not widen it.
  given->limitsType = 1;
  BinFunctionPtr adapted(
      kmsc_AddressOf_ksta_AoiFeatObjectBinfunction()[KGDA_TYPE_U8](source.get(), given.get(), mask.get(), &err));
  ASSERT_TRUE(adapted) << Describe(err);
  // An adapted function is a new object beside the given one. This matters for ownership: both are
  // held by smart pointers here, and the same object would be deleted twice.
  EXPECT_NE(adapted.get(), given.get());
  EXPECT_EQ(kdsc_BinFunctionType(adapted.get()), 1);
  EXPECT_EQ(kdsc_BinFunctionBinCount(adapted.get()), 64);
  EXPECT_EQ(kdsc_BinFunctionMinLimit(adapted.get()), 10);
  EXPECT_NEAR(kdsc_BinFunctionMaxLimit(adapted.get()), 200, 1e-9);
  // Limits type 0: the given function itself.
  BinFunctionPtr plain(kdsc_BinFunctionCreateDirect(0, 8, &err));
  // The result is compared as a raw pointer and not wrapped, because it is the given function,
  // which already has an owner. A caller has to compare the two before deleting the result.
  EXPECT_EQ(kmsc_AddressOf_ksta_AoiFeatObjectBinfunction()[KGDA_TYPE_U8](source.get(), plain.get(), mask.get(), &err),
            plain.get());

  // A caller's histogram is zeroed and refilled over its own function...
  HistogramPtr h(ksta_HistogramCreate(8, plain.get(), &err));
  ASSERT_TRUE(h);
  // Leftover counts of 9 that must be gone after the call, which starts from zero each time.
  for (int i = 0; i < 8; ++i) Put<double>(h.get(), i, 0, 9);
  EXPECT_EQ(ksta_AoiFeatObjectHistogram(source.get(), h.get(), mask.get(), &err), h.get());
  // The bins stand for 0 to 7, so 10, 200 and 30 all lie beyond them and are counted in the last.
  // Without the mask only the 0 reaches bin 0 and the other five pixels end in bin 7.
  EXPECT_EQ(CountsOf(h.get()), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(ksta_AoiFeatObjectHistogram(source.get(), h.get(), nullptr, &err), h.get());
  EXPECT_EQ(CountsOf(h.get()), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 5}));
  // ... or over one adapted to the data, which it then keeps.
  h->binFunction->limitsType = 1;
  EXPECT_EQ(ksta_AoiFeatObjectHistogram(source.get(), h.get(), mask.get(), &err), h.get());
  EXPECT_EQ(err.get(), nullptr) << Describe(err);
  EXPECT_EQ(kdsc_BinFunctionMinLimit(h->binFunction), 10);
  // Still Direct with 8 bins, but now starting at 10: the 10 falls into bin 0, while 30 and 200
  // lie past 17 and go to the last bin.
  EXPECT_EQ(CountsOf(h.get()), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(before, Snapshot(source.get()));

  // A histogram of its own: Direct over the u8 values.
  HistogramPtr own(ksta_AoiFeatObjectHistogram(source.get(), nullptr, mask.get(), &err));
  ASSERT_TRUE(own);
  EXPECT_EQ(kdsc_BinFunctionBinCount(own->binFunction), 256);
  const auto counts = CountsOf(own.get());
  EXPECT_EQ(counts[10] + counts[200] + counts[30], 3);
  // 253 empty bins of 256 leave three in use, so together with the sum above nothing outside the
  // mask was counted.
  EXPECT_EQ(std::count(counts.begin(), counts.end(), 0.0), 253);
  EXPECT_EQ(before, Snapshot(source.get()));
}

}  // namespace
