// The identified object at the root of the referencing model, and the roots
// of every factory (namespace iso::referencing).
//
// Declaration order is the order of the shared virtual tables. Operations
// marked "supported by no implementation" keep their slots; implementations
// answer them with std::runtime_error "Not Implemented" or an empty pointer.
#ifndef DATUMLINE_IDENTIFIEDOBJECT_H
#define DATUMLINE_IDENTIFIEDOBJECT_H

#include "BasicTypes.h"
#include "Metadata.h"

namespace iso::referencing {

// The properties argument of object-factory operations: a map from text to
// objects. Every implementation ignores it; an empty pointer is fine.
using Properties = boost::shared_ptr<java::util::Map<std::u16string, boost::shared_ptr<java::lang::Object>>>;

class DATUMLINE_VISIBLE IdentifiedObject {
 public:
  virtual ~IdentifiedObject() {}
  virtual boost::shared_ptr<basictypes::implementation::collections::Collection<boost::shared_ptr<util::GenericName>>>
  getAlias() const = 0;
  virtual boost::shared_ptr<basictypes::implementation::collections::Set<metadata::Identifier>> getIdentifiers()
      const = 0;
  virtual boost::shared_ptr<metadata::referencing::Identifier> getName() const = 0;
  virtual boost::shared_ptr<util::InternationalString> getRemarks() const = 0;
  // The object as well-known text.
  virtual std::u16string toWKT() const = 0;
  virtual boost::shared_ptr<basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<IdentifiedObject> other) const = 0;
  virtual boost::shared_ptr<basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<IdentifiedObject> other) const = 0;
  IdentifiedObject() = default;
  IdentifiedObject(const IdentifiedObject &) = default;
  virtual IdentifiedObject &operator=(const IdentifiedObject &) { return *this; }
};

// The root of every factory kind. The title of the vendor citation is the
// name under which the factory finder files the factory.
class DATUMLINE_VISIBLE Factory {
 public:
  virtual ~Factory() {}
  virtual boost::shared_ptr<metadata::citation::Citation> getVendor() const = 0;
};

// Factories that build objects from parts.
class DATUMLINE_VISIBLE ObjectFactory : public virtual Factory {};

// Factories that build objects from authority codes (wide text in the
// slash-separated form of datumline::AuthorityCode).
class DATUMLINE_VISIBLE AuthorityFactory : public virtual Factory {
 public:
  // The next three are supported by no implementation.
  virtual boost::shared_ptr<metadata::citation::Citation> getAuthority() const = 0;
  virtual boost::shared_ptr<basictypes::implementation::collections::Set<std::u16string>> getAuthorityCodes(
      const std::u16string &type) const = 0;
  virtual boost::shared_ptr<util::InternationalString> getDescriptionText(const std::u16string &code) const = 0;
  // The object the code names.
  virtual boost::shared_ptr<IdentifiedObject> createObject(const std::u16string &code) const = 0;
  AuthorityFactory() = default;
  AuthorityFactory(const AuthorityFactory &) = default;
  virtual AuthorityFactory &operator=(const AuthorityFactory &) { return *this; }
};

}  // namespace iso::referencing

#endif
