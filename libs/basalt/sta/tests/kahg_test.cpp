// Sparse value histograms: direct and hashed counting, the cap on distinct
// values, bit-pattern identity, the sorted orders, the print text, the
// errors and allocation failures.
#include "kahg.h"
#include "sta_test_support.h"

#include <cmath>
#include <limits>
#include <map>

namespace {

using namespace sta_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The default cap of 1e9 is far above the number of values a test feeds, so a test that names no
// cap runs without one in effect. A failed creation is recorded but the empty pointer is still
// returned, since EXPECT_TRUE does not end the function; callers therefore assert on the result
// before they use it.
HistogramPtr Create(Kgda_PixelType type, double maxUnique = 1e9, double valueCount = 100) {
  Slot err;
  HistogramPtr h(kahg_HistogramCreate(valueCount, type, maxUnique, &err));
  EXPECT_TRUE(h) << Describe(err);
  return h;
}

struct Converted {
  BaseDataPtr values, counts;
};

// Both raw pointers start as null, so a conversion that fails leaves an empty Converted instead of
// stray addresses. The tables pass to the returned owners at the end; the histogram stays with the
// caller and can be counted into and converted again.
Converted Convert(Kahg_Histogram *h) {
  Kgda_BaseData *values = nullptr, *counts = nullptr;
  Slot err;
  kahg_HistogramConvertToValuesAndCounts(h, &values, &counts, &err);
  EXPECT_FALSE(err) << Describe(err);
  return {BaseDataPtr(values), BaseDataPtr(counts)};
}

// ---- Counting and sorting of real values ------------------------------------

struct RealCase {
  const char *name;
  Kgda_PixelType type;
  std::vector<double> input;
  std::vector<double> values;  // sorted, compared bit for bit
  std::vector<double> counts;
};

// Feeds the input of a row through one accumulate call, then checks the totals kept in the
// histogram and the tables made from it. The signed rows matter for the order: as s8, -128 and -1
// have the bytes 128 and 255, so a walk in byte order would give 5, -128, -1, while the expected
// order is -128, -1, 5.
TEST(KahgHistogram, CountsAndSortsRealValues) {
  // -0.0 == 0.0 is true although the bits differ, so counting by bit pattern must give the f32 row
  // three distinct values and not two.
  const double negativeZero = -0.0;
  const RealCase cases[] = {
      {"u8 direct", KGDA_TYPE_U8, {3, 3, 200}, {3, 200}, {2, 1}},
      {"u1 shares the byte table", KGDA_TYPE_U1, {1, 0, 1}, {0, 1}, {1, 2}},
      {"s8 reads back signed", KGDA_TYPE_S8, {5, -128, -1, 5}, {-128, -1, 5}, {1, 1, 2}},
      {"s16 65535 reads back as -1", KGDA_TYPE_S16, {1, -1}, {-1, 1}, {1, 1}},
      {"u16 high values", KGDA_TYPE_U16, {65535, 0, 65535}, {0, 65535}, {1, 2}},
      {"u32 hashed", KGDA_TYPE_U32, {4294967295.0, 7, 7}, {7, 4294967295.0}, {2, 1}},
      {"s32 hashed", KGDA_TYPE_S32, {-5, 3, -5, -2147483648.0}, {-2147483648.0, -5, 3}, {1, 2, 1}},
      {"f32 zeros are distinct", KGDA_TYPE_F32, {0.0, negativeZero, 1}, {negativeZero, 0.0, 1}, {1, 1, 1}},
      {"f64 zeros are distinct", KGDA_TYPE_F64, {negativeZero, 0.0}, {negativeZero, 0.0}, {1, 1}},
      {"f64 NaN sorts first", KGDA_TYPE_F64, {3, kNaN, -1, kNaN}, {kNaN, -1, 3}, {2, 1, 1}},
      {"f32 NaN sorts first", KGDA_TYPE_F32, {2.5, -7, kNaN}, {kNaN, -7, 2.5}, {1, 1, 1}},
  };
  for (const RealCase &c : cases) {
    SCOPED_TRACE(c.name);
    HistogramPtr h = Create(c.type);
    BaseDataPtr data = Column(c.type, c.input);
    ASSERT_TRUE(h && data);
    Slot err;
    EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), data.get(), nullptr, &err), 0);
    EXPECT_FALSE(err) << Describe(err);
    EXPECT_EQ(h->total, uint32_t(c.input.size()));
    EXPECT_EQ(h->unique, uint32_t(c.values.size()));
    Converted out = Convert(h.get());
    ASSERT_TRUE(out.values && out.counts);
    EXPECT_EQ(out.values->datatype, KGDA_TYPE_F64);
    EXPECT_EQ(out.values->objecttype, KGDA_TABLE_OBJECT);
    EXPECT_EQ(out.counts->datatype, KGDA_TYPE_F64);
    const std::vector<double> values = Doubles(out.values.get());
    ASSERT_EQ(values.size(), c.values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      // -0.0 and +0.0 sort as equals (in either order): their signs are
      // counted below.
      if (values[i] == 0 && c.values[i] == 0) continue;
      // Comparing bits lets an expected NaN match, which == would refuse.
      EXPECT_EQ(Bits(values[i]), Bits(c.values[i])) << "entry " << i << ": " << values[i];
    }
    EXPECT_EQ(Doubles(out.counts.get()), c.counts);
    if (c.type == KGDA_TYPE_F32 || c.type == KGDA_TYPE_F64) {
      // The loop above skipped the zeros, so a table holding +0.0 twice would have passed it.
      // Counting signs on both sides catches that: the f64 zeros row needs one negative and one
      // positive zero.
      int negative = 0, positive = 0;
      for (double v : values)
        if (v == 0) (std::signbit(v) ? negative : positive)++;
      int wantNegative = 0, wantPositive = 0;
      for (double v : c.values)
        if (v == 0) (std::signbit(v) ? wantNegative : wantPositive)++;
      EXPECT_EQ(negative, wantNegative);
      EXPECT_EQ(positive, wantPositive);
    }
  }
}

