// Ellipsoid datums and the parametric shift between two of them.
//
// Report numbers. Each class operation runs in a frame (source
// "EllipsoidDatum", function "EllipsoidDatum::<operation>"). A failure
// raised inside is numbered as below and caught again under the
// operation's catch number; a frame still holding a report at the end is
// thrown to the caller.
//
//   operation                          raised                                    catch
//   record constructor                 81 not a parametric record, 59 not 7       83
//                                      values, 70 spheroid record, 76 lookup
//   GetGeogShiftFromWGS84 ...Heights   (the shift's frame)                        195 239 288 338 373 418
//   Transform...(Geoc/Geog)...         "Not a valid datum type" (see kTransform)
//   DatumShiftParametric4GeogPoints    1030 "Invalid arguments"                   1210
//   DatumShiftParametric4GeocPoints    1334 "Invalid arguments"                   1424
//
// TransformGeogPointToDatum keeps no frame and throws a Log-library
// runtime_error instead: 464 "Invalid target Datum", 477 "Not a valid Datum
// type".
#include "kprj/EllipsoidDatum.h"

#include "kprj/kprj_datumshift.h"
#include "kprj/kprj_lookups.h"
#include "kprj_datum_frame.h"
#include "kprj_geocentric.h"
#include "shifts/kprj_parametricshift.h"

#include "KerrException.h"
#include "kint.h"
#include "kmsc.h"
#include "kstr.h"

#include <cfenv>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace OstraDatum {
KPRJ_NS_BEGIN

using OstraGeometry::Point3D;

namespace {

constexpr const char *kSource = "EllipsoidDatum";

// Runs body(frame) in a frame of the operation (see kprj_datum_frame.h).
template <class Body>
auto InFrame(const char *function, long catchNumber, Body &&body) {
  // Fixing the source name here means an operation passes just its own name and catch number. The
  // body receives the frame by reference, so it can raise numbered reports on it, and its return
  // value becomes the operation's result.
  return kprj_datum::InFrame(kSource, function, catchNumber, std::forward<Body>(body));
}

// Copies the points unchanged with every flag true (the identity between
// a datum and itself). Arrays may be null only for a count below 1.
int32_t CopyPoints(int32_t count, const Point3D *in, Point3D *out, bool *flags) {
  // The count is tested before the pointers, so an empty request with null arrays returns 0 and
  // does not throw.
  if (count < 1) return 0;
  if (!in || !out || !flags) throw std::invalid_argument("Invalid arguments");
  for (int32_t i = 0; i < count; ++i) {
    // Each point is read and written at the same index, so out may be the same array as in.
    out[i] = in[i];
    flags[i] = true;
  }
  return count;
}

using kprj_parametric::Normalise;

// The coordinates arrive by value, so a caller may compute them from the very point that is being
// overwritten.
inline void Set(Point3D &p, double x, double y, double z) {
  p.ref_X() = x;
  p.ref_Y() = y;
  p.ref_Z() = z;
}

// The report numbers of one transformation.
struct TransformNumbers {
  // For example, {"EllipsoidDatum::TransformGeocPointToDatum", 522, 524} raises 522 when the other
  // datum's type is unusable and reports whatever leaves the body under 524.
  const char *function;
  long raised;
  long caught;
};

// The routing of every framed transformation: the same datum copies, a
// surface datum takes the work (handOver), another ellipsoid datum is
// reached by the parametric shift (shift, given that datum).
template <class HandOver, class Shift>
auto Route(const TransformNumbers &numbers, bool same, const Datum &other, int32_t count, const Point3D *in,
           Point3D *out, bool *flags, HandOver &&handOver, Shift &&shift) {
  // The return type is taken from handOver, so the single-point forms yield bool and the array
  // forms int32_t from the same code. The value of same is worked out by the caller before the
  // frame is opened.
  return InFrame(numbers.function, numbers.caught, [&](KerrException &frame) -> decltype(handOver()) {
    // The copied count is cast to the result type. A single-point form passes count 1, which
    // becomes true; an array form returns the count itself. A count below 1 gives 0 here, whereas
    // the shift to a different ellipsoid datum raises 1030 for it.
    if (same) return static_cast<decltype(handOver())>(CopyPoints(count, in, out, flags));
    switch (other.GetDatumType()) {
      case DATUM_SURFACE: return handOver();
      case DATUM_ELLIPSOID:
        // A datum that calls itself an ellipsoid datum but is not one has
        // no parameters to shift with.
        if (const auto *ellipsoid = dynamic_cast<const EllipsoidDatum *>(&other)) return shift(*ellipsoid);
        break;
      default: break;
    }
    // Reached by an unknown type and also by a datum whose cast to EllipsoidDatum failed, so both
    // end in the same report.
    frame.Throw(numbers.raised, "Not a valid datum type");
    return {};
  });
}

}  // namespace

