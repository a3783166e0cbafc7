// Bin functions over arrays: the in-place f64 form against the general
// form, fills and masks, refused arguments, and bins back to edges.
#include "bin_test_support.h"

#include <cmath>
#include <limits>
#include <random>

using namespace bin_test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Elements of v are taken in row-major order, so v must hold at least rows * columns numbers.
// Convert does the f64-to-type step for each element, which lets one list of doubles fill arrays
// of different pixel types. The cast to size_t comes before the multiplication so that the index
// is not computed in 32 bits.
Data Values(int32_t rows, int32_t columns, const std::vector<double> &v, Kgda_PixelType type = KGDA_TYPE_F64) {
  Data d = Array(rows, columns, type);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c)
      Convert(&At<unsigned char>(d.get(), r, c), type, &v[static_cast<size_t>(r) * columns + c], KGDA_TYPE_F64);
  return d;
}

// Ten bins over 0..100 are 10 wide, so 55.0 gives 5.5 and lands in bin 5. 105.0 lies above the
// range and takes the high fill 99, and -3.0 takes the low fill -1.
TEST(DscBinValues, InPlaceLinearEdgeCase) {
  ReportHolder r;
  Record bf(kdsc_BinFunctionCreateLinear(0, 100, 10, &r));
  Data a = Values(1, 4, {105.0, -3.0, 55.0, kNaN});
  // Source and destination are the same array here, which is what makes this the in-place form.
  kdsc_BinFunctionApplyToValues(bf.get(), a.get(), -1, 99, nullptr, a.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(At<double>(a.get(), 0, 0), 99);
  EXPECT_EQ(At<double>(a.get(), 0, 1), -1);
  EXPECT_EQ(At<double>(a.get(), 0, 2), 5);
  EXPECT_TRUE(std::isnan(At<double>(a.get(), 0, 3))) << "NaN stays NaN";
}

// The in-place form and the general form (another f64 array) agree.
TEST(DscBinValues, FastPathAndGeneralPathAgree) {
  // The fixed seed keeps the inputs the same from run to run, so a mismatch can be reproduced.
  std::mt19937_64 random(7);
  // The range reaches past both ends of the functions below: Direct covers -5..115 and Linear
  // 0..100. Low and high fills therefore occur among the random values as well as bins.
  std::uniform_real_distribution<double> values(-30.0, 130.0);
  std::vector<double> v(size_t{37} * 23);
  for (double &x : v) x = values(random);
  // Exact limits and bin edges are unlikely to come out of the generator, so they are planted:
  // both ends of the linear range, negative zero, and 50.0 on an inner edge. NaN is left out
  // because ASSERT_EQ fails on two NaNs even when both forms agree.
  v[0] = 0.0, v[1] = 100.0, v[2] = -0.0, v[3] = 7.0, v[4] = 50.0;
  ReportHolder r;
  struct Case {
    const char *name;
    Record bf;
    int first, count;
  };
  // Each case owns its record because narrowing changes the record itself. With first 30 and count
  // 40, the direct bins 30..69 become bins 0..39 and cover 25..65; the narrowed linear function
  // keeps bins 2..6, which is 20..70.
  Case cases[] = {{"direct", Record(kdsc_BinFunctionCreateDirect(-5.0, 120, &r)), 0, 120},
                  {"direct narrowed", Record(kdsc_BinFunctionCreateDirect(-5.0, 120, &r)), 30, 40},
                  {"linear", Record(kdsc_BinFunctionCreateLinear(0.0, 100.0, 10, &r)), 0, 10},
                  {"linear narrowed", Record(kdsc_BinFunctionCreateLinear(0.0, 100.0, 10, &r)), 2, 5}};
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    kdsc_BinFunctionBinCountModify(c.bf.get(), c.first, c.count, &r);
    // The in-place call overwrites its input, so the general call needs a second copy of the same
    // values. Rows of 23 are five groups of four and three values over, so both the grouped part
    // and the tail of a row are compared.
    Data inPlace = Values(37, 23, v), source = Values(37, 23, v), general = Array(37, 23, KGDA_TYPE_F64);
    kdsc_BinFunctionApplyToValues(c.bf.get(), inPlace.get(), -7, 1000, nullptr, inPlace.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    kdsc_BinFunctionApplyToValues(c.bf.get(), source.get(), -7, 1000, nullptr, general.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    for (int32_t i = 0; i < 37; ++i)
      for (int32_t j = 0; j < 23; ++j)
        ASSERT_EQ(At<double>(inPlace.get(), i, j), At<double>(general.get(), i, j)) << v[i * 23 + j];
  }
}

TEST(DscBinValues, FillsMasksAndDestinationTypes) {
  ReportHolder r;
  Record bf(kdsc_BinFunctionCreateDirect(0.0, 10, &r));
  // Direct from 0 with 10 bins puts 3.5 in bin 3 and 9.9 in bin 9. The value 10 sits exactly on
  // the upper limit and already counts as above the range, like 1000.
  const std::vector<double> v = {-1, 0, 3.5, 9.9, 10, 1000};
  struct Case {
    const char *name;
    Kgda_PixelType type;
    // Doubles can hold both the negative fills and the largest u32 result. The low fill -5 wraps
    // in unsigned types: 256 - 5 = 251, 65536 - 5 = 65531 and 4294967296 - 5 = 4294967291. The
    // high fill 300 leaves 300 - 256 = 44 in eight bits.
    std::vector<double> expected;
  };
  // highFill 300 keeps its low bits in 8- and 16-bit destinations.
  const Case cases[] = {
      {"u8", KGDA_TYPE_U8, {251, 0, 3, 9, 44, 44}},
      {"s8", KGDA_TYPE_S8, {-5, 0, 3, 9, 44, 44}},
      {"u16", KGDA_TYPE_U16, {65531, 0, 3, 9, 300, 300}},
      {"s16", KGDA_TYPE_S16, {-5, 0, 3, 9, 300, 300}},
      {"u32", KGDA_TYPE_U32, {4294967291.0, 0, 3, 9, 300, 300}},
      {"s32", KGDA_TYPE_S32, {-5, 0, 3, 9, 300, 300}},
      {"f32", KGDA_TYPE_F32, {-5, 0, 3, 9, 300, 300}},
      {"f64", KGDA_TYPE_F64, {-5, 0, 3, 9, 300, 300}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An f32 source exercises a source type other than f64. 9.9 is stored as slightly less than
    // 9.9 there, which still belongs to bin 9.
    Data source = Values(2, 3, v, KGDA_TYPE_F32), destination = Array(2, 3, c.type);
    kdsc_BinFunctionApplyToValues(bf.get(), source.get(), -5, 300, nullptr, destination.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    for (int i = 0; i < 6; ++i) {
      // Reading back through Convert lets one comparison serve the eight destination types. The
      // expected numbers are whole and small enough to be exact in f32 too, so equality needs no
      // tolerance.
      double got = 0;
      Convert(&got, KGDA_TYPE_F64, &At<unsigned char>(destination.get(), i / 3, i % 3), c.type);
      EXPECT_EQ(got, c.expected[i]) << i;
    }
  }
  // A mask writes only where its byte is set; a smaller destination limits
  // the extent; elements outside keep their value.
  Data source = Values(2, 3, v), destination = Array(3, 2, KGDA_TYPE_S16), mask = Array(2, 3, KGDA_TYPE_U8);
  // 77 is neither a fill nor a possible bin of this function, so an element that still holds it
  // was not written.
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 2; ++j) At<int16_t>(destination.get(), i, j) = 77;
  // The marked element (0, 2) lies inside the source but beyond the destination's two columns, so
  // its set byte must have no effect.
  At<uint8_t>(mask.get(), 0, 0) = 1, At<uint8_t>(mask.get(), 0, 2) = 1, At<uint8_t>(mask.get(), 1, 1) = 1;
  kdsc_BinFunctionApplyToValues(bf.get(), source.get(), -5, 300, mask.get(), destination.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  // Only (0, 0) and (1, 1) are both marked and inside the shared 2 x 2 extent. Their source values
  // are -1, which gives the low fill -5, and 10, which gives the high fill 300. The third
  // destination row has no source row.
  const int16_t expected[3][2] = {{-5, 77}, {77, 10 - 10 + 300}, {77, 77}};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 2; ++j) EXPECT_EQ(At<int16_t>(destination.get(), i, j), expected[i][j]) << i << j;
}

TEST(DscBinValues, EveryKindThroughTheArrayFormMatchesApply) {
  ReportHolder r;
  // Five limits bound the four bins of the explicit function. Their spacing is uneven, so a bin
  // cannot be found by a single division.
  Data limits = Table({-3, 0, 2.5, 40, 41});
  Record kinds[] = {Record(kdsc_BinFunctionCreateDirect(-2.0, 50, &r)),
                    Record(kdsc_BinFunctionCreateLinear(-10, 60, 7, &r)),
                    Record(kdsc_BinFunctionCreateLogarithm(0, 50, 9, &r)),
                    Record(kdsc_BinFunctionCreateExplicit(limits.get(), 4, &r)), Unique({-3, 0, 1, 2, 40})};
  std::vector<double> v;
  // A step of 0.25 is exact in binary, so the sum gathers no error and hits edges such as -3, 0
  // and 2.5 exactly. The values are exact in f32 as well.
  for (double x = -20; x <= 70; x += 0.25) v.push_back(x);
  v.push_back(kNaN);
  const int32_t n = static_cast<int32_t>(v.size());
  for (Record &bf : kinds) {
    ASSERT_NE(bf, nullptr);
    SCOPED_TRACE(Narrow(bf->title));
    // Dropping the first bin makes the window start at 1, which shows that the array form
    // subtracts the start and tests the narrowed limits. The linear function, for example, goes
    // from seven bins to six.
    kdsc_BinFunctionBinCountModify(bf.get(), 1, bf->binCount - 1, &r);
    for (Kgda_PixelType type : {KGDA_TYPE_F64, KGDA_TYPE_F32}) {
      Data source = Values(1, n, v, type), destination = Array(1, n, KGDA_TYPE_S32);
      // The fills are chosen to equal what Apply returns outside the range, -1 below and binCount
      // above, so the two results can be compared directly. binCount is read after the narrowing
      // and so is the window's count.
      kdsc_BinFunctionApplyToValues(bf.get(), source.get(), -1, bf->binCount, nullptr, destination.get(), &r);
      ASSERT_FALSE(r) << r.Joined();
      for (int32_t j = 0; j < n; ++j) {
        double x = 0;
        // The value is taken back from the source array, so Apply sees the number the array form
        // saw, including any rounding to f32.
        Convert(&x, KGDA_TYPE_F64, &At<unsigned char>(source.get(), 0, j), type);
        ASSERT_EQ(At<int32_t>(destination.get(), 0, j), kdsc_BinFunctionApply(bf.get(), x, nullptr)) << x;
      }
    }
  }
}

// Values around the edges of the four-lane form of Direct and Linear, in
// and after the vector part of a row.
TEST(DscBinValues, EdgeValuesMatchApply) {
  const double inf = std::numeric_limits<double>::infinity();
  // Three groups matter here: fractions just below zero, which truncation toward zero would put in
  // bin 0; values at and beyond the 32-bit integer limits; and NaN and the infinities. 4.0 - 1e-15
  // still differs from 4.0, since doubles just below 4 are about 4.4e-16 apart.
  const std::vector<double> v = {-0.0,         -0.25,         -0.5,          -0.75, -1.0,        0.0,    3.999,
                                 4.0,          kNaN,          -inf,          inf,   1e300,       -1e300, 2147483647.0,
                                 2147483648.0, -2147483648.0, -2147483649.0, 0.5,   4.0 - 1e-15, 1.0};
  ReportHolder r;
  // The last function covers -1..0 in thirds, so the negative fractions are real bins there: -0.25
  // gives 0.75 * 3 = 2.25 and bin 2, and -0.75 gives bin 0.
  Record kinds[] = {Record(kdsc_BinFunctionCreateDirect(0.0, 4, &r)), Record(kdsc_BinFunctionCreateLinear(0, 4, 4, &r)),
                    Record(kdsc_BinFunctionCreateLinear(-1, 0, 3, &r))};
  for (Record &bf : kinds) {
    ASSERT_NE(bf, nullptr);
    // The order matters: the full window is tested first because the narrowing for 1 stays in the
    // record.
    for (int first : {0, 1}) {
      SCOPED_TRACE(Narrow(bf->title) + " window from " + std::to_string(first));
      if (first) kdsc_BinFunctionBinCountModify(bf.get(), 1, bf->binCount - 1, &r);
      for (Kgda_PixelType type : {KGDA_TYPE_S32, KGDA_TYPE_U8, KGDA_TYPE_F32}) {
        Data source = Values(1, static_cast<int32_t>(v.size()), v),
             destination = Array(1, static_cast<int32_t>(v.size()), type);
        kdsc_BinFunctionApplyToValues(bf.get(), source.get(), -3, 7, nullptr, destination.get(), &r);
        ASSERT_FALSE(r) << r.Joined();
        for (size_t j = 0; j < v.size(); ++j) {
          const int b = kdsc_BinFunctionApply(bf.get(), v[j], nullptr);
          // Apply reports the outside of the window as -1 or binCount, and this turns those into
          // the fills passed above. With at most four bins, -3 and 7 cannot be mistaken for a bin.
          const double expected = b < 0 ? -3 : b >= bf->binCount ? 7 : b;
          double got = 0;
          Convert(&got, KGDA_TYPE_F64, &At<unsigned char>(destination.get(), 0, static_cast<int32_t>(j)), type);
          // The step through int makes the low fill wrap as an integer, -3 to 253. Converting a
          // negative double straight to uint8_t would be undefined.
          if (type == KGDA_TYPE_U8) EXPECT_EQ(got, static_cast<uint8_t>(static_cast<int>(expected))) << v[j];
          else EXPECT_EQ(got, expected) << v[j];
        }
      }
    }
  }
}

TEST(DscBinValues, RefusedArguments) {
  ReportHolder r;
  Record bf(kdsc_BinFunctionCreateDirect(0.0, 10, &r));
  Data raster = Array(4, 4, KGDA_TYPE_F64), matrix = Array(4, 4, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT),
       u8 = Array(4, 4, KGDA_TYPE_U8), c64 = Array(4, 4, KGDA_TYPE_C64);
  // A 2 x 2 window inside the 4 x 4 raster. It is refused as a source in the cases below but
  // accepted as a destination at the end of the test.
  Data window(kgda_BaseDataDerived(raster.get(), 1, 1, 2, 2, nullptr));
  struct Case {
    const char *name;
    Kdsc_BinFunction *bf;
    Kgda_BaseData *source, *mask, *destination;
    const char *line;
  };
  // Each case has one unacceptable argument and is otherwise usable, so the report shows which
  // check stopped the call.
  const Case cases[] = {
      {"no function", nullptr, raster.get(), nullptr, u8.get(), "kdsc_BinFunctionApplyToValues 2872 NULL bin function"},
      {"no source", bf.get(), nullptr, nullptr, u8.get(), "kdsc_BinFunctionApplyToValues 2873 Args!"},
      {"complex destination", bf.get(), raster.get(), nullptr, c64.get(),
       "kdsc_BinFunctionApplyToValues 2887 Data type not currently supported for this operation."},
      {"matrix source", bf.get(), matrix.get(), nullptr, u8.get(),
       "kdsc_BinFunctionApplyToValues 2911 Can't handle these args right now"},
      {"window source", bf.get(), window.get(), nullptr, u8.get(),
       "kdsc_BinFunctionApplyToValues 2911 Can't handle these args right now"},
      {"matrix mask", bf.get(), raster.get(), matrix.get(), u8.get(),
       "kdsc_BinFunctionApplyToValues 2911 Can't handle these args right now"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kdsc_BinFunctionApplyToValues(c.bf, c.source, 0, 0, c.mask, c.destination, &r);
    // The whole root line is compared, including the function name and number, so a refusal by a
    // different check does not pass.
    EXPECT_EQ(r.Root(), c.line);
  }
  // A window destination is written through its pitch.
  kdsc_BinFunctionApplyToValues(bf.get(), u8.get(), 0, 0, nullptr, window.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
}

TEST(DscBinValues, ApplyInverseToValues) {
  ReportHolder r;
  Record bf(kdsc_BinFunctionCreateDirect(0.5, 10, &r));
  // Kind bin k spans 0.5 + k to 1.5 + k, so window bin 0 runs from 2.5 to 3.5 and window bin 5
  // from 7.5 to 8.5.
  kdsc_BinFunctionBinCountModify(bf.get(), 2, 6, &r);  // window bins 0..5 are kind bins 2..7
  struct Case {
    const char *name;
    Kgda_PixelType type;
    std::vector<double> bins;
  };
  // The lists step over both ends of the window: 5 is the last bin, and 6 and -1 are outside. In
  // the f64 row -0.5 truncates to bin 0 and 2.9 to bin 2, while 1e20 and NaN have no bin.
  const Case cases[] = {
      {"u8", KGDA_TYPE_U8, {0, 5, 6, 20}},
      {"s16 negative", KGDA_TYPE_S16, {-1, 1, 5, 6}},
      {"f64 truncated toward zero", KGDA_TYPE_F64, {-0.5, 2.9, 1e20, kNaN}},
      {"u32 read as signed", KGDA_TYPE_U32, {4294967295.0, 3, 0, 2147483648.0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Data bins = Values(1, 4, c.bins, c.type), low = Array(1, 4, KGDA_TYPE_F64), high = Array(1, 4, KGDA_TYPE_F32);
    // The low and high edges go to arrays of different types in one call, so each output must be
    // converted on its own.
    kdsc_BinFunctionApplyInverseToValues(bf.get(), bins.get(), nullptr, low.get(), high.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(j);
      double b = c.bins[j];
      // Repeats the signed reading of a u32 bin: 4294967295 becomes -1 and 2147483648 becomes
      // -2147483648, both outside the window.
      if (c.type == KGDA_TYPE_U32 && b > 2147483647.0) b -= 4294967296.0;
      if (c.type == KGDA_TYPE_U8) b = std::fmin(b, 255);
      b = std::trunc(b);
      const double l = At<double>(low.get(), 0, j);
      const float h = At<float>(high.get(), 0, j);
      // The test is negated so that NaN, for which both comparisons are false, counts as outside.
      // Written as b < 0 || b >= 6 it would send NaN to the other branch.
      if (!(b >= 0 && b < 6)) {
        EXPECT_TRUE(std::isnan(l)) << l;
        EXPECT_TRUE(std::isnan(h)) << h;
      } else {
        // The 2 is the start of the window. For b = 5 the low edge is 0.5 + 2 + 5 = 7.5, and the
        // high edge is one bin width more, 8.5.
        EXPECT_EQ(l, 0.5 + 2 + b);
        EXPECT_EQ(h, static_cast<float>(0.5 + 3 + b));
      }
    }
  }
  // A mask converts only the marked elements; the others keep their value.
  Data bins = Values(1, 3, {0, 1, 2}, KGDA_TYPE_U8), low = Array(1, 3, KGDA_TYPE_S32), mask = Array(1, 3, KGDA_TYPE_U8);
  At<int32_t>(low.get(), 0, 0) = At<int32_t>(low.get(), 0, 1) = At<int32_t>(low.get(), 0, 2) = -9;
  // Only the middle element is marked. Its bin 1 has the low edge 0.5 + 2 + 1 = 3.5.
  At<uint8_t>(mask.get(), 0, 1) = 1;
  kdsc_BinFunctionApplyInverseToValues(bf.get(), bins.get(), mask.get(), low.get(), nullptr, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(At<int32_t>(low.get(), 0, 0), -9);
  EXPECT_EQ(At<int32_t>(low.get(), 0, 1), 4);  // 3.5 rounds half away from zero
  EXPECT_EQ(At<int32_t>(low.get(), 0, 2), -9);
  // Refusals.
  Data c64 = Array(1, 3, KGDA_TYPE_C64), matrix = Array(1, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT),
       text = Array(1, 3, KGDA_TYPE_STRING);
  kdsc_BinFunctionApplyInverseToValues(bf.get(), c64.get(), nullptr, low.get(), nullptr, &r);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionApplyInverseToValues 3232 I don't do this right now");
  kdsc_BinFunctionApplyInverseToValues(bf.get(), bins.get(), nullptr, nullptr, nullptr, &r);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionApplyInverseToValues 3218 Args!");
  kdsc_BinFunctionApplyInverseToValues(bf.get(), bins.get(), nullptr, matrix.get(), nullptr, &r);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionApplyInverseToValues 3263 Can't handle these args right now");
  kdsc_BinFunctionApplyInverseToValues(bf.get(), bins.get(), nullptr, nullptr, text.get(), &r);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionApplyInverseToValues 3263 Can't handle these args right now");
}

}  // namespace

// Logarithmic (Toolkit) over arrays forms most bins four at a time from a
// polynomial and leaves the values near a bin edge to the scalar form:
// random values, the last value below and the first at or above each bin
// edge (found by halving on kdsc_BinFunctionApply) and their neighbours,
// and the values outside any range give the bins Apply gives, in the
// vector part of a row and after it.
TEST(DscBinValues, LogarithmicArrayFormMatchesApplyAtTheEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Kind {
    double m, u;
    // Every edgeStep-th bin edge is searched. For 65535 bins a step of 97 leaves 676 edges, which
    // keeps the halving affordable.
    int n, edgeStep;
  };
  std::mt19937_64 random(111);
  ReportHolder r;
  for (const Kind &k : {Kind{1, 256, 256, 1}, Kind{0, 50, 9, 1}, Kind{-3, 1e6, 65535, 97}, Kind{1e-3, 2e-3, 1000, 1}}) {
    Record bf(kdsc_BinFunctionCreateLogarithm(k.m, k.u, k.n, &r));
    ASSERT_NE(bf, nullptr);
    SCOPED_TRACE(std::to_string(k.m) + " .. " + std::to_string(k.u) + " in " + std::to_string(k.n));
    const double w = k.u - k.m;
    // NaN of both signs, infinities, huge values, the two limits themselves, and points a whole
    // range width outside them.
    std::vector<double> v = {kNaN, -kNaN, inf, -inf, 1e300, -1e300, k.m, k.u, -0.0, 0.0, k.m - w, k.u + w};
    // The spread goes a fifth of the range past each limit, so roughly one value in seven falls
    // below and one in seven above.
    std::uniform_real_distribution<double> spread(k.m - 0.2 * w, k.u + 0.2 * w);
    for (int i = 0; i < 20000; ++i) v.push_back(spread(random));
    for (int b = 1; b <= k.n; b += k.edgeStep) {
      // The bracket starts a full range width outside both limits, where Apply gives -1 and n. It
      // therefore holds for b from 1 to n.
      double lo = k.m - w, hi = k.u + w;  // Apply(lo) < b <= Apply(hi)
      // The search ends when no double lies between lo and hi, which makes them the last value
      // below the edge and the first at or above it. The count of 200 only bounds the loop.
      for (int i = 0; i < 200 && std::nextafter(lo, hi) < hi; ++i) {
        // The conditional expression below selects a variable to assign to: mid replaces lo if its
        // bin is under b, otherwise hi. Either way the bracket still encloses the edge. For limits
        // 1 and 256 the first mid is -254 + 765 / 2 = 128.5.
        const double mid = lo + (hi - lo) / 2;
        (kdsc_BinFunctionApply(bf.get(), mid, nullptr) < b ? lo : hi) = mid;
      }
      for (double x : {std::nextafter(lo, -inf), lo, hi, std::nextafter(hi, inf)}) v.push_back(x);
    }
    // The list so far has 12 + 20000 values and four per edge, a multiple of four, so this one
    // value is what leaves a remainder. Adding entries above can undo that.
    v.push_back(1.5);  // a row whose length is no multiple of four
    const int32_t n = static_cast<int32_t>(v.size());
    Data source = Values(1, n, v), destination = Array(1, n, KGDA_TYPE_S32);
    kdsc_BinFunctionApplyToValues(bf.get(), source.get(), -1, bf->binCount, nullptr, destination.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    // Mismatches are all counted but only the first five are printed, since differ++ runs just for
    // a mismatch. Hexadecimal output shows the exact double, which matters for neighbours that
    // print alike in decimal.
    int differ = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int want = kdsc_BinFunctionApply(bf.get(), v[j], nullptr);
      if (At<int32_t>(destination.get(), 0, j) != want && differ++ < 5)
        ADD_FAILURE() << std::hexfloat << v[j] << ": " << At<int32_t>(destination.get(), 0, j) << " vs " << want;
    }
    EXPECT_EQ(differ, 0);
  }
}
