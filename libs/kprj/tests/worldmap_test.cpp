// World maps: Robinson (24), sinusoidal (16), Van der Grinten I (19),
// Wagner IV (31) and Wagner VII (32) side by side with PROJ's robin, sinu,
// vandg, wag4 and wag7, their iterative inverses and stops, and their
// comparison rules.
#include "world_projection_test_support.h"

#include <limits>
#include <random>

using namespace world_projection_test;

namespace {

// PROJ's wag4 scaled to our rounded constants (0.8631 for x, 1.56548 for
// y; PROJ derives its own exactly), then shifted by the false origin.
std::string ScaledWagnerIV(double lon0, double fe, double fn, double r) {
  proj_harness::Peer unit("+proj=wag4 +R=1");
  std::vector<proj_harness::Point3> p = {{1.0, 0.0, 0.0}, {0.0, kHalfPi, 0.0}};
  unit.Run(p, true);
  const double cx = p[0].a, cy = p[1].b / std::sin(kPi / 3.0);
  return Format(
      "+proj=pipeline +step +proj=wag4 +lon_0=%.17g +R=%.17g +step +proj=affine +s11=%.17g +s22=%.17g "
      "+xoff=%.17g +yoff=%.17g",
      lon0, r, 0.8631 / cx, 1.56548 / cy, fe, fn);
}

// PROJ's wag7 multiplies sin φ by sin 65°, ours by 0.90631: the latitude
// PROJ is given makes its product ours. (Within 0.13° of the poles no
// latitude does.)
constexpr double kProjWagnerVII = 0.90630778703664996;
double ForProjWagnerVII(double lat) { return std::asin(0.90631 / kProjWagnerVII * std::sin(lat)); }

class WorldMapTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

TEST_F(WorldMapTest, AgreeWithPROJ) {
  std::vector<HarnessCase> cases;
  for (const Figure &f : kFigures)
    for (const Origin &o : kOrigins) {
      const auto v = Central(o.lon0, o.fe, o.fn);
      const std::string origin = Format(" +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.lon0, o.fe, o.fn);
      HarnessCase sinu{"sinusoidal", f, 16, v, "+proj=sinu" + origin, Around(o.lon0)};
      sinu.projFigure = Sphere(f);
      cases.push_back(sinu);
      HarnessCase vandg{"Van der Grinten I", f, 19, v, "+proj=vandg" + origin, Around(o.lon0)};
      vandg.projFigure = Sphere(f);
      cases.push_back(vandg);
      // Near the poles the rounded 2.9604205062 moves the inverse latitude
      // by more than 1e-9 (asin's slope grows as 1/cos φ).
      HarnessCase wag4{"Wagner IV", f, 31, v, ScaledWagnerIV(o.lon0, o.fe, o.fn, Authalic(f)), Around(o.lon0, 89)};
      wag4.projFigure = " ";
      cases.push_back(wag4);
    }
  RunHarnessCases(cases, 16);
}

// PROJ's wag7 has no inverse: ours undoes PROJ's forward.
TEST_F(WorldMapTest, WagnerVIIAgreesWithPROJ) {
  for (const Figure &f : kFigures)
    for (const Origin &o : kOrigins) {
      SCOPED_TRACE(std::string(f.name) + Format(" about %g", o.lon0));
      Params params(KPRJ_INTERNAL, 32, Central(o.lon0, o.fe, o.fn), f.a, f.b);
      Built built(params);
      ASSERT_TRUE(built.r) << built.err.Joined();
      proj_harness::Peer peer("+proj=wag7" + Format(" +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.lon0, o.fe, o.fn) +
                              Sphere(f));
      ASSERT_TRUE(peer.ok());
      const auto geographic = proj_harness::AreaPoints(Around(o.lon0, 89.8), 32);
      std::vector<proj_harness::Point3> theirs = geographic;
      for (auto &p : theirs) p.b = ForProjWagnerVII(p.b);
      peer.Run(theirs, true);
      std::vector<Kprj_Point> mine;
      mine.reserve(geographic.size());
      for (const auto &p : geographic) mine.push_back({p.a, p.b});
      ReportHolder err;
      mine = Convert(built.r, true, mine, err);
      ASSERT_FALSE(err);
      std::vector<Kprj_Point> projected;
      double forward = 0.0, inverse = 0.0;
      for (size_t i = 0; i < mine.size(); ++i) {
        forward = std::max({forward, std::fabs(mine[i].x - theirs[i].a), std::fabs(mine[i].y - theirs[i].b)});
        projected.push_back({theirs[i].a, theirs[i].b});
      }
      const auto back = Convert(built.r, false, projected, err);
      ASSERT_FALSE(err);
      for (size_t i = 0; i < back.size(); ++i)
        inverse = std::max({inverse, std::fabs(std::remainder(back[i].x - geographic[i].a, 2 * kPi)),
                            std::fabs(back[i].y - geographic[i].b)});
      EXPECT_LE(forward, 1e-3);
      EXPECT_LE(inverse, 1e-9);
    }
}

// Robinson's table: X (parallel length) and Y (distance from the
// equator) at 0°, 5°, ... 90°.
constexpr double kRobinsonX[19] = {1.0,    0.9986, 0.9954, 0.99,   0.9822, 0.973,  0.96,   0.9427, 0.9216, 0.8962,
                                   0.8679, 0.835,  0.7986, 0.7597, 0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
constexpr double kRobinsonY[19] = {0.0,    0.062,  0.124,  0.186,  0.248,  0.31,   0.372,  0.434,  0.4958, 0.5571,
                                   0.6176, 0.6769, 0.7346, 0.7903, 0.8435, 0.8936, 0.9394, 0.9761, 1.0};

// At the 5° nodes Robinson's forward is the table, and its inverse gives
// the node back.
TEST_F(WorldMapTest, RobinsonNodesAreTheTable) {
  const double r = 6371000.0, fe = -300, fn = 400;
  Params params(KPRJ_INTERNAL, 24, Central(-60, fe, fn), r, r);
  Built built(params);
  ASSERT_TRUE(built.r);
  for (int k = -18; k <= 18; ++k)
    for (const double dlon : {-3.1, -1.0, 0.0, 0.5, 3.1}) {
      SCOPED_TRACE(Format("%d°, Δλ %g", 5 * k, dlon));
      const int row = std::abs(k);
      Kprj_Point out;
      ASSERT_EQ(ConvertOne(built.r, true, {-60 * kDeg + dlon, 5 * k * kDeg}, out), "");
      EXPECT_NEAR(out.x, fe + r * 0.8487 * kRobinsonX[row] * dlon, 1e-6);
      EXPECT_NEAR(out.y, fn + (k < 0 ? -1 : 1) * r * 1.3523 * kRobinsonY[row], 1e-6);
      Kprj_Point back;
      ASSERT_EQ(ConvertOne(built.r, false, out, back), "");
      EXPECT_NEAR(std::remainder(back.x - (-60 * kDeg + dlon), 2 * kPi), 0.0, 1e-9);
      EXPECT_NEAR(back.y, 5 * k * kDeg, 1e-9);
    }
}

// PROJ's robin holds the same table in single precision: at the nodes the
// two agree within the float rounding of the table's values (2^-23 of the
// coordinate, up to 2 m), not within 1 mm. Between the nodes the two
// interpolations (Stirling's here, PROJ's cubic splines) differ, and the
// largest difference is reported.
TEST_F(WorldMapTest, RobinsonAgainstPROJ) {
  double nodeForward = 0.0, nodeInverse = 0.0, betweenForward = 0.0, betweenInverse = 0.0;
  for (const Figure &f : kFigures)
    for (const Origin &o : kOrigins) {
      SCOPED_TRACE(std::string(f.name) + Format(" about %g", o.lon0));
      Params params(KPRJ_INTERNAL, 24, Central(o.lon0, o.fe, o.fn), f.a, f.b);
      Built built(params);
      ASSERT_TRUE(built.r) << built.err.Joined();
      proj_harness::Peer peer("+proj=robin" + Format(" +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.lon0, o.fe, o.fn) +
                              Sphere(f));
      ASSERT_TRUE(peer.ok());
      for (const double offset : {0.0, 2.5, 1.0, 4.0}) {
        std::vector<proj_harness::Point3> geographic;
        for (int k = -18; k <= 18; ++k) {
          const double lat = 5.0 * k + (k < 18 ? offset : 0.0);
          for (const double dlon : {-179.9, -120.0, -45.0, 0.0, 33.0, 100.0, 179.9})
            geographic.push_back({(o.lon0 + dlon) * kDeg, lat * kDeg, 0.0});
        }
        std::vector<proj_harness::Point3> theirs = geographic;
        peer.Run(theirs, true);
        std::vector<Kprj_Point> mine, projected;
        for (const auto &p : geographic) mine.push_back({p.a, p.b});
        for (const auto &p : theirs) projected.push_back({p.a, p.b});
        ReportHolder err;
        mine = Convert(built.r, true, mine, err);
        ASSERT_FALSE(err) << err.Joined();
        std::vector<proj_harness::Point3> theirsBack = theirs;
        peer.Run(theirsBack, false);
        const auto back = Convert(built.r, false, projected, err);
        ASSERT_FALSE(err) << err.Joined();
        double forward = 0.0, inverse = 0.0;
        for (size_t i = 0; i < mine.size(); ++i) {
          const double dx = std::fabs(mine[i].x - theirs[i].a), dy = std::fabs(mine[i].y - theirs[i].b);
          if (offset == 0.0) {
            EXPECT_LE(dx, 1e-3 + 0x1p-23 * std::fabs(theirs[i].a - o.fe)) << i;
            EXPECT_LE(dy, 1e-3 + 0x1p-23 * std::fabs(theirs[i].b - o.fn)) << i;
          }
          forward = std::max({forward, dx, dy});
          inverse = std::max({inverse, std::fabs(std::remainder(back[i].x - theirsBack[i].a, 2 * kPi)),
                              std::fabs(back[i].y - theirsBack[i].b)});
        }
        double &f1 = offset == 0.0 ? nodeForward : betweenForward, &i1 = offset == 0.0 ? nodeInverse : betweenInverse;
        f1 = std::max(f1, forward);
        i1 = std::max(i1, inverse);
      }
    }
  std::printf("Robinson against PROJ: at the nodes %.3f m forward, %.3g rad inverse; between them %.1f m, %.3g rad\n",
              nodeForward, nodeInverse, betweenForward, betweenInverse);
  RecordProperty("nodes_forward_m", Format("%.3f", nodeForward));
  RecordProperty("between_nodes_forward_m", Format("%.1f", betweenForward));
  RecordProperty("between_nodes_inverse_rad", Format("%.3g", betweenInverse));
  EXPECT_LT(nodeInverse, 1e-6);
  // Kilometres at most near the poles, where the table bends most.
  EXPECT_LT(betweenForward, 1e4);
  EXPECT_LT(betweenInverse, 3e-3);
}

TEST_F(WorldMapTest, RobinsonTableEnds) {
  const double r = 6371000.0, fe = 100, fn = 200;
  Params params(KPRJ_INTERNAL, 24, Central(10, fe, fn), r, r);
  Built built(params);
  ASSERT_TRUE(built.r);
  EXPECT_EQ(built.r->proParametersEqual, nullptr);
  const double lon0 = 10 * kDeg;
  struct Case {
    const char *what;
    double lon, lat;
    double x, y;  // over R, without the false origin
  } cases[] = {
      {"the equator", lon0 + 1, 0, 0.8487, 0},
      {"the north pole", lon0 + 1, kHalfPi, 0.8487 * 0.5322, 1.3523},
      {"the south pole", lon0 + 1, -kHalfPi, 0.8487 * 0.5322, -1.3523},
      {"beyond the pole is the pole", lon0 + 1, 2.0, 0.8487 * 0.5322, 1.3523},
      {"a longitude difference beyond π, once", lon0 + 4, 0, 0.8487 * (4 - 2 * kPi), 0},
      {"beyond 3π is corrected only once", lon0 + 10, 0, 0.8487 * (10 - 2 * kPi), 0},
      {"the 45° node", lon0 - 1, 45 * kDeg, -0.8487 * 0.8962, 1.3523 * 0.5571},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Kprj_Point out;
    ASSERT_EQ(ConvertOne(built.r, true, {c.lon, c.lat}, out), "");
    EXPECT_NEAR(out.x, fe + c.x * r, 1e-6);
    EXPECT_NEAR(out.y, fn + c.y * r, 1e-6);
  }
  // The inverse: the pole line and the equator back to their latitudes; a
  // point beyond the pole line leaves the table.
  Kprj_Point out;
  EXPECT_EQ(ConvertOne(built.r, false, {fe + 0.5 * r, fn + 1.3523 * r}, out), "");
  EXPECT_NEAR(out.y, kHalfPi, 1e-9);
  EXPECT_NEAR(out.x, lon0 + 0.5 / (0.8487 * 0.5322), 1e-9);
  EXPECT_EQ(ConvertOne(built.r, false, {fe - 0.8487 * r, fn}, out), "");
  EXPECT_NEAR(out.x, lon0 - 1, 1e-12);
  EXPECT_EQ(out.y, 0.0);
  EXPECT_EQ(ConvertOne(built.r, false, {fe, fn + 1.01 * 1.3523 * r}, out), "kprj_ROBINToLL 5 Computation error");
  EXPECT_EQ(ConvertOne(built.r, false, {fe, fn - 1.01 * 1.3523 * r}, out), "kprj_ROBINToLL 5 Computation error");

  // Steps that cannot come within 1e-7 of the ordinate (on a sphere so
  // large that its ordinates are coarser than that) end after 100 steps.
  Params huge(KPRJ_INTERNAL, 24, Central(0, 0, 0), 1e12, 1e12);
  Built hugeBuilt(huge);
  EXPECT_EQ(ConvertOne(hugeBuilt.r, false, {1e11, 1e12 * 1.3523 * 5 / 100.0}, out),
            "kprj_ROBINToLL 5 Computation error");
  // A sphere of radius 0 finds no row to start from.
  Params zero(KPRJ_INTERNAL, 24, Central(0, 0, 0), r, r);
  zero.p->proSpheroid->radius = 0.0;
  Built zeroBuilt(zero);
  ASSERT_TRUE(zeroBuilt.r);
  EXPECT_EQ(ConvertOne(zeroBuilt.r, false, {0.0, 0.0}, out), "kprj_ROBINToLL 4 Computation error");

  // The failing point ends the call: those before are converted, those
  // after untouched.
  ReportHolder err;
  const auto points = Convert(built.r, false, {{fe, fn}, {fe, fn + 2 * r}, {3.0, 4.0}}, err);
  EXPECT_EQ(err.Root(), "kprj_ROBINToLL 5 Computation error");
  EXPECT_EQ(points[0].x, lon0);
  EXPECT_EQ(points[2].x, 3.0);
  EXPECT_EQ(points[2].y, 4.0);
}

// The inverse of many points takes them eight at a time: each result is the
// one-point call's bit for bit, whatever its neighbours (missing points,
// points at the poles and the equator, quick and slow ones), and a failing
// point in the middle of a group stops the call there.
TEST_F(WorldMapTest, RobinsonInverseOfManyPointsIsTheOnePointInverse) {
  const double r = 6371000.0, fe = 100, fn = 200;
  Params params(KPRJ_INTERNAL, 24, Central(10, fe, fn), r, r);
  Built built(params);
  ASSERT_TRUE(built.r);
  std::mt19937_64 rng(24);
  std::uniform_real_distribution<double> x(-2.6 * r, 2.6 * r), y(-1.3523 * r, 1.3523 * r);
  std::vector<Kprj_Point> in;
  in.reserve(4001);
  for (int i = 0; i < 4001; ++i) in.push_back({fe + x(rng), fn + y(rng)});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Kprj_Point p : {Kprj_Point{nan, fn}, Kprj_Point{fe, nan}, Kprj_Point{fe + r, fn + 1.3523 * r},
                             Kprj_Point{fe - r, fn - 1.3523 * r}, Kprj_Point{fe + r, fn}, Kprj_Point{fe, fn}})
    in.insert(in.begin() + static_cast<long>(rng() % in.size()), p);
  ReportHolder err;
  const auto many = Convert(built.r, false, in, err);
  ASSERT_FALSE(err) << err.Joined();
  for (size_t i = 0; i < in.size(); ++i) {
    Kprj_Point one;
    ASSERT_EQ(ConvertOne(built.r, false, in[i], one), "") << i;
    if (std::isnan(in[i].x) || std::isnan(in[i].y)) {
      EXPECT_TRUE(std::isnan(many[i].x) && std::isnan(many[i].y)) << i;
      continue;
    }
    ASSERT_EQ(many[i].x, one.x) << i;
    ASSERT_EQ(many[i].y, one.y) << i;
  }
  // A point beyond the pole line as the second of a group of eight, and as
  // the first of the next: those before it are converted, it and those
  // after are left as they were (the call converts in place).
  for (const size_t bad : {size_t{1}, size_t{8}}) {
    SCOPED_TRACE(bad);
    std::vector<Kprj_Point> group(in.begin(), in.begin() + 16);
    group[bad] = {fe, fn + 1.01 * 1.3523 * r};
    const auto out = Convert(built.r, false, group, err);
    EXPECT_EQ(err.Root(), "kprj_ROBINToLL 5 Computation error");
    for (size_t i = 0; i < group.size(); ++i) {
      if (i < bad) {
        EXPECT_EQ(out[i].x, many[i].x) << i;
        EXPECT_EQ(out[i].y, many[i].y) << i;
      } else {  // converted in place: still the input
        EXPECT_EQ(out[i].x, group[i].x) << i;
        EXPECT_EQ(out[i].y, group[i].y) << i;
      }
    }
  }
}

// Robinson has no comparison of its own: the generic rule compares the
// whole parameter array and the spheroids.
TEST_F(WorldMapTest, RobinsonComparedByTheGenericRule) {
  Params a(KPRJ_INTERNAL, 24, Central(10, 1, 2));
  Built built(a);
  ASSERT_TRUE(built.r);
  struct Case {
    const char *what;
    int index;  // -1: another spheroid
    int32_t equal;
  } cases[] = {{"the same", 100, 1}, {"entry 4", 4, 0}, {"entry 0", 0, 0}, {"entry 5", 5, 0}, {"the spheroid", -1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params b(KPRJ_INTERNAL, 24, Central(10, 1, 2), c.index < 0 ? 6378206.4 : kWgsA, c.index < 0 ? 6356583.8 : kWgsB);
    if (c.index >= 0 && c.index < 8) b.Set(c.index, b.p->proParams.data[c.index] + 0.25);
    ReportHolder err;
    EXPECT_EQ(kprj_ProParametersEqualWithProjection(a.p, b.p, 1, built.r, &err), c.equal);
    EXPECT_FALSE(err) << err.Joined();
  }
}

TEST_F(WorldMapTest, SinusoidalLatitudeBound) {
  const double r = 6371000.0;
  Params params(KPRJ_INTERNAL, 16, Central(200, 100, 200), r, r);
  Built built(params);
  ASSERT_TRUE(built.r);
  // The block keeps the central meridian wrapped: 200° is -160°.
  EXPECT_DOUBLE_EQ(static_cast<const double *>(built.r->parameters)[1], -160 * kDeg);
  ReportHolder err;
  const auto poles = Convert(built.r, false, {{5000, 200 + r * kHalfPi}, {-5000, 200 - r * kHalfPi}}, err);
  EXPECT_FALSE(err);
  EXPECT_DOUBLE_EQ(poles[0].x, -160 * kDeg);
  EXPECT_DOUBLE_EQ(poles[0].y, kHalfPi);
  EXPECT_DOUBLE_EQ(poles[1].y, -kHalfPi);
  const auto out = Convert(built.r, false, {{100, 200}, {3000, 200 + 2 * r}, {5000, 6000}}, err);
  EXPECT_EQ(err.Root(), "kprj_SinusoidalToLL 4 Improper parameter");
  EXPECT_DOUBLE_EQ(out[1].y, 2.0);  // the latitude that failed is written
  EXPECT_EQ(out[1].x, 3000);
  EXPECT_EQ(out[2].x, 5000);
}

TEST_F(WorldMapTest, VanDerGrintenInverse) {
  const double r = 6371000.0, fe = 1000, fn = -2000, piR = kPi * r;
  const double lon0 = 20 * kDeg;
  Params params(KPRJ_INTERNAL, 19, Central(20, fe, fn), r, r);
  Built built(params);
  ASSERT_TRUE(built.r);
  const std::string proj = Format("+proj=vandg +lon_0=20 +x_0=%.17g +y_0=%.17g +R=%.17g", fe, fn, r);
  proj_harness::Peer peer(proj);
  ASSERT_TRUE(peer.ok());
  struct Case {
    const char *what;
    double x, y;  // over πR, from the false origin
  } cases[] = {
      {"on the central meridian", 0, 0.5},
      {"on the central meridian, south", 0, -0.9},
      {"on the equator", 0.3, 0},
      {"q below 0.7: the first function", 0.4, 0.3},
      {"q at 0.7", -0.3, 0.7},
      {"q above 0.7: the second function", 0.2, 0.8},
      {"q above 0.7, south-west", -0.4, -0.75},
      {"near the outline", 0.7, 0.7},
      {"on the outline at the equator", 1.0, 0},
      {"where the first function's steps leave the map", 0.11799017156720668, -0.6896396073818362},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Kprj_Point xy{fe + c.x * piR, fn + c.y * piR};
    Kprj_Point out;
    ASSERT_EQ(ConvertOne(built.r, false, xy, out), "");
    std::vector<proj_harness::Point3> theirs = {{xy.x, xy.y, 0}};
    peer.Run(theirs, false);
    EXPECT_NEAR(std::remainder(out.x - theirs[0].a, 2 * kPi), 0.0, 1e-9);
    EXPECT_NEAR(out.y, theirs[0].b, 1e-9);
    if (c.x == 0) {
      EXPECT_EQ(out.x, lon0);
      EXPECT_NEAR(out.y, (c.y < 0 ? -1 : 1) * std::sin(2 * std::atan(std::fabs(c.y))) * kHalfPi, 1e-15);
    }
  }
  // Near the poles the second function's steps overshoot the pole: those
  // points too come back where they came from.
  for (const Kprj_Point p :
       {Kprj_Point{1.18608976127341, 1.44381353741676}, Kprj_Point{0.0686056578900397, -1.42911294403731},
        Kprj_Point{1.04500624560047, -1.44072476763615}}) {
    SCOPED_TRACE(Format("(%g, %g)", p.x, p.y));
    std::vector<proj_harness::Point3> theirs = {{lon0 + p.x, p.y, 0}};
    peer.Run(theirs, true);
    Kprj_Point back;
    ASSERT_EQ(ConvertOne(built.r, false, {theirs[0].a, theirs[0].b}, back), "");
    EXPECT_NEAR(back.x, lon0 + p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
  }
  // Beyond πR from the false origin the call ends.
  ReportHolder err;
  const auto out = Convert(built.r, false, {{fe, fn}, {fe + 0.8 * piR, fn + 0.61 * piR}, {5.0, 6.0}}, err);
  EXPECT_EQ(err.Root(), "kprj_VanderGrintenIToLL 4 Improper parameter");
  EXPECT_EQ(out[0].x, lon0);
  EXPECT_EQ(out[0].y, 0.0);
  EXPECT_EQ(out[2].x, 5.0);
  // Forward: the poles and the central meridian are straight lines.
  Kprj_Point pole;
  ASSERT_EQ(ConvertOne(built.r, true, {lon0 + 2.0, kHalfPi}, pole), "");
  EXPECT_EQ(pole.x, fe);
  EXPECT_NEAR(pole.y, fn + piR, 1e-6);
  ASSERT_EQ(ConvertOne(built.r, true, {lon0 + 2.0, 0.0}, pole), "");
  EXPECT_NEAR(pole.x, fe + 2.0 * r, 1e-6);
  EXPECT_EQ(pole.y, fn);
}

TEST_F(WorldMapTest, WagnerIVPolesAndIteration) {
  const double r = 6371000.0, fe = 100, fn = 200;
  Params params(KPRJ_INTERNAL, 31, Central(0, fe, fn), r, r);
  Built built(params);
  ASSERT_TRUE(built.r);
  // θ + sin θ = 2.9604205062 at θ = 2π/3: the pole line lies at
  // 1.56548·sin(π/3)·R = 1.3557454·R, half as wide as the equator.
  ReportHolder err;
  const auto poles = Convert(built.r, true, {{1.0, kHalfPi}, {-1.0, -kHalfPi}, {1.0, 0.0}}, err);
  EXPECT_FALSE(err);
  EXPECT_NEAR(poles[0].y, fn + 1.56548 * std::sin(kPi / 3) * r, 1e-3);
  EXPECT_NEAR(poles[0].y, fn + 1.3557454 * r, 1.0);
  EXPECT_NEAR(poles[1].y, fn - 1.56548 * std::sin(kPi / 3) * r, 1e-3);
  EXPECT_NEAR(poles[0].x - fe, (poles[2].x - fe) / 2, 1e-3);
  const auto back = Convert(built.r, false, poles, err);
  EXPECT_FALSE(err);
  EXPECT_NEAR(back[0].y, kHalfPi, 1e-5);
  EXPECT_NEAR(back[0].x, 1.0, 1e-9);

  const auto out = Convert(built.r, true, {{0.3, 0.8}, {0.25, INFINITY}, {5.0, 6.0}}, err);
  EXPECT_EQ(err.Root(),
            "kprj_WagnerIVFromLL 221 Iteration failed to converge for Wagner IV forward transformation, point # 1:  "
            "0.250000, inf");
  EXPECT_NE(out[0].x, 0.3);
  EXPECT_EQ(out[2].x, 5.0);
}

TEST_F(WorldMapTest, WagnerVIIFalseOrigin) {
  const double r = 6371000.0;
  Params params(KPRJ_INTERNAL, 32, Central(-30, 100, 200), r, r);
  Built built(params);
  ASSERT_TRUE(built.r);
  ReportHolder err;
  const auto out = Convert(built.r, false, {{100, 200}, {100, 200 + 1e-3}, {100 + 1e-3, 200}}, err);
  EXPECT_FALSE(err);
  EXPECT_EQ(out[0].x, -30 * kDeg);
  EXPECT_EQ(out[0].y, 0.0);
  EXPECT_NEAR(out[1].y, 0.0, 1e-9);
  EXPECT_NEAR(out[2].x, -30 * kDeg, 1e-9);
}

namespace {

const CommonReports kCommon[] = {
    {24, "ROBIN", &kprj_ROBINInit, 8, 1, 2, 1, 1, 1, 1, 0, 0},
    {16, "Sinusoidal", &kprj_SinusoidalInit, 8, 1, 2, 1, 1, 1, 1, 1, 2},
    {19, "VanderGrintenI", &kprj_VanderGrintenIInit, 8, 1, 2, 1, 1, 1, 1, 1, 2},
    {31, "WagnerIV", &kprj_WagnerIVInit, 8, 102, 106, 179, 264, 3, 328, 379, 396},
    {32, "WagnerVII", &kprj_WagnerVIIInit, 8, 102, 106, 176, 246, 3, 315, 366, 383},
};

}  // namespace

TEST_F(WorldMapTest, CommonReportsAndNullSlots) {
  for (const CommonReports &c : kCommon) ExpectCommonReports(c);
}

TEST_F(WorldMapTest, ComparedEntries) {
  for (const int32_t number : {16, 19, 31, 32}) {
    struct Case {
      const char *what;
      int index;  // -1: another spheroid
      int32_t equal;
    } cases[] = {{"4", 4, 0},
                 {"6", 6, 0},
                 {"7", 7, 0},
                 {"5 not compared", 5, 1},
                 {"2 not compared", 2, 1},
                 {"the spheroid", -1, 0}};
    for (const Case &c : cases) {
      SCOPED_TRACE(Format("%d: %s", number, c.what));
      Params a(KPRJ_INTERNAL, number, Central(10, 1, 2));
      Params b(KPRJ_INTERNAL, number, Central(10, 1, 2), c.index < 0 ? 6378206.4 : kWgsA,
               c.index < 0 ? 6356583.8 : kWgsB);
      if (c.index >= 0) b.Set(c.index, b.p->proParams.data[c.index] + 0.25);
      ExpectCompared(a, b, c.equal);
    }
  }
  Params sinu(KPRJ_INTERNAL, 16, Central(0, 0, 0)), wag(KPRJ_INTERNAL, 31, Central(0, 0, 0));
  ReportHolder err;
  EXPECT_EQ(kprj_SinusoidalProParametersEqual(sinu.p, wag.p, &err), 0);
  EXPECT_FALSE(err);
}
