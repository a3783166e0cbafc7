// Point datum shifts of the function interface: the route of
// kprj_DatumShift, the parametric and regression shifts, the shifts
// through the datum classes, and the geodetic functions that the ellipsoid
// datums share.
#include "kprj/kprj_datumshift.h"

#include "kprj/SurfaceDatum.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_nadcon.h"
#include "kprj_geocentric.h"
#include "kprj_parametricshift.h"
#include "kprj_report.h"
#include "plb/kprj_plb_internal.h"

#include "KerrException.h"
#include "kmsc.h"

#include <cfenv>
#include <cmath>
#include <memory>
#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;

namespace {

// Shifts points between datums, with x as longitude and y as latitude in radians, along a route
// chosen from the two datum types. Grid datums are reached through NAD83 and join the other kinds
// through NAD83 (DMA); parametric and regression datums meet in WGS 84. Surface datums go through
// the datum classes. A route of several steps keeps its intermediate points and spheroid in owners
// that free them on return. After each step the local report slot is tested before the next step
// uses the points. Heights are not carried from input to output.
constexpr double kRadiansPerArcSecond = 4.848136811099238e-6;

const T kGrs80[] = KTXT_T("GRS 1980");
// Grid steps take the first of these two datums, parametric and surface steps the second. Both are
// looked up on GRS 1980, so one spheroid record can serve them in turn.
const T kNad83[] = KTXT_T("NAD83");
const T kNad83Dma[] = KTXT_T("NAD83 (DMA)");
const T kWgs84[] = KTXT_T("WGS 84");

// Two null names count as the same text, a null and a real name do not.
bool SameText(const T *a, const T *b) { return a == b || (a && b && ktxt_Text_strcmp(a, b) == 0); }

const T *DatumName(const Kprj_Spheroid *s) { return s && s->datum ? s->datum->datumname.data : nullptr; }

// A missing spheroid or datum reads as KPRJ_DATUM_NONE, so the routes can branch on the type
// without testing pointers first.
int32_t TypeOf(const Kprj_Spheroid *s) { return s && s->datum ? s->datum->type : KPRJ_DATUM_NONE; }

using kprj_parametric::Normalise;

// A spheroid with its datum owned by the call.
class Owned {
 public:
  Owned() = default;
  // Copying is barred because two owners of one spheroid would free it twice.
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned() { kprj_SpheroidFree(&m_spheroid); }
  Kprj_Spheroid *get() const { return m_spheroid; }
  // Open to the routes, which move a spheroid to another owner by taking this pointer and setting
  // it to null here.
  Kprj_Spheroid *m_spheroid = nullptr;
};

// Points owned by the call.
class Points {
 public:
  Points() = default;
  Points(const Points &) = delete;
  Points &operator=(const Points &) = delete;
  ~Points() { kprj_PointsFree(&m_points); }
  bool Make(int32_t count, Kerr_ErrorReport **err) {
    // Overwrites the pointer without freeing an earlier block, so Make is to be called once per
    // object, as each route does.
    m_points = kprj_PointsCreate(count, err);
    return m_points != nullptr;
  }
  Kprj_Point *get() const { return m_points; }

 private:
  Kprj_Point *m_points = nullptr;
};

// The named spheroid of the current tables (its datum "Undefined").
bool GetSpheroid(const T *name, Owned &owned, Kerr_ErrorReport **err) {
  // Drops what the owner held, which lets a route look up a second spheroid into the same owner.
  kprj_SpheroidFree(&owned.m_spheroid);
  owned.m_spheroid = kprj_SpheroidCreate(err);
  if (!owned.m_spheroid) return false;
  kprj_SpheroidByName(nullptr, name, owned.m_spheroid, err);
  // A failed lookup shows only in *err. With a null err it would pass as success, which is why the
  // callers here hand in a slot.
  return !(err && *err);
}

// The spheroid's datum of that name; a datum the tables do not hold is a
// failure with a report, not an "Undefined" datum to shift through.
bool GetDatum(Kprj_Spheroid *spheroid, const T *spheroidName, const T *name, Kerr_ErrorReport **err) {
  // The record is created when missing and otherwise filled again, so a second call switches the
  // same spheroid to another datum.
  if (!spheroid->datum) {
    kprj_DatumInit(&spheroid->datum);
    if (!spheroid->datum) return Fail(err, KTXT_T("kprj_DatumByName"), 0, nullptr, KTXT_T("Not enough memory"));
  }
  kprj_DatumByName(nullptr, spheroidName, name, spheroid->datum, err);
  if (err && *err) return false;
  if (spheroid->datum->type == KPRJ_DATUM_NONE)
    return Fail(err, KTXT_T("kprj_DatumByName"), 0, nullptr, KTXT_T("The datum %s of %s is not in the tables"), name,
                spheroidName);
  return true;
}

// A grid datum read again by name for the calling thread (its own open
// grid file), into owned; other datums are used as given.
bool Reread(const Kprj_Spheroid *&spheroid, Owned &owned, Kerr_ErrorReport **err) {
  // Other types keep the caller's pointer, and owned stays empty.
  if (TypeOf(spheroid) != KPRJ_DATUM_GRID) return true;
  const T *sphereName = spheroid->sphereName.data;
  const T *datumName = DatumName(spheroid);
  // A slot of its own, so that a failure is seen also when the caller
  // gives none; the lookup's report is handed on unchanged.
  Slot r;
  if (!GetSpheroid(sphereName, owned, r.slot()) || !GetDatum(owned.m_spheroid, sphereName, datumName, r.slot())) {
    if (err) *err = r.release();
    return false;
  }
  // The caller's variable now points into owned, so owned must live as long as the spheroid is in
  // use.
  spheroid = owned.get();
  return true;
}

}  // namespace

