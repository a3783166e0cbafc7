/*
 * Implements axis-aligned boxes in plan and in space: building, comparing, combining and growing
 * them, and clipping line segments against them. BoundingBox keeps an upper-left and a lower-right
 * corner and marks the empty state with huge inverted limits, while BoundingBox2D and
 * BoundingBox3D keep separate limits and mark it with NaN, so emptiness, equality and unions work
 * differently in the two families. The setters that take all limits of these boxes end in
 * Normalize, which puts swapped limits in order. The plan segment queries of both families run
 * through one clipping template. XYZBox stands apart and stores its two corners as given.
 */
#include "shapekit/BoundingBox.h"

#include <cmath>
#include <limits>
#include <utility>

namespace OstraGeometry {

namespace {

// The largest finite double stands for a missing limit: a cleared BoundingBox holds it with
// inverted signs, an unbounded 2D or 3D box with the natural ones.
constexpr double kMax = std::numeric_limits<double>::max();
// Half of kMax. BoundingBox::Normalize leaves a box alone once a corner coordinate exceeds this in
// size; otherwise it would swap the inverted limits set by Clear and turn an empty box into one
// covering the whole plane.
constexpr double kHalfMax = 8.988465674311579e307;

// An equality or order comparison with NaN is false, even against NaN itself, so emptiness of the
// 2D and 3D boxes has to be tested with IsNaN and not with ==.
double Nan() { return std::numeric_limits<double>::quiet_NaN(); }

// Parametric clip of a + t(b - a), 0 <= t <= 1, against [xlo, xhi] x [ylo, yhi].
// Shared by both box families; R is the caller's IntersectionResult type.
template <typename Box>
typename Box::IntersectionResult ClipSegment(double xlo, double xhi, double ylo, double yhi, Point2D* entry,
                                             Point2D* exit, const Point2D& a, const Point2D& b) {
  // The part of the segment still inside is [tIn, tOut], and an axis can only narrow it. The exact
  // values 0 and 1 are tested at the end to tell that an end was not cut.
  double tIn = 0.0;
  double tOut = 1.0;
  const double lo[2] = {xlo, ylo};
  const double hi[2] = {xhi, yhi};
  const double A[2] = {a.get_X(), a.get_Y()};
  const double B[2] = {b.get_X(), b.get_Y()};
  // Example: (0, 5) to (10, 5) against [2, 8] x [0, 10]. The x pass gives tLo 0.2 and tHi 0.8, the
  // y pass leaves both as they are, so entry is (2, 5), exit is (8, 5) and the result is
  // TwoCrossings.
  for (int k = 0; k < 2; ++k) {
    double tLo;
    double tHi;
    if (B[k] > A[k]) {
      // Once this test is passed, hi is not below A and lo is not above B, which keeps both
      // quotients below within 0 and 1.
      if (hi[k] < A[k] || lo[k] > B[k]) return Box::SegmentOutside;
      tLo = lo[k] > A[k] ? (lo[k] - A[k]) / (B[k] - A[k]) : 0.0;
      tHi = hi[k] < B[k] ? (hi[k] - A[k]) / (B[k] - A[k]) : 1.0;
    } else {
      // Also takes a segment with no extent on this axis. With A equal to B, limits that pass this
      // test select the constants 0 and 1 below, so the zero difference is not used as a divisor.
      if (hi[k] < B[k] || lo[k] > A[k]) return Box::SegmentOutside;
      // Running downwards, the segment enters through hi and leaves through lo: from 10 to 0
      // against [2, 8] the fractions are 0.2 and 0.8.
      tLo = hi[k] < A[k] ? (hi[k] - A[k]) / (B[k] - A[k]) : 0.0;
      tHi = lo[k] > B[k] ? (lo[k] - A[k]) / (B[k] - A[k]) : 1.0;
    }
    if (tLo > tIn) tIn = tLo;
    if (tHi < tOut) tOut = tHi;
    // The two axis intervals have no common part, as when the segment passes diagonally beyond a
    // corner. Equal values mean it touches the box in one point, which still counts as a hit.
    if (tOut < tIn) return Box::SegmentOutside;
  }
  const Point2D d = b - a;
  // A point is written only for an end that was cut, so the target of an uncut end keeps its old
  // value. Either pointer may be null.
  if (entry && tIn != 0.0) *entry = a + d * tIn;
  if (exit && tOut != 1.0) *exit = a + d * tOut;
  if (tIn == 0.0 && tOut == 1.0) return Box::SegmentInside;
  if (tIn != 0.0 && tOut != 1.0) return Box::TwoCrossings;
  return Box::OneCrossing;
}

// Grows [lo, hi] by p percent of its extent about the centre.
void ExpandAxis(double& lo, double& hi, double p) {
  // p is spread over both sides: [0, 10] with p = 20 has half = 10 * 1.2 * 0.5 = 6 about the
  // centre 5, giving [-1, 11]. A p of -100 shrinks the axis to its centre, and NaN limits stay
  // NaN.
  const double half = std::fabs(hi - lo) * (p / 100.0 + 1.0) * 0.5;
  const double centre = (lo + hi) * 0.5;
  lo = centre - half;
  hi = centre + half;
}

}  // namespace

// ---- BoundingBox ----

BoundingBox::BoundingBox() { Clear(); }
BoundingBox::BoundingBox(const BoundingBox& o) : UpLeft(o.UpLeft), LowRight(o.LowRight) {}
// Takes the corners as they are: swapped ones stay swapped until Normalize is called, unlike in
// the four-number constructor, which goes through set.
BoundingBox::BoundingBox(const Point2D& upLeft, const Point2D& lowRight) : UpLeft(upLeft), LowRight(lowRight) {}
BoundingBox::BoundingBox(double x1, double y1, double x2, double y2) { set(x1, y1, x2, y2); }

// The two corners may be any opposite pair. set(0, 0, 10, 5) has its y values swapped by Normalize
// and ends with UpLeft (0, 5) and LowRight (10, 0).
void BoundingBox::set(double x1, double y1, double x2, double y2) {
  UpLeft = Point2D(x1, y1);
  LowRight = Point2D(x2, y2);
  Normalize();
}

// Inverted limits are neutral when a box grows: an ordinary coordinate beats them on both sides,
// so the first box or point added becomes the result.
void BoundingBox::Clear() {
  UpLeft = Point2D(kMax, -kMax);
  LowRight = Point2D(-kMax, kMax);
}

BoundingBox& BoundingBox::operator=(const BoundingBox& o) {
  UpLeft = o.UpLeft;
  LowRight = o.LowRight;
  return *this;
}

// Uses the corner comparison of Point2D, which allows a difference below 1e-12 per coordinate. Two
// cleared boxes are equal, unlike two empty BoundingBox2D objects.
bool BoundingBox::operator==(const BoundingBox& o) const { return UpLeft == o.UpLeft && LowRight == o.LowRight; }
bool BoundingBox::operator!=(const BoundingBox& o) const { return !(*this == o); }

// Grows this box and leaves o alone, whereas Union writes its result into its argument.
BoundingBox& BoundingBox::operator+=(const BoundingBox& o) {
  if (o.getXMin() < getXMin()) setXMin(o.getXMin());
  if (o.getYMin() < getYMin()) setYMin(o.getYMin());
  if (o.getXMax() > getXMax()) setXMax(o.getXMax());
  if (o.getYMax() > getYMax()) setYMax(o.getYMax());
  return *this;
}

// Returns the corners in stored order, so for a normalized box y1 is the larger y;
// BoundingBox2D::Get returns the smaller one first.
void BoundingBox::get(double& x1, double& y1, double& x2, double& y2) const {
  x1 = UpLeft.get_X();
  y1 = UpLeft.get_Y();
  x2 = LowRight.get_X();
  y2 = LowRight.get_Y();
}

// A box without width or without height counts as empty too, so one that holds a single point is
// empty here but would not be as a BoundingBox2D.
bool BoundingBox::IsEmpty() const { return getXMin() >= getXMax() || getYMin() >= getYMax(); }

// Limits are inclusive, so a box contains itself. A cleared box, with its inverted limits, passes
// as contained in a box of ordinary limits.
bool BoundingBox::Contains(const BoundingBox& o) const {
  return o.getXMin() >= getXMin() && o.getXMax() <= getXMax() && o.getYMin() >= getYMin() && o.getYMax() <= getYMax();
}

bool BoundingBox::ContainsPoint(double x, double y) {
  return getXMin() <= x && x <= getXMax() && getYMin() <= y && y <= getYMax();
}
bool BoundingBox::ContainsPoint(const XYZPoint& p) { return ContainsPoint(p.x(), p.y()); }
bool BoundingBox::ContainsPoint(const Point2D& p) { return ContainsPoint(p.get_X(), p.get_Y()); }

bool BoundingBox::HasIntersection(BoundingBox& o) const {
  return !(getXMin() > o.getXMax() || getYMin() > o.getYMax() || getXMax() < o.getXMin() || getYMax() < o.getYMin());
}

// The overlap replaces o, and this box does not change; on false o keeps its limits. Boxes that
// only share an edge give true and a result of zero width or height, which IsEmpty reports as
// empty.
bool BoundingBox::Intersect(BoundingBox& o) const {
  if (!HasIntersection(o)) return false;
  const double x1 = std::max(getXMin(), o.getXMin());
  const double y1 = std::max(getYMin(), o.getYMin());
  const double x2 = std::min(getXMax(), o.getXMax());
  const double y2 = std::min(getYMax(), o.getYMax());
  o.UpLeft = Point2D(x1, y2);
  o.LowRight = Point2D(x2, y1);
  return true;
}

// The union replaces o. A cleared box on one side adds nothing, and two cleared boxes give a
// cleared one, which Normalize recognises by its huge values and leaves inverted.
bool BoundingBox::Union(BoundingBox& o) const {
  const double x1 = std::min(getXMin(), o.getXMin());
  const double y1 = std::min(getYMin(), o.getYMin());
  const double x2 = std::max(getXMax(), o.getXMax());
  const double y2 = std::max(getYMax(), o.getYMax());
  o.UpLeft = Point2D(x1, y2);
  o.LowRight = Point2D(x2, y1);
  o.Normalize();
  return true;
}

// For a cleared box the difference of the limits overflows and the extent is infinite, so test
// IsEmpty before using an extent or an area.
double BoundingBox::getXExtent() const { return std::fabs(getXMax() - getXMin()); }
double BoundingBox::getYExtent() const { return std::fabs(getYMax() - getYMin()); }
double BoundingBox::getArea() const { return getXExtent() * getYExtent(); }

// The opposite limits of a cleared box cancel, so its midpoint is (0, 0) and cannot be told from a
// real one.
Point2D BoundingBox::GetMidpoint() const {
  return Point2D((getXMin() + getXMax()) * 0.5, (getYMin() + getYMax()) * 0.5);
}

BoundingBox& BoundingBox::TranslateBy(const Point2D& offset) {
  UpLeft += offset;
  LowRight += offset;
  return *this;
}

// f is a fraction of the extent added on each side: [0, 10] with f = 0.1 becomes [-1, 11].
// BoundingBox2D::ExpandBy takes percentages and shares them between the two sides instead.
BoundingBox& BoundingBox::Expand(double f) {
  // Computed before either limit moves; taken again after setXMin, it would include the widening
  // already made.
  double d = (getXMax() - getXMin()) * f;
  setXMin(getXMin() - d);
  setXMax(getXMax() + d);
  d = (getYMax() - getYMin()) * f;
  setYMin(getYMin() - d);
  setYMax(getYMax() + d);
  return *this;
}

// The tests are independent, without else, because the first point put into a cleared box has to
// set both the lower and the upper limit of each axis.
BoundingBox& BoundingBox::Expand(double x, double y) {
  if (x > getXMax()) setXMax(x);
  if (x < getXMin()) setXMin(x);
  if (y > getYMax()) setYMax(y);
  if (y < getYMin()) setYMin(y);
  return *this;
}

BoundingBox& BoundingBox::Normalize() {
  // One huge coordinate exempts both axes, so a box that is unlimited on one side is not put in
  // order on the other axis either.
  if (std::fabs(UpLeft.get_X()) > kHalfMax || std::fabs(UpLeft.get_Y()) > kHalfMax ||
      std::fabs(LowRight.get_X()) > kHalfMax || std::fabs(LowRight.get_Y()) > kHalfMax)
    return *this;
  if (LowRight.get_X() < UpLeft.get_X()) std::swap(UpLeft.ref_X(), LowRight.ref_X());
  if (LowRight.get_Y() > UpLeft.get_Y()) std::swap(UpLeft.ref_Y(), LowRight.ref_Y());
  return *this;
}

BoundingBox BoundingBox::Normalized() const {
  BoundingBox b(*this);
  b.Normalize();
  return b;
}

// The clipping accepts null outputs, so only the classification is used. A segment lying wholly
// inside counts as intersecting.
bool BoundingBox::IntersectsWithLineSeg(const Point2D& a, const Point2D& b) const {
  return GetLineSegIntersections(nullptr, nullptr, a, b) != SegmentOutside;
}

BoundingBox::IntersectionResult BoundingBox::GetLineSegIntersections(Point2D* entry, Point2D* exit, const Point2D& a,
                                                                     const Point2D& b) const {
  // The corners can be unordered, since the two-point constructor stores them as given, while
  // ClipSegment needs the lower limit first.
  const double x1 = UpLeft.get_X(), x2 = LowRight.get_X();
  const double y1 = UpLeft.get_Y(), y2 = LowRight.get_Y();
  return ClipSegment<BoundingBox>(std::min(x1, x2), std::max(x1, x2), std::min(y1, y2), std::max(y1, y2), entry, exit,
                                  a, b);
}

// ---- BoundingBox2D ----

BoundingBox2D::BoundingBox2D() : xmin(Nan()), xmax(Nan()), ymin(Nan()), ymax(Nan()), normalize(true) {}
BoundingBox2D::BoundingBox2D(double x1, double y1, double x2, double y2) : normalize(true) { Set(x1, y1, x2, y2); }
// The flag of o is not copied: the new box starts with normalize on, so limits that o kept
// unordered come out ordered.
BoundingBox2D::BoundingBox2D(const BoundingBox2D& o) : normalize(true) { Set(o.xmin, o.ymin, o.xmax, o.ymax); }
BoundingBox2D::BoundingBox2D(const Point2D& p, const Point2D& q) : normalize(true) {
  Set(p.get_X(), p.get_Y(), q.get_X(), q.get_Y());
}
BoundingBox2D::~BoundingBox2D() = default;

// Only the limits are taken over. The target's own normalize flag decides whether Set puts them in
// order.
BoundingBox2D& BoundingBox2D::operator=(const BoundingBox2D& o) {
  Set(o.xmin, o.ymin, o.xmax, o.ymax);
  return *this;
}

void BoundingBox2D::Set(double x1, double y1, double x2, double y2) {
  xmin = x1;
  ymin = y1;
  xmax = x2;
  ymax = y2;
  Normalize();
}

void BoundingBox2D::Get(double& x1, double& y1, double& x2, double& y2) const {
  x1 = xmin;
  y1 = ymin;
  x2 = xmax;
  y2 = ymax;
}

// The absolute value matters while normalize is off and the limits may be reversed. An empty box
// gives NaN for extent and area.
double BoundingBox2D::GetXExtent() const { return std::fabs(xmax - xmin); }
double BoundingBox2D::GetYExtent() const { return std::fabs(ymax - ymin); }
double BoundingBox2D::GetArea() const { return GetXExtent() * GetYExtent(); }
Point2D BoundingBox2D::GetMidpoint() const { return Point2D((xmin + xmax) * 0.5, (ymin + ymax) * 0.5); }

void BoundingBox2D::Clear() { xmin = xmax = ymin = ymax = Nan(); }

void BoundingBox2D::SetUnbounded() {
  xmin = ymin = -kMax;
  xmax = ymax = kMax;
}

// One missing limit is enough. A box around a single point is not empty, because its limits are
// numbers.
bool BoundingBox2D::IsEmpty() const { return IsNaN(xmin) || IsNaN(xmax) || IsNaN(ymin) || IsNaN(ymax); }

bool BoundingBox2D::IsUnbounded() const { return xmin == -kMax && ymin == -kMax && xmax == kMax && ymax == kMax; }

// Exact, without tolerance. Since NaN differs from NaN, two empty boxes are unequal; use IsEmpty
// to find out whether both are empty.
bool BoundingBox2D::operator==(const BoundingBox2D& o) const {
  return xmin == o.xmin && ymin == o.ymin && xmax == o.xmax && ymax == o.ymax;
}
bool BoundingBox2D::operator!=(const BoundingBox2D& o) const { return !(*this == o); }

// Puts an empty box before a filled one, then compares xmin, ymin, xmax and ymax in turn, the
// first difference deciding: a box from (0, 0) to (5, 5) comes before one from (0, 1) to (2, 2).
bool BoundingBox2D::operator<(const BoundingBox2D& o) const {
  const bool e1 = IsEmpty();
  const bool e2 = o.IsEmpty();
  if (e1 != e2) return e1;
  const double a[4] = {xmin, ymin, xmax, ymax};
  const double b[4] = {o.xmin, o.ymin, o.xmax, o.ymax};
  for (int i = 0; i < 4; ++i) {
    // For two cleared boxes NaN differs from NaN, but the comparison returned is false both ways,
    // so neither comes before the other.
    if (a[i] != b[i]) return b[i] > a[i];
  }
  return false;
}

// The negated form decides what NaN does: with an empty box on either side the comparisons are
// false and the result is true. Rewriting it as a chain of <= would change that answer.
bool BoundingBox2D::Contains(const BoundingBox2D& o) const {
  return !(xmin > o.xmin || ymin > o.ymin || xmax < o.xmax || ymax < o.ymax);
}

bool BoundingBox2D::ContainsPoint(double x, double y) const { return !(x < xmin || x > xmax || y < ymin || y > ymax); }
bool BoundingBox2D::ContainsPoint(const XYZPoint& p) const { return ContainsPoint(p.x(), p.y()); }
bool BoundingBox2D::ContainsPoint(const Point2D& p) const { return ContainsPoint(p.get_X(), p.get_Y()); }

bool BoundingBox2D::HasIntersection(const BoundingBox2D& o) const {
  return !(xmin > o.xmax || ymin > o.ymax || xmax < o.xmin || ymax < o.ymin);
}

// Disjoint boxes give a box that IsEmpty reports as empty. Boxes that only touch give one of zero
// width or height, which is not empty here.
BoundingBox2D BoundingBox2D::GetIntersection(const BoundingBox2D& o) const {
  if (!HasIntersection(o)) return BoundingBox2D();
  return BoundingBox2D(std::max(xmin, o.xmin), std::max(ymin, o.ymin), std::min(xmax, o.xmax), std::min(ymax, o.ymax));
}

// An empty o adds nothing, because comparisons with its NaN limits are false.
BoundingBox2D BoundingBox2D::GetUnion(const BoundingBox2D& o) const {
  // Keep this box's value unless the other's is strictly beyond it.
  const double x1 = o.xmin < xmin ? o.xmin : xmin;
  const double y1 = o.ymin < ymin ? o.ymin : ymin;
  const double x2 = o.xmax > xmax ? o.xmax : xmax;
  const double y2 = o.ymax > ymax ? o.ymax : ymax;
  return BoundingBox2D(x1, y1, x2, y2);
}

BoundingBox2D& BoundingBox2D::TranslateBy(const Point2D& offset) {
  xmin += offset.get_X();
  xmax += offset.get_X();
  ymin += offset.get_Y();
  ymax += offset.get_Y();
  return *this;
}

// The values are percentages of the full extent: ExpandBy(20, 0) on 0..10 by 0..4 gives -1..11 by
// 0..4.
BoundingBox2D& BoundingBox2D::ExpandBy(double px, double py) {
  ExpandAxis(xmin, xmax, px);
  ExpandAxis(ymin, ymax, py);
  return *this;
}
BoundingBox2D& BoundingBox2D::ExpandBy(double p) { return ExpandBy(p, p); }

BoundingBox2D& BoundingBox2D::ExpandToInclude(double x, double y) {
  // The first point sets all four limits. Without this case no point could enter a cleared box, as
  // the comparisons with NaN below are false.
  if (IsEmpty()) {
    xmin = xmax = x;
    ymin = ymax = y;
    return *this;
  }
  // With ordered limits a point cannot lie beyond both ends of an axis, so else is enough here.
  if (x < xmin) xmin = x;
  else if (x > xmax) xmax = x;
  if (y < ymin) ymin = y;
  else if (y > ymax) ymax = y;
  return *this;
}

// Works only while the normalize flag is on. NaN limits pass through unchanged, because neither
// comparison holds for them.
BoundingBox2D& BoundingBox2D::Normalize() {
  if (!normalize) return *this;
  if (xmax < xmin) std::swap(xmin, xmax);
  if (ymax < ymin) std::swap(ymin, ymax);
  return *this;
}

bool BoundingBox2D::IntersectsWithLineSeg(const Point2D& a, const Point2D& b) const {
  return GetLineSegIntersections(nullptr, nullptr, a, b) != SegmentOutside;
}

// The limits go in unsorted: ClipSegment needs the lower one first, which Normalize secures as
// long as its flag is on.
BoundingBox2D::IntersectionResult BoundingBox2D::GetLineSegIntersections(Point2D* entry, Point2D* exit,
                                                                         const Point2D& a, const Point2D& b) const {
  return ClipSegment<BoundingBox2D>(xmin, xmax, ymin, ymax, entry, exit, a, b);
}

// ---- BoundingBox3D ----

BoundingBox3D::BoundingBox3D() : BoundingBox2D(), zmin(Nan()), zmax(Nan()) {}
// The default constructor of the base runs first and switches normalize on, so Set can already
// order the limits.
BoundingBox3D::BoundingBox3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  Set(x1, y1, z1, x2, y2, z2);
}
BoundingBox3D::BoundingBox3D(const BoundingBox3D& o) : BoundingBox2D(o) {
  Set(o.xmin, o.ymin, o.zmin, o.xmax, o.ymax, o.zmax);
}
BoundingBox3D::BoundingBox3D(const Point3D& p, const Point3D& q) {
  Set(p.get_X(), p.get_Y(), p.get_Z(), q.get_X(), q.get_Y(), q.get_Z());
}
BoundingBox3D::~BoundingBox3D() = default;