// ---- Construction and value operations ----

EllipsoidDatum::EllipsoidDatum(const Spheroid &spheroid) : Datum(spheroid) {}

// Takes the seven shift values from the record itself, but finds the spheroid through the record's
// datum name. Any failing step throws out of the constructor, so no datum exists with parameters
// and no matching spheroid.
EllipsoidDatum::EllipsoidDatum(const Kprj_Datum &record) {
  Kprj_Spheroid *spheroid = nullptr;
  Ktxt_TChar *spheroidName = nullptr;
  // Holds references to the two pointers, not their values, so it frees what is assigned to them
  // later inside the frame. It is declared outside the frame body and therefore runs on normal
  // exit as well as when a report is thrown.
  struct Cleanup {
    Kprj_Spheroid *&spheroid;
    Ktxt_TChar *&name;
    ~Cleanup() {
      kmsc_HeapFree(name);
      kprj_SpheroidFree(&spheroid);
    }
  } cleanup{spheroid, spheroidName};
  InFrame("EllipsoidDatum::EllipsoidDatum", 83, [&](KerrException &frame) {
    // The type is tested before the parameters are touched, so a record of another kind is
    // reported as 81 even if its parameter count is wrong too.
    if (record.type != KPRJ_DATUM_PARAMETRIC) frame.Throw(81, "It is not a right type for ellipsoid datum");
    // Exactly seven values are required, which keeps the reads p[0] to p[6] below within the
    // array.
    if (record.params.count != 7 || !record.params.data) frame.Throw(59, "Not a legal parametric datum");
    const double *p = record.params.data;
    // The order is fixed by position: three translations, three rotations, then the scale change.
    // The values are stored as they come, with no unit conversion here.
    m_transX = p[0];
    m_transY = p[1];
    m_transZ = p[2];
    m_rotationX = p[3];
    m_rotationY = p[4];
    m_rotationZ = p[5];
    m_scaleChange = p[6];
    spheroid = kprj_SpheroidCreate(frame);
    frame.Check(70);
    // Catches a creation that returned null without leaving a report for the check above, since
    // the pointer is dereferenced further down.
    if (!spheroid) frame.Throw(70, "Error returned from kprj_SpheroidCreate");
    KINT_INITTOOLKITDATA *context = kint_GetInit();
    // The lookup goes in two steps, datum name to spheroid name and then spheroid name to the
    // values filled into spheroid. Each step is checked before its result is used, and both
    // failures share number 76.
    spheroidName = kprj_GetSpheroidNameByDatumName(context, record.datumname.data, frame);
    frame.Check(76);
    kprj_SpheroidByName(context, spheroidName, spheroid, frame);
    frame.Check(76);
    // Must stay inside the body, after both checks: spheroid is filled by then, and Cleanup frees
    // it as soon as the constructor is left.
    m_baseSpheroid = Spheroid(*spheroid);
  });
}

EllipsoidDatum::~EllipsoidDatum() = default;

