// Minimal implementations of referencing interfaces for the tests, as a
// host or a plug-in would write them. FakeIdentified answers the identified-
// object operations ("Not Implemented" except getName, which hands out one
// identifier per object); the CRS kinds add what their interfaces declare.
// The test executable and the peer object each compile these in their own
// namespace (FAKES_NAMESPACE), so the classes of the two objects differ.
#ifndef DATUMLINE_TEST_FAKES_H
#define DATUMLINE_TEST_FAKES_H

#include <datumline/Interfaces.h>

#include <stdexcept>

#ifndef FAKES_NAMESPACE
#error "define FAKES_NAMESPACE"
#endif

namespace FAKES_NAMESPACE {

namespace ir = iso::referencing;

[[noreturn]] inline void NotImplemented() { throw std::runtime_error("Not Implemented"); }

class FakeIdentifier : public iso::metadata::referencing::Identifier {};

class FakeIdentified : public virtual ir::IdentifiedObject {
 public:
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override {
    NotImplemented();
  }
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override {
    NotImplemented();
  }
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override { NotImplemented(); }
  std::u16string toWKT() const override { return m_wkt; }
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<ir::IdentifiedObject>) const override {
    NotImplemented();
  }
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<ir::IdentifiedObject>) const override {
    NotImplemented();
  }

  // State that assignment through an interface must leave alone.
  std::u16string m_wkt = u"FAKE";
  const boost::shared_ptr<iso::metadata::referencing::Identifier> m_name{new FakeIdentifier};
};

// Operations of every CRS: one getName answers both ReferenceSystem and
// IdentifiedObject.
#define FAKE_CRS_OPERATIONS                                                                                   \
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override { return m_name; }       \
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override { NotImplemented(); } \
  boost::shared_ptr<ir::cs::CoordinateSystem> getCoordinateSystem() const override { return m_cs; }           \
  boost::shared_ptr<ir::datum::Datum> getDatum() const override { NotImplemented(); }                         \
  boost::shared_ptr<ir::cs::CoordinateSystem> m_cs;

class FakeGeographicCRS : public virtual ir::crs::GeographicCRS, public FakeIdentified {
 public:
  FAKE_CRS_OPERATIONS
};

class FakeProjectedCRS : public virtual ir::crs::ProjectedCRS, public FakeIdentified {
 public:
  FAKE_CRS_OPERATIONS
  boost::shared_ptr<ir::crs::CoordinateReferenceSystem> getBaseCRS() const override { return m_base; }
  boost::shared_ptr<ir::operation::Conversion> getConversionFromBase() const override { NotImplemented(); }
  boost::shared_ptr<ir::crs::CoordinateReferenceSystem> m_base;
};

#undef FAKE_CRS_OPERATIONS

// An axis of a class other than Datumline's own.
class FakeAxis : public virtual ir::cs::CoordinateSystemAxis, public FakeIdentified {
 public:
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override { return m_name; }
  std::u16string getAbbreviation() const override { return u"x"; }
  boost::shared_ptr<ir::cs::AxisDirection> getDirection() const override { return {}; }
  boost::shared_ptr<javax::units::Unit> getUnit() const override { return {}; }
  double getMinimumValue() const override { return 0; }
  double getMaximumValue() const override { return 1; }
  std::u16string getRangeMeaning() const override { return u"exact"; }
};

// A unit that knows only its symbol.
class FakeUnit : public javax::units::Unit {
 public:
  explicit FakeUnit(std::u16string symbol) : m_symbol(std::move(symbol)) {}
  boost::shared_ptr<Unit> alternate(const std::u16string &) override { NotImplemented(); }
  boost::shared_ptr<Unit> getDimension() override { NotImplemented(); }
  bool equals(boost::shared_ptr<java::lang::Object> other) override {
    const auto unit = boost::dynamic_pointer_cast<Unit>(other);
    return unit && unit->getSymbol() == m_symbol;
  }
  boost::shared_ptr<javax::units::Converter> getConverterTo(const boost::shared_ptr<Unit> &) override {
    NotImplemented();
  }
  boost::shared_ptr<Unit> getSystemUnit() override { NotImplemented(); }
  bool isCompatible(boost::shared_ptr<Unit>) override { NotImplemented(); }
  boost::shared_ptr<Unit> inverse() override { NotImplemented(); }
  boost::shared_ptr<Unit> plus(double) override { NotImplemented(); }
  boost::shared_ptr<Unit> pow(int) override { NotImplemented(); }
  boost::shared_ptr<Unit> times(double) override { NotImplemented(); }
  std::u16string getSymbol() override { return m_symbol; }
  std::u16string m_symbol;
};

// A math transform that only counts its calls.
class FakeTransform : public ir::operation::MathTransform {
 public:
  boost::shared_ptr<ir::operation::Matrix> derivative(
      boost::shared_ptr<iso::spatialschema::root::Object>) const override {
    return {};
  }
  int getSourceDimensions() const override { return 3; }
  int getTargetDimensions() const override { return 3; }
  boost::shared_ptr<MathTransform> inverse() const override { NotImplemented(); }
  bool isIdentity() const override { return true; }
  std::u16string toWKT() const override { return {}; }
  void transformFloats(const float *, int, float *, int, int) const override {}
  bool transform(const double *, int, double *, int, int) const override { return true; }
  boost::shared_ptr<iso::spatialschema::root::Object> transformPoint(
      boost::shared_ptr<iso::spatialschema::root::Object>,
      boost::shared_ptr<iso::spatialschema::root::Object>) const override {
    return {};
  }
};

}  // namespace FAKES_NAMESPACE

#endif