BoundingBox3D& BoundingBox3D::operator=(const BoundingBox3D& o) {
  double v[6];
  o.Get(v[0], v[1], v[2], v[3], v[4], v[5]);
  Set(v[0], v[1], v[2], v[3], v[4], v[5]);
  return *this;
}

void BoundingBox3D::Set(double x1, double y1, double z1, double x2, double y2, double z2) {
  xmin = x1;
  ymin = y1;
  zmin = z1;
  xmax = x2;
  ymax = y2;
  zmax = z2;
  Normalize();
}

// The z limits are not touched, so a cleared box remains empty until z is set as well.
void BoundingBox3D::Set2D(double x1, double y1, double x2, double y2) { BoundingBox2D::Set(x1, y1, x2, y2); }

void BoundingBox3D::Get(double& x1, double& y1, double& z1, double& x2, double& y2, double& z2) const {
  x1 = xmin;
  y1 = ymin;
  z1 = zmin;
  x2 = xmax;
  y2 = ymax;
  z2 = zmax;
}

double BoundingBox3D::GetZExtent() const { return std::fabs(zmax - zmin); }
double BoundingBox3D::GetVolume() const { return GetXExtent() * GetYExtent() * GetZExtent(); }
Point3D BoundingBox3D::GetMidpoint() const {
  return Point3D((xmin + xmax) * 0.5, (ymin + ymax) * 0.5, (zmin + zmax) * 0.5);
}

