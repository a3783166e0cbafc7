// kprj::CoordinateReferenceSystem: the plug-in's common coordinate
// reference system over the CRS library's records, and the base of its
// other map-projection based CRS classes.
//
// The object owns copies of a map projection, a units name, an optional
// elevation info and shares an optional list of 3-D valid-area points with
// whoever supplied it; it carries the authority code under which the CRS
// factory knows it. Records handed in stay the caller's; records handed
// out (getKPRJParts) are new copies that the caller frees.
//
// Apart from assignment an object does not change after construction, so
// one object may be read from several threads; equivalent works on copies.
// CRS-library failures leave an operation as a KerrException carrying the
// library's report.
#ifndef MERIDANE_COORDINATEREFERENCESYSTEM_H
#define MERIDANE_COORDINATEREFERENCESYSTEM_H

#include <meridane/KprjHolders.h>

#include <datumline/AuthorityCode.h>
#include <datumline/CRS.h>

#include <meridane_export.h>
#include <shapekit/Points.h>

#include <boost/shared_array.hpp>

#include <string>

namespace kprj {

class ProjectionLibrary;

class MERIDANE_API CoordinateReferenceSystem : public virtual iso::metadata::referencing::ReferenceSystem,
                                               public virtual iso::referencing::IdentifiedObject,
                                               public virtual iso::referencing::crs::CoordinateReferenceSystem {
 public:
  using ProjectionHolder = LegacyHelperTemplate<Kprj_MapProjectionEx>;
  using ElevationHolder = LegacyHelperTemplate<Kprj_ElevationInfo>;
  using Points = boost::shared_array<OstraGeometry::Point3D>;

  // Holds nothing: no projection, units, elevation info or points, and an
  // empty code (for derived classes).
  CoordinateReferenceSystem();
  // Copies of the records (each may be null), no points. The code is the
  // transient code the CRS factory gives for the records.
  CoordinateReferenceSystem(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                            const Kprj_ElevationInfo *elevation);
  // As above, and the object shares the points; pointCount must not exceed
  // the length of the array.
  CoordinateReferenceSystem(const ProjectionHolder &projection, const KtxtTextU &units,
                            const ElevationHolder &elevation, Points points, int pointCount);
  // The CRS of the library item named by the code's last component: the
  // projection of the item's parameters, the item's units (else the
  // default units of its parameters), no elevation info, no points; the
  // code is the full code text. For the item name "Unknown" the units are
  // "other" and nothing is looked up (no projection). std::runtime_error
  // "Item does not exist in projection library" when the library has no
  // item of that exact name.
  CoordinateReferenceSystem(const datumline::AuthorityCode &code, const ProjectionLibrary &library);
  // Copies projection, units, elevation info and code; no points. Copying
  // an object without projection fails with the library's report.
  CoordinateReferenceSystem(const CoordinateReferenceSystem &other);
  ~CoordinateReferenceSystem() override;

  // Replaces projection, units, elevation info and code by copies of the
  // other's; points and point count stay.
  virtual CoordinateReferenceSystem &operator=(const CoordinateReferenceSystem &other);

  // The plug-in's object behind a CRS interface, or null.
  static CoordinateReferenceSystem *getImplementation(iso::referencing::crs::CoordinateReferenceSystem *crs);

  // Independent copies of the parts: the projection and the elevation info
  // when the object has them (otherwise those holders keep what they
  // held), the units ("kstr_Duplicate failed" when the object has none),
  // the point count and, when it is positive, a new array of the points
  // (otherwise the array is left alone).
  void getKPRJParts(ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation, Points &points,
                    int &pointCount) const;

  // ReferenceSystem and IdentifiedObject: an identifier in the code space
  // "KPRJ" whose code is the library code the CRS factory finds for the
  // object's code, else the object's own code.
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;
  // Structural equality: equal non-empty codes, or equal projections,
  // elevation infos, units and common prefix of the points.
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  // Equivalence: equal projections in native form, both elevation infos
  // present and equal, and units converting 1.0 into exactly 1.0. Neither
  // object changes.
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;

  // Not Implemented.
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> getCoordinateSystem() const override;

  // The object's own code (a transient code, or the code it was built from).
  const std::u16string &code() const { return m_code; }
  // The held records, still the object's (null when absent).
  const Kprj_MapProjectionEx *projection() const { return m_projection; }
  const Ktxt_TChar *units() const { return m_units; }
  const Kprj_ElevationInfo *elevation() const { return m_elevation; }

 protected:
  // For derived classes that build their own CRS-library form: takes over
  // the projection (the held one is freed), copies the units and drops the
  // points. A failed copy leaves everything as it was.
  void replaceProjection(ProjectionHolder &projection, const Ktxt_TChar *units);

 private:
  void init(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units, const Kprj_ElevationInfo *elevation,
            Points points, int pointCount);

  ProjectionHolder m_projection;
  KtxtTextU m_units;
  ElevationHolder m_elevation;
  Points m_points;
  int m_pointCount = 0;
  std::u16string m_code;
};

}  // namespace kprj

#endif