// ---- Geodetic functions ----

extern "C" void kprj_Molod(const OstraDatum::DatumDMA *b, double lon, double lat, double h, double *dLon, double *dLat,
                           double *dH) {
  // Computes the standard Molodensky differences, in radians for the angles and in the unit of the
  // axis for the height. These are amounts to add to the position, not a new position.
  const double a = b->a, f = b->f, e2 = b->e2;
  const double sinLat = std::sin(lat), cosLat = std::cos(lat);
  const double sinLon = std::sin(lon), cosLon = std::cos(lon);
  // w is 1 at the equator, where rn equals a and rm equals a(1 - e2), and is smallest at the
  // poles. rn is the radius of curvature across the meridian, rm the one along it. The longitude
  // difference divides by cosLat and so grows without bound towards the poles.
  const double w = std::sqrt(1.0 - e2 * sinLat * sinLat);
  const double rn = a / w;
  const double rm = a * (1.0 - e2) / (w * w * w);
  *dLat = (b->dz * cosLat - b->dx * sinLat * cosLon - b->dy * sinLat * sinLon + b->da * rn * e2 * sinLat * cosLat / a +
           b->df * (rm / (1.0 - f) + rn * (1.0 - f)) * sinLat * cosLat) /
          (rm + h);
  *dLon = (b->dy * cosLon - b->dx * sinLon) / ((rn + h) * cosLat);
  *dH = b->dx * cosLat * cosLon + b->dy * cosLat * sinLon + b->dz * sinLat - b->da * a / rn +
        b->df * (1.0 - f) * rn * sinLat * sinLat;
}

extern "C" void kprj_Geog2Geoc(double a, double e2, double lon, double lat, double h, double *x, double *y, double *z) {
  const kprj_geocentric::Xyz p = kprj_geocentric::FromGeodetic(a, e2, lon, lat, h);
  *x = p.x;
  *y = p.y;
  *z = p.z;
}

extern "C" void kprj_Geoc2Geoc(const OstraDatum::DatumDMA *b, double x, double y, double z, double *xOut, double *yOut,
                               double *zOut, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // The coordinates arrive by value, so the outputs may be the very variables passed as inputs;
  // kprj_DatumShiftParametric calls it that way.
  switch (b->mode) {
    case 0:
      *xOut = x;
      *yOut = y;
      *zOut = z;
      return;
    case 1:
      *xOut = x + b->dx;
      *yOut = y + b->dy;
      *zOut = z + b->dz;
      return;
    // scale is the whole factor and not its difference from 1: with scale 1 and no rotations this
    // equals mode 1. The rotations are in radians and enter linearly, as suits small angles; rz of
    // 1e-6 with y of 1000000 adds 1 to x before scaling.
    case 2:
      *xOut = b->dx + b->scale * (x + b->rz * y - b->ry * z);
      *yOut = b->dy + b->scale * (y - b->rz * x + b->rx * z);
      *zOut = b->dz + b->scale * (z + b->ry * x - b->rx * y);
      return;
    // The outputs are not written in this case, so the caller must look at the report before using
    // them.
    default: Fail(err, KTXT_T("kprj_Geoc2Geoc"), 1, nullptr, KTXT_T("Invalid transformation mode"));
  }
}

