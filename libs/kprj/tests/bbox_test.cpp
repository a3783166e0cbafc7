// Boxes in a coordinate reference system: construction and owned copies,
// the comparisons in one system, reprojection of the corners and of points
// between UTM and geographic coordinates against the pair and PROJ, and the
// location object that carries a point with its box.
#include "kprj/BBox.h"
#include "elevation_test_support.h"
#include "kprj/LocationObject.h"
#include "kprj/ProjectionElevInfoPair.h"
#include "kprj_projection_test_support.h"
#include "proj_harness.h"

#include "kmsc.h"

#include <gtest/gtest.h>
#include <boost/bind/bind.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace elevation_test;
using kprj_projection_test::Params;
using ostra::kprj::BBox;
using ostra::kprj::LocationObject;
using OstraDatum::ProjectionElevInfoPair;
using OstraGeometry::Point3D;

constexpr double kDeg = M_PI / 180.0;

using Projection = kprj_projection_test::Wgs84Projection;

// An owned text the box handed out.
struct Owned {
  explicit Owned(Ktxt_TChar *t) : text(t) {}
  ~Owned() { kmsc_HeapFree(text); }
  Ktxt_TChar *text;
};

KprjString Units(const BBox &box) {
  Owned o(box.GetUnits());
  return o.text ? KprjString(o.text) : KprjString(T("<null>"));
}

void ExpectCorners(const BBox &box, const Point3D &ul, const Point3D &lr, double tol = 0.0) {
  const Point3D u = box.GetUpperLeft3D(), l = box.GetLowerRight3D();
  EXPECT_NEAR(u.get_X(), ul.get_X(), tol);
  EXPECT_NEAR(u.get_Y(), ul.get_Y(), tol);
  EXPECT_NEAR(u.get_Z(), ul.get_Z(), tol);
  EXPECT_NEAR(l.get_X(), lr.get_X(), tol);
  EXPECT_NEAR(l.get_Y(), lr.get_Y(), tol);
  EXPECT_NEAR(l.get_Z(), lr.get_Z(), tol);
}

TEST(BBoxTest, DefaultBoxIsEmptyAtTheOrigin) {
  const BBox box;
  ExpectCorners(box, Point3D(0, 0, 0), Point3D(0, 0, 0));
  EXPECT_EQ(box.GetMapProjection(), nullptr);
  EXPECT_EQ(box.GetUnits(), nullptr);
  EXPECT_EQ(box.GetElevationInfo(), nullptr);
  const OstraGeometry::Point2D ul = box.GetUpperLeft2D();
  EXPECT_EQ(ul.get_X(), 0.0);
  EXPECT_EQ(ul.get_Y(), 0.0);
}

TEST(BBoxTest, ConstructorsPlaceTheCorners) {
  const KprjString m = T("meters");
  const BBox flat(1, 9, 5, 2, nullptr, m.c_str());
  ExpectCorners(flat, Point3D(1, 9, 0), Point3D(5, 2, 0));
  EXPECT_EQ(Units(flat), m);
  EXPECT_EQ(flat.GetLowerRight2D().get_X(), 5.0);
  EXPECT_EQ(flat.GetLowerRight2D().get_Y(), 2.0);
  const BBox six(1, 9, -3, 5, 2, 7, nullptr, m.c_str(), nullptr);
  ExpectCorners(six, Point3D(1, 9, -3), Point3D(5, 2, 7));
  const BBox points(Point3D(1, 9, -3), Point3D(5, 2, 7), nullptr, nullptr, nullptr);
  ExpectCorners(points, Point3D(1, 9, -3), Point3D(5, 2, 7));
  EXPECT_EQ(points.GetUnits(), nullptr);
}

