// Objects of the referencing model built without holding a factory: the
// shared axis directions, axes, Cartesian coordinate systems, units and CRSs
// made through the "KPRJ" factories of the factory finder, bounding polygons
// with tri-state containment, and kind tests.
//
// Units, geocentric and derived CRSs and areRelatable ask the finder for the
// factory filed under "KPRJ"; its errors ("List is empty", "Not found") and
// the factory's own errors pass through unchanged. When the "KPRJ" factory
// lacks the plain interface a creator calls, or the operation factory gives
// no operation, std::runtime_error says so.
#ifndef DATUMLINE_CREATORS_H
#define DATUMLINE_CREATORS_H

#include "Interfaces.h"

#include <datumline_export.h>

#include <boost/geometry/core/cs.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/logic/tribool.hpp>

namespace OstraGeometry {
class BoundingBox;
}

namespace datumline {
using GeometryPoint = boost::geometry::model::point<double, 2, boost::geometry::cs::cartesian>;
using GeometryBox = boost::geometry::model::box<GeometryPoint>;
}  // namespace datumline

namespace iso::spatialschema::implementation {

// A point that carries x and y in its geometry base only; the spatial-
// schema operations are not supported ("Not Implemented").
class DATUMLINE_API Point2DImpl : public virtual root::Object,
                                  public virtual primitive::Primitive,
                                  public virtual primitive::Point,
                                  public virtual datumline::GeometryPoint {
 public:
  Point2DImpl(double x, double y);
  ~Point2DImpl() override;

  boost::shared_ptr<root::Object> getBoundary() const override;
  boost::shared_ptr<root::Object> getContainedPrimitives() const override;
  boost::shared_ptr<root::Object> getContainingPrimitives() const override;
  boost::shared_ptr<root::Object> getPosition() const override;
};

}  // namespace iso::spatialschema::implementation

namespace iso::metadata::implementation {

// A bounding polygon over a box, stored as given (an inverted box stays
// inverted and contains nothing).
class DATUMLINE_API BoundingPolygonImpl : public virtual extent::GeographicExtent,
                                          public virtual extent::BoundingPolygon,
                                          public virtual datumline::GeometryBox {
 public:
  explicit BoundingPolygonImpl(const datumline::GeometryBox &box);
  ~BoundingPolygonImpl() override;

  // "Not Implemented".
  bool getInclusion() const override;
  // A new collection of two new points on every call: the minimum corner,
  // then the maximum corner.
  boost::shared_ptr<basictypes::implementation::collections::Collection<boost::shared_ptr<spatialschema::root::Object>>>
  getPolygon() const override;
};

}  // namespace iso::metadata::implementation

namespace datumline {

using AxisDirectionPtr = boost::shared_ptr<iso::referencing::cs::AxisDirection>;
using AxisPtr = boost::shared_ptr<iso::referencing::cs::CoordinateSystemAxis>;
using UnitPtr = boost::shared_ptr<javax::units::Unit>;
using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
using PolygonPtr = boost::shared_ptr<iso::metadata::extent::BoundingPolygon>;

// The shared code-list elements: every call returns the same object.
DATUMLINE_API AxisDirectionPtr createEastAxisDirection();
DATUMLINE_API AxisDirectionPtr createNorthAxisDirection();
DATUMLINE_API AxisDirectionPtr createDownAxisDirection();
DATUMLINE_API AxisDirectionPtr createDisplayRightAxisDirection();
DATUMLINE_API AxisDirectionPtr createDisplayDownAxisDirection();
DATUMLINE_API AxisDirectionPtr createOtherAxisDirection();
DATUMLINE_API AxisDirectionPtr createUpAxisDirection();

// A new axis of the direction and unit; the range is accepted and not kept.
DATUMLINE_API AxisPtr createCoordinateSystemAxis(AxisDirectionPtr direction, UnitPtr unit, double minimum,
                                                 double maximum);
DATUMLINE_API boost::shared_ptr<iso::referencing::cs::CartesianCS> createCartesianCS(AxisPtr axis1, AxisPtr axis2);
DATUMLINE_API boost::shared_ptr<iso::referencing::cs::CartesianCS> createCartesianCS(AxisPtr axis1, AxisPtr axis2,
                                                                                     AxisPtr axis3);

// Units of the "KPRJ" coordinate-system authority factory.
DATUMLINE_API UnitPtr createMeterUnit();
DATUMLINE_API UnitPtr createDegreeUnit();
DATUMLINE_API UnitPtr createRadianUnit();
DATUMLINE_API UnitPtr createUSSurveyFeetUnit();
DATUMLINE_API UnitPtr createInternationalFeetUnit();
DATUMLINE_API UnitPtr createGradianUnit();

// A geocentric CRS over a geodetic datum with geocentric X, Y, Z axes; the
// unit, when given, is that of X and Y (Z stays in metres). Any other datum
// raises "Invalid datum type", after the factory lookup.
DATUMLINE_API boost::shared_ptr<iso::referencing::crs::GeocentricCRS> createGeocentricCRS(
    boost::shared_ptr<iso::referencing::datum::Datum> datum);
DATUMLINE_API boost::shared_ptr<iso::referencing::crs::GeocentricCRS> createGeocentricCRS(
    boost::shared_ptr<iso::referencing::datum::Datum> datum, UnitPtr unit);
// A CRS derived from base by the transform, with the same geocentric axes.
DATUMLINE_API boost::shared_ptr<iso::referencing::crs::DerivedCRS> createDerivedCartesianCRS(
    CRSPtr base, boost::shared_ptr<iso::referencing::operation::MathTransform> baseToDerived);
DATUMLINE_API boost::shared_ptr<iso::referencing::crs::DerivedCRS> createDerivedCartesianCRS(
    CRSPtr base, boost::shared_ptr<iso::referencing::operation::MathTransform> baseToDerived, UnitPtr unit);

DATUMLINE_API PolygonPtr createBoundingPolygon(GeometryBox box);
// Minimum corner (upper-left x, lower-right y), maximum corner (lower-right
// x, upper-left y).
DATUMLINE_API PolygonPtr createBoundingPolygon(OstraGeometry::BoundingBox box);

// Whether the count points (xs[i], ys[i]) lie in the polygon's box, edges
// included: true when all do (also for no points), false when none does,
// indeterminate otherwise; a NaN coordinate is outside. zs is not read. A
// polygon that is not a BoundingPolygonImpl raises "Cannot determine
// containment"; a null xs or ys with a positive count raises
// std::invalid_argument.
DATUMLINE_API boost::logic::tribool containsPoints(PolygonPtr polygon, int count, double *xs, double *ys, double *zs);
// containsPoints of inner's two corners; indeterminate when inner is not a
// BoundingPolygonImpl.
DATUMLINE_API boost::logic::tribool containsPolygon(PolygonPtr outer, PolygonPtr inner);

DATUMLINE_API bool isGeographicCRS(CRSPtr crs);
DATUMLINE_API bool isProjectedCRS(CRSPtr crs);
// Whether the "KPRJ" operation factory's operation from source to target
// has a math transform.
DATUMLINE_API bool areRelatable(CRSPtr source, CRSPtr target);

}  // namespace datumline

#endif
