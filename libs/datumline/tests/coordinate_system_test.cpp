// Axes and Cartesian coordinate systems.
#define FAKES_NAMESPACE host
#include "datumline_test_support.h"

#include "fakes.h"

#include "CodeList.h"

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include <functional>
#include <stdexcept>

namespace {

namespace ir = iso::referencing;
using AxisPtr = boost::shared_ptr<ir::cs::CoordinateSystemAxis>;
using datumline::AxisDirectionAt;
using datumline::CartesianCSImpl;
using datumline::CoordinateSystemAxisImpl;

using datumline_test::ExpectNotImplemented;

// Takes a position in the direction list, such as AxisDirectionUp, and not a direction object.
// Without a second argument the axis has an empty unit.
AxisPtr Axis(int direction, const boost::shared_ptr<javax::units::Unit> &unit = {}) {
  return AxisPtr(new CoordinateSystemAxisImpl(AxisDirectionAt(direction), unit));
}

TEST(CoordinateSystemAxisImpl, HoldsDirectionAndUnitOnly) {
  const boost::shared_ptr<javax::units::Unit> metre(new host::FakeUnit(u"meters"));
  const AxisPtr axis = Axis(datumline::AxisDirectionUp, metre);
  // Pointer equality: the axis refers to the shared list element, not to a copy of it.
  EXPECT_EQ(axis->getDirection(), AxisDirectionAt(datumline::AxisDirectionUp));
  EXPECT_EQ(axis->getUnit(), metre);
  // Two kinds of absence have to be told apart. Name, alias, identifiers and remarks come back as
  // empty pointers and the WKT as an empty text, while comparison, abbreviation and range raise an
  // error.
  EXPECT_FALSE(axis->getName());
  EXPECT_FALSE(axis->getAlias());
  EXPECT_FALSE(axis->getIdentifiers());
  EXPECT_FALSE(axis->getRemarks());
  EXPECT_EQ(axis->toWKT(), u"");
  ExpectNotImplemented([&] { axis->equal(axis); }, "equal");
  ExpectNotImplemented([&] { axis->equivalent(axis); }, "equivalent");
  ExpectNotImplemented([&] { axis->getAbbreviation(); }, "getAbbreviation");
  ExpectNotImplemented([&] { axis->getMinimumValue(); }, "getMinimumValue");
  ExpectNotImplemented([&] { axis->getMaximumValue(); }, "getMaximumValue");
  ExpectNotImplemented([&] { axis->getRangeMeaning(); }, "getRangeMeaning");
  // Empty direction and unit are kept as they are.
  const CoordinateSystemAxisImpl bare({}, {});
  EXPECT_FALSE(bare.getDirection());
  EXPECT_FALSE(bare.getUnit());
}

TEST(CartesianCSImpl, ThreeAxesInOrder) {
  const AxisPtr x = Axis(datumline::AxisDirectionGeocentricX);
  const AxisPtr y = Axis(datumline::AxisDirectionGeocentricY);
  const AxisPtr z = Axis(datumline::AxisDirectionGeocentricZ);
  // Held through the general interface, so that the casts below ask the object for its real type.
  const boost::shared_ptr<ir::cs::CoordinateSystem> cs(new CartesianCSImpl(x, y, z));
  EXPECT_EQ(cs->getDimension(), 3);
  EXPECT_EQ(cs->getAxis(0), x);
  EXPECT_EQ(cs->getAxis(1), y);
  EXPECT_EQ(cs->getAxis(2), z);
  EXPECT_FALSE(cs->getAxis(3));  // at the dimension: empty, no error
  EXPECT_FALSE(cs->getAxis(1000));
  // Negative positions are treated differently from those past the end: they throw, while 3 and
  // 1000 give an empty pointer.
  EXPECT_THROW(cs->getAxis(-1), std::out_of_range);
  EXPECT_TRUE(boost::dynamic_pointer_cast<ir::cs::CartesianCS>(cs));
  EXPECT_TRUE(boost::dynamic_pointer_cast<ir::cs::AffineCS>(cs));
  // An affine system is what a Cartesian one also is; an ellipsoidal one it is not, so code that
  // tells the kinds apart by casting gets one clear answer.
  EXPECT_FALSE(boost::dynamic_pointer_cast<ir::cs::EllipsoidalCS>(cs));
}

TEST(CartesianCSImpl, ForeignAndEmptyAxesBecomeEmptyEntries) {
  const AxisPtr own = Axis(datumline::AxisDirectionEast);
  // This axis implements the interface but is not a CoordinateSystemAxisImpl, the class the
  // system's own axes have.
  const AxisPtr foreign(new host::FakeAxis);
  const struct {
    const char *name;
    AxisPtr a, b;
    // Whether an axis is expected back at position 0 and at position 1.
    bool first, second;
  } cases[] = {
      {"own then foreign", own, foreign, true, false},
      {"foreign then own", foreign, own, false, true},
      {"own then empty", own, AxisPtr(), true, false},
      {"both empty", AxisPtr(), AxisPtr(), false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const CartesianCSImpl cs(c.a, c.b);
    // The dimension follows from the constructor used, not from how many axes were kept. Even with
    // two empty arguments it is 2, so a position below the dimension may still hold an empty
    // pointer.
    EXPECT_EQ(cs.getDimension(), 2);
    EXPECT_EQ(static_cast<bool>(cs.getAxis(0)), c.first);
    EXPECT_EQ(static_cast<bool>(cs.getAxis(1)), c.second);
    // Position 2 is past the end and looks the same as a dropped axis; the dimension is what tells
    // them apart.
    EXPECT_FALSE(cs.getAxis(2));
  }
}

TEST(CartesianCSImpl, IdentifiedObjectOperationsAreNotImplemented) {
  const CartesianCSImpl cs(Axis(datumline::AxisDirectionEast), Axis(datumline::AxisDirectionNorth));
  ExpectNotImplemented([&] { cs.getAlias(); }, "getAlias");
  ExpectNotImplemented([&] { cs.getIdentifiers(); }, "getIdentifiers");
  ExpectNotImplemented([&] { cs.getName(); }, "getName");
  ExpectNotImplemented([&] { cs.getRemarks(); }, "getRemarks");
  ExpectNotImplemented([&] { cs.toWKT(); }, "toWKT");
  // The argument is an empty pointer, and the error is still the one for a missing implementation.
  ExpectNotImplemented([&] { cs.equal({}); }, "equal");
  ExpectNotImplemented([&] { cs.equivalent({}); }, "equivalent");
}

TEST(CartesianCSImpl, KeepsItsAxesAlive) {
  // A weak pointer observes the axis without owning it, so it does not distort what the test
  // measures.
  boost::weak_ptr<ir::cs::CoordinateSystemAxis> watch;
  boost::shared_ptr<CartesianCSImpl> cs;
  {
    const AxisPtr axis = Axis(datumline::AxisDirectionDisplayRight);
    watch = axis;
    // After this scope ends the local pointer is gone and the system is the sole owner of both
    // axes. The second one was a temporary to begin with.
    cs.reset(new CartesianCSImpl(axis, Axis(datumline::AxisDirectionDisplayDown)));
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(cs->getAxis(0)->getDirection()->getKey()->toString(), "display_right");
  cs.reset();
  // Destroying the system frees the axis, so no other owner, such as a cycle back from the axis,
  // is left.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