// NaNs with different payloads are different values, both before every
// number.
TEST(KahgHistogram, NaNPayloadsAreDistinctValues) {
  const uint64_t quiet = 0x7ff8000000000000ULL, payload = 0x7ff8000000000123ULL;
  double a, b;
  std::memcpy(&a, &quiet, sizeof a);
  std::memcpy(&b, &payload, sizeof b);
  HistogramPtr h = Create(KGDA_TYPE_F64);
  BaseDataPtr data = Filled<double>(4, 1, KGDA_TYPE_F64, {1.0, a, b, a});
  ASSERT_TRUE(h && data);
  EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), data.get(), nullptr, nullptr), 0);
  // The input 1.0, a, b, a holds two NaN patterns and one number, so the second a must find the
  // entry of the first even though a == a is false.
  EXPECT_EQ(h->unique, 3u);
  Converted out = Convert(h.get());
  ASSERT_TRUE(out.values);
  const std::vector<double> values = Doubles(out.values.get());
  ASSERT_EQ(values.size(), 3u);
  EXPECT_TRUE(std::isnan(values[0]) && std::isnan(values[1]));
  EXPECT_EQ(values[2], 1.0);
  // The order of the two NaNs is left open; what counts is that both payloads come out, not one of
  // them twice.
  EXPECT_NE(Bits(values[0]), Bits(values[1]));
}

// ---- The cap on distinct values ----------------------------------------------

struct CapCase {
  const char *name;
  Kgda_PixelType type;
  double maxUnique;
  // The number of elements left untaken when the walk stopped, or 0 when it reached the end.
  int32_t result;
  uint32_t unique, total;
  std::vector<double> values;
};

