// The axis-direction code list, axes and Cartesian coordinate systems.
//
// Load order matters: the dictionary is defined before the directions in
// this one translation unit, so it is made first and released last, and the
// directions are made in table order and released in reverse.
#include "CodeList.h"

#include <stdexcept>

namespace datumline {

using iso::basictypes::primitive::text::CharacterString;
using iso::referencing::cs::AxisDirection;

namespace {

// Being noreturn, it can be the whole body of the non-void methods below, which then need no dummy
// return value.
[[noreturn]] void NotImplemented() { throw std::runtime_error("Not Implemented"); }

// The one dictionary of every code list element of this library.
const boost::shared_ptr<CodeListDictionary> g_dictionary(new CodeListDictionaryImpl);

// The axis directions, in the order made. Keys and values are byte for byte
// as callers and the CRS plug-in expect them, stray spaces included (key
// "up " with value " up", key " south_east" with value "south_east ").
struct DirectionText {
  const char *key;
  const char *value;
};
// An entry's place here is the position that AxisDirectionAt takes and that the constants in
// AxisDirections.h name: "east" is entry 7, as AxisDirectionEast says. Inserting or reordering
// entries therefore means changing those constants too. With fewer entries than AxisDirectionCount
// the rest would hold null pointers, from which no std::string may be built. Keys must differ byte
// for byte, since a repeated one throws during load.
constexpr DirectionText kDirections[AxisDirectionCount] = {
    {"column_negative", "column_negative"},
    {"column_positive", "column_positive"},
    {"display_down", "display_down"},
    {"display_left", "display_left"},
    {"display_right", "display_right"},
    {"display_up", "display_up"},
    {"down", "down"},
    {"east", "east"},
    {"east_north_east", "east_north_east"},
    {"east_south_east", "east_south_east"},
    {"future", "future"},
    {"geocentric_x", "geocentric_x"},
    {"geocentric_y", "geocentric_y"},
    {"geocentric_z", "geocentric_z"},
    {"left", "left"},
    {"north", "north"},
    {"north_east", "north_east"},
    {" north_north_east", " north_north_east"},
    {" north_north_west", " north_north_west"},
    {" north_west", " north_west"},
    {"other ", "other "},
    {" past", " past"},
    {"row_negative ", " row_negative"},
    {"row_positive ", " row_positive"},
    {"south ", "south "},
    {" south_east", "south_east "},
    {" south_south_east", " south_south_east"},
    {"south_south_west ", "south_south_west "},
    {"south_west ", " south_west"},
    {"up ", " up"},
    {" west", " west"},
    {"west_north_west ", "west_north_west "},
    {"west_south_west ", " west_south_west"},
};

struct Directions {
  Directions() {
    for (int i = 0; i < AxisDirectionCount; ++i) {
      elements[i].reset(new AxisDirectionTypeCodeImpl(kDirections[i].key, kDirections[i].value));
    }
  }
  ~Directions() {
    // This drops only the array's own reference; a direction still held elsewhere, for instance by
    // an axis, lives on until its last holder lets go.
    for (int i = AxisDirectionCount - 1; i >= 0; --i) elements[i].reset();
  }
  boost::shared_ptr<AxisDirection> elements[AxisDirectionCount];
};
// Making this object creates every direction, and each constructor reads g_dictionary. Defined
// above the dictionary, it would find an empty pointer there and throw while the library loads.
const Directions g_directions;

}  // namespace

CodeListDictionaryImpl::CodeListDictionaryImpl() {}
CodeListDictionaryImpl::~CodeListDictionaryImpl() {}

boost::shared_ptr<CodeListDictionary> CodeListDictionaryInstance() { return g_dictionary; }

// Positions 0 to 32 answer the shared object in that slot, so callers may compare directions by
// pointer; -1 and 33 answer empty.
boost::shared_ptr<AxisDirection> AxisDirectionAt(int position) {
  if (position < 0 || position >= AxisDirectionCount) return boost::shared_ptr<AxisDirection>();
  return g_directions.elements[position];
}

// The members copy key and value because the body afterwards moves both parameters into the
// dictionary. Moving them into the members instead would leave the dictionary recording moved-from
// strings.
AxisDirectionTypeCodeImpl::AxisDirectionTypeCodeImpl(std::string key, std::string value) : m_key(key), m_value(value) {
  // The map's emplace is reachable only through the implementation class. A static cast cannot go
  // down from CodeListDictionary, which is a virtual base.
  const boost::shared_ptr<CodeListDictionaryImpl> dictionary =
      boost::dynamic_pointer_cast<CodeListDictionaryImpl>(g_dictionary);
  if (!dictionary) throw std::runtime_error("Code list dictionary not available");
  // emplace leaves the map unchanged when the key exists and reports false in second. After "up ",
  // another "up " throws, while "up" without the space is accepted.
  if (!dictionary->emplace(std::move(key), std::move(value)).second) {
    throw std::runtime_error("Duplicate code list elements not allowed");
  }
}

// The dictionary entry stays behind when a direction is destroyed, so its key cannot be used for a
// new direction afterwards.
AxisDirectionTypeCodeImpl::~AxisDirectionTypeCodeImpl() {}

boost::shared_ptr<CharacterString> AxisDirectionTypeCodeImpl::getKey() const {
  return boost::shared_ptr<CharacterString>(new basictypesimpl::CharacterStringImpl(m_key));
}

boost::shared_ptr<CharacterString> AxisDirectionTypeCodeImpl::getValue() const {
  return boost::shared_ptr<CharacterString>(new basictypesimpl::CharacterStringImpl(m_value));
}

// ---- Axes ----

CoordinateSystemAxisImpl::CoordinateSystemAxisImpl(const boost::shared_ptr<AxisDirection> &direction,
                                                   boost::shared_ptr<javax::units::Unit> unit)
    : m_direction(direction), m_unit(std::move(unit)) {}

CoordinateSystemAxisImpl::~CoordinateSystemAxisImpl() {}

// The stored pointer itself is handed out, so an axis built with AxisDirectionAt(7) answers that
// very object.
boost::shared_ptr<AxisDirection> CoordinateSystemAxisImpl::getDirection() const { return m_direction; }
boost::shared_ptr<javax::units::Unit> CoordinateSystemAxisImpl::getUnit() const { return m_unit; }
std::u16string CoordinateSystemAxisImpl::getAbbreviation() const { NotImplemented(); }
double CoordinateSystemAxisImpl::getMinimumValue() const { NotImplemented(); }
double CoordinateSystemAxisImpl::getMaximumValue() const { NotImplemented(); }
std::u16string CoordinateSystemAxisImpl::getRangeMeaning() const { NotImplemented(); }

// The answer is an empty pointer, not an empty collection, so callers must test it before use. The
// same holds for getIdentifiers, getName and getRemarks.
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
CoordinateSystemAxisImpl::getAlias() const {
  return {};
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
CoordinateSystemAxisImpl::getIdentifiers() const {
  return {};
}
boost::shared_ptr<iso::metadata::referencing::Identifier> CoordinateSystemAxisImpl::getName() const { return {}; }
boost::shared_ptr<iso::util::InternationalString> CoordinateSystemAxisImpl::getRemarks() const { return {}; }
std::u16string CoordinateSystemAxisImpl::toWKT() const { return std::u16string(); }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> CoordinateSystemAxisImpl::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject>) const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> CoordinateSystemAxisImpl::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject>) const {
  NotImplemented();
}