// The base class assigns its own part and the seven parameters follow one by one. A parameter
// added to the class must be added here, in operator== and in MakeShiftBlock, or assigned datums
// would keep a stale value.
EllipsoidDatum &EllipsoidDatum::operator=(const EllipsoidDatum &other) {
  if (this == &other) return *this;
  Datum::operator=(other);
  m_transX = other.m_transX;
  m_transY = other.m_transY;
  m_transZ = other.m_transZ;
  m_rotationX = other.m_rotationX;
  m_rotationY = other.m_rotationY;
  m_rotationZ = other.m_rotationZ;
  m_scaleChange = other.m_scaleChange;
  return *this;
}

// Compares exactly, without a tolerance, and includes the extent and m_srInfo. Two datums with
// identical numbers but different m_srInfo are thus unequal, and the shift functions then compute
// a shift between them where equal datums would just be copied.
bool EllipsoidDatum::operator==(const EllipsoidDatum &other) const {
  if (this == &other) return true;
  return m_rotationX == other.m_rotationX && m_rotationY == other.m_rotationY && m_rotationZ == other.m_rotationZ &&
         m_scaleChange == other.m_scaleChange && m_transX == other.m_transX && m_transY == other.m_transY &&
         m_transZ == other.m_transZ && m_extent == other.m_extent && m_srInfo == other.m_srInfo &&
         m_baseSpheroid == other.m_baseSpheroid;
}

// The cast guards against a datum that reports the ellipsoid type without being this class; such a
// datum compares unequal. The final comparison has an EllipsoidDatum on both sides, so it selects
// the overload above and does not call itself again.
bool EllipsoidDatum::operator==(const Datum &other) const {
  if (this == &other) return true;
  if (other.GetDatumType() != DATUM_ELLIPSOID) return false;
  const auto *ellipsoid = dynamic_cast<const EllipsoidDatum *>(&other);
  return ellipsoid && *this == *ellipsoid;
}

// The caller owns the returned object and has to delete it.
Datum *EllipsoidDatum::Clone() const { return new EllipsoidDatum(*this); }

// Decided by the name alone; neither the spheroid nor the seven parameters are looked at. A datum
// without a name is not WGS 84, so it takes the computed path in the functions below.
bool EllipsoidDatum::IsWGS84Datum() const {
  const Ktxt_TChar *name = m_srInfo.getName();
  return name && kstr_Eqic(name, KTXT_T("WGS 84"));
}

// ---- Coordinate conversions ----

void EllipsoidDatum::Geog2Geoc(double lon, double lat, double h, double *x, double *y, double *z) const {
  // Only the spheroid's axis and squared eccentricity enter; the seven shift parameters play no
  // part. For example, longitude 0, latitude 0 and height 100 give x = semi-major axis + 100 and y
  // = z = 0.
  const kprj_geocentric::Xyz p =
      kprj_geocentric::FromGeodetic(m_baseSpheroid.getSemiMajorAxis(), m_baseSpheroid.GetE2(), lon, lat, h);
  *x = p.x;
  *y = p.y;
  *z = p.z;
}

// A geographic point carries longitude in X, latitude in Y and height in Z. The result is held in
// locals first, so in and out may be the same point.
bool EllipsoidDatum::Geog2Geoc(const Point3D &in, Point3D &out) const {
  double x, y, z;
  Geog2Geoc(in.get_X(), in.get_Y(), in.get_Z(), &x, &y, &z);
  Set(out, x, y, z);
  return true;
}

// Bowring's closed form for the latitude; the height is the distance along
// the normal, which equals p / cos φ − N and Z / sin φ − N (1 − e²) at the
// exact latitude but does not magnify the closed form's small latitude
// error (those forms reach a micrometre at 10 km above the ellipsoid).
void EllipsoidDatum::Geoc2Geog(double x, double y, double z, double *lon, double *lat, double *h) const {
  kprj_geocentric::ToGeodetic(m_baseSpheroid.getSemiMajorAxis(), m_baseSpheroid.GetE2(), x, y, z, *lon, *lat, *h);
}

// The inverse of the point form of Geog2Geoc, with the same X, Y, Z layout and the same freedom to
// pass one point as both in and out.
bool EllipsoidDatum::Geoc2Geog(const Point3D &in, Point3D &out) const {
  double lon, lat, h;
  Geoc2Geog(in.get_X(), in.get_Y(), in.get_Z(), &lon, &lat, &h);
  Set(out, lon, lat, h);
  return true;
}