// A whole cap ends the walk at the first value that would exceed it: with 2, the values 5 and 6
// are taken and 7 is refused, which leaves 7 and 5, so the result is 2 and total is 2. Cap 0
// refuses the first 5 and leaves 4 elements. The caps 2.5 and 1.5 stop nothing here: three
// distinct values go in and 0 elements are left.
TEST(KahgHistogram, CapStopsAtTheFirstNewValue) {
  // 5, 6, 7, 5: with a cap of 2 the 7 and the element after it are left.
  const CapCase cases[] = {
      {"u8 direct", KGDA_TYPE_U8, 2, 2, 2, 2, {5, 6}},
      {"s16 direct", KGDA_TYPE_S16, 2, 2, 2, 2, {5, 6}},
      {"f32 hashed", KGDA_TYPE_F32, 2, 2, 2, 2, {5, 6}},
      {"c128 hashed", KGDA_TYPE_C128, 2, 2, 2, 2, {5, 6}},
      {"cap 0 takes nothing", KGDA_TYPE_S32, 0, 4, 0, 0, {}},
      {"u8 cap not whole", KGDA_TYPE_U8, 2.5, 0, 3, 4, {5, 6, 7}},
      {"f64 cap not whole", KGDA_TYPE_F64, 1.5, 0, 3, 4, {5, 6, 7}},
  };
  for (const CapCase &c : cases) {
    SCOPED_TRACE(c.name);
    HistogramPtr h = Create(c.type, c.maxUnique);
    BaseDataPtr data = Column(c.type, {5, 6, 7, 5});
    ASSERT_TRUE(h && data);
    Slot err;
    EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), data.get(), nullptr, &err), c.result);
    EXPECT_FALSE(err) << Describe(err);
    EXPECT_EQ(h->unique, c.unique);
    EXPECT_EQ(h->total, c.total);
    // With cap 0 the histogram is empty, so there is no value to count again and a conversion
    // would be refused.
    if (c.values.empty()) continue;
    // The refused value left no trace; values already there still count.
    BaseDataPtr again = Column(c.type, {6, 6});
    EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), again.get(), nullptr, &err), 0);
    // A full histogram still takes 6, which has an entry already: the rows with cap 2 go from
    // total 2 to 4 with nothing left over.
    EXPECT_EQ(h->total, c.total + 2);
    Converted out = Convert(h.get());
    ASSERT_TRUE(out.values);
    if (out.values->datatype == KGDA_TYPE_C128) {
      ASSERT_EQ(out.values->numrows, int32_t(c.values.size()));
      for (int32_t i = 0; i < out.values->numrows; ++i)
        EXPECT_EQ(gda_test::Get<std::complex<double>>(out.values.get(), i, 0), std::complex<double>(c.values[i]));
    } else {
      EXPECT_EQ(Doubles(out.values.get()), c.values);
    }
  }
}

// A 2 x 2 matrix is visited in its storage order, column by column: with a
// cap of 2 the values of the first column are taken.
TEST(KahgHistogram, MatrixElementsInStorageOrder) {
  // The list is given row by row, so the rows are 1 2 and 3 4 and the storage order is 1, 3, 2, 4.
  // The walk takes 1 and 3 and stops with 2 and 4 left, hence the result 2.
  BaseDataPtr matrix = Filled<int32_t>(2, 2, KGDA_TYPE_S32, {1, 2, 3, 4}, KGDA_MATRIX_OBJECT);
  HistogramPtr h = Create(KGDA_TYPE_S32, 2);
  ASSERT_TRUE(h && matrix);
  EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), matrix.get(), nullptr, nullptr), 2);
  Converted out = Convert(h.get());
  ASSERT_TRUE(out.values);
  EXPECT_EQ(Doubles(out.values.get()), (std::vector<double>{1, 3}));
}

