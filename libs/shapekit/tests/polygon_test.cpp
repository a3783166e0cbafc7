/*
 * Checks measurements, shape tests and boolean operations of the polygon classes on small figures
 * whose results can be worked out by hand. The planar and spatial polygons are built vertex by
 * vertex and may or may not repeat the first point at the end. Boolean results come back through a
 * pointer the caller deletes, through receiver polygons, or by value, and these forms keep at most
 * an outer ring and one hole. ComplexPolygon2D holds several contours with hole marks, so its area
 * already has the holes taken off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "shapekit/Polygon.h"

using OstraGeometry::BooleanDifference;
using OstraGeometry::BooleanIntersection;
using OstraGeometry::BooleanUnion;
using OstraGeometry::ComplexPolygon2D;
using OstraGeometry::Polygon2D;
using OstraGeometry::Polygon3D;

namespace {

Polygon2D Ring(std::initializer_list<XYPoint> pts) {
  Polygon2D p;
  for (const XYPoint& q : pts) p.AddPoint(q);
  return p;
}

// Counterclockwise for a positive side s, and left open: the first point is not repeated.
Polygon2D Square(double x, double y, double s = 1) { return Ring({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}); }

}  // namespace

TEST(Polygon2D, UnitSquareMeasuresWithAndWithoutClosingRepeat) {
  const Polygon2D open = Square(0, 0);
  Polygon2D closed = open;
  closed.AppendXY(0, 0);
  // The cast gives both list entries the same pointer type, which the braced list needs for
  // deduction.
  for (const Polygon2D* p : {&open, static_cast<const Polygon2D*>(&closed)}) {
    SCOPED_TRACE(p->GetCount());
    EXPECT_EQ(p->GetArea(), 1);
    EXPECT_FALSE(p->GetIsClockWise());
    EXPECT_TRUE(p->GetIsConvex());
    EXPECT_EQ(p->GetLength(), 4);
    double c[2] = {-1, -1};
    p->GetCentroid(c);
    EXPECT_DOUBLE_EQ(c[0], 0.5);
    EXPECT_DOUBLE_EQ(c[1], 0.5);
    const double in[2] = {0.5, 0.5}, out[2] = {1.5, 0.5};
    EXPECT_TRUE(p->ContainPoint(in));
    EXPECT_FALSE(p->ContainPoint(out));
  }
  EXPECT_TRUE(open.GetIsSimple());
  EXPECT_FALSE(closed.GetIsSimple());  // the closing edge meets the first edge
  EXPECT_FALSE(open.GetFilled());      // starts false, never uninitialised
  EXPECT_TRUE(Ring({{0, 0}, {0, 1}, {1, 1}, {1, 0}}).GetIsClockWise());
}

TEST(Polygon2D, ShapeTests) {
  struct Case {
    const char* name;
    Polygon2D p;
    bool simple, convex;
  };
  // The two flags are independent, and the table holds all four combinations: the L shape is
  // simple but not convex, the collinear run convex but not simple.
  const Case cases[] = {
      {"bow_tie", Ring({{0, 0}, {1, 1}, {1, 0}, {0, 1}}), false, false},
      {"u_shape", Ring({{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}), false, false},
      {"triangle", Ring({{0, 0}, {1, 0}, {0, 1}}), true, true},
      {"collinear", Ring({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), false, true},
      {"l_shape", Ring({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.p.GetIsSimple(), c.simple);
    EXPECT_EQ(c.p.GetIsConvex(), c.convex);
  }
}

TEST(Polygon2D, DegenerateRingsGiveNeutralValues) {
  const Polygon2D two = Ring({{0, 0}, {1, 1}});
  double c[2] = {7, 7};
  two.GetCentroid(c);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(two.GetArea(), 0);
  // A dummy address that is never dereferenced; it shows that the call stores null itself when
  // there is no result.
  Polygon2D* r = reinterpret_cast<Polygon2D*>(1);
  two.PolyIntersection(&two, &r);
  EXPECT_EQ(r, nullptr);
  const Polygon2D none;
  double d[2] = {7, 7};
  none.GetCentroid(d);  // no vertices: output untouched
  EXPECT_EQ(d[0], 7);
  double x = 5, y = 5;
  // Two vertices make index 2 the first invalid one. The call fails but still zeroes the outputs,
  // and null outputs are accepted as well.
  EXPECT_FALSE(two.QueryXY(2, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_FALSE(two.QueryXY(-1, nullptr, nullptr));
  EXPECT_TRUE(two.QueryXY(1, &x, &y));
  EXPECT_EQ(y, 1);
}

TEST(Polygon2D, BooleanOperations) {
  const Polygon2D a = Square(0, 0), b = Square(0.5, 0.5), touching = Square(1, 0), far = Square(5, 5);
  Polygon2D* r = nullptr;
  a.PolyIntersection(&b, &r);
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(r->GetArea(), 0.25, 1e-15);
  // The result is a new polygon owned by the caller. Each later call overwrites r, so it has to be
  // deleted first.
  delete r;

  a.PolyIntersection(&touching, &r);
  EXPECT_EQ(r, nullptr);
  EXPECT_FALSE(a.IntersectsWith(&touching));
  EXPECT_TRUE(a.IntersectsWith(&b));

  // Union of disjoint squares: only the first external contour comes back.
  a.PolyUnion(&far, &r);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetArea(), 1);
  delete r;

  a.PolyUnion(&touching, &r);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetArea(), 2);
  delete r;

  // A difference that leaves only a hole's outer ring.
  const Polygon2D big = Square(0, 0, 10), small = Square(2, 2, 2);
  // The covered area would be 100 - 4 = 96, but a single ring cannot carry the hole, so the outer
  // square's 100 comes back.
  big.PolyBooleanOp(&small, BooleanDifference, &r);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetArea(), 100);
  delete r;
  big.PolyBooleanOp(&small, BooleanDifference, nullptr);  // no result slot: nothing happens
}

TEST(Polygon3D, LengthsCentroidAndCopySemantics) {
  Polygon3D p;
  const XYZPoint pts[] = {{0, 0, 0}, {3, 0, 4}, {3, 4, 4}};
  p.AddPointArray(pts, 3);
  // The sides are 5 and 4, and the way back from (3, 4, 4) to the origin is sqrt(9 + 16 + 16).
  // Repeating the first point below adds a closing side of length zero.
  const double expected = 5 + 4 + std::sqrt(41.0);
  EXPECT_NEAR(p.GetLength3D(), expected, 1e-12);
  p.AddPoint(XYZPoint(0, 0, 0));
  EXPECT_NEAR(p.GetLength3D(), expected, 1e-12);
  EXPECT_NEAR(p.GetLength2D(), 3 + 4 + 5, 1e-12);
  double c[3];
  p.GetCentroid(c);
  // The repeated point must not count: averaging x over four vertices would give 1.5 instead of 2.
  EXPECT_NEAR(c[0], 2, 1e-12);
  EXPECT_NEAR(c[1], 4.0 / 3, 1e-12);
  EXPECT_NEAR(c[2], 8.0 / 3, 1e-12);
  EXPECT_FALSE(p.GetFilled());

  Polygon3D q;
  q.PutFilled(true);
  q = p;  // vertices only
  EXPECT_TRUE(q.GetFilled());
  EXPECT_EQ(q.GetCount(), 4u);
  // Unlike assignment, copy construction carries the filled flag along.
  Polygon3D r(q);
  EXPECT_TRUE(r.GetFilled());
}

TEST(Polygon3D, PlanarityChecksBothSidesOfThePlane) {
  struct Case {
    const char* name;
    std::vector<XYZPoint> pts;
    bool planar;
  };
  // Three points are reported as not planar, and so are collinear ones, which define no normal.
  // The above and below cases move one corner by 0.01 each way, so the distance to the plane must
  // count in both directions.
  const Case cases[] = {
      {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, false},
      {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true},
      {"square_closed", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, true},
      {"above", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.01}}, false},
      {"below", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, -0.01}}, false},
      {"tilted", {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 0}}, true},
      {"all_collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Polygon3D p;
    p.AddPointArray(c.pts.data(), static_cast<unsigned>(c.pts.size()));
    double n[3] = {9, 9, 9};
    EXPECT_EQ(p.GetIsPlanar(n), c.planar);
  }
  Polygon3D sq;
  const XYZPoint pts[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  sq.AddPointArray(pts, 4);
  double n[3];
  ASSERT_TRUE(sq.GetIsPlanar(n));
  // The counterclockwise square in z = 0 yields the unit normal pointing up.
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[1], 0);
  EXPECT_EQ(n[2], 1);
}

TEST(Polygon3D, BooleanResultTakesTheSubjectMeanHeight) {
  Polygon3D s, c, outer, hole;
  const XYZPoint sp[] = {{0, 0, 10}, {4, 0, 20}, {4, 4, 10}, {0, 4, 20}};
  const XYZPoint cp[] = {{2, 2, 0}, {6, 2, 0}, {6, 6, 0}, {2, 6, 0}};
  s.AddPointArray(sp, 4);
  c.AddPointArray(cp, 4);
  s.PolyBooleanOpTo(c, BooleanIntersection, outer, hole);
  ASSERT_EQ(outer.GetCount(), 4u);
  // The subject's heights 10, 20, 10, 20 average 15; the clip's height of 0 plays no part.
  for (unsigned i = 0; i < outer.GetCount(); ++i) EXPECT_EQ(outer.Item(i).z(), 15);
  EXPECT_EQ(hole.GetCount(), 0u);
  EXPECT_EQ(outer.GetArea2D(), 4);

  const Polygon3D r = s.PolyBooleanOp(c, BooleanUnion);
  // Two squares of 16 that share an area of 4 cover 16 + 16 - 4 = 28.
  EXPECT_EQ(r.GetArea2D(), 28);

  // A clip inside the subject: the difference has an outer ring and a hole.
  Polygon3D inner;
  const XYZPoint ip[] = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}};
  inner.AddPointArray(ip, 4);
  // outer and hole still hold earlier contents, which this call must replace.
  s.PolyBooleanOpTo(inner, BooleanDifference, outer, hole);
  EXPECT_EQ(outer.GetArea2D(), 16);
  EXPECT_EQ(hole.GetArea2D(), 1);

  // An empty other polygon: receivers stay as they were.
  Polygon3D empty;
  s.PolyBooleanOpTo(empty, BooleanUnion, outer, hole);
  EXPECT_EQ(outer.GetArea2D(), 16);
  EXPECT_EQ(s.PolyBooleanOp(empty, BooleanUnion).GetCount(), 0u);
}

TEST(ComplexPolygon2D, VerticesAreaWithHoleAndIndependentCopies) {
  // The count gives one contour of four vertices, to be filled in by SetVertex; ring starts
  // without a size and receives a result.
  ComplexPolygon2D outer(4), hole(4), ring;
  const double o[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const double h[4][2] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
  for (int i = 0; i < 4; ++i) {
    outer.SetVertex(0, i, o[i][0], o[i][1]);
    hole.SetVertex(0, i, h[i][0], h[i][1]);
  }
  outer.SetVertex(0, 9, 7, 7);  // out of range: nothing
  outer.SetVertex(3, 0, 7, 7);
  double x = -1, y = -1;
  outer.GetVertex(0, 9, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(outer.GetContourNumberOfVertices(5), 0);
  EXPECT_FALSE(outer.IsContourAHole(5));

  outer.Difference(&hole, &ring);
  EXPECT_EQ(ring.NumberOfContours(), 2);
  EXPECT_EQ(ring.NumberOfHoles(), 1);
  EXPECT_NEAR(ring.GetArea(), 16 - 4, 1e-12);

  {
    // If copies shared contour storage, leaving this block would free the contours that ring still
    // uses.
    ComplexPolygon2D copy(ring);
    ComplexPolygon2D assigned;
    assigned = ring;
    EXPECT_EQ(copy.NumberOfHoles(), 1);
    EXPECT_NEAR(assigned.GetArea(), 12, 1e-12);
  }  // copies destroyed: the original keeps its contours
  EXPECT_EQ(ring.NumberOfContours(), 2);
  EXPECT_NEAR(ring.GetArea(), 12, 1e-12);

  ComplexPolygon2D joined, common;
  // The inner square lies wholly within the outer one, so the union is 16 and the intersection 4.
  outer.Join(&hole, &joined);
  EXPECT_NEAR(joined.GetArea(), 16, 1e-12);
  outer.Intersect(&hole, &common);
  EXPECT_NEAR(common.GetArea(), 4, 1e-12);

  // Drops both existing contours and leaves a single one with three vertices.
  ring.SetVertexCount(3);
  EXPECT_EQ(ring.NumberOfContours(), 1);
  EXPECT_EQ(ring.GetContourNumberOfVertices(0), 3);
  ring.Clear();
  EXPECT_EQ(ring.NumberOfContours(), 0);
  EXPECT_EQ(ring.GetArea(), 0);
}
