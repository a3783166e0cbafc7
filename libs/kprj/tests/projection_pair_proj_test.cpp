// The pair's reprojection with a datum shift side by side with PROJ on the
// same points: a UTM zone on a seven-parameter datum to the same zone on
// WGS 84 against inverse utm, cart, helmert (coordinate frame), inverse
// cart, utm (10^5 points at height 0, as the pair shifts in two
// dimensions); a UTM zone on the NTv2 surface datum to the same zone on its
// base datum against inverse utm, hgridshift, utm. Both within 1 mm.
#include "elevation_test_support.h"
#include "kprj/ProjectionElevInfoPair.h"
#include "kprj_projection_test_support.h"
#include "proj_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace elevation_test;
using kprj_projection_test::Params;
using OstraDatum::ProjectionElevInfoPair;
using OstraGeometry::Point3D;
using proj_harness::Peer;
using proj_harness::Point3;

constexpr double kArcSecond = M_PI / (180.0 * 3600.0);

Kprj_MapProjectionEx *Utm31(double a, double b, const char *spheroid, const char *datum) {
  Params params(KPRJ_INTERNAL, 1, {0, 0, 0, 1.0}, a, b);
  params.Spheroid(spheroid)
      .Datum(datum, datum == std::string("NTF (grid)") ? KPRJ_DATUM_SURFACE : KPRJ_DATUM_PARAMETRIC)
      .Zone(31);
  return kprj_ProjectionInit(nullptr, params.p, nullptr);
}

struct Objects {
  Kprj_MapProjectionEx *source, *target;
  ~Objects() {
    kprj_ProjectionFree(&source);
    kprj_ProjectionFree(&target);
  }
};

// Seeded projected points of zone 31 between the two northings, within
// about 2 degrees of the central meridian: the native UTM series and PROJ's
// approximate one differ by terms of the seventh order in the longitude
// difference, up to some millimetres at the zone's edges (see the
// Transverse Mercator tests) and a small fraction of a millimetre here.
std::vector<Point3D> ZonePoints(unsigned seed, int count, double south, double north) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> x(350000, 650000), y(south, north);
  std::vector<Point3D> points;
  points.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) points.emplace_back(x(rng), y(rng), 0.0);
  return points;
}

// Ours and PROJ's on the same points: the worst difference in x and y over
// the points both transform, and how many those are; every point PROJ
// transforms is one of ours and the other way round.
struct Worst {
  double xy = 0;
  int compared = 0;
};

Worst Compare(ProjectionElevInfoPair &pair, const Peer &peer, const std::vector<Point3D> &points) {
  const int n = static_cast<int>(points.size());
  std::vector<Point3D> ours(points);
  std::unique_ptr<bool[]> flags(new bool[points.size()]);
  const long done = pair.TransformPoints(n, ours.data(), ours.data(), flags.get(), true);
  std::vector<Point3> theirs;
  theirs.reserve(points.size());
  for (const Point3D &p : points) theirs.push_back({p.get_X(), p.get_Y(), 0.0});
  peer.Run(theirs, true);
  Worst w;
  for (int i = 0; i < n; ++i) {
    const bool peerDone = std::isfinite(theirs[i].a) && theirs[i].a != HUGE_VAL;
    EXPECT_EQ(flags[i], peerDone) << "point " << i;
    if (!flags[i] || !peerDone) continue;
    ++w.compared;
    w.xy = std::max({w.xy, std::fabs(ours[i].get_X() - theirs[i].a), std::fabs(ours[i].get_Y() - theirs[i].b)});
    EXPECT_EQ(ours[i].get_Z(), 0.0);
  }
  EXPECT_EQ(done, w.compared);
  return w;
}

