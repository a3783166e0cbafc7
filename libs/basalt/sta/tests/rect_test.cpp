// Block accumulation kernels: statistics, covariance sums and histogram
// counts of one block, with and without a mask, and their tables.
#include "kdsc_binfunction.h"
#include "kgda_convert.h"
#include "ksta.h"
#include "ksta_rect.h"
#include "sta_test_support.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using gda_test::Get;
using gda_test::Make;
using gda_test::Put;
using sta_test::BaseDataPtr;
using sta_test::Bits;
using sta_test::Describe;
using sta_test::Filled;
using sta_test::Mask;
using sta_test::Slot;
using sta_test::Snapshot;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using sta_test::AllStatsPtr;
using StackPtr = sta_test::AllStatsStackPtr;
using HistogramPtr = sta_test::StatsHistogramPtr;
using sta_test::BinFunctionPtr;

// Builds an accumulator in a chosen running state. While blocks are being added, mean holds the
// plain sum and stddev the sum of squares, so seeds are given in that form. ASSERT cannot be used
// in a function that returns a value, so callers check the pointer themselves.
AllStatsPtr Accumulator(double count, Ksta_Statistics seed) {
  Slot err;
  AllStatsPtr a(ksta_AllStatsCreate(0, nullptr, &err));
  EXPECT_TRUE(a) << Describe(err);
  if (a) {
    a->count = count;
    *a->statistics = seed;
  }
  return a;
}

const Ksta_RectAccumStatsFunction *Stats() { return kmsc_AddressOf_ksta_FeatureRectAccumStats(); }
const Ksta_AoiFeatRectAccumStatsFunction *AoiStats() { return kmsc_AddressOf_ksta_AoiFeatRectAccumStats(); }
// Returns the address of a table slot, not the kernel, so callers dereference once more. The row
// is a bin function type and may be -1, which means the table has a row in front of the one its
// address names.
const Ksta_RectAccumHistogramFunction *HistogramKernel(int type, Kgda_PixelType t) {
  return &(*kmsc_AddressOf_ksta_FeatureRectAccumHistogram())[type][t];
}
const Ksta_AoiFeatRectAccumHistogramFunction *AoiHistogramKernel(int type, Kgda_PixelType t) {
  return &(*kmsc_AddressOf_ksta_AoiFeatRectAccumHistogram())[type][t];
}

// ---- Tables ----

TEST(RectTables, SharedMembersRowsAndEmptySlots) {
  const auto *stats = Stats();
  const auto *aoiStats = AoiStats();
  const auto *cov = kmsc_AddressOf_ksta_FeatureRectAccumCovariance();
  const auto *aoiCov = kmsc_AddressOf_ksta_AoiFeatRectAccumCovariance();
  // Asking twice must give the same table, so callers may keep the pointer.
  EXPECT_EQ(stats, Stats());
  // The types narrower than a byte have no kernels of their own and share the one for U8, in both
  // forms and for both statistics and covariance.
  for (int t = KGDA_TYPE_U1; t <= KGDA_TYPE_U4; ++t) {
    EXPECT_EQ(stats[t], stats[KGDA_TYPE_U8]);
    EXPECT_EQ(aoiStats[t], aoiStats[KGDA_TYPE_U8]);
    EXPECT_EQ(cov[t], cov[KGDA_TYPE_U8]);
    EXPECT_EQ(aoiCov[t], aoiCov[KGDA_TYPE_U8]);
  }
  for (int t = KGDA_TYPE_U8; t < KGDA_TYPE_STRING; ++t) {
    EXPECT_NE(stats[t], nullptr);
    EXPECT_NE(cov[t], nullptr);
    // Neighbouring types from U8 upwards must differ, which catches a slot filled with the kernel
    // of the type before it.
    if (t > KGDA_TYPE_U8) {
      EXPECT_NE(stats[t], stats[t - 1]);
    }
  }
  EXPECT_EQ(stats[KGDA_TYPE_STRING], nullptr);
  EXPECT_EQ(aoiStats[KGDA_TYPE_STRING], nullptr);
  EXPECT_EQ(cov[KGDA_TYPE_STRING], nullptr);
  EXPECT_EQ(aoiCov[KGDA_TYPE_STRING], nullptr);

  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form ? "masked" : "unmasked");
    // The masked and unmasked kernels have different signatures, so both are cast to a plain
    // pointer to let one set of checks compare them.
    auto at = [&](int type, int t) -> const void * {
      return form ? reinterpret_cast<const void *>(*AoiHistogramKernel(type, Kgda_PixelType(t)))
                  : reinterpret_cast<const void *>(*HistogramKernel(type, Kgda_PixelType(t)));
    };
    for (int t = 0; t < KGDA_NUM_PIXEL_TYPES; ++t) {
      // Rows -1, 1, 2 and 3 are the generic row.
      EXPECT_EQ(at(-1, t), at(1, t));
      EXPECT_EQ(at(2, t), at(1, t));
      EXPECT_EQ(at(3, t), at(1, t));
      // Strings have no kernel in either row. Types up to S16 have a direct kernel distinct from
      // the generic one; for wider types row 0 simply repeats the generic kernel, so picking a row
      // by bin function type works for them too.
      if (t == KGDA_TYPE_STRING) {
        EXPECT_EQ(at(0, t), nullptr);
        EXPECT_EQ(at(1, t), nullptr);
      } else if (t <= KGDA_TYPE_S16) {
        EXPECT_NE(at(0, t), at(1, t)) << t;
      } else {
        EXPECT_EQ(at(0, t), at(1, t)) << t;
      }
    }
    EXPECT_EQ(at(0, KGDA_TYPE_U1), at(0, KGDA_TYPE_U8));
    EXPECT_EQ(at(1, KGDA_TYPE_U2), at(1, KGDA_TYPE_U8));
  }
}

