// More test stand-ins on top of fakes.h: CRSs of any kind with a name, a
// coordinate system and a datum, datums, an operation, and a vendor
// citation. Compiled into the test executable and the test plug-ins, each in
// its own FAKES_NAMESPACE.
#ifndef DATUMLINE_TEST_REFERENCING_FAKES_H
#define DATUMLINE_TEST_REFERENCING_FAKES_H

#include "fakes.h"

namespace FAKES_NAMESPACE {

// A CRS of the kind Kind named by the code of its identifier.
template <class Kind>
class FakeCRS : public virtual Kind, public FakeIdentified {
 public:
  // The default argument makes this the default constructor too, which FakeDerivedCRS relies on
  // because it declares no constructor of its own. The body writes through m_name, so
  // FakeIdentified must already have set that pointer when its own constructor ends.
  explicit FakeCRS(std::u16string name = u"") { m_name->code = std::move(name); }
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override { return m_name; }
  // There is no return statement, so NotImplemented must not come back; running off the end of a
  // function with a result is undefined behaviour.
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override { NotImplemented(); }
  boost::shared_ptr<ir::cs::CoordinateSystem> getCoordinateSystem() const override { return m_cs; }
  boost::shared_ptr<ir::datum::Datum> getDatum() const override { return m_datum; }
  // Null until a test assigns it, and getCoordinateSystem then hands out that null. The getter
  // shares the object instead of copying it, so a later change to it shows through pointers
  // already handed out.
  boost::shared_ptr<ir::cs::CoordinateSystem> m_cs;
  boost::shared_ptr<ir::datum::Datum> m_datum;
};

using FakeGeocentricCRS = FakeCRS<ir::crs::GeocentricCRS>;
using FakeImageCRS = FakeCRS<ir::crs::ImageCRS>;

// A derived CRS starts with an empty code and a null base; a test names it through m_name->code
// and sets m_base directly. The base is held by a shared pointer, so a chain of CRSs that leads
// back to itself would never be freed.
class FakeDerivedCRS : public FakeCRS<ir::crs::DerivedCRS> {
 public:
  boost::shared_ptr<ir::crs::CoordinateReferenceSystem> getBaseCRS() const override { return m_base; }
  boost::shared_ptr<ir::operation::Conversion> getConversionFromBase() const override { NotImplemented(); }
  boost::shared_ptr<ir::crs::CoordinateReferenceSystem> m_base;
  boost::shared_ptr<ir::operation::MathTransform> m_transform;
};

// Unlike FakeCRS this takes no name, so a test writes m_name->code after construction. Only the
// name can be read; the other getters here throw, which shows up code that looks deeper into a
// datum than the test expects.
template <class Kind>
class FakeDatum : public virtual Kind, public FakeIdentified {
 public:
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override { return m_name; }
  boost::shared_ptr<iso::util::InternationalString> getAnchorPoint() const override { NotImplemented(); }
  boost::shared_ptr<java::util::Date> getRealizationEpoch() const override { NotImplemented(); }
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override { NotImplemented(); }
  boost::shared_ptr<iso::util::InternationalString> getScope() const override { NotImplemented(); }
};

// Code that asks for the ellipsoid or prime meridian ends in NotImplemented and never sees a null
// pointer, so it cannot mistake this datum for one that lacks them.
class FakeGeodeticDatum : public FakeDatum<ir::datum::GeodeticDatum> {
 public:
  boost::shared_ptr<ir::datum::Ellipsoid> getEllipsoid() const override { NotImplemented(); }
  boost::shared_ptr<ir::datum::PrimeMeridian> getPrimeMeridian() const override { NotImplemented(); }
};

using FakeVerticalDatum = FakeDatum<ir::datum::VerticalDatum>;

// Transform, source and target start null and are set one by one. Nothing checks that they fit
// together, so a test can build an operation with only the parts it reads.
class FakeOperation : public virtual ir::operation::CoordinateOperation, public FakeIdentified {
 public:
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override { return m_name; }
  boost::shared_ptr<ir::operation::MathTransform> getMathTransform() const override { return m_transform; }
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<std::u16string>>
  getCoordinateOperationAccuracy() const override {
    NotImplemented();
  }
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override { NotImplemented(); }
  std::u16string getOperationVersion() const override { NotImplemented(); }
  boost::shared_ptr<ir::crs::CoordinateReferenceSystem> getSourceCRS() const override { return m_source; }
  boost::shared_ptr<ir::crs::CoordinateReferenceSystem> getTargetCRS() const override { return m_target; }
  boost::shared_ptr<iso::util::InternationalString> getScope() const override { NotImplemented(); }
  boost::shared_ptr<ir::operation::MathTransform> m_transform;
  boost::shared_ptr<ir::crs::CoordinateReferenceSystem> m_source, m_target;
};

// Both toString forms are overridden because overriding one alone would hide the other for calls
// made on a FakeTitle. The locale is ignored: each gives the same text.
class FakeTitle : public iso::util::InternationalString {
 public:
  explicit FakeTitle(std::u16string text) : m_text(std::move(text)) {}
  std::u16string toString(const std::locale &) const override { return m_text; }
  std::u16string toString() const override { return m_text; }
  std::u16string m_text;
};

// A citation titled title; without a title when hasTitle is false.
class FakeCitation : public iso::metadata::citation::Citation {
 public:
  // The flag keeps a missing title apart from an empty one. FakeCitation(u"", true) gives a title
  // object whose text is empty, while FakeCitation(u"A", false) drops the text and getTitle
  // returns null.
  FakeCitation(std::u16string title, bool hasTitle) {
    if (hasTitle) m_title.reset(new FakeTitle(std::move(title)));
  }
  boost::shared_ptr<iso::util::InternationalString> getTitle() const override { return m_title; }
  boost::shared_ptr<iso::util::InternationalString> m_title;
};

}  // namespace FAKES_NAMESPACE

#endif
