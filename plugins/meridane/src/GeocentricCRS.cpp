/*
 * Ties a geodetic datum to a coordinate system: the constructor stores both shared pointers as
 * given, so a null passed in comes back as null from the matching getter.
 */
#include "meridane/GeocentricCRS.h"

namespace kprj {

GeocentricCRS::GeocentricCRS(const boost::shared_ptr<iso::referencing::datum::GeodeticDatum> &datum,
                             boost::shared_ptr<iso::referencing::cs::CoordinateSystem> coordinateSystem)
    : m_datum(datum), m_coordinateSystem(std::move(coordinateSystem)) {}

GeocentricCRS::~GeocentricCRS() {}

boost::shared_ptr<iso::referencing::datum::Datum> GeocentricCRS::getDatum() const { return m_datum; }
boost::shared_ptr<iso::referencing::cs::CoordinateSystem> GeocentricCRS::getCoordinateSystem() const {
  return m_coordinateSystem;
}

}  // namespace kprj
