// The derived CRS, and the matrix class hosts hand to the CRS plug-in.
#define FAKES_NAMESPACE host
#include "datumline_test_support.h"

#include "fakes.h"

#include "CodeList.h"

#include <datumline/DerivedCRSImpl.h>
#include <datumline/Matrix.h>

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include <functional>
#include <stdexcept>

namespace {

namespace ir = iso::referencing;
using datumline::DerivedCRSImpl;

using datumline_test::ExpectNotImplemented;

TEST(DerivedCRSImpl, ReturnsItsVeryBaseAndKeepsItsPartsAlive) {
  const boost::shared_ptr<ir::crs::CoordinateReferenceSystem> base(new host::FakeGeographicCRS);
  boost::shared_ptr<ir::operation::MathTransform> transform(new host::FakeTransform);
  boost::shared_ptr<ir::cs::CoordinateSystem> cs(new datumline::CartesianCSImpl({}, {}));
  // Weak pointers observe the parts without owning them, so expiry shows exactly when the last
  // owner lets go.
  const boost::weak_ptr<ir::operation::MathTransform> watchTransform = transform;
  const boost::weak_ptr<ir::cs::CoordinateSystem> watchCS = cs;
  boost::shared_ptr<DerivedCRSImpl> derived(new DerivedCRSImpl(base, transform, cs));
  // With the local owners gone, only the derived CRS can keep the transform and the coordinate
  // system alive.
  transform.reset();
  cs.reset();
  EXPECT_EQ(derived->getBaseCRS(), base);
  EXPECT_EQ(derived->getBaseCRS(), base);  // the same object, every call
  EXPECT_FALSE(watchTransform.expired());
  EXPECT_FALSE(watchCS.expired());
  derived.reset();
  EXPECT_TRUE(watchTransform.expired());
  EXPECT_TRUE(watchCS.expired());
  // Only the local pointer is left, so the derived CRS gave back its share of the base, and the
  // getBaseCRS calls above left none behind.
  EXPECT_EQ(base.use_count(), 1);

  // All three parts may be empty, and the base then reads back as empty without an exception.
  const DerivedCRSImpl empty({}, {}, {});
  EXPECT_FALSE(empty.getBaseCRS());
}

TEST(DerivedCRSImpl, AnswersItsKindsOnly) {
  // Held by the IdentifiedObject root, so the casts below are decided at run time from the
  // object's class.
  const boost::shared_ptr<ir::IdentifiedObject> crs(
      new DerivedCRSImpl(boost::shared_ptr<ir::crs::CoordinateReferenceSystem>(new host::FakeGeographicCRS), {}, {}));
  EXPECT_TRUE(boost::dynamic_pointer_cast<ir::crs::DerivedCRS>(crs));
  EXPECT_TRUE(boost::dynamic_pointer_cast<ir::crs::GeneralDerivedCRS>(crs));
  EXPECT_TRUE(boost::dynamic_pointer_cast<ir::crs::SingleCRS>(crs));
  EXPECT_TRUE(boost::dynamic_pointer_cast<ir::crs::CoordinateReferenceSystem>(crs));
  EXPECT_TRUE(boost::dynamic_pointer_cast<iso::metadata::referencing::ReferenceSystem>(crs));
  // The base is geographic, but the derived CRS doesn't take on the kinds of its base. Code that
  // tests for a geographic CRS must not match it.
  EXPECT_FALSE(boost::dynamic_pointer_cast<ir::crs::ProjectedCRS>(crs));
  EXPECT_FALSE(boost::dynamic_pointer_cast<ir::crs::GeodeticCRS>(crs));
  EXPECT_FALSE(boost::dynamic_pointer_cast<ir::crs::GeographicCRS>(crs));
}

TEST(DerivedCRSImpl, RefusesEverythingButItsBase) {
  const boost::shared_ptr<ir::crs::GeographicCRS> geographic(new host::FakeGeographicCRS);
  // A coordinate system is given, and still not handed out.
  const boost::shared_ptr<DerivedCRSImpl> crs(
      new DerivedCRSImpl(geographic, boost::shared_ptr<ir::operation::MathTransform>(new host::FakeTransform),
                         boost::shared_ptr<ir::cs::CoordinateSystem>(new datumline::CartesianCSImpl({}, {}))));
  // Both roots declare getName, so each is called through its own reference to show that neither
  // path escapes the refusal.
  const ir::IdentifiedObject &asIdentified = *crs;
  const iso::metadata::referencing::ReferenceSystem &asReference = *crs;
  const ir::crs::GeneralDerivedCRS &asGeneral = *crs;
  ExpectNotImplemented([&] { crs->getCoordinateSystem(); }, "getCoordinateSystem");
  ExpectNotImplemented([&] { crs->getConversionFromBase(); }, "getConversionFromBase");
  ExpectNotImplemented([&] { asGeneral.getDatum(); }, "getDatum");
  ExpectNotImplemented([&] { asReference.getDomainOfValidity(); }, "getDomainOfValidity");
  ExpectNotImplemented([&] { asReference.getName(); }, "getName through ReferenceSystem");
  ExpectNotImplemented([&] { asIdentified.getName(); }, "getName through IdentifiedObject");
  ExpectNotImplemented([&] { asIdentified.getAlias(); }, "getAlias");
  ExpectNotImplemented([&] { asIdentified.getIdentifiers(); }, "getIdentifiers");
  ExpectNotImplemented([&] { asIdentified.getRemarks(); }, "getRemarks");
  ExpectNotImplemented([&] { asIdentified.toWKT(); }, "toWKT");
  // Even comparison with itself is refused, so there is no shortcut for identical pointers.
  ExpectNotImplemented([&] { asIdentified.equal(crs); }, "equal");
  ExpectNotImplemented([&] { asIdentified.equivalent(crs); }, "equivalent");
  ExpectNotImplemented([&] { crs->getScope(); }, "getScope");
  // Nothing changed: the base still comes back.
  EXPECT_EQ(crs->getBaseCRS(), geographic);
}

TEST(Matrix, ReadsBackAsBuiltAndClonesIndependently) {
  // Elements are given row by row, at index row * 3 + column. Row 1, column 0 is index 3 and holds
  // 4, and row 1, column 2 is index 5 and holds 6.5.
  boost::shared_ptr<datumline::Matrix> m(new datumline::Matrix(2, 3, {1, 2, 3, 4, 5, 6.5}));
  EXPECT_EQ(m->getNumRows(), 2);
  EXPECT_EQ(m->getNumColumns(), 3);
  EXPECT_EQ(m->getElement(0, 0), 1);
  EXPECT_EQ(m->getElement(0, 2), 3);
  EXPECT_EQ(m->getElement(1, 0), 4);
  EXPECT_EQ(m->getElement(1, 2), 6.5);
  EXPECT_EQ(m->elements(), (std::vector<double>{1, 2, 3, 4, 5, 6.5}));
  // Each pair breaks one bound. For row 0, column 3 the flat index would be 3, which lies inside
  // the six elements, so the row and the column have to be checked separately and not just the
  // index.
  for (const auto &rc : {std::pair{2, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    SCOPED_TRACE(std::to_string(rc.first) + "," + std::to_string(rc.second));
    EXPECT_THROW(m->getElement(rc.first, rc.second), std::out_of_range);
  }

  boost::shared_ptr<iso::referencing::operation::Matrix> copy = m->clone();
  ASSERT_TRUE(copy);
  // clone returns the interface type, and the cast shows that the copy is again Datumline's class
  // and not some other matrix.
  const auto copied = boost::dynamic_pointer_cast<datumline::Matrix>(copy);
  ASSERT_TRUE(copied);
  EXPECT_NE(copied.get(), m.get());
  // Distinct buffers matter as well as distinct objects: a copy sharing storage would see later
  // changes to the original.
  EXPECT_NE(copied->elements().data(), m->elements().data());
  m.reset();  // the copy owns its own elements
  EXPECT_EQ(copy->getNumRows(), 2);
  EXPECT_EQ(copy->getNumColumns(), 3);
  EXPECT_EQ(copy->getElement(1, 2), 6.5);

  // A 2 by 2 matrix needs four elements, so three are refused at construction and no later read
  // can run past the end.
  EXPECT_THROW(datumline::Matrix(2, 2, {1, 2, 3}), std::invalid_argument);
  // Here -1 * 0 is 0, which equals the number of elements given, so a count check alone would let
  // it through. The sign needs a check of its own.
  EXPECT_THROW(datumline::Matrix(-1, 0, {}), std::invalid_argument);
  // Zero rows and columns with no elements make a valid matrix, but one without any readable
  // position, not even 0, 0.
  const datumline::Matrix empty(0, 0, {});
  EXPECT_EQ(empty.getNumRows(), 0);
  EXPECT_THROW(empty.getElement(0, 0), std::out_of_range);
}

}  // namespace
