// kprj::GeocentricCRS: a geocentric CRS that holds a geodetic datum and a
// coordinate system. Its CRS part holds no records (no projection, no
// units, an empty code); name and comparisons are that part's. Not
// exported: hosts use it through the CRS interfaces.
#ifndef MERIDANE_GEOCENTRICCRS_H
#define MERIDANE_GEOCENTRICCRS_H

#include <meridane/CoordinateReferenceSystem.h>

namespace kprj {

class GeocentricCRS : public virtual iso::metadata::referencing::ReferenceSystem,
                      public virtual iso::referencing::IdentifiedObject,
                      public virtual iso::referencing::crs::CoordinateReferenceSystem,
                      public virtual iso::referencing::crs::SingleCRS,
                      public virtual iso::referencing::crs::GeodeticCRS,
                      public virtual iso::referencing::crs::GeocentricCRS,
                      public virtual kprj::CoordinateReferenceSystem {
 public:
  GeocentricCRS(const boost::shared_ptr<iso::referencing::datum::GeodeticDatum> &datum,
                boost::shared_ptr<iso::referencing::cs::CoordinateSystem> coordinateSystem);
  ~GeocentricCRS() override;

  // Name and comparisons are those of the (empty) CRS part.
  using kprj::CoordinateReferenceSystem::equal;
  using kprj::CoordinateReferenceSystem::equivalent;
  using kprj::CoordinateReferenceSystem::getName;

  // The members as given.
  boost::shared_ptr<iso::referencing::datum::Datum> getDatum() const override;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> getCoordinateSystem() const override;

 private:
  boost::shared_ptr<iso::referencing::datum::Datum> m_datum;
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> m_coordinateSystem;
};

}  // namespace kprj

#endif