// ---- Statistics ----

struct StatsCase {
  const char *name;
  bool masked;
  Kgda_PixelType type;
  int32_t rows, columns;
  std::vector<double> values;  // real parts (complex: pairs re, im)
  std::vector<uint8_t> mask;
  // Count before the call. Zero means nothing has been accumulated yet, so the seed's extremes are
  // ignored and the first element used replaces them.
  double count;
  Ksta_Statistics seed;  // minimum, maximum, mean (sum), median, mode, stddev (sum of squares)
  double wantCount, wantMin, wantMax, wantSum, wantSquares;
};

// Builds a block by converting doubles to the pixel type, one element at a time, through the
// element's address so that row padding is respected. With 3 columns, i = 4 lands in row 1, column
// 1. The list must hold rows * columns values, or twice as many for complex types.
BaseDataPtr BlockOf(Kgda_PixelType type, int32_t rows, int32_t columns, const std::vector<double> &values) {
  BaseDataPtr b = Make(rows, columns, type, KGDA_RASTER_OBJECT);
  const bool complex = type == KGDA_TYPE_C64 || type == KGDA_TYPE_C128;
  for (int32_t i = 0; i < rows * columns; ++i) {
    const int32_t r = i / columns, c = i % columns;
    if (complex) {
      double parts[2] = {values[2 * size_t(i)], values[2 * size_t(i) + 1]};
      // A complex element is written as two reals of its component type, F32 for C64 and F64 for
      // C128, hence the count of 2.
      kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][type == KGDA_TYPE_C64 ? KGDA_TYPE_F32 : KGDA_TYPE_F64](
          parts, gda_test::At(b.get(), r, c), 2);
    } else {
      double v = values[size_t(i)];
      kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][type](&v, gda_test::At(b.get(), r, c), 1);
    }
  }
  return b;
}