// The unnamed third argument is ignored, and callers in need of a value pass 0.0.
extern "C" void kprj_Geoc2Geog(double a, double e2, double, double x, double y, double z, double *lon, double *lat,
                               double *h) {
  kprj_geocentric::ToGeodetic(a, e2, x, y, z, *lon, *lat, *h);
}

// ---- Parametric shifts ----

namespace {

// A parameter beyond the stored count reads as 0. A datum with three parameters thus supplies
// zeros for indexes 3 to 6, and one without data supplies seven zeros.
double Parameter(const Kprj_Datum *d, int i) { return d->params.data && d->params.count > i ? d->params.data[i] : 0.0; }

// The block of the shift between the parametric datums of two spheroid
// records (flattening 1 - b/a, e² as the record holds it).
OstraDatum::DatumDMA Block(const Kprj_Spheroid *s, const Kprj_Spheroid *t) {
  // Both sets are read in full, as the block describes the step from one datum to the other and
  // not from either to WGS 84.
  kprj_parametric::Seven from, to;
  for (int i = 0; i < 7; ++i) {
    from[i] = Parameter(s->datum, i);
    to[i] = Parameter(t->datum, i);
  }
  return kprj_parametric::MakeBlock(s->a, 1.0 - s->b / s->a, s->eSquared, from, t->a, 1.0 - t->b / t->a, to);
}

}  // namespace

extern "C" void kprj_DatumShiftParametric(const Kprj_Point *input, const Kprj_Spheroid *source, Kprj_Point *output,
                                          const Kprj_Spheroid *target, int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_DatumShiftParametric");
  if (!input || !output || !source || !target || count < 1)
    return static_cast<void>(Fail(err, fn, 1, nullptr, KTXT_T("Empty argument(s).")));
  if (TypeOf(source) != KPRJ_DATUM_PARAMETRIC || TypeOf(target) != KPRJ_DATUM_PARAMETRIC)
    return static_cast<void>(Fail(err, fn, 2, nullptr, KTXT_T("Wrong datum types.")));
  // Equal names mean there is no shift, so the points are copied exactly and pick up no rounding
  // from a trip through geocentric coordinates.
  if (SameText(DatumName(source), DatumName(target))) {
    kprj_PointsCopy(input, output, count, err);
    return;
  }
  // Depends on the two datums alone, so it is built once ahead of the loop.
  const OstraDatum::DatumDMA b = Block(source, target);
  // Heights are not carried: every point starts at height 0 and the
  // height computed is dropped.
  auto geocentric = [&](double lon, double lat, double h, double &lonOut, double &latOut, double &hOut) {
    double x, y, z;
    kprj_Geog2Geoc(source->a, source->eSquared, lon, lat, h, &x, &y, &z);
    // A slot for each point, so that a failure is noticed even when the caller passed no err.
    Slot r;
    kprj_Geoc2Geoc(&b, x, y, z, &x, &y, &z, r.slot());
    if (r) return Fail(err, fn, 3, r.release(), KTXT_T("Error from kprj_Geoc2Geoc"));
    kprj_Geoc2Geog(target->a, target->eSquared, 0.0, x, y, z, &lonOut, &latOut, &hOut);
    return true;
  };
  // Unlike the lambda above, this one yields differences and cannot fail. ShiftPoint receives
  // both, and they are not interchangeable.
  auto molodensky = [&](double lon, double lat, double h, double &dLon, double &dLat, double &dH) {
    kprj_Molod(&b, lon, lat, h, &dLon, &dLat, &dH);
  };
  for (int32_t i = 0; i < count; ++i) {
    double rLon, rLat, rH;
    // The results land in locals and are stored afterwards. A failure ends the call with the
    // earlier points already written and this one untouched.
    if (!kprj_parametric::ShiftPoint(b, input[i].x, input[i].y, 0.0, geocentric, molodensky, rLon, rLat, rH)) return;
    output[i].x = rLon;
    output[i].y = rLat;
  }
}

// ---- Regression shifts ----

