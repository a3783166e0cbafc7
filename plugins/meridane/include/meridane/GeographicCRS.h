// kprj::GeodeticCRS: a CRS bound to a geodetic datum, whose CRS-library
// form is the geographic projection on the datum's spheroid in radians;
// kprj::GeographicCRS: a geodetic CRS with an ellipsoidal coordinate
// system of longitude (east), latitude (north) and, when an elevation is
// known, height (down). Both are immutable and used through the CRS
// interfaces (not exported). Name and comparisons are those of the common
// CRS object.
#ifndef MERIDANE_GEOGRAPHICCRS_H
#define MERIDANE_GEOGRAPHICCRS_H

#include <meridane/CoordinateReferenceSystem.h>

#include <datumline/CoordinateSystems.h>
#include <datumline/Datums.h>

namespace kprj {

class ProjectionLibrary;

class GeodeticCRS : public virtual iso::metadata::referencing::ReferenceSystem,
                    public virtual iso::referencing::IdentifiedObject,
                    public virtual iso::referencing::crs::CoordinateReferenceSystem,
                    public virtual iso::referencing::crs::SingleCRS,
                    public virtual iso::referencing::crs::GeodeticCRS,
                    public virtual kprj::CoordinateReferenceSystem {
 public:
  // Holds the datum and builds the CRS-library form from its name (the
  // name of a kprj::GeodeticDatum; empty for a datum of another class,
  // which fails with the tables' report): the geographic projection on the
  // spheroid that lists the datum, units "radians", no points. Reports
  // 83, 86, 90, 93, 97, 100.
  explicit GeodeticCRS(const boost::shared_ptr<iso::referencing::datum::GeodeticDatum> &datum);
  ~GeodeticCRS() override;

  using kprj::CoordinateReferenceSystem::equal;
  using kprj::CoordinateReferenceSystem::equivalent;
  using kprj::CoordinateReferenceSystem::getName;

  // The datum; empty when there is none.
  boost::shared_ptr<iso::referencing::datum::Datum> getDatum() const override;

 protected:
  // No datum; the CRS part is built by the most derived class.
  GeodeticCRS();

  boost::shared_ptr<iso::referencing::datum::Datum> m_datum;
};

class GeographicCRS : public virtual iso::referencing::crs::GeographicCRS, public virtual kprj::GeodeticCRS {
 public:
  // The geodetic form of the datum, with the coordinate system as given.
  GeographicCRS(boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> coordinateSystem,
                const boost::shared_ptr<iso::referencing::datum::GeodeticDatum> &datum);
  // Copies of the records (the CRS factory's transient code), then the
  // datum and axes they describe.
  GeographicCRS(const ProjectionHolder &projection, const KtxtTextU &units, const ElevationHolder &elevation);
  // The library item of the code (no elevation), then its datum and axes.
  GeographicCRS(const datumline::AuthorityCode &code, const ProjectionLibrary &library);
  ~GeographicCRS() override;

  using kprj::CoordinateReferenceSystem::equal;
  using kprj::CoordinateReferenceSystem::equivalent;
  using kprj::CoordinateReferenceSystem::getName;
  using kprj::GeodeticCRS::getDatum;

  // The ellipsoidal system; empty when the datum could not be made.
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> getCoordinateSystem() const override;

 private:
  // Datum and axes from the projection's native parameters. Whatever fails
  // here is logged (a warning report on the frame) and construction goes
  // on with what was set so far.
  void Initialize(const Kprj_ElevationInfo *elevation, const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units);

  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> m_coordinateSystem;
};

}  // namespace kprj

#endif
