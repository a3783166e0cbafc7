// Anchored local space rectangular projection (number 53): a tangent-plane
// frame at an anchor given by longitude, latitude and height, turned by a
// rotation angle; x and y are east and north at the anchor and the third
// coordinate the height above the anchor's tangent plane.
#include "kprj_contract.h"
#include "kprj_geocentric.h"

namespace {

using kprj_contract::Step;

// Everything the conversions need, computed once by Fill. The angles are in radians, (x0, y0, z0)
// is the geocentric anchor, and u1, u2, u3 are the unit axes of the local frame in geocentric
// coordinates.
struct LsrBlock {
  double a, e2;
  double lon, lat, h;
  double theta;
  double x0, y0, z0;
  double u1[3], u2[3], u3[3];
  double sinTheta, cosTheta;
  double ax, ay, az;
};
// Pins the layout to plain doubles without padding: 2 + 3 + 1 + 3 + 9 + 2 + 3 = 23. A new field
// has to change this number as well.
static_assert(sizeof(LsrBlock) == 23 * sizeof(double));

// Local coordinates of geocentric Q.
inline void Local(const LsrBlock &b, double qx, double qy, double qz, double &x, double &y, double &up) {
  const double dx = qx - b.x0, dy = qy - b.y0, dz = qz - b.z0;
  const double e = dx * b.u1[0] + dy * b.u1[1] + dz * b.u1[2];
  const double n = dx * b.u2[0] + dy * b.u2[1] + dz * b.u2[2];
  up = dx * b.u3[0] + dy * b.u3[1] + dz * b.u3[2];
  // u1 and u2 already contain the turn by theta, and this step turns back, so x and y come out as
  // east and north for any theta. With theta at 90 degrees u1 points north and u2 west; a point
  // 100 to the east gives e = 0 and n = -100, hence x = 100 and y = 0.
  x = e * b.cosTheta - n * b.sinTheta;
  y = n * b.cosTheta + e * b.sinTheta;
}

// Geocentric point of local (x, y, up).
inline kprj_geocentric::Xyz Geocentric(const LsrBlock &b, double x, double y, double up) {
  // The exact reverse of the turn in Local; the two must change together, or a point no longer
  // returns to where it started. For theta at 90 degrees, x = 100 and y = 0 give e = 0 and n =
  // -100, which along u2 is 100 to the east again.
  const double e = x * b.cosTheta + y * b.sinTheta;
  const double n = y * b.cosTheta - x * b.sinTheta;
  return {b.x0 + e * b.u1[0] + n * b.u2[0] + up * b.u3[0], b.y0 + e * b.u1[1] + n * b.u2[1] + up * b.u3[1],
          b.z0 + e * b.u1[2] + n * b.u2[2] + up * b.u3[2]};
}

struct AnchoredLSR {
  using Block = LsrBlock;
  static constexpr int32_t kNumber = 53;
  // Fill reads up to v[7] without checking the count itself, so at least eight values have to be
  // present.
  static constexpr int32_t kMinCount = 8;
  static constexpr bool kHasCheck = false;
  static constexpr bool kHas3D = true;
  // The same four positions that Fill reads: longitude, latitude, height and rotation of the
  // anchor.
  static constexpr int32_t kCompared[] = {4, 5, 6, 7};
  static constexpr const Ktxt_TChar *kInit = KTXT_T("kprj_AnchoredLSRInit");
  static constexpr const Ktxt_TChar *kFromLL = KTXT_T("kprj_AnchoredLSRFromLL");
  static constexpr const Ktxt_TChar *kToLL = KTXT_T("kprj_AnchoredLSRToLL");
  static constexpr const Ktxt_TChar *kCopy = KTXT_T("kprj_AnchoredLSRCopyParameters");
  static constexpr const Ktxt_TChar *kEqual = KTXT_T("kprj_AnchoredLSRProParametersEqual");

