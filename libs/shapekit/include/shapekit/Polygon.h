// Polygon classes of the geometry library.
//
//  - Polygon2D: one ring of XYPoint vertices; measures, shape tests and
//    boolean operations with another ring through the polygon clipper.
//  - Polygon3D: one ring of XYZPoint vertices with a planarity tolerance;
//    plan measures, a spatial length, a planarity test, and boolean
//    operations that return the outer ring and the first hole at one height.
//  - ComplexPolygon2D: owner of one clipper polygon (several contours, each
//    with a hole mark).
//
// A ring's last vertex joins its first. A closing repeat (last vertex equal
// to the first in every coordinate, exactly) is dropped where an operation
// says so. Nothing here reports errors: degenerate input gives 0, false or
// no result.
#ifndef SHAPEKIT_POLYGON_H
#define SHAPEKIT_POLYGON_H

#include <vector>

#include "shapekit/Points.h"
#include "shapekit/gpc.h"
#include "shapekit_export.h"

namespace OstraGeometry {

// Values are the clipper's operation codes and are passed to it unchanged.
enum PolygonBooleanOp {
  BooleanDifference = GPC_DIFF,
  BooleanIntersection = GPC_INT,
  BooleanXor = GPC_XOR,
  BooleanUnion = GPC_UNION
};

// Frees a heap-allocated clipper polygon: its contours, then the object.
struct SHAPEKIT_API gpc_polygon_deleter {
  void operator()(gpc_polygon* p) const;
};

class SHAPEKIT_API Polygon2D {
 public:
  Polygon2D();
  Polygon2D(const Polygon2D& o);
  Polygon2D& operator=(const Polygon2D& o);
  virtual ~Polygon2D();

  // A mark kept for the caller; no computation reads it. Starts false.
  bool GetFilled() const { return filled; }
  void PutFilled(bool f) { filled = f; }

  void Clear();
  void AppendXY(double x, double y);
  void AddPoint(const XYPoint& p);
  void AddPointArray(const XYPoint* pts, unsigned count);
  void AddGcpPointArray(const gpc_vertex* pts, unsigned count);
  unsigned GetCount() const { return static_cast<unsigned>(points.size()); }
  // The caller ensures i < GetCount().
  const XYPoint& Item(unsigned i) const { return points[i]; }
  // Meaningful only while there are vertices.
  const XYPoint* GetXYArray() const { return points.data(); }
  // Out of range: writes 0 through the pointers given and returns false.
  bool QueryXY(int i, double* x, double* y) const;

  double GetLength() const;
  double GetArea() const;
  // True for a zero area as well.
  bool GetIsClockWise() const;
  // Writes (x, y) of the centroid; nothing for a polygon without vertices.
  void GetCentroid(double* xy) const;
  bool GetIsConvex() const;
  // Uses the vertices as stored: a closing repeat makes the ring touch
  // itself, and edges on one line count as meeting.
  bool GetIsSimple() const;
  // Crossing-number test of the point (xy[0], xy[1]).
  bool ContainPoint(const double* xy) const;

  // Runs the clipper with this polygon as subject. *result receives a new
  // polygon (the first external contour of the outcome), owned by the
  // caller, or null when there is no outcome or an input has vertices but
  // no area. Nothing happens without a result pointer.
  void PolyBooleanOp(const Polygon2D* other, PolygonBooleanOp op, Polygon2D** result) const;
  void PolyIntersection(const Polygon2D* other, Polygon2D** result) const;
  void PolyUnion(const Polygon2D* other, Polygon2D** result) const;
  bool IntersectsWith(const Polygon2D* other) const;

 private:
  double getSignedArea() const;
  bool LineSegmentIntersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                            double y4) const;
  void CopyToGPCPolygon(const Polygon2D* poly, gpc_polygon* g, bool* ok) const;

  bool filled;
  std::vector<XYPoint> points;
};

class SHAPEKIT_API Polygon3D {
 public:
  Polygon3D();
  Polygon3D(const Polygon3D& o);
  // Copies the vertices only; the filled mark and the tolerance stay.
  Polygon3D& operator=(const Polygon3D& o);
  virtual ~Polygon3D();

  bool GetFilled() const { return filled; }
  void PutFilled(bool f) { filled = f; }
  void Clear();
  void AddPoint(const XYZPoint& p);
  void AddPointArray(const XYZPoint* pts, unsigned count);
  unsigned GetCount() const { return static_cast<unsigned>(points.size()); }
  const XYZPoint& Item(unsigned i) const { return points[i]; }
  const XYZPoint* GetXYZArray() const { return points.data(); }

  double GetLength2D() const;
  double GetLength3D() const;
  double GetArea2D() const;
  bool GetIsClockWise() const;
  // Writes (x, y) of the plan centroid and the mean height.
  void GetCentroid(double* xyz) const;
  bool GetIsConvex() const;
  bool ContainPoint(const double* xy) const;
  // True when at least four distinct-enough vertices span a plane from which
  // no vertex deviates by more than the tolerance, on either side. The
  // normal found (not unit length; zero when none) is written when given.
  bool GetIsPlanar(double* normal);

  // Clips in plan; the outer receiver gets the first external contour of the
  // outcome, the hole receiver the first hole, every vertex at the mean
  // height of this polygon. Nothing happens when other has no vertices.
  void PolyBooleanOpTo(const Polygon3D& other, PolygonBooleanOp op, Polygon3D& outer, Polygon3D& hole) const;
  // The outer ring of PolyBooleanOpTo, or an empty polygon.
  Polygon3D PolyBooleanOp(const Polygon3D& other, PolygonBooleanOp op) const;

 private:
  double getSignedArea() const;
  void CopyToGPCPolygon(const Polygon3D& poly, gpc_polygon* g, double* meanHeight, bool* ok) const;

  bool filled;
  std::vector<XYZPoint> points;
  double planarTolerance;
};

class SHAPEKIT_API ComplexPolygon2D {
 public:
  ComplexPolygon2D();
  // One external contour of n vertices at (0, 0).
  explicit ComplexPolygon2D(int n);
  ComplexPolygon2D(const ComplexPolygon2D& o);
  ComplexPolygon2D& operator=(const ComplexPolygon2D& o);
  virtual ~ComplexPolygon2D();

  void Clear();
  // Makes one contour of n vertices unless the first contour has n already.
  void SetVertexCount(int n);
  int NumberOfContours();
  int NumberOfHoles();
  bool IsContourAHole(int c);
  int GetContourNumberOfVertices(int c);
  // Out-of-range indices change nothing / read (0, 0).
  void SetVertex(int c, int v, double x, double y);
  void GetVertex(int c, int v, double& x, double& y);

  // result = this op clip; the result's previous contours are released.
  void Intersect(ComplexPolygon2D* clip, ComplexPolygon2D* result);
  void Difference(ComplexPolygon2D* clip, ComplexPolygon2D* result);
  void Join(ComplexPolygon2D* clip, ComplexPolygon2D* result);
  // Area of the filled region (holes not counted).
  double GetArea();

 private:
  void Clip(int op, ComplexPolygon2D* clip, ComplexPolygon2D* result);

  gpc_polygon poly;
};

}  // namespace OstraGeometry

#endif
