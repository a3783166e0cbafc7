// The surface datum: a datum given by latitude, longitude and height shift
// surfaces relative to a base datum named in the datum catalogue. Base
// datums lead, through surface datums, to an ellipsoid datum (the base
// ellipsoid datum); every operation of Datum works through that datum and
// adds or removes the summed shifts of the chain.
//
// Shifts. The latitude and longitude surfaces give arc-seconds, turned into
// radians (one arc-second = 4.84813681109536e-06 rad); the height surface
// gives metres. A shift is a Point3D (longitude, latitude, height); adding
// the shift of a surface datum to a point on it gives the point on its base
// datum. A two-dimensional surface (dimension 2) in the longitude slot, else
// in the latitude slot, gives both horizontal shifts in one answer.
//
// The base datum list is built from the catalogue on first need (every
// conversion, WGS 84 and transformation operation) and after every copy or
// assignment; a chain that comes back to a datum already in it is refused
// as an invalid base datum name. The inverse conversions evaluate the shift
// once, at the base datum's position (no iteration).
//
// Failures. Operations with a frame (source "SurfaceDatum", function
// "SurfaceDatum::<operation>") record what is thrown inside under their
// catch number and throw the frame; see SurfaceDatum.cpp for the numbers.
// A point without a shift is a false result or flag, not a failure.
//
// Threads: the const operations (conversions, shifts, transformations) may
// run on one datum from several threads at once. The base datum list is
// built once under the datum's lock and then only read; the surfaces answer
// concurrent lookups (ShiftSurface.h). Copying into a datum, the setters
// and destruction need the datum to themselves.
#ifndef KPRJ_SURFACEDATUM_H
#define KPRJ_SURFACEDATUM_H

