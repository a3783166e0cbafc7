// kprj::Ellipsoid: an ellipsoid held as a CRS-library spheroid record, made
// from a spheroid name (or a catalogue code ending in one) or from two
// semi-axes; kprj::EllipsoidalCS: an ellipsoidal coordinate system of two
// or three axes, or none. Both are immutable and may be read from several
// threads. The ellipsoid is used through its interface and not exported;
// the ellipsoidal system's members are exported.
#ifndef MERIDANE_ELLIPSOID_H
#define MERIDANE_ELLIPSOID_H

#include <basictypesimpl/Collections.h>
#include <datumline/AuthorityCode.h>
#include <datumline/CoordinateSystems.h>
#include <datumline/Datums.h>
#include <kprj/kprj_records.h>

#include <meridane_export.h>

#include <string>

namespace kprj {

class Ellipsoid : public virtual iso::referencing::IdentifiedObject, public virtual iso::referencing::datum::Ellipsoid {
 public:
  // Frees a spheroid record when its last owner goes.
  static void deleter(Kprj_Spheroid *spheroid);

  // The spheroid of the tables named by the code's last component (a plain
  // name is used as it is); the tables' failure, such as an unknown name,
  // leaves as a KerrException carrying the library's report.
  explicit Ellipsoid(std::u16string code);
  // A spheroid of the two semi-axes, taken as they are; the properties and
  // the unit are not read. The code stays empty.
  Ellipsoid(iso::referencing::Properties properties, double semiMajorAxis, double semiMinorAxis,
            boost::shared_ptr<javax::units::Unit> unit);
  ~Ellipsoid() override;

  // A new unit "meter", whatever the axes were given in.
  boost::shared_ptr<javax::units::Unit> getAxisUnit() const override;
  // a / (a - b); 0.0 for a sphere.
  double getInverseFlattening() const override;
  double getSemiMajorAxis() const override;
  double getSemiMinorAxis() const override;
  bool isFlattened() const override;
  bool isSphere() const override;

  // An identifier of the code in the code space "KPRJ".
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;
  // Empty answers.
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

  // The spheroid record (the tables' name, axes, e-squared and radius).
  const Kprj_Spheroid &spheroid() const { return *m_spheroid; }

 private:
  datumline::AuthorityCode m_code;
  boost::shared_ptr<Kprj_Spheroid> m_spheroid;
};

class MERIDANE_API EllipsoidalCS : public virtual iso::referencing::IdentifiedObject,
                                   public virtual iso::referencing::cs::CoordinateSystem,
                                   public virtual iso::referencing::cs::EllipsoidalCS {
 public:
  using AxisPtr = boost::shared_ptr<iso::referencing::cs::CoordinateSystemAxis>;

  // A system without axes; the four arguments of the second form are not
  // used.
  EllipsoidalCS();
  EllipsoidalCS(double, double, double, int);
  // Axis 0 is the first argument.
  EllipsoidalCS(AxisPtr first, AxisPtr second);
  EllipsoidalCS(AxisPtr first, AxisPtr second, AxisPtr third);
  ~EllipsoidalCS() override;

  // The axis at the index, shared; an empty pointer without axes or at or
  // past the dimension; std::out_of_range for a negative index.
  AxisPtr getAxis(int index) const override;
  // The number of axes.
  int getDimension() const override;

  // Not Implemented.
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;

 private:
  boost::shared_ptr<basictypesimpl::CollectionImpl<AxisPtr>> m_axes;
};

}  // namespace kprj

#endif
