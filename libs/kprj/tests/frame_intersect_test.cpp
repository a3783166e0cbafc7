// Crossings of constant-coordinate lines with a frame: crossings on the
// line and on the frame with the line's direction, for UTM and geographic
// frames and lines of both kinds; the same-projection case, misses and
// vertex crossings; tolerances and ranges; every report by a fixture; the
// result record's functions.
#include "kprj/kprj_intersect.h"
#include "kprj_projection_test_support.h"
#include "kprj_test_support.h"

#include "kgda.h"
#include "kmsc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kprj_projection_test::Params;
using kprj_test::T;

constexpr double kDeg = M_PI / 180.0;
// The northing of the north pole in UTM on WGS 84.
constexpr double kPoleNorthing = 9997964.943;

using Projection = kprj_projection_test::Wgs84Projection;

// A frame matrix (column i is vertex i).
struct Frame {
  explicit Frame(const std::vector<Kprj_Point> &vertices, Kgda_PixelType type = KGDA_TYPE_F64,
                 Kgda_ObjectType object = KGDA_MATRIX_OBJECT, int rows = 2) {
    data = kgda_BaseDataCreate(rows, static_cast<int32_t>(vertices.size()), type, object, nullptr, nullptr);
    if (type != KGDA_TYPE_F64 || object != KGDA_MATRIX_OBJECT) return;
    for (size_t i = 0; i < vertices.size(); ++i) {
      double *column = reinterpret_cast<double *>(data->data + i * static_cast<size_t>(data->pitch));
      column[0] = vertices[i].x;
      if (rows > 1) column[1] = vertices[i].y;
    }
  }
  Frame(const Frame &) = delete;
  Frame &operator=(const Frame &) = delete;
  ~Frame() { kgda_BaseDataDelete(data, nullptr); }
  std::vector<Kprj_Point> Vertices() const {
    std::vector<Kprj_Point> v;
    for (int32_t i = 0; i < data->numcolumns; ++i) {
      const double *column = reinterpret_cast<const double *>(data->data + i * static_cast<size_t>(data->pitch));
      v.push_back({column[0], column[1]});
    }
    return v;
  }
  Kgda_BaseData *data = nullptr;
};

struct Result {
  Kprj_Intersect *r = nullptr;
  Kerr_ErrorReport *err = nullptr;
  ~Result() {
    if (r) kprj_IntersectPtrFree(&r);
    kerr_DeleteErrorReportEx(&err);
  }
  int number() const { return err ? err->number : 0; }
  std::string message() const { return err && err->message ? basalt_test::Narrow(err->message) : ""; }
};

enum Kind { X, Y };

void Cross(Result &out, Kind kind, const char *frameUnits, const Kprj_MapProjectionEx *frameProjection,
           const Kgda_BaseData *frame, const char *lineUnits, const Kprj_MapProjectionEx *lineProjection, double value,
           double tolerance = 0.0) {
  const KprjString fu = frameUnits ? T(frameUnits) : KprjString(), lu = lineUnits ? T(lineUnits) : KprjString();
  auto f = kind == X ? kprj_IntersectXcoordWithFrame : kprj_IntersectYcoordWithFrame;
  out.r = f(frameUnits ? fu.c_str() : nullptr, frameProjection, frame, lineUnits ? lu.c_str() : nullptr, lineProjection,
            value, tolerance, &out.err);
}

Kprj_Point Convert(const Kprj_Point &p, const char *fromUnits, const Kprj_MapProjectionEx *from, const char *toUnits,
                   const Kprj_MapProjectionEx *to) {
  Kprj_Point out{};
  Kerr_ErrorReport *err = nullptr;
  kprj_ProjectWithUnits(&p, T(fromUnits).c_str(), from, &out, T(toUnits).c_str(), to, 1, &err);
  EXPECT_EQ(err, nullptr);
  kerr_DeleteErrorReportEx(&err);
  return out;
}

