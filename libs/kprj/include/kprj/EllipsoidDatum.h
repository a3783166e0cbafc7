// The ellipsoid datum: a base spheroid and seven parameters that take the
// datum's geocentric frame to WGS 84 (whose parameters are all 0). With
// s = 1 + ScaleChange a geocentric point of the datum is on WGS 84
//
//   X84 = TransX + s (X + RotationZ Y - RotationY Z)
//   Y84 = TransY + s (-RotationZ X + Y + RotationX Z)
//   Z84 = TransZ + s (RotationY X - RotationX Y + Z)
//
// (the coordinate-frame convention; rotations in radians, scale change as a
// plain fraction, taken as they are).
//
// A shift between two ellipsoid datums goes in one step with differenced
// parameters (DatumDMA). Mode 2 (a rotation or the scale differs) takes
// every point through geocentric coordinates and the seven-parameter step.
// Modes 0 and 1 use the standard Molodensky formulae for |latitude| up to
// 1.55247 rad and the exact geocentric route from 1.55422 rad, blending the
// two linearly in between; every geographic result is then folded back
// into latitude [-pi/2, pi/2] and longitude [-pi, pi]. Work against a
// surface datum is handed to that datum with this datum as the other end.
//
// Failures are reported through a KerrException frame (source
// "EllipsoidDatum", function "EllipsoidDatum::<operation>") whose report
// numbers are part of the interface; see EllipsoidDatum.cpp.
#ifndef KPRJ_ELLIPSOIDDATUM_H
#define KPRJ_ELLIPSOIDDATUM_H

#include "kprj/Datum.h"

namespace OstraDatum {
KPRJ_NS_BEGIN

// The parameter block of one shift from a source to a target ellipsoid
// datum; the point shifts of the function interface use the same layout.
struct DatumDMA {
  double a;   // semi-major axis of the source spheroid
  double f;   // flattening of the source spheroid
  double dx;  // source TransX - target TransX
  double dy;
  double dz;
  double rx;  // source RotationX - target RotationX
  double ry;
  double rz;
  double scale;  // (source ScaleChange + 1) / (target ScaleChange + 1), exactly 1 when equal
  int32_t mode;  // 0 identity, 1 translation only, 2 seven parameters
  double da;     // target a - source a
  double df;     // target flattening - source flattening
  double e2;     // first eccentricity squared of the source spheroid
};

class KPRJ_API EllipsoidDatum : public Datum {
 public:
  // WGS 84 with all seven parameters 0.
  EllipsoidDatum() = default;
  // The spheroid with all seven parameters 0; unnamed, default extent.
  explicit EllipsoidDatum(const Spheroid &spheroid);
  EllipsoidDatum(const EllipsoidDatum &other) = default;
  // From a parametric datum record: the seven parameters as they are, the
  // spheroid of the current context's table whose datum list holds the
  // record's datum name. The datum itself stays unnamed, with the default
  // extent. Throws a KerrException frame: 81 "It is not a right type for
  // ellipsoid datum", 59 "Not a legal parametric datum" (not 7 values), 70
  // the spheroid record could not be made, 76 the spheroid lookup failed;
  // each wrapped in report 83.
  explicit EllipsoidDatum(const Kprj_Datum &record);
  ~EllipsoidDatum() override;
  EllipsoidDatum &operator=(const EllipsoidDatum &other);

  // RotationX, Y, Z, ScaleChange, TransX, Y, Z exactly equal, then equal
  // extents, identities and base spheroids.
  bool operator==(const EllipsoidDatum &other) const;
  bool operator!=(const EllipsoidDatum &other) const { return !(*this == other); }
  bool operator==(const Datum &other) const override;
  using Datum::operator!=;
  Datum *Clone() const override;

  bool ConvertPointFromGeogToGeoc(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out) const override;
  bool ConvertPointFromGeocToGeog(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out) const override;
  int32_t ConvertPointsFromGeogToGeoc(int32_t count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out,
                                      bool *flags) const override;
  int32_t ConvertPointsFromGeocToGeog(int32_t count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out,
                                      bool *flags) const override;

  // A datum named "WGS 84" in any letter case answers at once (zero shifts,
  // its own heights); any other shifts to an unnamed WGS 84 datum.
  bool GetGeogShiftFromWGS84(const OstraGeometry::Point3D &point, OstraGeometry::Point3D &shift) const override;
  bool GetGeocShiftFromWGS84(const OstraGeometry::Point3D &point, OstraGeometry::Point3D &shift) const override;
  int32_t GetGeogShiftsFromWGS84(int32_t count, const OstraGeometry::Point3D *points, OstraGeometry::Point3D *shifts,
                                 bool *flags) const override;
  int32_t GetGeocShiftsFromWGS84(int32_t count, const OstraGeometry::Point3D *points, OstraGeometry::Point3D *shifts,
                                 bool *flags) const override;
  bool GetWGS84EllipsoidHeight(const OstraGeometry::Point3D &point, double &height) const override;
  int32_t GetWGS84EllipsoidHeights(int32_t count, const OstraGeometry::Point3D *points, double *heights,
                                   bool *flags) const override;

