// Basic value and collection interfaces (namespace iso::basictypes): numbers,
// truth values, character strings and the collection templates through which
// the object model passes sets and sequences.
//
// Declaration order is the order of the virtual tables that Datumline, the
// CRS plug-in and hosts share; do not reorder, insert or remove operations.
#ifndef DATUMLINE_BASICTYPES_H
#define DATUMLINE_BASICTYPES_H

#include "Java.h"

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace iso::basictypes::primitive::numerics {

class DATUMLINE_VISIBLE Number {
 public:
  virtual ~Number() {}
};

// A 32-bit integer value. The two "long" conversions are 32 bits wide, as on
// the platform this contract was first defined for, so that -1 reads the same
// everywhere.
class DATUMLINE_VISIBLE Integer : public virtual Number {
 public:
  virtual char charValue() const = 0;
  virtual unsigned char unsignedCharValue() const = 0;
  virtual short shortValue() const = 0;
  virtual unsigned short unsignedShortValue() const = 0;
  virtual int intValue() const = 0;
  virtual unsigned int unsignedIntValue() const = 0;
  virtual std::int32_t longValue() const = 0;
  virtual std::uint32_t unsignedLongValue() const = 0;
};

class DATUMLINE_VISIBLE Real : public virtual Number {
 public:
  virtual float floatValue() const = 0;
  virtual double doubleValue() const = 0;
};

}  // namespace iso::basictypes::primitive::numerics

namespace iso::basictypes::primitive::truth {

class DATUMLINE_VISIBLE Truth {
 public:
  virtual ~Truth() {}
  // 1.0 for true, 0.0 for false.
  virtual boost::shared_ptr<numerics::Real> getTruthValue() const = 0;
};

class DATUMLINE_VISIBLE DiscreteTruth : public virtual Truth {};

class DATUMLINE_VISIBLE Boolean : public virtual DiscreteTruth {
 public:
  // True only when the stored value is 1.
  virtual bool booleanValue() const = 0;
  virtual char charValue() const = 0;
};

}  // namespace iso::basictypes::primitive::truth

namespace iso::basictypes::implementation::collections {

template <class T>
class DATUMLINE_VISIBLE TransfiniteSet {
 public:
  virtual ~TransfiniteSet() {}
};

// A collection of elements of type T; it is iterated, never changed, through
// its interface.
template <class T>
class DATUMLINE_VISIBLE Collection : public virtual TransfiniteSet<T>, public virtual java::util::Iterable<T> {};

// A set by interface: implementations keep elements in the order added and
// do not remove duplicates.
template <class T>
class DATUMLINE_VISIBLE Set : public virtual Collection<T> {
 public:
  virtual boost::shared_ptr<primitive::numerics::Integer> size() const = 0;
};

template <class T>
class DATUMLINE_VISIBLE Sequence : public virtual Collection<T> {
 public:
  virtual boost::shared_ptr<primitive::numerics::Integer> size() const = 0;
  // Supported by no implementation: the element at a position.
  virtual T element(boost::shared_ptr<primitive::numerics::Integer> index) const = 0;
};

template <class K, class V>
class DATUMLINE_VISIBLE Dictionary {
 public:
  virtual ~Dictionary() {}
};

// One element of a code list: a key and a value.
template <class K, class V>
class DATUMLINE_VISIBLE KeyValuePair {
 public:
  virtual ~KeyValuePair() {}
  virtual boost::shared_ptr<K> getKey() const = 0;
  virtual boost::shared_ptr<V> getValue() const = 0;
};

}  // namespace iso::basictypes::implementation::collections

namespace iso::basictypes::primitive::text {

// No class of the system implements a character.
class Character;

// An 8-bit character string.
class DATUMLINE_VISIBLE CharacterString
    : public virtual implementation::collections::Sequence<boost::shared_ptr<Character>> {
 public:
  // The number of characters.
  virtual boost::shared_ptr<numerics::Integer> getLength() const = 0;
  // Supported by no implementation: the character at a position.
  virtual boost::shared_ptr<Character> getCharacterAt(int index) const = 0;
  // The characters; Datumline's implementation answers an empty array.
  virtual boost::shared_array<boost::shared_ptr<Character>> getCharacters() const = 0;
  // The string's encoding code; Datumline's implementation answers -2.
  virtual boost::shared_ptr<numerics::Integer> getEncodingCode() const = 0;
  virtual std::string toString() const = 0;
  virtual std::u16string toWideString() const = 0;
};

}  // namespace iso::basictypes::primitive::text

#endif
