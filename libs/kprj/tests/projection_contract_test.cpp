// The frame every native projection is built on, shown on a test
// projection: initialiser steps and numbers, the conversions' checks, NaN
// rule, in-place arrays and stopping, the copy of the parameter block and
// the comparison of parameter records.
#include "kprj_projection_test_support.h"
#include "projections/kprj_contract.h"

using namespace kprj_projection_test;
using kprj_contract::Step;

namespace {

// Scales longitude and latitude by P[2] and adds P[6] to x. A latitude
// above 1.5 makes its latitude function fail (the conversion stops after
// writing that latitude); a longitude below -3 cannot be mapped.
struct Scaled {
  // Init fills this block once from the parameter record, and both conversions then read only the
  // block. Callers see it as the untyped parameters pointer of the record, so a test that looks
  // inside must cast back to this type.
  struct Block {
    double scale, falseEasting;
  };
  static constexpr int32_t kNumber = 40;
  // One more than the highest index Fill reads, 6. A record with six values is refused with report
  // 2 before Fill can index past its end.
  static constexpr int32_t kMinCount = 7;
  static constexpr bool kHasCheck = true;
  // Indexes into the parameter values that decide equality: scale and false easting. A change at
  // index 0 alone leaves two records equal.
  static constexpr int32_t kCompared[] = {2, 6};
  static constexpr const Ktxt_TChar *kInit = KTXT_T("testInit");
  static constexpr const Ktxt_TChar *kFromLL = KTXT_T("testFromLL");
  static constexpr const Ktxt_TChar *kToLL = KTXT_T("testToLL");
  static constexpr const Ktxt_TChar *kCopy = KTXT_T("testCopyParameters");
  static constexpr const Ktxt_TChar *kEqual = KTXT_T("testProParametersEqual");

  // Runs after the block is allocated and before the parameters are copied, so its refusal carries
  // number 4, between 3 and 5. On false the report is already written.
  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &, Block &b, Kerr_ErrorReport **err) {
    // Inverse divides by the scale, so exactly zero has to be refused here.
    if (p.proParams.data[2] == 0.0) return kprj_report::Fail(err, kInit, 4, nullptr, KTXT_T("Scale must not be zero"));
    b.scale = p.proParams.data[2];
    b.falseEasting = p.proParams.data[6];
    return true;
  }
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **err) {
    // Missed is not an error: the point becomes (NaN, NaN), no report is made and the next point
    // is still converted.
    if (lon < -3.0) return Step::Missed;
    if (lat > 1.5) {
      // Only y is written before the failure, so the stop test can tell a half-written point from
      // an untouched one.
      out.y = 99.0;
      // The cause ends up as the second report line, below the conversion's own number 4.
      Kerr_ErrorReport *cause =
          kerr_CreateErrorReport(KTXT_T("kprj_Phi1"), 1, 2, nullptr, KTXT_T("%s"), KTXT_T("no convergence"));
      return kprj_contract::LatitudeFunctionFailed(err, kFromLL, 4, cause, KTXT_T("kprj_Phi1"));
    }
    // The coordinates arrive by value, so writing out cannot disturb them when input and output
    // are one array. With the default values, longitude 0.5 gives 0.5 * 2 + 100 = 101.
    out.x = lon * b.scale + b.falseEasting;
    out.y = lat * b.scale;
    return Step::Done;
  }
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    out.x = (x - b.falseEasting) / b.scale;
    out.y = y / b.scale;
    return Step::Done;
  }
};

std::vector<double> Values(double scale = 2.0) { return {0, 0, scale, 0, 0, 0, 100.0}; }

// Owns one parameter block and frees it at scope end. Set b to null once another call has freed or
// taken the block, or it is freed twice.
struct BlockKeeper {
  void *b = nullptr;
  ~BlockKeeper() { kmsc_HeapFree(b); }
};

// Switches the simulated allocation failure off on every way out of a scope, so a countdown that
// was not used up cannot hit later allocations.
struct HeapFailGuard {
  ~HeapFailGuard() { kmsc_HeapFailAfter(-1); }
};

}  // namespace