// Only elements whose mask byte is nonzero count; masked-out elements are
// still passed over in the count of elements left.
TEST(KahgHistogram, MaskSelectsElements) {
  // u8 is counted in a direct table and u32 by hashing, so the mask is tried on both ways of
  // counting.
  for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_U32}) {
    SCOPED_TRACE(type);
    BaseDataPtr data = Filled<uint8_t>(2, 3, KGDA_TYPE_U8, {1, 2, 3, 4, 5, 6});
    if (type == KGDA_TYPE_U32) data = Filled<uint32_t>(2, 3, KGDA_TYPE_U32, {1, 2, 3, 4, 5, 6});
    // The 7 shows that a nonzero byte other than 1 selects its element too.
    BaseDataPtr mask = Mask(2, 3, {0, 1, 0, 7, 0, 1});
    HistogramPtr h = Create(type);
    ASSERT_TRUE(h && data && mask);
    Slot err;
    EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), data.get(), mask.get(), &err), 0);
    EXPECT_EQ(h->total, 3u);
    Converted out = Convert(h.get());
    ASSERT_TRUE(out.values);
    EXPECT_EQ(Doubles(out.values.get()), (std::vector<double>{2, 4, 6}));
    // A mask that stops with the cap: the count of elements left includes
    // the masked-out ones after it.
    HistogramPtr capped = Create(type, 1);
    // Element 1 is masked out, 2 is taken, 3 is masked out and 4 is the second distinct value,
    // where the cap of 1 stops. Left are 4, 5 and 6, so 3, although 5 is masked out.
    EXPECT_EQ(kahg_HistogramAccumulateValues(capped.get(), data.get(), mask.get(), &err), 3);
  }
}

// Several calls add up, and a conversion after more counting sees the new
// counts (the sorted cache is dropped by the accumulation).
TEST(KahgHistogram, CallsAddUpAndResort) {
  HistogramPtr h = Create(KGDA_TYPE_F32);
  BaseDataPtr first = Column(KGDA_TYPE_F32, {2, 1});
  // 1 is counted again and 0.5 sorts before what is there, so a stale sorted list would show both
  // a wrong count and a wrong order.
  BaseDataPtr second = Column(KGDA_TYPE_F32, {1, 0.5});
  ASSERT_TRUE(h && first && second);
  EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), first.get(), nullptr, nullptr), 0);
  Converted before = Convert(h.get());
  EXPECT_EQ(Doubles(before.values.get()), (std::vector<double>{1, 2}));
  EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), second.get(), nullptr, nullptr), 0);
  Converted after = Convert(h.get());
  EXPECT_EQ(Doubles(after.values.get()), (std::vector<double>{0.5, 1, 2}));
  EXPECT_EQ(Doubles(after.counts.get()), (std::vector<double>{1, 2, 1}));
  EXPECT_EQ(h->total, 4u);
}

// Many distinct values in many calls: the counts equal a plain count.
TEST(KahgHistogram, HashedCountsMatchAPlainCount) {
  std::vector<double> input;
  input.reserve(5000);
  // 1237 is prime and does not divide 7919, so i * 7919 modulo 1237 runs through all 1237 residues
  // before it repeats; 5000 elements then hold each value 4 or 5 times. The largest product, 4999
  // * 7919, fits an int. Subtracting 600.5 gives negative and positive fractions and no zero,
  // which keeps signed zeros out.
  for (int i = 0; i < 5000; ++i) input.push_back(double((i * 7919) % 1237) - 600.5);
  // Created for 10 values but fed 5000 with 1237 distinct ones, so the count given at creation
  // must not limit what is counted.
  HistogramPtr h = Create(KGDA_TYPE_F64, 1e9, 10);
  ASSERT_TRUE(h);
  std::map<double, double> want;
  for (size_t start = 0; start < input.size(); start += 1000) {
    std::vector<double> part(input.begin() + long(start), input.begin() + long(start + 1000));
    for (double v : part) want[v] += 1;
    BaseDataPtr data = Column(KGDA_TYPE_F64, part);
    ASSERT_EQ(kahg_HistogramAccumulateValues(h.get(), data.get(), nullptr, nullptr), 0);
  }
  Converted out = Convert(h.get());
  ASSERT_TRUE(out.values);
  const std::vector<double> values = Doubles(out.values.get()), counts = Doubles(out.counts.get());
  ASSERT_EQ(values.size(), want.size());
  size_t i = 0;
  for (const auto &[value, count] : want) {
    EXPECT_EQ(values[i], value);
    EXPECT_EQ(counts[i], count);
    ++i;
  }
}

// ---- Complex values -----------------------------------------------------------

