// Comparing projection parameter records over the query table of
// tests/data/projections: the table's tolerances, zone wildcards and
// condition recursion, the projection's own comparison where the table
// does not serve, the undefined-datum flag and the outside projections.
#include "kprj_projection_test_support.h"

#include <cmath>
#include <limits>

using namespace kprj_projection_test;

namespace {

int g_ownCalls = 0;
int g_flaggedCalls = 0;

int32_t OwnEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b, Kerr_ErrorReport **err) {
  ++g_ownCalls;
  if (err) *err = nullptr;
  return kprj_DblArraysEqual(&a->proParams, &b->proParams, nullptr);
}

int32_t FlaggedEqual(const Kprj_ProParameters *, const Kprj_ProParameters *, int32_t flag, Kerr_ErrorReport **err) {
  ++g_flaggedCalls;
  if (err) *err = nullptr;
  return flag == 7 ? 1 : 0;
}

// Values of the "Albers" entries of the fixture table: 2 angle, 4 angle,
// 5 number, 6 distance, 7 integer; 0, 1 and 3 are not in the table.
std::vector<double> Albers() { return {0, 0, 0.5, 0, 0.2, 1.0, 500000.0, 4.0}; }

class CompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ownCalls = g_flaggedCalls = 0;
    record.proParametersEqual = &OwnEqual;
  }
  // A native record standing for the first parameters' projection.
  Kprj_MapProjection record{};
  PrintedReports printed;
};

}  // namespace

// The one tolerance table the comparison and the CRS factories' index read:
// a type outside the table makes parameters differ (NaN never agrees),
// which is not the same as the spheroids' "not compared".
TEST(QueryTolerance, ThePerTypeTableOfTheComparison) {
  struct Case {
    const char *name;
    int32_t type;
    double tolerance;  // NaN: never agree
  };
  const double never = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"spheroid", KPRJ_QUERY_SPHEROID, -1.0},  {"spheroid_by_name", KPRJ_QUERY_SPHEROID_BY_NAME, -1.0},
      {"utmzone", KPRJ_QUERY_UTMZONE, 0.1},     {"spzone", KPRJ_QUERY_SPZONE, 0.1},
      {"number", KPRJ_QUERY_NUMBER, 1e-10},     {"angle", KPRJ_QUERY_ANGLE, 1e-12},
      {"distance", KPRJ_QUERY_DISTANCE, 1e-4},  {"nadcode", KPRJ_QUERY_NADCODE, 0.1},
      {"condition", KPRJ_QUERY_CONDITION, 0.1}, {"integer", KPRJ_QUERY_INTEGER, 0.1},
      {"after_the_table", 10, never},           {"negative", -1, never},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const double t = kprj::QueryTolerance(c.type);
    if (std::isnan(c.tolerance)) {
      EXPECT_TRUE(std::isnan(t)) << t;
      EXPECT_FALSE(0.0 <= t) << "equal values must not agree";
    } else {
      EXPECT_EQ(t, c.tolerance);
    }
  }
}

TEST_F(CompareTest, TableToleranceEachSideOfTheLimit) {
  struct Case {
    const char *what;
    int index;
    double delta;
    int32_t equal;
  } cases[] = {
      {"distance just inside", 6, 0.9e-4, 1}, {"distance just outside", 6, 1.1e-4, 0},
      {"distance 5e-5", 6, 5e-5, 1},          {"distance 2e-4", 6, 2e-4, 0},
      {"angle just inside", 2, 0.9e-12, 1},   {"angle 1e-11", 2, 1e-11, 0},
      {"number just inside", 5, 0.9e-10, 1},  {"number just outside", 5, 1.1e-10, 0},
      {"integer just inside", 7, 0.09, 1},    {"integer just outside", 7, 0.11, 0},
      {"not in the table", 3, 1000.0, 1},     {"spheroid slot not compared", 0, 5.0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, 3, Albers()), b(KPRJ_INTERNAL, 3, Albers());
    b.Set(c.index, b.p->proParams.data[c.index] + c.delta);
    ReportHolder err;
    EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, b.p, 1, &record, &err), c.equal);
    EXPECT_FALSE(err);
    // Number 3 is described by the table: the projection's own comparison
    // is not asked.
    EXPECT_EQ(g_ownCalls, 0);
  }
  // A parameter the table names beyond the shorter record fails.
  std::vector<double> short7 = Albers();
  short7.pop_back();
  Params a(KPRJ_INTERNAL, 3, Albers()), shortRecord(KPRJ_INTERNAL, 3, short7);
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, shortRecord.p, 1, &record, nullptr), 0);
}