namespace {

// One term: coefficient x U^u x V^v (arc-seconds).
struct Term {
  double coefficient;
  // Powers of U and V. They must lie in 0 to 9, because Polynomial prepares just those ten.
  int u, v;
};

struct Regression {
  const T *name;
  // These turn radians into the polynomial's variables, U = k lat + cLat and V = k lon + cLon. For
  // NAD27 (CONUS), U is 0 at 1.93731556 / 3.00000014 = 0.645772 radians, or 37 degrees north, and
  // V is 0 at 95 degrees west.
  double k, cLat, cLon;
  // Empty when the equations are not compiled in.
  std::vector<Term> lat, lon;
};

// The eight regression datums, in the order they are matched. Australian
// Geodetic 1966 and NAD27 (CONUS) carry their DMA multiple regression
// equations; the equations of the other six (DMA Technical Report 8350.2,
// Appendix D) are not compiled into this build, and a shift through them
// fails with a report.
const std::vector<Regression> &Regressions() {
  // Built on the first call, once even if several threads arrive together, and kept until the
  // program ends. Pointers to its entries therefore stay valid.
  static const std::vector<Regression> table = {
      {KTXT_T("Australian Geodetic 1966 (MRE)"),
       3.0000001398114486,
       1.41371676,
       -7.01622392,
       {{5.19238, 0, 0},
        {0.12666, 1, 0},
        {0.52309, 0, 1},
        {-0.42069, 2, 0},
        {-0.39326, 1, 1},
        {0.93484, 2, 1},
        {0.44249, 1, 2},
        {-0.30074, 1, 3},
        {1.00092, 5, 0},
        {-0.07565, 0, 6},
        {-1.42988, 9, 0},
        {-16.06639, 4, 5},
        {0.07428, 0, 9},
        {0.24256, 1, 9},
        {38.27946, 6, 7},
        {-62.06403, 7, 8},
        {89.19184, 9, 8}},
       {{4.6925, 0, 0},
        {-0.87138, 1, 0},
        {-0.50104, 0, 1},
        {0.12678, 1, 1},
        {-0.23076, 0, 2},
        {-0.61098, 2, 1},
        {-0.38064, 0, 3},
        {2.89189, 6, 0},
        {5.26013, 2, 5},
        {-2.97897, 8, 0},
        {5.43221, 3, 5},
        {-3.40748, 2, 6},
        {0.07772, 0, 8},
        {1.08514, 8, 1},
        {0.71516, 1, 8},
        {0.20185, 0, 9},
        {5.18012, 2, 8},
        {-1.72907, 3, 8},
        {-1.24329, 2, 9}}},
      {KTXT_T("Australian Geodetic 1984 (MRE)"), 3.0000001398114486, 1.41371676, -7.01622392, {}, {}},
      {KTXT_T("Campo Inchauspe (MRE)"), 8.999999846476552, 5.49778705, 10.05309632, {}, {}},
      {KTXT_T("Corrego Alegre (MRE)"), 3.0000001398114486, 0.7853982, 2.617994, {}, {}},
      {KTXT_T("European 1950 (West Europe) (MRE)"), 3.0000001398114486, -2.72271376, -0.5235988, {}, {}},
      {KTXT_T("NAD27 (Canada) (MRE)"), 3.0000001398114486, -3.1415928, 5.235988, {}, {}},
      // NAD27 in the conterminous United States: the DMA multiple
      // regression equations of NIMA TR8350.2, Appendix D (first published
      // in the supplement to DMA TR 8350.2), as (coefficient, power of U,
      // power of V) in arc-seconds.
      {KTXT_T("NAD27 (CONUS) (MRE)"),
       3.0000001398114486,
       -1.93731556,
       4.9741886,
       {{0.16984, 0, 0}, {-0.76173, 1, 0}, {0.09585, 0, 1},  {1.09919, 2, 0},   {-4.57801, 3, 0}, {-1.13239, 2, 1},
        {0.49831, 0, 3}, {-0.98399, 3, 1}, {0.12415, 1, 3},  {0.11450, 0, 4},   {27.05396, 5, 0}, {2.03449, 4, 1},
        {0.73357, 2, 3}, {-0.37548, 0, 5}, {-0.14197, 0, 6}, {-59.96555, 7, 0}, {0.07439, 0, 7},  {-4.76082, 8, 0},
        {0.03385, 0, 8}, {49.04320, 9, 0}, {-1.30575, 6, 3}, {-0.07653, 3, 9},  {0.08646, 4, 9}},
       {{-0.88437, 0, 0}, {2.05061, 0, 1},  {0.26361, 2, 0},  {-0.76804, 1, 1}, {0.13374, 0, 2},  {-1.31974, 3, 0},
        {-0.52162, 2, 1}, {-1.05853, 1, 2}, {-0.49211, 2, 2}, {2.17204, 1, 3},  {-0.06004, 0, 4}, {0.30139, 4, 1},
        {1.88585, 1, 4},  {-0.81162, 1, 5}, {-0.05183, 0, 6}, {-0.96723, 1, 6}, {-0.12948, 3, 5}, {3.41827, 9, 0},
        {-0.44507, 8, 1}, {0.18882, 1, 8},  {-0.01444, 0, 9}, {0.04794, 1, 9},  {-0.59013, 9, 3}}},
      {KTXT_T("SAD69 (MRE)"), 3.0000001398114486, 1.0471976, 3.1415928, {}, {}},
  };
  return table;
}

// Sums the terms for one position. A coefficient of 0.5 with powers 1 and 2 at u = 2, v = 3 adds
// 0.5 x 2 x 9 = 9. No terms give 0.
double Polynomial(const std::vector<Term> &terms, double u, double v) {
  double powU[10], powV[10];
  powU[0] = powV[0] = 1.0;
  // Each power is built from the one before, so a term costs two lookups instead of two power
  // calls.
  for (int i = 1; i < 10; ++i) {
    powU[i] = powU[i - 1] * u;
    powV[i] = powV[i - 1] * v;
  }
  double sum = 0;
  for (const Term &t : terms) sum += t.coefficient * powU[t.u] * powV[t.v];
  return sum;
}

}  // namespace