bool EllipsoidDatum::ConvertPointFromGeogToGeoc(const Point3D &in, Point3D &out) const { return Geog2Geoc(in, out); }

bool EllipsoidDatum::ConvertPointFromGeocToGeog(const Point3D &in, Point3D &out) const { return Geoc2Geog(in, out); }

int32_t EllipsoidDatum::ConvertPointsFromGeogToGeoc(int32_t count, const Point3D *in, Point3D *out, bool *flags) const {
  // The point conversion returns true unconditionally, so every flag is set. The arrays are not
  // tested for null; with a count below 1 they are not touched and the result is 0.
  for (int32_t i = 0; i < count; ++i) flags[i] = Geog2Geoc(in[i], out[i]);
  return count > 0 ? count : 0;
}

int32_t EllipsoidDatum::ConvertPointsFromGeocToGeog(int32_t count, const Point3D *in, Point3D *out, bool *flags) const {
  for (int32_t i = 0; i < count; ++i) flags[i] = Geoc2Geog(in[i], out[i]);
  return count > 0 ? count : 0;
}

// ---- The parametric shift ----

DatumDMA EllipsoidDatum::MakeShiftBlock(const EllipsoidDatum &source, const EllipsoidDatum &target) {
  // Both parameter lists are positional and use the same order as the record's values. Since all
  // seven are doubles, a swapped pair would compile and silently give a wrong shift.
  const kprj_parametric::Seven from = {source.m_transX,    source.m_transY,    source.m_transZ,     source.m_rotationX,
                                       source.m_rotationY, source.m_rotationZ, source.m_scaleChange};
  const kprj_parametric::Seven to = {target.m_transX,    target.m_transY,    target.m_transZ,     target.m_rotationX,
                                     target.m_rotationY, target.m_rotationZ, target.m_scaleChange};
  const Spheroid &s = source.m_baseSpheroid;
  const Spheroid &t = target.m_baseSpheroid;
  // The two sides are not symmetric: the source also supplies its squared eccentricity, the target
  // just its axis and flattening. Exchanging source and target therefore means building a new
  // block, not reusing this one.
  return kprj_parametric::MakeBlock(s.getSemiMajorAxis(), s.GetFlattening(), s.GetE2(), from, t.getSemiMajorAxis(),
                                    t.GetFlattening(), to);
}

void EllipsoidDatum::Geoc2Geoc(const DatumDMA *b, double x, double y, double z, double *xOut, double *yOut,
                               double *zOut) const {
  // The block's mode is always 0, 1 or 2 here.
  kprj_Geoc2Geoc(b, x, y, z, xOut, yOut, zOut, nullptr);
}

void EllipsoidDatum::Molod(const DatumDMA *b, double lon, double lat, double h, double *dLon, double *dLat,
                           double *dH) const {
  kprj_Molod(b, lon, lat, h, dLon, dLat, dH);
}