// The report numbers rise with the order of the steps: input 1, count 2, block 3, the projection's
// check 4, parameter copy 5, record 6. The first report line therefore shows how far Init got.
TEST(ProjectionContract, InitialiserStepsAndNumbers) {
  ReportHolder err;
  {
    Params exact(KPRJ_INTERNAL, 40, Values());
    RecordKeeper r{kprj_contract::Init<Scaled>(nullptr, exact.p, &err)};
    ASSERT_NE(r.r, nullptr);
    EXPECT_FALSE(err);
    // The record holds its own copy of the parameters, not the caller's pointer.
    EXPECT_NE(r.r->proParameters, exact.p);
    EXPECT_EQ(r.r->toLL3D, nullptr);
    EXPECT_EQ(r.r->quit, nullptr);
    EXPECT_EQ(r.r->freeParameters, nullptr);
    EXPECT_EQ(static_cast<Scaled::Block *>(r.r->parameters)->scale, 2.0);
  }
  std::vector<double> short6 = Values();
  short6.pop_back();
  Params fewer(KPRJ_INTERNAL, 40, short6), zero(KPRJ_INTERNAL, 40, Values(0.0)),
      noSpheroid(KPRJ_INTERNAL, 40, Values());
  kprj_SpheroidFree(&noSpheroid.p->proSpheroid);
  Params good(KPRJ_INTERNAL, 40, Values());
  struct Case {
    const char *what;
    const Kprj_ProParameters *p;
    // Counts the allocations that still succeed: 0 fails the block itself, 1 lets the block
    // through and fails inside the parameter copy.
    int32_t failAfter;  // -1: no allocation fails
    std::string report;
  } cases[] = {
      {"null parameters", nullptr, -1, "testInit 1 Invalid projection parameters"},
      {"no spheroid", noSpheroid.p, -1, "testInit 1 Invalid projection parameters"},
      {"one parameter short", fewer.p, -1, "testInit 2 Insufficient projection parameters"},
      {"block allocation", good.p, 0, "testInit 3 Error returned from kprj_ParametersCreate"},
      {"projection check", zero.p, -1, "testInit 4 Scale must not be zero"},
      {"parameter copy", good.p, 1, "testInit 5 Error returned from kprj_ProParametersCopy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HeapFailGuard guard;
    if (c.failAfter >= 0) kmsc_HeapFailAfter(c.failAfter);
    EXPECT_EQ(kprj_contract::Init<Scaled>(nullptr, c.p, &err), nullptr);
    // Only the first line is compared, because a failed allocation can add the lines of its cause
    // below it.
    EXPECT_EQ(err.Lines().front(), c.report);
  }
  // The record itself is the last allocation: find it by counting.
  for (int32_t after = 2; after < 40; ++after) {
    HeapFailGuard guard;
    // Counts 0 and 1 are covered by the table above. From 2 on, the failure moves through the copy
    // to the record, until the count is high enough for Init to succeed and the loop ends.
    kmsc_HeapFailAfter(after);
    RecordKeeper r{kprj_contract::Init<Scaled>(nullptr, good.p, &err)};
    kmsc_HeapFailAfter(-1);
    if (r.r) break;
    const std::string front = err.Lines().front();
    EXPECT_TRUE(front == "testInit 5 Error returned from kprj_ProParametersCopy" ||
                front == "testInit 6 Error returned from kprj_ProjectionCreate")
        << front;
  }
}

TEST(ProjectionContract, ConversionChecksNaNRuleAndInPlace) {
  Params params(KPRJ_INTERNAL, 40, Values());
  RecordKeeper r{kprj_contract::Init<Scaled>(nullptr, params.p, nullptr)};
  ASSERT_NE(r.r, nullptr);
  const double nan = std::nan("");
  std::vector<Kprj_Point> in{{0.5, 0.25}, {nan, 0.1}, {0.1, nan}, {-4.0, 0.2}, {1.0, -1.0}};
  std::vector<Kprj_Point> out(in.size(), Kprj_Point{7, 7});
  ReportHolder err;
  r.r->fromLL(in.data(), r.r->parameters, out.data(), 5, &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(out[0].x, 101.0);
  EXPECT_EQ(out[0].y, 0.5);
  // The frame applies the NaN rule to the whole point. Forward's arithmetic alone would give y =
  // 0.2 here and x = 100.2 for the next point, since each has one valid coordinate.
  EXPECT_TRUE(IsNaNPoint(out[1]));
  EXPECT_TRUE(IsNaNPoint(out[2]));
  EXPECT_TRUE(IsNaNPoint(out[3]));  // cannot be mapped: (NaN, NaN), no report
  EXPECT_EQ(out[4].x, 102.0);

  // One array for input and output gives the same results.
  std::vector<Kprj_Point> same = in;
  r.r->fromLL(same.data(), r.r->parameters, same.data(), 5, &err);
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    // NaN never equals itself, so two NaN values have to be accepted as a match explicitly.
    EXPECT_TRUE((same[i].x == out[i].x || (std::isnan(same[i].x) && std::isnan(out[i].x))));
    EXPECT_TRUE((same[i].y == out[i].y || (std::isnan(same[i].y) && std::isnan(out[i].y))));
  }
  // Undoes the first point in place: (101 - 100) / 2 = 0.5 and 0.5 / 2 = 0.25. These values are
  // exact in binary, which allows plain equality.
  r.r->toLL(same.data(), r.r->parameters, same.data(), 1, &err);
  EXPECT_EQ(same[0].x, 0.5);
  EXPECT_EQ(same[0].y, 0.25);

  // Count 0 converts nothing and is no error.
  Kprj_Point untouched{3, 4};
  r.r->fromLL(in.data(), r.r->parameters, &untouched, 0, &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(untouched.x, 3);

  // Both directions check block, input and output in that order. The words for reports 2 and 3
  // swap, because the forward input is geographic and the inverse input is projected.
  struct Check {
    const char *what;
    bool forward;
    void *block;
    const Kprj_Point *input;
    Kprj_Point *output;
    std::string report;
  } checks[] = {
      {"forward, no block", true, nullptr, in.data(), &untouched, "testFromLL 1 Invalid input parameters"},
      {"forward, no input", true, r.r->parameters, nullptr, &untouched, "testFromLL 2 Invalid input geog points"},
      {"forward, no output", true, r.r->parameters, in.data(), nullptr, "testFromLL 3 Invalid input projected points"},
      {"inverse, no block", false, nullptr, in.data(), &untouched, "testToLL 1 Invalid input parameters"},
      {"inverse, no input", false, r.r->parameters, nullptr, &untouched, "testToLL 2 Invalid input projected points"},
      {"inverse, no output", false, r.r->parameters, in.data(), nullptr, "testToLL 3 Invalid input geog points"},
  };
  for (const Check &c : checks) {
    SCOPED_TRACE(c.what);
    (c.forward ? r.r->fromLL : r.r->toLL)(c.input, c.block, c.output, 1, &err);
    EXPECT_EQ(err.Lines(), std::vector<std::string>{c.report});
    EXPECT_EQ(untouched.x, 3);
  }
}

TEST(ProjectionContract, StopAtTheThirdOfFivePoints) {
  Params params(KPRJ_INTERNAL, 40, Values());
  RecordKeeper r{kprj_contract::Init<Scaled>(nullptr, params.p, nullptr)};
  ASSERT_NE(r.r, nullptr);
  // Only the third latitude, 1.6, is above the 1.5 at which Forward fails.
  const std::vector<Kprj_Point> in{{0.1, 0.1}, {0.2, 0.2}, {0.3, 1.6}, {0.4, 0.4}, {0.5, 0.5}};
  std::vector<Kprj_Point> out(5, Kprj_Point{-1, -1});
  ReportHolder err;
  r.r->fromLL(in.data(), r.r->parameters, out.data(), 5, &err);
  EXPECT_EQ(err.Lines(),
            (std::vector<std::string>{"testFromLL 4 Error returned from kprj_Phi1", "kprj_Phi1 1 no convergence"}));
  EXPECT_DOUBLE_EQ(out[0].x, 100.2);
  EXPECT_DOUBLE_EQ(out[1].y, 0.4);
  // The failing point has the latitude its function returned and its old
  // longitude; the points after it are as they were.
  EXPECT_EQ(out[2].x, -1);
  EXPECT_EQ(out[2].y, 99.0);
  EXPECT_EQ(out[3].x, -1);
  EXPECT_EQ(out[4].y, -1);
}

TEST(ProjectionContract, CopyAndEqualityReports) {
  Params params(KPRJ_INTERNAL, 40, Values());
  RecordKeeper r{kprj_contract::Init<Scaled>(nullptr, params.p, nullptr)};
  ASSERT_NE(r.r, nullptr);
  ReportHolder err;
  BlockKeeper target{kprj_ParametersCreate(sizeof(Scaled::Block), nullptr)};
  // With no source block the given target comes back unfreed, so its keeper still owns it.
  EXPECT_EQ(r.r->copyParameters(nullptr, target.b, &err), target.b);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"testCopyParameters 1 Invalid input parameters"});
  // A given target is freed (AddressSanitizer) and a new block returned.
  BlockKeeper copy{r.r->copyParameters(r.r->parameters, target.b, &err)};
  // Must come before the assertion: a failed one returns at once, and the keeper would free the
  // old block again.
  target.b = nullptr;
  ASSERT_NE(copy.b, nullptr);
  EXPECT_EQ(static_cast<Scaled::Block *>(copy.b)->falseEasting, 100.0);
  {
    HeapFailGuard guard;
    kmsc_HeapFailAfter(0);
    EXPECT_EQ(r.r->copyParameters(r.r->parameters, nullptr, &err), nullptr);
    EXPECT_EQ(err.Lines(), (std::vector<std::string>{"testCopyParameters 2 Error returned from kprj_ParametersCreate",
                                                     "kprj_ParametersCreate 1 Error allocating Parameters"}));
  }

  Params same(KPRJ_INTERNAL, 40, Values()), uncompared(KPRJ_INTERNAL, 40, Values()),
      compared(KPRJ_INTERNAL, 40, Values()), nan(KPRJ_INTERNAL, 40, Values()), otherNumber(KPRJ_INTERNAL, 41, Values()),
      external(KPRJ_EXTERNAL, 40, Values()), otherSpheroid(KPRJ_INTERNAL, 40, Values(), 6378206.4, 6356583.8);
  uncompared.Set(0, 17);
  // A difference of 1e-7 is enough to make the records differ, far below the 1e-4 the query table
  // allows for distances.
  compared.Set(6, 100.0000001);
  // Compared with itself below, so the result also shows that passing the same pointer twice is no
  // shortcut to equality.
  nan.Set(2, std::nan(""));
  std::vector<double> short6 = Values();
  short6.pop_back();
  Params fewer(KPRJ_INTERNAL, 40, short6);
  struct Case {
    const char *what;
    const Kprj_ProParameters *a, *b;
    int32_t equal;
    std::vector<std::string> report;
  } cases[] = {
      {"same", params.p, same.p, 1, {}},
      {"uncompared parameter differs", params.p, uncompared.p, 1, {}},
      {"compared parameter differs", params.p, compared.p, 0, {}},
      {"NaN never equal", nan.p, nan.p, 0, {}},
      {"other number", params.p, otherNumber.p, 0, {}},
      {"external", external.p, params.p, 0, {}},
      {"other spheroid", params.p, otherSpheroid.p, 0, {}},
      {"null", params.p, nullptr, 0, {"testProParametersEqual 1 Invalid input parmArray"}},
      {"too few", fewer.p, params.p, 0, {"testProParametersEqual 2 Too few parameters in input parmArray"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.r->proParametersEqual(c.a, c.b, &err), c.equal);
    // Records that merely differ give 0 with no report. Only unusable input gives 0 with one, so
    // the report is what separates the two.
    EXPECT_EQ(err.Lines(), c.report);
  }
}