double DistanceToSegment(const Kprj_Point &p, const Kprj_Point &a, const Kprj_Point &b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::max(0.0, std::min(1.0, t));
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double DistanceToFrame(const Kprj_Point &p, const std::vector<Kprj_Point> &v) {
  double best = HUGE_VAL;
  for (size_t i = 0; i < v.size(); ++i) best = std::min(best, DistanceToSegment(p, v[i], v[(i + 1) % v.size()]));
  return best;
}

// Angles as directions of an undirected line: their difference modulo pi.
double AngleGap(double a, double b) {
  double d = std::fmod(std::fabs(a - b), M_PI);
  return std::min(d, M_PI - d);
}

std::vector<Kprj_Point> Square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Lines of both kinds over UTM and geographic frames: each crossing lies on
// the line (taken back into the line projection, the fixed coordinate
// within the tolerance) and on a frame edge (within the segment
// tolerance), and the angle is the line's own direction there.
TEST(FrameIntersectTest, CrossingsLieOnTheLineAndOnTheFrame) {
  const Projection utm(31), geographic(0);
  struct Row {
    const char *what;
    const Projection *frameProjection;
    const char *frameUnits;
    std::vector<Kprj_Point> vertices;
    const Projection *lineProjection;
    const char *lineUnits;
    Kind kind;
    double value, tau, eps;
    long crossings;
    double given = 0.0;
  } rows[] = {
      {"meridian over a UTM frame", &utm, "meters", Square(300000, 4900000, 700000, 5400000), &geographic, "degrees", X,
       2.5, 1.5e-7 / kDeg, 1e-5, 2},
      {"meridian near the zone edge", &utm, "meters", Square(300000, 4900000, 700000, 5400000), &geographic, "degrees",
       X, 5.2, 1.5e-7 / kDeg, 1e-5, 2},
      {"parallel over a UTM frame", &utm, "meters", Square(300000, 4900000, 700000, 5400000), &geographic, "degrees", Y,
       46.0, 1.5e-7 / kDeg, 1e-5, 2},
      {"parallel in radians over a UTM pentagon",
       &utm,
       "meters",
       {{300000, 4900000}, {700000, 4950000}, {650000, 5400000}, {500000, 5500000}, {320000, 5300000}},
       &geographic,
       "radians",
       Y,
       47.5 * kDeg,
       1.5e-7,
       1e-5,
       2},
      {"easting line over a geographic frame", &geographic, "degrees", Square(-1.0, 44.0, 6.0, 48.0), &utm, "meters", X,
       420000, 1.0, 1e-10, 2},
      {"northing line over a geographic frame", &geographic, "degrees", Square(-1.0, 44.0, 6.0, 48.0), &utm, "meters",
       Y, 5200000, 1.0, 1e-10, 2},
      {"northing line over a geographic frame in radians", &geographic, "radians",
       Square(-1.0 * kDeg, 44.0 * kDeg, 6.0 * kDeg, 48.0 * kDeg), &utm, "meters", Y, 5100000, 1.0, 1e-10, 2},
      {"one metre tolerance given in kilometres", &geographic, "degrees", Square(-1.0, 44.0, 6.0, 48.0), &utm,
       "kilometers", X, 580, 0.001, 1e-10, 2, 0.001},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const Frame frame(r.vertices);
    Result res;
    Cross(res, r.kind, r.frameUnits, r.frameProjection->object, frame.data, r.lineUnits, r.lineProjection->object,
          r.value, r.given);
    ASSERT_EQ(res.err, nullptr) << res.message();
    ASSERT_NE(res.r, nullptr);
    ASSERT_EQ(res.r->count, r.crossings);
    for (long i = 0; i < res.r->count; ++i) {
      const Kprj_IntersectEntry &e = res.r->data[i];
      const Kprj_Point p{e.x, e.y};
      EXPECT_LT(DistanceToFrame(p, r.vertices), r.eps) << "entry " << i;
      const Kprj_Point back =
          Convert(p, r.frameUnits, r.frameProjection->object, r.lineUnits, r.lineProjection->object);
      const double fixed = r.kind == X ? back.x : back.y, running = r.kind == X ? back.y : back.x;
      EXPECT_NEAR(fixed, r.value, r.tau) << "entry " << i;
      // The direction of the line itself at the crossing.
      const double step = r.lineProjection == &geographic ? (std::string(r.lineUnits) == "radians" ? 1e-6 : 1e-4)
                                                          : (std::string(r.lineUnits) == "kilometers" ? 0.01 : 10.0);
      const Kprj_Point before = r.kind == X ? Kprj_Point{r.value, running - step} : Kprj_Point{running - step, r.value};
      const Kprj_Point after = r.kind == X ? Kprj_Point{r.value, running + step} : Kprj_Point{running + step, r.value};
      const Kprj_Point g1 =
          Convert(before, r.lineUnits, r.lineProjection->object, r.frameUnits, r.frameProjection->object);
      const Kprj_Point g2 =
          Convert(after, r.lineUnits, r.lineProjection->object, r.frameUnits, r.frameProjection->object);
      const double dx = g1.x - g2.x, dy = g1.y - g2.y;
      const double expected = r.kind == X ? std::atan2(dy, dx) : std::atan2(dx, -dy);
      EXPECT_LT(AngleGap(e.angle, expected), 2e-3) << "entry " << i << " angle " << e.angle;
      EXPECT_GE(e.angle, 0.0);
      EXPECT_LE(e.angle, M_PI);
    }
  }
}

// In one projection the line is straight: one crossing per crossed edge,
// at right angles for lines of both kinds, exactly where the edge is.
TEST(FrameIntersectTest, SameProjectionGivesOneCrossingPerEdgeAtRightAngles) {
  const Projection utm(31);
  const std::vector<Kprj_Point> pentagon{
      {400000, 5000000}, {600000, 5000000}, {650000, 5150000}, {500000, 5300000}, {350000, 5150000}};
  const Frame frame(pentagon);
  struct Row {
    Kind kind;
    double value;
    std::vector<Kprj_Point> at;
  } rows[] = {
      {X, 450000, {{450000, 5000000}, {450000, 5250000}}},
      {X, 620000, {{620000, 5060000}, {620000, 5180000}}},
      {Y, 5100000, {{633333.33333333, 5100000}, {366666.66666667, 5100000}}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.value);
    Result res;
    Cross(res, r.kind, "meters", utm.object, frame.data, "meters", utm.object, r.value);
    ASSERT_EQ(res.err, nullptr) << res.message();
    ASSERT_EQ(res.r->count, static_cast<long>(r.at.size()));
    for (size_t i = 0; i < r.at.size(); ++i) {
      EXPECT_NEAR(res.r->data[i].x, r.at[i].x, 1e-6);
      EXPECT_NEAR(res.r->data[i].y, r.at[i].y, 1e-6);
      EXPECT_NEAR(res.r->data[i].angle, M_PI / 2, 1e-12);
    }
  }
}

TEST(FrameIntersectTest, MissesAndVertexCrossings) {
  const Projection utm(31), geographic(0);
  const Frame square(Square(400000, 5000000, 600000, 5200000));
  const Frame diamond({{500000, 5000000}, {600000, 5100000}, {500000, 5200000}, {400000, 5100000}});
  struct Row {
    const char *what;
    const Frame *frame;
    const Projection *line;
    const char *units;
    Kind kind;
    double value;
    long count;
  } rows[] = {
      {"east of the frame", &square, &utm, "meters", X, 700000, 0},
      {"north of the frame", &square, &utm, "meters", Y, 5300000, 0},
      {"meridian west of the frame", &square, &geographic, "degrees", X, -1.0, 0},
      {"through two vertices, X", &diamond, &utm, "meters", X, 500000, 2},
      {"through two vertices, Y", &diamond, &utm, "meters", Y, 5100000, 2},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Result res;
    Cross(res, r.kind, "meters", utm.object, r.frame->data, r.units, r.line->object, r.value);
    ASSERT_EQ(res.err, nullptr) << res.message();
    ASSERT_NE(res.r, nullptr);
    EXPECT_EQ(res.r->count, r.count);
    if (r.count == 0) {
      EXPECT_EQ(res.r->data, nullptr);
    }
  }
  // Through vertices: the entries are the vertices themselves.
  Result res;
  Cross(res, X, "meters", utm.object, diamond.data, "meters", utm.object, 500000);
  ASSERT_EQ(res.r->count, 2);
  EXPECT_NEAR(res.r->data[0].y, 5000000, 1e-6);
  EXPECT_NEAR(res.r->data[1].y, 5200000, 1e-6);
}

// The default tolerance is 1 m in a projected line projection and 1.5e-7
// radians in a geographic one: a frame narrower than that across the line
// has "Data range too small", a slightly wider one is searched; a given
// tolerance replaces it.
TEST(FrameIntersectTest, DefaultTolerancesAndDataRange) {
  const Projection utm(31), geographic(0);
  struct Row {
    const char *what;
    const Projection *projection;
    const char *units;
    double height;  // of the frame across an X line
    double tolerance;
    bool tooSmall;
  } rows[] = {
      {"0.95 m", &utm, "meters", 0.95, 0.0, true},
      {"1.05 m", &utm, "meters", 1.05, 0.0, false},
      {"0.95 m with 0.5 m given", &utm, "meters", 0.95, 0.5, false},
      {"1.05 m with 2 m given", &utm, "meters", 1.05, 2.0, true},
      {"3.1 feet", &utm, "feet", 3.1, 0.0, true},
      {"3.4 feet", &utm, "feet", 3.4, 0.0, false},
      {"1.4e-7 radians", &geographic, "radians", 1.4e-7, 0.0, true},
      {"1.6e-7 radians", &geographic, "radians", 1.6e-7, 0.0, false},
      {"8.3e-6 degrees", &geographic, "degrees", 8.3e-6, 0.0, true},
      {"8.9e-6 degrees", &geographic, "degrees", 8.9e-6, 0.0, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const bool geo = r.projection == &geographic;
    const double x0 = geo ? 0.1 : 1000.0, y0 = geo ? 0.5 : 5000000.0;
    const Frame frame(Square(x0, y0, 2 * x0, y0 + r.height));
    Result res;
    Cross(res, X, r.units, r.projection->object, frame.data, r.units, r.projection->object, 1.5 * x0, r.tolerance);
    if (r.tooSmall) {
      EXPECT_EQ(res.r, nullptr);
      EXPECT_EQ(res.number(), 6);
      EXPECT_EQ(res.message(), "Data range too small");
    } else {
      EXPECT_EQ(res.err, nullptr) << res.message();
      ASSERT_NE(res.r, nullptr);
      EXPECT_EQ(res.r->count, 2);
    }
  }
}

// A meridian over a frame around the north pole: the line is sampled up to
// latitude 90 and no further, so in UTM it runs up to the pole and crosses
// the frame once, on the edge between it and the equator.
TEST(FrameIntersectTest, MeridianNearThePoleStopsAtNinetyDegrees) {
  const Projection utm(31), geographic(0);
  const Frame frame(Square(450000, kPoleNorthing - 50000, 550000, kPoleNorthing + 50000));
  for (const char *units : {"degrees", "radians"}) {
    SCOPED_TRACE(units);
    Result res;
    const double lon = std::string(units) == "degrees" ? 3.0 : 3.0 * kDeg;
    Cross(res, X, "meters", utm.object, frame.data, units, geographic.object, lon);
    ASSERT_EQ(res.err, nullptr) << res.message();
    ASSERT_EQ(res.r->count, 1);
    EXPECT_NEAR(res.r->data[0].x, 500000, 1e-3);
    EXPECT_NEAR(res.r->data[0].y, kPoleNorthing - 50000, 1e-3);
  }
}

// Not native (no Kprj_ProParameters representation).
Kprj_MapProjectionEx NotNative() {
  Kprj_MapProjectionEx p{};
  p.kindName = kprj_KindNamePE;
  return p;
}

TEST(FrameIntersectTest, ReportsOfBadInput) {
  const Projection utm(31), geographic(0);
  const std::vector<Kprj_Point> three{{400000, 5000000}, {600000, 5000000}, {500000, 5200000}};
  const Frame good(three);
  const Frame twoColumns({{400000, 5000000}, {600000, 5000000}});
  const Frame oneRow(three, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, 1);
  const Frame floats(three, KGDA_TYPE_F32);
  const Frame raster(three, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  const Frame flat(Square(400000, 5000000, 600000, 5000000.5));
  const Kprj_MapProjectionEx pe = NotNative();
  struct Row {
    const char *what;
    Kind kind;
    const char *frameUnits;
    const Kprj_MapProjectionEx *frameProjection;
    const Kgda_BaseData *frame;
    const char *lineUnits;
    const Kprj_MapProjectionEx *lineProjection;
    double tolerance;
    int number;
    const char *message;
  } rows[] = {
      {"two columns", X, "meters", utm.object, twoColumns.data, "meters", utm.object, 0, 1, "Invalid input(s)."},
      {"one row", Y, "meters", utm.object, oneRow.data, "meters", utm.object, 0, 1, "Invalid input(s)."},
      {"f32 frame", X, "meters", utm.object, floats.data, "meters", utm.object, 0, 1, "Invalid input(s)."},
      {"raster frame", X, "meters", utm.object, raster.data, "meters", utm.object, 0, 1, "Invalid input(s)."},
      {"no frame", X, "meters", utm.object, nullptr, "meters", utm.object, 0, 1, "Invalid input(s)."},
      {"no frame projection", X, "meters", nullptr, good.data, "meters", utm.object, 0, 1, "Invalid input(s)."},
      {"no line projection", Y, "meters", utm.object, good.data, "meters", nullptr, 0, 1, "Invalid input(s)."},
      {"line not native, X", X, "meters", utm.object, good.data, "meters", &pe, 0, 148,
       "KPRJ_PROPARAMETERS_GET failed"},
      {"frame not native, X", X, "meters", &pe, good.data, "meters", utm.object, 0, 152,
       "KPRJ_PROPARAMETERS_GET failed"},
      {"line not native, Y", Y, "meters", utm.object, good.data, "meters", &pe, 0, 636,
       "KPRJ_PROPARAMETERS_GET failed"},
      {"frame not native, Y", Y, "meters", &pe, good.data, "meters", utm.object, 0, 640,
       "KPRJ_PROPARAMETERS_GET failed"},
      {"unknown line units", X, "meters", utm.object, good.data, "furlongs per fortnight", utm.object, 0, 2,
       "Error converting default tolerance"},
      {"unknown frame units", X, "parsecs of nothing", utm.object, good.data, "meters", utm.object, 1.0, 5,
       "Error reported by kprj_ProjectWithUnits"},
      {"flat frame, X", X, "meters", utm.object, flat.data, "meters", utm.object, 0, 6, "Data range too small"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Result res;
    Cross(res, r.kind, r.frameUnits, r.frameProjection, r.frame, r.lineUnits, r.lineProjection, 500000, r.tolerance);
    EXPECT_EQ(res.r, nullptr);
    EXPECT_EQ(res.number(), r.number);
    EXPECT_EQ(res.message(), r.message);
    if (res.err) {
      EXPECT_EQ(res.err->severity, 2);
    }
  }
}

// A UTM frame of zone 60 across the antimeridian seen from a geographic
// line projection takes the longitude-continuity pass; every allocation of
// a call made to fail in turn reaches each allocation report, and each
// failure returns NULL with its report and leaks nothing.
TEST(FrameIntersectTest, AllocationFailuresReachEveryReport) {
  const Projection zone60(60), geographic(0);
  const Frame frame(Square(560000, 5000000, 820000, 5300000));
  std::set<int> reached;
  // A thread keeps its last frame for the next line over it; a call over
  // another frame first makes every call below derive it afresh.
  const Frame other(Square(560000, 5100000, 800000, 5400000));
  for (Kind kind : {X, Y}) {
    const double value = kind == X ? -179.5 : 46.0;
    Result elsewhere;
    Cross(elsewhere, kind, "meters", zone60.object, other.data, "degrees", geographic.object, value);
    ASSERT_EQ(elsewhere.err, nullptr) << elsewhere.message();
    for (int after = 0; after < 2000; ++after) {
      Result res;
      kmsc_HeapFailAfter(after);
      Cross(res, kind, "meters", zone60.object, frame.data, "degrees", geographic.object, value);
      kmsc_HeapFailAfter(-1);
      if (!res.err) {
        ASSERT_NE(res.r, nullptr);
        EXPECT_EQ(res.r->count, 2);
        break;
      }
      EXPECT_EQ(res.r, nullptr) << "failure " << after;
      reached.insert(res.number());
    }
  }
  for (int number : {3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14})
    EXPECT_TRUE(reached.count(number)) << "report " << number << " never reached";
}

// The antimeridian frame gives crossings on both sides of it: longitudes
// on the line are made continuous before sampling.
TEST(FrameIntersectTest, FrameAcrossTheAntimeridian) {
  const Projection zone60(60), geographic(0);
  const std::vector<Kprj_Point> vertices = Square(560000, 5000000, 820000, 5300000);
  const Frame frame(vertices);
  for (double lon : {179.5, -179.5}) {
    SCOPED_TRACE(lon);
    Result res;
    Cross(res, X, "meters", zone60.object, frame.data, "degrees", geographic.object, lon);
    ASSERT_EQ(res.err, nullptr) << res.message();
    ASSERT_EQ(res.r->count, 2);
    for (long i = 0; i < 2; ++i) {
      const Kprj_Point p{res.r->data[i].x, res.r->data[i].y};
      EXPECT_LT(DistanceToFrame(p, vertices), 1e-5);
      const Kprj_Point back = Convert(p, "meters", zone60.object, "degrees", geographic.object);
      EXPECT_NEAR(std::remainder(back.x - lon, 360.0), 0.0, 1e-6);
    }
  }
}

TEST(FrameIntersectTest, RecordCreateGrowShrinkAndFree) {
  Kerr_ErrorReport *err = nullptr;
  Kprj_Intersect *r = kprj_IntersectPtrCreate(&err);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 0);
  EXPECT_EQ(r->data, nullptr);
  kprj_IntersectCreate(3, r, &err);
  ASSERT_EQ(err, nullptr);
  ASSERT_EQ(r->count, 3);
  for (int i = 0; i < 3; ++i) r->data[i] = Kprj_IntersectEntry{double(i), double(-i), 0.5};
  kprj_IntersectCreate(5, r, &err);
  ASSERT_EQ(r->count, 5);
  EXPECT_EQ(r->data[2].x, 2.0);
  EXPECT_EQ(r->data[2].y, -2.0);
  kprj_IntersectCreate(1, r, &err);
  EXPECT_EQ(r->count, 1);
  EXPECT_EQ(r->data[0].angle, 0.5);
  kprj_IntersectCreate(0, r, &err);
  EXPECT_EQ(r->count, 0);
  EXPECT_EQ(r->data, nullptr);
  kprj_IntersectCreate(2, r, &err);
  kmsc_HeapFailAfter(0);
  kprj_IntersectCreate(40, r, &err);
  kmsc_HeapFailAfter(-1);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->number, 1);
  EXPECT_EQ(basalt_test::Narrow(err->message), "Error allocating intersectPtr->data");
  kerr_DeleteErrorReportEx(&err);
  EXPECT_EQ(r->count, 0);
  EXPECT_EQ(r->data, nullptr);
  kprj_IntersectCreate(2, r, &err);
  kprj_IntersectFree(r);
  EXPECT_EQ(r->count, 0);
  EXPECT_EQ(r->data, nullptr);
  kprj_IntersectCreate(2, r, &err);
  kprj_IntersectPtrFree(&r);

  kmsc_HeapFailAfter(0);
  Kprj_Intersect *none = kprj_IntersectPtrCreate(&err);
  kmsc_HeapFailAfter(-1);
  EXPECT_EQ(none, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->number, 1);
  EXPECT_EQ(basalt_test::Narrow(err->message), "Error allocating intersectPtr");
  kerr_DeleteErrorReportEx(&err);
}

}  // namespace

namespace {

// A parallel over a geographic frame spanning 375 degrees of longitude is
// sampled over exactly one turn centred on the frame's range (-182.5 to
// 177.5): it meets the slanted west edge at -181 and stops short of the
// slanted east edge at 178.5. Over the frame's whole range it would meet
// both; over -180 to 180 neither.
TEST(FrameIntersectTest, ParallelOverMoreThanATurnIsSampledOverOne) {
  const Projection geographic(0);
  const std::vector<Kprj_Point> vertices{{-190, 0}, {172, 0}, {185, 20}, {-172, 20}};
  const Frame frame(vertices);
  for (const char *units : {"degrees", "radians"}) {
    SCOPED_TRACE(units);
    const bool radians = std::string(units) == "radians";
    Result res;
    Cross(res, Y, "degrees", geographic.object, frame.data, units, geographic.object, radians ? 10 * kDeg : 10.0);
    ASSERT_EQ(res.err, nullptr) << res.message();
    ASSERT_EQ(res.r->count, 1);
    EXPECT_NEAR(res.r->data[0].x, -181.0, 1e-9);
    EXPECT_NEAR(res.r->data[0].y, 10.0, 1e-9);
    EXPECT_NEAR(res.r->data[0].angle, M_PI / 2, 1e-9);
  }
  // A frame narrower than a turn is searched over its whole range, widened.
  const Frame narrower({{-170, 0}, {172, 0}, {175, 20}, {-168, 20}});
  Result res;
  Cross(res, Y, "degrees", geographic.object, narrower.data, "degrees", geographic.object, 10.0);
  ASSERT_EQ(res.err, nullptr) << res.message();
  ASSERT_EQ(res.r->count, 2);
  EXPECT_NEAR(res.r->data[0].x, 173.5, 1e-9);
  EXPECT_NEAR(res.r->data[1].x, -169.0, 1e-9);
}

}  // namespace

namespace {

// A 40-vertex frame around (cx, cy) in UTM metres, 60 km across.
std::vector<Kprj_Point> Round(double cx, double cy) {
  std::vector<Kprj_Point> v;
  for (int i = 0; i < 40; ++i) {
    const double t = 2.0 * M_PI * i / 40;
    const double r = 30000.0 * (1.0 + 0.1 * std::sin(3.0 * t));
    v.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
  }
  return v;
}

struct Call {
  Kind kind;
  const char *frameUnits;
  const Kprj_MapProjectionEx *frameProjection;
  const char *lineUnits;
  const Kprj_MapProjectionEx *lineProjection;
  double value;
  double tolerance;
};

void CrossBy(Result &out, const Call &c, const Kgda_BaseData *frame) {
  Cross(out, c.kind, c.frameUnits, c.frameProjection, frame, c.lineUnits, c.lineProjection, c.value, c.tolerance);
}

// The crossings the call gives from nothing kept: the thread keeps only
// its last frame, so a call over another frame goes first.
void RunAfresh(Result &out, const Call &c, const Kgda_BaseData *frame, const Projection &utm,
               const Projection &geographic) {
  const Frame other(Round(700000, 6000000));
  Result elsewhere;
  Cross(elsewhere, Y, "meters", utm.object, other.data, "degrees", geographic.object, 54.1);
  ASSERT_EQ(elsewhere.err, nullptr) << elsewhere.message();
  ASSERT_GT(elsewhere.r->count, 0);
  CrossBy(out, c, frame);
}

// Bit for bit.
bool SameCrossings(const Result &a, const Result &b) {
  if (!a.r || !b.r || a.r->count != b.r->count) return false;
  for (long i = 0; i < a.r->count; ++i)
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bit for bit is the point; three doubles, no padding
    if (std::memcmp(&a.r->data[i], &b.r->data[i], sizeof(Kprj_IntersectEntry)) != 0) return false;
  return true;
}

// Each line over a frame the thread just used is the same, bit for bit, as
// one computed from nothing, whenever the frame's values, either
// projection, a unit, the tolerance or the kind of line changed since,
// also when the frame's data was changed in place at the same address.
TEST(FrameIntersectTest, ChangedFrameOrProjectionGivesAFreshResult) {
  const Projection zone31(31), zone32(32), geographic(0);
  const Frame frame(Round(500000, 5200000));
  const Call parallel{Y, "meters", zone31.object, "degrees", geographic.object, 47.0, 0.0};
  const Call northing{Y, "meters", zone31.object, "meters", zone31.object, 5205000, 0.0};
  struct Row {
    const char *what;
    Call before, after;
    // 1: the two results differ, so the kept frame would be wrong; 0: they
    // are the same; -1: either.
    int differs;
  } rows[] = {
      {"the same frame again", parallel, parallel, 0},
      {"frame projection", parallel, {Y, "meters", zone32.object, "degrees", geographic.object, 47.0, 0.0}, 1},
      {"line projection", northing, {Y, "meters", zone31.object, "meters", zone32.object, 5205000, 0.0}, 1},
      {"line units", parallel, {Y, "meters", zone31.object, "radians", geographic.object, 47.0 * kDeg, 0.0}, -1},
      {"frame units", northing, {Y, "feet", zone31.object, "meters", zone31.object, 5205000, 0.0}, 1},
      {"tolerance", parallel, {Y, "meters", zone31.object, "degrees", geographic.object, 47.0, 1e-9}, 1},
      {"kind of line", parallel, {X, "meters", zone31.object, "degrees", geographic.object, 3.0, 0.0}, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Result before, after, fresh;
    CrossBy(before, row.before, frame.data);
    ASSERT_EQ(before.err, nullptr) << before.message();
    CrossBy(after, row.after, frame.data);
    RunAfresh(fresh, row.after, frame.data, zone31, geographic);
    EXPECT_EQ(after.number(), fresh.number());
    EXPECT_EQ(after.message(), fresh.message());
    if (!fresh.r) continue;
    EXPECT_TRUE(SameCrossings(after, fresh));
    if (row.differs >= 0) {
      EXPECT_EQ(SameCrossings(after, before), row.differs == 0);
    }
  }

  // The frame's values changed in place: one vertex, then all of them.
  for (const char *change : {"one vertex", "every vertex"}) {
    SCOPED_TRACE(change);
    const Frame moving(Round(500000, 5200000));
    Result before, after, fresh;
    CrossBy(before, parallel, moving.data);
    ASSERT_EQ(before.err, nullptr) << before.message();
    ASSERT_GT(before.r->count, 0);
    const bool one = std::string(change) == "one vertex";
    for (int32_t i = 0; i < moving.data->numcolumns; ++i) {
      double *column = reinterpret_cast<double *>(moving.data->data + i * static_cast<size_t>(moving.data->pitch));
      // The parallel crosses the edge from vertex 1 to vertex 2.
      if (!one || i == 2) column[0] += 2000.0;
    }
    CrossBy(after, parallel, moving.data);
    RunAfresh(fresh, parallel, moving.data, zone31, geographic);
    ASSERT_EQ(after.err, nullptr) << after.message();
    EXPECT_TRUE(SameCrossings(after, fresh));
    EXPECT_FALSE(SameCrossings(after, before));
  }
}

// Each thread keeps its own last frame: lines over two frames taken in turn
// on two threads give, on each, what one thread alone gives; a thread's
// frame goes with the thread.
TEST(FrameIntersectTest, ThreadsKeepTheirOwnFrame) {
  const Projection zone31(31), geographic(0);
  const Frame west(Round(450000, 5200000)), east(Round(560000, 5200000));
  const Call parallel{Y, "meters", zone31.object, "degrees", geographic.object, 47.0, 0.0};
  Result westAlone, eastAlone;
  CrossBy(westAlone, parallel, west.data);
  CrossBy(eastAlone, parallel, east.data);
  ASSERT_EQ(westAlone.err, nullptr) << westAlone.message();
  ASSERT_EQ(eastAlone.err, nullptr) << eastAlone.message();
  ASSERT_FALSE(SameCrossings(westAlone, eastAlone));
  bool westSame = true, eastSame = true;
  std::atomic<bool> go{false};
  std::thread other([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 500; ++i) {
      Result r;
      CrossBy(r, parallel, west.data);
      westSame = westSame && SameCrossings(r, westAlone);
    }
  });
  go = true;
  for (int i = 0; i < 500; ++i) {
    Result r;
    CrossBy(r, parallel, east.data);
    eastSame = eastSame && SameCrossings(r, eastAlone);
  }
  other.join();
  EXPECT_TRUE(westSame);
  EXPECT_TRUE(eastSame);
}

}  // namespace
