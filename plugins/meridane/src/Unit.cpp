// Units are symbols; every question about one is asked of the toolkit's
// process-wide unit list by that symbol, so a unit and a converter hold no
// scale of their own and see the list as it was when they were made.
#include "meridane/Unit.h"

#include "NotImplemented.h"
#include "PerFile.h"

#include <KerrException.h>
#include <kcvt.h>

#include <memory>
#include <stdexcept>

namespace kprj {

using detail::NotImplemented;

namespace {

// The unit a caller handed in as an interface: this plug-in's own units
// are used as they are; any other unit is read through its symbol.
boost::shared_ptr<Unit> OwnUnit(const boost::shared_ptr<javax::units::Unit> &unit) {
  // Null has to be caught here, since the cast below would also give null and the symbol would
  // then be read through it.
  if (!unit) throw std::invalid_argument("No unit given");
  if (auto own = boost::dynamic_pointer_cast<Unit>(unit)) return own;
  return boost::shared_ptr<Unit>(new Unit(unit->getSymbol()));
}

// The unit list's record of a symbol; a failed lookup leaves the frame with
// the list's report under the given number.
const Kcvt_Unit *Resolve(KerrException &frame, const std::u16string &symbol, long number) {
  // Two failures are told apart: a report from the lookup is raised by Check, and a null record
  // without a report by Throw. Callers may therefore use the result untested, and none of them
  // frees it.
  const Kcvt_Unit *unit = kcvt_UnitSetByName(symbol.c_str(), frame);
  frame.Check(number);
  if (!unit) frame.Throw(number, u"The unit list has no such unit");
  return unit;
}

}  // namespace

// ---- Unit ----

Unit::Unit(std::u16string symbol) : m_symbol(std::move(symbol)) {}
Unit::~Unit() {}

// The unit returned carries the name from the list's record, not the text searched for, so the two
// can differ. A record without a name gives an empty symbol.
boost::shared_ptr<javax::units::Unit> Unit::searchSymbol(boost::shared_ptr<java::lang::CharSequence> symbol) {
  if (!symbol) throw std::invalid_argument("No unit symbol given");
  KerrException frame("Unit", "Unit::searchSymbol");
  const Kcvt_Unit *unit = Resolve(frame, symbol->toString(), 67);
  return boost::shared_ptr<javax::units::Unit>(new Unit(unit->name ? unit->name : u""));
}

// Compares by conversion, not by symbol: units are equal when 1.0 converts to exactly 1.0, with no
// tolerance. Metre against foot gives about 3.28, so false. An object that is no Unit gives false,
// but a symbol the list does not know throws while the converter is made.
bool Unit::equals(boost::shared_ptr<java::lang::Object> other) {
  auto unit = boost::dynamic_pointer_cast<Unit>(other);
  if (!unit) return false;
  return getConverterTo(unit)->convert(1.0) == 1.0;
}

// The source is a new unit with the same symbol, so the converter does not depend on the lifetime
// of this object. Both symbols are resolved at once, hence an unknown one throws here.
boost::shared_ptr<javax::units::Converter> Unit::getConverterTo(const boost::shared_ptr<javax::units::Unit> &target) {
  return boost::shared_ptr<javax::units::Converter>(
      new UnitConverter(boost::shared_ptr<Unit>(new Unit(m_symbol)), OwnUnit(target), false));
}

bool Unit::isCompatible(boost::shared_ptr<javax::units::Unit> other) {
  const std::u16string otherSymbol = OwnUnit(other)->getSymbol();
  KerrException frame("Unit", "Unit::isCompatible");
  const int32_t compatible = kcvt_UnitsTypeCompatibilityCheckByName(m_symbol.c_str(), otherSymbol.c_str(), frame);
  frame.Check(100);
  // Only the answer 1 counts as compatible; another value without a report gives false.
  return compatible == 1;
}

std::u16string Unit::getSymbol() { return m_symbol; }

// The functions from here to equivalent throw std::runtime_error. They need no return statement
// because NotImplemented never returns.
boost::shared_ptr<javax::units::Unit> Unit::alternate(const std::u16string &) { NotImplemented(); }
boost::shared_ptr<javax::units::Unit> Unit::getDimension() { NotImplemented(); }
boost::shared_ptr<javax::units::Unit> Unit::getSystemUnit() { NotImplemented(); }
boost::shared_ptr<javax::units::Unit> Unit::inverse() { NotImplemented(); }
boost::shared_ptr<javax::units::Unit> Unit::plus(double) { NotImplemented(); }
boost::shared_ptr<javax::units::Unit> Unit::pow(int) { NotImplemented(); }
boost::shared_ptr<javax::units::Unit> Unit::times(double) { NotImplemented(); }

boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
Unit::getAlias() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> Unit::getIdentifiers()
    const {
  NotImplemented();
}
boost::shared_ptr<iso::metadata::referencing::Identifier> Unit::getName() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> Unit::getRemarks() const { NotImplemented(); }
std::u16string Unit::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> Unit::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  // The parameter is this call's own copy, so the reset drops one reference and leaves the
  // caller's pointer as it is.
  other.reset();
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> Unit::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  other.reset();
  NotImplemented();
}