TEST(KahgHistogram, ComplexOrderByMagnitudeAndQuadrantClass) {
  using C = std::complex<double>;
  // Magnitude 25 on all four axes and in all four quadrants: by descending
  // angle from 360 to 0 degrees, after 0 and before a larger magnitude.
  const std::vector<C> input = {{5, 0},   {0, 0},  {3, 4},  {0, 5}, {-3, 4}, {-5, 0},
                                {-3, -4}, {0, -5}, {3, -4}, {6, 0}, {3, 4}};
  // Eleven inputs give ten entries, because (3, 4) occurs twice. Among those of squared magnitude
  // 25, (3, -4) at about 307 degrees comes first and (5, 0) at 0 degrees last.
  const std::vector<C> sorted = {{0, 0}, {3, -4}, {0, -5}, {-3, -4}, {-5, 0}, {-3, 4}, {0, 5}, {3, 4}, {5, 0}, {6, 0}};
  for (Kgda_PixelType type : {KGDA_TYPE_C128, KGDA_TYPE_C64}) {
    SCOPED_TRACE(type);
    BaseDataPtr data = gda_test::Make(int32_t(input.size()), 1, type, KGDA_TABLE_OBJECT);
    ASSERT_TRUE(data);
    for (size_t i = 0; i < input.size(); ++i) {
      if (type == KGDA_TYPE_C128) gda_test::Put<C>(data.get(), int32_t(i), 0, input[i]);
      else gda_test::Put<std::complex<float>>(data.get(), int32_t(i), 0, std::complex<float>(input[i]));
    }
    HistogramPtr h = Create(type);
    ASSERT_TRUE(h);
    EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), data.get(), nullptr, nullptr), 0);
    Converted out = Convert(h.get());
    ASSERT_TRUE(out.values);
    EXPECT_EQ(out.values->datatype, KGDA_TYPE_C128);
    ASSERT_EQ(out.values->numrows, int32_t(sorted.size()));
    for (size_t i = 0; i < sorted.size(); ++i)
      EXPECT_EQ(gda_test::Get<C>(out.values.get(), int32_t(i), 0), sorted[i]) << "entry " << i;
    EXPECT_EQ(gda_test::Get<double>(out.counts.get(), 7, 0), 2.0);
  }
}

// c64 parts come out widened to double, unchanged.
TEST(KahgHistogram, C64ValuesComeOutAsC128) {
  const std::complex<float> v(1.1f, -2.25f);
  BaseDataPtr data = Filled<std::complex<float>>(1, 2, KGDA_TYPE_C64, {v, v});
  HistogramPtr h = Create(KGDA_TYPE_C64);
  ASSERT_TRUE(h && data);
  EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), data.get(), nullptr, nullptr), 0);
  Converted out = Convert(h.get());
  ASSERT_TRUE(out.values);
  EXPECT_EQ(out.values->datatype, KGDA_TYPE_C128);
  // 1.1f is not 1.1, so the expectation is the float widened to double; comparing with the double
  // literal 1.1 would fail. -2.25 is exact in both types.
  EXPECT_EQ(gda_test::Get<std::complex<double>>(out.values.get(), 0, 0), std::complex<double>(double(1.1f), -2.25));
  EXPECT_EQ(Doubles(out.counts.get()), std::vector<double>{2});
}

// ---- Print ----------------------------------------------------------------------

TEST(KahgHistogram, PrintText) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    std::vector<double> input;
    std::string text;
  } cases[] = {
      {"real", KGDA_TYPE_U8, {3, 3, 200}, "3 total / 2 unique\n3: 2\n200: 1\n"},
      {"fractions", KGDA_TYPE_F64, {0.5, -1.25}, "2 total / 2 unique\n-1.25: 1\n0.5: 1\n"},
      {"complex", KGDA_TYPE_C128, {1.5}, "1 total / 1 unique\n(1.5,0): 1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HistogramPtr h = Create(c.type);
    BaseDataPtr data = Column(c.type, c.input);
    ASSERT_TRUE(h && data);
    ASSERT_EQ(kahg_HistogramAccumulateValues(h.get(), data.get(), nullptr, nullptr), 0);
    basalt_test::LogRecorder log;
    kahg_HistogramPrint(h.get());
    EXPECT_EQ(log.Joined(), c.text);
  }
  basalt_test::LogRecorder log;
  kahg_HistogramPrint(nullptr);
  EXPECT_EQ(log.Joined(), "");
}