// Shifts from source to target as passed; this object merely lends its helper methods and need not
// be either of them. That lets the "to" and "from" transformations share the function by swapping
// the two arguments.
int32_t EllipsoidDatum::DatumShiftParametric4GeogPoints(const Point3D *in, const EllipsoidDatum &source, Point3D *out,
                                                        const EllipsoidDatum &target, int32_t count,
                                                        bool *flags) const {
  return InFrame("EllipsoidDatum::DatumShiftParametric4GeogPoints", 1210, [&](KerrException &frame) -> int32_t {
    // A count below 1 is an error here, not an empty success. Callers that want 0 for an empty
    // request have to answer it themselves first.
    if (!in || !out || !flags || count < 1) frame.Throw(1030, "Invalid arguments");
    // Equal datums return the input unchanged, without the rounding that a trip through geocentric
    // coordinates would add.
    if (source == target) return CopyPoints(count, in, out, flags);
    // Depends on the two datums alone, so it is built once and serves all points of the call.
    const DatumDMA block = MakeShiftBlock(source, target);
    // The exact route: through geocentric coordinates of both ellipsoids.
    auto geocentric = [&](double lon, double lat, double h, double &lonOut, double &latOut, double &hOut) {
      double x, y, z;
      source.Geog2Geoc(lon, lat, h, &x, &y, &z);
      // The inputs are passed by value, so the same three variables can take the result.
      Geoc2Geoc(&block, x, y, z, &x, &y, &z);
      target.Geoc2Geog(x, y, z, &lonOut, &latOut, &hOut);
      return true;
    };
    // The second route delivers differences in longitude, latitude and height, where the one above
    // delivers finished coordinates. The two must not be exchanged in the call below.
    auto molodensky = [&](double lon, double lat, double h, double &dLon, double &dLat, double &dH) {
      Molod(&block, lon, lat, h, &dLon, &dLat, &dH);
    };
    for (int32_t i = 0; i < count; ++i) {
      double rLon, rLat, rH;
      // Receives the block and both routes, so any choice between them is made there and not in
      // this loop. The result goes to locals first, which allows out to be the same array as in.
      kprj_parametric::ShiftPoint(block, in[i].get_X(), in[i].get_Y(), in[i].get_Z(), geocentric, molodensky, rLon,
                                  rLat, rH);
      Set(out[i], rLon, rLat, rH);
      flags[i] = true;
    }
    return count;
  });
}

// Works on geocentric coordinates directly, so no point is converted to latitude and longitude;
// the spheroids matter only for the equality test and the block.
int32_t EllipsoidDatum::DatumShiftParametric4GeocPoints(const Point3D *in, const EllipsoidDatum &source, Point3D *out,
                                                        const EllipsoidDatum &target, int32_t count,
                                                        bool *flags) const {
  return InFrame("EllipsoidDatum::DatumShiftParametric4GeocPoints", 1424, [&](KerrException &frame) -> int32_t {
    if (!in || !out || !flags || count < 1) frame.Throw(1334, "Invalid arguments");
    if (source == target) return CopyPoints(count, in, out, flags);
    const DatumDMA block = MakeShiftBlock(source, target);
    for (int32_t i = 0; i < count; ++i) {
      double x, y, z;
      Geoc2Geoc(&block, in[i].get_X(), in[i].get_Y(), in[i].get_Z(), &x, &y, &z);
      Set(out[i], x, y, z);
      // A failure is thrown and not marked by a false flag. Points handled before it have already
      // been written, with their flags true.
      flags[i] = true;
    }
    return count;
  });
}

// ---- Shifts from WGS 84 and heights above its ellipsoid ----
//
// A datum named WGS 84 answers at once; any other is shifted to an unnamed
// WGS 84 datum (all parameters 0).

bool EllipsoidDatum::GetGeogShiftFromWGS84(const Point3D &point, Point3D &shift) const {
  // The result is the WGS 84 position minus the given point, that is, what must be added to the
  // point to reach WGS 84. If the height is 50 and the shifted height 93, the Z of the shift is
  // 43.
  return InFrame("EllipsoidDatum::GetGeogShiftFromWGS84", 195, [&](KerrException &) {
    if (IsWGS84Datum()) {
      Set(shift, 0, 0, 0);
      return true;
    }
    // The braces matter: with round brackets the line would declare a function taking a function,
    // not a datum.
    const EllipsoidDatum wgs84{Spheroid()};
    Point3D q;
    bool flag = false;
    DatumShiftParametric4GeogPoints(&point, *this, &q, wgs84, 1, &flag);
    Set(shift, q.get_X() - point.get_X(), q.get_Y() - point.get_Y(), q.get_Z() - point.get_Z());
    return flag;
  });
}

