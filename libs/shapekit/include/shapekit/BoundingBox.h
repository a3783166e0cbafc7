// Axis-aligned boxes of the geometry library.
//
//  - OstraGeometry::BoundingBox: two corners (UpLeft = min x / max y,
//    LowRight = max x / min y); starts inverted so that any extension
//    replaces it; corner equality uses Point2D's tolerance.
//  - OstraGeometry::BoundingBox2D / BoundingBox3D: min/max per axis, empty
//    when any coordinate is NaN, exact equality, a total order.
//  - XYZBox: two XYZPoint corners with a tolerant containment test.
#ifndef SHAPEKIT_BOUNDINGBOX_H
#define SHAPEKIT_BOUNDINGBOX_H

#include "shapekit/Points.h"
#include "shapekit_export.h"

namespace OstraGeometry {

class SHAPEKIT_API BoundingBox {
 public:
  enum IntersectionResult { SegmentOutside = 0, OneCrossing = 1, TwoCrossings = 2, SegmentInside = 3 };

  // The inverted box: each minimum at the largest double, each maximum at
  // its negative. It is empty, and extending it by a box or point yields
  // exactly that box or point.
  BoundingBox();
  BoundingBox(const BoundingBox& o);
  // Corners copied unchanged; not normalised.
  BoundingBox(const Point2D& upLeft, const Point2D& lowRight);
  // UpLeft = (x1, y1), LowRight = (x2, y2), then normalised.
  BoundingBox(double x1, double y1, double x2, double y2);

  void set(double x1, double y1, double x2, double y2);
  void Clear();
  BoundingBox& operator=(const BoundingBox& o);

  // Both corners equal under Point2D's tolerance.
  bool operator==(const BoundingBox& o) const;
  bool operator!=(const BoundingBox& o) const;
  // Grows this box to cover o; not normalised.
  BoundingBox& operator+=(const BoundingBox& o);

  Point2D get_UpLeft() const { return UpLeft; }
  Point2D get_LowRight() const { return LowRight; }
  Point2D get_UpLeft() { return UpLeft; }
  Point2D get_LowRight() { return LowRight; }
  Point2D& ref_UpLeft() { return UpLeft; }
  Point2D& ref_LowRight() { return LowRight; }
  const Point2D& ref_UpLeft() const { return UpLeft; }
  const Point2D& ref_LowRight() const { return LowRight; }
  void put_UpLeft(const Point2D& p) { UpLeft = p; }
  void put_LowRight(const Point2D& p) { LowRight = p; }

  void get(double& x1, double& y1, double& x2, double& y2) const;
  double getXMin() const { return UpLeft.get_X(); }
  double getYMax() const { return UpLeft.get_Y(); }
  double getXMax() const { return LowRight.get_X(); }
  double getYMin() const { return LowRight.get_Y(); }
  void setXMin(const double& v) { UpLeft.put_X(v); }
  void setYMax(const double& v) { UpLeft.put_Y(v); }
  void setXMax(const double& v) { LowRight.put_X(v); }
  void setYMin(const double& v) { LowRight.put_Y(v); }

  // True when xmin >= xmax or ymin >= ymax: a box of zero width or height is
  // empty, and so is the inverted box.
  bool IsEmpty() const;
  // Edges included.
  bool Contains(const BoundingBox& o) const;
  bool ContainsPoint(double x, double y);
  bool ContainsPoint(const XYZPoint& p);
  bool ContainsPoint(const Point2D& p);
  // Boxes that only share an edge or a corner intersect.
  bool HasIntersection(BoundingBox& o) const;
  // On overlap writes the intersection into o and returns true; otherwise
  // returns false and leaves o unchanged.
  bool Intersect(BoundingBox& o) const;
  // Writes the normalised union into o.
  bool Union(BoundingBox& o) const;

  double getXExtent() const;
  double getYExtent() const;
  double getArea() const;
  Point2D GetMidpoint() const;
  BoundingBox& TranslateBy(const Point2D& offset);
  // Each side moves out by f times the full extent on its axis.
  BoundingBox& Expand(double f);
  // Extends the box to include the point.
  BoundingBox& Expand(double x, double y);
  // Orders the corners, unless a coordinate is beyond half the largest
  // double (the inverted box stays inverted).
  BoundingBox& Normalize();
  BoundingBox Normalized() const;

  bool IntersectsWithLineSeg(const Point2D& a, const Point2D& b) const;

 protected:
  // Parametric clip of the segment a-b; entry/exit points are written when
  // the pointer is given and the segment crosses that side.
  IntersectionResult GetLineSegIntersections(Point2D* entry, Point2D* exit, const Point2D& a, const Point2D& b) const;

 private:
  Point2D UpLeft;
  Point2D LowRight;
};

// A cleared (empty) BoundingBox2D holds NaN in every coordinate. Since no
// rejection test holds for NaN, such a box contains every point and box and
// intersects every box; callers test IsEmpty() first where that matters.
class SHAPEKIT_API BoundingBox2D {
 public:
  enum IntersectionResult { SegmentOutside = 0, OneCrossing = 1, TwoCrossings = 2, SegmentInside = 3 };

  BoundingBox2D();
  BoundingBox2D(double xmin, double ymin, double xmax, double ymax);
  BoundingBox2D(const BoundingBox2D& o);
  BoundingBox2D(const Point2D& p, const Point2D& q);
  virtual ~BoundingBox2D();

  BoundingBox2D& operator=(const BoundingBox2D& o);

  // Stores the four values, then normalises.
  void Set(double xmin, double ymin, double xmax, double ymax);
  void Get(double& xmin, double& ymin, double& xmax, double& ymax) const;
  double GetXMin() const { return xmin; }
  double GetXMax() const { return xmax; }
  double GetYMin() const { return ymin; }
  double GetYMax() const { return ymax; }
  double GetXExtent() const;
  double GetYExtent() const;
  double GetArea() const;
  Point2D GetMidpoint() const;

