// The datum objects of the plug-in: kprj::GeodeticDatum (a horizontal
// datum of the datum catalogue), kprj::VerticalDatum (any datum of the
// catalogue used for heights) and kprj::PrimeMeridian. All three are
// immutable, answer only their name, their members and the operations
// their interfaces need, and are used through those interfaces (none is
// exported).
//
// A datum is named by the catalogue code of its group with the datum name
// as the last component (escaped, so a name holding '/' or '\' comes back
// whole through AuthorityCode::baseSelf).
#ifndef MERIDANE_DATUMS_H
#define MERIDANE_DATUMS_H

#include <datumline/AuthorityCode.h>
#include <datumline/Datums.h>

#include <kprj/Datum.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace kprj {

class Unit;

// A horizontal datum of the datum catalogue. Only ellipsoid datums and
// surface datums whose height shift is none or a constant 0.0 are geodetic.
class GeodeticDatum : public virtual iso::referencing::IdentifiedObject,
                      public virtual iso::referencing::datum::GeodeticDatum {
 public:
  // The catalogue's datum of that name. KerrException 52 "Invalid datum
  // name" when the catalogue lists no datum of the name in any case; 69
  // "Not a valid Geodetic Datum name" for a surface datum that shifts
  // heights. A name listed only in another case is accepted and keeps
  // no catalogue datum.
  explicit GeodeticDatum(const std::u16string &name);
  // The arguments are not read: no name, no catalogue datum.
  GeodeticDatum(iso::referencing::Properties properties,
                boost::shared_ptr<iso::referencing::datum::Ellipsoid> ellipsoid,
                boost::shared_ptr<iso::referencing::datum::PrimeMeridian> primeMeridian);
  ~GeodeticDatum() override;

  // A new ellipsoid of the spheroid that lists the datum (report 100 when
  // the tables name none, also for an empty name).
  boost::shared_ptr<iso::referencing::datum::Ellipsoid> getEllipsoid() const override;
  // A new meridian: Greenwich, longitude 0.0 in "radian".
  boost::shared_ptr<iso::referencing::datum::PrimeMeridian> getPrimeMeridian() const override;

  // "VISTERA/Predefined/Datums/Horizontal" with the name as last component,
  // code space "KPRJ".
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;

  // Not Implemented.
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::util::InternationalString> getAnchorPoint() const override;
  boost::shared_ptr<java::util::Date> getRealizationEpoch() const override;
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override;
  boost::shared_ptr<iso::util::InternationalString> getScope() const override;

  const std::u16string &name() const { return m_name; }
  // The catalogue's copy of the datum; empty when the name is known only
  // in another case or for the datum made from properties.
  const boost::shared_ptr<OstraDatum::Datum> &catalogueDatum() const { return m_datum; }

 private:
  std::u16string m_name;
  boost::shared_ptr<OstraDatum::Datum> m_datum;
};

// Any datum of the datum catalogue, used as a vertical datum.
class VerticalDatum : public virtual iso::referencing::IdentifiedObject,
                      public virtual iso::referencing::datum::VerticalDatum {
 public:
  // KerrException 54 "Invalid datum name" when the catalogue lists no
  // datum of the name in any case; the kind of datum is not checked.
  explicit VerticalDatum(const std::u16string &name);
  ~VerticalDatum() override;

  // "VISTERA/Predefined/Datums/Vertical" with the name as last component,
  // code space "KPRJ".
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;

  // Not Implemented.
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::util::InternationalString> getAnchorPoint() const override;
  boost::shared_ptr<java::util::Date> getRealizationEpoch() const override;
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override;
  boost::shared_ptr<iso::util::InternationalString> getScope() const override;

  const std::u16string &name() const { return m_name; }
  const boost::shared_ptr<OstraDatum::Datum> &catalogueDatum() const { return m_datum; }

 private:
  std::u16string m_name;
  boost::shared_ptr<OstraDatum::Datum> m_datum;
};

// A prime meridian: a Greenwich longitude in an angular unit.
class PrimeMeridian : public virtual iso::referencing::IdentifiedObject,
                      public virtual iso::referencing::datum::PrimeMeridian {
 public:
  // The name is not kept; a unit that is no kprj::Unit leaves the unit
  // empty.
  PrimeMeridian(const std::u16string &name, double greenwichLongitude,
                boost::shared_ptr<javax::units::Unit> angularUnit);
  ~PrimeMeridian() override;

  boost::shared_ptr<javax::units::Unit> getAngularUnit() const override;
  double getGreenwichLongitude() const override;

  // Empty answers.
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  // Not Implemented.
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;

 private:
  boost::shared_ptr<Unit> m_unit;
  double m_longitude;
};

}  // namespace kprj

#endif