  static bool Fill(const Kprj_ProParameters &p, const Kprj_Spheroid &s, Block &b, Kerr_ErrorReport **) {
    const double *v = p.proParams.data;
    b.a = s.a;
    b.e2 = kprj_contract::EccentricitySquared(s);
    b.lon = v[4];
    b.lat = v[5];
    b.h = v[6];
    b.theta = v[7];
    b.sinTheta = std::sin(b.theta);
    b.cosTheta = std::cos(b.theta);
    const auto anchor = kprj_geocentric::FromGeodetic(b.a, b.e2, b.lon, b.lat, b.h);
    b.x0 = anchor.x;
    b.y0 = anchor.y;
    b.z0 = anchor.z;
    const double sl = std::sin(b.lon), cl = std::cos(b.lon), sp = std::sin(b.lat), cp = std::cos(b.lat);
    const double st = b.sinTheta, ct = b.cosTheta;
    // u1 is east times cos(theta) plus north times sin(theta), and u2 is north times cos(theta)
    // minus east times sin(theta). At longitude, latitude and theta 0 this gives u1 = (0, 1, 0),
    // u2 = (0, 0, 1) and u3 = (1, 0, 0).
    b.u1[0] = -sl * ct - cl * sp * st;
    b.u1[1] = cl * ct - sl * sp * st;
    b.u1[2] = cp * st;
    b.u2[0] = sl * st - cl * sp * ct;
    b.u2[1] = -sl * sp * ct - cl * st;
    b.u2[2] = cp * ct;
    // The ellipsoid normal at the anchor, which on a flattened ellipsoid is not quite the
    // direction from the earth's centre.
    b.u3[0] = cp * cl;
    b.u3[1] = cp * sl;
    b.u3[2] = sp;
    // The same numbers as x0, y0, z0, but used by Inverse as a direction: the vector from the
    // earth's centre to the anchor.
    b.ax = anchor.x;
    b.ay = anchor.y;
    b.az = anchor.z;
    return true;
  }

  // Takes the point at height 0 and drops its distance from the plane, which is why Inverse has to
  // search for the ground again.
  static Step Forward(const Block &b, double lon, double lat, Kprj_Point &out, Kerr_ErrorReport **) {
    const auto q = kprj_geocentric::FromGeodetic(b.a, b.e2, lon, lat, 0.0);
    double up;
    Local(b, q.x, q.y, q.z, out.x, out.y, up);
    return Step::Done;
  }

  // The plane point lies on the ellipsoid: follow the line through it
  // along the anchor's direction to the ground, nearest crossing first.
  static Step Inverse(const Block &b, double x, double y, Kprj_Point &out, Kerr_ErrorReport **) {
    // Puts p + t * (ax, ay, az) into the ellipsoid equation, which gives qa * t^2 + qb * t + qc =
    // 0. On a sphere with the anchor on its surface, x = y = 0 gives qa = 1, qb = 2, qc = 0 and
    // the roots -2 and 0; the smaller step, 0, is the anchor itself.
    const auto p = Geocentric(b, x, y, 0.0);
    const double a2 = b.a * b.a, b2 = a2 * (1.0 - b.e2);
    const double qa = (b.ax * b.ax + b.ay * b.ay) / a2 + b.az * b.az / b2;
    const double qb = 2.0 * (b.ax * p.x + b.ay * p.y) / a2 + 2.0 * b.az * p.z / b2;
    const double qc = (p.x * p.x + p.y * p.y) / a2 + p.z * p.z / b2 - 1.0;
    const double d = qb * qb - 4.0 * qa * qc;
    // The line passes beside the ellipsoid. On a sphere of radius R, x = 2R gives qc = 4 and d = 4
    // - 16 = -12.
    if (d < 0.0) return Step::Missed;
    const double root = std::sqrt(d);
    const double t1 = (-root - qb) / (2.0 * qa), t2 = (root - qb) / (2.0 * qa);
    const double t = std::fabs(t1) > std::fabs(t2) ? t2 : t1;
    const double gx = p.x + t * b.ax - b.x0, gy = p.y + t * b.ay - b.y0, gz = p.z + t * b.az - b.z0;
    // Only the crossing's height over the plane is kept. The point is then rebuilt from the given
    // x and y, since the search line is not exactly parallel to u3.
    const double up = gx * b.u3[0] + gy * b.u3[1] + gz * b.u3[2];
    const auto q = Geocentric(b, x, y, up);
    double h;
    kprj_geocentric::ToGeodetic(b.a, b.e2, q.x, q.y, q.z, out.x, out.y, h);
    return Step::Done;
  }

