// Utility interfaces after the Java platform: objects, character sequences,
// iterators and iterables, dates and maps (namespaces java::lang, java::util).
//
// Every interface here is abstract and stateless. Where an interface declares
// a copy assignment, it copies nothing and returns the object itself, so
// assignment through an interface never changes an object.
#ifndef DATUMLINE_JAVA_H
#define DATUMLINE_JAVA_H

#include "Visibility.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace java::lang {

// The root of values that units and converters compare with `equals`.
class DATUMLINE_VISIBLE Object {
 public:
  virtual ~Object() {}
};

// A read-only sequence of 8-bit characters. It declares no destructor and no
// assignment: objects are owned through shared pointers, which delete them as
// the type they were made with.
class DATUMLINE_VISIBLE CharSequence {
 public:
  // The character at a zero-based position.
  virtual char charAt(int index) const = 0;
  // The number of characters.
  virtual int length() const = 0;
  // A new sequence of the characters from start up to, not including, end.
  virtual boost::shared_ptr<CharSequence> subSequence(int start, int end) const = 0;
  // The characters as wide text.
  virtual std::u16string toString() const = 0;

 protected:
  CharSequence() = default;
  CharSequence(const CharSequence &) = default;
  CharSequence &operator=(const CharSequence &) = default;
  ~CharSequence() = default;
};

}  // namespace java::lang

namespace java::util {

// A cursor over elements of type T. `next` hands out the current element and
// advances; callers ask `hasNext` first.
template <class T>
class DATUMLINE_VISIBLE Iterator {
 public:
  virtual bool hasNext() = 0;
  virtual T next() = 0;
  // Supported by no implementation: throws "Not Implemented".
  virtual void remove() = 0;
  virtual ~Iterator() {}
  Iterator() = default;
  Iterator(const Iterator &) = default;
  virtual Iterator &operator=(const Iterator &) { return *this; }
};

// Something that hands out iterators over elements of type T.
template <class T>
class DATUMLINE_VISIBLE Iterable {
 public:
  virtual boost::shared_ptr<Iterator<T>> iterator() const = 0;
  virtual ~Iterable() {}
  Iterable() = default;
  Iterable(const Iterable &) = default;
  virtual Iterable &operator=(const Iterable &) { return *this; }
};

// A point in time; no operation of the system reads one.
class DATUMLINE_VISIBLE Date {
 public:
  virtual ~Date() {}
  Date() = default;
  Date(const Date &) = default;
  virtual Date &operator=(const Date &) { return *this; }
};

// A map of properties; object factories accept one and ignore it. No class
// of the system implements it.
template <class K, class V>
class Map;

}  // namespace java::util

#endif
