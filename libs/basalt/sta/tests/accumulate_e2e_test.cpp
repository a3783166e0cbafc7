// End to end: a three-layer 1000 x 1000 stack accumulated in 256 x 256
// blocks (windows of the full layers) with masks and excluded values, then
// finished, against a reference computed over all pixels at once by the
// same rules: the excluded values clear a single shared mask by layer 0's
// values only (a mask per layer by each layer's own), the extremes and the
// histograms take each layer's mask, the masked covariance pass sets every
// layer's count and sums to the pixels all masks let in, the median ranks
// come from that count.
#include "accumulate_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace sta_test;

// The side is not a multiple of the block, so blocks start at 0, 256, 512 and 768 and the last row
// and column of blocks are only 1000 - 768 = 232 wide. That brings partial blocks into the test.
constexpr int32_t kSide = 1000, kBlock = 256, kLayers = 3;

// A window keeper.
using WindowPtr = BaseDataPtr;

// Extremes, median bins and mode come from each layer's own mask. Count, mean, deviation and
// covariance come from the pixels that all layers let in, so count is the same number for each
// layer.
struct Reference {
  double count[kLayers], minimum[kLayers], maximum[kLayers], mean[kLayers], stddev[kLayers];
  double median[kLayers], mode[kLayers], covariance[kLayers][kLayers];
};

// Anything that is not U16 is read as float, so layers must be U16 or F32.
double ValueOf(Kgda_BaseData *layer, int32_t r, int32_t c) {
  return layer->datatype == KGDA_TYPE_U16 ? double(gda_test::Get<uint16_t>(layer, r, c))
                                          : double(gda_test::Get<float>(layer, r, c));
}

double LowEdge(Kdsc_BinFunction *bf, int32_t bin) {
  double low = 0, high = 0;
  kdsc_BinFunctionApplyInverse(bf, bin, &low, &high, nullptr);
  return low;
}

// The reference over all pixels. masks: one shared or one per layer (the
// original bytes, before any value is excluded).
Reference Compute(std::vector<Kgda_BaseData *> layers, std::vector<Kgda_BaseData *> masks,
                  const std::vector<double> &excluded, Kdsc_BinFunction *bf) {
  const bool shared = masks.size() == 1;
  const bool floating = layers[0]->datatype == KGDA_TYPE_F32;
  auto isExcluded = [&](double v) {
    // NaN never compares equal, so std::find could not match it even if it were in the list.
    if (floating && std::isnan(v)) return true;
    return std::find(excluded.begin(), excluded.end(), v) != excluded.end();
  };
  // in[i][p]: layer i's mask after the excluded values.
  std::vector<std::vector<uint8_t>> in(kLayers, std::vector<uint8_t>(size_t(kSide) * kSide));
  for (int32_t i = 0; i < kLayers; ++i)
    for (int32_t r = 0; r < kSide; ++r)
      for (int32_t c = 0; c < kSide; ++c) {
        Kgda_BaseData *m = masks[shared ? 0 : i];
        // With one shared mask, layer 0's value decides for all layers: a pixel holding 205 in
        // layer 1 stays in unless layer 0 holds an excluded value there.
        const double tested = ValueOf(layers[shared ? 0 : i], r, c);
        in[i][size_t(r) * kSide + c] = gda_test::Get<uint8_t>(m, r, c) != 0 && !isExcluded(tested);
      }
  Reference ref{};
  const int32_t bins = kdsc_BinFunctionBinCount(bf);
  long double n = 0, sums[kLayers] = {}, products[kLayers][kLayers] = {};
  std::vector<std::vector<double>> histograms(kLayers, std::vector<double>(size_t(bins), 0.0));
  for (int32_t i = 0; i < kLayers; ++i) {
    // Starting from the infinities lets the first pixel let in replace both extremes.
    ref.minimum[i] = std::numeric_limits<double>::infinity();
    ref.maximum[i] = -std::numeric_limits<double>::infinity();
  }
  for (int32_t r = 0; r < kSide; ++r)
    for (int32_t c = 0; c < kSide; ++c) {
      const size_t p = size_t(r) * kSide + c;
      bool all = true;
      double v[kLayers];
      for (int32_t i = 0; i < kLayers; ++i) {
        v[i] = ValueOf(layers[i], r, c);
        // This must come before the continue below, so that a layer that is masked out still
        // clears the flag while the other layers go on updating their own extremes and histograms.
        all = all && in[i][p];
        if (!in[i][p]) continue;
        ref.minimum[i] = std::min(ref.minimum[i], v[i]);
        ref.maximum[i] = std::max(ref.maximum[i], v[i]);
        // A bin number outside the range is counted in the nearest end bin, not dropped.
        const int b = std::clamp(kdsc_BinFunctionApply(bf, v[i], nullptr), 0, bins - 1);
        histograms[size_t(i)][size_t(b)] += 1;
      }
      if (!all) continue;
      n += 1;
      for (int32_t i = 0; i < kLayers; ++i) {
        sums[i] += v[i];
        for (int32_t j = 0; j < kLayers; ++j) products[i][j] += static_cast<long double>(v[i]) * v[j];
      }
    }
  for (int32_t i = 0; i < kLayers; ++i) {
    ref.count[i] = double(n);
    // The divisions here and below need at least two pixels that all masks let in.
    const long double m = sums[i] / n;
    ref.mean[i] = double(m);
    // The sample deviation from raw sums: for 1, 2, 3 the squares add up to 14, less 3 * 2 * 2
    // leaves 2, and over n - 1 = 2 that gives 1.
    ref.stddev[i] = double(std::sqrt((products[i][i] - n * m * m) / (n - 1)));
    // Median ranks and the mode by the finishing rules.
    const double r1 = std::ceil(double(n) * 0.5), r2 = std::ceil((double(n) + 1) * 0.5);
    // The two ranks differ only for an even count: n = 4 gives 2 and 3, n = 5 gives 3 twice. Both
    // are found, because a layer's histogram holds at least the n pixels shared by all layers.
    int32_t low = -1, high = -1, mode = 0;
    double before = 0;
    for (int32_t b = 0; b < bins; ++b) {
      const double k = histograms[size_t(i)][size_t(b)];
      // The strict comparison keeps the lowest bin when several have the same count.
      if (k > histograms[size_t(i)][size_t(mode)]) mode = b;
      if (low < 0 && before + k >= r1) low = b;
      if (high < 0 && before + k >= r2) high = b;
      before += k;
    }
    // The median is made of bin edges, not pixel values, so it is only as fine as the bins.
    ref.median[i] = (LowEdge(bf, low) + LowEdge(bf, high)) * 0.5;
    ref.mode[i] = LowEdge(bf, mode);
    // The factor n / (n - 1) turns the population covariance into the sample one, so the diagonal
    // agrees with the squared deviation above.
    for (int32_t j = 0; j < kLayers; ++j)
      ref.covariance[i][j] = double((products[i][j] / n - (sums[i] / n) * (sums[j] / n)) * n / (n - 1));
  }
  return ref;
}