// Boxes of one system (no projection, metres): the comparisons by the
// corner convention.
TEST(BBoxTest, IntersectionAndUnionInOneSystem) {
  const KprjString m = T("meters");
  auto box = [&](double ulx, double uly, double ulz, double lrx, double lry, double lrz) {
    return BBox(ulx, uly, ulz, lrx, lry, lrz, nullptr, m.c_str(), nullptr);
  };
  const double nan = std::nan("");
  struct Row {
    const char *what;
    BBox a, b;
    bool intersects;
    Point3D intersectUl, intersectLr;  // a after a.Intersect(b)
    Point3D unionUl, unionLr;          // a after a.Union(b)
  } rows[] = {
      {"overlap",
       box(0, 10, 0, 10, 0, 5),
       box(5, 15, 2, 15, 5, 8),
       true,
       {5, 10, 2},
       {10, 5, 5},
       {0, 15, 0},
       {15, 0, 8}},
      {"touching at an edge gives zero width",
       box(0, 10, 0, 10, 0, 5),
       box(10, 8, 0, 20, 2, 5),
       true,
       {10, 8, 0},
       {10, 2, 5},
       {0, 10, 0},
       {20, 0, 5}},
      {"touching in z",
       box(0, 10, 0, 10, 0, 5),
       box(2, 8, 5, 8, 2, 9),
       true,
       {2, 8, 5},
       {8, 2, 5},
       {0, 10, 0},
       {10, 0, 9}},
      {"disjoint in x leaves the box",
       box(0, 10, 0, 10, 0, 5),
       box(11, 10, 0, 20, 0, 5),
       false,
       {0, 10, 0},
       {10, 0, 5},
       {0, 10, 0},
       {20, 0, 5}},
      {"disjoint in y",
       box(0, 10, 0, 10, 0, 5),
       box(0, -1, 0, 10, -9, 5),
       false,
       {0, 10, 0},
       {10, 0, 5},
       {0, 10, 0},
       {10, -9, 5}},
      {"disjoint above in y",
       box(0, 10, 0, 10, 0, 5),
       box(0, 20, 0, 10, 11, 5),
       false,
       {0, 10, 0},
       {10, 0, 5},
       {0, 20, 0},
       {10, 0, 5}},
      {"disjoint in z",
       box(0, 10, 0, 10, 0, 5),
       box(0, 10, 6, 10, 0, 9),
       false,
       {0, 10, 0},
       {10, 0, 5},
       {0, 10, 0},
       {10, 0, 9}},
      {"inside", box(0, 10, 0, 10, 0, 5), box(2, 8, 1, 8, 2, 4), true, {2, 8, 1}, {8, 2, 4}, {0, 10, 0}, {10, 0, 5}},
      {"with itself",
       box(0, 10, 0, 10, 0, 5),
       box(0, 10, 0, 10, 0, 5),
       true,
       {0, 10, 0},
       {10, 0, 5},
       {0, 10, 0},
       {10, 0, 5}},
  };
  for (Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.a.HasIntersection(r.b), r.intersects);
    EXPECT_EQ(r.b.HasIntersection(r.a), r.intersects);
    BBox i(r.a), u(r.a);
    i.Intersect(r.b);
    ExpectCorners(i, r.intersectUl, r.intersectLr);
    u.Union(r.b);
    ExpectCorners(u, r.unionUl, r.unionLr);
    EXPECT_EQ(Units(i), m);
  }
  // A NaN coordinate never excludes an intersection.
  EXPECT_TRUE(box(0, 10, 0, 10, 0, 5).HasIntersection(box(nan, 8, 0, nan, 2, 5)));
  EXPECT_TRUE(box(0, 10, 0, 10, 0, 5).HasIntersection(box(2, nan, nan, 8, nan, nan)));
}

