// Creators, bounding polygons and kind tests.
#include <datumline/Creators.h>

#include "CodeList.h"

#include <basictypesimpl/Collections.h>
#include <datumline/ReferencingFactoryFinder.h>

#include <shapekit/BoundingBox.h>

#include <boost/geometry/core/access.hpp>
#include <boost/pointer_cast.hpp>

#include <stdexcept>

namespace bg = boost::geometry;
namespace ir = iso::referencing;

namespace iso::spatialschema::implementation {

namespace {
// Every body that calls this ends in std::runtime_error. Because of [[noreturn]], the getters
// below can have a result type and yet no return statement, with no compiler warning.
[[noreturn]] void NotImplemented() { throw std::runtime_error("Not Implemented"); }
}  // namespace

Point2DImpl::Point2DImpl(double x, double y) : datumline::GeometryPoint(x, y) {}
Point2DImpl::~Point2DImpl() {}
boost::shared_ptr<root::Object> Point2DImpl::getBoundary() const { NotImplemented(); }
boost::shared_ptr<root::Object> Point2DImpl::getContainedPrimitives() const { NotImplemented(); }
boost::shared_ptr<root::Object> Point2DImpl::getContainingPrimitives() const { NotImplemented(); }
boost::shared_ptr<root::Object> Point2DImpl::getPosition() const { NotImplemented(); }

}  // namespace iso::spatialschema::implementation

namespace iso::metadata::implementation {

using iso::spatialschema::implementation::Point2DImpl;

// The polygon is itself a box: the corners are copied into its GeometryBox base, and
// containsPoints and containsPolygon read them from there after casting down to this class.
BoundingPolygonImpl::BoundingPolygonImpl(const datumline::GeometryBox &box) : datumline::GeometryBox(box) {}
BoundingPolygonImpl::~BoundingPolygonImpl() {}

bool BoundingPolygonImpl::getInclusion() const { throw std::runtime_error("Not Implemented"); }

// Describes the box by two points rather than by a ring of vertices: the minimum corner first,
// then the maximum. A box from (0, 0) to (4, 3) gives the points (0, 0) and (4, 3). Each call
// builds a new collection with new points, so changing the result leaves the box as it was.
boost::shared_ptr<basictypes::implementation::collections::Collection<boost::shared_ptr<spatialschema::root::Object>>>
BoundingPolygonImpl::getPolygon() const {
  using Points =
      basictypesimpl::CollectionImpl<boost::shared_ptr<Point2DImpl>, boost::shared_ptr<spatialschema::root::Object>>;
  boost::shared_ptr<Points> points(new Points);
  const datumline::GeometryPoint &low = min_corner();
  const datumline::GeometryPoint &high = max_corner();
  points->elements().emplace_back(new Point2DImpl(bg::get<0>(low), bg::get<1>(low)));
  points->elements().emplace_back(new Point2DImpl(bg::get<0>(high), bg::get<1>(high)));
  return points;
}

}  // namespace iso::metadata::implementation