// Goes through geographic coordinates: the point is converted on this datum's spheroid, shifted,
// and converted back on the WGS 84 spheroid. The array form shifts the geocentric points directly,
// so the two need not agree to the last bit.
bool EllipsoidDatum::GetGeocShiftFromWGS84(const Point3D &point, Point3D &shift) const {
  return InFrame("EllipsoidDatum::GetGeocShiftFromWGS84", 239, [&](KerrException &) {
    if (IsWGS84Datum()) {
      Set(shift, 0, 0, 0);
      return true;
    }
    const EllipsoidDatum wgs84{Spheroid()};
    Point3D geographic, shifted, geocentric;
    Geoc2Geog(point, geographic);
    bool flag = false;
    DatumShiftParametric4GeogPoints(&geographic, *this, &shifted, wgs84, 1, &flag);
    // The shifted point now refers to WGS 84, so it must be converted with that datum's spheroid;
    // using this datum's own would mix the two ellipsoids into the difference.
    wgs84.Geog2Geoc(shifted, geocentric);
    Set(shift, geocentric.get_X() - point.get_X(), geocentric.get_Y() - point.get_Y(),
        geocentric.get_Z() - point.get_Z());
    return flag;
  });
}

namespace {

// The array shifts from WGS 84: zero for a datum named WGS 84 (every flag
// true), otherwise shift(shifted) — the parametric shift of the points to
// WGS 84 — minus the points.
template <class ShiftToWgs84>
int32_t ShiftsFromWgs84(bool isWgs84, int32_t count, const Point3D *points, Point3D *shifts, bool *flags,
                        ShiftToWgs84 &&shift) {
  if (isWgs84) {
    // The copy is used for its argument checks, its flags and its count; the copied coordinates
    // are then overwritten with zeros.
    const int32_t done = CopyPoints(count, points, shifts, flags);
    for (int32_t i = 0; i < done; ++i) Set(shifts[i], 0, 0, 0);
    return done;
  }
  // The shift writes to the temporary buffer and never sees shifts, so a null there has to be
  // caught here. Null points or flags are caught by the shift's own check.
  if (count > 0 && !shifts) throw std::invalid_argument("Invalid arguments");
  // The guard keeps a negative count from turning into a huge vector size. The shift called next
  // then rejects such a count with its "Invalid arguments" report.
  std::vector<Point3D> shifted(count > 0 ? count : 0);
  const int32_t done = shift(shifted.data());
  // Needs both the shifted and the original coordinates, which is why the shift went to a separate
  // buffer.
  for (int32_t i = 0; i < count; ++i)
    Set(shifts[i], shifted[i].get_X() - points[i].get_X(), shifted[i].get_Y() - points[i].get_Y(),
        shifted[i].get_Z() - points[i].get_Z());
  return done;
}

}  // namespace

int32_t EllipsoidDatum::GetGeogShiftsFromWGS84(int32_t count, const Point3D *points, Point3D *shifts,
                                               bool *flags) const {
  return InFrame("EllipsoidDatum::GetGeogShiftsFromWGS84", 288, [&](KerrException &) {
    return ShiftsFromWgs84(IsWGS84Datum(), count, points, shifts, flags, [&](Point3D *shifted) {
      const EllipsoidDatum wgs84{Spheroid()};
      // The flags array is filled directly by the shift; only the coordinates pass through the
      // temporary buffer.
      return DatumShiftParametric4GeogPoints(points, *this, shifted, wgs84, count, flags);
    });
  });
}

int32_t EllipsoidDatum::GetGeocShiftsFromWGS84(int32_t count, const Point3D *points, Point3D *shifts,
                                               bool *flags) const {
  return InFrame("EllipsoidDatum::GetGeocShiftsFromWGS84", 338, [&](KerrException &) {
    return ShiftsFromWgs84(IsWGS84Datum(), count, points, shifts, flags, [&](Point3D *shifted) {
      const EllipsoidDatum wgs84{Spheroid()};
      // Same scheme as the geographic form, but points and differences are geocentric X, Y, Z.
      return DatumShiftParametric4GeocPoints(points, *this, shifted, wgs84, count, flags);
    });
  });
}

