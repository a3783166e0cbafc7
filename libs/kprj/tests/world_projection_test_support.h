// Helpers of the world-map projection tests: the authalic sphere of a
// figure, parameter arrays, the common report numbers of each projection
// and a runner of one conversion against an expected report.
#pragma once

#include "kprj/kprj_worldprojections.h"
#include "native_projection_test_support.h"

namespace world_projection_test {

using namespace native_projection_test;

constexpr double kHalfPi = kPi / 2.0;

// The radius the projections work on: the authalic sphere of the figure.
inline double Authalic(const Figure &f) {
  Params probe(KPRJ_INTERNAL, 28, {}, f.a, f.b);
  return probe.p->proSpheroid->radius;
}

inline std::string Sphere(const Figure &f) { return Format(" +R=%.17g", Authalic(f)); }

// Entries 4, 6 and 7 (central meridian in degrees, false easting and
// northing) of an 8-entry array.
inline std::vector<double> Central(double lon0, double fe, double fn) { return {0, 0, 0, 0, lon0 * kDeg, 0, fe, fn}; }

struct Origin {
  double lon0, fe, fn;
};
inline constexpr Origin kOrigins[] = {{0, 0, 0}, {-100, 500000, -200000}, {150, 1000, 2000}};

// 360° of longitude about the central meridian, short of the poles.
inline proj_harness::Area Around(double lon0, double lat = 89.9) { return {lon0 - 179.9, lon0 + 179.9, -lat, lat}; }

// The common reports of one projection: numbers of its initialiser's
// checks, of the first check of each conversion (the others follow at
// `step`), of the copy's and the comparison's checks (0: no such check).
struct CommonReports {
  int32_t number;
  const char *name;  // the operations' stem
  Kprj_MapProjection *(*init)(KINT_INITTOOLKITDATA *, const Kprj_ProParameters *, Kerr_ErrorReport **);
  int32_t minimum;  // parameter count
  int32_t initNull, initCount, forward, inverse, step, copyNull, equalNull, equalCount;
};

// One point converted through a record; the report's line, or "" when
// none.
inline std::string ConvertOne(const Kprj_MapProjection *record, bool forward, Kprj_Point in, Kprj_Point &out) {
  ReportHolder err;
  out = Convert(record, forward, {in}, err).at(0);
  return err ? err.Root() : std::string();
}

// The common checks of one projection's operations: each report's number
// and text, and the operations given no report slot at all.
inline void ExpectCommonReports(const CommonReports &c) {
  SCOPED_TRACE(c.name);
  const std::string stem = std::string("kprj_") + c.name;
  const std::vector<double> full = {0, 0, 1, 2, 0.1, 0.2, 0, 0, 0.3};
  std::vector<double> entries(full.begin(), full.begin() + std::max(c.minimum, 0));
  Params params(KPRJ_INTERNAL, c.number, entries);
  ReportHolder err;
  EXPECT_EQ(c.init(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Root(), stem + "Init " + std::to_string(c.initNull) + " Invalid projection parameters");
  if (c.initCount) {
    Params few(KPRJ_INTERNAL, c.number, std::vector<double>(c.minimum - 1, 0.0));
    EXPECT_EQ(c.init(nullptr, few.p, &err), nullptr);
    EXPECT_EQ(err.Root(), stem + "Init " + std::to_string(c.initCount) + " Insufficient projection parameters");
  } else {
    // No count is checked: an empty array builds.
    Params none(KPRJ_INTERNAL, c.number, {});
    RecordKeeper keeper{c.init(nullptr, none.p, &err)};
    EXPECT_TRUE(keeper.r) << err.Joined();
  }
  RecordKeeper record{c.init(nullptr, params.p, &err)};
  ASSERT_TRUE(record.r) << err.Joined();
  Kprj_MapProjection *r = record.r;
  EXPECT_EQ(r->quit, nullptr);
  EXPECT_EQ(r->freeParameters, nullptr);
  EXPECT_EQ(r->fromLL3D, nullptr);
  Kprj_Point point{0.1, 0.2};
  const struct {
    void (*op)(const Kprj_Point *, void *, Kprj_Point *, int32_t, Kerr_ErrorReport **);
    const char *name;
    int32_t first;
    const char *in, *out;
  } conversions[] = {{r->fromLL, "FromLL", c.forward, "geog", "projected"},
                     {r->toLL, "ToLL", c.inverse, "projected", "geog"}};
  for (const auto &v : conversions) {
    v.op(&point, nullptr, &point, 1, &err);
    EXPECT_EQ(err.Root(), stem + v.name + " " + std::to_string(v.first) + " Invalid input parameters");
    v.op(nullptr, r->parameters, &point, 1, &err);
    EXPECT_EQ(err.Root(),
              stem + v.name + " " + std::to_string(v.first + c.step) + " Invalid input " + v.in + " points");
    v.op(&point, r->parameters, nullptr, 1, &err);
    EXPECT_EQ(err.Root(),
              stem + v.name + " " + std::to_string(v.first + 2 * c.step) + " Invalid input " + v.out + " points");
    v.op(&point, nullptr, &point, 1, nullptr);  // no slot: nothing written, no crash
    EXPECT_EQ(point.x, 0.1);
  }
  EXPECT_EQ(r->copyParameters(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Root(), stem + "CopyParameters " + std::to_string(c.copyNull) + " Invalid input parameters");
  void *copy = r->copyParameters(r->parameters, nullptr, nullptr);
  ASSERT_TRUE(copy);
  kmsc_HeapFree(copy);
  if (!c.equalNull) {
    EXPECT_EQ(r->proParametersEqual, nullptr);
  } else {
    EXPECT_EQ(r->proParametersEqual(nullptr, params.p, &err), 0);
    EXPECT_EQ(err.Root(), stem + "ProParametersEqual " + std::to_string(c.equalNull) + " Invalid input parmArray");
    EXPECT_EQ(r->proParametersEqual(nullptr, params.p, nullptr), 0);
    if (c.equalCount) {
      Params few(KPRJ_INTERNAL, c.number, std::vector<double>(c.minimum - 1, 0.0));
      EXPECT_EQ(r->proParametersEqual(params.p, few.p, &err), 0);
      EXPECT_EQ(err.Root(),
                stem + "ProParametersEqual " + std::to_string(c.equalCount) + " Too few parameters in input parmArray");
    }
    EXPECT_EQ(r->proParametersEqual(params.p, params.p, nullptr), 1);
  }
  // An initialiser without a slot builds from good parameters and
  // refuses bad ones.
  RecordKeeper quiet{c.init(nullptr, params.p, nullptr)};
  EXPECT_TRUE(quiet.r);
  EXPECT_EQ(c.init(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace world_projection_test