TEST(BBoxTest, CopiesAndAssignmentAreIndependent) {
  WithCatalogue([] {
    const Projection utm(31);
    Record elevation("WGS 84", "WGS 84", "meters", "height");
    BBox box(1, 9, 0, 5, 2, 1, utm.object, T("meters").c_str(), elevation.r);
    // The getters hand out separate objects: freeing them leaves the box usable.
    for (int i = 0; i < 2; ++i) {
      Kprj_MapProjectionEx *p = box.GetMapProjection();
      ASSERT_NE(p, nullptr);
      EXPECT_NE(p, utm.object);
      EXPECT_EQ(kprj_MapProjectionEqual(p, utm.object, nullptr), 1);
      kprj_ProjectionFree(&p);
      Kprj_ElevationInfo *e = box.GetElevationInfo();
      ASSERT_NE(e, nullptr);
      EXPECT_NE(e, elevation.r);
      EXPECT_EQ(kprj_ElevationInfosEqual(e, elevation.r, nullptr), 1);
      kprj_ElevationInfoFree(&e);
      Ktxt_TChar *u = box.GetUnits();
      u[0] = 'X';
      kmsc_HeapFree(u);
      EXPECT_EQ(Units(box), T("meters"));
    }
    BBox copy(box);
    BBox assigned;
    assigned = box;
    box.SetUnits(T("feet").c_str());
    box.SetMapProjection(nullptr);
    box.SetElevationInfo(nullptr);
    for (const BBox *b : {&copy, &assigned}) {
      EXPECT_EQ(Units(*b), T("meters"));
      Kprj_MapProjectionEx *p = b->GetMapProjection();
      EXPECT_EQ(kprj_MapProjectionEqual(p, utm.object, nullptr), 1);
      kprj_ProjectionFree(&p);
      Kprj_ElevationInfo *e = b->GetElevationInfo();
      EXPECT_NE(e, nullptr);
      kprj_ElevationInfoFree(&e);
      ExpectCorners(*b, Point3D(1, 9, 0), Point3D(5, 2, 1));
    }
    EXPECT_EQ(box.GetMapProjection(), nullptr);
    EXPECT_EQ(box.GetElevationInfo(), nullptr);
    EXPECT_EQ(Units(box), T("feet"));
    // Self-assignment keeps everything.
    BBox &self = copy;
    copy = self;
    EXPECT_EQ(Units(copy), T("meters"));
  });
}

TEST(BBoxTest, ReprojectIntoTheSameSystemDoesNothing) {
  WithCatalogue([] {
    const Projection utm(31), sameZone(31);
    BBox box(400000, 5000000, 410000, 4990000, utm.object, T("meters").c_str());
    // Units in other capitals name the same system.
    box.Reproject(sameZone.object, T("METERS").c_str(), nullptr);
    ExpectCorners(box, Point3D(400000, 5000000, 0), Point3D(410000, 4990000, 0));
    EXPECT_EQ(Units(box), T("meters"));
    const Point3D p = box.Reproject(Point3D(405000, 4995000, 3), sameZone.object, T("Meters").c_str(), nullptr);
    EXPECT_EQ(p.get_X(), 405000);
    EXPECT_EQ(p.get_Y(), 4995000);
    EXPECT_EQ(p.get_Z(), 3);
    // Other units are another system: the corners are scaled.
    box.Reproject(sameZone.object, T("kilometers").c_str(), nullptr);
    ExpectCorners(box, Point3D(400, 5000, 0), Point3D(410, 4990, 0), 1e-9);
    EXPECT_EQ(Units(box), T("kilometers"));
  });
}

