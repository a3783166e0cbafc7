// The registries of the factory finder: ostra::plugin::FactoryManager maps a
// factory name to a factory in name order, and the eleven registry classes
// hold one factory kind each.
//
// Entries are only added (first filed wins); nothing removes or replaces
// one. No lock: the finder serialises filing against reading.
#ifndef DATUMLINE_FACTORYMANAGER_H
#define DATUMLINE_FACTORYMANAGER_H

#include "Interfaces.h"

#include <map>
#include <stdexcept>
#include <string>

namespace ostra::plugin {

template <class Key, class FactoryPtr>
class FactoryManager {
 public:
  FactoryManager() = default;
  FactoryManager(const FactoryManager &) = delete;
  FactoryManager &operator=(const FactoryManager &) = delete;
  virtual ~FactoryManager() = default;

  int getCount() const { return static_cast<int>(m_factories.size()); }

  // The name at a position in name order; a position of 0 or less is the
  // first. "List is empty" for an empty registry; a position at or past the
  // count throws std::out_of_range.
  Key getNameAt(int position) const { return At(position)->first; }
  FactoryPtr getFactoryAt(int position) const { return At(position)->second; }

  // The factory filed under exactly that name: "List is empty" or
  // "Not found" otherwise.
  FactoryPtr getFactory(const Key &name) const {
    if (m_factories.empty()) throw std::runtime_error("List is empty");
    const auto it = m_factories.find(name);
    if (it == m_factories.end()) throw std::runtime_error("Not found");
    return it->second;
  }

  // Files the factory unless the name is filed already; true when filed.
  bool addFactory(const Key &name, const FactoryPtr &factory) { return m_factories.emplace(name, factory).second; }

 private:
  typename std::map<Key, FactoryPtr>::const_iterator At(int position) const {
    if (m_factories.empty()) throw std::runtime_error("List is empty");
    if (position >= getCount()) throw std::out_of_range("FactoryManager - position past the last factory");
    auto it = m_factories.begin();
    for (int i = 0; i < position; ++i) ++it;
    return it;
  }

  std::map<Key, FactoryPtr> m_factories;
};

}  // namespace ostra::plugin

namespace datumline {

#define DATUMLINE_FACTORY_MANAGER(Name, Interface)                                                          \
  class Name : public virtual ostra::plugin::FactoryManager<std::u16string, boost::shared_ptr<Interface>> { \
   public:                                                                                                  \
    ~Name() override = default;                                                                             \
  };

DATUMLINE_FACTORY_MANAGER(CRSFactoryManager, iso::referencing::crs::CRSFactory)
DATUMLINE_FACTORY_MANAGER(CRSAuthorityFactoryManager, iso::referencing::crs::CRSAuthorityFactory)
DATUMLINE_FACTORY_MANAGER(CSFactoryManager, iso::referencing::cs::CSFactory)
DATUMLINE_FACTORY_MANAGER(CSAuthorityFactoryManager, iso::referencing::cs::CSAuthorityFactory)
DATUMLINE_FACTORY_MANAGER(DatumFactoryManager, iso::referencing::datum::DatumFactory)
DATUMLINE_FACTORY_MANAGER(DatumAuthorityFactoryManager, iso::referencing::datum::DatumAuthorityFactory)
DATUMLINE_FACTORY_MANAGER(CoordinateConversionFactoryManager, CoordinateConversionFactory)
DATUMLINE_FACTORY_MANAGER(CoordinateConversionAuthorityFactoryManager, CoordinateConversionAuthorityFactory)
DATUMLINE_FACTORY_MANAGER(CoordinateOperationFactoryManager, iso::referencing::operation::CoordinateOperationFactory)
DATUMLINE_FACTORY_MANAGER(CoordinateOperationAuthorityFactoryManager,
                          iso::referencing::operation::CoordinateOperationAuthorityFactory)
DATUMLINE_FACTORY_MANAGER(AuthorityTranslationFactoryManager, AuthorityTranslationFactory)

#undef DATUMLINE_FACTORY_MANAGER

}  // namespace datumline

#endif