bool EllipsoidDatum::GetWGS84EllipsoidHeight(const Point3D &point, double &height) const {
  return InFrame("EllipsoidDatum::GetWGS84EllipsoidHeight", 373, [&](KerrException &) {
    if (IsWGS84Datum()) {
      height = point.get_Z();
      return true;
    }
    const EllipsoidDatum wgs84{Spheroid()};
    Point3D q;
    bool flag = false;
    DatumShiftParametric4GeogPoints(&point, *this, &q, wgs84, 1, &flag);
    // The whole point is shifted although only its height is kept, because the height change
    // depends on the position too.
    height = q.get_Z();
    return flag;
  });
}

int32_t EllipsoidDatum::GetWGS84EllipsoidHeights(int32_t count, const Point3D *points, double *heights,
                                                 bool *flags) const {
  return InFrame("EllipsoidDatum::GetWGS84EllipsoidHeights", 418, [&](KerrException &) -> int32_t {
    // Repeats the pattern of ShiftsFromWgs84 for an output of plain doubles. An empty request
    // returns 0 for a datum named WGS 84, while on the path below the shift raises 1030 for it.
    if (IsWGS84Datum()) {
      if (count < 1) return 0;
      if (!points || !heights || !flags) throw std::invalid_argument("Invalid arguments");
      for (int32_t i = 0; i < count; ++i) {
        heights[i] = points[i].get_Z();
        flags[i] = true;
      }
      return count;
    }
    // Tested before the shift, which knows nothing of heights and would not notice a null.
    if (count > 0 && !heights) throw std::invalid_argument("Invalid arguments");
    const EllipsoidDatum wgs84{Spheroid()};
    std::vector<Point3D> shifted(count > 0 ? count : 0);
    const int32_t done = DatumShiftParametric4GeogPoints(points, *this, shifted.data(), wgs84, count, flags);
    for (int32_t i = 0; i < count; ++i) heights[i] = shifted[i].get_Z();
    return done;
  });
}

// ---- Transformations ----
//
// The "to" forms shift this → target, the "from" forms source → this; a
// surface datum at the other end gets the opposite operation with this
// datum as its other end.

bool EllipsoidDatum::TransformGeogPointToDatum(const Datum &target, const Point3D &in, Point3D &out) const {
  // Follows the same routing as Route, but without a frame, so the copy is done directly.
  if (IsSameDatumAs(target)) {
    out = in;
    return true;
  }
  switch (target.GetDatumType()) {
    case DATUM_SURFACE: return target.TransformGeogPointFromDatum(*this, in, out);
    case DATUM_ELLIPSOID: {
      const auto *ellipsoid = dynamic_cast<const EllipsoidDatum *>(&target);
      if (!ellipsoid)
        OstraLog::CPPException<std::runtime_error>(kSource, "Unspecified function").Throw(464, "Invalid target Datum");
      bool flag = false;
      try {
        DatumShiftParametric4GeogPoints(&in, *this, &out, *ellipsoid, 1, &flag);
      } catch (...) {
        // A failed shift becomes a plain false and its report is lost to the caller. An unusable
        // target type, in contrast, still throws, because that is raised outside this try block.
        return false;
      }
      return flag;
    }
    default:
      OstraLog::CPPException<std::runtime_error>(kSource, "Unspecified function").Throw(477, "Not a valid Datum type");
  }
}

namespace {

// A single-point parametric shift whose failure is the answer false.
template <class Shift>
bool SinglePoint(Shift &&shift) {
  // Stays false until the shift has set it, so true means the point was really written. The array
  // transformations do not use this wrapper; their failures travel on to the frame in Route.
  bool flag = false;
  try {
    shift(&flag);
  } catch (...) {
    return false;
  }
  return flag;
}

}  // namespace

bool EllipsoidDatum::TransformGeocPointToDatum(const Datum &target, const Point3D &in, Point3D &out) const {
  // Exists because CopyPoints requires a flags array; its value is not read, as the copied count
  // of 1 already gives the result true.
  bool copied = false;
  return Route(
      {"EllipsoidDatum::TransformGeocPointToDatum", 522, 524}, IsSameDatumAs(target), target, 1, &in, &out, &copied,
      [&] { return target.TransformGeocPointFromDatum(*this, in, out); },
      [&](const EllipsoidDatum &e) {
        return SinglePoint([&](bool *f) { DatumShiftParametric4GeocPoints(&in, *this, &out, e, 1, f); });
      });
}