TEST(ProjectionElevInfoPairProj, SevenParameterUtmToWgs84MatchesTheHelmertPipeline) {
  WithCatalogue([] {
    Objects o{Utm31(6377397.155, 6356078.962818189, "Bessel 1841", "Seven"),
              Utm31(6378137, 6356752.314245179, "WGS 84", "WGS 84")};
    ASSERT_TRUE(o.source && o.target);
    ProjectionElevInfoPair pair(o.source, T("meters").c_str(), nullptr, o.target, T("meters").c_str(), nullptr);
    ASSERT_EQ(pair.GetTransformCase(true), ProjectionElevInfoPair::Case::Other);
    // The datum's parameters as the table holds them (rotations in
    // radians, scale as a fraction).
    char definition[800];
    std::snprintf(definition, sizeof definition,
                  "+proj=pipeline +step +inv +proj=utm +approx +zone=31 +a=6377397.155 +b=6356078.962818189 "
                  "+step +proj=cart +a=6377397.155 +b=6356078.962818189 +step +proj=helmert +x=582 +y=105 +z=414 "
                  "+rx=%.17g +ry=%.17g +rz=%.17g +s=%.17g +convention=coordinate_frame +step +inv +proj=cart "
                  "+ellps=WGS84 +step +proj=utm +approx +zone=31 +ellps=WGS84",
                  5.0420e-06 / kArcSecond, 1.6968e-06 / kArcSecond, -1.4932e-05 / kArcSecond, 8.3e-6 * 1e6);
    const Peer peer(definition);
    ASSERT_TRUE(peer.ok()) << definition;
    const std::vector<Point3D> points = ZonePoints(88, 100000, 4400000, 6600000);
    const Worst w = Compare(pair, peer, points);
    EXPECT_EQ(w.compared, 100000);
    EXPECT_LT(w.xy, 1e-3) << "metres";
    // The shift is there at all: tens of metres.
    Point3D moved;
    ASSERT_TRUE(pair.TransformPoint(points[0], moved, true));
    EXPECT_GT(std::hypot(moved.get_X() - points[0].get_X(), moved.get_Y() - points[0].get_Y()), 10);
    // And back: the reverse shift uses the negated parameters, which undo
    // the forward one up to second-order terms (scale times translation,
    // some millimetres).
    Point3D back;
    ASSERT_TRUE(pair.TransformPoint(moved, back, false));
    EXPECT_NEAR(back.get_X(), points[0].get_X(), 0.02);
    EXPECT_NEAR(back.get_Y(), points[0].get_Y(), 0.02);
  });
}

TEST(ProjectionElevInfoPairProj, SurfaceDatumToItsBaseMatchesHgridshift) {
  if (!std::filesystem::exists(std::string(kProjData) + "/ntf_r93.gsb")) GTEST_SKIP() << "no ntf_r93.gsb";
  WithCatalogue([] {
    Objects o{Utm31(6378249.2, 6356515.0, "Clarke 1880 (IGN)", "NTF (grid)"),
              Utm31(6378137, 6356752.31414036, "GRS 1980", "RGF93")};
    ASSERT_TRUE(o.source && o.target);
    ProjectionElevInfoPair pair(o.source, T("meters").c_str(), nullptr, o.target, T("meters").c_str(), nullptr);
    const Peer peer(
        "+proj=pipeline +step +inv +proj=utm +approx +zone=31 +a=6378249.2 +b=6356515.0 +step +proj=hgridshift "
        "+grids=ntf_r93.gsb +step +proj=utm +approx +zone=31 +a=6378137 +b=6356752.31414036");
    ASSERT_TRUE(peer.ok());
    // Zone 31 over France and beyond the grid's northern edge.
    const std::vector<Point3D> points = ZonePoints(31, 20000, 4500000, 6000000);
    const Worst w = Compare(pair, peer, points);
    EXPECT_GT(w.compared, 10000);
    EXPECT_LT(w.compared, 20000);
    EXPECT_LT(w.xy, 1e-3) << "metres";
    // A point beyond the grid has no shift: it fails, although its height
    // step (no elevations on either side) succeeds, and keeps its
    // unshifted position, the same zone on the other ellipsoid.
    const Peer unshifted(
        "+proj=pipeline +step +inv +proj=utm +approx +zone=31 +a=6378249.2 +b=6356515.0 "
        "+step +proj=utm +approx +zone=31 +a=6378137 +b=6356752.31414036");
    ASSERT_TRUE(unshifted.ok());
    const Point3D beyond(500000, 5900000, 7);  // about 53 N, north of the grid
    Point3D out;
    EXPECT_FALSE(pair.TransformPoint(beyond, out, true));
    Point3D array[2] = {beyond, points[0]};
    bool flags[2];
    EXPECT_EQ(pair.TransformPoints(2, array, array, flags, true), 1);
    EXPECT_FALSE(flags[0]);
    std::vector<Point3> expected{{beyond.get_X(), beyond.get_Y(), 0}};
    unshifted.Run(expected, true);
    for (const Point3D &p : {out, array[0]}) {
      EXPECT_NEAR(p.get_X(), expected[0].a, 1e-3);
      EXPECT_NEAR(p.get_Y(), expected[0].b, 1e-3);
      EXPECT_EQ(p.get_Z(), 7.0);
    }
  });
}

}  // namespace
