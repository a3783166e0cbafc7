// How the third coordinate of a point is meant, and the conversion of
// elevations between two such meanings.
//
// An elevation info holds the elevation type (height, depth or unknown),
// the unit the values are counted in (a name of the toolkit's units table,
// "meters" by default) and an optional vertical datum. A value v stands for
// the height h = v * sign * unitFactor in metres, counted upwards from the
// vertical datum, where sign is -1 for a depth and +1 otherwise and
// unitFactor the metres of one unit. Both derived values are fixed when
// the object is built; the conversions read only them.
//
// Converting to another info always applies unit and sign. When both infos
// have a vertical datum, the difference of the two datums' heights above
// the WGS 84 ellipsoid at the point is applied too (one step, at the source
// height); when only one of them has one, the value is converted for unit
// and sign only and the result is false. A surface vertical datum without a
// height shift surface is replaced, for the WGS 84 heights, by the
// catalogue's datum named after its base spheroid (the substitute, looked
// up once per object and not copied).
//
// Points are geographic: x = longitude and y = latitude in radians, z the
// elevation value of the source info.
//
// Reports. The operations run in a KerrException frame (source
// "ElevationInfo"):
//   record constructor    81 unit not in the units table, caught at 88 and
//                         thrown: no object results
//   three-argument form   133 unit not in the units table, caught at 140,
//                         printed; the object keeps the factor 1
//   ConvertElevation      211 "Failed to GetWGS84EllipsoidHeight", caught at
//                         228; the report is dropped and the result false
//   ConvertElevations     caught at 324 and printed; the count stands
// No operation but the record constructor throws.
//
// No locks: the first conversion fills the cache of both infos involved,
// so one info serves one thread at a time.
#ifndef KPRJ_ELEVATIONINFO_H
#define KPRJ_ELEVATIONINFO_H

#include "kprj/Datum.h"
#include "kprj/kprj_lookups.h"

#include <atomic>
#include <mutex>

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API ElevationInfo {
 public:
  // Unknown type, no vertical datum, "meters".
  ElevationInfo();
  // As the default with a Clone of the datum (none for null).
  explicit ElevationInfo(const Datum *verticalDatum);
  ElevationInfo(const Datum *verticalDatum, Kprj_ElevationType type, const Ktxt_TChar *unit);
  // The record's type and unit; its vertical datum, when parametric or
  // surface, becomes the catalogue's datum of that name (none when the
  // catalogue lacks it; grid, regression and undefined datums give none).
  // Throws a KerrException for a unit the units table does not hold.
  explicit ElevationInfo(const Kprj_ElevationInfo &record);
  // Type, a Clone of the datum, the unit with its factor and sign; the
  // substitute cache starts empty.
  ElevationInfo(const ElevationInfo &other);
  ElevationInfo &operator=(const ElevationInfo &other);
  virtual ~ElevationInfo();

  // Equal types, unit names equal code unit by code unit (letter case
  // counts), and the same vertical datum pointer or equal datums.
  bool operator==(const ElevationInfo &other) const;
  bool operator!=(const ElevationInfo &other) const { return !(*this == other); }
  ElevationInfo *Clone() const { return new ElevationInfo(*this); }

  Kprj_ElevationType getElevType() const { return m_type; }
  // Stores the type; the sign stays the one derived at construction.
  void setElevType(Kprj_ElevationType type) { m_type = type; }
  const Datum *getVDatum() const { return m_vDatum; }
  // A Clone of the datum (none for null); the substitute is looked up anew.
  void setVDatum(const Datum *datum);
  const Ktxt_TChar *getUnit() const { return m_unit; }
  // Stores a copy of the name; the factor stays the one derived at
  // construction.
  void setUnit(const Ktxt_TChar *unit);
  double getUnitFactor() const { return m_unitFactor; }
  double getSign() const { return m_sign; }

  // The point's elevation in the target's meaning into *value; false (and
  // *value untouched) when a WGS 84 height cannot be had, false (with
  // *value converted for unit and sign) when only one side has a vertical
  // datum.
  bool ConvertElevation(const ElevationInfo &target, const OstraGeometry::Point3D &point, double *value) const;
  // The array form: one value and flag per point (value 0 where a WGS 84
  // height is missing); the number of true flags.
  long ConvertElevations(const ElevationInfo &target, int32_t count, OstraGeometry::Point3D *points, double *values,
                         bool *flags) const;

 private:
  void CheckVDatum() const;
  const Datum *HeightSource() const { return m_substitute ? m_substitute : m_vDatum; }
  void Release();
  void CopyFrom(const ElevationInfo &other);

  Kprj_ElevationType m_type = KPRJ_ELEVATION_TYPE_UNKNOWN;
  Datum *m_vDatum = nullptr;
  Ktxt_TChar *m_unit = nullptr;
  double m_unitFactor = 1.0;
  double m_sign = 1.0;
  mutable std::atomic<bool> m_resolved{false};
  mutable Datum *m_substitute = nullptr;  // set once, before m_resolved
  mutable std::mutex m_resolveLock;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
