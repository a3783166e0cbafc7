/*
 * Implements measurements, tests and boolean operations for plan polygons, polygons with heights
 * and polygons of several contours. Polygon2D and Polygon3D hold one vertex list that may repeat
 * its first vertex at the end; the shared templates take the count without that repeat and close
 * the ring by index modulo this count. For a boolean operation the vertices are copied into gpc
 * structures, clipped, and copied back before the gpc memory is released. ComplexPolygon2D instead
 * keeps a gpc_polygon as its own storage, so contours and holes carry over from one operation to
 * the next.
 */
#include "shapekit/Polygon.h"

#include <cmath>
#include <memory>

namespace OstraGeometry {

namespace {

// Number of vertices once a closing repeat is dropped.
template <typename P, typename Eq>
size_t WithoutRepeat(const std::vector<P>& v, Eq same) {
  size_t n = v.size();
  // Drops at most one vertex and keeps a lone one, so the count is 0 only for an empty list and is
  // otherwise usable as a modulus.
  if (n >= 2 && same(v[n - 1], v[0])) --n;
  return n;
}

bool SameXY(const XYPoint& a, const XYPoint& b) { return a.x == b.x && a.y == b.y; }
bool SameXYZ(const XYZPoint& a, const XYZPoint& b) { return a == b; }

// These overloads let the templates below read both vertex types in the same way.
double X(const XYPoint& p) { return p.x; }
double Y(const XYPoint& p) { return p.y; }
double X(const XYZPoint& p) { return p.x(); }
double Y(const XYZPoint& p) { return p.y(); }

// Signed area, positive for a counter-clockwise ring with y upwards. The square (0, 0), (2, 0),
// (2, 2), (0, 2) gives the terms 0, 4, 4, 0 and an area of 4.
template <typename P>
double ShoelaceArea(const std::vector<P>& v, size_t m) {
  if (m < 3) return 0.0;
  double s = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const P& a = v[i];
    const P& b = v[(i + 1) % m];
    s += X(a) * Y(b) - X(b) * Y(a);
  }
  return 0.5 * s;
}

// Plan centroid of the first m vertices with signed area a (a != 0).
template <typename P>
void PlanCentroid(const std::vector<P>& v, size_t m, double a, double* cx, double* cy) {
  // Weights the edges by their cross product, so notches subtract themselves. The vertex order
  // does not matter, since for a clockwise ring the sums and a are both negative. For the square
  // of side 2 at the origin sx is 24 and cx = 24 / (6 * 4) = 1.
  double sx = 0.0, sy = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const P& p = v[i];
    const P& q = v[(i + 1) % m];
    const double c = X(p) * Y(q) - X(q) * Y(p);
    sx += (X(p) + X(q)) * c;
    sy += (Y(p) + Y(q)) * c;
  }
  *cx = sx / (6.0 * a);
  *cy = sy / (6.0 * a);
}

template <typename P>
bool Convex(const std::vector<P>& v, size_t m) {
  if (m <= 2) return true;
  int sign = 0;
  for (size_t k = 0; k < m; ++k) {
    const P& prev = v[(k + m - 1) % m];
    const P& cur = v[k];
    const P& next = v[(k + 1) % m];
    // The sign tells which way the ring turns at this vertex. Straight corners and doubled
    // vertices give 0 and are skipped. Only turns are compared; crossing edges are not looked for.
    const double z = (X(prev) - X(cur)) * (Y(next) - Y(cur)) - (Y(prev) - Y(cur)) * (X(next) - X(cur));
    if (z == 0.0) continue;
    const int s = z > 0 ? 1 : -1;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}

template <typename P>
bool CrossingTest(const std::vector<P>& v, size_t m, double x, double y) {
  bool in = false;
  for (size_t i = 0; i < m; ++i) {
    const P& a = v[i];
    const P& b = v[(i + 1) % m];
    // One end of the height range is excluded and the other included, so a ray through a vertex
    // between a lower and a higher neighbour counts once. Horizontal edges fail both halves, which
    // keeps the divisor below from being zero.
    if ((Y(a) < y && y <= Y(b)) || (Y(b) < y && y <= Y(a))) {
      const double xc = X(a) + (y - Y(a)) / (Y(b) - Y(a)) * (X(b) - X(a));
      // Counts the crossings to the left of the point; an odd number means inside. For the point
      // (1, 1) in a square from 0 to 2 only the edge at x = 0 counts, so the answer is true.
      if (xc < x) in = !in;
    }
  }
  return in;
}

using GpcHolder = std::shared_ptr<gpc_polygon>;

// The custom deleter also frees the contour arrays, so PolyBooleanOpTo can return early without
// any cleanup of its own.
GpcHolder NewGpc() { return GpcHolder(new gpc_polygon{0, nullptr, nullptr}, gpc_polygon_deleter()); }

}  // namespace