// A UTM box moved to geographic degrees: its corners are the pair's
// transformation of the same two points, which at height 0 is PROJ's
// inverse of the approximate UTM series; a point reprojection leaves the
// box as it was. The library's meridian distance series stops at the
// sixth power of the eccentricity: its latitudes lie about 3.4e-9 degrees
// (0.4 mm) from PROJ's at 49 degrees north, whatever the distance from the
// central meridian.
TEST(BBoxTest, UtmBoxToGeographicDegrees) {
  WithCatalogue([] {
    const Projection utm(31), geographic(0);
    const KprjString metres = T("meters"), degrees = T("degrees");
    const Point3D ul(430000, 5450000, 0), lr(470000, 5410000, 0);
    BBox box(ul, lr, utm.object, metres.c_str(), nullptr);

    const Point3D inside(450000, 5430000, 0);
    const Point3D moved = box.Reproject(inside, geographic.object, degrees.c_str(), nullptr);
    ExpectCorners(box, ul, lr);
    EXPECT_EQ(Units(box), metres);

    ProjectionElevInfoPair pair(utm.object, metres.c_str(), nullptr, geographic.object, degrees.c_str(), nullptr);
    Point3D expected[3] = {ul, lr, inside};
    bool flags[3];
    ASSERT_EQ(pair.TransformPoints(3, expected, expected, flags, true), 3);
    EXPECT_EQ(moved.get_X(), expected[2].get_X());
    EXPECT_EQ(moved.get_Y(), expected[2].get_Y());

    box.Reproject(geographic.object, degrees.c_str(), nullptr);
    ExpectCorners(box, expected[0], expected[1], 0.0);
    EXPECT_EQ(Units(box), degrees);
    Kprj_MapProjectionEx *held = box.GetMapProjection();
    EXPECT_EQ(kprj_MapProjectionEqual(held, geographic.object, nullptr), 1);
    kprj_ProjectionFree(&held);

    const proj_harness::Peer peer("+proj=utm +zone=31 +ellps=WGS84 +approx");
    ASSERT_TRUE(peer.ok());
    std::vector<proj_harness::Point3> theirs{{ul.get_X(), ul.get_Y(), 0}, {lr.get_X(), lr.get_Y(), 0}};
    peer.Run(theirs, false);
    EXPECT_NEAR(box.GetUpperLeft3D().get_X(), theirs[0].a / kDeg, 1e-9);
    EXPECT_NEAR(box.GetUpperLeft3D().get_Y(), theirs[0].b / kDeg, 5e-9);
    EXPECT_NEAR(box.GetLowerRight3D().get_X(), theirs[1].a / kDeg, 1e-9);
    EXPECT_NEAR(box.GetLowerRight3D().get_Y(), theirs[1].b / kDeg, 5e-9);
    EXPECT_NEAR(box.GetUpperLeft3D().get_Z(), 0.0, 1e-9);

    // Comparisons reproject the other box first: the geographic box meets
    // a UTM box inside it and misses one a zone's width away.
    const BBox within(440000, 5440000, 450000, 5430000, utm.object, metres.c_str());
    const BBox away(900000, 5440000, 910000, 5430000, utm.object, metres.c_str());
    EXPECT_TRUE(box.HasIntersection(within));
    EXPECT_FALSE(box.HasIntersection(away));
    BBox shrunk(box);
    shrunk.Intersect(within);
    Point3D w[2] = {Point3D(440000, 5440000, 0), Point3D(450000, 5430000, 0)};
    pair.TransformPoints(2, w, w, flags, true);
    ExpectCorners(shrunk, w[0], w[1], 1e-12);
    BBox unchanged(box);
    unchanged.Intersect(away);
    ExpectCorners(unchanged, expected[0], expected[1], 0.0);
  });
}

// A tall narrow box of zone 31 seen in zone 33: grid north turns by the
// convergence of the meridians, and the corners keep their order, so the
// new upper left x lies east of the new lower right x.
TEST(BBoxTest, RotatedImageKeepsTheCornersAsTheyCome) {
  WithCatalogue([] {
    const Projection zone31(31), zone33(33);
    const KprjString metres = T("meters");
    const Point3D ul(500000, 5100000, 0), lr(500010, 5000000, 0);
    BBox box(ul, lr, zone31.object, metres.c_str(), nullptr);
    box.Reproject(zone33.object, metres.c_str(), nullptr);
    ProjectionElevInfoPair pair(zone31.object, metres.c_str(), nullptr, zone33.object, metres.c_str(), nullptr);
    Point3D expected[2] = {ul, lr};
    bool flags[2];
    ASSERT_EQ(pair.TransformPoints(2, expected, expected, flags, true), 2);
    ExpectCorners(box, expected[0], expected[1], 0.0);
    EXPECT_GT(box.GetUpperLeft3D().get_X(), box.GetLowerRight3D().get_X() + 1000.0);
    EXPECT_GT(box.GetUpperLeft3D().get_Y(), box.GetLowerRight3D().get_Y());
  });
}

