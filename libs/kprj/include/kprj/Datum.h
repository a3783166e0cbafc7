// The datum data model: the identity of a named reference object, the
// reference ellipsoid, the abstract datum with its 23 virtual operations,
// and two lists of datums.
//
// Conventions of every datum operation. Geographic points are Point3D with
// x = longitude and y = latitude in radians (longitude positive east) and
// z = height in metres above the datum's ellipsoid; geocentric points are
// Cartesian X, Y, Z in metres. Array forms take a count, an input array,
// an output array of the same length and one success flag per point; they
// work in index order, write each result at its point's index and return
// how many points succeeded. A point without a result is a false flag, not
// an error; operations that gather reports in a KerrException frame throw
// the frame when it still holds one at their end.
//
// Ownership. Identity strings live on the toolkit heap and belong to their
// object. A datum returned by Clone belongs to the caller, who deletes it
// through the virtual destructor. DatumList owns the datums it holds;
// DatumPtrList only refers to them. Datums take no locks: one thread uses a
// datum object at a time, except that const operations may run together.
#ifndef KPRJ_DATUM_H
#define KPRJ_DATUM_H

#include "kprj/kprj_records.h"
#include "kprj/kprj_text.h"

#include <shapekit/BoundingBox.h>
#include <shapekit/Points.h>

#include <cstdint>
#include <vector>

enum DatumType {
  DATUM_ELLIPSOID = 0,  // seven parameters relative to WGS 84
  DATUM_SURFACE = 1,    // shift surfaces over a base ellipsoid datum
  DATUM_UNKNOWN = 2     // only the catalogue's answer for a name it lacks
};

namespace OstraDatum {
KPRJ_NS_BEGIN

// The identity of a named reference object: four optional texts and a
// factory code (-1 for none).
class KPRJ_API SpatialReferenceInfo {
 public:
  SpatialReferenceInfo() = default;
  SpatialReferenceInfo(const SpatialReferenceInfo &other);
  SpatialReferenceInfo &operator=(const SpatialReferenceInfo &other);
  ~SpatialReferenceInfo();

  // Same object; otherwise equal factory codes and the four texts equal
  // ignoring letter case (two nulls are equal, a null and a text are not).
  bool operator==(const SpatialReferenceInfo &other) const;
  bool operator!=(const SpatialReferenceInfo &other) const;

  // The held texts (still owned by this object), or null.
  const Ktxt_TChar *getName() const { return m_name; }
  const Ktxt_TChar *getAlias() const { return m_alias; }
  const Ktxt_TChar *getAbbreviation() const { return m_abbreviation; }
  const Ktxt_TChar *getRemarks() const { return m_remarks; }
  int32_t getFactoryCode() const { return m_factoryCode; }
  // Each setter frees the held text and keeps a copy of the argument (null
  // leaves the field null).
  void setName(const Ktxt_TChar *name);
  void setAlias(const Ktxt_TChar *alias);
  void setAbbreviation(const Ktxt_TChar *abbreviation);
  void setRemarks(const Ktxt_TChar *remarks);
  void setFactoryCode(int32_t code) { m_factoryCode = code; }

 private:
  Ktxt_TChar *m_name = nullptr;
  Ktxt_TChar *m_alias = nullptr;
  Ktxt_TChar *m_abbreviation = nullptr;
  Ktxt_TChar *m_remarks = nullptr;
  int32_t m_factoryCode = -1;
};

// A reference ellipsoid: identity and the two semi-axes in metres.
class KPRJ_API Spheroid {
 public:
  // WGS 84: named "WGS 84", a = 6378137.0, b = 6356752.314245179.
  Spheroid();
  Spheroid(const Spheroid &other);
  // Named after the record's sphere name, with its two axes; the record's
  // e-squared and radius are not taken over.
  explicit Spheroid(const Kprj_Spheroid &record);
  Spheroid(const SpatialReferenceInfo &info, double a, double b);
  Spheroid &operator=(const Spheroid &other);
  ~Spheroid();