extern "C" void kprj_DatumShiftRegression(const Kprj_Point *input, Kprj_Point *output, int32_t count,
                                          const Ktxt_TChar *datumName, int32_t direction, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_DatumShiftRegression");
  if (!input || !output || count < 1) return static_cast<void>(Fail(err, fn, 1, nullptr, KTXT_T("Empty argument(s).")));
  const Regression *r = nullptr;
  for (const Regression &candidate : Regressions())
    if (SameText(candidate.name, datumName)) {
      r = &candidate;
      break;
    }
  // Asked only after the table has found nothing. It separates a datum known to lack a
  // transformation from a name that is not known, under the same report number.
  if (!r && kprj_plb::WithoutTransformation(datumName))
    return static_cast<void>(
        Fail(err, fn, 2, nullptr, KTXT_T("No transformation to WGS 84 is known for datum %s"), datumName));
  if (!r)
    return static_cast<void>(
        Fail(err, fn, 2, nullptr, KTXT_T("Unknown regression datum %s"), datumName ? datumName : KTXT_T("<NULL>")));
  // Without this test the empty polynomials would give 0 and the points would pass through
  // unshifted as if the shift had worked. Testing lat is enough, since the table fills both lists
  // or neither.
  if (r->lat.empty())
    return static_cast<void>(
        Fail(err, fn, 3, nullptr, KTXT_T("The regression equations of %s are not available"), datumName));
  // Direction 1 adds the correction and leads from the regression datum to WGS 84. Any other value
  // subtracts it and leads back.
  const double sign = direction == 1 ? 1.0 : -1.0;
  for (int32_t i = 0; i < count; ++i) {
    // Both values are read before the output is written, so input and output may be the same
    // array.
    const double lon = input[i].x, lat = input[i].y;
    // The way back evaluates the polynomial at the WGS 84 position it is given, without iterating,
    // so going there and back does not return exactly the starting values.
    const double u = r->k * lat + r->cLat, v = r->k * lon + r->cLon;
    // At the centre of NAD27 (CONUS), where U and V are 0, only the constant term 0.16984
    // arc-seconds remains, which is 8.234e-7 radians of latitude.
    double outLat = lat + sign * Polynomial(r->lat, u, v) * kRadiansPerArcSecond;
    double outLon = lon + sign * Polynomial(r->lon, u, v) * kRadiansPerArcSecond;
    Normalise(outLon, outLat);
    output[i].x = outLon;
    output[i].y = outLat;
  }
}

// ---- Shifts through the datum classes ----