  // The same datum (see Datum::IsSameDatumAs) copies the points; a surface
  // datum at the other end does the work; another ellipsoid datum is
  // reached by the parametric shift. Single forms give false when the shift
  // fails; array forms throw its frame.
  bool TransformGeogPointToDatum(const Datum &target, const OstraGeometry::Point3D &in,
                                 OstraGeometry::Point3D &out) const override;
  bool TransformGeocPointToDatum(const Datum &target, const OstraGeometry::Point3D &in,
                                 OstraGeometry::Point3D &out) const override;
  int32_t TransformGeogPointsToDatum(const Datum &target, int32_t count, const OstraGeometry::Point3D *in,
                                     OstraGeometry::Point3D *out, bool *flags) const override;
  int32_t TransformGeocPointsToDatum(const Datum &target, int32_t count, const OstraGeometry::Point3D *in,
                                     OstraGeometry::Point3D *out, bool *flags) const override;
  bool TransformGeogPointFromDatum(const Datum &source, const OstraGeometry::Point3D &in,
                                   OstraGeometry::Point3D &out) const override;
  bool TransformGeocPointFromDatum(const Datum &source, const OstraGeometry::Point3D &in,
                                   OstraGeometry::Point3D &out) const override;
  int32_t TransformGeogPointsFromDatum(const Datum &source, int32_t count, const OstraGeometry::Point3D *in,
                                       OstraGeometry::Point3D *out, bool *flags) const override;
  int32_t TransformGeocPointsFromDatum(const Datum &source, int32_t count, const OstraGeometry::Point3D *in,
                                       OstraGeometry::Point3D *out, bool *flags) const override;

  DatumType GetDatumType() const override { return DATUM_ELLIPSOID; }

  double getTransX() const { return m_transX; }
  void setTransX(double v) { m_transX = v; }
  double getTransY() const { return m_transY; }
  void setTransY(double v) { m_transY = v; }
  double getTransZ() const { return m_transZ; }
  void setTransZ(double v) { m_transZ = v; }
  double getRotationX() const { return m_rotationX; }
  void setRotationX(double v) { m_rotationX = v; }
  double getRotationY() const { return m_rotationY; }
  void setRotationY(double v) { m_rotationY = v; }
  double getRotationZ() const { return m_rotationZ; }
  void setRotationZ(double v) { m_rotationZ = v; }
  double getScaleChange() const { return m_scaleChange; }
  void setScaleChange(double v) { m_scaleChange = v; }

 protected:
  // Geographic to geocentric on the base spheroid.
  void Geog2Geoc(double lon, double lat, double h, double *x, double *y, double *z) const;
  bool Geog2Geoc(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out) const;
  // Geocentric to geographic on the base spheroid (Bowring's closed form).
  void Geoc2Geog(double x, double y, double z, double *lon, double *lat, double *h) const;
  bool Geoc2Geog(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out) const;
  // The geocentric step of a shift block.
  void Geoc2Geoc(const DatumDMA *block, double x, double y, double z, double *xOut, double *yOut, double *zOut) const;
  // The standard Molodensky differences on the block's source ellipsoid.
  void Molod(const DatumDMA *block, double lon, double lat, double h, double *dLon, double *dLat, double *dH) const;
  // The parameter block of a shift from source to target.
  static DatumDMA MakeShiftBlock(const EllipsoidDatum &source, const EllipsoidDatum &target);
  // Shift count points from source to target (the object called on plays
  // no part). Throws a frame: 1030 / 1334 "Invalid arguments" for null
  // arrays or a count below 1, wrapped in 1210 / 1424.
  int32_t DatumShiftParametric4GeogPoints(const OstraGeometry::Point3D *in, const EllipsoidDatum &source,
                                          OstraGeometry::Point3D *out, const EllipsoidDatum &target, int32_t count,
                                          bool *flags) const;
  int32_t DatumShiftParametric4GeocPoints(const OstraGeometry::Point3D *in, const EllipsoidDatum &source,
                                          OstraGeometry::Point3D *out, const EllipsoidDatum &target, int32_t count,
                                          bool *flags) const;
  // The name equals "WGS 84" ignoring case; an unnamed datum is not WGS 84.
  bool IsWGS84Datum() const;

 private:
  double m_transX = 0;
  double m_transY = 0;
  double m_transZ = 0;
  double m_rotationX = 0;
  double m_rotationY = 0;
  double m_rotationZ = 0;
  double m_scaleChange = 0;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