  virtual void Clear();
  virtual void SetUnbounded();
  virtual bool IsEmpty() const;
  virtual bool IsUnbounded() const;

  // Exact; NaN never compares equal, so two empty boxes are unequal.
  bool operator==(const BoundingBox2D& o) const;
  bool operator!=(const BoundingBox2D& o) const;
  // Empty boxes first, then lexicographic on xmin, ymin, xmax, ymax.
  bool operator<(const BoundingBox2D& o) const;

  // See the class comment for a cleared box.
  bool Contains(const BoundingBox2D& o) const;
  bool ContainsPoint(double x, double y) const;
  bool ContainsPoint(const XYZPoint& p) const;
  bool ContainsPoint(const Point2D& p) const;
  bool HasIntersection(const BoundingBox2D& o) const;
  BoundingBox2D GetIntersection(const BoundingBox2D& o) const;
  // A NaN coordinate of this box stays NaN; one of o leaves this box's value.
  BoundingBox2D GetUnion(const BoundingBox2D& o) const;

  BoundingBox2D& TranslateBy(const Point2D& offset);
  // Grows by px / py percent of the extent about the centre.
  BoundingBox2D& ExpandBy(double px, double py);
  BoundingBox2D& ExpandBy(double p);
  BoundingBox2D& ExpandToInclude(double x, double y);
  BoundingBox2D& Normalize();

  bool IntersectsWithLineSeg(const Point2D& a, const Point2D& b) const;

 protected:
  IntersectionResult GetLineSegIntersections(Point2D* entry, Point2D* exit, const Point2D& a, const Point2D& b) const;
  bool IsNaN(double v) const { return v != v; }

  double xmin;
  double xmax;
  double ymin;
  double ymax;
  // Set by every constructor; while false, Normalize does nothing.
  bool normalize;
};

// The six-number form is always (xmin, ymin, zmin, xmax, ymax, zmax).
class SHAPEKIT_API BoundingBox3D : public BoundingBox2D {
 public:
  BoundingBox3D();
  BoundingBox3D(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax);
  BoundingBox3D(const BoundingBox3D& o);
  BoundingBox3D(const Point3D& p, const Point3D& q);
  ~BoundingBox3D() override;

  BoundingBox3D& operator=(const BoundingBox3D& o);

  void Set(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax);
  void Set2D(double xmin, double ymin, double xmax, double ymax);
  void Get(double& xmin, double& ymin, double& zmin, double& xmax, double& ymax, double& zmax) const;
  double GetZMin() const { return zmin; }
  double GetZMax() const { return zmax; }
  double GetZExtent() const;
  double GetVolume() const;
  Point3D GetMidpoint() const;

  void Clear() override;
  void SetUnbounded() override;
  bool IsEmpty() const override;
  bool IsUnbounded() const override;

  bool operator==(const BoundingBox3D& o) const;
  bool operator!=(const BoundingBox3D& o) const;

  bool Contains(const BoundingBox3D& o) const;
  bool HasIntersection(const BoundingBox3D& o) const;
  bool ContainsPoint(double x, double y, double z) const;
  bool ContainsPoint(const XYZPoint& p) const;
  bool ContainsPoint(const Point3D& p) const;
  BoundingBox3D GetIntersection(const BoundingBox3D& o) const;
  // When this box is empty, a copy of o.
  BoundingBox3D GetUnion(const BoundingBox3D& o) const;

  BoundingBox3D& TranslateBy(double dx, double dy, double dz);
  BoundingBox3D& TranslateBy(const Point3D& offset);
  BoundingBox3D& ExpandBy(double px, double py, double pz);
  BoundingBox3D& ExpandBy(double p);
  BoundingBox3D& ExpandToInclude(double x, double y, double z);
  BoundingBox3D& Normalize();

  // Tested in plan only; z is not considered.
  bool IntersectsWithLineSeg(const Point3D& a, const Point3D& b) const;

 protected:
  double zmin;
  double zmax;
};

}  // namespace OstraGeometry

class SHAPEKIT_API XYZBox {
 public:
  XYZBox();
  XYZBox(XYZPoint ll, XYZPoint ur);
  // ll = c - h, ur = c + h on every component.
  XYZBox(XYZPoint c, double h);
  XYZBox(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax);
  XYZBox(const XYZBox& o) = default;
  XYZBox& operator=(const XYZBox& o) = default;

  void setCoords(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax);
  void setLL(XYZPoint& p) { ll_ = p; }
  void setUR(XYZPoint& p) { ur_ = p; }
  void setLLUR(XYZPoint ll, XYZPoint ur);
  XYZPoint& ll() { return ll_; }
  XYZPoint& ur() { return ur_; }

  double getXMin() { return ll_.x(); }
  double getYMin() { return ll_.y(); }
  double getZMin() { return ll_.z(); }
  double getXMax() { return ur_.x(); }
  double getYMax() { return ur_.y(); }
  double getZMax() { return ur_.z(); }
  void setXMin(double v) { ll_.x(v); }
  void setYMin(double v) { ll_.y(v); }
  void setZMin(double v) { ll_.z(v); }
  void setXMax(double v) { ur_.x(v); }
  void setYMax(double v) { ur_.y(v); }
  void setZMax(double v) { ur_.z(v); }

  // Grows this box to cover o.
  void Union(XYZBox& o);
  // Whether p lies in this box grown by t on every side, edges included.
  bool Contains(XYZPoint p, double t);

 private:
  XYZPoint ll_;
  XYZPoint ur_;
};

#endif
