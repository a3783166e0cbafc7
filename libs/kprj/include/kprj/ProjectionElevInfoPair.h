// The transformation of 3D points (x, y, elevation) between two coordinate
// reference systems, each described by a map projection object, the name
// of its map units and an optional elevation record.
//
// ProjectionElevInfo is one side: owned copies of the three descriptions
// (a projection of another kind is converted to the native kind when it
// can be), the metres or radians of one map unit, the metres of one
// elevation unit and the elevation sign (-1 for depths), a case code, an
// ElevationInfo built from the record, and the side's horizontal and
// vertical datums from the datum catalogue. The horizontal datum is the
// catalogue's datum of the projection spheroid's datum name, or, when that
// name is empty or "Undefined", of the spheroid's own name (the
// datum-from-spheroid flag then says so). Case codes:
//   0 no units, no elevation      10 no units, with elevation
//   1 units without projection    2 units without projection, elevation
//   7 anchored local frame (native projection 53) without elevation
//   8 anchored local frame whose vertical datum is "<Anchor Point>"
//   9 anchored local frame with another elevation, or a projection with
//     elevation that is not case 4
//   3 / 5 another projection without elevation, angular / linear units
//   4 another projection with angular units and an elevation whose
//     vertical datum is the projection's datum (names ignoring case)
//
// ProjectionElevInfoPair decides once what a transformation needs and
// moves points in either direction (forward: source to target). x and y
// are in a side's map units, z in its elevation units. The case of a call:
// unknown (projections, elevations or units not comparable), Cartesian
// (units without projection on both sides: scaling), same projection
// (scaling and the height step), other (reprojection through geographic
// coordinates with the horizontal datum shift, then the height step), and
// the anchored local frame case. The height step copies z for equal
// elevations, scales it for equal vertical datum names and otherwise
// converts it through the sides' ElevationInfo objects at the point's
// geographic position. A point succeeds only when its datum shift and its
// height step both succeed; a point whose datum shift failed keeps its
// unshifted position. Points without a comparable description relate only
// after AllowUnknownToRelate(true).
//
// An anchored local frame side whose spheroid's datum cannot shift heights
// is replaced, for the rest of the transformation, by a geographic side on
// its spheroid (radians, metres of height above the datum named after the
// spheroid); an auxiliary pair between the replacement(s) and the other
// side carries the heights into its datum shifts.
//
// Nothing is thrown: failures are logged through KerrException frames of
// sources "ProjectionElevInfo" and "ProjectionElevInfoPair" ("Invalid
// units", "Unexpected projection type", "Unexpected case", "Datum is not
// specified") and the points concerned fail. Once set up (construction and
// AllowUnknownToRelate), a pair may transform from several threads at once,
// in either direction, without a lock of its own: the datums and their
// shift surfaces answer concurrent calls (SurfaceDatum.h, ShiftSurface.h).
#ifndef KPRJ_PROJECTIONELEVINFOPAIR_H
#define KPRJ_PROJECTIONELEVINFOPAIR_H

#include "kprj/Datum.h"
#include "kprj/ElevationInfo.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API ProjectionElevInfo {
 public:
  // An empty side: factors 1, datum-from-spheroid flag set.
  ProjectionElevInfo();
  // Copies of the three (each may be null), then Initialize.
  ProjectionElevInfo(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                     const Kprj_ElevationInfo *elevation);
  ProjectionElevInfo(const ProjectionElevInfo &other);
  ProjectionElevInfo &operator=(const ProjectionElevInfo &other);
  virtual ~ProjectionElevInfo();

  const Kprj_MapProjectionEx *getProjection() const { return m_projection; }
  const Ktxt_TChar *getUnits() const { return m_units; }
  const Kprj_ElevationInfo *getElevationInfo() const { return m_elevation; }
  long getCaseCode() const { return m_caseCode; }
  double getUnitFactor() const { return m_unitFactor; }
  double getElevFactor() const { return m_elevFactor; }
  double getElevSign() const { return m_elevSign; }
  const ElevationInfo *getElevationObject() const { return m_elevationObject; }
  const Kprj_MapProjection *getLocalFrame() const { return m_localFrame; }
  const Datum *getHorizontalDatum() const { return m_hDatum; }
  const Datum *getVerticalDatum() const { return m_vDatum; }
  bool IsDatumFromSpheroid() const { return m_datumFromSpheroid != 0; }
  // The native record of the projection, or null.
  const Kprj_MapProjection *NativeRecord() const;

 protected:
  // Factors, sign, case code, elevation object, local frame and datums.
  void Initialize();

 private:
  void Release();
  void CopyFrom(const ProjectionElevInfo &other);

  Kprj_MapProjectionEx *m_projection = nullptr;
  Ktxt_TChar *m_units = nullptr;
  Kprj_ElevationInfo *m_elevation = nullptr;
  long m_caseCode = 0;
  double m_unitFactor = 1.0;
  double m_elevFactor = 1.0;
  double m_elevSign = 1.0;
  ElevationInfo *m_elevationObject = nullptr;
  Kprj_MapProjection *m_localFrame = nullptr;
  Datum *m_hDatum = nullptr;
  unsigned char m_datumFromSpheroid = 1;
  Datum *m_vDatum = nullptr;
};