// An empty histogram cannot be sorted: Print prints the report instead.
TEST(KahgHistogram, PrintOfAnEmptyHistogramPrintsTheReport) {
  HistogramPtr h = Create(KGDA_TYPE_U8);
  ASSERT_TRUE(h);
  basalt_test::LogRecorder log;
  kahg_HistogramPrint(h.get());
  const std::string text = log.Joined();
  EXPECT_NE(text.find("kahg_HistogramPrint"), std::string::npos) << text;
  EXPECT_NE(text.find("No unique values"), std::string::npos) << text;
  EXPECT_EQ(text.find("total"), std::string::npos) << text;
}

// ---- Errors -----------------------------------------------------------------------

TEST(KahgHistogram, CreateRefusesBadArguments) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    double valueCount;
    std::string report;
  } cases[] = {
      {"string", KGDA_TYPE_STRING, 10, "kahg_HistogramCreate 72 Invalid data type for histogram"},
      {"negative type", Kgda_PixelType(-1), 10, "kahg_HistogramCreate 72 Invalid data type for histogram"},
      {"too many values", KGDA_TYPE_F32, 4294967296.0, "kahg_HistogramCreate 83 Not implemented yet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    EXPECT_EQ(kahg_HistogramCreate(c.valueCount, c.type, 10, &err), nullptr);
    EXPECT_EQ(Describe(err), c.report);
  }
  // The largest count and a count of 0 are fine.
  Slot err;
  // 4294967295 is 2^32 - 1, one below the count refused above, so the two calls pin the limit from
  // both sides.
  HistogramPtr big(kahg_HistogramCreate(4294967295.0, KGDA_TYPE_F64, 10, &err));
  EXPECT_TRUE(big) << Describe(err);
  HistogramPtr none(kahg_HistogramCreate(0, KGDA_TYPE_C128, 10, &err));
  EXPECT_TRUE(none) << Describe(err);
}

TEST(KahgHistogram, AccumulateRefusesBadArguments) {
  HistogramPtr h = Create(KGDA_TYPE_U8);
  BaseDataPtr u8 = Column(KGDA_TYPE_U8, {1, 2});
  BaseDataPtr s8 = Column(KGDA_TYPE_S8, {1, 2});
  BaseDataPtr small = Mask(1, 1, {1});
  // wide has the shape of u8 but two-byte elements, and small has byte elements but the wrong
  // shape, so the two mask checks are tried apart.
  BaseDataPtr wide = Filled<uint16_t>(2, 1, KGDA_TYPE_U16, {1, 1});
  ASSERT_TRUE(h && u8 && s8 && small && wide);
  Slot err;
  // Missing data gives -1 without a report, unlike the other refusals here, so a caller must look
  // at the result and not just at the error.
  EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), nullptr, nullptr, &err), -1);
  EXPECT_FALSE(err);
  EXPECT_EQ(kahg_HistogramAccumulateValues(nullptr, u8.get(), nullptr, &err), -1);
  EXPECT_EQ(Describe(err), "kahg_HistogramAccumulateValues 476 Args");
  EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), s8.get(), nullptr, &err), -1);
  EXPECT_EQ(Describe(err), "kahg_HistogramAccumulateValues 483 Not implemented yet");
  EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), u8.get(), small.get(), &err), -1);
  EXPECT_EQ(Describe(err), "kahg_HistogramAccumulateValues 476 Args");
  EXPECT_EQ(kahg_HistogramAccumulateValues(h.get(), u8.get(), wide.get(), &err), -1);
  EXPECT_EQ(Describe(err), "kahg_HistogramAccumulateValues 476 Args");
  EXPECT_EQ(h->total, 0u);
}