TEST_F(CompareTest, NumberOneSkipsTheTableAndAsksTheProjection) {
  Params a(KPRJ_INTERNAL, 1, {0, 0, 0, 1.0}), b(KPRJ_INTERNAL, 1, {0, 0, 0, 1.05});
  ReportHolder err;
  // The table would allow 0.05 on the integer entry; the projection's own
  // comparison does not.
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, b.p, 1, &record, &err), 0);
  EXPECT_EQ(g_ownCalls, 1);
  // Without a comparison of its own the values are compared.
  Params c(KPRJ_INTERNAL, 1, {0, 0, 0, 1.0});
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, c.p, 1, nullptr, &err), 1);
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, b.p, 1, nullptr, &err), 0);
  // Different projections never match when the first is internal.
  Params other(KPRJ_INTERNAL, 9, {0, 0, 0, 1.0});
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, other.p, 1, nullptr, &err), 0);
  EXPECT_FALSE(err);
}

TEST_F(CompareTest, FlagChoosesTheFlaggedComparisonOrSpheroidsUnderTheFlag) {
  Params undefinedDatum(KPRJ_INTERNAL, 1, {0, 0, 0, 1.0}), nad27(KPRJ_INTERNAL, 1, {0, 0, 0, 1.0});
  undefinedDatum.Datum("Undefined", KPRJ_DATUM_NONE);
  nad27.Datum("NAD27");
  ReportHolder err;
  // Flag 0 without a flagged function: own comparison, then the spheroids
  // under the flag ("Undefined" matches only "Undefined").
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(undefinedDatum.p, nad27.p, 0, &record, &err), 0);
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(undefinedDatum.p, undefinedDatum.p, 0, &record, &err), 1);
  EXPECT_EQ(g_ownCalls, 2);
  record.proParametersEqual2 = &FlaggedEqual;
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(undefinedDatum.p, nad27.p, 7, &record, &err), 1);
  EXPECT_EQ(g_flaggedCalls, 1);
  EXPECT_EQ(g_ownCalls, 2);
}

TEST_F(CompareTest, ZonesConditionsAndNulls) {
  struct Case {
    const char *what;
    int32_t zoneA, zoneB;
    int32_t equal;
  } zones[] = {{"12 and 0", 12, 0, 1}, {"0 and 12", 0, 12, 1}, {"12 and 12", 12, 12, 1}, {"12 and 13", 12, 13, 0}};
  for (const Case &c : zones) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, 3, Albers()), b(KPRJ_INTERNAL, 3, Albers());
    a.Zone(c.zoneA);
    b.Zone(c.zoneB);
    EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, b.p, 1, &record, nullptr), c.equal);
  }

  // Projection 15: a condition at index 8; choice 1 adds an angle at 3.
  struct Condition {
    const char *what;
    double aspect;
    double azimuthDelta;
    int32_t equal;
  } conditions[] = {
      {"choice 0 ignores the azimuth", 0.0, 1.0, 1}, {"choice 1 compares the azimuth", 1.0, 1.0, 0},
      {"within 0.001 of choice 1", 1.0009, 1.0, 0},  {"choice 1, same azimuth", 1.0, 0.0, 1},
      {"just off choice 1", 1.0011, 1.0, 1},
  };
  for (const Condition &c : conditions) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, 15, {0, 0, 0, 0.3, 0, 0, 0, 0, c.aspect}),
        b(KPRJ_INTERNAL, 15, {0, 0, 0, 0.3 + c.azimuthDelta, 0, 0, 0, 0, c.aspect});
    EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, b.p, 1, &record, nullptr), c.equal);
  }

  Params a(KPRJ_INTERNAL, 3, Albers());
  ReportHolder err;
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(nullptr, nullptr, 1, &record, &err), 1);
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(nullptr, a.p, 1, &record, &err), 0);
  EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, nullptr, 1, &record, &err), 0);
  EXPECT_EQ(kprj_ProParametersEqual2(nullptr, nullptr, 0, &err), 1);
  EXPECT_EQ(kprj_ProParametersEqual2(a.p, nullptr, 0, &err), 0);
  EXPECT_FALSE(err);
}