  // Keeps the distance from the plane as up, so no ground search is needed on the way back. The
  // anchor at its own height gives 0, 0, 0.
  static Step Forward3D(const Block &b, double lon, double lat, double h, Kprj_Point &out, double &up,
                        Kerr_ErrorReport **) {
    const auto q = kprj_geocentric::FromGeodetic(b.a, b.e2, lon, lat, h);
    Local(b, q.x, q.y, q.z, out.x, out.y, up);
    return Step::Done;
  }

  static Step Inverse3D(const Block &b, double x, double y, double z, Kprj_Point &out, double &h, Kerr_ErrorReport **) {
    const auto q = Geocentric(b, x, y, z);
    kprj_geocentric::ToGeodetic(b.a, b.e2, q.x, q.y, q.z, out.x, out.y, h);
    return Step::Done;
  }
};

// The names under which the one-point forms report.
struct GeocentricNames : AnchoredLSR {
  // Hides the inherited names, so the shared argument check reports the 3D ones; everything else
  // comes from AnchoredLSR.
  static constexpr const Ktxt_TChar *kFromLL = KTXT_T("kprj_AnchoredLSRFromLL3D");
  static constexpr const Ktxt_TChar *kToLL = KTXT_T("kprj_AnchoredLSRToLL3D");
};

}  // namespace

extern "C" Kprj_MapProjection *kprj_AnchoredLSRInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                    Kerr_ErrorReport **err) {
  return kprj_contract::Init<AnchoredLSR>(context, parameters, err);
}

extern "C" void kprj_AnchoredLSRFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                       Kerr_ErrorReport **err) {
  kprj_contract::FromLL<AnchoredLSR>(in, block, out, count, err);
}

extern "C" void kprj_AnchoredLSRToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                     Kerr_ErrorReport **err) {
  kprj_contract::ToLL<AnchoredLSR>(in, block, out, count, err);
}

extern "C" void kprj_AnchoredLSRFromLL3D(const Kprj_Point *in, const double *heightsIn, void *block, Kprj_Point *out,
                                         double *heightsOut, int32_t count, Kerr_ErrorReport **err) {
  kprj_contract::FromLL3D<AnchoredLSR>(in, heightsIn, block, out, heightsOut, count, err);
}

extern "C" void kprj_AnchoredLSRToLL3D(const Kprj_Point *in, const double *heightsIn, void *block, Kprj_Point *out,
                                       double *heightsOut, int32_t count, Kerr_ErrorReport **err) {
  kprj_contract::ToLL3D<AnchoredLSR>(in, heightsIn, block, out, heightsOut, count, err);
}

extern "C" void *kprj_AnchoredLSRCopyParameters(const void *source, void *target, Kerr_ErrorReport **err) {
  return kprj_contract::CopyParameters<AnchoredLSR>(source, target, err);
}

extern "C" int32_t kprj_AnchoredLSRProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                      Kerr_ErrorReport **err) {
  return kprj_contract::ProParametersEqual<AnchoredLSR>(a, b, err);
}

// The one-point forms report under the names of the 3D conversions.
extern "C" void kprj_AnchoredLSRFromGeocentric(const void *block, Kprj_Point *out, const Kprj_Point *geocentricXY,
                                               Kerr_ErrorReport **err, double z, double *height) {
  if (err) *err = nullptr;
  // Nothing is written when the check fails. The block is then read as an LsrBlock, so it must be
  // one that was filled for this projection.
  if (!kprj_contract::CheckConversion<GeocentricNames, true>(block, geocentricXY, out, err)) return;
  double up;
  // The coordinates go in by value, so out may be the same point as geocentricXY.
  Local(*static_cast<const LsrBlock *>(block), geocentricXY->x, geocentricXY->y, z, out->x, out->y, up);
  if (height) *height = up;
}

extern "C" void kprj_AnchoredLSRToGeocentric(const void *block, const Kprj_Point *in, Kprj_Point *geocentricXY,
                                             Kerr_ErrorReport **err, double height, double *z) {
  if (err) *err = nullptr;
  if (!kprj_contract::CheckConversion<GeocentricNames, false>(block, in, geocentricXY, err)) return;
  // A height of 0 means a point on the tangent plane, not on the ellipsoid. The result is complete
  // before anything is stored, so in and geocentricXY may be the same point.
  const auto q = Geocentric(*static_cast<const LsrBlock *>(block), in->x, in->y, height);
  geocentricXY->x = q.x;
  geocentricXY->y = q.y;
  if (z) *z = q.z;
}