// Accumulates the layers in blocks of windows and finishes the stack.
AllStatsStackPtr Accumulate(const std::vector<Kgda_BaseData *> &layers, const std::vector<Kgda_BaseData *> &masks,
                            const std::vector<double> &excluded, Kdsc_BinFunction *bf) {
  AllStatsStackPtr s = Accumulators(kLayers, bf, true);
  // release() gives up the table, leaving the stack with the pointer.
  s->excludedValues = Column(KGDA_TYPE_F64, excluded).release();
  for (int32_t r = 0; r < kSide; r += kBlock)
    for (int32_t c = 0; c < kSide; c += kBlock) {
      const int32_t rows = std::min(kBlock, kSide - r), columns = std::min(kBlock, kSide - c);
      // Owns the windows; the two lists below hold bare pointers into it, so it has to live until
      // the block has been accumulated.
      std::vector<WindowPtr> kept;
      std::vector<Kgda_BaseData *> windows, maskWindows;
      for (Kgda_BaseData *l : layers) {
        kept.emplace_back(kgda_BaseDataDerived(l, r, c, rows, columns, nullptr));
        windows.push_back(kept.back().get());
      }
      for (Kgda_BaseData *m : masks) {
        kept.emplace_back(kgda_BaseDataDerived(m, r, c, rows, columns, nullptr));
        maskWindows.push_back(kept.back().get());
      }
      Blocks blocks(windows, maskWindows);
      Slot err;
      ksta_AllStatsAccumulate(s.get(), blocks.get(), &err);
      EXPECT_FALSE(err) << Chain(err);
    }
  Slot err;
  // Finishing comes once, after the last block, because it works on the totals of all of them.
  ksta_AllStatsStackFinish(s.get(), &err);
  EXPECT_FALSE(err) << Chain(err);
  return s;
}

void ExpectClose(double actual, double expected, const char *what, int32_t i) {
  // The tolerance is relative above 1 and absolute below: 5e-7 for an expected 500, 1e-9 for 0.2.
  EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what << " of layer " << i;
}