TEST_F(CompareTest, ThroughTheNativeRecordOfTheFirstParameters) {
  Params geographic(KPRJ_INTERNAL, 0), undefinedDatum(KPRJ_INTERNAL, 0), nad27(KPRJ_INTERNAL, 0);
  undefinedDatum.Datum("Undefined", KPRJ_DATUM_NONE);
  nad27.Datum("NAD27");
  ReportHolder err;
  // "Undefined" against a named datum: equal under flag 1, not under 0.
  EXPECT_EQ(kprj_ProParametersEqual(undefinedDatum.p, nad27.p, &err), 1);
  EXPECT_EQ(kprj_ProParametersEqual2(undefinedDatum.p, nad27.p, 0, &err), 0);
  EXPECT_FALSE(err);
  Params anchorA(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0)), anchorB(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0.1));
  EXPECT_EQ(kprj_ProParametersEqual(anchorA.p, anchorA.p, &err), 1);
  EXPECT_EQ(kprj_ProParametersEqual(anchorA.p, anchorB.p, &err), 0);

  // A record the library cannot build a projection for reports, even when
  // compared with itself.
  Params missing(KPRJ_INTERNAL, 34, Albers());
  EXPECT_EQ(kprj_ProParametersEqual(missing.p, missing.p, &err), 0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.get()->number, 4393);
  EXPECT_EQ(err.get()->message, nullptr);
  EXPECT_EQ(err.Lines().at(1), "kprj_ProParametersEqual2 1 Error returned from kprj_ProjectionInit");
}

TEST_F(CompareTest, OutsideProjectionsCompareByValueWithoutRunningAnything) {
  Params a(KPRJ_EXTERNAL, 0, {0, 0, 5.0}), same(KPRJ_EXTERNAL, 0, {0, 0, 5.0}),
      near(KPRJ_EXTERNAL, 0, {0, 0, 5.0 + 5e-11}), far(KPRJ_EXTERNAL, 0, {0, 0, 5.1}),
      unknown(KPRJ_EXTERNAL, 0, {0, 0, 5.0}), unknownNear(KPRJ_EXTERNAL, 0, {0, 0, 5.0 + 5e-9});
  a.ExeName("outside-program");
  same.ExeName("outside-program");
  near.ExeName("outside-program");
  far.ExeName("outside-program");
  unknown.ExeName("not-in-the-table");
  unknownNear.ExeName("not-in-the-table");
  ReportHolder err;
  EXPECT_EQ(kprj_ProParametersEqual(a.p, same.p, &err), 1);
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_ProParametersEqual(a.p, near.p, &err), 1);  // the table's number tolerance
  EXPECT_EQ(kprj_ProParametersEqual(a.p, far.p, &err), 0);
  EXPECT_EQ(kprj_ProParametersEqual(unknown.p, unknownNear.p, &err), 0);  // value by value: 1e-9
  EXPECT_FALSE(err);
  EXPECT_EQ(printed.Lines(), std::vector<std::string>{});
  EXPECT_NE(kprj_QueryByExample(kint_GetInit(), a.p, &err), nullptr);
  EXPECT_EQ(kprj_QueryByExample(kint_GetInit(), unknown.p, &err), nullptr);
  EXPECT_EQ(kprj_QueryByExample(nullptr, a.p, &err), nullptr);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{
                             "kprj_QueryByExample 4238 Unable to retrieve or initialize projection package data."});
}