TEST(RectStats, EdgeListsOfBothForms) {
  const Ksta_Statistics zero{0, 0, 0, 0, 0, 0};
  // For the fresh u8 block, 7 + 3 + 9 = 19 and 49 + 9 + 81 = 139. With stored totals the block is
  // added on top: 0 and 8 onto sum 20 and squares 50 give 28 and 114, and count 10 becomes 12.
  // Complex elements enter as magnitudes, so (3, 4) counts as 5. The values at the ends of each
  // integer range would give wrong extremes if a kernel compared them with the wrong signedness.
  const StatsCase cases[] = {
      {"fresh u8", false, KGDA_TYPE_U8, 1, 3, {7, 3, 9}, {}, 0, zero, 3, 3, 9, 19, 139},
      {"NaN reaches the sums; the next element replaces a NaN extreme",
       false,
       KGDA_TYPE_F64,
       1,
       3,
       {2, kNaN, 5},
       {},
       0,
       zero,
       3,
       5,
       5,
       kNaN,
       kNaN},
      {"stored extremes with a count",
       false,
       KGDA_TYPE_S16,
       1,
       2,
       {0, 8},
       {},
       10,
       {1, 4, 20, 0, 0, 50},
       12,
       0,
       8,
       28,
       114},
      {"c64 magnitude", false, KGDA_TYPE_C64, 1, 1, {3, 4}, {}, 0, zero, 1, 5, 5, 5, 25},
      {"c128 magnitude with a seed",
       false,
       KGDA_TYPE_C128,
       1,
       2,
       {3, 4, 0, -2},
       {},
       1,
       {1, 1, 1, 0, 0, 1},
       3,
       1,
       5,
       8,
       30},
      {"masked first pass", true, KGDA_TYPE_U8, 1, 3, {5, 3, 9}, {0, 1, 1}, 0, zero, 2, 3, 9, 12, 90},
      {"masked second block", true, KGDA_TYPE_U8, 1, 2, {1, 10}, {1, 1}, 2, {3, 9, 12, 0, 0, 90}, 4, 1, 10, 23, 191},
      {"masked all zero, count 0: nothing changes",
       true,
       KGDA_TYPE_F32,
       1,
       2,
       {1, 2},
       {0, 0},
       0,
       {-7, 7, 1, 0, 0, 2},
       0,
       -7,
       7,
       1,
       2},
      {"masked all zero with a count: nothing changes",
       true,
       KGDA_TYPE_U16,
       1,
       2,
       {1, 2},
       {0, 0},
       5,
       {-7, 7, 1, 0, 0, 2},
       5,
       -7,
       7,
       1,
       2},
      {"masked NaN first seeds, 2 replaces",
       true,
       KGDA_TYPE_F64,
       1,
       2,
       {kNaN, 2},
       {1, 1},
       0,
       zero,
       2,
       2,
       2,
       kNaN,
       kNaN},
      {"masked c64", true, KGDA_TYPE_C64, 1, 2, {3, 4, 6, 8}, {1, 0}, 0, zero, 1, 5, 5, 5, 25},
      {"unsigned u32 top value",
       false,
       KGDA_TYPE_U32,
       1,
       2,
       {4294967295.0, 1},
       {},
       0,
       zero,
       2,
       1,
       4294967295.0,
       4294967296.0,
       18446744065119617026.0},
      {"signed s32 with a NaN stored maximum",
       false,
       KGDA_TYPE_S32,
       1,
       2,
       {-5, 3},
       {},
       1,
       {0, kNaN, 0, 0, 0, 0},
       3,
       -5,
       3,
       -2,
       34},
      {"u16 extremes across the top bit",
       false,
       KGDA_TYPE_U16,
       1,
       9,
       {32768, 32767, 65535, 0, 1, 2, 3, 4, 5},
       {},
       0,
       zero,
       9,
       0,
       65535,
       131085,
       6442254393.0},
      {"s16 extremes at both ends",
       false,
       KGDA_TYPE_S16,
       1,
       9,
       {-32768, 32767, -1, 0, 1, 2, 3, 4, 5},
       {},
       0,
       zero,
       9,
       -32768,
       32767,
       13,
       2147418169.0},
      {"u8 extremes at both ends",
       false,
       KGDA_TYPE_U8,
       1,
       17,
       {255, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2},
       {},
       0,
       zero,
       17,
       0,
       255,
       271,
       65043},
      {"fractional seed takes the long double walk",
       false,
       KGDA_TYPE_U8,
       2,
       2,
       {1, 2, 3, 4},
       {},
       4,
       {0.5, 4.5, 0.25, 0, 0, 0.5},
       8,
       0.5,
       4.5,
       10.25,
       30.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr b = BlockOf(c.type, c.rows, c.columns, c.values);
    ASSERT_TRUE(b);
    const auto before = Snapshot(b.get());
    AllStatsPtr a = Accumulator(c.count, c.seed);
    ASSERT_TRUE(a);
    // The pointer starts out as its own address, a non-null value that must never be followed. A
    // kernel that left the error argument alone would therefore fail the null check below, which a
    // slot starting out empty would not reveal.
    Kerr_ErrorReport *err = reinterpret_cast<Kerr_ErrorReport *>(&err);  // must be cleared
    if (c.masked) {
      BaseDataPtr m = Mask(c.rows, c.columns, c.mask);
      AoiStats()[c.type](a.get(), b.get(), m.get(), &err);
    } else {
      Stats()[c.type](a.get(), b.get(), &err);
    }
    EXPECT_EQ(err, nullptr);
    const Ksta_Statistics &s = *a->statistics;
    // Results are compared bit for bit, so a different rounding or a zero of the other sign fails
    // as well.
    EXPECT_EQ(Bits(a->count), Bits(c.wantCount));
    EXPECT_EQ(Bits(s.minimum), Bits(c.wantMin)) << s.minimum;
    EXPECT_EQ(Bits(s.maximum), Bits(c.wantMax)) << s.maximum;
    // NaN sums are tested only for being NaN, because the sign and payload bits of a computed NaN
    // are not part of the rules.
    if (std::isnan(c.wantSum)) EXPECT_TRUE(std::isnan(s.mean));
    else EXPECT_EQ(Bits(s.mean), Bits(c.wantSum)) << s.mean;
    if (std::isnan(c.wantSquares)) EXPECT_TRUE(std::isnan(s.stddev));
    else EXPECT_EQ(Bits(s.stddev), Bits(c.wantSquares)) << s.stddev;
    // The median is not an accumulated value, so the kernels must carry it through unchanged.
    EXPECT_EQ(s.median, c.seed.median);
    EXPECT_EQ(before, Snapshot(b.get()));
  }
}

TEST(RectStats, WithoutAStatisticsRecordNothingChanges) {
  BaseDataPtr b = BlockOf(KGDA_TYPE_U8, 1, 2, {1, 2});
  BaseDataPtr m = Mask(1, 2, {1, 1});
  // The accumulator has a count but no statistics record. Both forms must then return without
  // counting, although both elements are selected by the mask.
  Ksta_AllStats a{3.0, nullptr, nullptr, nullptr};
  Slot err;
  Stats()[KGDA_TYPE_U8](&a, b.get(), &err);
  AoiStats()[KGDA_TYPE_U8](&a, b.get(), m.get(), &err);
  EXPECT_EQ(a.count, 3.0);
}

// A plain long double reference of the statistics rules.
template <class V>
void ReferenceStats(const Kgda_BaseData *b, const Kgda_BaseData *mask, double &count, Ksta_Statistics &s) {
  // Totals are carried in long double and rounded to double once at the end of the call. Adding in
  // double throughout, or rounding at a different point, could change the last bits, and the
  // comparison is exact.
  long double sum = s.mean, squares = s.stddev, hi = s.maximum, lo = s.minimum;
  // A zero count makes the first selected element the start of both extremes; otherwise the stored
  // ones are carried on.
  bool seeded = count != 0.0;
  double n = 0;
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c) {
      // Any nonzero mask byte selects the element, not just 1.
      if (mask && !Get<uint8_t>(mask, r, c)) continue;
      const long double v = Get<V>(b, r, c);
      if (!seeded) hi = lo = v, seeded = true;
      // The negated comparisons decide what NaN does. For 2, NaN, 5, NaN replaces 2 because NaN <
      // 2 is false, then 5 replaces NaN because 5 < NaN is false, so both extremes end at 5.
      // Writing v >= hi instead would keep NaN out.
      if (!(v < hi)) hi = v;
      if (!(v > lo)) lo = v;
      squares += v * v;
      sum += v;
      n += 1;
    }
  // With a zero count and nothing selected there is no extreme to store, so the record keeps what
  // it had.
  if (!seeded) return;
  s = {double(lo), double(hi), double(sum), s.median, s.mode, double(squares)};
  // The product is taken in double, so a large block cannot overflow a 32-bit integer.
  count += mask ? n : double(b->numrows) * b->numcolumns;
}