TEST(LocationObjectTest, TypeTitleAndParts) {
  LocationObject location;
  EXPECT_EQ(location.GetObjectTypeW(), u"LocationObject");
  EXPECT_EQ(location.GetObjectTitleW(), u"");
  location.SetObjectTitle(u"Summit");
  EXPECT_EQ(location.GetObjectTitleW(), u"Summit");
  ostra::common::IObject &asObject = location;
  EXPECT_EQ(asObject.GetObjectTypeW(), u"LocationObject");
  EXPECT_EQ(asObject.GetObjectTitleW(), u"Summit");
  auto data = std::make_shared<int>(7);
  asObject.SetPrivateData(data);
  EXPECT_EQ(location.GetPrivateData(), data);
  ExpectCorners(location.GetBoundingBox(), Point3D(0, 0, 0), Point3D(0, 0, 0));
  EXPECT_EQ(location.GetPoint().get_X(), 0.0);
  location.SetPoint(Point3D(1, 2, 3));
  location.GetPoint().put_Y(5);
  EXPECT_EQ(location.GetPoint().get_Y(), 5.0);
  const KprjString m = T("meters");
  location.SetBoundingBox(BBox(1, 9, 5, 2, nullptr, m.c_str()));
  location.GetBoundingBox().SetUnits(T("feet").c_str());
  EXPECT_EQ(Units(location.GetBoundingBox()), T("feet"));
}

// A signal whose handler is bound to a tracked object: once the location
// object goes, the handler is no longer called.
struct Emitter {
  boost::signals2::signal<void()> signal;
};

struct Listener : LocationObject {
  int *calls;
  explicit Listener(int *c) : calls(c) {}
  void Ping() { ++*calls; }
};

TEST(LocationObjectTest, HandlersAreDisconnectedWhenTheObjectGoes) {
  Emitter emitter;
  int calls = 0;
  {
    Listener listener(&calls);
    emitter.signal.connect(boost::bind(&Listener::Ping, &listener));
    emitter.signal();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(emitter.signal.num_slots(), 1u);
  }
  EXPECT_EQ(emitter.signal.num_slots(), 0u);
  emitter.signal();
  EXPECT_EQ(calls, 1);
}

// The point goes first, from the box's system, and it is the point as
// changed through GetPoint; then the box moves.
TEST(LocationObjectTest, ReprojectMovesThePointThenTheBox) {
  WithCatalogue([] {
    const Projection utm(31), geographic(0);
    const KprjString metres = T("meters"), degrees = T("degrees");
    LocationObject location;
    location.SetPoint(Point3D(1, 1, 0));
    location.GetPoint().put_X(450000);
    location.GetPoint().put_Y(5430000);
    location.SetBoundingBox(BBox(430000, 5450000, 470000, 5410000, utm.object, metres.c_str()));
    location.Reproject(geographic.object, degrees.c_str(), nullptr);

    ProjectionElevInfoPair pair(utm.object, metres.c_str(), nullptr, geographic.object, degrees.c_str(), nullptr);
    Point3D expected[3] = {Point3D(450000, 5430000, 0), Point3D(430000, 5450000, 0), Point3D(470000, 5410000, 0)};
    bool flags[3];
    ASSERT_EQ(pair.TransformPoints(3, expected, expected, flags, true), 3);
    EXPECT_EQ(location.GetPoint().get_X(), expected[0].get_X());
    EXPECT_EQ(location.GetPoint().get_Y(), expected[0].get_Y());
    ExpectCorners(location.GetBoundingBox(), expected[1], expected[2], 0.0);
    EXPECT_EQ(Units(location.GetBoundingBox()), degrees);

    // (Had the box moved first, the point would have been taken as already
    // in degrees and kept its metres.) Into the same system nothing moves.
    const Point3D before = location.GetPoint();
    location.Reproject(geographic.object, T("Degrees").c_str(), nullptr);
    EXPECT_EQ(location.GetPoint().get_X(), before.get_X());
    // Back to the zone: the point returns to its metres.
    location.Reproject(utm.object, metres.c_str(), nullptr);
    EXPECT_NEAR(location.GetPoint().get_X(), 450000, 1e-6);
    EXPECT_NEAR(location.GetPoint().get_Y(), 5430000, 1e-6);
  });
}

}  // namespace