extern "C" void kprj_DatumShift4EllipsoidSurfaceDatum(const Kprj_Point *input, const Kprj_Datum *source,
                                                      Kprj_Point *output, const Kprj_Datum *target, int32_t count,
                                                      Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("kprj_DatumShift", "kprj_DatumShift4EllipsoidSurfaceDatum");
  // Nothing thrown inside may cross the C interface, so whatever happens in here ends up in frame
  // and leaves as an ordinary report.
  try {
    // Grid and regression datums have no class in the factory below. A null datum is caught by the
    // same test before it is dereferenced.
    auto wrong = [](const Kprj_Datum *d) {
      return !d || d->type == KPRJ_DATUM_GRID || d->type == KPRJ_DATUM_REGRESSION;
    };
    if (wrong(source) || wrong(target)) frame.Throw(3101, "Invalid datum type for this function");
    auto make = [](const Kprj_Datum &d) -> std::unique_ptr<OstraDatum::Datum> {
      if (d.type == KPRJ_DATUM_PARAMETRIC) return std::make_unique<OstraDatum::EllipsoidDatum>(d);
      if (d.type == KPRJ_DATUM_SURFACE) return std::make_unique<OstraDatum::SurfaceDatum>(d);
      return nullptr;
    };
    const std::unique_ptr<OstraDatum::Datum> from = make(*source), to = make(*target);
    // A null object means a type that neither class covers, such as KPRJ_DATUM_NONE, because
    // make_unique throws when memory runs out.
    if (!from || !to) frame.Throw(3154, "No memeory");
    if (!input || !output || count < 1) frame.Throw(3171, "No momery for allocating points");
    std::vector<OstraGeometry::Point3D> in, out(static_cast<size_t>(count));
    in.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) in.emplace_back(input[i].x, input[i].y, 0.0);
    // An array of bool is needed because std::vector<bool> packs its elements and cannot supply a
    // bool pointer.
    std::unique_ptr<bool[]> flags(new bool[static_cast<size_t>(count)]);
    // One point outside the valid area fails the whole call. As the results are still in out, the
    // caller's output is left unwritten.
    if (from->TransformGeogPointsToDatum(*to, count, in.data(), out.data(), flags.get()) != count)
      frame.Throw(3188, "Some points are not inside valid area");
    for (int32_t i = 0; i < count; ++i) {
      output[i].x = out[i].get_X();
      output[i].y = out[i].get_Y();
    }
  } catch (...) {
    KerrBoundaryCatch(frame, 3200);
  }
  // A caller without err still needs the frame emptied, so the error is dropped instead of handed
  // over.
  if (!!frame) {
    if (err) frame.Assign(err);
    else frame.Clear();
  }
}

extern "C" void kprj_DatumShiftNew(const Kprj_Point *input, const Kprj_Spheroid *source, Kprj_Point *output,
                                   const Kprj_Spheroid *target, int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_DatumShiftNew");
  // Declared at function level because source and target may point into them for the rest of the
  // call.
  Owned sourceCopy, targetCopy;
  if (!Reread(source, sourceCopy, err) || !Reread(target, targetCopy, err)) return;
  const int32_t from = TypeOf(source), to = TypeOf(target);
  if (from == KPRJ_DATUM_REGRESSION || to == KPRJ_DATUM_REGRESSION)
    return static_cast<void>(Fail(err, fn, 1, nullptr, KTXT_T("Invalid datum type for this function")));
  if (from == KPRJ_DATUM_GRID && to == KPRJ_DATUM_GRID) {
    kprj_DatumShiftGrid(input, source->datum, output, target->datum, count, err);
    return;
  }
  // With this and the case above gone, exactly one side is a grid datum, and the shift needs NAD83
  // as a bridge.
  if (from != KPRJ_DATUM_GRID && to != KPRJ_DATUM_GRID) {
    kprj_DatumShift4EllipsoidSurfaceDatum(input, source->datum, output, target->datum, count, err);
    return;
  }
  Slot r;
  Points temporary;
  Owned middle;
  if (!temporary.Make(count, r.slot()))
    return static_cast<void>(Fail(err, fn, 1, r.release(), KTXT_T("Cannot create space")));
  if (!GetSpheroid(kGrs80, middle, r.slot()))
    return static_cast<void>(Fail(err, fn, 2, r.release(), KTXT_T("Cannot get spheroid by name")));
  if (from == KPRJ_DATUM_GRID) {
    if (!GetDatum(middle.get(), kGrs80, kNad83, r.slot()))
      return static_cast<void>(Fail(err, fn, 3, r.release(), KTXT_T("Cannot get datum by name")));
    kprj_DatumShiftGrid(input, source->datum, temporary.get(), middle.get()->datum, count, r.slot());
    if (r) return static_cast<void>(Fail(err, fn, 4, r.release(), KTXT_T("Cannot do parametric shift")));
    // The same record is switched from NAD83 to NAD83 (DMA) and the points are taken over as they
    // stand, so the two datums are treated as coinciding.
    if (!GetDatum(middle.get(), kGrs80, kNad83Dma, r.slot()))
      return static_cast<void>(Fail(err, fn, 5, r.release(), KTXT_T("Cannot get datum by name")));
    // The last step writes straight to the caller's err, so its report arrives without one from
    // this function around it.
    kprj_DatumShift4EllipsoidSurfaceDatum(temporary.get(), middle.get()->datum, output, target->datum, count, err);
    return;
  }
  // The mirror of the branch above: the datum classes lead to NAD83 (DMA) first, and the grid step
  // leaves from NAD83.
  if (!GetDatum(middle.get(), kGrs80, kNad83Dma, r.slot()))
    return static_cast<void>(Fail(err, fn, 3, r.release(), KTXT_T("Cannot get datum by name")));
  kprj_DatumShift4EllipsoidSurfaceDatum(input, source->datum, temporary.get(), middle.get()->datum, count, r.slot());
  if (r) return static_cast<void>(Fail(err, fn, 4, r.release(), KTXT_T("Cannot do parametric shift")));
  if (!GetDatum(middle.get(), kGrs80, kNad83, r.slot()))
    return static_cast<void>(Fail(err, fn, 5, r.release(), KTXT_T("Cannot get datum by name")));
  kprj_DatumShiftGrid(temporary.get(), middle.get()->datum, output, target->datum, count, err);
}