class KPRJ_API ProjectionElevInfoPair {
 public:
  // An empty pair: nothing known, nothing the same, no sides.
  ProjectionElevInfoPair();
  ProjectionElevInfoPair(const Kprj_MapProjectionEx *sourceProjection, const Ktxt_TChar *sourceUnits,
                         const Kprj_ElevationInfo *sourceElevation, const Kprj_MapProjectionEx *targetProjection,
                         const Ktxt_TChar *targetUnits, const Kprj_ElevationInfo *targetElevation);
  ProjectionElevInfoPair(const ProjectionElevInfoPair &other);
  ProjectionElevInfoPair &operator=(const ProjectionElevInfoPair &other);
  virtual ~ProjectionElevInfoPair();

  // Sets the flag on this pair and every auxiliary pair below it.
  void AllowUnknownToRelate(bool allow);
  bool DoesAllowUnknownToRelate() const { return m_allowUnknown != 0; }
  // True unless projections, elevations and units are all known.
  bool HasUnknownRelate() const;
  // True when projections, units and elevations are all the same.
  bool IsSame() const;

  // The kind of transformation a call in that direction makes.
  enum class Case { Unknown, Cartesian, SameProj, LSR, Other };
  Case GetTransformCase(bool forward) const;

  const ProjectionElevInfo *getSource() const { return m_source; }
  const ProjectionElevInfo *getTarget() const { return m_target; }
  const ProjectionElevInfoPair *getAuxiliaryPair() const { return m_aux; }

  // One point; forward from source to target, else back. in and out may
  // be the same object.
  bool TransformPoint(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out, bool forward);
  // count points with one flag each; the number of points transformed. in
  // and out may be the same array.
  long TransformPoints(long count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out, bool *flags,
                       bool forward);

 private:
  void Initialize();
  Case ChooseCase(const ProjectionElevInfo &from, const ProjectionElevInfo &to) const;
  // The sides of a call in that direction. The direction travels with each
  // call, so calls in either direction may run at the same time.
  const ProjectionElevInfo &From(bool forward) const;
  const ProjectionElevInfo &To(bool forward) const;
  void Release();
  void CopyFrom(const ProjectionElevInfoPair &other);

  bool TransformPoint4Unknown(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out);
  bool TransformPoint4Cartisian(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out, bool forward);
  bool TransformPoint4SameProj(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out, bool forward);
  bool TransformPoint4LSR(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out, bool forward);
  bool TransformPoint4Other(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out, bool forward);
  long TransformPoints4Unknown(long count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out, bool *flags,
                               bool forward);
  long TransformPoints4Cartisian(long count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out, bool *flags,
                                 bool forward);
  long TransformPoints4SameProj(long count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out, bool *flags,
                                bool forward);
  long TransformPoints4LSR(long count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out, bool *flags,
                           bool forward);
  long TransformPoints4Other(long count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out, bool *flags,
                             bool forward);
  // x and y of in (projection units: metres or radians) through from's
  // inverse, the horizontal datum shift and to's projection into out's x
  // and y; heights in metres go with the shift when the heights-in-shift
  // flag is set. The number of shifted points.
  long ReprojectPoints2D(long count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out,
                         const double *heights, bool *flags, bool forward);
  // ReprojectPoints2D on x and y in place (projection units); false, with
  // every flag false and done 0, when a step failed (the points are then
  // partly transformed).
  bool Reproject(long count, Kprj_Point *points, const double *heights, bool *flags, bool forward, long &done);
  // Whether a shift from source to target is the ellipsoid datum's copy of
  // the points (the same datum): every point kept and flagged.
  static bool ShiftCopies(const Datum &source, const Datum &target);
  // Whether the height step gives every point the same answer: ok for all
  // (z times factor) or for none (NaN). False when the elevation objects
  // convert point by point.
  bool UniformHeight(bool forward, bool &ok, double &factor) const;
  // The height step of the same-projection and other cases over count
  // points: in holds the input x, y (from's map units) and z (from's
  // elevation units); z receives to's elevations.
  void HeightStep(long count, const OstraGeometry::Point3D *in, double *z, bool *flags, bool forward);

  ProjectionElevInfo *m_source = nullptr;
  ProjectionElevInfo *m_target = nullptr;
  unsigned char m_sameProjection = 0;
  unsigned char m_sameUnits = 0;
  unsigned char m_sameElevation = 0;
  unsigned char m_allowUnknown = 0;
  unsigned char m_projectionKnown = 0;
  unsigned char m_elevationKnown = 0;
  unsigned char m_unitsKnown = 0;
  ProjectionElevInfoPair *m_aux = nullptr;
  // Which sides the auxiliary pair replaces by their geographic form.
  unsigned char m_auxSource = 0;
  unsigned char m_auxTarget = 0;
  unsigned char m_heightsInShift = 0;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
