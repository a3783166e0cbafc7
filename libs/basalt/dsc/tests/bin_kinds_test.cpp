// The built-in bin-function kinds: their arithmetic on the edge cases, the
// exponent rule of Linear's upper bound and Unique Value's next double to
// the bit, the bin-limit table check, Copy, IsSame and the method sets.
#include "bin_test_support.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <limits>

using namespace bin_test;

namespace {

// Checks the built-in kinds of bin function (Direct, Linear, Logarithmic, Explicit and Unique
// Value) by their numbers. One table of cases gives each kind's creation arguments, expected bins
// and expected edges; Make turns a case into a record, and the tests run it through Apply,
// ApplyInverse, Copy and a round trip through the MIF form. Edges are compared by their bits,
// since the upper bounds lie one tiny step above the given value. Further tests cover limit
// tables, equality, the older-form fields, refused creations and the method sets that records take
// their functions from.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls a kind's Create with its variable arguments.
void *CreateKind(Kdsc_BinFunctionCreateMethod create, uint32_t bins, ...) {
  va_list args;
  va_start(args, bins);
  // Create receives a pointer to the argument list and reads what its kind expects. Nothing
  // converts the arguments, so a number must be passed as a double: 10.0, not 10.
  void *kind = create(bins, &args);
  va_end(args);
  return kind;
}
const double kInf = std::numeric_limits<double>::infinity();

struct KindCase {
  const char *name;
  const char *title;
  unsigned bins;
  std::vector<double> args;  // doubles, or the table values for Explicit / Unique Value
  // Each pair is a value and its bin: -1 means below the bins and the bin count means above them.
  std::vector<std::pair<double, int>> applies;
  // Bin, lower edge and upper edge. The edges must match to the bit, so an expected value has to
  // be computed with the same operations in the same order as the kind uses.
  std::vector<std::tuple<int, double, double>> inverses;
};

// A record of the case's kind (the arguments go as the kind expects them).
Record Make(const KindCase &c, ReportHolder &r) {
  const TString title = T(c.title);
  const std::string t = c.title;
  if (t == "Explicit" || t == "Unique Value") {
    // The table is freed when Make returns while the record lives on, so the kind has to keep a
    // copy of the limits.
    Data table = Table(c.args);
    return Record(kdsc_BinFunctionCreateFromTitle(title.c_str(), c.bins, &r, table.get()));
  }
  // One argument is Direct's minimum; two are the limits of Linear or Logarithmic. They travel as
  // variable arguments and must be doubles.
  if (c.args.size() == 1) return Record(kdsc_BinFunctionCreateFromTitle(title.c_str(), c.bins, &r, c.args[0]));
  return Record(kdsc_BinFunctionCreateFromTitle(title.c_str(), c.bins, &r, c.args[0], c.args[1]));
}

// Linear divides the range up to this value instead of 100, which is what puts 100 itself into the
// last bin, 9, and makes this value the first to give 10.
const double kAbove100 = FromBits(0x4059000000000001ull);  // 100 + 2^-46
// The upper edge of a Unique Value bin for 5: the bin holds that one value and ends at the next
// double.
const double kAbove5 = FromBits(0x4014000000000001ull);    // 5 + 2^-50

// NaN gives -1 where it is tried. Logarithmic's bins narrow upwards: 0.5 gives 10 * (2^0.5 - 1) =
// 4.14, bin 4. Swapped Linear limits and unsorted Explicit limits are put in order first. A value
// missing from Unique Value's list can give either outer answer even between two listed values:
// with 1, 5, 9, the value 4 gives -1 and 6 gives 3.
const KindCase kKindCases[] = {
    {"direct",
     "Direct",
     10,
     {0.0},
     {{3.7, 3}, {-0.2, -1}, {10.0, 10}, {0.0, 0}, {9.999, 9}, {kNaN, -1}, {-1e300, -1}, {1e300, 10}, {kInf, 10}},
     {{3, 3.0, 4.0}, {0, 0.0, 1.0}, {9, 9.0, 10.0}}},
    {"linear",
     "Linear",
     10,
     {0.0, 100.0},
     {{100.0, 9}, {0.0, 0}, {-0.1, -1}, {55.0, 5}, {kAbove100, 10}, {kNaN, -1}, {-1e300, -1}, {1e300, 10}},
     {{9, kAbove100 * 9 / 10, kAbove100}, {0, 0.0, kAbove100 / 10}}},
    {"linear swapped",
     "Linear",
     10,
     {100.0, 0.0},
     {{100.0, 9}, {0.0, 0}, {-0.1, -1}},
     {{9, kAbove100 * 9 / 10, kAbove100}}},
    {"logarithmic",
     "Logarithmic (Toolkit)",
     10,
     {0.0, 1.0},
     {{0.0, 0}, {0.5, 4}, {1.0, 9}, {-0.5, -1}, {2.0, 10}, {kNaN, -1}, {1e300, 10}},
     {{0, 0.0, std::log(1.0 / 10 + 1) * FromBits(0x3FF0000000000001ull) / 0.69314718056},
      {9, std::log(9.0 / 10 + 1) * FromBits(0x3FF0000000000001ull) / 0.69314718056,
       std::log(10.0 / 10 + 1) * FromBits(0x3FF0000000000001ull) / 0.69314718056}}},
    {"explicit",
     "Explicit",
     3,
     {0, 10, 20, 50},
     {{-1, -1}, {0, 0}, {10, 1}, {49.9, 2}, {50, 3}, {1e300, 3}, {-kInf, -1}},
     {{2, 20.0, 50.0}, {0, 0.0, 10.0}}},
    {"explicit unsorted", "Explicit", 3, {50, 0, 20, 10}, {{0, 0}, {10, 1}, {50, 3}}, {{2, 20.0, 50.0}}},
    {"explicit one bin", "Explicit", 1, {2, 4}, {{1.9, -1}, {2, 0}, {3.9, 0}, {4, 1}}, {{0, 2.0, 4.0}}},
    {"unique",
     "Unique Value",
     3,
     {1, 5, 9},
     {{5, 1}, {9, 2}, {1, 0}, {4, -1}, {6, 3}, {0, -1}, {100, 3}, {5.0000001, 3}},
     {{1, 5.0, kAbove5}}},
    {"unique one value", "Unique Value", 1, {7}, {{7, 0}, {6, -1}, {8, 1}}, {{0, 7.0, FromBits(Bits(7.0) + 1)}}},
};

TEST(DscBinKinds, ApplyAndApplyInverseOnTheEdgeCases) {
  for (const KindCase &c : kKindCases) {
    SCOPED_TRACE(c.name);
    ReportHolder r;
    Record bf = Make(c, r);
    ASSERT_NE(bf, nullptr) << r.Joined();
    EXPECT_EQ(kdsc_BinFunctionBinCount(bf.get()), static_cast<int>(c.bins));
    for (const auto &[x, bin] : c.applies) {
      SCOPED_TRACE(x);
      EXPECT_EQ(kdsc_BinFunctionApply(bf.get(), x, &r), bin);
      // A value outside the bins is an ordinary result, so no report may be left, not even for NaN
      // or infinity.
      EXPECT_FALSE(r) << r.Joined();
    }
    for (const auto &[bin, low, high] : c.inverses) {
      SCOPED_TRACE(bin);
      const auto [l, h] = Edges(bf.get(), bin);
      // Comparing bits also tells 0.0 from -0.0, which == on doubles treats as equal.
      EXPECT_EQ(Bits(l), Bits(low)) << l << " " << low;
      EXPECT_EQ(Bits(h), Bits(high)) << h << " " << high;
    }
  }
}

TEST(DscBinKinds, CopyIsSameAndMIFRoundTripForEveryKind) {
  for (const KindCase &c : kKindCases) {
    SCOPED_TRACE(c.name);
    ReportHolder r;
    Record bf = Make(c, r);
    ASSERT_NE(bf, nullptr) << r.Joined();
    Record copy(kdsc_BinFunctionCopy(bf.get(), nullptr, &r));
    ASSERT_NE(copy, nullptr) << r.Joined();
    // binFunction is the kind's own data, so each record must have its own; sharing it would tie
    // the copy to the life of its source.
    EXPECT_NE(copy->binFunction, bf->binFunction);
    EXPECT_EQ(kdsc_BinFunctionIsSame(bf.get(), copy.get()), 1);

    void *object = nullptr;
    KMIF_DESIGN *design = nullptr;
    kdsc_BinFunctionConvertToMIFable(bf.get(), &object, &design, &r);
    ASSERT_NE(object, nullptr) << r.Joined();
    const bool unique = std::string(c.title) == "Unique Value";
    // Unique Value goes out under a design name of its own; the other kinds share the common one.
    EXPECT_EQ(Narrow(design->name), unique ? "Kdsc_BinFunction840" : "Kdsc_BinFunction");
    Record back(kdsc_BinFunctionCreate(object, design, &r));
    // Freed before back is used, so back must not refer to anything inside the object or the
    // design. The object goes first because freeing it needs the design.
    kmif_ObjectFree(&object, design, nullptr);
    kmif_DesignDestroy(design);
    ASSERT_NE(back, nullptr) << r.Joined();
    EXPECT_EQ(kdsc_BinFunctionIsSame(bf.get(), back.get()), 1);
    EXPECT_EQ(back->binFunctionType, bf->binFunctionType);
    // IsSame passes over Explicit's top limit, so these values also check that the limit survived:
    // 49.9 must give 2 and 50 must give 3.
    for (const auto &[x, bin] : c.applies) EXPECT_EQ(kdsc_BinFunctionApply(back.get(), x, nullptr), bin) << x;
  }
}

// Linear's upper bound and Unique Value's next double: x + d with d of
// biased exponent E - 52 (zero mantissa), or the smallest subnormal when
// E < 52. Expected bit patterns are worked out by hand below.
TEST(DscBinKinds, NextDoubleFollowsTheExponentRuleToTheBit) {
  struct Case {
    const char *name;
    uint64_t x, expected;
  };
  // For 100, E is 0x405 = 1029, so d has exponent 977 and is 2^(977 - 1023) = 2^-46, one step. For
  // negative x the sum moves towards zero, so the bit pattern gets smaller. At E 52 the exponent
  // of d becomes 0, and with an empty mantissa that is zero, so x comes back unchanged.
  const Case cases[] = {
      {"100", 0x4059000000000000ull, 0x4059000000000001ull},   // one ulp up
      {"-100", 0xC059000000000000ull, 0xC058FFFFFFFFFFFFull},  // ulp of 100 towards zero
      {"1 (power of two)", 0x3FF0000000000000ull, 0x3FF0000000000001ull},
      {"-1 (power of two)", 0xBFF0000000000000ull, 0xBFEFFFFFFFFFFFFEull},  // -1 + 2^-52, two steps below
      {"-2 (power of two)", 0xC000000000000000ull, 0xBFFFFFFFFFFFFFFEull},
      {"2^60", 0x43B0000000000000ull, 0x43B0000000000001ull},                // + 256
      {"zero", 0x0000000000000000ull, 0x0000000000000001ull},                // the smallest subnormal
      {"2^-1000, E 23 < 52", 0x0170000000000000ull, 0x0170000000000000ull},  // the subnormal is lost
      {"E 52: d is +0", 0x0340000000000000ull, 0x0340000000000000ull},
      {"E 53: d is 2^-1022", 0x0350000000000000ull, 0x0350000000000001ull},
      {"subnormal 2^-1074", 0x0000000000000001ull, 0x0000000000000002ull},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder r;
    // With a single value, the upper edge of bin 0 is that value's next double, which makes the
    // rule visible through the public calls.
    Record bf = Unique({FromBits(c.x)}, r);
    ASSERT_NE(bf, nullptr) << r.Joined();
    const auto [low, high] = Edges(bf.get(), 0);
    EXPECT_EQ(Bits(low), c.x);
    EXPECT_EQ(Bits(high), c.expected);
  }
  // Linear: one bin over [0, M] ends at u exactly; over [m, M] for negative
  // limits the edge is m + (u - m).
  struct LinearCase {
    double m, M;
    uint64_t u;
  };
  // For -200..-100, u is -100 + 2^-46 and u - m is 100 + 2^-46, which a double holds exactly, so
  // the edge comes back as u without rounding.
  const LinearCase linear[] = {
      {0, 100, 0x4059000000000001ull}, {-200, -100, 0xC058FFFFFFFFFFFFull}, {0, 1, 0x3FF0000000000001ull}};
  for (const LinearCase &c : linear) {
    SCOPED_TRACE(c.M);
    ReportHolder r;
    Record bf(kdsc_BinFunctionCreateLinear(c.m, c.M, 1, &r));
    ASSERT_NE(bf, nullptr) << r.Joined();
    EXPECT_EQ(Bits(Edges(bf.get(), 0).second), c.u);
    // The maximum itself belongs to the only bin, and u is the first value past it.
    EXPECT_EQ(kdsc_BinFunctionApply(bf.get(), c.M, nullptr), 0);
    EXPECT_EQ(kdsc_BinFunctionApply(bf.get(), FromBits(c.u), nullptr), 1);
  }
}

TEST(DscBinKinds, LimitTablesAreCheckedSortedAndCopied) {
  struct Case {
    const char *name;
    const char *title;
    unsigned bins;
    std::vector<double> values;
    Kgda_PixelType type;
    const char *error;  // the innermost report, or nullptr
  };
  // Explicit needs one limit more than it has bins, so three limits for three bins are too few;
  // Unique Value needs one value per bin. After sorting, the limits must rise strictly, which a
  // repeated value or a NaN breaks. Surplus rows are accepted.
  const Case cases[] = {
      {"sorted copy", "Explicit", 3, {50, 0, 20, 10}, KGDA_TYPE_F64, nullptr},
      {"integer table", "Explicit", 2, {3, 1, 2}, KGDA_TYPE_S16, nullptr},
      {"extra rows take part in the sort", "Explicit", 2, {9, 1, 2, 0}, KGDA_TYPE_F64, nullptr},
      {"repeated limit",
       "Explicit",
       3,
       {0, 10, 10, 50},
       KGDA_TYPE_F64,
       "kdsc_BFExplicitBinLimitTableCheck 5332 Non-increasing bin limit data"},
      {"NaN limit",
       "Explicit",
       3,
       {0, kNaN, 10, 50},
       KGDA_TYPE_F64,
       "kdsc_BFExplicitBinLimitTableCheck 5332 Non-increasing bin limit data"},
      {"three limits for three bins",
       "Explicit",
       3,
       {0, 10, 20},
       KGDA_TYPE_F64,
       "kdsc_BFExplicitBinLimitTableCheck 5312 Not enough data in bin limit table"},
      {"unique repeated",
       "Unique Value",
       3,
       {1, 5, 5},
       KGDA_TYPE_F64,
       "kdsc_BFUniqueBinLimitTableCheck 5702 Non-increasing bin limit data"},
      {"unique short",
       "Unique Value",
       3,
       {1, 5},
       KGDA_TYPE_F64,
       "kdsc_BFUniqueBinLimitTableCheck 5682 Not enough data in bin limit table"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Data table = Table(c.values, c.type);
    // The bytes are saved rather than doubles because one of the tables holds 16-bit integers. The
    // row count is widened first so that the product is not computed in int.
    std::vector<unsigned char> before(table->data, table->data + ptrdiff_t{table->numrows} * table->numbytes);
    ReportHolder r;
    // The kinds print their own report; the record reports the failed method.
    Record bf(kdsc_BinFunctionCreateFromTitle(T(c.title).c_str(), c.bins, &r, table.get()));
    // Checked for refused tables too: sorting must happen on a copy, whatever the outcome.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), table->data)) << "the caller's table was changed";
    // A set error selects the refusal checks. The slot's innermost report is the same for these
    // cases, since the kind's own report is printed instead of being passed up.
    if (c.error) {
      EXPECT_EQ(bf, nullptr);
      EXPECT_EQ(r.Root(), "kdsc_BinFunctionCreateFromTitleInternal 3874 BinFunctionCreate failed");
      continue;
    }
    ASSERT_NE(bf, nullptr) << r.Joined();
    // Rising edges in each bin show that the limits were sorted: 50, 0, 20, 10 become [0, 10),
    // [10, 20) and [20, 50).
    for (unsigned i = 0; i < c.bins; ++i) {
      const auto [low, high] = Edges(bf.get(), static_cast<int>(i));
      EXPECT_LT(low, high);
    }
  }
  // The check itself, through the shorthand: the failing table's report.
  Data repeated = Table({0, 10, 10, 50});
  ReportHolder r;
  EXPECT_EQ(kdsc_BinFunctionCreateExplicit(repeated.get(), 3, &r), nullptr);
  // The shorthand puts its own report on top of the chain, so the outermost line is the one to
  // compare here.
  EXPECT_EQ(r.Lines().front(), "kdsc_BinFunctionCreateExplicit 2436 kdsc_BinFunctionCreateFromTitle failed");
  EXPECT_EQ(kdsc_BinFunctionCreateExplicit(nullptr, 3, &r), nullptr);
}

TEST(DscBinKinds, IsSameComparesKindParameters) {
  ReportHolder r;
  // b differs from a only in the top limit and c only in an inner one, so each comparison turns on
  // a single value.
  Data a = Table({0, 10, 20, 50}), b = Table({0, 10, 20, 60}), c = Table({0, 11, 20, 50});
  Record ea(kdsc_BinFunctionCreateExplicit(a.get(), 3, &r)), eb(kdsc_BinFunctionCreateExplicit(b.get(), 3, &r)),
      ec(kdsc_BinFunctionCreateExplicit(c.get(), 3, &r));
  ASSERT_TRUE(ea && eb && ec);
  EXPECT_EQ(kdsc_BinFunctionIsSame(ea.get(), eb.get()), 1) << "the top limit takes no part";
  EXPECT_EQ(kdsc_BinFunctionIsSame(ea.get(), ec.get()), 0);
  // l2 has the limits of l1 swapped, and they are put in order on creation, so the two are the
  // same; l3 differs from l1 only in its bin count.
  Record l1(kdsc_BinFunctionCreateLinear(0, 100, 10, &r)), l2(kdsc_BinFunctionCreateLinear(100, 0, 10, &r)),
      l3(kdsc_BinFunctionCreateLinear(0, 100, 11, &r)), g(kdsc_BinFunctionCreateLogarithm(0, 100, 10, &r));
  EXPECT_EQ(kdsc_BinFunctionIsSame(l1.get(), l2.get()), 1);
  EXPECT_EQ(kdsc_BinFunctionIsSame(l1.get(), l3.get()), 0);
  EXPECT_EQ(kdsc_BinFunctionIsSame(l1.get(), g.get()), 0) << "different kinds";
  // 0.0 and -0.0 are equal as numbers and give the same bins, but their sign bits differ.
  Record d1(kdsc_BinFunctionCreateDirect(0.0, 10, &r)), d2(kdsc_BinFunctionCreateDirect(-0.0, 10, &r));
  EXPECT_EQ(kdsc_BinFunctionIsSame(d1.get(), d2.get()), 0) << "minimums compare by their bits";
  EXPECT_EQ(kdsc_BinFunctionIsSame(d1.get(), nullptr), 0);
  EXPECT_EQ(kdsc_BinFunctionIsSame(d1.get(), d1.get()), 1);
}

TEST(DscBinKinds, OlderFormFieldsFollowTheKind) {
  ReportHolder r;
  Data limits = Table({0, 10, 20, 50});
  struct Case {
    const char *name;
    Record bf;
    int numBins, type;
    double minimum, maximum;
    bool table;
  };
  // Direct's maximum is the lower edge of its last bin: 5 + 10 - 1 = 14. Linear stores the limit
  // as given, 100, not the slightly larger bound it divides by. Unique Value has no older type,
  // hence -1 and zero limits, but its bin count is still filled in.
  Case cases[] = {
      {"direct", Record(kdsc_BinFunctionCreateDirect(5, 10, &r)), 10, 0, 5, 14, false},
      {"linear keeps M, not u", Record(kdsc_BinFunctionCreateLinear(0, 100, 10, &r)), 10, 1, 0, 100, false},
      {"logarithmic", Record(kdsc_BinFunctionCreateLogarithm(1, 2, 4, &r)), 4, 2, 1, 2, false},
      {"explicit", Record(kdsc_BinFunctionCreateExplicit(limits.get(), 3, &r)), 3, 3, 0, 50, true},
      {"unique value keeps none", Unique({1, 2, 3}), 3, -1, 0, 0, false},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.bf, nullptr);
    EXPECT_EQ(c.bf->numBins, c.numBins);
    EXPECT_EQ(kdsc_BinFunctionType(c.bf.get()), c.type);
    // The type worked out from the title must agree with the stored one, -1 included.
    EXPECT_EQ(kdsc_BinFunctionTypeFromTitle(c.bf.get()), c.type);
    EXPECT_EQ(c.bf->minLimit, c.minimum);
    EXPECT_EQ(c.bf->maxLimit, c.maximum);
    EXPECT_EQ(c.bf->binLimits != nullptr, c.table);
    EXPECT_EQ(kdsc_BinFunctionLimitsType(c.bf.get()), 0);
    if (c.table) {
      // The record holds a limits table of its own, so the caller may free the one it passed.
      EXPECT_NE(c.bf->binLimits, limits.get());
    }
  }
}

TEST(DscBinKinds, CreationFailuresReportTheirCause) {
  struct Case {
    const char *name;
    const char *title;
    unsigned bins;
    std::vector<std::string> lines;  // leading lines of the chain
  };
  // 0x80000000 is 2^31, one more than a 32-bit signed int can hold, and is refused with the same
  // report as 0.
  const Case cases[] = {
      {"0 bins",
       "Direct",
       0,
       {"kdsc_BinFunctionCreateFromTitleInternal 3840 The number of bins must be a positive integer"}},
      {"2^31 bins",
       "Direct",
       0x80000000u,
       {"kdsc_BinFunctionCreateFromTitleInternal 3840 The number of bins must be a positive integer"}},
      {"unknown title", "Histogram", 4, {"kdsc_BinFunctionCreateFromTitleInternal 3865 Null methods"}},
      {"case matters", "direct", 4, {"kdsc_BinFunctionCreateFromTitleInternal 3865 Null methods"}},
      {"no COM kind on this platform",
       "IBinFunction (Wrapped COM Object)",
       4,
       {"kdsc_BinFunctionCreateFromTitleInternal 3864 kdsc_BinFunctionMethodsOpen failed"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder r;
    EXPECT_EQ(kdsc_BinFunctionCreateFromTitle(T(c.title).c_str(), c.bins, &r, 0.0), nullptr);
    const auto lines = r.Lines();
    // Stops the test before the loop would index past a chain shorter than expected; lines deeper
    // than those listed are not compared.
    ASSERT_GE(lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]);
  }
  ReportHolder r;
  // Through the shorthand a negative count can be passed; it must be refused as well, with the
  // shorthand's report outermost.
  EXPECT_EQ(kdsc_BinFunctionCreateDirect(0, -3, &r), nullptr);
  EXPECT_EQ(r.Lines().front(), "kdsc_BinFunctionCreateDirect 2298 kdsc_BinFunctionCreateFromTitle failed");
}

TEST(DscBinKinds, MethodSetsAreSharedAndBuiltFromTheExports) {
  ReportHolder r;
  Kdsc_BinFunctionMethods *a = kdsc_BinFunctionMethodsOpen(T("BasaltU.dll").c_str(), T("kdsc_BFDirect").c_str(), 0, &r);
  ASSERT_NE(a, nullptr) << r.Joined();
  // Opening the same library and prefix again gives the same method set, so a change made through
  // one pointer would show in every record using it.
  EXPECT_EQ(kdsc_BinFunctionMethodsOpen(T("BasaltU.dll").c_str(), T("kdsc_BFDirect").c_str(), 0, &r), a);
  // An export's name is the prefix followed by BinFunction and the method's name, as in
  // kdsc_BFDirectBinFunctionApply.
  EXPECT_EQ(a->Apply, kdsc_BFDirectBinFunctionApply);
  EXPECT_EQ(a->BCSyncOld, kdsc_BFDirectBinFunctionBCSyncOld);
  // A method the kind does not export stays NULL, so it has to be tested before it is called.
  EXPECT_EQ(a->Print, nullptr);
  Kdsc_BinFunctionMethods *u = kdsc_BinFunctionMethodsOpen(T("BasaltU.dll").c_str(), T("kdsc_BFUnique").c_str(), 1, &r);
  ASSERT_NE(u, nullptr) << r.Joined();
  EXPECT_EQ(u->BCSyncOld, nullptr);
  EXPECT_NE(u->ConvertToMIF, nullptr);
  // No export of that prefix: NULL without a report.
  EXPECT_EQ(kdsc_BinFunctionMethodsOpen(T("BasaltU.dll").c_str(), T("kdsc_BFNone").c_str(), 0, &r), nullptr);
  // NULL without a report means that nothing was found, so callers must test the pointer and not
  // only the slot.
  EXPECT_FALSE(r) << r.Joined();
}

TEST(DscBinKinds, BareNamesServeOnlyUnderANonZeroFlag) {
  // The directory of the test library comes from the environment; without the variable the current
  // directory is used.
  const char *dir = std::getenv("DSC_TEST_BIN_KINDS");
  const TString library = T(std::string(dir ? dir : ".") + "/bare_kind.so");
  ReportHolder r;
  // With flag 0 the library's unprefixed functions are not considered, and the result is the same
  // quiet NULL as for an unknown prefix.
  EXPECT_EQ(kdsc_BinFunctionMethodsOpen(library.c_str(), T("kdsc_Bare").c_str(), 0, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  Kdsc_BinFunctionMethods *m = kdsc_BinFunctionMethodsOpen(library.c_str(), T("kdsc_Bare").c_str(), 1, &r);
  ASSERT_NE(m, nullptr) << r.Joined();
  ASSERT_NE(m->Create, nullptr);
  EXPECT_EQ(m->BCSyncOld, nullptr);
  EXPECT_EQ(m->ConvertToMIF, nullptr);
  void *kind = CreateKind(m->Create, 4, 10.0);
  ASSERT_NE(kind, nullptr);
  // Four unit bins from 10: 12.5 - 10 = 2.5 falls into bin 2, and 20.0 lies past the last bin and
  // gives the count, 4.
  EXPECT_EQ(m->Apply(kind, 12.5), 2);
  EXPECT_EQ(m->Apply(kind, 20.0), 4);
  // The kind was made directly and no record owns it, so it has to be destroyed by hand.
  m->Destroy(kind);
}

}  // namespace