// Checks the kernels of one real type against ReferenceStats on a window inside a larger layer,
// fresh and seeded, with and without a mask.
template <class V>
void RandomStats(Kgda_PixelType type, std::mt19937 &rng) {
  SCOPED_TRACE(kgda_PixelNameFromType(type) ? std::string(basalt_test::Narrow(kgda_PixelNameFromType(type))) : "");
  // A window of 37 x 301 into a 40 x 320 layer, and a mask window.
  BaseDataPtr layer = Make(40, 320, type, KGDA_RASTER_OBJECT);
  BaseDataPtr maskLayer = Make(40, 320, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  // The whole layer is filled, including the cells around the window, so a kernel that ignored the
  // pitch or ran past the window's edge would pick up foreign values and fail.
  for (int32_t r = 0; r < 40; ++r)
    for (int32_t c = 0; c < 320; ++c) {
      V v;
      if constexpr (std::is_integral_v<V>) {
        // The cast cuts a 32-bit random number down to the type, so integers of the full range
        // occur, negative ones included for signed types.
        v = V(rng());
      } else {
        v = V(real(rng));
      }
      Put<V>(layer.get(), r, c, v);
      // About a third of the mask is zero and the rest holds arbitrary bytes, so a kernel that
      // tested for 1, or multiplied by the mask, would be caught.
      Put<uint8_t>(maskLayer.get(), r, c, uint8_t(rng() % 3 == 0 ? 0 : rng()));
    }
  // These are shallow copies that point into the layers' pixels, so the layers must outlive them
  // and the copies own nothing.
  Kgda_BaseData window = *layer, maskWindow = *maskLayer;
  // Moves the start one row down and three elements right while the pitch stays that of the full
  // layer. The window covers rows 1 to 37 and columns 3 to 303. For the mask an element is one
  // byte, so its shift is 3 bytes.
  window.dataStart += layer->pitch + 3 * sizeof(V);
  window.numrows = 37;
  window.numcolumns = 301;
  window.numelements = 37 * 301;
  window.derivedFlag = 1;
  maskWindow.dataStart += maskLayer->pitch + 3;
  maskWindow.numrows = 37;
  maskWindow.numcolumns = 301;
  maskWindow.derivedFlag = 1;
  // The three seeds are paired by index with the counts: a fresh start, whole-number totals, and
  // fractional totals. The last two matter separately because a sum of integers may be kept in
  // integers only while the stored total is whole.
  const Ksta_Statistics seeds[] = {{0, 0, 0, 0, 0, 0}, {-3, 9, 1e6, 0, 0, 4e9}, {-3, 9, 0.5, 0, 0, 1.25}};
  const double counts[] = {0, 10, 10};
  for (int form = 0; form < 2; ++form)
    for (size_t k = 0; k < std::size(seeds); ++k) {
      SCOPED_TRACE(std::to_string(form) + "/" + std::to_string(k));
      AllStatsPtr a = Accumulator(counts[k], seeds[k]);
      double wantCount = counts[k];
      Ksta_Statistics want = seeds[k];
      Slot err;
      // The second pass starts from the totals and the nonzero count of the first, so carrying a
      // state from block to block is tested too.
      for (int pass = 0; pass < 2; ++pass) {
        if (form) {
          AoiStats()[type](a.get(), &window, &maskWindow, &err);
          ReferenceStats<V>(&window, &maskWindow, wantCount, want);
        } else {
          Stats()[type](a.get(), &window, &err);
          ReferenceStats<V>(&window, nullptr, wantCount, want);
        }
      }
      EXPECT_EQ(Bits(a->count), Bits(wantCount));
      EXPECT_EQ(Bits(a->statistics->mean), Bits(want.mean));
      EXPECT_EQ(Bits(a->statistics->stddev), Bits(want.stddev));
      EXPECT_EQ(Bits(a->statistics->minimum), Bits(want.minimum));
      EXPECT_EQ(Bits(a->statistics->maximum), Bits(want.maximum));
    }
}

TEST(RectStats, RandomWindowsMatchThePlainRules) {
  // One generator with a fixed seed is passed through the calls, so runs repeat exactly, but
  // adding or moving a call changes the data of those after it.
  std::mt19937 rng(57);
  RandomStats<uint8_t>(KGDA_TYPE_U8, rng);
  RandomStats<int8_t>(KGDA_TYPE_S8, rng);
  RandomStats<uint16_t>(KGDA_TYPE_U16, rng);
  RandomStats<int16_t>(KGDA_TYPE_S16, rng);
  RandomStats<uint32_t>(KGDA_TYPE_U32, rng);
  RandomStats<int32_t>(KGDA_TYPE_S32, rng);
  RandomStats<float>(KGDA_TYPE_F32, rng);
  RandomStats<double>(KGDA_TYPE_F64, rng);
}

// ---- Covariance ----

struct StackFixture {
  StackPtr acc;
  std::vector<BaseDataPtr> layers;
  // Borrowed pointers to the blocks in layers; the stack in turn points into this vector.
  std::vector<Kgda_BaseData *> pointers;
  Kgda_BaseDataStack stack{};
  StackFixture(Kgda_PixelType type, int32_t rows, int32_t columns, const std::vector<std::vector<double>> &values) {
    Slot err;
    acc.reset(ksta_AllStatsStackCreate(int32_t(values.size()), 0, nullptr, &err));
    EXPECT_TRUE(acc) << Describe(err);
    for (const auto &v : values) {
      layers.push_back(BlockOf(type, rows, columns, v));
      pointers.push_back(layers.back().get());
    }
    // Set only after the loop, because a growing vector may move its array and leave an earlier
    // pointer dangling.
    stack = {int32_t(values.size()), 1, pointers.data(), nullptr};
  }
  // The first index steps by 8-byte doubles within a row and the second steps by whole rows, so
  // Cov(0, 1) is the first cell of the second row. The pitch is used because rows may be padded.
  double &Cov(int i, int j) {
    return *reinterpret_cast<double *>(acc->covariance->dataStart + ptrdiff_t{j} * acc->covariance->pitch +
                                       ptrdiff_t{i} * 8);
  }
  double Sum(int i) { return reinterpret_cast<double *>(acc->layerSums->dataStart)[i]; }
};

// Form 0 is unmasked, form 1 has a mask that selects both pixels and must give the same
// covariance, and form 2 selects only the first pixel.
TEST(RectCovariance, TriangleSumsAndCountOfBothForms) {
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    StackFixture f(KGDA_TYPE_U8, 1, 2, {{1, 2}, {3, 4}});
    ASSERT_TRUE(f.acc);
    f.Cov(1, 0) = -1;  // the lower triangle is not touched
    // A marker that tells the two forms apart: the unmasked kernel leaves the 9, while the masked
    // one replaces it with its own count rather than adding to it.
    f.acc->allStats[0]->count = 9;
    const auto before = Snapshot(f.layers[0].get());
    Kerr_ErrorReport *err = reinterpret_cast<Kerr_ErrorReport *>(&err);
    BaseDataPtr m = Mask(1, 2, form == 2 ? std::vector<uint8_t>{1, 0} : std::vector<uint8_t>{1, 1});
    if (form == 0) kmsc_AddressOf_ksta_FeatureRectAccumCovariance()[KGDA_TYPE_U8](f.acc.get(), &f.stack, &err);
    else kmsc_AddressOf_ksta_AoiFeatRectAccumCovariance()[KGDA_TYPE_U8](f.acc.get(), &f.stack, m.get(), &err);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(f.Cov(1, 0), -1);
    EXPECT_EQ(before, Snapshot(f.layers[0].get()));
    // With layers (1, 2) and (3, 4) the products are 1 + 4 = 5, 3 + 8 = 11 and 9 + 16 = 25, and
    // the sums are 3 and 7. With only the first pixel they are 1, 3 and 9.
    if (form < 2) {
      EXPECT_EQ(f.acc->covarianceCount, 2);
      EXPECT_EQ(f.Cov(0, 0), 5);
      EXPECT_EQ(f.Cov(0, 1), 11);
      EXPECT_EQ(f.Cov(1, 1), 25);
      EXPECT_EQ(f.Sum(0), 3);
      EXPECT_EQ(f.Sum(1), 7);
    } else {
      EXPECT_EQ(f.acc->covarianceCount, 1);
      EXPECT_EQ(f.Cov(0, 0), 1);
      EXPECT_EQ(f.Cov(0, 1), 3);
      EXPECT_EQ(f.Cov(1, 1), 9);
      EXPECT_EQ(f.Sum(0), 1);
      EXPECT_EQ(f.Sum(1), 3);
    }
    const Ksta_AllStats &a0 = *f.acc->allStats[0], &a1 = *f.acc->allStats[1];
    if (form == 0) {
      // The unmasked form leaves the layers' accumulators alone.
      EXPECT_EQ(a0.count, 9);
      EXPECT_EQ(a0.statistics->mean, 0);
    } else if (form == 1) {
      // The count is 2, not 9 + 2 = 11. The masked form copies the shared count, the layer sums
      // and the diagonal of the matrix into each layer's accumulator.
      EXPECT_EQ(a0.count, 2);
      EXPECT_EQ(a0.statistics->mean, 3);
      EXPECT_EQ(a0.statistics->stddev, 5);
      EXPECT_EQ(a1.count, 2);
      EXPECT_EQ(a1.statistics->mean, 7);
      EXPECT_EQ(a1.statistics->stddev, 25);
    } else {
      EXPECT_EQ(a0.count, 1);
      EXPECT_EQ(a1.statistics->stddev, 9);
    }
  }
}

