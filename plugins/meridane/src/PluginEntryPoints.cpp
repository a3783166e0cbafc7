/*
 * Tells the host which factory ids the plug-in offers, creates the factory behind each id, and
 * keeps a fixed code list of vertical datum types. A type name is looked up in a map built at
 * load; the index found there picks one id, or the whole list for "All". The creation functions
 * share one template that returns a new object through its IPlugin base, and a plain id and its
 * authority twin are served by the same class. The datum type constants enter themselves into one
 * shared list while the library loads, so the list has to be defined before them.
 */
#include <meridane/PluginEntryPoints.h>

#include <meridane/AuthorityTranslationFactory.h>
#include <meridane/CRSFactory.h>
#include <meridane/CoordinateFactories.h>
#include <meridane/DatumFactory.h>

#include <basictypesimpl/BasicTypesImpl.h>

#include <map>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

using iso::basictypes::primitive::text::CharacterString;

// The eleven ids in index order, "All" last.
const char16_t *const kIds[] = {u"AuthorityTranslationFactory",
                                u"CRSFactory",
                                u"CRSAuthorityFactory",
                                u"CSFactory",
                                u"CSAuthorityFactory",
                                u"DatumFactory",
                                u"DatumAuthorityFactory",
                                u"CoordinateConversionFactory",
                                u"CoordinateConversionAuthorityFactory",
                                u"CoordinateOperationFactory",
                                u"CoordinateOperationAuthorityFactory"};
// Must equal the number of entries in kIds, because the loops index kIds up to this bound. It also
// sizes kAllOrder.
constexpr int kIdCount = 11;
// One past the last valid index of kIds, so a lookup result below kIdCount means a single id and
// this value means the whole list. It must not be used to index kIds.
constexpr int kAllIndex = 11;

// The order in which "All" lists the ids (not the index order).
constexpr int kAllOrder[kIdCount] = {0, 1, 2, 7, 8, 5, 6, 3, 4, 9, 10};

// Gives twelve entries: each id with its position in kIds, such as "CSFactory" with 3, and "All"
// with 11.
std::map<std::u16string, int> BuildTypeNames() {
  std::vector<std::pair<std::u16string, int>> pairs;
  pairs.reserve(kIdCount + 1);
  for (int i = 0; i < kIdCount; ++i) pairs.emplace_back(kIds[i], i);
  pairs.emplace_back(u"All", kAllIndex);
  return std::map<std::u16string, int>(pairs.begin(), pairs.end());
}

// Built at load, read only afterwards (lookups use find, so unknown names
// do not grow it).
const std::map<std::u16string, int> g_typeNames = BuildTypeNames();

// The plug-in's own code list of vertical datum types: key to value.
class VerticalDatumTypeCodeList
    : public virtual iso::basictypes::implementation::collections::Dictionary<CharacterString, CharacterString>,
      public std::map<std::string, std::string> {};

// Keeps its own copies of key and value, so the getters do not depend on the list after
// construction.
class VerticalDatumTypeImpl : public virtual iso::referencing::datum::VerticalDatumType {
 public:
  // Enters key -> value into the list; a key already there throws
  // std::runtime_error "Duplicate code list elements not allowed".
  VerticalDatumTypeImpl(VerticalDatumTypeCodeList &list, std::string key, std::string value)
      : m_key(key), m_value(value) {
    // The members were copied from key and value before this body runs, so moving the parameters
    // away here loses nothing. emplace reports false for a key already present: a second "DEPTH"
    // would throw, and as the constants are built during load, that exception would end the
    // process.
    if (!list.emplace(std::move(key), std::move(value)).second)
      throw std::runtime_error("Duplicate code list elements not allowed");
  }
  // Each call wraps the text in a new object, so callers never share one.
  boost::shared_ptr<CharacterString> getKey() const override {
    return boost::shared_ptr<CharacterString>(new basictypesimpl::CharacterStringImpl(m_key));
  }
  boost::shared_ptr<CharacterString> getValue() const override {
    return boost::shared_ptr<CharacterString>(new basictypesimpl::CharacterStringImpl(m_value));
  }

 private:
  const std::string m_key;
  const std::string m_value;
};

// The list first: each code enters itself into it when built.
const boost::shared_ptr<VerticalDatumTypeCodeList> g_verticalDatumTypeList(new VerticalDatumTypeCodeList);

// Uses the name both as key and as value. It dereferences the list, which must therefore exist
// already.
boost::shared_ptr<iso::referencing::datum::VerticalDatumType> NewVerticalDatumType(const char *name) {
  return boost::shared_ptr<iso::referencing::datum::VerticalDatumType>(
      new VerticalDatumTypeImpl(*g_verticalDatumTypeList, name, name));
}

