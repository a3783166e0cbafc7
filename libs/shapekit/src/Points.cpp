/*
 * Implements the arithmetic of the point types: XYZPoint with vector operations and projections
 * onto a line, and the plan and space points of OstraGeometry. The compound operators of XYZPoint
 * store their result through set, and its binary ones apply the compound form to a copy, so a
 * formula stands in one place. Equality differs by type: exact for XYZPoint, within a tolerance
 * per coordinate for Point2D and by distance for Point3D. Both projections use the exact
 * comparison to report whether the point already lay on the line.
 */
#include "shapekit/Points.h"

#include <cmath>

// ---- XYZPoint ----

XYZPoint& XYZPoint::set(double x, double y, double z) {
  x_ = x;
  y_ = y;
  z_ = z;
  return *this;
}

XYZPoint& XYZPoint::setXYZArray(const double* xyz) { return set(xyz[0], xyz[1], xyz[2]); }

void XYZPoint::get(double* x, double* y, double* z) const {
  *x = x_;
  *y = y_;
  *z = z_;
}

// Indices are clamped: values up to 0 mean x and values from 2 upwards mean z, so no index reaches
// outside the point.
double& XYZPoint::operator[](int i) {
  if (i <= 0) return x_;
  if (i == 1) return y_;
  return z_;
}

// No tolerance: a difference of one rounding step makes two points unequal. Polygon3D relies on
// this test to recognise a repeated closing vertex.
bool XYZPoint::operator==(const XYZPoint& o) const { return x_ == o.x_ && y_ == o.y_ && z_ == o.z_; }
bool XYZPoint::operator!=(const XYZPoint& o) const { return !(*this == o); }

XYZPoint& XYZPoint::operator+=(const XYZPoint& o) { return set(x_ + o.x_, y_ + o.y_, z_ + o.z_); }
XYZPoint& XYZPoint::operator-=(const XYZPoint& o) { return set(x_ - o.x_, y_ - o.y_, z_ - o.z_); }
// Multiplies coordinate by coordinate; the scalar and vector products are dot and cross.
XYZPoint& XYZPoint::operator*=(const XYZPoint& o) { return set(x_ * o.x_, y_ * o.y_, z_ * o.z_); }
XYZPoint& XYZPoint::operator/=(const XYZPoint& o) { return set(x_ / o.x_, y_ / o.y_, z_ / o.z_); }
XYZPoint& XYZPoint::operator+=(double s) { return set(x_ + s, y_ + s, z_ + s); }
XYZPoint& XYZPoint::operator-=(double s) { return set(x_ - s, y_ - s, z_ - s); }
XYZPoint& XYZPoint::operator*=(double s) { return set(x_ * s, y_ * s, z_ * s); }
XYZPoint& XYZPoint::operator/=(double s) { return set(x_ / s, y_ / s, z_ / s); }
XYZPoint XYZPoint::operator+(const XYZPoint& o) const { return XYZPoint(*this) += o; }
XYZPoint XYZPoint::operator-(const XYZPoint& o) const { return XYZPoint(*this) -= o; }
XYZPoint XYZPoint::operator*(const XYZPoint& o) const { return XYZPoint(*this) *= o; }
XYZPoint XYZPoint::operator/(const XYZPoint& o) const { return XYZPoint(*this) /= o; }
XYZPoint XYZPoint::operator+(double s) const { return XYZPoint(*this) += s; }
XYZPoint XYZPoint::operator-(double s) const { return XYZPoint(*this) -= s; }
XYZPoint XYZPoint::operator*(double s) const { return XYZPoint(*this) *= s; }
XYZPoint XYZPoint::operator/(double s) const { return XYZPoint(*this) /= s; }

double XYZPoint::dot(const XYZPoint& o) const { return x_ * o.x_ + y_ * o.y_ + z_ * o.z_; }
double XYZPoint::selfDot() const { return x_ * x_ + y_ * y_ + z_ * z_; }
double XYZPoint::magnitude() const { return std::sqrt(selfDot()); }

void XYZPoint::normalize() {
  const double m = magnitude();
  // A zero vector stays zero instead of becoming NaN by division, so callers cannot count on
  // length 1 afterwards.
  if (m > 0.0) *this /= m;
}

// The order of the operands sets the sign: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1), and swapping
// them gives (0, 0, -1).
XYZPoint XYZPoint::cross(const XYZPoint& o) const {
  return XYZPoint(y_ * o.z_ - z_ * o.y_, z_ * o.x_ - x_ * o.z_, x_ * o.y_ - y_ * o.x_);
}

double XYZPoint::distance(const XYZPoint& o) const { return std::sqrt(distanceSquared(o)); }
double XYZPoint::distanceSquared(const XYZPoint& o) const { return (*this - o).selfDot(); }

double XYZPoint::distance2D(const XYZPoint& o) const {
  const double dx = x_ - o.x_;
  const double dy = y_ - o.y_;
  return std::sqrt(dx * dx + dy * dy);
}