void BoundingBox3D::Clear() {
  BoundingBox2D::Clear();
  zmin = zmax = Nan();
}

void BoundingBox3D::SetUnbounded() {
  BoundingBox2D::SetUnbounded();
  zmin = -kMax;
  zmax = kMax;
}

// A missing z limit alone makes the box empty, even when its plan limits are set.
bool BoundingBox3D::IsEmpty() const { return BoundingBox2D::IsEmpty() || IsNaN(zmin) || IsNaN(zmax); }
bool BoundingBox3D::IsUnbounded() const { return BoundingBox2D::IsUnbounded() && zmin == -kMax && zmax == kMax; }

bool BoundingBox3D::operator==(const BoundingBox3D& o) const {
  return BoundingBox2D::operator==(o) && zmin == o.zmin && zmax == o.zmax;
}
bool BoundingBox3D::operator!=(const BoundingBox3D& o) const { return !(*this == o); }

bool BoundingBox3D::Contains(const BoundingBox3D& o) const {
  return BoundingBox2D::Contains(o) && !(zmin > o.zmin || zmax < o.zmax);
}

bool BoundingBox3D::HasIntersection(const BoundingBox3D& o) const {
  return BoundingBox2D::HasIntersection(o) && !(zmin > o.zmax || zmax < o.zmin);
}