void gpc_polygon_deleter::operator()(gpc_polygon* p) const {
  if (!p) return;
  // The arrays come from malloc and the structure from new, so they are released differently, and
  // the arrays must go first while their pointers can still be read.
  gpc_free_polygon(p);
  delete p;
}

// ---- Polygon2D ----

Polygon2D::Polygon2D() : filled(false) {}
Polygon2D::Polygon2D(const Polygon2D& o) : filled(o.filled), points(o.points) {}

Polygon2D& Polygon2D::operator=(const Polygon2D& o) {
  filled = o.filled;
  points = o.points;
  return *this;
}

Polygon2D::~Polygon2D() = default;

void Polygon2D::Clear() { points.clear(); }
void Polygon2D::AppendXY(double x, double y) { points.push_back(XYPoint{x, y}); }
void Polygon2D::AddPoint(const XYPoint& p) { points.push_back(p); }

void Polygon2D::AddPointArray(const XYPoint* pts, unsigned count) {
  if (pts && count) points.insert(points.end(), pts, pts + count);
}

void Polygon2D::AddGcpPointArray(const gpc_vertex* pts, unsigned count) {
  if (!pts) return;
  for (unsigned i = 0; i < count; ++i) points.push_back(XYPoint{pts[i].x, pts[i].y});
}

bool Polygon2D::QueryXY(int i, double* x, double* y) const {
  // The null checks belong to this failing case; for a valid index both pointers must point to
  // storage.
  if (i < 0 || i >= static_cast<int>(points.size())) {
    if (x) *x = 0.0;
    if (y) *y = 0.0;
    return false;
  }
  *x = points[i].x;
  *y = points[i].y;
  return true;
}

// Includes the closing edge. Two vertices are therefore counted there and back: (0, 0) and (3, 4)
// give 10.
double Polygon2D::GetLength() const {
  if (points.size() < 2) return 0.0;
  const size_t m = WithoutRepeat(points, SameXY);
  double len = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const XYPoint& a = points[i];
    const XYPoint& b = points[(i + 1) % m];
    len += std::hypot(b.x - a.x, b.y - a.y);
  }
  return len;
}

double Polygon2D::getSignedArea() const {
  if (points.size() < 3) return 0.0;
  return ShoelaceArea(points, WithoutRepeat(points, SameXY));
}

double Polygon2D::GetArea() const { return std::fabs(getSignedArea()); }
// A zero area, and with it fewer than three vertices, is reported as clockwise.
bool Polygon2D::GetIsClockWise() const { return !(getSignedArea() > 0.0); }

void Polygon2D::GetCentroid(double* xy) const {
  // An empty polygon leaves xy untouched, so callers have to initialise it. Too few vertices or a
  // zero area give (0, 0) instead.
  if (points.empty()) return;
  xy[0] = xy[1] = 0.0;
  if (points.size() < 3) return;
  const size_t m = WithoutRepeat(points, SameXY);
  if (m < 3) return;
  const double a = ShoelaceArea(points, m);
  if (a == 0.0) return;
  PlanCentroid(points, m, a, &xy[0], &xy[1]);
}

bool Polygon2D::GetIsConvex() const {
  if (points.size() < 3) return true;
  return Convex(points, WithoutRepeat(points, SameXY));
}