// Projects this point onto the endless line through a and b; t is not limited to 0..1, so the
// result may lie beyond either end. A negative axis measures in space. An axis of 0, 1 or 2
// measures as seen along that axis and returns this point's own coordinate there.
XYZPoint XYZPoint::closestCoLinearPoint(const XYZPoint& a, const XYZPoint& b, short axis, bool* onLine) const {
  XYZPoint d = b - a;
  const int k = axis > 2 ? 2 : axis;
  // A zero component drops out of both dot products below, so the offset along the viewing axis
  // has no influence on t.
  if (axis >= 0) d[k] = 0.0;
  double len = d.dot(d);
  if (len == 0.0 && axis >= 0) {
    // The line runs along the viewing axis: use it whole.
    d = b - a;
    len = d.dot(d);
  }
  XYZPoint r = *this;
  // When a equals b there is no direction to project on: the point itself is returned and onLine
  // becomes true.
  if (len != 0.0) {
    // Example without an axis: from (4, 3, 0) onto the line (0, 0, 0) to (10, 0, 0), t = 40 / 100
    // = 0.4 and the result is (4, 0, 0).
    const double t = (*this - a).dot(d) / len;
    r = a + d * t;
  }
  // The subscript operator is not const, hence the cast; this point is only read.
  if (axis >= 0) r[k] = (*const_cast<XYZPoint*>(this))[k];
  if (onLine) *onLine = (r == *this);
  return r;
}

XYZPoint XYZPoint::closestCoLinearPoint2D(const XYZPoint& a, const XYZPoint& b, bool* onLine) const {
  XYZPoint d = b - a;
  d.z_ = 0.0;
  const double len = d.x_ * d.x_ + d.y_ * d.y_;
  XYZPoint r = *this;
  if (len != 0.0) {
    const XYZPoint pa = *this - a;
    const double t = (pa.x_ * d.x_ + pa.y_ * d.y_) / len;
    // t was found from x and y alone; putting the real z difference back makes the result follow
    // the line's slope. For (5, 3, 0) and the line (0, 0, 0) to (10, 0, 20), t is 0.5 and the
    // result is (5, 0, 10).
    d.z_ = b.z_ - a.z_;
    r = a + d * t;
  }
  // z is compared as well, so a point above the line in plan is not reported as lying on it.
  if (onLine) *onLine = (r == *this);
  return r;
}

namespace OstraGeometry {

// ---- Point2D ----

Point2D::Point2D() : x(0.0), y(0.0) {}
Point2D::Point2D(double x_, double y_) : x(x_), y(y_) {}
Point2D::Point2D(const Point2D& o) : x(o.x), y(o.y) {}
Point2D::Point2D(const XYPoint& p) : x(p.x), y(p.y) {}
Point2D::~Point2D() = default;

Point2D& Point2D::operator=(const Point2D& o) {
  x = o.x;
  y = o.y;
  return *this;
}

// The tolerance is absolute and applies to each coordinate on its own, so it does not scale with
// large coordinates. BoundingBox equality inherits it.
bool Point2D::operator==(const Point2D& o) const { return std::fabs(x - o.x) < 1e-12 && std::fabs(y - o.y) < 1e-12; }
bool Point2D::operator!=(const Point2D& o) const { return !(*this == o); }

Point2D& Point2D::operator+=(const Point2D& o) {
  x += o.x;
  y += o.y;
  return *this;
}
Point2D& Point2D::operator-=(const Point2D& o) {
  x -= o.x;
  y -= o.y;
  return *this;
}
Point2D& Point2D::operator*=(const double& s) {
  x *= s;
  y *= s;
  return *this;
}
Point2D& Point2D::operator/=(const double& s) {
  x /= s;
  y /= s;
  return *this;
}

Point2D operator+(const Point2D& a, const Point2D& b) { return Point2D(a) += b; }
Point2D operator-(const Point2D& a, const Point2D& b) { return Point2D(a) -= b; }
Point2D operator*(const Point2D& a, const double& s) { return Point2D(a) *= s; }
Point2D operator/(const Point2D& a, const double& s) { return Point2D(a) /= s; }

// ---- Point3D ----

Point3D::Point3D() : Point2D(), z(0.0) {}
Point3D::Point3D(double x_, double y_, double z_) : Point2D(x_, y_), z(z_) {}
Point3D::Point3D(const Point3D& o) : Point2D(o), z(o.z) {}
Point3D::~Point3D() = default;

Point3D& Point3D::operator=(const Point3D& o) {
  if (this != &o) {
    x = o.x;
    y = o.y;
    z = o.z;
  }
  return *this;
}

Point3D& Point3D::operator+=(const Point3D& o) {
  x += o.x;
  y += o.y;
  z += o.z;
  return *this;
}
Point3D& Point3D::operator-=(const Point3D& o) {
  x -= o.x;
  y -= o.y;
  z -= o.z;
  return *this;
}
Point3D& Point3D::operator-(const Point3D& o) { return *this -= o; }

double Point3D::norm3DSquare() const { return x * x + y * y + z * z; }

// Compares the squared distance, so points less than 1e-6 apart are equal, a wider tolerance than
// in Point2D.
bool Point3D::operator==(const Point3D& o) {
  Point3D d(x - o.x, y - o.y, z - o.z);
  return d.norm3DSquare() < 1e-12;
}
bool Point3D::operator!=(const Point3D& o) { return !(*this == o); }

Point3D operator+(const Point3D& a, const Point3D& b) { return Point3D(a) += b; }
Point3D operator-(const Point3D& a, const Point3D& b) { return Point3D(a) -= b; }

}  // namespace OstraGeometry
