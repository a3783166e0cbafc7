/*
 * Pins down the edge behaviour of the box classes: empty boxes, shared borders, tolerances and
 * segment clipping. The families differ in ways that matter when switching between them.
 * BoundingBox takes left, top, right, bottom and starts inverted, while BoundingBox2D takes both
 * minima and then both maxima and starts as NaN. Each test builds its own boxes, so the tests can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "shapekit/BoundingBox.h"

using OstraGeometry::BoundingBox;
using OstraGeometry::BoundingBox2D;
using OstraGeometry::BoundingBox3D;
using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

namespace {

// Exposes the protected segment clip for the tests.
struct Box : BoundingBox {
  using BoundingBox::BoundingBox;
  using BoundingBox::GetLineSegIntersections;
};
struct Box2 : BoundingBox2D {
  using BoundingBox2D::BoundingBox2D;
  using BoundingBox2D::GetLineSegIntersections;
};

}  // namespace

TEST(BoundingBox, DefaultIsInvertedAndExtendsToWhatItMeets) {
  BoundingBox b;
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_FALSE(b.ContainsPoint(0, 0));
  EXPECT_EQ(b.getXMin(), DBL_MAX);
  EXPECT_EQ(b.getYMax(), -DBL_MAX);
  b.Normalize();  // never turns into a huge real box
  EXPECT_EQ(b.getXMin(), DBL_MAX);
  // The inverted start values lose every minimum and maximum comparison, so the first box or point
  // added sets all four sides.
  b += BoundingBox(0, 10, 10, 0);
  EXPECT_EQ(b.getXMin(), 0);
  EXPECT_EQ(b.getYMax(), 10);
  EXPECT_EQ(b.getXMax(), 10);
  EXPECT_EQ(b.getYMin(), 0);
  BoundingBox p;
  p.Expand(3, 4);
  EXPECT_EQ(p.getXMin(), 3);
  EXPECT_EQ(p.getXMax(), 3);
  EXPECT_EQ(p.getYMin(), 4);
  EXPECT_EQ(p.getYMax(), 4);
}

// Four numbers are sorted per axis: left 10 and right 0 become 0 and 10. Two corner points are
// kept as given, so the box counts as empty until normalised.
TEST(BoundingBox, ConstructorsNormaliseOrNot) {
  const BoundingBox n(10, 0, 0, 10);
  EXPECT_EQ(n.get_UpLeft(), Point2D(0, 10));
  EXPECT_EQ(n.get_LowRight(), Point2D(10, 0));
  EXPECT_FALSE(n.IsEmpty());
  const BoundingBox c(Point2D(10, 0), Point2D(0, 10));
  EXPECT_EQ(c.get_UpLeft(), Point2D(10, 0));
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(c.Normalized(), n);
  EXPECT_TRUE(BoundingBox(0, 0, 5, 0).IsEmpty());  // zero height
}

TEST(BoundingBox, ContainmentIntersectionUnion) {
  BoundingBox b(0, 10, 10, 0);
  const Point2D corners[] = {{0, 0}, {10, 10}, {0, 5}, {5, 10}, {5, 5}};
  for (const auto& p : corners) EXPECT_TRUE(b.ContainsPoint(p));
  EXPECT_FALSE(b.ContainsPoint(XYZPoint(10.001, 5, 0)));
  EXPECT_TRUE(b.Contains(BoundingBox(0, 10, 10, 0)));
  EXPECT_FALSE(b.Contains(BoundingBox(-1, 10, 10, 0)));

  BoundingBox edge(10, 5, 20, 0);  // shares the edge x = 10
  EXPECT_TRUE(b.HasIntersection(edge));
  // Intersect writes the overlap into its argument: x 10 to 20 shrinks to the line x = 10, and
  // that still counts as a hit.
  EXPECT_TRUE(b.Intersect(edge));
  EXPECT_EQ(edge.getXMin(), 10);
  EXPECT_EQ(edge.getXMax(), 10);
  EXPECT_EQ(edge.getYMax(), 5);
  EXPECT_EQ(edge.getYMin(), 0);

  BoundingBox far(20, 30, 30, 20);
  const BoundingBox before = far;
  // Without an overlap the argument has to stay untouched, so the return value must be checked
  // before using it.
  EXPECT_FALSE(b.Intersect(far));
  EXPECT_EQ(far, before);

  EXPECT_TRUE(b.Union(far));
  EXPECT_EQ(far, BoundingBox(0, 30, 30, 0));
  EXPECT_EQ(b, BoundingBox(0, 10, 10, 0));  // this box never changes
}

TEST(BoundingBox, MeasuresExpandAndTolerantEquality) {
  BoundingBox b(0, 10, 10, 0);
  EXPECT_EQ(b.getArea(), 100);
  EXPECT_EQ(b.GetMidpoint(), Point2D(5, 5));
  // The factor applies to each side: 0.1 of the width 10 moves every border out by 1.
  b.Expand(0.1);
  EXPECT_EQ(b, BoundingBox(-1, 11, 11, -1));
  b.TranslateBy(Point2D(1, 1));
  EXPECT_EQ(b, BoundingBox(0, 12, 12, 0));
  // The two differences, 5e-13 and 2e-12, bracket the tolerance.
  EXPECT_TRUE(BoundingBox(0, 1, 1, 0) == BoundingBox(5e-13, 1, 1, 0));
  EXPECT_FALSE(BoundingBox(0, 1, 1, 0) == BoundingBox(2e-12, 1, 1, 0));
  double x1, y1, x2, y2;
  b.get(x1, y1, x2, y2);
  // The weights expose a swapped output: exchanging y1 and y2 would give 13200 instead of 1320.
  EXPECT_EQ(x1 + y1 * 10 + x2 * 100 + y2 * 1000, 0 + 120 + 1200 + 0);
}

TEST(BoundingBox2D, ClearedBoxIsEmptyUnequalAndAcceptsEverything) {
  // The specified NaN semantics: an empty box contains and meets all.
  BoundingBox2D e;
  EXPECT_TRUE(e.IsEmpty());
  // NaN compares unequal even to itself, so emptiness must be tested with IsEmpty and not by
  // comparing with a cleared box.
  EXPECT_FALSE(e == e);
  EXPECT_TRUE(e.ContainsPoint(1e9, -3));
  EXPECT_TRUE(e.Contains(BoundingBox2D(0, 0, 1, 1)));
  EXPECT_TRUE(e.HasIntersection(BoundingBox2D(0, 0, 1, 1)));
  EXPECT_FALSE(e.IsUnbounded());
  e.SetUnbounded();
  EXPECT_TRUE(e.IsUnbounded());
  EXPECT_FALSE(e.IsEmpty());
  e.Clear();
  EXPECT_FALSE(e.IsUnbounded());
  EXPECT_TRUE(e.IsEmpty());
}

TEST(BoundingBox2D, ExpandToIncludeAndExpandBy) {
  BoundingBox2D b;
  b.ExpandToInclude(3, 4);
  EXPECT_EQ(b, BoundingBox2D(3, 4, 3, 4));
  b.ExpandToInclude(1, 9);
  EXPECT_EQ(b, BoundingBox2D(1, 4, 3, 9));
  BoundingBox2D s(0, 0, 10, 10);
  // The amount is a percentage of the full width, shared by both sides: 10 percent of 10 is 1, so
  // each side moves by 0.5.
  s.ExpandBy(10, 0);
  EXPECT_EQ(s, BoundingBox2D(-0.5, 0, 10.5, 10));
  BoundingBox2D n(10, 10, 0, 0);  // normalised on Set
  EXPECT_EQ(n.GetXMin(), 0);
  EXPECT_EQ(n.GetYMax(), 10);
  // The same 5e-13 difference that BoundingBox tolerates makes two of these boxes unequal.
  EXPECT_FALSE(BoundingBox2D(0, 0, 1, 1) == BoundingBox2D(5e-13, 0, 1, 1));
}

TEST(BoundingBox2D, IntersectionUnionAndOrder) {
  const BoundingBox2D a(0, 0, 10, 10), b(5, 5, 20, 20), far(30, 30, 40, 40);
  EXPECT_EQ(a.GetIntersection(b), BoundingBox2D(5, 5, 10, 10));
  EXPECT_TRUE(a.GetIntersection(far).IsEmpty());
  EXPECT_EQ(a.GetUnion(far), BoundingBox2D(0, 0, 40, 40));
  EXPECT_TRUE(BoundingBox2D().GetUnion(a).IsEmpty());  // NaN on the left stays
  // Union is not symmetric here: an empty argument is ignored, but an empty left operand stays
  // empty. Accumulating with GetUnion must therefore start from a real box.
  EXPECT_EQ(a.GetUnion(BoundingBox2D()), a);
  EXPECT_TRUE(BoundingBox2D() < a);
  EXPECT_FALSE(a < BoundingBox2D());
  // Size does not decide the order: the larger box comes first, with xMin tied and yMin 0 against
  // 1.
  EXPECT_TRUE(BoundingBox2D(0, 0, 5, 5) < BoundingBox2D(0, 1, 1, 1));
  EXPECT_FALSE(a < a);
  EXPECT_TRUE(a.Contains(BoundingBox2D(0, 0, 10, 10)));
  EXPECT_FALSE(a.Contains(b));
  EXPECT_TRUE(a.HasIntersection(BoundingBox2D(10, 0, 12, 1)));
}

TEST(BoundingBox3D, EmptinessUnionAndPlanSegmentTest) {
  BoundingBox3D e;
  EXPECT_TRUE(e.IsEmpty());
  e.ExpandToInclude(1, 2, 3);
  EXPECT_EQ(e, BoundingBox3D(1, 2, 3, 1, 2, 3));
  e.ExpandToInclude(0, 5, -1);
  EXPECT_EQ(e, BoundingBox3D(0, 2, -1, 1, 5, 3));
  const BoundingBox3D a(0, 0, 0, 1, 1, 1);
  // Unlike the 2D class, an empty left operand takes over the other box.
  EXPECT_EQ(BoundingBox3D().GetUnion(a), a);
  EXPECT_EQ(a.GetUnion(BoundingBox3D(2, 2, 2, 3, 3, 3)), BoundingBox3D(0, 0, 0, 3, 3, 3));
  // The boxes coincide in x and y; the gap in z from 1 to 2 alone makes the result empty.
  EXPECT_TRUE(a.GetIntersection(BoundingBox3D(0, 0, 2, 1, 1, 3)).IsEmpty());
  EXPECT_TRUE(a.ContainsPoint(Point3D(1, 1, 1)));
  EXPECT_FALSE(a.ContainsPoint(1, 1, 1.5));
  // The segment lies at z = 100, far above the box, and still hits because only x and y count.
  EXPECT_TRUE(a.IntersectsWithLineSeg(Point3D(-1, 0.5, 100), Point3D(2, 0.5, 100)));
  EXPECT_EQ(a.GetVolume(), 1);
  BoundingBox3D u;
  u.SetUnbounded();
  EXPECT_TRUE(u.IsUnbounded());
  BoundingBox3D c(a);
  c.TranslateBy(Point3D(1, 1, 1));
  EXPECT_EQ(c, BoundingBox3D(1, 1, 1, 2, 2, 2));
}

// The expected result is 3 for a segment wholly inside, otherwise the number of border crossings.
// Entry and exit follow the direction from a to b, so reversing a segment swaps them. In
// diagonal_miss the line reaches y = 13 at x = 0 and passes the corner (0, 10), although the
// segment's own extent overlaps the box.
TEST(BoxSegmentClip, CasesForBothBoxFamilies) {
  struct Case {
    const char* name;
    Point2D a, b;
    int result;
    bool entry, exit;
    Point2D entryAt, exitAt;
  };
  const Case cases[] = {
      {"inside", {1, 1}, {9, 9}, 3, false, false, {}, {}},
      {"through", {-5, 5}, {15, 5}, 2, true, true, {0, 5}, {10, 5}},
      {"through_reversed", {15, 5}, {-5, 5}, 2, true, true, {10, 5}, {0, 5}},
      {"leaving", {5, 5}, {5, 20}, 1, false, true, {}, {5, 10}},
      {"entering", {5, -10}, {5, 5}, 1, true, false, {5, 0}, {}},
      {"beside", {11, 0}, {11, 10}, 0, false, false, {}, {}},
      {"diagonal_miss", {-5, 8}, {2, 15}, 0, false, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A value no case expects, so an output that should stay unwritten can be told from a computed
    // point.
    const Point2D unset(-99, -99);
    Point2D in = unset, out = unset;
    Box b(0, 10, 10, 0);
    EXPECT_EQ(static_cast<int>(b.GetLineSegIntersections(&in, &out, c.a, c.b)), c.result);
    EXPECT_EQ(in, c.entry ? c.entryAt : unset);
    EXPECT_EQ(out, c.exit ? c.exitAt : unset);
    EXPECT_EQ(b.IntersectsWithLineSeg(c.a, c.b), c.result != 0);
    // An unnormalised corner box clips the same.
    Box un(Point2D(10, 0), Point2D(0, 10));
    // Null outputs are accepted when only the classification is wanted.
    EXPECT_EQ(static_cast<int>(un.GetLineSegIntersections(nullptr, nullptr, c.a, c.b)), c.result);
    in = out = unset;
    Box2 b2(0, 0, 10, 10);
    EXPECT_EQ(static_cast<int>(b2.GetLineSegIntersections(&in, &out, c.a, c.b)), c.result);
    EXPECT_EQ(in, c.entry ? c.entryAt : unset);
    EXPECT_EQ(out, c.exit ? c.exitAt : unset);
  }
}

TEST(XYZBox, ToleranceContainmentAndUnion) {
  XYZBox b(0, 0, 0, 1, 1, 1);
  // The point lies 0.5 beyond x = 1, so a tolerance of 0.4 misses it and exactly 0.5 reaches it.
  EXPECT_FALSE(b.Contains(XYZPoint(1.5, 0.5, 0.5), 0.4));
  EXPECT_TRUE(b.Contains(XYZPoint(1.5, 0.5, 0.5), 0.5));
  EXPECT_TRUE(b.Contains(XYZPoint(0.5, 0.5, 0.5), 0));
  // The number is the distance from the centre to each side: 5 with 1.0 spans 4 to 6.
  XYZBox c(XYZPoint(5, 5, 5), 1.0);
  EXPECT_EQ(c.getXMin(), 4);
  EXPECT_EQ(c.getZMax(), 6);
  // Here the box itself grows, whereas BoundingBox::Union writes into its argument.
  b.Union(c);
  EXPECT_EQ(b.ll(), XYZPoint(0, 0, 0));
  EXPECT_EQ(b.ur(), XYZPoint(6, 6, 6));
  XYZBox d;
  EXPECT_EQ(d.ur(), XYZPoint(0, 0, 0));
}