TEST(KahgHistogram, ConvertRefusesEmptyHistogramsAndNullArguments) {
  for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_F64, KGDA_TYPE_C64}) {
    SCOPED_TRACE(type);
    HistogramPtr h = Create(type);
    ASSERT_TRUE(h);
    Kgda_BaseData *values = nullptr, *counts = nullptr;
    Slot err;
    kahg_HistogramConvertToValuesAndCounts(h.get(), &values, &counts, &err);
    EXPECT_EQ(Lines(err.get()),
              (std::vector<std::string>{"kahg_HistogramConvertToValuesAndCounts 565 histogramArrayCreate failed",
                                        "histogramArrayCreate 746 No unique values"}));
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(counts, nullptr);
    kahg_HistogramConvertToValuesAndCounts(h.get(), nullptr, &counts, &err);
    EXPECT_EQ(Describe(err), "kahg_HistogramConvertToValuesAndCounts 562 Args");
    kahg_HistogramConvertToValuesAndCounts(nullptr, &values, &counts, &err);
    EXPECT_EQ(Describe(err), "kahg_HistogramConvertToValuesAndCounts 562 Args");
  }
}

TEST(KahgHistogram, DestroyClearsThePointerAndTakesNull) {
  Kahg_Histogram *h = kahg_HistogramCreate(10, KGDA_TYPE_F32, 10, nullptr);
  ASSERT_NE(h, nullptr);
  kahg_HistogramDestroy(&h);
  EXPECT_EQ(h, nullptr);
  // The first call set h to null, so this one has nothing to free and must accept that; the next
  // passes no address at all.
  kahg_HistogramDestroy(&h);
  kahg_HistogramDestroy(nullptr);
}

// ---- Allocation failures ------------------------------------------------------------

// Every allocation of Create failing in turn gives its own report and no
// histogram.
TEST(KahgHistogramHeap, CreateFailures) {
  struct Case {
    Kgda_PixelType type;
    std::vector<int32_t> numbers;
  } cases[] = {{KGDA_TYPE_U16, {75, 101}}, {KGDA_TYPE_F64, {75, 122}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<int32_t> seen;
    // after is the number of allocations that succeed before one fails, so the loop moves the
    // failure through Create step by step. Once after passes the last allocation, Create succeeds
    // and the loop ends; 20 is just an upper bound.
    for (int32_t after = 0; after < 20; ++after) {
      Slot err;
      Kahg_Histogram *h = nullptr;
      {
        HeapFailGuard fail(after);
        h = kahg_HistogramCreate(100, c.type, 10, &err);
      }
      if (h) {
        kahg_HistogramDestroy(&h);
        break;
      }
      ASSERT_TRUE(err);
      seen.push_back(err.get()->number);
    }
    EXPECT_EQ(seen.front(), c.numbers.front());
    EXPECT_EQ(seen.back(), c.numbers.back());
  }
}

// A hash failure ends the walk: the result is the count left, the report
// names the walk, and what was counted before stays counted and consistent.
// The call counts its elements first and takes each distinct value to the
// hash table once; it walks element by element, and can fail there, when
// the cap stops it, as here at the last element (13 distinct values, a cap
// of 12). A failure in the first manner is undone and the call walks
// element by element too.
TEST(KahgHistogramHeap, HashFailuresEndTheWalkAndKeepTheCounts) {
  // There are 16 elements with 13 distinct values, and the 13 comes last. With a cap of 12 and no
  // failure, the first 15 elements are counted and 1 is left.
  const std::vector<double> input = {1, 1, 2, 3, 2, 4, 5, 1, 6, 7, 8, 9, 10, 11, 12, 13};
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "unmasked");
    bool failed = false;
    int32_t after = 0;
    for (; after < 200; ++after) {
      HistogramPtr h = Create(KGDA_TYPE_F64, 12, 1);
      BaseDataPtr data = Column(KGDA_TYPE_F64, input);
      // A mask of ones selects the same elements as no mask, so the same expectations serve for
      // both walks.
      BaseDataPtr mask = Mask(int32_t(input.size()), 1, std::vector<uint8_t>(input.size(), 1));
      ASSERT_TRUE(h && data && mask);
      Slot err;
      int32_t left;
      {
        HeapFailGuard fail(after);
        left = kahg_HistogramAccumulateValues(h.get(), data.get(), masked ? mask.get() : nullptr, &err);
      }
      // Must hold with and without a failure: an element is either counted or still left, so the
      // two add up to 16.
      EXPECT_EQ(h->total + uint32_t(left), uint32_t(input.size()));
      if (h->total != 0) {
        Converted out = Convert(h.get());
        ASSERT_TRUE(out.counts);
        double sum = 0;
        for (double count : Doubles(out.counts.get())) sum += count;
        EXPECT_EQ(sum, double(h->total));
        EXPECT_EQ(out.values->numrows, int32_t(h->unique));
      }
      if (!err) {
        // The cap took everything but the 13.
        EXPECT_EQ(left, 1);
        EXPECT_EQ(h->unique, 12u);
        // Goes on instead of stopping, because a success does not mean that later values of after
        // succeed too: a failure in the counting pass is undone and hidden, while one in the
        // element walk is reported.
        continue;
      }
      failed = true;
      EXPECT_EQ(Describe(err), masked ? "HistogramAccumulateMaskedValues 420 khsh_KeyHash failed"
                                      : "HistogramAccumulateValues 251 khsh_KeyHash failed");
      // The element whose hashing failed is not counted, so at least that one is left.
      EXPECT_GE(left, 1);
    }
    EXPECT_TRUE(failed);
  }
}

