/*
 * Wraps the library's datum catalogue in referencing objects for horizontal datums, vertical
 * datums and prime meridians. A datum constructed by name is first checked against the catalogue
 * and then keeps that name together with the catalogue's record. The name is what later calls work
 * from: getName builds the full authority code from it, and getEllipsoid uses it to find the
 * spheroid that lists the datum. A prime meridian has no catalogue entry and carries just a
 * longitude and its unit. Members without an implementation end in NotImplemented.
 */
#include "meridane/Datums.h"

#include "NotImplemented.h"
#include "meridane/Ellipsoid.h"
#include "meridane/Identifier.h"
#include "meridane/Unit.h"

#include <KerrException.h>
#include <kprj/ConstantSurface.h>
#include <kprj/DatumManager.h>
#include <kprj/SurfaceDatum.h>
#include <kprj/kprj_lookups.h>

namespace kprj {

using detail::NotImplemented;

namespace {

// Parent codes for getName: the class of the object picks the group, not the type of the
// catalogue's record.
const char16_t kHorizontalDatums[] = u"VISTERA/Predefined/Datums/Horizontal";
const char16_t kVerticalDatums[] = u"VISTERA/Predefined/Datums/Vertical";

// The catalogue's copy of the datum of exactly that name (none when the
// name is known only in another case); the report number when the
// catalogue lists the name in no case at all.
boost::shared_ptr<OstraDatum::Datum> CatalogueDatum(KerrException &frame, const std::u16string &name, long number) {
  // Two lookups with different strictness: the existence test ignores case, the fetch does not. A
  // name in the wrong case therefore passes the first and comes back as a null pointer, which
  // callers must expect. The number is the caller's, so a report shows which constructor refused
  // the name.
  OstraDatum::DatumManager &manager = OstraDatum::DatumManager::GetInstance();
  if (!manager.DatumExists(name.c_str())) frame.Throw(number, "Invalid datum name");
  return boost::shared_ptr<OstraDatum::Datum>(manager.GetDatum(name.c_str()));
}

boost::shared_ptr<iso::metadata::referencing::Identifier> DatumName(const char16_t *group, const std::u16string &name) {
  // Puts the bare name under its group, so the identifier holds the full path and not just the
  // name the datum was created with.
  const std::u16string code = datumline::AuthorityCode(group).fullChild(name);
  return boost::shared_ptr<iso::metadata::referencing::Identifier>(new Identifier(code, kCodeSpace));
}

}  // namespace

// ---- GeodeticDatum ----

GeodeticDatum::GeodeticDatum(const std::u16string &name) {
  // Accepts a listed datum unless it is a surface datum that shifts heights. The members are set
  // after the tests, so a refused name leaves no usable object.
  KerrException frame("GeodeticDatum", "GeodeticDatum::GeodeticDatum");
  boost::shared_ptr<OstraDatum::Datum> datum = CatalogueDatum(frame, name, 52);
  // Other datum types are accepted without a look at their shifts, and so is a name without a
  // record, for which datum is null.
  if (datum && datum->GetDatumType() == DATUM_SURFACE) {
    // Each cast yields null when it does not apply, and null carries on through the next steps: a
    // datum that is not a SurfaceDatum has no height surface, and without one there is no constant
    // either.
    const auto *surface = dynamic_cast<const OstraDatum::SurfaceDatum *>(datum.get());
    const OstraDatum::ShiftSurface *height = surface ? surface->getHeightShiftSurface() : nullptr;
    const auto *constant = dynamic_cast<const OstraDatum::ConstantSurface *>(height);
    // No height surface passes, and so does a constant one of 0.0, which shifts nothing. A
    // constant of 12.5 is refused, as is any surface that is not constant, since its shift cannot
    // be ruled out here. The null test on height must come first, or a datum without a height
    // surface would be refused too.
    if (height && (!constant || constant->getShiftConstant() != 0.0))
      frame.Throw(69, "Not a valid Geodetic Datum name");
  }
  // The spelling is kept as given, even where the catalogue knows the name only in another case.
  m_name = name;
  m_datum = datum;
}

GeodeticDatum::GeodeticDatum(iso::referencing::Properties properties,
                             boost::shared_ptr<iso::referencing::datum::Ellipsoid> ellipsoid,
                             boost::shared_ptr<iso::referencing::datum::PrimeMeridian> primeMeridian) {
  properties.reset();
  ellipsoid.reset();
  primeMeridian.reset();
}

GeodeticDatum::~GeodeticDatum() {}

boost::shared_ptr<iso::referencing::datum::Ellipsoid> GeodeticDatum::getEllipsoid() const {
  KerrException frame("GeodeticDatum", "GeodeticDatum::getEllipsoid");
  // Searches by name, not through m_datum, so it does not depend on the catalogue having returned
  // a record. The holder frees the library's string after the Ellipsoid has been given a string of
  // its own.
  KtxtTextU spheroid(kprj_GetSpheroidNameByDatumName(nullptr, m_name.c_str(), frame));
  frame.Check(100);
  // A second way to fail: the library may report no error and still find nothing. Without this
  // test a string would be built from a null pointer.
  if (!static_cast<const Ktxt_TChar *>(spheroid)) frame.Throw(100, "No spheroid lists the datum");
  return boost::shared_ptr<iso::referencing::datum::Ellipsoid>(
      new Ellipsoid(std::u16string(static_cast<const Ktxt_TChar *>(spheroid))));
}

// The same answer for each datum: longitude 0.0 in radians, whatever the datum's name. Meridian
// and unit are made anew per call, so callers share nothing. The unit has to be this library's
// Unit, because the PrimeMeridian constructor drops any other kind.
boost::shared_ptr<iso::referencing::datum::PrimeMeridian> GeodeticDatum::getPrimeMeridian() const {
  return boost::shared_ptr<iso::referencing::datum::PrimeMeridian>(
      new PrimeMeridian(u"Greenwich", 0.0, boost::shared_ptr<javax::units::Unit>(new Unit(u"radian"))));
}

boost::shared_ptr<iso::metadata::referencing::Identifier> GeodeticDatum::getName() const {
  return DatumName(kHorizontalDatums, m_name);
}

boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
GeodeticDatum::getAlias() const {
  // No return statement follows here or in the functions below that call it, so NotImplemented
  // must never return. PrimeMeridian differs: its descriptive getters answer with empty values.
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
GeodeticDatum::getIdentifiers() const {
  NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> GeodeticDatum::getRemarks() const { NotImplemented(); }
std::u16string GeodeticDatum::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> GeodeticDatum::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> GeodeticDatum::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> GeodeticDatum::getAnchorPoint() const { NotImplemented(); }
boost::shared_ptr<java::util::Date> GeodeticDatum::getRealizationEpoch() const { NotImplemented(); }
boost::shared_ptr<iso::metadata::extent::Extent> GeodeticDatum::getDomainOfValidity() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> GeodeticDatum::getScope() const { NotImplemented(); }

// ---- VerticalDatum ----

VerticalDatum::VerticalDatum(const std::u16string &name) {
  KerrException frame("VerticalDatum", "VerticalDatum::VerticalDatum");
  // Being listed is enough here; no test of the shift surface follows as in GeodeticDatum. The
  // record may be null when the name differs in case, so m_datum must be tested before use.
  boost::shared_ptr<OstraDatum::Datum> datum = CatalogueDatum(frame, name, 54);
  m_name = name;
  m_datum = datum;
}

VerticalDatum::~VerticalDatum() {}

boost::shared_ptr<iso::metadata::referencing::Identifier> VerticalDatum::getName() const {
  // Uses the vertical group, so the same name gives a different code here than in a GeodeticDatum.
  return DatumName(kVerticalDatums, m_name);
}

boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
VerticalDatum::getAlias() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
VerticalDatum::getIdentifiers() const {
  NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> VerticalDatum::getRemarks() const { NotImplemented(); }
std::u16string VerticalDatum::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> VerticalDatum::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> VerticalDatum::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> VerticalDatum::getAnchorPoint() const { NotImplemented(); }
boost::shared_ptr<java::util::Date> VerticalDatum::getRealizationEpoch() const { NotImplemented(); }
boost::shared_ptr<iso::metadata::extent::Extent> VerticalDatum::getDomainOfValidity() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> VerticalDatum::getScope() const { NotImplemented(); }

// ---- PrimeMeridian ----

PrimeMeridian::PrimeMeridian(const std::u16string &, double greenwichLongitude,
                             boost::shared_ptr<javax::units::Unit> angularUnit)
    : m_unit(boost::dynamic_pointer_cast<Unit>(angularUnit)), m_longitude(greenwichLongitude) {}

PrimeMeridian::~PrimeMeridian() {}

// Null when the constructor was given no unit, or one of another implementation, because it stores
// the result of a cast to this library's Unit.
boost::shared_ptr<javax::units::Unit> PrimeMeridian::getAngularUnit() const { return m_unit; }
// The number exactly as passed in, not converted: it is to be read in the unit given to the
// constructor.
double PrimeMeridian::getGreenwichLongitude() const { return m_longitude; }

// A null pointer, also for a meridian that was constructed with a name, since the constructor does
// not store it. Callers must test before using the result; the same goes for the alias,
// identifiers and remarks below.
boost::shared_ptr<iso::metadata::referencing::Identifier> PrimeMeridian::getName() const { return {}; }
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
PrimeMeridian::getAlias() const {
  return {};
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
PrimeMeridian::getIdentifiers() const {
  return {};
}
boost::shared_ptr<iso::util::InternationalString> PrimeMeridian::getRemarks() const { return {}; }
std::u16string PrimeMeridian::toWKT() const { return {}; }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> PrimeMeridian::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  // Comparing does not follow the getters above: it gives no empty result but ends here.
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> PrimeMeridian::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}

}  // namespace kprj
