// Point types of the geometry library: the plain coordinate pair XYPoint,
// the plain spatial vector XYZPoint, and the polymorphic points
// OstraGeometry::Point2D and Point3D that other libraries exchange.
//
// Layout is part of the contract: XYZPoint is exactly three doubles (an
// array of them reads as coordinate triples), Point2D is a vtable pointer
// followed by x and y, and Point3D appends z.
#ifndef SHAPEKIT_POINTS_H
#define SHAPEKIT_POINTS_H

#include "shapekit_export.h"

// A plain pair of doubles; the vertex type of Polygon2D.
struct XYPoint {
  double x;
  double y;
};

// A plain three-component vector with exact equality.
class SHAPEKIT_API XYZPoint {
 public:
  XYZPoint() : x_(0.0), y_(0.0), z_(0.0) {}
  XYZPoint(double x, double y, double z) : x_(x), y_(y), z_(z) {}
  XYZPoint(const XYZPoint& o) = default;
  XYZPoint& operator=(const XYZPoint& o) = default;

  XYZPoint& set(double x, double y, double z);
  XYZPoint& setXYZArray(const double* xyz);
  // Address of x; x, y and z follow it as three consecutive doubles.
  double* getXYZArray() { return &x_; }
  void get(double* x, double* y, double* z) const;

  double x() const { return x_; }
  double y() const { return y_; }
  double z() const { return z_; }
  void x(double v) { x_ = v; }
  void y(double v) { y_ = v; }
  void z(double v) { z_ = v; }
  double set_x(double v) { return x_ = v; }
  double set_y(double v) { return y_ = v; }
  double set_z(double v) { return z_ = v; }

  // Component i; an index below 0 selects x, one above 2 selects z.
  double& operator[](int i);

  // Exact comparison, no tolerance.
  bool operator==(const XYZPoint& o) const;
  bool operator!=(const XYZPoint& o) const;

  XYZPoint& operator+=(const XYZPoint& o);
  XYZPoint& operator-=(const XYZPoint& o);
  XYZPoint& operator*=(const XYZPoint& o);
  XYZPoint& operator/=(const XYZPoint& o);
  XYZPoint& operator+=(double s);
  XYZPoint& operator-=(double s);
  XYZPoint& operator*=(double s);
  XYZPoint& operator/=(double s);
  XYZPoint operator+(const XYZPoint& o) const;
  XYZPoint operator-(const XYZPoint& o) const;
  XYZPoint operator*(const XYZPoint& o) const;
  XYZPoint operator/(const XYZPoint& o) const;
  XYZPoint operator+(double s) const;
  XYZPoint operator-(double s) const;
  XYZPoint operator*(double s) const;
  XYZPoint operator/(double s) const;

  double dot(const XYZPoint& o) const;
  double selfDot() const;
  double magnitude() const;
  // Scales to unit length; a zero vector stays unchanged.
  void normalize();
  XYZPoint cross(const XYZPoint& o) const;
  double distance(const XYZPoint& o) const;
  double distanceSquared(const XYZPoint& o) const;
  double distance2D(const XYZPoint& o) const;

  // Projection of this point onto the line through a and b. A non-negative
  // axis (0 = x, 1 = y, 2 and above = z) views the line along that axis and
  // keeps this point's own component on it. *onLine (when given) receives
  // whether the result equals this point exactly.
  XYZPoint closestCoLinearPoint(const XYZPoint& a, const XYZPoint& b, short axis, bool* onLine) const;
  // Orthogonal projection in plan; the height is interpolated along the line.
  XYZPoint closestCoLinearPoint2D(const XYZPoint& a, const XYZPoint& b, bool* onLine) const;

 private:
  double x_;
  double y_;
  double z_;
};

namespace OstraGeometry {

// A planar point. Equality is tolerant: each coordinate within 1e-12.
class SHAPEKIT_API Point2D {
 public:
  Point2D();
  Point2D(double x, double y);
  Point2D(const Point2D& o);
  Point2D(const XYPoint& p);
  virtual ~Point2D();

  Point2D& operator=(const Point2D& o);

  double get_X() const { return x; }
  double get_Y() const { return y; }
  void put_X(double v) { x = v; }
  void put_Y(double v) { y = v; }
  double& ref_X() { return x; }
  double& ref_Y() { return y; }
  const double& ref_X() const { return x; }
  const double& ref_Y() const { return y; }

  // |dx| < 1e-12 and |dy| < 1e-12, each coordinate on its own.
  bool operator==(const Point2D& o) const;
  bool operator!=(const Point2D& o) const;

  Point2D& operator+=(const Point2D& o);
  Point2D& operator-=(const Point2D& o);
  // No test for a zero divisor.
  Point2D& operator*=(const double& s);
  Point2D& operator/=(const double& s);

 protected:
  double x;
  double y;
};

SHAPEKIT_API Point2D operator+(const Point2D& a, const Point2D& b);
SHAPEKIT_API Point2D operator-(const Point2D& a, const Point2D& b);
SHAPEKIT_API Point2D operator*(const Point2D& a, const double& s);
SHAPEKIT_API Point2D operator/(const Point2D& a, const double& s);

// A spatial point. Equality is tolerant: squared distance below 1e-12
// (closer than 1e-6), a different tolerance from Point2D's.
class SHAPEKIT_API Point3D : public Point2D {
 public:
  Point3D();
  Point3D(double x, double y, double z);
  Point3D(const Point3D& o);
  ~Point3D() override;

  Point3D& operator=(const Point3D& o);

  double get_Z() const { return z; }
  void put_Z(double v) { z = v; }
  double& ref_Z() { return z; }
  const double& ref_Z() const { return z; }

  Point3D& operator+=(const Point3D& o);
  Point3D& operator-=(const Point3D& o);
  // Subtracts o from this point in place and returns it. With a non-const
  // left operand, "a - b" selects this member and changes a; with a const
  // left operand the free operator- is selected and nothing changes.
  Point3D& operator-(const Point3D& o);

  // Declared non-const as in the exported interface; neither operand changes.
  bool operator==(const Point3D& o);
  bool operator!=(const Point3D& o);

 private:
  double norm3DSquare() const;

 protected:
  double z;
};

SHAPEKIT_API Point3D operator+(const Point3D& a, const Point3D& b);
SHAPEKIT_API Point3D operator-(const Point3D& a, const Point3D& b);

}  // namespace OstraGeometry

#endif