// The magnitudes are 5 and 2, which gives 25, 10 and 4. For complex layers the masked form writes
// only the sum of squares back to a layer's accumulator, so the planted count 7 and mean 1.5 must
// survive in both forms.
TEST(RectCovariance, ComplexLayersEnterAsMagnitudesAndKeepCountAndMean) {
  for (int form = 0; form < 2; ++form) {
    StackFixture f(KGDA_TYPE_C64, 1, 1, {{3, 4}, {0, 2}});
    ASSERT_TRUE(f.acc);
    f.acc->allStats[0]->count = 7;
    f.acc->allStats[0]->statistics->mean = 1.5;
    Slot err;
    BaseDataPtr m = Mask(1, 1, {1});
    if (form == 0) kmsc_AddressOf_ksta_FeatureRectAccumCovariance()[KGDA_TYPE_C64](f.acc.get(), &f.stack, &err);
    else kmsc_AddressOf_ksta_AoiFeatRectAccumCovariance()[KGDA_TYPE_C64](f.acc.get(), &f.stack, m.get(), &err);
    EXPECT_EQ(f.Cov(0, 0), 25);
    EXPECT_EQ(f.Cov(0, 1), 10);
    EXPECT_EQ(f.Cov(1, 1), 4);
    EXPECT_EQ(f.Sum(0), 5);
    EXPECT_EQ(f.acc->allStats[0]->count, 7);
    EXPECT_EQ(f.acc->allStats[0]->statistics->mean, 1.5);
    EXPECT_EQ(f.acc->allStats[0]->statistics->stddev, form ? 25 : 0);
  }
}