// ---- Cartesian coordinate systems ----

CartesianCSImpl::CartesianCSImpl(AxisPtr axis1, AxisPtr axis2) : m_axes(new Axes) {
  // The order of these calls fixes the indices: axis1 becomes index 0 and axis2 index 1.
  append(axis1);
  append(axis2);
}

CartesianCSImpl::CartesianCSImpl(AxisPtr axis1, AxisPtr axis2, AxisPtr axis3) : m_axes(new Axes) {
  append(axis1);
  append(axis2);
  append(axis3);
}

CartesianCSImpl::~CartesianCSImpl() {}

// Only the constructors call this, so the number and order of entries stay fixed once the system
// is built.
void CartesianCSImpl::append(const AxisPtr &axis) {
  // Only this library's axes are kept; any other axis, like an empty
  // pointer, becomes an empty entry that still counts as a dimension.
  m_axes->elements().push_back(boost::dynamic_pointer_cast<CoordinateSystemAxisImpl>(axis));
}

// The result shares ownership, so an axis can outlive its coordinate system. An empty result has
// two meanings, a rejected axis or an index past the end; comparing index with getDimension tells
// them apart.
CartesianCSImpl::AxisPtr CartesianCSImpl::getAxis(int index) const {
  const std::vector<boost::shared_ptr<CoordinateSystemAxisImpl>> &axes = m_axes->elements();
  // The size is cast to int so that the comparison is signed. With two axes, index 2 returns empty
  // here, while -1 passes on to at(). Compared as unsigned, -1 would count as huge and also return
  // empty.
  if (index >= static_cast<int>(axes.size())) return AxisPtr();
  // A negative index fails the vector's bounds check: std::out_of_range.
  return axes.at(static_cast<size_t>(index));
}

int CartesianCSImpl::getDimension() const { return static_cast<int>(m_axes->elements().size()); }

// Unlike the axes, which answer these metadata getters with empty results, a coordinate system
// throws, so code that asks both for a name must handle the two cases differently.
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
CartesianCSImpl::getAlias() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
CartesianCSImpl::getIdentifiers() const {
  NotImplemented();
}
boost::shared_ptr<iso::metadata::referencing::Identifier> CartesianCSImpl::getName() const { NotImplemented(); }
boost::shared_ptr<iso::util::InternationalString> CartesianCSImpl::getRemarks() const { NotImplemented(); }
std::u16string CartesianCSImpl::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> CartesianCSImpl::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject>) const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> CartesianCSImpl::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject>) const {
  NotImplemented();
}

}  // namespace datumline
