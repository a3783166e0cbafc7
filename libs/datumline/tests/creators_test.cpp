// Creators, bounding polygons and kind tests; the creators that need the
// "KPRJ" factories run in child processes over the test plug-ins.
#define FAKES_NAMESPACE host
#include "datumline_test_support.h"

#include "referencing_fakes.h"

#include "CodeList.h"
#include "finder_test_support.h"

#include <datumline/Creators.h>

#include <shapekit/BoundingBox.h>

#include <gtest/gtest.h>
#include <boost/geometry/core/access.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

namespace ir = iso::referencing;
using boost::logic::indeterminate;
using boost::logic::tribool;
using finder_test::InChild;
using finder_test::PluginHome;

using datumline_test::ErrorOf;

// Returns the key with its spaces, so expected texts have to be written as "up " and "other ".
std::string Key(const datumline::AxisDirectionPtr &direction) { return direction->getKey()->toString(); }

// Same truth value, with indeterminate equal only to itself.
::testing::AssertionResult Same(tribool actual, tribool expected) {
  // Indeterminate has to be tested first: in a condition an indeterminate tribool counts as not
  // true and would be printed as "false".
  const auto text = [](tribool t) { return indeterminate(t) ? "indeterminate" : (t ? "true" : "false"); };
  // Comparing two tribools with == gives indeterminate as soon as one side is, so a plain equality
  // check could not confirm that value. Here both sides must agree on being indeterminate, and the
  // truth values are compared when neither is.
  if (indeterminate(actual) == indeterminate(expected) && (indeterminate(actual) || bool(actual) == bool(expected)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << text(actual) << ", expected " << text(expected);
}

TEST(Creators, DirectionsAreTheSharedCodeListElements) {
  struct Case {
    // Each creator is kept as a function pointer, so that it can be called twice and its two
    // results compared.
    datumline::AxisDirectionPtr (*create)();
    const char *key;
  } cases[] = {{datumline::createEastAxisDirection, "east"},
               {datumline::createNorthAxisDirection, "north"},
               {datumline::createDownAxisDirection, "down"},
               {datumline::createDisplayRightAxisDirection, "display_right"},
               {datumline::createDisplayDownAxisDirection, "display_down"},
               {datumline::createOtherAxisDirection, "other "},
               {datumline::createUpAxisDirection, "up "}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    const auto direction = c.create();
    EXPECT_EQ(Key(direction), c.key);
    // Equal pointers show that a creator looks up the shared element instead of building a new
    // one. Callers may therefore compare directions by address.
    EXPECT_EQ(c.create(), direction);
  }
  EXPECT_NE(datumline::createUpAxisDirection(), datumline::createDownAxisDirection());
}

TEST(Creators, AxesKeepNoRangeAndCartesianSystemsTheirAxes) {
  const boost::shared_ptr<javax::units::Unit> meters(new host::FakeUnit(u"m"));
  const auto north = datumline::createNorthAxisDirection();
  // The range is accepted and dropped. Asking for the minimum fails in the same way for -90..90
  // and for 0..0, so a caller who needs the limits has to keep them.
  for (const auto &range : {std::pair<double, double>{-90, 90}, std::pair<double, double>{0, 0}}) {
    const auto axis = datumline::createCoordinateSystemAxis(north, meters, range.first, range.second);
    EXPECT_EQ(axis->getDirection(), north);
    EXPECT_EQ(axis->getUnit(), meters);
    EXPECT_EQ(ErrorOf([&] { axis->getMinimumValue(); }), "Not Implemented");
  }
  const auto x = datumline::createCoordinateSystemAxis(datumline::createEastAxisDirection(), meters, 0, 1);
  const auto y = datumline::createCoordinateSystemAxis(north, meters, 0, 1);
  const auto z = datumline::createCoordinateSystemAxis(datumline::createUpAxisDirection(), meters, 0, 1);
  // The number of arguments picks the dimension: two axes make a plane whose position 2 is empty,
  // and three make a space.
  const auto plane = datumline::createCartesianCS(x, y);
  EXPECT_EQ(plane->getDimension(), 2);
  EXPECT_EQ(plane->getAxis(1), y);
  EXPECT_FALSE(plane->getAxis(2));
  const auto space = datumline::createCartesianCS(x, y, z);
  EXPECT_EQ(space->getDimension(), 3);
  EXPECT_EQ(space->getAxis(0), x);
  EXPECT_EQ(space->getAxis(2), z);
}

TEST(Creators, KindTestsOfCRSs) {
  // All three are held as the general CRS type, so the kind tests have to find out the real type
  // themselves.
  const boost::shared_ptr<ir::crs::CoordinateReferenceSystem> geographic(new host::FakeGeographicCRS),
      projected(new host::FakeProjectedCRS), empty;
  EXPECT_TRUE(datumline::isGeographicCRS(geographic));
  EXPECT_FALSE(datumline::isGeographicCRS(projected));
  // An empty pointer is of neither kind and gives false, not an exception. A false answer
  // therefore does not prove that there is a CRS of another kind.
  EXPECT_FALSE(datumline::isGeographicCRS(empty));
  EXPECT_TRUE(datumline::isProjectedCRS(projected));
  EXPECT_FALSE(datumline::isProjectedCRS(geographic));
  EXPECT_FALSE(datumline::isProjectedCRS(empty));
}

// Reads the coordinates of a point that the polygon hands out as a general object.
std::pair<double, double> XY(const boost::shared_ptr<iso::spatialschema::root::Object> &object) {
  const auto point = boost::dynamic_pointer_cast<iso::spatialschema::implementation::Point2DImpl>(object);
  // Throwing here ends the test with a clear message where a wrong type would otherwise lead to a
  // null dereference.
  if (!point) throw std::runtime_error("not a Point2DImpl");
  // A Point2DImpl can be used as a GeometryPoint, and that is the type whose coordinates
  // Boost.Geometry reads by index.
  const datumline::GeometryPoint &xy = *point;
  return {boost::geometry::get<0>(xy), boost::geometry::get<1>(xy)};
}

TEST(BoundingPolygon, FromAShapekitBoxStoresMinimumAndMaximumCorners) {
  // The corners are given with y running downwards, from 10 to 5. The polygon must still yield (0,
  // 5) and (20, 10), the smallest and largest of each coordinate, and not the corners as passed.
  const OstraGeometry::BoundingBox box(OstraGeometry::Point2D(0, 10), OstraGeometry::Point2D(20, 5));
  const auto polygon = datumline::createBoundingPolygon(box);
  // The "polygon" is a list of two corners, not a ring of four or five points. Code that walks it
  // as an outline would get just a diagonal.
  const auto points = polygon->getPolygon();
  auto it = points->iterator();
  ASSERT_TRUE(it->hasNext());
  const auto low = it->next();
  ASSERT_TRUE(it->hasNext());
  const auto high = it->next();
  EXPECT_FALSE(it->hasNext());
  EXPECT_EQ(XY(low), std::make_pair(0.0, 5.0));
  EXPECT_EQ(XY(high), std::make_pair(20.0, 10.0));
  // New points on every call; the points support no spatial-schema operation.
  EXPECT_NE(polygon->getPolygon()->iterator()->next(), low);
  EXPECT_EQ(ErrorOf([&] { boost::dynamic_pointer_cast<iso::spatialschema::primitive::Point>(low)->getPosition(); }),
            "Not Implemented");
  EXPECT_EQ(ErrorOf([&] { polygon->getInclusion(); }), "Not Implemented");
}

TEST(BoundingPolygon, ContainmentIsTriState) {
  // The result covers the points as a group: all inside gives true, none inside gives false, and a
  // mixture gives indeterminate. Edges and corners belong to the box, and with no points at all
  // the answer is true.
  const auto box = datumline::createBoundingPolygon(
      datumline::GeometryBox(datumline::GeometryPoint(0, 0), datumline::GeometryPoint(10, 5)));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *name;
    // The two vectors run in parallel: point i is (xs[i], ys[i]). They have to be of equal length,
    // as one count is passed for both.
    std::vector<double> xs, ys;
    tribool expected;
  } cases[] = {
      {"no points", {}, {}, true},
      {"inside", {1, 9}, {1, 4}, true},
      {"on the edges and corners", {0, 10, 0, 10, 5}, {0, 5, 5, 0, 0}, true},
      {"one in, one out", {1, 11}, {1, 1}, indeterminate},
      {"all outside", {-1, 11, 5}, {1, 1, 6}, false},
      {"NaN is outside", {nan, 1}, {1, nan}, false},
      {"NaN beside a point inside", {nan, 1}, {1, 1}, indeterminate},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    double z = 7;
    // Each case runs once with a z pointer and once with null, and the answer must be the same:
    // containment is decided in the plane. The row without points passes the data() of empty
    // vectors, which may be null, with a count of 0.
    EXPECT_TRUE(
        Same(datumline::containsPoints(box, static_cast<int>(c.xs.size()), c.xs.data(), c.ys.data(), &z), c.expected));
    EXPECT_TRUE(Same(datumline::containsPoints(box, static_cast<int>(c.xs.size()), c.xs.data(), c.ys.data(), nullptr),
                     c.expected));
  }
  // An inverted box (a default Shapekit box) contains nothing.
  const auto inverted = datumline::createBoundingPolygon(OstraGeometry::BoundingBox());
  // Neither the origin nor a point as far out as 1e300 falls into the inverted box, so the answer
  // is a definite false and not indeterminate.
  double xs[] = {0, 1e300}, ys[] = {0, -1e300};
  EXPECT_TRUE(Same(datumline::containsPoints(inverted, 2, xs, ys, nullptr), false));
  // Coordinates missing for a positive count are refused, not read.
  EXPECT_THROW(datumline::containsPoints(box, 1, nullptr, ys, nullptr), std::invalid_argument);
  EXPECT_THROW(datumline::containsPoints(box, 1, xs, nullptr, nullptr), std::invalid_argument);
  // With a count of 0 there is nothing to read, so null coordinates are allowed and the answer is
  // true, as for the row without points.
  EXPECT_TRUE(Same(datumline::containsPoints(box, 0, nullptr, nullptr, nullptr), true));
  // Only Datumline's polygons can answer.
  EXPECT_EQ(ErrorOf([&] { datumline::containsPoints({}, 1, xs, ys, nullptr); }), "Cannot determine containment");
}

TEST(BoundingPolygon, PolygonInPolygon) {
  // Takes the smallest x and y first, then the largest, the order in which GeometryBox takes its
  // corners.
  const auto box = [](double x0, double y0, double x1, double y1) {
    return datumline::createBoundingPolygon(
        datumline::GeometryBox(datumline::GeometryPoint(x0, y0), datumline::GeometryPoint(x1, y1)));
  };
  const auto outer = box(0, 0, 10, 10);
  // A box contains itself, because shared edges count as inside.
  EXPECT_TRUE(Same(datumline::containsPolygon(outer, outer), true));
  EXPECT_TRUE(Same(datumline::containsPolygon(outer, box(2, 2, 3, 3)), true));
  // The low corner (5, 5) lies inside and the high corner (15, 15) outside, which is the mixed
  // case. In the next line both corners are outside, so the answer is false.
  EXPECT_TRUE(Same(datumline::containsPolygon(outer, box(5, 5, 15, 15)), indeterminate));
  EXPECT_TRUE(Same(datumline::containsPolygon(outer, box(11, 11, 15, 15)), false));
  // An empty pointer is treated differently on each side: as the inner polygon it makes the answer
  // indeterminate, as the outer one it raises an error.
  EXPECT_TRUE(Same(datumline::containsPolygon(outer, {}), indeterminate));
  EXPECT_EQ(ErrorOf([&] { datumline::containsPolygon({}, outer); }), "Cannot determine containment");
}

// Over the "KPRJ" test factory: units by code, geocentric and derived CRSs
// with their axes, the datum check and areRelatable.
TEST(Creators, BuildThroughTheKprjFactories) {
  PluginHome home;
  home.Add("first", "a_first.so");
  // The creators run inside the child process, and Use() comes before the first of them, so the
  // factory lookup works from this home and not from the surrounding environment.
  InChild([&] {
    home.Use();
    struct UnitCase {
      // Each row pairs a creator with the full authority code it has to ask the factory for.
      datumline::UnitPtr (*create)();
      std::u16string code;
    } units[] = {{datumline::createMeterUnit, u"VISTERA/Predefined/Linear Units/meters"},
                 {datumline::createDegreeUnit, u"VISTERA/Predefined/Angular Units/degree"},
                 {datumline::createRadianUnit, u"VISTERA/Predefined/Angular Units/radian"},
                 {datumline::createUSSurveyFeetUnit, u"VISTERA/Predefined/Linear Units/us_survey_feet"},
                 {datumline::createInternationalFeetUnit, u"VISTERA/Predefined/Linear Units/international_feet"},
                 {datumline::createGradianUnit, u"VISTERA/Predefined/Angular Units/grad"}};
    // The symbol of a unit from the test factory is the code it was requested by, so comparing
    // symbols shows that each creator asks for the right unit.
    for (const UnitCase &u : units) EXPECT_EQ(u.create()->getSymbol(), u.code);

    const std::u16string meters = u"VISTERA/Predefined/Linear Units/meters";
    // A unit with the symbol "ft" cannot be confused with one from the factory, whose symbol is a
    // whole code path.
    const boost::shared_ptr<javax::units::Unit> feet(new host::FakeUnit(u"ft"));
    const boost::shared_ptr<ir::datum::Datum> geodetic(new host::FakeGeodeticDatum);
    // X, Y, Z geocentric axes; X and Y in the given unit, Z in metres.
    const auto checkAxes = [&](const boost::shared_ptr<ir::cs::CoordinateSystem> &cs, const std::u16string &xy) {
      // A failed ASSERT returns from this lambda alone, which guards the dereferences below while
      // the checks after the call still run. It also requires the lambda to return void.
      ASSERT_TRUE(cs);
      ASSERT_EQ(cs->getDimension(), 3);
      const char *keys[] = {"geocentric_x", "geocentric_y", "geocentric_z"};
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Key(cs->getAxis(i)->getDirection()), keys[i]);
        // With feet passed in, the expected symbols are "ft", "ft" and the metre code: the unit
        // argument does not reach the third axis.
        EXPECT_EQ(cs->getAxis(i)->getUnit()->getSymbol(), i < 2 ? xy : meters);
      }
    };
    const auto geocentric = datumline::createGeocentricCRS(geodetic);
    EXPECT_EQ(geocentric->getDatum(), geodetic);
    checkAxes(geocentric->getCoordinateSystem(), meters);
    const auto inFeet = datumline::createGeocentricCRS(geodetic, feet);
    checkAxes(inFeet->getCoordinateSystem(), u"ft");
    // The caller's own unit object is used on the axis, not an equal copy.
    EXPECT_EQ(inFeet->getCoordinateSystem()->getAxis(0)->getUnit(), feet);
    EXPECT_EQ(ErrorOf([] {
                datumline::createGeocentricCRS(boost::shared_ptr<ir::datum::Datum>(new host::FakeVerticalDatum));
              }),
              "Invalid datum type");
    // An empty datum is reported with the same message as one of the wrong kind, so the text does
    // not tell the two apart.
    EXPECT_EQ(ErrorOf([] { datumline::createGeocentricCRS({}); }), "Invalid datum type");

    const boost::shared_ptr<ir::crs::CoordinateReferenceSystem> base(new host::FakeGeographicCRS);
    const boost::shared_ptr<ir::operation::MathTransform> transform(new host::FakeTransform);
    const auto derived = datumline::createDerivedCartesianCRS(base, transform);
    // The base CRS is passed on as the same object, and the derived CRS gets the same geocentric
    // axes as createGeocentricCRS makes, with the same treatment of the optional unit.
    EXPECT_EQ(derived->getBaseCRS(), base);
    checkAxes(derived->getCoordinateSystem(), meters);
    checkAxes(datumline::createDerivedCartesianCRS(base, transform, feet)->getCoordinateSystem(), u"ft");

    const boost::shared_ptr<ir::crs::CoordinateReferenceSystem> other(new host::FakeProjectedCRS);
    // The answer comes from the coordinate-operation factory. An empty second CRS gives false,
    // while an empty first one, below, gets no operation back from the factory and becomes an
    // error. Callers therefore have to expect both a false answer and an exception.
    EXPECT_TRUE(datumline::areRelatable(base, other));
    EXPECT_FALSE(datumline::areRelatable(base, {}));
    EXPECT_EQ(ErrorOf([&] { datumline::areRelatable({}, other); }),
              "The KPRJ coordinate-operation factory gave no operation");
  });
}