#include <atomic>
#include <memory>
#include <mutex>
#include "kprj/EllipsoidDatum.h"
#include "kprj/ShiftSurface.h"

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API SurfaceDatum : public Datum {
 public:
  // One arc-second in radians.
  static constexpr double kArcSecond = 4.84813681109536e-06;

  SurfaceDatum() = default;
  // The catalogue's datum of the record's name; the record must be a
  // surface datum record (type 4). Throws a frame: 53 "It is not a right
  // type for surface datum", the failures of the name constructor; 54.
  explicit SurfaceDatum(const Kprj_Datum &record);
  // The catalogue's surface datum of that name. Throws a frame: 67 "Datum
  // name is empty", 72 "invalid datum name", 75 "The specified datum is not
  // a surface datum", a catalogue failure; caught under 81.
  explicit SurfaceDatum(const Ktxt_TChar *name);
  // Copies the base part, the base datum name, the error message and clones
  // of the surfaces; the base datum list starts empty and not built.
  SurfaceDatum(const SurfaceDatum &other);
  SurfaceDatum &operator=(const SurfaceDatum &other);
  // Each present surface logs its statistics under "Latitude shift surface
  // of <name>" (Longitude, Height) before it is deleted.
  ~SurfaceDatum() override;

  // Same object; otherwise equal extents, identities, base datum names
  // (ignoring case, two nulls equal), the same slots filled and equal
  // surfaces. The spheroid and the error message are not compared.
  bool operator==(const SurfaceDatum &other) const;
  bool operator!=(const SurfaceDatum &other) const { return !(*this == other); }
  bool operator==(const Datum &other) const override;
  using Datum::operator!=;
  Datum *Clone() const override;

  bool ConvertPointFromGeogToGeoc(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out) const override;
  bool ConvertPointFromGeocToGeog(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out) const override;
  int32_t ConvertPointsFromGeogToGeoc(int32_t count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out,
                                      bool *flags) const override;
  int32_t ConvertPointsFromGeocToGeog(int32_t count, const OstraGeometry::Point3D *in, OstraGeometry::Point3D *out,
                                      bool *flags) const override;

  // WGS 84 minus this datum: the base ellipsoid datum's shift plus the
  // total shift of the chain. The geocentric forms are the base ellipsoid
  // datum's (geocentric points are the same on both).
  bool GetGeogShiftFromWGS84(const OstraGeometry::Point3D &point, OstraGeometry::Point3D &shift) const override;
  bool GetGeocShiftFromWGS84(const OstraGeometry::Point3D &point, OstraGeometry::Point3D &shift) const override;
  int32_t GetGeogShiftsFromWGS84(int32_t count, const OstraGeometry::Point3D *points, OstraGeometry::Point3D *shifts,
                                 bool *flags) const override;
  int32_t GetGeocShiftsFromWGS84(int32_t count, const OstraGeometry::Point3D *points, OstraGeometry::Point3D *shifts,
                                 bool *flags) const override;
  bool GetWGS84EllipsoidHeight(const OstraGeometry::Point3D &point, double &height) const override;
  int32_t GetWGS84EllipsoidHeights(int32_t count, const OstraGeometry::Point3D *points, double *heights,
                                   bool *flags) const override;

  // A datum of the same name (letter case counts) copies the points. Else
  // the base ellipsoid datums are shifted into each other, and this datum's
  // total shift at the input and a surface datum's at the output are
  // applied. The geocentric forms are the base ellipsoid datums' alone.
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

  DatumType GetDatumType() const override { return DATUM_SURFACE; }

  // The base datum name (still owned by the datum), or null.
  const Ktxt_TChar *getBaseDatumName() const { return m_baseDatumName; }
  // Keeps a copy (null clears); an already built base datum list stays.
  void setBaseDatumName(const Ktxt_TChar *name);
  const ShiftSurface *getLatShiftSurface() const { return m_latSurface; }
  const ShiftSurface *getLonShiftSurface() const { return m_lonSurface; }
  const ShiftSurface *getHeightShiftSurface() const { return m_heightSurface; }
  // Each deletes the surface of its slot and takes the given one over.
  void setLatShiftSurface(ShiftSurface *surface);
  void setLonShiftSurface(ShiftSurface *surface);
  void setHeightShiftSurface(ShiftSurface *surface);
  // The text left by the catalogue when a surface could not be made, or null.
  const Ktxt_TChar *GetErrorMessage() const { return m_errorMessage; }
  // Keeps a copy (null clears).
  void SetErrorMessage(const Ktxt_TChar *message);
  // The base datum list, built when it is not.
  const DatumList &GetBaseDatums();

  // The shift from this datum to its base ellipsoid datum: this datum's own
  // shift plus that of every surface datum of the base datum list, all at
  // the same position, on the list as it stands. False (shift 0) at the
  // first datum of the chain without a shift.
  bool GetTotalShift2BaseEllipsoid(const OstraGeometry::Point2D &position, OstraGeometry::Point3D &shift) const;
  int32_t GetTotalShifts2BaseEllipsoid(int32_t count, const OstraGeometry::Point2D *positions,
                                       OstraGeometry::Point3D *shifts, bool *flags) const;
  int32_t GetTotalShifts2BaseEllipsoid(int32_t count, const OstraGeometry::Point3D *positions,
                                       OstraGeometry::Point3D *shifts, bool *flags) const;

 protected:
  // A new ellipsoid datum (the caller's): a clone of the list's last datum
  // when that is an ellipsoid datum, else one on this datum's spheroid with
  // zero parameters. Builds the list first. Throws 1500 "Invalid datum
  // type" for any other last datum (caught under 1502).
  EllipsoidDatum *GetBaseEllipsoidDatum() const;
  // The base ellipsoid datum for one operation without a copy: the list's
  // last datum itself when that is an ellipsoid datum (valid while the list
  // stands), else GetBaseEllipsoidDatum's new datum, held in made.
  const EllipsoidDatum *BaseEllipsoidDatumView(std::unique_ptr<EllipsoidDatum> &made) const;

 private:
  friend class DatumManager;

  // This datum's own shift at one position.
  bool GetShift(const OstraGeometry::Point2D &position, OstraGeometry::Point3D &shift) const;
  int32_t GetShifts(int32_t count, const OstraGeometry::Point2D *positions, OstraGeometry::Point3D *shifts,
                    bool *flags) const;
  int32_t GetShifts(int32_t count, const OstraGeometry::Point3D *positions, OstraGeometry::Point3D *shifts,
                    bool *flags) const;
  int32_t OwnShifts(int32_t count, const OstraGeometry::Point2D *positions, OstraGeometry::Point3D *shifts,
                    bool *flags) const;
  int32_t TotalShifts(int32_t count, const OstraGeometry::Point2D *positions, OstraGeometry::Point3D *shifts,
                      bool *flags) const;
  // The number of surface datums of the list whose shifts add to this one's.
  int SurfaceCount(bool bareThrow) const;
  // Builds the base datum list from the catalogue when it is not built.
  void ConstructBaseDatumList() const;
  // The two-dimensional surface that gives both horizontal shifts, or null.
  ShiftSurface *TwoDimensionalSurface() const;
  void Release();
  void CopyFrom(const SurfaceDatum &other);

  Ktxt_TChar *m_baseDatumName = nullptr;
  ShiftSurface *m_latSurface = nullptr;
  ShiftSurface *m_lonSurface = nullptr;
  ShiftSurface *m_heightSurface = nullptr;
  Ktxt_TChar *m_errorMessage = nullptr;
  mutable std::atomic<bool> m_baseListBuilt{false};
  mutable DatumList m_baseDatums;
  mutable std::mutex m_baseListLock;  // guards the build of m_baseDatums
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