bool BoundingBox3D::ContainsPoint(double x, double y, double z) const {
  return BoundingBox2D::ContainsPoint(x, y) && !(z < zmin || z > zmax);
}
bool BoundingBox3D::ContainsPoint(const XYZPoint& p) const { return ContainsPoint(p.x(), p.y(), p.z()); }
bool BoundingBox3D::ContainsPoint(const Point3D& p) const { return ContainsPoint(p.get_X(), p.get_Y(), p.get_Z()); }

BoundingBox3D BoundingBox3D::GetIntersection(const BoundingBox3D& o) const {
  if (!HasIntersection(o)) return BoundingBox3D();
  return BoundingBox3D(std::max(xmin, o.xmin), std::max(ymin, o.ymin), std::max(zmin, o.zmin), std::min(xmax, o.xmax),
                       std::min(ymax, o.ymax), std::min(zmax, o.zmax));
}

BoundingBox3D BoundingBox3D::GetUnion(const BoundingBox3D& o) const {
  // std::min and std::max keep their first argument when a comparison with NaN fails, so an empty
  // box on this side would keep its NaN limits. With o empty the same rule preserves this box's
  // limits.
  if (IsEmpty()) return BoundingBox3D(o);
  return BoundingBox3D(std::min(xmin, o.xmin), std::min(ymin, o.ymin), std::min(zmin, o.zmin), std::max(xmax, o.xmax),
                       std::max(ymax, o.ymax), std::max(zmax, o.zmax));
}