template <class V>
void RandomCovariance(Kgda_PixelType type, std::mt19937 &rng) {
  SCOPED_TRACE(int(type));
  const int32_t rows = 23, columns = 71, n = 3;
  std::vector<std::vector<double>> values(n);
  std::uniform_real_distribution<double> real(-1e3, 1e3);
  for (auto &layer : values)
    for (int32_t i = 0; i < rows * columns; ++i) {
      // Values pass through V before being stored as double, so the reference multiplies exactly
      // what the kernel reads back, for float too.
      if constexpr (std::is_integral_v<V>) layer.push_back(double(V(rng())));
      else layer.push_back(double(V(real(rng))));
    }
  std::vector<uint8_t> maskBytes;
  maskBytes.reserve(static_cast<size_t>(rows) * columns);
  for (int32_t i = 0; i < rows * columns; ++i) maskBytes.push_back(uint8_t(rng() % 2));
  for (int form = 0; form < 2; ++form) {
    StackFixture f(type, rows, columns, values);
    ASSERT_TRUE(f.acc);
    f.Cov(0, 1) = 0.5;  // a fractional seed takes the long double walk
    // The starting count of 1 shows that counts are added to: the result must be 1 plus twice the
    // number of selected pixels.
    f.acc->covarianceCount = 1;
    BaseDataPtr m = Mask(rows, columns, maskBytes);
    Slot err;
    for (int pass = 0; pass < 2; ++pass) {
      if (form == 0) kmsc_AddressOf_ksta_FeatureRectAccumCovariance()[type](f.acc.get(), &f.stack, &err);
      else kmsc_AddressOf_ksta_AoiFeatRectAccumCovariance()[type](f.acc.get(), &f.stack, m.get(), &err);
    }
    double count = 1;
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t p = 0; p < rows * columns; ++p) count += form == 0 || maskBytes[size_t(p)];
    EXPECT_EQ(f.acc->covarianceCount, count);
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      // The loop starts on the diagonal, so the layer's sum is built once, when j equals i, and
      // the other pairs leave it alone.
      for (int j = i; j < n; ++j) {
        double want = (i == 0 && j == 1) ? 0.5 : 0.0;
        for (int pass = 0; pass < 2; ++pass) {
          // Each pass restarts from values rounded to double, because that is how the accumulator
          // stores them between blocks. Carrying long double across both passes would give
          // different last bits.
          long double g = want, c = sum;
          for (int32_t p = 0; p < rows * columns; ++p) {
            if (form && !maskBytes[size_t(p)]) continue;
            // The cast comes before the multiplication, so the product itself is formed in long
            // double and not rounded to double first.
            g += (long double)values[size_t(i)][size_t(p)] * values[size_t(j)][size_t(p)];
            if (i == j) c += values[size_t(i)][size_t(p)];
          }
          want = double(g);
          if (i == j) sum = double(c);
        }
        EXPECT_EQ(Bits(f.Cov(i, j)), Bits(want)) << i << "," << j;
      }
      EXPECT_EQ(Bits(f.Sum(i)), Bits(sum)) << i;
      // The layer counts started at 0, yet must equal the shared count including its starting 1,
      // which shows that they are overwritten and not added up.
      if (form) {
        EXPECT_EQ(f.acc->allStats[i]->count, count);
        EXPECT_EQ(Bits(f.acc->allStats[i]->statistics->mean), Bits(sum));
        EXPECT_EQ(Bits(f.acc->allStats[i]->statistics->stddev), Bits(f.Cov(i, i)));
      }
    }
  }
}

TEST(RectCovariance, RandomLayersMatchThePlainRules) {
  std::mt19937 rng(5757);
  RandomCovariance<uint8_t>(KGDA_TYPE_U8, rng);
  RandomCovariance<int8_t>(KGDA_TYPE_S8, rng);
  RandomCovariance<uint16_t>(KGDA_TYPE_U16, rng);
  RandomCovariance<int16_t>(KGDA_TYPE_S16, rng);
  RandomCovariance<uint32_t>(KGDA_TYPE_U32, rng);
  RandomCovariance<int32_t>(KGDA_TYPE_S32, rng);
  RandomCovariance<float>(KGDA_TYPE_F32, rng);
  RandomCovariance<double>(KGDA_TYPE_F64, rng);
}

// ---- Histograms ----

HistogramPtr WithFunction(Kdsc_BinFunction *bf) {
  Slot err;
  HistogramPtr h(ksta_HistogramCreate(kdsc_BinFunctionBinCount(bf), bf, &err));
  EXPECT_TRUE(h) << Describe(err);
  // The caller gives up the function here, whether or not creation worked. The histogram is still
  // used with it afterwards, so it has to hold a copy of its own.
  kdsc_BinFunctionDelete(bf, nullptr);
  return h;
}
// A histogram of bins rows without a bin function.
BaseDataPtr Bare(int32_t bins) { return Make(bins, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT); }

// Reads the first column of the first bins rows; bins must not exceed the rows of the histogram.
std::vector<double> CountsOf(const Kgda_BaseData *h, int32_t bins) {
  std::vector<double> out;
  out.reserve(static_cast<size_t>(bins));
  for (int32_t i = 0; i < bins; ++i) out.push_back(Get<double>(h, i, 0));
  return out;
}