  // Same object; otherwise both axes exactly equal and equal identities.
  bool operator==(const Spheroid &other) const;
  bool operator!=(const Spheroid &other) const { return !(*this == other); }

  const SpatialReferenceInfo &getSrInfo() const { return m_srInfo; }
  void setSrInfo(const SpatialReferenceInfo &info) { m_srInfo = info; }
  double getSemiMajorAxis() const { return m_a; }
  void setSemiMajorAxis(double a) { m_a = a; }
  double getSemiMinorAxis() const { return m_b; }
  void setSemiMinorAxis(double b) { m_b = b; }
  // (a - b) / a.
  double GetFlattening() const;
  // First eccentricity squared, (a² - b²) / a².
  double GetE2() const;

 private:
  SpatialReferenceInfo m_srInfo;
  double m_a;
  double m_b;
};

// The abstract datum: extent of use (longitude as x, latitude as y), its
// identity (the name is its key everywhere) and the spheroid on which its
// geographic coordinates are given.
class KPRJ_API Datum {
 public:
  // Defaults: the empty (inverted) box, an empty identity, WGS 84.
  Datum() = default;
  Datum(const Datum &other) = default;
  explicit Datum(const Spheroid &spheroid);
  Datum(const OstraGeometry::BoundingBox &extent, const SpatialReferenceInfo &info, const Spheroid &spheroid);
  Datum &operator=(const Datum &other);
  virtual ~Datum();

  // Same object; false when the other's datum type differs; otherwise the
  // derived class's own comparison.
  virtual bool operator==(const Datum &other) const = 0;
  // The negation of operator== (called through the virtual table).
  virtual bool operator!=(const Datum &other) const;
  // A deep copy of the same derived class, owned by the caller.
  virtual Datum *Clone() const = 0;

  // Conversions on the base spheroid.
  virtual bool ConvertPointFromGeogToGeoc(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out) const = 0;
  virtual bool ConvertPointFromGeocToGeog(const OstraGeometry::Point3D &in, OstraGeometry::Point3D &out) const = 0;
  virtual int32_t ConvertPointsFromGeogToGeoc(int32_t count, const OstraGeometry::Point3D *in,
                                              OstraGeometry::Point3D *out, bool *flags) const = 0;
  virtual int32_t ConvertPointsFromGeocToGeog(int32_t count, const OstraGeometry::Point3D *in,
                                              OstraGeometry::Point3D *out, bool *flags) const = 0;

  // Shifts such that point + shift is the same place on WGS 84.
  virtual bool GetGeogShiftFromWGS84(const OstraGeometry::Point3D &point, OstraGeometry::Point3D &shift) const = 0;
  virtual bool GetGeocShiftFromWGS84(const OstraGeometry::Point3D &point, OstraGeometry::Point3D &shift) const = 0;
  virtual int32_t GetGeogShiftsFromWGS84(int32_t count, const OstraGeometry::Point3D *points,
                                         OstraGeometry::Point3D *shifts, bool *flags) const = 0;
  virtual int32_t GetGeocShiftsFromWGS84(int32_t count, const OstraGeometry::Point3D *points,
                                         OstraGeometry::Point3D *shifts, bool *flags) const = 0;
  // The height of a geographic point above the WGS 84 ellipsoid.
  virtual bool GetWGS84EllipsoidHeight(const OstraGeometry::Point3D &point, double &height) const = 0;
  virtual int32_t GetWGS84EllipsoidHeights(int32_t count, const OstraGeometry::Point3D *points, double *heights,
                                           bool *flags) const = 0;