// ---- UnitConverter ----

UnitConverter::UnitConverter(const boost::shared_ptr<Unit> &source, const boost::shared_ptr<Unit> &target, bool inverse)
    : m_inverse(inverse), m_source(source), m_target(target) {
  if (!m_source || !m_target) throw std::invalid_argument("No unit given");
  KerrException frame("UnitConverter", "kprj::UnitConverter::cacheUnitDefinitions");
  // Resolving both units now means that an unknown symbol fails at construction and convert can
  // rely on two valid records.
  const Kcvt_Unit *from = Resolve(frame, m_source->getSymbol(), 157);
  const Kcvt_Unit *to = Resolve(frame, m_target->getSymbol(), 160);
  // Stored as source and target even for an inverse converter; convert does the swap.
  m_records = boost::shared_ptr<std::pair<const Kcvt_Unit *, const Kcvt_Unit *>>(
      new std::pair<const Kcvt_Unit *, const Kcvt_Unit *>(from, to));
}
UnitConverter::~UnitConverter() {}

double UnitConverter::convert(double value) {
  const Kcvt_Unit *from = m_records->first;
  const Kcvt_Unit *to = m_records->second;
  // The same record on both sides returns the value bit for bit, without a trip through the
  // arithmetic. Direction does not matter here, so the test can precede the swap.
  if (from == to) return value;
  // Swaps the local pointers only; the stored pair stays as it is for the next call. With metre as
  // source and foot as target, an inverse converter turns 1 into 0.3048.
  if (m_inverse) std::swap(from, to);
  KerrException frame("UnitConverter", "kprj::UnitConverter::convert");
  double out = value;
  kcvt_UnitsConvert(&value, from, &out, to, 1, frame);
  frame.Check(116);
  return out;
}

// Equal if both ends and the direction match, or if the ends are exchanged and the direction is
// opposite: metre to foot equals the inverse of foot to metre. The ends are compared with
// Unit::equals, so different symbols of the same size match.
bool UnitConverter::equals(boost::shared_ptr<java::lang::Object> other) {
  auto converter = boost::dynamic_pointer_cast<UnitConverter>(other);
  if (!converter) return false;
  if (converter->m_target->equals(m_target) && converter->m_source->equals(m_source) &&
      converter->m_inverse == m_inverse)
    return true;
  return converter->m_target->equals(m_source) && converter->m_source->equals(m_target) &&
         converter->m_inverse != m_inverse;
}

// Keeps the ends and flips the flag, so inverting twice gives the original direction. The new
// converter looks both units up again.
boost::shared_ptr<javax::units::Converter> UnitConverter::inverse() {
  return boost::shared_ptr<javax::units::Converter>(new UnitConverter(m_source, m_target, !m_inverse));
}

bool UnitConverter::isLinear() { return false; }

// ---- Units ----

Units::Units(const std::u16string &fileName) : m_fileName(fileName) {
  // Never destroyed: a factory made during exit still finds it.
  static auto *kept = new detail::PerFile<Names>;
  m_names = kept->Get(m_fileName, [this] {
    KerrException frame;
    auto names = std::make_shared<Names>();
    // The toolkit's shared reading of the file: the names are copied, the
    // units left as they are.
    kcvt_UnitsFileVisit(
        m_fileName.c_str(),
        [](const Kcvt_Unit *unit, void *argument) {
          // The argument is the Names object passed after this callback; a plain function pointer
          // cannot capture it.
          auto &out = *static_cast<Names *>(argument);
          if (!unit->name) return;
          // Units of other types are left out of both lists.
          if (unit->type == KCVT_TYPE_ANGLE) out.angular.emplace_back(unit->name);
          else if (unit->type == KCVT_TYPE_DISTANCE) out.linear.emplace_back(unit->name);
        },
        names.get(), frame);
    // Throws from inside make, so a failed reading is not kept and the next Units for the file
    // tries again.
    frame.Check(46);
    return std::shared_ptr<const Names>(std::move(names));
  });
}
Units::~Units() {}

// Returns a copy, since the kept names are shared by all Units objects made from the same
// unchanged file.
std::vector<std::u16string> Units::getLinearUnits() const { return m_names->linear; }
std::vector<std::u16string> Units::getAngularUnits() const { return m_names->angular; }

}  // namespace kprj