TEST(Creators, AFactoryWithoutThePlainInterfaceIsNamedBeforeTheDatumCheck) {
  PluginHome home;
  home.Add("authonly", "c_authonly.so");
  InChild([&] {
    home.Use();
    // Units still work with this plug-in, which shows that the factory is found and that the
    // errors below concern the missing interface and not a failed lookup.
    EXPECT_EQ(datumline::createMeterUnit()->getSymbol(), u"VISTERA/Predefined/Linear Units/meters");
    // The datum is of the wrong kind on purpose. If it were examined first the message would be
    // "Invalid datum type", so the text proves that the factory is checked before the arguments.
    EXPECT_EQ(ErrorOf([] {
                datumline::createGeocentricCRS(boost::shared_ptr<ir::datum::Datum>(new host::FakeVerticalDatum));
              }),
              "The KPRJ CRS authority factory is no CRSFactory");
    // The empty arguments play no part, as the call stops at the factory.
    EXPECT_EQ(ErrorOf([] { datumline::createDerivedCartesianCRS({}, {}); }),
              "The KPRJ CRS authority factory is no CRSFactory");
    // areRelatable uses a different factory from the CRS creators, and its message names that one.
    EXPECT_EQ(ErrorOf([] { datumline::areRelatable({}, {}); }),
              "The KPRJ coordinate-operation authority factory is no CoordinateOperationFactory");
  });
}

TEST(Creators, WithoutAPlugInTheFinderErrorsPassThrough) {
  // No plug-in is added, so the finder has an empty list to choose from.
  PluginHome home;
  InChild([&] {
    home.Use();
    // The creators neither translate nor hide the finder's error; its text reaches the caller
    // unchanged.
    EXPECT_EQ(ErrorOf([] { datumline::createMeterUnit(); }), "List is empty");
    EXPECT_EQ(ErrorOf([] { datumline::createGradianUnit(); }), "List is empty");
    // The missing factory is reported before the datum is looked at.
    EXPECT_EQ(ErrorOf([] {
                datumline::createGeocentricCRS(boost::shared_ptr<ir::datum::Datum>(new host::FakeVerticalDatum));
              }),
              "List is empty");
    // All arguments are empty here and in the next call, yet the finder's error comes first in
    // both.
    EXPECT_EQ(ErrorOf([] { datumline::createDerivedCartesianCRS({}, {}, {}); }), "List is empty");
    EXPECT_EQ(ErrorOf([] { datumline::areRelatable({}, {}); }), "List is empty");
  });
}

}  // namespace