bool Polygon2D::LineSegmentIntersect(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                     double y4) const {
  // na / d and nb / d are the positions of the meeting point along the two segments; both must lie
  // in 0..1, ends included. For (0, 0) to (2, 2) and (0, 2) to (2, 0), d is -8 and na and nb are
  // -4, so both positions are 0.5.
  const double d = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
  const double na = (x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3);
  const double nb = (x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3);
  if (d == 0.0) return na == 0.0;  // parallel: on one line or not
  const double ua = na / d, ub = nb / d;
  return ua >= 0.0 && ua <= 1.0 && ub >= 0.0 && ub <= 1.0;
}

bool Polygon2D::GetIsSimple() const {
  const size_t n = points.size();
  if (n < 3) return false;
  if (n == 3) return true;
  for (size_t i = 0; i + 2 < n; ++i) {
    const XYPoint& a = points[i];
    const XYPoint& b = points[i + 1];
    // j starts two edges after i because neighbouring edges share a vertex, which the test would
    // report as an intersection. The cost grows with the square of the vertex count.
    for (size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;  // the closing edge shares vertex 0
      const XYPoint& c = points[j];
      const XYPoint& d = points[(j + 1) % n];
      if (LineSegmentIntersect(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y)) return false;
    }
  }
  return true;
}

bool Polygon2D::ContainPoint(const double* xy) const {
  if (points.size() < 3) return false;
  return CrossingTest(points, WithoutRepeat(points, SameXY), xy[0], xy[1]);
}

void Polygon2D::CopyToGPCPolygon(const Polygon2D* poly, gpc_polygon* g, bool* ok) const {
  *ok = false;
  // A polygon that has vertices but no area is refused with ok false, while a null or empty one is
  // accepted as a contour without vertices.
  if (poly && poly->GetCount() > 0 && poly->GetArea() == 0.0) return;
  std::vector<gpc_vertex> v;
  if (poly) {
    v.reserve(poly->points.size());
    for (const XYPoint& p : poly->points) v.push_back(gpc_vertex{p.x, p.y});
  }
  // The list only borrows the storage of v; gpc_add_contour copies the vertices, so v may end with
  // this call. The hole mark 0 has no effect on clipping, which does not read the marks of its
  // inputs.
  gpc_vertex_list list{static_cast<int>(v.size()), v.empty() ? nullptr : v.data()};
  gpc_add_contour(g, &list, 0);
  *ok = true;
}

// On success the caller owns the new polygon and must delete it. A null result means that an input
// was refused or that no external contour came out.
void Polygon2D::PolyBooleanOp(const Polygon2D* other, PolygonBooleanOp op, Polygon2D** result) const {
  if (!result) return;
  *result = nullptr;
  gpc_polygon subject{0, nullptr, nullptr}, clip{0, nullptr, nullptr}, outcome{0, nullptr, nullptr};
  bool ok = false;
  CopyToGPCPolygon(this, &subject, &ok);
  if (!ok) return;
  CopyToGPCPolygon(other, &clip, &ok);
  if (!ok) {
    // The subject already holds a copied contour at this point, so it must be freed before
    // leaving.
    gpc_free_polygon(&subject);
    return;
  }
  gpc_polygon_clip(op, &subject, &clip, &outcome);
  // Only the first external contour is handed back. The union of two separate squares therefore
  // yields one of them, and holes are dropped.
  for (int c = 0; c < outcome.num_contours; ++c) {
    if (outcome.hole[c] != 0) continue;
    Polygon2D* p = new Polygon2D();
    p->AddGcpPointArray(outcome.contour[c].vertex, static_cast<unsigned>(outcome.contour[c].num_vertices));
    *result = p;
    break;
  }
  gpc_free_polygon(&subject);
  gpc_free_polygon(&clip);
  gpc_free_polygon(&outcome);
}

void Polygon2D::PolyIntersection(const Polygon2D* other, Polygon2D** result) const {
  PolyBooleanOp(other, BooleanIntersection, result);
}

void Polygon2D::PolyUnion(const Polygon2D* other, Polygon2D** result) const {
  PolyBooleanOp(other, BooleanUnion, result);
}