  // Points of this datum to the same places on the target datum.
  virtual bool TransformGeogPointToDatum(const Datum &target, const OstraGeometry::Point3D &in,
                                         OstraGeometry::Point3D &out) const = 0;
  virtual bool TransformGeocPointToDatum(const Datum &target, const OstraGeometry::Point3D &in,
                                         OstraGeometry::Point3D &out) const = 0;
  virtual int32_t TransformGeogPointsToDatum(const Datum &target, int32_t count, const OstraGeometry::Point3D *in,
                                             OstraGeometry::Point3D *out, bool *flags) const = 0;
  virtual int32_t TransformGeocPointsToDatum(const Datum &target, int32_t count, const OstraGeometry::Point3D *in,
                                             OstraGeometry::Point3D *out, bool *flags) const = 0;
  // Points of the source datum to the same places on this datum.
  virtual bool TransformGeogPointFromDatum(const Datum &source, const OstraGeometry::Point3D &in,
                                           OstraGeometry::Point3D &out) const = 0;
  virtual bool TransformGeocPointFromDatum(const Datum &source, const OstraGeometry::Point3D &in,
                                           OstraGeometry::Point3D &out) const = 0;
  virtual int32_t TransformGeogPointsFromDatum(const Datum &source, int32_t count, const OstraGeometry::Point3D *in,
                                               OstraGeometry::Point3D *out, bool *flags) const = 0;
  virtual int32_t TransformGeocPointsFromDatum(const Datum &source, int32_t count, const OstraGeometry::Point3D *in,
                                               OstraGeometry::Point3D *out, bool *flags) const = 0;

  virtual DatumType GetDatumType() const = 0;

  const OstraGeometry::BoundingBox &getExtent() const { return m_extent; }
  void setExtent(const OstraGeometry::BoundingBox &extent) { m_extent = extent; }
  const SpatialReferenceInfo &getSrInfo() const { return m_srInfo; }
  void setSrInfo(const SpatialReferenceInfo &info) { m_srInfo = info; }
  const Spheroid &getBaseSpheroid() const { return m_baseSpheroid; }
  void setBaseSpheroid(const Spheroid &spheroid) { m_baseSpheroid = spheroid; }

 protected:
  // Both names null or the same pointer, or both present and equal code
  // unit by code unit (letter case counts).
  bool HasSameNameAs(const Datum &other) const;
  // Whether a transformation between this datum and the other is the
  // identity: named datums by HasSameNameAs; two unnamed datums only when
  // they are equal in value (operator==), since datums built from a
  // spheroid or a record carry no name whatever their ellipsoid.
  bool IsSameDatumAs(const Datum &other) const;
  // The pair skips an ellipsoid datum's identity shift (a copy) by this test.
  friend class ProjectionElevInfoPair;

  OstraGeometry::BoundingBox m_extent;
  SpatialReferenceInfo m_srInfo;
  Spheroid m_baseSpheroid;
};

// An ordered list that owns its datums.
class KPRJ_API DatumList {
 public:
  DatumList() = default;
  // Holds a Clone of each of the other list's datums, in order.
  DatumList(const DatumList &other);
  DatumList &operator=(const DatumList &other);
  // Deletes every datum it holds.
  ~DatumList();

  // Appends a Clone of the datum.
  void Add(const Datum &datum);
  // Appends the datum itself; the list now owns it.
  void Add(Datum *datum);
  // Deletes the datum at the index and closes the gap; an index out of
  // range is ignored.
  void Delete(int index);
  void DeleteAll();
  int get_Count() const { return static_cast<int>(m_items.size()); }
  // The datum at the index (still the list's), or null out of range.
  const Datum *Item(int index) const;

 private:
  std::vector<Datum *> m_items;
};

// An ordered list of datums owned elsewhere.
class KPRJ_API DatumPtrList {
 public:
  DatumPtrList() = default;
  DatumPtrList(const DatumPtrList &other) = default;
  DatumPtrList &operator=(const DatumPtrList &other) = default;
  ~DatumPtrList() = default;

  void Add(Datum *datum) { m_items.push_back(datum); }
  // Removes the pointer at the index without deleting the datum; an index
  // out of range is ignored.
  void Delete(int index);
  int get_Count() const { return static_cast<int>(m_items.size()); }
  // The pointer at the index, or null out of range.
  Datum *Item(int index) const;

 private:
  std::vector<Datum *> m_items;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