// Without the cap a transient allocation failure is undone and retried
// element by element: the call still counts everything.
TEST(KahgHistogramHeap, TransientFailureInTheSecondPassIsRetried) {
  HistogramPtr h = Create(KGDA_TYPE_U32, 1e9, 1);
  BaseDataPtr data = Filled<uint32_t>(1, 6, KGDA_TYPE_U32, {4, 5, 4, 6, 7, 4});
  ASSERT_TRUE(h && data);
  Slot err;
  int32_t left;
  {
    // The first allocation fails, but no cap stops the retry, so it can finish: six elements, four
    // distinct values, and 4 counted three times with nothing added from the undone pass.
    HeapFailGuard fail(0);
    left = kahg_HistogramAccumulateValues(h.get(), data.get(), nullptr, &err);
  }
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(err) << Describe(err);
  EXPECT_EQ(h->total, 6u);
  Converted out = Convert(h.get());
  ASSERT_TRUE(out.values);
  EXPECT_EQ(Doubles(out.values.get()), (std::vector<double>{4, 5, 6, 7}));
  EXPECT_EQ(Doubles(out.counts.get()), (std::vector<double>{3, 1, 1, 1}));
}

// Every allocation of Convert failing in turn: the sorted entries, then each
// table; no table is handed out.
TEST(KahgHistogramHeap, ConvertFailures) {
  for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_S32, KGDA_TYPE_C64}) {
    SCOPED_TRACE(type);
    const bool complex = type == KGDA_TYPE_C64;
    std::vector<int32_t> seen;
    for (int32_t after = 0; after < 20; ++after) {
      // A new histogram is made in each round, since a sorted list kept from an earlier conversion
      // would skip the first allocation.
      HistogramPtr h = Create(type);
      BaseDataPtr data = gda_test::Make(3, 1, type, KGDA_TABLE_OBJECT);
      ASSERT_TRUE(h && data);
      ASSERT_EQ(kahg_HistogramAccumulateValues(h.get(), data.get(), nullptr, nullptr), 0);
      Kgda_BaseData *values = nullptr, *counts = nullptr;
      Slot err;
      {
        HeapFailGuard fail(after);
        kahg_HistogramConvertToValuesAndCounts(h.get(), &values, &counts, &err);
      }
      if (!err) {
        kgda_BaseDataDelete(values, nullptr);
        kgda_BaseDataDelete(counts, nullptr);
        break;
      }
      EXPECT_EQ(values, nullptr);
      EXPECT_EQ(counts, nullptr);
      // One step can make several allocations that fail under the same number, so repeats in a row
      // are kept once.
      if (seen.empty() || seen.back() != err.get()->number) seen.push_back(err.get()->number);
    }
    // In order these are the sorted entries (565), the values table and the counts table; complex
    // and real values use different numbers for the two tables.
    EXPECT_EQ(seen, (complex ? std::vector<int32_t>{565, 573, 577} : std::vector<int32_t>{565, 593, 597}));
  }
}

}  // namespace