// Runs the whole clip just to see whether a contour appears. A polygon refused for zero area
// leaves r null and gives false.
bool Polygon2D::IntersectsWith(const Polygon2D* other) const {
  Polygon2D* r = nullptr;
  PolyBooleanOp(other, BooleanIntersection, &r);
  const bool hit = r != nullptr;
  delete r;
  return hit;
}

// ---- Polygon3D ----

Polygon3D::Polygon3D() : filled(false), planarTolerance(1e-10) {}
Polygon3D::Polygon3D(const Polygon3D& o) : filled(o.filled), points(o.points), planarTolerance(o.planarTolerance) {}

// Takes over the vertices only; filled and planarTolerance keep this polygon's values, while the
// copy constructor copies them too.
Polygon3D& Polygon3D::operator=(const Polygon3D& o) {
  if (this != &o) points = o.points;
  return *this;
}

Polygon3D::~Polygon3D() = default;

void Polygon3D::Clear() { points.clear(); }
void Polygon3D::AddPoint(const XYZPoint& p) { points.push_back(p); }
void Polygon3D::AddPointArray(const XYZPoint* pts, unsigned count) {
  if (pts && count) points.insert(points.end(), pts, pts + count);
}

// Lengths are measured in plan, yet the closing repeat is recognised only when its z matches as
// well.
double Polygon3D::GetLength2D() const {
  if (points.empty()) return 0.0;
  const size_t m = WithoutRepeat(points, SameXYZ);
  double len = 0.0;
  for (size_t i = 0; i < m; ++i) len += points[i].distance2D(points[(i + 1) % m]);
  return len;
}

double Polygon3D::GetLength3D() const {
  if (points.empty()) return 0.0;
  const size_t m = WithoutRepeat(points, SameXYZ);
  double len = 0.0;
  for (size_t i = 0; i < m; ++i) len += points[i].distance(points[(i + 1) % m]);
  return len;
}

double Polygon3D::getSignedArea() const {
  if (points.size() < 3) return 0.0;
  return ShoelaceArea(points, WithoutRepeat(points, SameXYZ));
}

double Polygon3D::GetArea2D() const { return std::fabs(getSignedArea()); }
bool Polygon3D::GetIsClockWise() const { return !(getSignedArea() > 0.0); }

void Polygon3D::GetCentroid(double* xyz) const {
  if (points.empty()) return;
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  const size_t m = WithoutRepeat(points, SameXYZ);
  if (m < 3) return;
  double z = 0.0;
  for (size_t i = 0; i < m; ++i) z += points[i].z();
  // The height is the plain mean of the vertices, not weighted by area, and it is set even when
  // the plan area is zero, as for a vertical polygon, whose x and y stay 0.
  xyz[2] = z / static_cast<double>(m);
  const double a = ShoelaceArea(points, m);
  if (a != 0.0) PlanCentroid(points, m, a, &xyz[0], &xyz[1]);
}

bool Polygon3D::GetIsConvex() const {
  if (points.empty()) return true;
  return Convex(points, WithoutRepeat(points, SameXYZ));
}

bool Polygon3D::ContainPoint(const double* xy) const {
  if (points.empty()) return false;
  return CrossingTest(points, WithoutRepeat(points, SameXYZ), xy[0], xy[1]);
}

bool Polygon3D::GetIsPlanar(double* normal) {
  const size_t m = WithoutRepeat(points, SameXYZ);
  // Fewer than four distinct ring vertices give false and leave normal unwritten.
  if (m < 4) return false;
  const XYZPoint& p0 = points[0];
  XYZPoint dir, n;
  bool haveDir = false, found = false, planar = true;
  // Works in stages from p0: the first differing vertex sets dir, the first one off that line sets
  // n, and later ones are checked against the plane. With (0, 0, 0), (2, 0, 0), (2, 2, 0), n is
  // (0, 0, 4); a fourth vertex (0, 2, 1) gives 4 and is not planar.
  for (size_t k = 1; k < m && planar; ++k) {
    const XYZPoint d = points[k] - p0;
    if (!haveDir) {
      if (points[k] != p0) {
        dir = d;
        haveDir = true;
      }
    } else if (!found) {
      n = dir.cross(d);
      // A vertex in line with dir gives a vanishing product and the search goes on. A ring lying
      // on one line ends with found false.
      found = n.magnitude() > 1e-10;
    } else if (std::fabs(d.dot(n)) > planarTolerance) {
      // Deviation on either side of the plane counts.
      planar = false;
    }
  }
  if (normal) {
    normal[0] = n.x();
    normal[1] = n.y();
    normal[2] = n.z();
  }
  return found && planar;
}

