// Vector-backed collections and their iterator.
//
// Each template takes the stored element type S and the exposed element type
// E; every stored element converts implicitly to E (for shared pointers, the
// upcast of the pointer; an empty pointer stays empty). The builder of a
// collection appends to `elements()` directly; the interfaces offer no way to
// add. An iterator works on its own snapshot of the vector, taken when it is
// created, so elements appended later never reach it.
//
// Threads: a collection may be read from several threads; filling it while
// another thread iterates it is not safe, except that existing iterators are
// unaffected.
#ifndef BASICTYPESIMPL_COLLECTIONS_H
#define BASICTYPESIMPL_COLLECTIONS_H

#include "BasicTypesImpl.h"

#include <stdexcept>
#include <vector>

namespace basictypesimpl {

template <class S, class E = S>
class DATUMLINE_VISIBLE CollectionIterator : public virtual java::util::Iterator<E> {
 public:
  explicit CollectionIterator(std::vector<S> snapshot) : m_elements(std::move(snapshot)), m_position(0) {}
  ~CollectionIterator() override {}

  bool hasNext() override { return m_position < m_elements.size(); }
  // The current element, then advances. Callers ask hasNext first; past the
  // snapshot's end this throws std::out_of_range.
  E next() override { return E(m_elements.at(m_position++)); }
  void remove() override { throw std::runtime_error("Not Implemented"); }

 private:
  const std::vector<S> m_elements;
  size_t m_position;
};

template <class S, class E = S>
class DATUMLINE_VISIBLE CollectionImpl : public virtual iso::basictypes::implementation::collections::Collection<E> {
 public:
  CollectionImpl() {}
  ~CollectionImpl() override {}

  // A new iterator over a copy of the current elements.
  boost::shared_ptr<java::util::Iterator<E>> iterator() const override {
    return boost::shared_ptr<java::util::Iterator<E>>(new CollectionIterator<S, E>(m_elements));
  }

  // The stored elements, for the code that builds the collection.
  std::vector<S> &elements() { return m_elements; }
  const std::vector<S> &elements() const { return m_elements; }

 private:
  std::vector<S> m_elements;
};

// A set by interface only: elements stay in the order appended and
// duplicates are kept.
template <class S, class E = S>
class DATUMLINE_VISIBLE SetImpl : public virtual iso::basictypes::implementation::collections::Set<E>,
                                  public virtual CollectionImpl<S, E> {
 public:
  SetImpl() {}
  ~SetImpl() override {}

  // A new integer holding the number of elements.
  boost::shared_ptr<iso::basictypes::primitive::numerics::Integer> size() const override {
    return boost::shared_ptr<iso::basictypes::primitive::numerics::Integer>(
        new IntegerImpl(static_cast<int>(this->elements().size())));
  }
};

}  // namespace basictypesimpl

#endif
