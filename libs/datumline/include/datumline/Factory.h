// datumline::details::Factory: a small registry from an id to a creator
// that makes products of one type. Register files a creator under an id
// (refusing an id already filed), Unregister removes one, CreateObject calls
// the creator of an id; an id without a creator goes to
// ErrorPolicy<Id, Product>::OnUnknownType, which either returns a product
// or throws. Not locked: callers serialise changes against other use.
#ifndef DATUMLINE_FACTORY_H
#define DATUMLINE_FACTORY_H

#include <map>
#include <utility>

namespace datumline::details {

template <class Product, class Id, class Creator, template <class, class> class ErrorPolicy>
class Factory {
 public:
  Factory() = default;
  Factory(const Factory &) = default;
  Factory &operator=(const Factory &) = default;
  ~Factory() = default;

  // True when the creator was filed; false when the id already has one.
  bool Register(const Id &id, Creator creator) { return m_creators.emplace(id, std::move(creator)).second; }
  // True when a creator was removed.
  bool Unregister(const Id &id) { return m_creators.erase(id) == 1; }
  // The new product of the id's creator; the error policy for an unknown id.
  Product *CreateObject(const Id &id) {
    const auto it = m_creators.find(id);
    if (it == m_creators.end()) return ErrorPolicy<Id, Product>::OnUnknownType(id);
    return it->second();
  }

 private:
  std::map<Id, Creator> m_creators;
};

}  // namespace datumline::details

#endif