struct HistogramCase {
  const char *name;
  int masked;    // 0 unmasked, 1 masked (all bytes 1 unless mask given)
  int function;  // -1 none, 0 Direct(low, bins), 1 Linear(low, high, bins)
  double low, high;
  int32_t bins;
  // Chosen separately from function, so a case can call the direct row on a histogram that has no
  // bin function.
  int row;  // row of the table used
  Kgda_PixelType type;
  std::vector<double> values;
  std::vector<uint8_t> mask;
  // Bins not listed here are expected to stay at zero.
  std::vector<std::pair<int32_t, double>> want;  // nonzero counts
};

TEST(RectHistogram, EdgeListsAndClamping) {
  // Four bins over 0 to 100 are 25 wide: 10 falls in bin 0, 99 in bin 3, and -5 and 250 are
  // clamped to the ends. Without a function, the direct row shifts signed values when the
  // histogram spans the type, so s8 -128, 0 and 127 go to 0, 128 and 255, while the generic row
  // uses them unshifted. For u4 and complex, the unmasked form takes the value itself as the bin,
  // but the masked form applies the function: with low 5, the u4 value 6 goes to bin 1.
  const HistogramCase cases[] = {
      {"linear 4 bins over 0..100, f32", 0, 1, 0, 100, 4, 1, KGDA_TYPE_F32, {-5, 10, 99, 250}, {}, {{0, 2}, {3, 2}}},
      {"the same masked", 1, 1, 0, 100, 4, 1, KGDA_TYPE_F32, {-5, 10, 99, 250}, {1, 1, 1, 0}, {{0, 2}, {3, 1}}},
      {"direct row without bin function, s8",
       0,
       -1,
       0,
       0,
       256,
       0,
       KGDA_TYPE_S8,
       {-128, 127, 0},
       {},
       {{0, 1}, {128, 1}, {255, 1}}},
      {"the same masked", 1, -1, 0, 0, 256, 0, KGDA_TYPE_S8, {-128, 127, 0}, {1, 1, 0}, {{0, 1}, {255, 1}}},
      {"direct row without bin function, s16",
       0,
       -1,
       0,
       0,
       65536,
       0,
       KGDA_TYPE_S16,
       {-32768, 32767},
       {},
       {{0, 1}, {65535, 1}}},
      {"the same masked", 1, -1, 0, 0, 65536, 0, KGDA_TYPE_S16, {-32768, 32767}, {}, {{0, 1}, {65535, 1}}},
      {"direct row without bin function, u16",
       0,
       -1,
       0,
       0,
       65536,
       0,
       KGDA_TYPE_U16,
       {0, 65535, 7},
       {},
       {{0, 1}, {7, 1}, {65535, 1}}},
      {"masked Direct 10 from 0: 12 in bin 9", 1, 0, 0, 0, 10, 0, KGDA_TYPE_U8, {12, 3}, {}, {{3, 1}, {9, 1}}},
      {"masked Direct 10 from 0: s8 -3 in bin 0", 1, 0, 0, 0, 10, 0, KGDA_TYPE_S8, {-3}, {}, {{0, 1}}},
      {"unmasked Direct 10 from 0 on s8", 0, 0, 0, 0, 10, 0, KGDA_TYPE_S8, {-3, 12, 5}, {}, {{0, 1}, {5, 1}, {9, 1}}},
      {"Direct 200 bins from 0 on u8: no wrap at 128",
       0,
       0,
       0,
       0,
       200,
       0,
       KGDA_TYPE_U8,
       {150, 199, 255},
       {},
       {{150, 1}, {199, 2}}},
      {"Direct 40000 bins from 0 on u16: no wrap",
       0,
       0,
       0,
       0,
       40000,
       0,
       KGDA_TYPE_U16,
       {39999, 50000},
       {},
       {{39999, 2}}},
      {"direct row, small histogram: clamped", 0, -1, 0, 0, 10, 0, KGDA_TYPE_U8, {200, 3}, {}, {{3, 1}, {9, 1}}},
      {"the same masked", 1, -1, 0, 0, 10, 0, KGDA_TYPE_U8, {200, 3}, {}, {{3, 1}, {9, 1}}},
      {"generic row without bin function: values as bins",
       0,
       -1,
       0,
       0,
       10,
       1,
       KGDA_TYPE_S8,
       {-3, 4, 50},
       {},
       {{0, 1}, {4, 1}, {9, 1}}},
      {"generic row without bin function, f64 truncated",
       0,
       -1,
       0,
       0,
       10,
       1,
       KGDA_TYPE_F64,
       {-0.5, 2.9, kNaN, 1e300},
       {},
       {{0, 2}, {2, 1}, {9, 1}}},
      {"u4 values are bins", 0, 0, 5, 0, 4, 0, KGDA_TYPE_U4, {0, 3, 15}, {}, {{0, 1}, {3, 2}}},
      {"masked u4 values are binned", 1, 0, 5, 0, 4, 0, KGDA_TYPE_U4, {0, 6, 15}, {}, {{0, 1}, {1, 1}, {3, 1}}},
      {"complex magnitudes are bins (unmasked)",
       0,
       1,
       0,
       100,
       10,
       1,
       KGDA_TYPE_C64,
       {3, 4, 60, 80},
       {},
       {{5, 1}, {9, 1}}},
      {"complex magnitudes are binned (masked)",
       1,
       1,
       0,
       100,
       10,
       1,
       KGDA_TYPE_C128,
       {3, 4, 60, 80, 0, 0},
       {},
       {{0, 2}, {9, 1}}},
      {"s32 through a Linear function",
       0,
       1,
       -100,
       100,
       4,
       1,
       KGDA_TYPE_S32,
       {-100, -1, 0, 99, 100},
       {},
       {{0, 1}, {1, 1}, {2, 1}, {3, 2}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const bool complex = c.type == KGDA_TYPE_C64 || c.type == KGDA_TYPE_C128;
    const int32_t n = int32_t(c.values.size()) / (complex ? 2 : 1);
    BaseDataPtr b = BlockOf(c.type, 1, n, c.values);
    ASSERT_TRUE(b);
    const auto before = Snapshot(b.get());
    // Both owners are declared outside the branches because h only borrows from whichever one is
    // filled.
    BaseDataPtr bare;
    HistogramPtr owned;
    Ksta_Histogram *h = nullptr;
    Slot err;
    if (c.function < 0) {
      bare = Bare(c.bins);
      h = bare.get();
    } else {
      owned = WithFunction(c.function == 0 ? kdsc_BinFunctionCreateDirect(c.low, c.bins, &err)
                                           : kdsc_BinFunctionCreateLinear(c.low, c.high, c.bins, &err));
      h = owned.get();
    }
    ASSERT_TRUE(h);
    // Confirms the setup before the kernel runs; a histogram without a bin function reports type
    // -1.
    ASSERT_EQ(kdsc_BinFunctionType(h->binFunction), c.function);
    if (c.masked) {
      // An empty mask list stands for a mask of ones. The unmasked call below passes no error
      // slot, so that kernel has to work without one.
      BaseDataPtr m = Mask(1, n, c.mask.empty() ? std::vector<uint8_t>(size_t(n), 1) : c.mask);
      (*AoiHistogramKernel(c.row, c.type))(h, b.get(), m.get(), &err);
    } else {
      (*HistogramKernel(c.row, c.type))(h, b.get(), nullptr);
    }
    std::vector<double> want(size_t(c.bins), 0.0);
    for (auto [bin, count] : c.want) want[size_t(bin)] = count;
    EXPECT_EQ(CountsOf(h, c.bins), want);
    EXPECT_EQ(before, Snapshot(b.get()));
  }
}

// Large blocks (counted through a table of the type's values) and small
// ones (per element) give what the bin function gives each element.
template <class V>
void RandomHistogram(Kgda_PixelType type, int32_t rows, int32_t columns, std::mt19937 &rng) {
  SCOPED_TRACE(std::to_string(int(type)) + " " + std::to_string(rows) + "x" + std::to_string(columns));
  BaseDataPtr b = Make(rows, columns, type, KGDA_RASTER_OBJECT);
  BaseDataPtr m = Make(rows, columns, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      // The range 0 to 299 reaches beyond both ends of both functions used below, so clamping is
      // exercised. For uint8_t the cast wraps values from 256 up to 0 to 43, which still leaves
      // some below each lower limit.
      Put<V>(b.get(), r, c, V(rng() % 300));
      Put<uint8_t>(m.get(), r, c, uint8_t(rng() % 2));
    }
  const auto before = Snapshot(b.get());
  Slot err;
  // The kind picks the function and the table row together: 0 is Direct with row 0, 1 is Linear
  // with row 1.
  for (int kind = 0; kind < 2; ++kind)
    for (int form = 0; form < 2; ++form) {
      BinFunctionPtr bf(kind ? kdsc_BinFunctionCreateLinear(10, 250, 24, &err)
                             : kdsc_BinFunctionCreateDirect(20, 200, &err));
      ASSERT_TRUE(bf) << Describe(err);
      HistogramPtr h(ksta_HistogramCreate(kdsc_BinFunctionBinCount(bf.get()), bf.get(), &err));
      ASSERT_TRUE(h);
      const int32_t bins = kdsc_BinFunctionBinCount(bf.get());
      Put<double>(h.get(), 0, 0, 0.5);  // a fractional count goes up in steps of one
      std::vector<double> want(size_t(bins), 0.0);
      want[0] = 0.5;
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
          if (form && !Get<uint8_t>(m.get(), r, c)) continue;
          const int bin = kdsc_BinFunctionApply(bf.get(), double(Get<V>(b.get(), r, c)), nullptr);
          // The reference clamps the bin itself, so values outside the function's range count in
          // the first or last bin instead of being dropped.
          want[size_t(std::clamp(bin, 0, bins - 1))] += 1.0;
        }
      if (form) (*AoiHistogramKernel(kind, type))(h.get(), b.get(), m.get(), &err);
      else (*HistogramKernel(kind, type))(h.get(), b.get(), &err);
      EXPECT_EQ(CountsOf(h.get(), bins), want) << kind << form;
    }
  EXPECT_EQ(before, Snapshot(b.get()));
}

TEST(RectHistogram, RandomBlocksCountAsTheBinFunction) {
  std::mt19937 rng(557);
  // The sizes fall on both sides of the number of values a type has: 15 and 527 elements against
  // 256 for U8, and 63 and 66820 against 65536 for the 16-bit types. Shrinking the large blocks
  // would leave the table path untested.
  RandomHistogram<uint8_t>(KGDA_TYPE_U8, 3, 5, rng);
  RandomHistogram<uint8_t>(KGDA_TYPE_U8, 31, 17, rng);
  RandomHistogram<int16_t>(KGDA_TYPE_S16, 7, 9, rng);
  RandomHistogram<uint16_t>(KGDA_TYPE_U16, 260, 257, rng);
  RandomHistogram<int16_t>(KGDA_TYPE_S16, 257, 260, rng);
  RandomHistogram<uint32_t>(KGDA_TYPE_U32, 20, 30, rng);
  RandomHistogram<float>(KGDA_TYPE_F32, 20, 30, rng);
}

}  // namespace
