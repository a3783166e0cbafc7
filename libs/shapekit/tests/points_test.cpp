/*
 * Pins down the arithmetic and the differing equality rules of the planar and spatial point types.
 * Point2D compares each coordinate within a tolerance, Point3D compares squared distance, and
 * XYZPoint compares exactly, so the same offset can count as equal in one type and not in another.
 * The remaining tests cover the in-place member minus of Point3D, index clamping, vector
 * operations and projection onto a line.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "shapekit/Points.h"

using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

TEST(Point2D, EqualityIsPerCoordinateBelow1e12) {
  struct Case {
    const char* name;
    double dx, dy;
    bool equal;
  };
  const Case cases[] = {
      {"same", 0, 0, true},         {"x_5e-13", 5e-13, 0, true}, {"x_2e-12", 2e-12, 0, false},
      {"y_9e-13", 0, -9e-13, true}, {"y_1e-9", 0, 1e-9, false},  {"both_5e-13", 5e-13, 5e-13, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Point2D a(1, 1);
    const Point2D b(1 + c.dx, 1 + c.dy);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a != b, !c.equal);
  }
}

TEST(Point2D, ArithmeticAndConstruction) {
  Point2D p(XYPoint{2, 3});
  EXPECT_EQ(p.get_X(), 2);
  EXPECT_EQ(p.get_Y(), 3);
  // (2, 3) becomes (3, 4), then (6, 8), then (1.5, 2) and finally (1, 2). These values are exact
  // in binary, so exact comparison works.
  p += Point2D(1, 1);
  p *= 2.0;
  EXPECT_EQ(p.get_X(), 6);
  EXPECT_EQ(p.get_Y(), 8);
  p /= 4.0;
  p -= Point2D(0.5, 0);
  EXPECT_EQ(p.get_X(), 1);
  EXPECT_EQ(p.get_Y(), 2);
  const Point2D q = (Point2D(1, 2) + Point2D(3, 4)) * 2.0 - Point2D(1, 1);
  EXPECT_EQ(q.get_X(), 7);
  EXPECT_EQ(q.get_Y(), 11);
  p.ref_X() = 9;
  p.put_Y(-1);
  EXPECT_EQ(p, Point2D(9, -1));
  EXPECT_EQ(Point2D(), Point2D(0, 0));
}

TEST(Point3D, EqualityUsesSquaredDistanceAndKeepsOperands) {
  struct Case {
    const char* name;
    double dx, dy, dz;
    bool equal;
  };
  // Squared distance decides: diag_6e-7 gives 7.2e-13 and is equal, while diag_8e-7 gives 1.28e-12
  // and is not, though each coordinate alone contributes only 6.4e-13.
  const Case cases[] = {
      {"x_9e-7", 9e-7, 0, 0, true},        {"x_1.1e-6", 1.1e-6, 0, 0, false}, {"diag_6e-7", 6e-7, 6e-7, 0, true},
      {"diag_8e-7", 8e-7, 8e-7, 0, false}, {"z_1e-9", 0, 0, 1e-9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Point3D a;
    Point3D b(c.dx, c.dy, c.dz);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a != b, !c.equal);
    // Neither operand is const, so a comparison that used the in-place member minus would show up
    // here.
    EXPECT_EQ(a.get_X(), 0);
    EXPECT_EQ(a.get_Z(), 0);
    EXPECT_EQ(b.get_X(), c.dx);
    EXPECT_EQ(b.get_Z(), c.dz);
  }
  // A distance of 1e-9 in x: unequal as planar points, equal as spatial ones.
  Point3D a(1, 0, 0), b(1 + 1e-9, 0, 0);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(static_cast<const Point2D&>(a) == static_cast<const Point2D&>(b));
}

TEST(Point3D, MemberMinusChangesNonConstLeftOperand) {
  Point3D a(5, 6, 7);
  const Point3D b(1, 2, 3);
  Point3D c = a - b;  // member operator-: a changes too
  EXPECT_EQ(c.get_X(), 4);
  EXPECT_EQ(c.get_Z(), 4);
  EXPECT_EQ(a.get_X(), 4);
  EXPECT_EQ(a.get_Y(), 4);

  // A const left operand rules out the modifying member, so overload resolution picks the free
  // operator.
  const Point3D ca(5, 6, 7);
  Point3D d = ca - b;  // free operator-: nothing changes
  EXPECT_EQ(d.get_X(), 4);
  EXPECT_EQ(ca.get_X(), 5);
  EXPECT_EQ(ca.get_Z(), 7);

  Point3D e = ca + b;
  EXPECT_EQ(e.get_Z(), 10);
  Point3D f;
  EXPECT_EQ(f.get_Z(), 0);
  f = e;
  const Point3D& self = f;
  f = self;
  EXPECT_EQ(f.get_Y(), 8);
}

TEST(XYZPoint, IndexClampsAndEqualityIsExact) {
  XYZPoint p(1, 2, 3);
  // Indexes below 0 read x and those above 2 reach z, for writing as well.
  EXPECT_EQ(p[-5], 1);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[7], 3);
  p[7] = 9;
  EXPECT_EQ(p.z(), 9);
  EXPECT_FALSE(XYZPoint(1, 2, 3) == XYZPoint(1, 2, 3 + 1e-15));
  double* a = p.getXYZArray();
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[2], 9);
  const double v[3] = {4, 5, 6};
  p.setXYZArray(v);
  double x, y, z;
  p.get(&x, &y, &z);
  EXPECT_EQ(x + y + z, 15);
  EXPECT_EQ(p.set_y(8), 8);
  static_assert(sizeof(XYZPoint) == 3 * sizeof(double));
}

TEST(XYZPoint, VectorOperations) {
  XYZPoint z0;
  // A zero vector has no direction; it must stay zero instead of turning into NaN by division.
  z0.normalize();
  EXPECT_EQ(z0, XYZPoint(0, 0, 0));
  XYZPoint v(3, 0, 4);
  EXPECT_EQ(v.magnitude(), 5);
  v.normalize();
  EXPECT_DOUBLE_EQ(v.x(), 0.6);
  EXPECT_DOUBLE_EQ(v.z(), 0.8);
  EXPECT_EQ(XYZPoint(1, 0, 0).cross(XYZPoint(0, 1, 0)), XYZPoint(0, 0, 1));
  EXPECT_EQ(XYZPoint(1, 2, 3).dot(XYZPoint(4, 5, 6)), 32);
  EXPECT_EQ(XYZPoint(0, 0, 0).distance2D(XYZPoint(3, 4, 100)), 5);
  EXPECT_EQ(XYZPoint(0, 0, 0).distanceSquared(XYZPoint(1, 2, 2)), 9);
  EXPECT_EQ((XYZPoint(1, 2, 3) * 2.0 + 1.0) / XYZPoint(3, 5, 7), XYZPoint(1, 1, 1));
}

TEST(XYZPoint, ClosestCoLinearPoint) {
  bool on = false;
  const XYZPoint a(0, 0, 0), b(10, 0, 10);
  // Degenerate line, no axis: the point itself, on the line.
  XYZPoint r = XYZPoint(1, 2, 3).closestCoLinearPoint(a, a, -1, &on);
  EXPECT_EQ(r, XYZPoint(1, 2, 3));
  EXPECT_TRUE(on);
  // With axis 2 the foot is found in the xy plane and the point keeps its own z of 7. A full 3D
  // projection would give (6, 0, 6).
  r = XYZPoint(5, 5, 7).closestCoLinearPoint(a, b, 2, &on);
  EXPECT_EQ(r, XYZPoint(5, 0, 7));
  EXPECT_FALSE(on);
  r = XYZPoint(5, 0, 5).closestCoLinearPoint(a, b, -1, &on);
  EXPECT_EQ(r, XYZPoint(5, 0, 5));
  EXPECT_TRUE(on);
  // Vertical line seen along z: taken whole again.
  r = XYZPoint(1, 1, 4).closestCoLinearPoint(XYZPoint(0, 0, 0), XYZPoint(0, 0, 10), 2, &on);
  EXPECT_EQ(r, XYZPoint(0, 0, 4));
  // Here z comes from the line instead: halfway along it, z is 5.
  r = XYZPoint(5, 5, 0).closestCoLinearPoint2D(a, b, &on);
  EXPECT_EQ(r, XYZPoint(5, 0, 5));
  EXPECT_FALSE(on);
  // Seen from above this line is a single point, so the input comes back; the flag pointer may be
  // null.
  r = XYZPoint(5, 5, 0).closestCoLinearPoint2D(a, XYZPoint(0, 0, 4), nullptr);
  EXPECT_EQ(r, XYZPoint(5, 5, 0));
}