// Passes on the plan coordinates and reports the mean height separately, since the clipper knows
// no z. Unlike the 2D version it refuses an empty polygon and drops a closing repeat.
void Polygon3D::CopyToGPCPolygon(const Polygon3D& poly, gpc_polygon* g, double* meanHeight, bool* ok) const {
  *ok = false;
  if (poly.points.empty() || poly.GetArea2D() == 0.0) return;
  const size_t m = WithoutRepeat(poly.points, SameXYZ);
  std::vector<gpc_vertex> v;
  v.reserve(m);
  double z = 0.0;
  for (size_t i = 0; i < m; ++i) {
    v.push_back(gpc_vertex{poly.points[i].x(), poly.points[i].y()});
    z += poly.points[i].z();
  }
  gpc_vertex_list list{static_cast<int>(m), v.data()};
  gpc_add_contour(g, &list, 0);
  if (meanHeight) *meanHeight = z / static_cast<double>(m);
  *ok = true;
}

// outer and hole must be objects other than the two inputs, because they are cleared before the
// inputs are read. With an empty other they keep their contents; when an input has no plan area
// they end up empty.
void Polygon3D::PolyBooleanOpTo(const Polygon3D& other, PolygonBooleanOp op, Polygon3D& outer, Polygon3D& hole) const {
  if (other.points.empty()) return;
  outer.Clear();
  hole.Clear();
  GpcHolder subject = NewGpc(), clip = NewGpc(), outcome = NewGpc();
  double h = 0.0;
  bool ok = false;
  CopyToGPCPolygon(*this, subject.get(), &h, &ok);
  if (!ok) return;
  CopyToGPCPolygon(other, clip.get(), nullptr, &ok);
  if (!ok) return;
  gpc_polygon_clip(op, subject.get(), clip.get(), outcome.get());
  bool haveOuter = false, haveHole = false;
  for (int c = 0; c < outcome->num_contours; ++c) {
    const gpc_vertex_list& l = outcome->contour[c];
    const bool isHole = outcome->hole[c] != 0;
    // Keeps the first external contour and the first hole; later ones of the same kind are
    // skipped.
    if (isHole ? haveHole : haveOuter) continue;
    Polygon3D& target = isHole ? hole : outer;
    if (!isHole) target.Clear();
    // The result is flat: its vertices get the mean height of this polygon, and the height of
    // other is not used.
    for (int i = 0; i < l.num_vertices; ++i) target.AddPoint(XYZPoint(l.vertex[i].x, l.vertex[i].y, h));
    (isHole ? haveHole : haveOuter) = true;
  }
}

// Returns only the external contour and discards a hole; call PolyBooleanOpTo to obtain both.
Polygon3D Polygon3D::PolyBooleanOp(const Polygon3D& other, PolygonBooleanOp op) const {
  Polygon3D outer, hole;
  PolyBooleanOpTo(other, op, outer, hole);
  if (outer.GetCount() > 0) return Polygon3D(outer);
  return Polygon3D();
}

// ---- ComplexPolygon2D ----

ComplexPolygon2D::ComplexPolygon2D() : poly{0, nullptr, nullptr} {}
ComplexPolygon2D::ComplexPolygon2D(int n) : poly{0, nullptr, nullptr} { gpc_create_polygon(&poly, n); }
// poly has to be empty before the assignment, which begins by clearing it and would otherwise free
// pointers that were never set.
ComplexPolygon2D::ComplexPolygon2D(const ComplexPolygon2D& o) : poly{0, nullptr, nullptr} { *this = o; }