BoundingBox3D& BoundingBox3D::TranslateBy(double dx, double dy, double dz) {
  BoundingBox2D::TranslateBy(Point2D(dx, dy));
  zmin += dz;
  zmax += dz;
  return *this;
}
BoundingBox3D& BoundingBox3D::TranslateBy(const Point3D& o) { return TranslateBy(o.get_X(), o.get_Y(), o.get_Z()); }

BoundingBox3D& BoundingBox3D::ExpandBy(double px, double py, double pz) {
  BoundingBox2D::ExpandBy(px, py);
  ExpandAxis(zmin, zmax, pz);
  return *this;
}
BoundingBox3D& BoundingBox3D::ExpandBy(double p) { return ExpandBy(p, p, p); }

BoundingBox3D& BoundingBox3D::ExpandToInclude(double x, double y, double z) {
  BoundingBox2D::ExpandToInclude(x, y);
  // The call above has filled the plan limits, so for a numeric point this holds only while a z
  // limit is still missing.
  if (IsEmpty()) {
    zmin = zmax = z;
  } else if (z < zmin) {
    zmin = z;
  } else if (z > zmax) {
    zmax = z;
  }
  return *this;
}

BoundingBox3D& BoundingBox3D::Normalize() {
  if (!normalize) return *this;
  BoundingBox2D::Normalize();
  if (zmax < zmin) std::swap(zmin, zmax);
  return *this;
}