// Objects of one source file are initialised in the order of their definitions, which is why these
// constants stand below the list. Moving one above it would dereference a null pointer.
const boost::shared_ptr<iso::referencing::datum::VerticalDatumType> g_barometric = NewVerticalDatumType("BAROMETRIC");
const boost::shared_ptr<iso::referencing::datum::VerticalDatumType> g_depth = NewVerticalDatumType("DEPTH");
const boost::shared_ptr<iso::referencing::datum::VerticalDatumType> g_ellipsoidal = NewVerticalDatumType("ELLIPSOIDAL");
const boost::shared_ptr<iso::referencing::datum::VerticalDatumType> g_geoidal = NewVerticalDatumType("GEOIDAL");
const boost::shared_ptr<iso::referencing::datum::VerticalDatumType> g_orthometric = NewVerticalDatumType("ORTHOMETRIC");
const boost::shared_ptr<iso::referencing::datum::VerticalDatumType> g_otherSurface =
    NewVerticalDatumType("OTHER_SURFACE");

// The IPlugin base of a new factory; null when the allocation gives none.
template <class Factory>
ostra::plugin::IPlugin *Create() {
  // nothrow covers only the allocation; an exception from the factory's constructor still reaches
  // the caller. The result is a raw pointer that nothing here keeps, so the caller owns it.
  Factory *factory = new (std::nothrow) Factory();
  return factory ? static_cast<ostra::plugin::IPlugin *>(factory) : nullptr;
}

}  // namespace

extern "C" {

// Appends to ids without clearing it, and leaves it untouched for an unknown name. "CSFactory"
// finds index 3 and adds that one id; "All" finds 11, fails the test against kIdCount and adds all
// eleven.
void GetAvailablePluginsOfType(std::u16string typeName, std::vector<std::u16string> &ids) {
  const auto found = g_typeNames.find(typeName);
  if (found == g_typeNames.end()) return;
  if (found->second < kIdCount) {
    ids.emplace_back(kIds[found->second]);
    return;
  }
  // After indexes 0, 1 and 2 come 7 and 8, so the coordinate conversion ids precede the datum and
  // CS ids.
  for (int index : kAllOrder) ids.emplace_back(kIds[index]);
}

ostra::plugin::IPlugin *AuthorityTranslationFactoryCreate() { return Create<kprj::AuthorityTranslationFactory>(); }
ostra::plugin::IPlugin *CRSFactoryCreate() { return Create<kprj::CRSFactory>(); }
// The same class as for CRSFactory, yet a separate object on each call.
ostra::plugin::IPlugin *CRSAuthorityFactoryCreate() { return Create<kprj::CRSFactory>(); }
ostra::plugin::IPlugin *CSFactoryCreate() { return Create<kprj::CoordinateSystemFactory>(); }
ostra::plugin::IPlugin *CSAuthorityFactoryCreate() { return Create<kprj::CoordinateSystemFactory>(); }
ostra::plugin::IPlugin *DatumFactoryCreate() { return Create<kprj::DatumFactory>(); }
ostra::plugin::IPlugin *DatumAuthorityFactoryCreate() { return Create<kprj::DatumFactory>(); }
ostra::plugin::IPlugin *CoordinateConversionFactoryCreate() { return Create<kprj::CoordinateConversionFactory>(); }
ostra::plugin::IPlugin *CoordinateConversionAuthorityFactoryCreate() {
  return Create<kprj::CoordinateConversionFactory>();
}
ostra::plugin::IPlugin *CoordinateOperationFactoryCreate() { return Create<kprj::CoordinateOperationFactory>(); }
ostra::plugin::IPlugin *CoordinateOperationAuthorityFactoryCreate() {
  return Create<kprj::CoordinateOperationFactory>();
}

}  // extern "C"

namespace kprj {

// Hands out the shared constants, so equal positions give the same object. A position outside 0 to
// 5 gives an empty pointer. The positions follow the alphabetical order of the names, which is
// also the order of the list below.
boost::shared_ptr<iso::referencing::datum::VerticalDatumType> VerticalDatumTypeAt(int position) {
  switch (position) {
    case 0: return g_barometric;
    case 1: return g_depth;
    case 2: return g_ellipsoidal;
    case 3: return g_geoidal;
    case 4: return g_orthometric;
    case 5: return g_otherSurface;
    default: return {};
  }
}

// Returns a copy in key order, so entry 1 is "DEPTH", as is position 1 above.
std::vector<std::pair<std::string, std::string>> VerticalDatumTypeCodeList() {
  return {g_verticalDatumTypeList->begin(), g_verticalDatumTypeList->end()};
}

}  // namespace kprj