ComplexPolygon2D& ComplexPolygon2D::operator=(const ComplexPolygon2D& o) {
  // Without this test Clear would free the very contours that are to be copied.
  if (this == &o) return *this;
  Clear();
  for (int c = 0; c < o.poly.num_contours; ++c) {
    gpc_vertex_list l = o.poly.contour[c];
    gpc_add_contour(&poly, &l, o.poly.hole[c]);
  }
  return *this;
}

ComplexPolygon2D::~ComplexPolygon2D() { Clear(); }

void ComplexPolygon2D::Clear() {
  if (poly.num_contours > 0) gpc_free_polygon(&poly);
  // Empty fields after the release let a repeated Clear, or the destructor, find nothing left to
  // free.
  poly = gpc_polygon{0, nullptr, nullptr};
}

void ComplexPolygon2D::SetVertexCount(int n) {
  // A matching first contour keeps all contours and their coordinates. Any other count discards
  // everything and starts again with one contour at (0, 0).
  if (poly.num_contours > 0 && poly.contour[0].num_vertices == n) return;
  Clear();
  gpc_create_polygon(&poly, n);
}

int ComplexPolygon2D::NumberOfContours() { return poly.num_contours; }

int ComplexPolygon2D::NumberOfHoles() {
  int n = 0;
  for (int c = 0; c < poly.num_contours; ++c) n += poly.hole[c] == 1;
  return n;
}

bool ComplexPolygon2D::IsContourAHole(int c) { return c >= 0 && c < poly.num_contours && poly.hole[c] == 1; }

int ComplexPolygon2D::GetContourNumberOfVertices(int c) {
  return (c >= 0 && c < poly.num_contours) ? poly.contour[c].num_vertices : 0;
}

// The gpc functions check the indices: a wrong one changes nothing here, and reads as (0, 0) in
// GetVertex.
void ComplexPolygon2D::SetVertex(int c, int v, double x, double y) { gpc_set_vertex(&poly, c, v, x, y); }
void ComplexPolygon2D::GetVertex(int c, int v, double& x, double& y) { gpc_get_vertex(&poly, c, v, &x, &y); }

void ComplexPolygon2D::Clip(int op, ComplexPolygon2D* clip, ComplexPolygon2D* result) {
  if (!clip || !result) return;
  // The clipper does not free the old arrays of a separate result, so they are released here
  // first. When the result is one of the inputs, clearing would destroy that input, and the
  // clipper frees its old arrays itself.
  if (result != this && result != clip) result->Clear();
  gpc_polygon_clip(op, &poly, &clip->poly, &result->poly);
}

void ComplexPolygon2D::Intersect(ComplexPolygon2D* clip, ComplexPolygon2D* result) {
  Clip(BooleanIntersection, clip, result);
}
void ComplexPolygon2D::Difference(ComplexPolygon2D* clip, ComplexPolygon2D* result) {
  Clip(BooleanDifference, clip, result);
}
void ComplexPolygon2D::Join(ComplexPolygon2D* clip, ComplexPolygon2D* result) { Clip(BooleanUnion, clip, result); }

// Sums the triangles of strips that cover only the polygon's region, so holes are left out without
// needing their marks.
double ComplexPolygon2D::GetArea() {
  gpc_tristrip t{0, nullptr};
  gpc_polygon_to_tristrip(&poly, &t);
  double area = 0.0;
  for (int s = 0; s < t.num_strips; ++s) {
    const gpc_vertex* v = t.strip[s].vertex;
    // A strip of n vertices holds n - 2 triangles, and their orientation alternates along it,
    // hence the absolute value. The strip (0, 0), (1, 0), (0, 1), (1, 1) gives 0.5 + 0.5 = 1.
    for (int j = 0; j + 2 < t.strip[s].num_vertices; ++j)
      area += 0.5 * std::fabs(v[j].x * (v[j + 1].y - v[j + 2].y) + v[j + 1].x * (v[j + 2].y - v[j].y) +
                              v[j + 2].x * (v[j].y - v[j + 1].y));
  }
  gpc_free_tristrip(&t);
  return area;
}

}  // namespace OstraGeometry