bool EllipsoidDatum::TransformGeogPointFromDatum(const Datum &source, const Point3D &in, Point3D &out) const {
  bool copied = false;
  return Route(
      {"EllipsoidDatum::TransformGeogPointFromDatum", 654, 656}, IsSameDatumAs(source), source, 1, &in, &out, &copied,
      [&] { return source.TransformGeogPointToDatum(*this, in, out); },
      [&](const EllipsoidDatum &e) {
        // The roles are swapped against the "to" form: the other datum e is the source and this
        // one the target.
        return SinglePoint([&](bool *f) { DatumShiftParametric4GeogPoints(&in, e, &out, *this, 1, f); });
      });
}

bool EllipsoidDatum::TransformGeocPointFromDatum(const Datum &source, const Point3D &in, Point3D &out) const {
  bool copied = false;
  return Route(
      {"EllipsoidDatum::TransformGeocPointFromDatum", 699, 701}, IsSameDatumAs(source), source, 1, &in, &out, &copied,
      [&] { return source.TransformGeocPointToDatum(*this, in, out); },
      [&](const EllipsoidDatum &e) {
        // Again e is the source and this datum the target, here on geocentric coordinates.
        return SinglePoint([&](bool *f) { DatumShiftParametric4GeocPoints(&in, e, &out, *this, 1, f); });
      });
}

// Unlike the single-point forms, a failed shift is not turned into a return value but reaches the
// caller as a report, here under catch number 568.
int32_t EllipsoidDatum::TransformGeogPointsToDatum(const Datum &target, int32_t count, const Point3D *in, Point3D *out,
                                                   bool *flags) const {
  return Route(
      {"EllipsoidDatum::TransformGeogPointsToDatum", 565, 568}, IsSameDatumAs(target), target, count, in, out, flags,
      [&] { return target.TransformGeogPointsFromDatum(*this, count, in, out, flags); },
      [&](const EllipsoidDatum &e) { return DatumShiftParametric4GeogPoints(in, *this, out, e, count, flags); });
}

int32_t EllipsoidDatum::TransformGeocPointsToDatum(const Datum &target, int32_t count, const Point3D *in, Point3D *out,
                                                   bool *flags) const {
  return Route(
      {"EllipsoidDatum::TransformGeocPointsToDatum", 609, 611}, IsSameDatumAs(target), target, count, in, out, flags,
      [&] { return target.TransformGeocPointsFromDatum(*this, count, in, out, flags); },
      [&](const EllipsoidDatum &e) { return DatumShiftParametric4GeocPoints(in, *this, out, e, count, flags); });
}

// On success the count comes back and flags holds one entry per point, whether the points were
// copied or shifted from e to this datum.
int32_t EllipsoidDatum::TransformGeogPointsFromDatum(const Datum &source, int32_t count, const Point3D *in,
                                                     Point3D *out, bool *flags) const {
  return Route(
      {"EllipsoidDatum::TransformGeogPointsFromDatum", 740, 742}, IsSameDatumAs(source), source, count, in, out, flags,
      [&] { return source.TransformGeogPointsToDatum(*this, count, in, out, flags); },
      [&](const EllipsoidDatum &e) { return DatumShiftParametric4GeogPoints(in, e, out, *this, count, flags); });
}

int32_t EllipsoidDatum::TransformGeocPointsFromDatum(const Datum &source, int32_t count, const Point3D *in,
                                                     Point3D *out, bool *flags) const {
  return Route(
      {"EllipsoidDatum::TransformGeocPointsFromDatum", 781, 783}, IsSameDatumAs(source), source, count, in, out, flags,
      [&] { return source.TransformGeocPointsToDatum(*this, count, in, out, flags); },
      [&](const EllipsoidDatum &e) { return DatumShiftParametric4GeocPoints(in, e, out, *this, count, flags); });
}

KPRJ_NS_END
}  // namespace OstraDatum
