/*
 * Wraps a native KPRJ spheroid record as an ISO ellipsoid and keeps an ordered list of axes as an
 * ellipsoidal coordinate system. Both Ellipsoid constructors create a record, let the library fill
 * it and store it in m_spheroid only after the error check; the numeric getters then read the two
 * semi-axes straight from that record. EllipsoidalCS keeps its axes in m_axes, and its axis
 * getters also cope with that list being null. The remaining descriptive queries either return
 * something empty or end in NotImplemented.
 */
#include "meridane/Ellipsoid.h"

#include "NotImplemented.h"
#include "meridane/Identifier.h"
#include "meridane/Unit.h"

#include <KerrException.h>
#include <kprj/kprj_lookups.h>

namespace kprj {

using detail::NotImplemented;

namespace {

// A new spheroid record, owned with the freeing deleter from the start so
// that a failure later in a constructor frees it.
boost::shared_ptr<Kprj_Spheroid> NewSpheroid(KerrException &frame) {
  // The frame is checked before the pointer, so a reported error is dealt with first; the null
  // test then catches a creation that failed without a report.
  Kprj_Spheroid *spheroid = kprj_SpheroidCreate(frame);
  frame.Check(__LINE__);
  if (!spheroid) frame.Throw(__LINE__, u"kprj_SpheroidCreate failed");
  return boost::shared_ptr<Kprj_Spheroid>(spheroid, &Ellipsoid::deleter);
}

}  // namespace

// ---- Ellipsoid ----

void Ellipsoid::deleter(Kprj_Spheroid *spheroid) { kprj_SpheroidFree(&spheroid); }

// m_code keeps the name as passed because getName builds its identifier from it, besides its use
// as the lookup key here.
Ellipsoid::Ellipsoid(std::u16string code) : m_code(code) {
  KerrException frame("Ellipsoid", "Ellipsoid::Ellipsoid");
  boost::shared_ptr<Kprj_Spheroid> spheroid = NewSpheroid(frame);
  kprj_SpheroidByName(nullptr, m_code.baseSelf().c_str(), spheroid.get(), frame);
  frame.Check(__LINE__);
  m_spheroid = spheroid;
}

// The axis lengths go to the library unconverted, so they have to be in metres, the unit
// getAxisUnit reports. The properties and the unit are released without being read.
Ellipsoid::Ellipsoid(iso::referencing::Properties properties, double semiMajorAxis, double semiMinorAxis,
                     boost::shared_ptr<javax::units::Unit> unit) {
  properties.reset();
  unit.reset();
  KerrException frame("Ellipsoid", "Ellipsoid::Ellipsoid");
  boost::shared_ptr<Kprj_Spheroid> spheroid = NewSpheroid(frame);
  kprj_SpheroidByAxes(semiMajorAxis, semiMinorAxis, spheroid.get(), frame);
  frame.Check(__LINE__);
  m_spheroid = spheroid;
}

Ellipsoid::~Ellipsoid() {}

boost::shared_ptr<javax::units::Unit> Ellipsoid::getAxisUnit() const {
  return boost::shared_ptr<javax::units::Unit>(new Unit(u"meter"));
}

double Ellipsoid::getInverseFlattening() const {
  const double difference = m_spheroid->a - m_spheroid->b;
  return difference == 0.0 ? 0.0 : m_spheroid->a / difference;
}
double Ellipsoid::getSemiMajorAxis() const { return m_spheroid->a; }
double Ellipsoid::getSemiMinorAxis() const { return m_spheroid->b; }
// Tests the same exact difference as getInverseFlattening, with no tolerance, so isFlattened and
// isSphere are always opposites.
bool Ellipsoid::isFlattened() const { return m_spheroid->a - m_spheroid->b != 0.0; }
bool Ellipsoid::isSphere() const { return m_spheroid->a - m_spheroid->b == 0.0; }

boost::shared_ptr<iso::metadata::referencing::Identifier> Ellipsoid::getName() const {
  return boost::shared_ptr<iso::metadata::referencing::Identifier>(new Identifier(m_code, kCodeSpace));
}
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
Ellipsoid::getAlias() const {
  // A null pointer, not an empty collection, so a caller has to test it before use.
  return {};
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
Ellipsoid::getIdentifiers() const {
  return {};
}
boost::shared_ptr<iso::util::InternationalString> Ellipsoid::getRemarks() const { return {}; }
std::u16string Ellipsoid::toWKT() const { return std::u16string(); }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> Ellipsoid::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  // No return statement follows, so the code relies on NotImplemented not coming back.
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> Ellipsoid::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}

// ---- EllipsoidalCS ----

EllipsoidalCS::EllipsoidalCS() {}
EllipsoidalCS::EllipsoidalCS(double, double, double, int) {}

// The order of insertion is the axis order getAxis exposes: first at index 0, second at index 1.
EllipsoidalCS::EllipsoidalCS(AxisPtr first, AxisPtr second) {
  auto axes = boost::shared_ptr<basictypesimpl::CollectionImpl<AxisPtr>>(new basictypesimpl::CollectionImpl<AxisPtr>);
  axes->elements().push_back(std::move(first));
  axes->elements().push_back(std::move(second));
  m_axes = axes;
}

EllipsoidalCS::EllipsoidalCS(AxisPtr first, AxisPtr second, AxisPtr third) {
  auto axes = boost::shared_ptr<basictypesimpl::CollectionImpl<AxisPtr>>(new basictypesimpl::CollectionImpl<AxisPtr>);
  axes->elements().push_back(std::move(first));
  axes->elements().push_back(std::move(second));
  axes->elements().push_back(std::move(third));
  m_axes = axes;
}

EllipsoidalCS::~EllipsoidalCS() {}

// An index past the end gives a null axis, while a negative one is let through to at(), where the
// cast turns it into a huge value. With two axes, 2 returns null and -1 throws; without an axis
// list, every index returns null.
EllipsoidalCS::AxisPtr EllipsoidalCS::getAxis(int index) const {
  if (!m_axes) return AxisPtr();
  const auto &axes = m_axes->elements();
  if (index >= 0 && static_cast<size_t>(index) >= axes.size()) return AxisPtr();
  return axes.at(static_cast<size_t>(index));  // a negative index fails the bounds check
}

int EllipsoidalCS::getDimension() const { return m_axes ? static_cast<int>(m_axes->elements().size()) : 0; }

boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
EllipsoidalCS::getAlias() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
EllipsoidalCS::getIdentifiers() const {
  NotImplemented();
}
boost::shared_ptr<iso::metadata::referencing::Identifier> EllipsoidalCS::getName() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> EllipsoidalCS::getRemarks() const { NotImplemented(); }
std::u16string EllipsoidalCS::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> EllipsoidalCS::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> EllipsoidalCS::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}

}  // namespace kprj
