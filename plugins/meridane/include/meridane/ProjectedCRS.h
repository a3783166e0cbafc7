// kprj::ProjectedCRS: a map projection with a Cartesian coordinate system
// (east, north and, when heights are known, down) and a geographic base
// CRS in radians on copies of the projection's spheroid and datum. Name
// and comparisons are those of the common CRS object. Immutable; used
// through the CRS interfaces (not exported).
#ifndef MERIDANE_PROJECTEDCRS_H
#define MERIDANE_PROJECTEDCRS_H

#include <meridane/CoordinateReferenceSystem.h>

#include <datumline/CoordinateSystems.h>
#include <datumline/Operations.h>

namespace kprj {

class GeographicCRS;
class ProjectionLibrary;

class ProjectedCRS : public virtual iso::metadata::referencing::ReferenceSystem,
                     public virtual iso::referencing::IdentifiedObject,
                     public virtual iso::referencing::crs::CoordinateReferenceSystem,
                     public virtual iso::referencing::crs::SingleCRS,
                     public virtual iso::referencing::crs::GeneralDerivedCRS,
                     public virtual iso::referencing::crs::ProjectedCRS,
                     public virtual kprj::CoordinateReferenceSystem {
 public:
  // Copies of the records (the CRS factory's transient code). Reports 64,
  // 67, 70, 76 while the base is built.
  ProjectedCRS(const ProjectionHolder &projection, const ElevationHolder &elevation, const KtxtTextU &units);
  // The library item of the code, without heights.
  ProjectedCRS(const datumline::AuthorityCode &code, const ProjectionLibrary &library);
  ~ProjectedCRS() override;

  using kprj::CoordinateReferenceSystem::equal;
  using kprj::CoordinateReferenceSystem::equivalent;
  using kprj::CoordinateReferenceSystem::getName;

  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> getCoordinateSystem() const override;
  // The base CRS's datum.
  boost::shared_ptr<iso::referencing::datum::Datum> getDatum() const override;
  // The geographic base CRS.
  boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> getBaseCRS() const override;
  // Always empty: no conversion is kept.
  boost::shared_ptr<iso::referencing::operation::Conversion> getConversionFromBase() const override;

 private:
  void Build(const Kprj_MapProjectionEx *projection, const Kprj_ElevationInfo *elevation, const Ktxt_TChar *units);

  boost::shared_ptr<iso::referencing::cs::CartesianCS> m_coordinateSystem;
  boost::shared_ptr<iso::referencing::operation::Conversion> m_conversion;
  boost::shared_ptr<GeographicCRS> m_base;
};

}  // namespace kprj

#endif