// ---- The route ----

extern "C" void kprj_DatumShift(const Kprj_Point *input, const Kprj_Spheroid *source, Kprj_Point *output,
                                const Kprj_Spheroid *target, int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_DatumShift");
  Owned sourceCopy, targetCopy;
  // Done before the types are read, since the steps below must use the re-read grid datums and not
  // the caller's.
  if (!Reread(source, sourceCopy, err) || !Reread(target, targetCopy, err)) return;
  const int32_t from = TypeOf(source), to = TypeOf(target);
  Slot r;
  Points temporary;
  Owned middle;
  // Each step: false ends the route with (number, message) over the step's
  // report.
  auto fail = [&](int32_t number, const T *message) { return Fail(err, fn, number, r.release(), message); };
  auto space = [&](int32_t number) {
    return temporary.Make(count, r.slot()) || fail(number, KTXT_T("Cannot create space"));
  };
  auto spheroid = [&](const T *name, int32_t number) {
    return GetSpheroid(name, middle, r.slot()) || fail(number, KTXT_T("Cannot get spheroid by name"));
  };
  auto datum = [&](const T *spheroidName, const T *name, int32_t number) {
    return GetDatum(middle.get(), spheroidName, name, r.slot()) || fail(number, KTXT_T("Cannot get datum by name"));
  };
  // Replaces whatever middle held. A route that still needs the earlier spheroid must move it to
  // another owner first.
  auto wgs84 = [&](int32_t number) {
    return (GetSpheroid(kWgs84, middle, r.slot()) && GetDatum(middle.get(), kWgs84, kWgs84, r.slot())) ||
           fail(number, KTXT_T("Cannot get spheroid by name"));
  };
  // The shifts return nothing, so their success is read from the slot: an empty one means carry
  // on.
  auto step = [&](int32_t number, const T *message) { return !r || fail(number, message); };

  if (from == KPRJ_DATUM_SURFACE) {
    kprj_DatumShiftNew(input, source, output, target, count, err);
    return;
  }
  if (from == KPRJ_DATUM_PARAMETRIC) {
    if (to == KPRJ_DATUM_PARAMETRIC) {
      kprj_DatumShiftParametric(input, source, output, target, count, r.slot());
    } else if (to == KPRJ_DATUM_GRID) {
      // The order matters: middle needs its spheroid before a datum can be set in it, and the
      // parametric step needs NAD83 (DMA) there as its target.
      if (!space(1) || !spheroid(kGrs80, 2) || !datum(kGrs80, kNad83Dma, 3)) return;
      kprj_DatumShiftParametric(input, source, temporary.get(), middle.get(), count, r.slot());
      if (!step(4, KTXT_T("Cannot do parametric shift")) || !datum(kGrs80, kNad83, 5)) return;
      kprj_DatumShiftGrid(temporary.get(), middle.get()->datum, output, target->datum, count, r.slot());
    } else if (to == KPRJ_DATUM_SURFACE) {
      kprj_DatumShiftNew(input, source, output, target, count, r.slot());
    } else {
      // A target without a datum lands here too. It fails in the regression step, where no entry
      // matches its null name.
      if (!space(6) || !wgs84(7)) return;
      kprj_DatumShiftParametric(input, source, temporary.get(), middle.get(), count, r.slot());
      if (!step(8, KTXT_T("Cannot do parametric shift"))) return;
      kprj_DatumShiftRegression(temporary.get(), output, count, DatumName(target), 0, r.slot());
    }
    // The result is not needed; the call is there to wrap the report of whichever shift came last
    // in the branches above.
    step(9, KTXT_T("Datum Shift Failed."));
    return;
  }
  if (from == KPRJ_DATUM_GRID) {
    if (to == KPRJ_DATUM_PARAMETRIC) {
      if (!space(10) || !spheroid(kGrs80, 11) || !datum(kGrs80, kNad83, 12)) return;
      kprj_DatumShiftGrid(input, source->datum, temporary.get(), middle.get()->datum, count, r.slot());
      // The grid step has to be finished before middle is switched, because its target datum is
      // the one being overwritten.
      if (!step(13, KTXT_T("Cannot do grid datum shift")) || !datum(kGrs80, kNad83Dma, 14)) return;
      kprj_DatumShiftParametric(temporary.get(), middle.get(), output, target, count, r.slot());
    } else if (to == KPRJ_DATUM_GRID) {
      kprj_DatumShiftGrid(input, source->datum, output, target->datum, count, r.slot());
    } else if (to == KPRJ_DATUM_SURFACE) {
      kprj_DatumShiftNew(input, source, output, target, count, r.slot());
    } else {
      if (!spheroid(kGrs80, 15) || !datum(kGrs80, kNad83, 16)) return;
      // The output array serves as a second intermediate buffer: grid to output, parametric to
      // temporary, regression back to output. If a later step fails, output holds points of an
      // intermediate datum.
      kprj_DatumShiftGrid(input, source->datum, output, middle.get()->datum, count, r.slot());
      if (!step(17, KTXT_T("Cannot do grid datum shift")) || !datum(kGrs80, kNad83Dma, 18)) return;
      // The NAD83 (DMA) spheroid is the parametric source of the next step.
      Owned nad83;
      nad83.m_spheroid = middle.m_spheroid;
      // Without this the next lookup into middle would free the spheroid that nad83 now owns,
      // while the parametric step still reads it.
      middle.m_spheroid = nullptr;
      if (!space(19) || !wgs84(20)) return;
      kprj_DatumShiftParametric(output, nad83.get(), temporary.get(), middle.get(), count, r.slot());
      if (!step(21, KTXT_T("Cannot do the parametric shift"))) return;
      kprj_DatumShiftRegression(temporary.get(), output, count, DatumName(target), 0, r.slot());
    }
    step(22, KTXT_T("Datum Shift Failed."));
    return;
  }
  // A regression source (or none).
  if (to == KPRJ_DATUM_SURFACE)
    return static_cast<void>(Fail(err, fn, 34, nullptr, KTXT_T("No datum shift from %s to a surface datum"),
                                  DatumName(source) ? DatumName(source) : KTXT_T("<NULL>")));
  // The three routes below each need one intermediate array, so it is made once for them all.
  if (!space(23)) return;
  if (to == KPRJ_DATUM_PARAMETRIC) {
    kprj_DatumShiftRegression(input, temporary.get(), count, DatumName(source), 1, r.slot());
    if (!step(24, KTXT_T("Cannot do forward regression")) || !wgs84(25)) return;
    kprj_DatumShiftParametric(temporary.get(), middle.get(), output, target, count, r.slot());
  } else if (to == KPRJ_DATUM_GRID) {
    // Again output holds the points halfway, here in WGS 84, and temporary takes them in NAD83
    // (DMA) before the grid step.
    kprj_DatumShiftRegression(input, output, count, DatumName(source), 1, r.slot());
    if (!step(26, KTXT_T("Cannot do forward regression")) || !wgs84(27)) return;
    Owned wgs;
    // The WGS 84 spheroid moves to its own owner, because middle is about to be filled with GRS
    // 1980 and the parametric step needs both at once.
    wgs.m_spheroid = middle.m_spheroid;
    middle.m_spheroid = nullptr;
    if (!spheroid(kGrs80, 28) || !datum(kGrs80, kNad83Dma, 29)) return;
    kprj_DatumShiftParametric(output, wgs.get(), temporary.get(), middle.get(), count, r.slot());
    if (!step(30, KTXT_T("Datum Shift Error")) || !datum(kGrs80, kNad83, 31)) return;
    kprj_DatumShiftGrid(temporary.get(), middle.get()->datum, output, target->datum, count, r.slot());
  } else {
    // Between two regression datums no spheroid is looked up, since the polynomials work on the
    // angles alone: the source's correction is added to reach WGS 84, then the target's is
    // subtracted.
    kprj_DatumShiftRegression(input, temporary.get(), count, DatumName(source), 1, r.slot());
    if (!step(32, KTXT_T("Cannot do forward regression"))) return;
    kprj_DatumShiftRegression(temporary.get(), output, count, DatumName(target), 0, r.slot());
  }
  step(33, KTXT_T("Datum Shift Error."));
}