void Compare(const Ksta_AllStatsStack *s, const Reference &ref) {
  for (int32_t i = 0; i < kLayers; ++i) {
    const Ksta_Statistics *st = s->allStats[i]->statistics;
    // Count, extremes, median and mode involve no rounded sums, so they must match exactly; the
    // values built from sums get a tolerance.
    EXPECT_EQ(s->allStats[i]->count, ref.count[i]) << i;
    EXPECT_EQ(st->minimum, ref.minimum[i]) << i;
    EXPECT_EQ(st->maximum, ref.maximum[i]) << i;
    EXPECT_EQ(st->median, ref.median[i]) << i;
    EXPECT_EQ(st->mode, ref.mode[i]) << i;
    ExpectClose(st->mean, ref.mean[i], "mean", i);
    ExpectClose(st->stddev, ref.stddev[i], "deviation", i);
    // The label packs both indices: 12 means layers 1 and 2.
    for (int32_t j = 0; j < kLayers; ++j)
      ExpectClose(gda_test::Get<double>(s->covariance, i, j), ref.covariance[i][j], "covariance", i * 10 + j);
  }
}

// Pixels from a fixed mixing of position and layer, in 0 .. range - 1.
uint32_t Mix(int32_t layer, int32_t r, int32_t c) {
  // Unsigned arithmetic wraps, so the result is the same on every run. It spans the full 32 bits,
  // and callers reduce it with %.
  uint32_t x = uint32_t(r) * 2654435761u ^ uint32_t(c) * 40503u ^ uint32_t(layer + 1) * 97u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  return x ^ (x >> 15);
}

// About one pixel in ten is masked out. The same salt gives the same bytes, which the tests use to
// make a second, equal mask.
BaseDataPtr MaskOf(int32_t salt) {
  BaseDataPtr m = gda_test::Make(kSide, kSide, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  for (int32_t r = 0; r < kSide; ++r)
    for (int32_t c = 0; c < kSide; ++c) gda_test::Put<uint8_t>(m.get(), r, c, uint8_t(Mix(salt, r, c) % 10 != 0));
  return m;
}

TEST(AllStatsEndToEnd, U16StackWithASharedMaskAndExcludedValues) {
  std::vector<BaseDataPtr> kept;
  std::vector<Kgda_BaseData *> layers;
  // Layer i holds values from 100 * i to 100 * i + 999, so 0 and 7 can occur in layer 0 only.
  for (int32_t i = 0; i < kLayers; ++i) {
    kept.push_back(gda_test::Make(kSide, kSide, KGDA_TYPE_U16, KGDA_RASTER_OBJECT));
    for (int32_t r = 0; r < kSide; ++r)
      for (int32_t c = 0; c < kSide; ++c)
        gda_test::Put<uint16_t>(kept.back().get(), r, c, uint16_t(Mix(i, r, c) % 1000 + 100 * i));
    layers.push_back(kept.back().get());
  }
  // Accumulating clears excluded pixels in the mask it is given, so the reference reads a separate
  // copy.
  BaseDataPtr mask = MaskOf(7), original = MaskOf(7);
  BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(0, 65536, nullptr));
  const std::vector<double> excluded = {0, 7, 205};  // 205 occurs in layers 1 and 2 only
  const Reference ref = Compute(layers, {original.get()}, excluded, bf.get());
  AllStatsStackPtr s = Accumulate(layers, {mask.get()}, excluded, bf.get());
  Compare(s.get(), ref);
  // The shared-mask rule: layer 1 keeps its pixels of value 205.
  EXPECT_LE(s->allStats[1]->statistics->minimum, 205);
}

TEST(AllStatsEndToEnd, F32StackWithNaNPixelsAndAMaskPerLayer) {
  std::vector<BaseDataPtr> kept, masks, originals;
  std::vector<Kgda_BaseData *> layers, maskList, originalList;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int32_t i = 0; i < kLayers; ++i) {
    kept.push_back(gda_test::Make(kSide, kSide, KGDA_TYPE_F32, KGDA_RASTER_OBJECT));
    for (int32_t r = 0; r < kSide; ++r)
      for (int32_t c = 0; c < kSide; ++c) {
        const uint32_t x = Mix(i, r, c);
        // Values are multiples of 0.25 up to 999.75, which float holds exactly, so the excluded
        // 0.25 (remainder 1) and 512 (remainder 2048) match by plain equality.
        gda_test::Put<float>(kept.back().get(), r, c, x % 97 == 0 ? nan : float(x % 4000) / 4.0f);
      }
    layers.push_back(kept.back().get());
    // A different salt for each layer makes the masks differ, so the pixels shared by all layers
    // are fewer than those of any one layer.
    masks.push_back(MaskOf(20 + i));
    originals.push_back(MaskOf(20 + i));
    maskList.push_back(masks.back().get());
    originalList.push_back(originals.back().get());
  }
  BinFunctionPtr bf(kdsc_BinFunctionCreateLinear(0, 1000, 256, nullptr));
  const std::vector<double> excluded = {0.25, 512};
  const Reference ref = Compute(layers, originalList, excluded, bf.get());
  AllStatsStackPtr s = Accumulate(layers, maskList, excluded, bf.get());
  Compare(s.get(), ref);
}

}  // namespace