// Only the plan is tested: z is ignored for the segment and for the box, so a segment passing far
// above the box can count as intersecting.
bool BoundingBox3D::IntersectsWithLineSeg(const Point3D& a, const Point3D& b) const {
  return BoundingBox2D::IntersectsWithLineSeg(Point2D(a.get_X(), a.get_Y()), Point2D(b.get_X(), b.get_Y()));
}

}  // namespace OstraGeometry

// ---- XYZBox ----

XYZBox::XYZBox() = default;
// The corners are not sorted; ll must not exceed ur on any axis for Union and Contains to give
// meaningful answers.
XYZBox::XYZBox(XYZPoint ll, XYZPoint ur) : ll_(ll), ur_(ur) {}
// A cube around c with half-edge h, made by shifting all three coordinates. Contains builds its
// tolerance zone this way.
XYZBox::XYZBox(XYZPoint c, double h) : ll_(c - h), ur_(c + h) {}
XYZBox::XYZBox(double x1, double y1, double z1, double x2, double y2, double z2) : ll_(x1, y1, z1), ur_(x2, y2, z2) {}

void XYZBox::setCoords(double x1, double y1, double z1, double x2, double y2, double z2) {
  ll_.set(x1, y1, z1);
  ur_.set(x2, y2, z2);
}

void XYZBox::setLLUR(XYZPoint ll, XYZPoint ur) {
  ll_ = ll;
  ur_ = ur;
}

// Enlarges this box and only reads o, the opposite direction to BoundingBox::Union.
void XYZBox::Union(XYZBox& o) {
  ll_.set(std::min(ll_.x(), o.ll_.x()), std::min(ll_.y(), o.ll_.y()), std::min(ll_.z(), o.ll_.z()));
  ur_.set(std::max(ur_.x(), o.ur_.x()), std::max(ur_.y(), o.ur_.y()), std::max(ur_.z(), o.ur_.z()));
}

// Widens the point to a cube of half-edge t and tests it for overlap, touching included. For a box
// from 0 to 10 on each axis and the point (10.5, 5, 5), t = 0.5 gives a cube starting at x = 10
// and true, while t = 0.4 starts it at 10.1 and gives false.
bool XYZBox::Contains(XYZPoint p, double t) {
  const XYZBox g(p, t);
  return !(ur_.x() < g.ll_.x() || ur_.y() < g.ll_.y() || ur_.z() < g.ll_.z() || ll_.x() > g.ur_.x() ||
           ll_.y() > g.ur_.y() || ll_.z() > g.ur_.z());
}