namespace datumline {
namespace {

// The authority name for the factory lookups of this file. The finder files a factory under the
// title of its vendor citation, so this text has to equal that title.
const char16_t kAuthority[] = u"KPRJ";

AxisDirectionPtr Direction(int position) { return AxisDirectionAt(position); }

// Looks the unit up anew at each call, as nothing is cached here. The first lookup in a process
// can take long, since the finder may have to discover the plug-ins before it answers.
UnitPtr Unit(const char16_t *code) {
  return ReferencingFactoryFinder::getCSAuthorityFactory(kAuthority, ReferencingFactoryFinder::Hints())
      ->createUnit(code);
}

// Geocentric X, Y and Z: X and Y in the unit, Z in metres.
boost::shared_ptr<ir::cs::CartesianCS> GeocentricAxes(const UnitPtr &xyUnit, const UnitPtr &meters) {
  return boost::shared_ptr<ir::cs::CartesianCS>(
      new CartesianCSImpl(AxisPtr(new CoordinateSystemAxisImpl(Direction(AxisDirectionGeocentricX), xyUnit)),
                          AxisPtr(new CoordinateSystemAxisImpl(Direction(AxisDirectionGeocentricY), xyUnit)),
                          AxisPtr(new CoordinateSystemAxisImpl(Direction(AxisDirectionGeocentricZ), meters))));
}

// Asks for the authority factory and casts it sideways to the creating interface, so one plug-in
// object has to implement both. A failed lookup casts to an empty pointer too, which means that
// the callers get either a usable factory or the exception.
boost::shared_ptr<ir::crs::CRSFactory> KprjCRSFactory() {
  const boost::shared_ptr<ir::crs::CRSAuthorityFactory> authority =
      ReferencingFactoryFinder::getCRSAuthorityFactory(kAuthority, ReferencingFactoryFinder::Hints());
  boost::shared_ptr<ir::crs::CRSFactory> factory = boost::dynamic_pointer_cast<ir::crs::CRSFactory>(authority);
  if (!factory) throw std::runtime_error("The KPRJ CRS authority factory is no CRSFactory");
  return factory;
}

// A null unit pointer says that the caller named no unit, and metres then serve X and Y as well. A
// pointer to UnitPtr keeps that case apart from a unit that was named but is empty, which goes to
// the axes as it is.
boost::shared_ptr<ir::crs::GeocentricCRS> Geocentric(const boost::shared_ptr<ir::datum::Datum> &datum,
                                                     const UnitPtr *unit) {
  const UnitPtr meters = createMeterUnit();
  const boost::shared_ptr<ir::cs::CartesianCS> cs = GeocentricAxes(unit ? *unit : meters, meters);
  const boost::shared_ptr<ir::crs::CRSFactory> factory = KprjCRSFactory();
  const boost::shared_ptr<ir::datum::GeodeticDatum> geodetic =
      boost::dynamic_pointer_cast<ir::datum::GeodeticDatum>(datum);
  // The cast result is empty for a null datum as well as for a datum of another kind, so both end
  // here. The units and the factory are fetched earlier, so trouble with those shows up before a
  // wrong datum does.
  if (!geodetic) throw std::runtime_error("Invalid datum type");
  return factory->createGeocentricCRS(ir::Properties(), geodetic, cs);
}

// Follows the unit rule of Geocentric: a null pointer means metres for X and Y. The base CRS and
// the transform go to the factory as they came.
boost::shared_ptr<ir::crs::DerivedCRS> Derived(const CRSPtr &base,
                                               const boost::shared_ptr<ir::operation::MathTransform> &baseToDerived,
                                               const UnitPtr *unit) {
  const UnitPtr meters = createMeterUnit();
  const boost::shared_ptr<ir::cs::CartesianCS> cs = GeocentricAxes(unit ? *unit : meters, meters);
  return KprjCRSFactory()->createDerivedCRS(ir::Properties(), base, baseToDerived, cs);
}

}  // namespace

AxisDirectionPtr createEastAxisDirection() { return Direction(AxisDirectionEast); }
AxisDirectionPtr createNorthAxisDirection() { return Direction(AxisDirectionNorth); }
AxisDirectionPtr createDownAxisDirection() { return Direction(AxisDirectionDown); }
AxisDirectionPtr createDisplayRightAxisDirection() { return Direction(AxisDirectionDisplayRight); }
AxisDirectionPtr createDisplayDownAxisDirection() { return Direction(AxisDirectionDisplayDown); }
AxisDirectionPtr createOtherAxisDirection() { return Direction(AxisDirectionOther); }
AxisDirectionPtr createUpAxisDirection() { return Direction(AxisDirectionUp); }

AxisPtr createCoordinateSystemAxis(AxisDirectionPtr direction, UnitPtr unit, double, double) {
  return AxisPtr(new CoordinateSystemAxisImpl(direction, unit));
}

boost::shared_ptr<ir::cs::CartesianCS> createCartesianCS(AxisPtr axis1, AxisPtr axis2) {
  return boost::shared_ptr<ir::cs::CartesianCS>(new CartesianCSImpl(axis1, axis2));
}

boost::shared_ptr<ir::cs::CartesianCS> createCartesianCS(AxisPtr axis1, AxisPtr axis2, AxisPtr axis3) {
  return boost::shared_ptr<ir::cs::CartesianCS>(new CartesianCSImpl(axis1, axis2, axis3));
}

// The texts in these unit creators are lookup keys, not labels: the KPRJ factory gets them letter
// for letter.
UnitPtr createMeterUnit() { return Unit(u"VISTERA/Predefined/Linear Units/meters"); }
UnitPtr createDegreeUnit() { return Unit(u"VISTERA/Predefined/Angular Units/degree"); }
UnitPtr createRadianUnit() { return Unit(u"VISTERA/Predefined/Angular Units/radian"); }
UnitPtr createUSSurveyFeetUnit() { return Unit(u"VISTERA/Predefined/Linear Units/us_survey_feet"); }
UnitPtr createInternationalFeetUnit() { return Unit(u"VISTERA/Predefined/Linear Units/international_feet"); }
UnitPtr createGradianUnit() { return Unit(u"VISTERA/Predefined/Angular Units/grad"); }

boost::shared_ptr<ir::crs::GeocentricCRS> createGeocentricCRS(boost::shared_ptr<ir::datum::Datum> datum) {
  return Geocentric(datum, nullptr);
}

// Taking the address of the by-value parameter is enough, since it lives until the call returns
// and Geocentric keeps no pointer to it. The unit reaches the X and Y axes; Z stays in metres.
boost::shared_ptr<ir::crs::GeocentricCRS> createGeocentricCRS(boost::shared_ptr<ir::datum::Datum> datum, UnitPtr unit) {
  return Geocentric(datum, &unit);
}

boost::shared_ptr<ir::crs::DerivedCRS> createDerivedCartesianCRS(
    CRSPtr base, boost::shared_ptr<ir::operation::MathTransform> baseToDerived) {
  return Derived(base, baseToDerived, nullptr);
}

boost::shared_ptr<ir::crs::DerivedCRS> createDerivedCartesianCRS(
    CRSPtr base, boost::shared_ptr<ir::operation::MathTransform> baseToDerived, UnitPtr unit) {
  return Derived(base, baseToDerived, &unit);
}

PolygonPtr createBoundingPolygon(GeometryBox box) {
  return PolygonPtr(new iso::metadata::implementation::BoundingPolygonImpl(box));
}

// Turns the upper left and lower right corners into the minimum and maximum corners, with Y
// growing upwards. Upper left (0, 10) and lower right (20, 5) give the minimum (0, 5) and the
// maximum (20, 10). If the corners were passed on unmixed, the minimum Y would be 10 and the
// maximum 5, and containsPoints would find nothing inside.
PolygonPtr createBoundingPolygon(OstraGeometry::BoundingBox box) {
  const OstraGeometry::Point2D upLeft = box.get_UpLeft();
  const OstraGeometry::Point2D lowRight = box.get_LowRight();
  return createBoundingPolygon(
      GeometryBox(GeometryPoint(upLeft.get_X(), lowRight.get_Y()), GeometryPoint(lowRight.get_X(), upLeft.get_Y())));
}

// Counts the points in the box and answers true when all are inside, false when none is and
// indeterminate when some are. With 4 points, a count of 4 gives true, 0 gives false and 1 to 3
// give indeterminate. The test is in X and Y alone; the last array is not read.
boost::logic::tribool containsPoints(PolygonPtr polygon, int count, double *xs, double *ys, double *) {
  const auto box = boost::dynamic_pointer_cast<iso::metadata::implementation::BoundingPolygonImpl>(polygon);
  // Reached for a null polygon and for one of another class, since just this class exposes its
  // box.
  if (!box) throw std::runtime_error("Cannot determine containment");
  // Null arrays are accepted when there are no points, because the loop then reads nothing.
  if (count > 0 && (!xs || !ys)) throw std::invalid_argument("containsPoints - no coordinates for the points");
  const GeometryPoint &low = box->min_corner();
  const GeometryPoint &high = box->max_corner();
  const double minX = bg::get<0>(low), minY = bg::get<1>(low);
  const double maxX = bg::get<0>(high), maxY = bg::get<1>(high);
  int inside = 0;
  for (int i = 0; i < count; ++i) {
    // The bounds are inclusive, so a point on an edge or a corner counts as inside. A NaN
    // coordinate fails the comparisons and counts as outside.
    if (minX <= xs[i] && xs[i] <= maxX && minY <= ys[i] && ys[i] <= maxY) ++inside;
  }
  // The order of these two tests matters for a count of 0, where both hold: an empty set of points
  // is reported as contained.
  if (inside == count) return true;
  if (inside == 0) return false;
  return boost::logic::indeterminate;
}

// Passes the two opposite corners of the inner box to containsPoints; when both lie in the outer
// box, so does all between them. With an outer box from (0, 0) to (10, 10), an inner one from (2,
// 2) to (4, 4) gives true and one from (8, 8) to (12, 12) gives indeterminate.
boost::logic::tribool containsPolygon(PolygonPtr outer, PolygonPtr inner) {
  const auto box = boost::dynamic_pointer_cast<iso::metadata::implementation::BoundingPolygonImpl>(inner);
  // An inner polygon of another class leaves the question open, whereas an outer one of another
  // class makes containsPoints throw.
  if (!box) return boost::logic::indeterminate;
  double xs[2] = {bg::get<0>(box->min_corner()), bg::get<0>(box->max_corner())};
  double ys[2] = {bg::get<1>(box->min_corner()), bg::get<1>(box->max_corner())};
  return containsPoints(outer, 2, xs, ys, nullptr);
}

// An empty pointer casts to an empty pointer, so a null CRS gives false here and in
// isProjectedCRS, not an error.
bool isGeographicCRS(CRSPtr crs) { return boost::dynamic_pointer_cast<ir::crs::GeographicCRS>(crs) != nullptr; }

bool isProjectedCRS(CRSPtr crs) { return boost::dynamic_pointer_cast<ir::crs::ProjectedCRS>(crs) != nullptr; }

// Has the factory build the operation from source to target and takes the presence of its math
// transform as the answer. False therefore means an operation without a transform; a missing
// factory or operation is an exception, and whatever createOperation throws passes through to the
// caller.
bool areRelatable(CRSPtr source, CRSPtr target) {
  const boost::shared_ptr<ir::operation::CoordinateOperationAuthorityFactory> authority =
      ReferencingFactoryFinder::getCoordinateOperationAuthorityFactory(kAuthority, ReferencingFactoryFinder::Hints());
  const auto factory = boost::dynamic_pointer_cast<ir::operation::CoordinateOperationFactory>(authority);
  if (!factory)
    throw std::runtime_error("The KPRJ coordinate-operation authority factory is no CoordinateOperationFactory");
  const boost::shared_ptr<ir::operation::CoordinateOperation> operation = factory->createOperation(source, target);
  if (!operation) throw std::runtime_error("The KPRJ coordinate-operation factory gave no operation");
  return operation->getMathTransform() != nullptr;
}

}  // namespace datumline
