// Module-internal: the axis-direction code list, and the axes and Cartesian
// coordinate systems built on it (the directions by position are in
// internal/AxisDirections.h). Shared by Datumline's sources and tests;
// the classes have default visibility because Datumline tells its own axes
// from other classes' by dynamic cast.
#ifndef DATUMLINE_CODELIST_H
#define DATUMLINE_CODELIST_H

#include <basictypesimpl/Collections.h>
#include <datumline/CoordinateSystems.h>

#include "AxisDirections.h"

#include <datumline_export.h>

#include <map>
#include <string>

namespace datumline {

using CodeListDictionary =
    iso::basictypes::implementation::collections::Dictionary<iso::basictypes::primitive::text::CharacterString,
                                                             iso::basictypes::primitive::text::CharacterString>;

// Every element of every code list made in this library, key to value.
class DATUMLINE_API CodeListDictionaryImpl : public virtual CodeListDictionary,
                                             public virtual std::map<std::string, std::string> {
 public:
  CodeListDictionaryImpl();
  ~CodeListDictionaryImpl() override;
};

// One axis direction. Keys are unique across the library's dictionary,
// compared byte for byte (spaces count).
class DATUMLINE_API AxisDirectionTypeCodeImpl : public virtual iso::referencing::cs::AxisDirection {
 public:
  // Records key -> value in the dictionary. A key already recorded throws
  // std::runtime_error "Duplicate code list elements not allowed" and
  // records nothing.
  AxisDirectionTypeCodeImpl(std::string key, std::string value);
  ~AxisDirectionTypeCodeImpl() override;

  // A new character string with a copy of the key (value), on every call.
  boost::shared_ptr<iso::basictypes::primitive::text::CharacterString> getKey() const override;
  boost::shared_ptr<iso::basictypes::primitive::text::CharacterString> getValue() const override;

 private:
  const std::string m_key;
  const std::string m_value;
};

// The library's dictionary (created at load, before the directions).
DATUMLINE_API boost::shared_ptr<CodeListDictionary> CodeListDictionaryInstance();

// A coordinate-system axis: a direction and a unit, no name or range.
class DATUMLINE_API CoordinateSystemAxisImpl : public virtual iso::referencing::cs::CoordinateSystemAxis {
 public:
  // Empty pointers are stored as they are.
  CoordinateSystemAxisImpl(const boost::shared_ptr<iso::referencing::cs::AxisDirection> &direction,
                           boost::shared_ptr<javax::units::Unit> unit);
  ~CoordinateSystemAxisImpl() override;

  boost::shared_ptr<iso::referencing::cs::AxisDirection> getDirection() const override;
  boost::shared_ptr<javax::units::Unit> getUnit() const override;
  // Not supported: "Not Implemented".
  std::u16string getAbbreviation() const override;
  double getMinimumValue() const override;
  double getMaximumValue() const override;
  std::u16string getRangeMeaning() const override;

  // Empty answers (an axis has no name or identifiers).
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  // Not supported: "Not Implemented".
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;

 private:
  const boost::shared_ptr<iso::referencing::cs::AxisDirection> m_direction;
  const boost::shared_ptr<javax::units::Unit> m_unit;
};

// A Cartesian coordinate system of two or three axes. Only axes of
// CoordinateSystemAxisImpl are kept; an axis of another class, or an empty
// pointer, still takes its place as an empty entry.
class DATUMLINE_API CartesianCSImpl : public virtual iso::referencing::cs::CartesianCS {
 public:
  using AxisPtr = boost::shared_ptr<iso::referencing::cs::CoordinateSystemAxis>;
  using Axes = basictypesimpl::CollectionImpl<boost::shared_ptr<CoordinateSystemAxisImpl>, AxisPtr>;

  CartesianCSImpl(AxisPtr axis1, AxisPtr axis2);
  CartesianCSImpl(AxisPtr axis1, AxisPtr axis2, AxisPtr axis3);
  ~CartesianCSImpl() override;

  // The entry at index; an empty pointer when index >= getDimension(); a
  // negative index throws std::out_of_range.
  AxisPtr getAxis(int index) const override;
  // The number of entries (2 or 3).
  int getDimension() const override;

  // Not supported: "Not Implemented".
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
  void append(const AxisPtr &axis);

  const boost::shared_ptr<Axes> m_axes;
};

}  // namespace datumline

#endif
