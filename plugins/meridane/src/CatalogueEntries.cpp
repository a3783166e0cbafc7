/*
 * Turns slash-separated codes such as VISTERA/Predefined/Datums into a tree of entries grown on
 * demand: categories that list children, and parts that build a referencing object when create is
 * called. A merged category has its predefined side fill a local map, rebuilds those children
 * through ChildEntry, then stores them in the caller's map and lists them in the cursors. That map
 * is the tree itself: children are found as keys sorted after their parent's code, so enumeration
 * depends on CodeOrder. Names come from the CRS factory and from units and datum sources that the
 * first CategoryContainer loads for the whole process.
 */
#include <meridane/CatalogueEntries.h>

#include <meridane/AuthorityCodeFactory.h>
#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/DatumFactory.h>
#include <meridane/Datums.h>
#include <meridane/Ellipsoid.h>
#include <meridane/GeographicCRS.h>
#include <meridane/ProjectedCRS.h>
#include <meridane/ProjectionLibrary.h>
#include <meridane/Unit.h>

#include <boost/make_shared.hpp>

#include "CRSFactoryServices.h"
#include "NotImplemented.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace kprj {

namespace {

using datumline::AuthorityCode;
using EntryPtr = boost::shared_ptr<MapEntryCreationFormula>;

// Rest cuts these 19 characters off, so the rules compare tails such as "Datums/Horizontal/". The
// closing slash keeps "VISTERA/Predefined" itself from matching; that code is found among the
// fixed categories instead.
const std::u16string kPrefix = u"VISTERA/Predefined/";
// Compared with the text after kPrefix. With the closing slash they match what lies below the two
// categories, not the categories themselves.
const std::u16string kGeographicRest = u"Coordinate Reference Systems/2D/Geographic Coordinate Systems/";
const std::u16string kProjectedRest = u"Coordinate Reference Systems/2D/Projected Coordinate Systems/";
// Handed to Units as it stands, with the variable still in it; nothing here expands it.
const char16_t kUnitsFile[] = u"$TLX_HOME/etc/units.dat";

// CategoryRule matches these codes whole. The array size must equal the number of entries, since a
// larger one would leave empty strings at the end. A category added here also needs a branch in
// CategoryContainer::enumerate before it lists children, and its parent's branch must name it.
const std::array<std::u16string, 14> kFixedCategories = {
    u"VISTERA",
    u"VISTERA/Predefined",
    u"VISTERA/Predefined/Linear Units",
    u"VISTERA/Predefined/Angular Units",
    u"VISTERA/Predefined/Datums",
    u"VISTERA/Predefined/Coordinate Reference Systems",
    u"VISTERA/Predefined/Coordinate Reference Systems/2D",
    u"VISTERA/Predefined/Coordinate Reference Systems/2D/Geographic Coordinate Systems",
    u"VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems",
    u"VISTERA/Predefined/Coordinate Reference Systems/3D",
    u"VISTERA/Predefined/Coordinate Reference Systems/3D/Geographic Coordinate Systems",
    u"VISTERA/Predefined/Datums/Horizontal",
    u"VISTERA/Predefined/Datums/Vertical",
    u"VISTERA/Predefined/Ellipsoids",
};

// The length test comes first so that memcmp stays inside text; an empty prefix matches any text.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size() * sizeof(char16_t)) == 0;
}

// The text of a code after "VISTERA/Predefined/"; callers check the prefix.
std::u16string_view Rest(const std::u16string &code) { return std::u16string_view(code).substr(kPrefix.size()); }

// Empty when the factory has no library of that title, and also when its library is of another
// class than ProjectionLibrary, so callers must test the result before use.
boost::shared_ptr<ProjectionLibrary> LibraryOfTitle(const std::u16string &title) {
  return boost::dynamic_pointer_cast<ProjectionLibrary>(detail::CRSFactory()->getCategoryLibrary(title));
}

// A category for the child code (the parent's code fullChild the name), or
// an empty pointer when the name makes none.
EntryPtr CategoryRule(const std::u16string &name, const AuthorityCode &child) {
  // The sizes are compared first as a cheap way to reject most of the list before any text is
  // compared.
  for (const std::u16string &fixed : kFixedCategories)
    if (child.size() == fixed.size() && child == fixed)
      return EntryPtr(new CategoryContainer(child, CategoryContainer::kPredefined));
  if (!StartsWith(child, kPrefix)) return {};
  // Runs for any code under the prefix, even a unit or datum that the tests below turn away, so
  // the call throws when no CRS factory is available.
  const auto library = LibraryOfTitle(name);
  const std::u16string_view rest = Rest(child);
  // The factory's own list, shared: the category never changes it.
  std::shared_ptr<const std::vector<std::u16string>> names;
  // The name is taken as a library title here. For ".../Geographic Coordinate Systems/X" the
  // factory is asked for the geographic items of X; no items means X is no category, and the
  // caller goes on to PartRule.
  if (StartsWith(rest, kGeographicRest)) names = detail::CRSFactory()->getSharedItemNames(true, name);
  else if (StartsWith(rest, kProjectedRest)) names = detail::CRSFactory()->getSharedItemNames(false, name);
  else return {};
  if (!names || names->empty()) return {};
  // An item bearing its library's title is no nested library category.
  // (Tested after the names: most names bear no title, and the answer is
  // the same either way.)
  if (child.find(name + u"/" + name) != std::u16string::npos) return {};
  return EntryPtr(new CRSCategoryContainer(child, library, std::move(names)));
}

// A part for the child code: true with the part (empty for a library item
// whose library is gone), false when the name makes none.
bool PartRule(const AuthorityCode &child, const MapEntryCreationFormula *parent, EntryPtr &result) {
  // On false, result is left untouched, so a caller may try another parent with the same variable.
  if (!parent) return false;
  if (!StartsWith(child, kPrefix)) return false;
  const std::u16string_view rest = Rest(child);
  if (StartsWith(rest, u"Angular Units/") || StartsWith(rest, u"Linear Units/")) {
    result.reset(new UnitsAbsPart(child));
  } else if (StartsWith(rest, u"Datums/Horizontal/") || StartsWith(rest, u"Datums/Vertical/")) {
    result.reset(new DatumsAbsPart(child));
  } else if (StartsWith(rest, u"Ellipsoids/")) {
    result.reset(new EllipsoidsAbsPart(child));
  } else if (StartsWith(rest, u"Coordinate Reference Systems/2D/Unknown")) {
    // There is no closing slash here, so the code "Coordinate Reference Systems/2D/Unknown" itself
    // matches, as does any code that continues it.
    result.reset(new UnknownCRSAbsPart(child));
  } else if (const auto *category = dynamic_cast<const CRSCategoryContainer *>(parent);
             category && (StartsWith(rest, kGeographicRest) || StartsWith(rest, kProjectedRest))) {
    // Library items need a CRSCategoryContainer as parent, because its title names the library.
    // The library is looked up afresh by that title, not taken from the parent; if it is gone, the
    // rule still returns true but with an empty entry.
    const auto library = LibraryOfTitle(category->title());
    if (library) result = boost::make_shared<CRSAbsPart>(child, library);
    else result.reset();
  } else {
    return false;
  }
  return true;
}

// A listed child: categories to the categories cursor, parts to the parts
// cursor, both to the codes cursor; an empty entry is skipped.
void AddToCursors(const AuthorityCode &code, const EntryPtr &entry, const CursorPtr &categories, const CursorPtr &parts,
                  const CursorPtr &codes) {
  // Such entries come from PartRule when a library item's library cannot be found: the code stays
  // a key in the map but is not listed.
  if (!entry) return;
  if (dynamic_cast<const AbsCategoryContainer *>(entry.get())) detail::CursorAccess::Append(categories, code);
  else detail::CursorAccess::Append(parts, code);
  detail::CursorAccess::Append(codes, code);
}

}  // namespace

// Orders by UTF-16 code unit, a prefix before its continuations, so a parent comes before its
// whole subtree. The memcmp blocks only skip equal text: their sign would follow byte order, not
// code unit order, so the final loop decides. With 13 equal units, i goes to 8, then 12, and the
// loop checks the last one.
bool CodeOrder::operator()(const std::u16string &a, const std::u16string &b) const noexcept {
  const size_t n = std::min(a.size(), b.size());
  const char16_t *x = a.data();
  const char16_t *y = b.data();
  size_t i = 0;
  while (i + 8 <= n && std::memcmp(x + i, y + i, 8 * sizeof(char16_t)) == 0) i += 8;
  while (i + 4 <= n && std::memcmp(x + i, y + i, 4 * sizeof(char16_t)) == 0) i += 4;
  for (; i < n; ++i)
    if (x[i] != y[i]) return x[i] < y[i];
  // Reached when the shared length is equal: "AB" against "AB/C" gives 2 < 4, so the parent sorts
  // first, and equal codes give false, as a strict ordering requires.
  return a.size() < b.size();
}

namespace detail {

// Builds the entry for one name under parent and returns false when no rule knows it. Without a
// parent the name is ignored and the result is the root, a category with an empty code. True can
// still come with an empty result, so callers must check both.
bool ChildEntry(const std::u16string &name, const AbsCategoryContainer *parent, EntryPtr &result) {
  if (!parent) {
    result.reset(new AbsCategoryContainer(AuthorityCode()));
    return true;
  }
  // A file side is never attached below the root (the root has none), so
  // there is no file-side rule to try here.
  // Every side of a merged category bears its code, so the child code is
  // the same for each rule.
  const AuthorityCode child = parent->code().fullChild(name);
  // Categories are tried before parts. The one found becomes the predefined side of a new merged
  // category, which later asks it for the children.
  EntryPtr predefined = CategoryRule(name, child);
  if (predefined) {
    result = boost::make_shared<AbsCategoryContainer>(child, EntryPtr(), predefined);
    return true;
  }
  // The predefined side goes first because a merged category is a plain AbsCategoryContainer: only
  // its side can be the CRSCategoryContainer that PartRule needs for library items.
  if (parent->predefinedSide() && PartRule(child, parent->predefinedSide().get(), result)) return true;
  return PartRule(child, parent, result);
}

}  // namespace detail

// ---- MapEntryCreationFormula ----

MapEntryCreationFormula::MapEntryCreationFormula(const datumline::AuthorityCode &code) : m_code(code) {}
MapEntryCreationFormula::MapEntryCreationFormula(const MapEntryCreationFormula &other) = default;
MapEntryCreationFormula::~MapEntryCreationFormula() = default;
MapEntryCreationFormula &MapEntryCreationFormula::operator=(const MapEntryCreationFormula &other) {
  m_code = other.m_code;
  return *this;
}

// ---- AbsCategoryContainer ----

AbsCategoryContainer::AbsCategoryContainer(const datumline::AuthorityCode &code) : MapEntryCreationFormula(code) {}

AbsCategoryContainer::AbsCategoryContainer(const datumline::AuthorityCode &code, EntryPtr fileSide,
                                           EntryPtr predefinedSide)
    : MapEntryCreationFormula(code), m_fileSide(std::move(fileSide)), m_predefinedSide(std::move(predefinedSide)) {}

AbsCategoryContainer::AbsCategoryContainer(const AbsCategoryContainer &other) = default;
AbsCategoryContainer::~AbsCategoryContainer() = default;

// Carries the code alone; the two sides and the enumerated flag stay behind, unlike with the copy
// constructor.
EntryPtr AbsCategoryContainer::clone() const { return EntryPtr(new AbsCategoryContainer(code())); }

// The sides are shared with other, not cloned, so both categories then enumerate through the same
// side objects.
AbsCategoryContainer &AbsCategoryContainer::operator=(const AbsCategoryContainer &other) {
  MapEntryCreationFormula::operator=(other);
  m_enumerated = other.m_enumerated;
  m_fileSide = other.m_fileSide;
  m_predefinedSide = other.m_predefinedSide;
  return *this;
}

// The flag counts only while the map holds this very object under its code. A category that was
// replaced in the map, or is used with another map, gathers its children again.
bool AbsCategoryContainer::needsEnumeration(const EntryMap &entries) const {
  const auto it = entries.find(code());
  return !(it != entries.end() && it->second.get() == this && m_enumerated);
}

// Does nothing for a category that is not stored in the map, such as a temporary one, so its next
// enumeration starts afresh.
void AbsCategoryContainer::markEnumerated(const EntryMap &entries) {
  const auto it = entries.find(code());
  if (it != entries.end() && it->second.get() == this) m_enumerated = true;
}

// A side that is a category answers for the merged one, the file side before the predefined side;
// without either, the path is this code plus the name.
std::u16string AbsCategoryContainer::childPath(const std::u16string &name) const {
  if (const auto *side = dynamic_cast<const AbsCategoryContainer *>(m_fileSide.get())) return side->childPath(name);
  if (const auto *side = dynamic_cast<const AbsCategoryContainer *>(m_predefinedSide.get()))
    return side->childPath(name);
  return code().fullChild(name);
}

// Works in two steps: first the children are merged into entries, unless that was already done for
// this map, then the direct children found there are listed in the cursors. A repeated call
// therefore skips the merge but still lists.
void AbsCategoryContainer::enumerate(EntryMap &entries, const CursorPtr &categories, const CursorPtr &parts,
                                     const CursorPtr &codes) {
  if (needsEnumeration(entries)) {
    // The root has no predefined side but must still yield the top of the predefined tree, so a
    // temporary CategoryContainer with an empty code takes that role and supplies "VISTERA".
    if (m_predefinedSide || code().empty()) {
      EntryMap local;
      auto *side = dynamic_cast<AbsCategoryContainer *>(m_predefinedSide.get());
      if (side) {
        // No cursors are passed, because the children are listed once, from the merged map, at the
        // end of this method.
        side->enumerate(local, CursorPtr(), CursorPtr(), CursorPtr());
      } else {
        CategoryContainer root;
        root.enumerate(local, CursorPtr(), CursorPtr(), CursorPtr());
      }
      // The local entries come in code order: each goes in after the last.
      auto hint = entries.end();
      for (const auto &[childCode, entry] : local) {
        EntryPtr merged;
        // Rebuilding by name wraps a child category such as "Datums" in a merged category, so that
        // it can be enumerated in turn. The side's own entry is kept only when no rule takes the
        // name; a built but empty result replaces it.
        const bool built = detail::ChildEntry(childCode.baseSelf(), this, merged);
        hint = entries.insert_or_assign(hint, childCode, built ? merged : entry);
        // Moves past the entry just stored, which is where the next larger code belongs if nothing
        // lies between. A wrong hint costs time, not correctness.
        ++hint;
      }
    }
    // The file side comes second, so its parts replace predefined parts of the same code, while a
    // category already in the slot stays.
    if (auto *side = dynamic_cast<AbsCategoryContainer *>(m_fileSide.get())) {
      EntryMap local;
      side->enumerate(local, CursorPtr(), CursorPtr(), CursorPtr());
      for (const auto &[childCode, entry] : local) {
        // Creates an empty slot for a new code; the cast below gives null for it, so the entry is
        // then filled in.
        EntryPtr &slot = entries[childCode];
        if (dynamic_cast<AbsCategoryContainer *>(slot.get())) continue;
        if (dynamic_cast<AbsCategoryContainer *>(entry.get()))
          slot.reset(new AbsCategoryContainer(childCode, entry, EntryPtr()));
        else slot = entry;
      }
    }
    // Marked only after both merges: if one of them throws, the flag stays unset and the next call
    // gathers the children again.
    markEnumerated(entries);
  }
  // The direct children: they follow this code in the map, among the codes
  // of its subtree.
  auto it = entries.find(code());
  // A category whose own code is not a key of the map lists nothing here, whatever was merged
  // above.
  if (it == entries.end()) return;
  const std::u16string &own = code();
  for (++it; it != entries.end(); ++it) {
    const AuthorityCode &childCode = it->first;
    if (childCode.fullParent() == own) {
      AddToCursors(childCode, it->second, categories, parts, codes);
      continue;
    }
    // A key may start with this code without being a child. Below "A/B", the sibling "A/B C" sorts
    // before the child "A/B/D", since a space precedes a slash, so the walk passes over it and
    // stops at "A/C". For the root, whose code is empty, it runs to the end of the map.
    if (childCode.size() < own.size() || !StartsWith(childCode, own)) break;
  }
}

// ---- CategoryContainer ----

namespace {

std::once_flag g_unitsOnce;
std::once_flag g_datumsOnce;
boost::shared_ptr<Units> &SharedUnitsSlot() {
  static boost::shared_ptr<Units> units;
  return units;
}
boost::shared_ptr<DatumFactory> &SharedDatumsSlot() {
  static boost::shared_ptr<DatumFactory> datums;
  return datums;
}

// Creates the missing shared sources once, also when categories are made
// on several threads at once. A failed read leaves the source missing, so
// the next category tries again.
void EnsureSharedSources(const std::u16string &unitsFile, const std::u16string &spheroidFile) {
  // Each source has its own flag, so a failed datum read does not make the units load again. The
  // file names count only in the call that succeeds; later ones are ignored.
  std::call_once(g_unitsOnce, [&] { SharedUnitsSlot().reset(new Units(unitsFile)); });
  std::call_once(g_datumsOnce, [&] { SharedDatumsSlot().reset(new DatumFactory(spheroidFile)); });
}

}  // namespace

// The root of the predefined tree, which enumerate expands to "VISTERA".
CategoryContainer::CategoryContainer() : CategoryContainer(datumline::AuthorityCode(), kPredefined) {}

CategoryContainer::CategoryContainer(const datumline::AuthorityCode &code, int kind)
    : AbsCategoryContainer(code),
      m_kind(kind),
      m_unitsFile(kUnitsFile),
      m_spheroidFile(DatumFactory::kDefaultSpheroidFile) {
  // Loading here means that no category gets past this constructor without both sources, so
  // enumerate may use them without a null test. A failed read throws out of the constructor, and
  // so out of CategoryRule as well.
  EnsureSharedSources(m_unitsFile, m_spheroidFile);
}

CategoryContainer::CategoryContainer(const CategoryContainer &other) = default;
CategoryContainer::~CategoryContainer() = default;

// Empty until the construction of a CategoryContainer has loaded the source.
boost::shared_ptr<Units> CategoryContainer::SharedUnits() { return SharedUnitsSlot(); }
boost::shared_ptr<DatumFactory> CategoryContainer::SharedDatumFactory() { return SharedDatumsSlot(); }

// Any other kind gives an empty pointer, which callers must expect.
EntryPtr CategoryContainer::clone() const {
  if (m_kind != kPredefined) return {};
  return EntryPtr(new CategoryContainer(code(), kPredefined));
}

// Puts one named child through the same rules as ChildEntry but stores the bare category, not a
// merged one; the merging is left to AbsCategoryContainer::enumerate. A name that neither rule
// accepts throws.
void CategoryContainer::addChild(EntryMap &entries, const std::u16string &name, const CursorPtr &categories,
                                 const CursorPtr &parts, const CursorPtr &codes) const {
  // The rules see a plain category of this code, no longer a predefined one.
  const AbsCategoryContainer parent(*this);
  const AuthorityCode child = code().fullChild(name);
  EntryPtr entry = CategoryRule(name, child);
  const bool category = static_cast<bool>(entry);
  if (!category && !PartRule(child, &parent, entry)) throw std::runtime_error("Unexpected mapEntry failure");
  entries.insert_or_assign(child, entry);
  if (category) detail::CursorAccess::Append(categories, child);
  else detail::CursorAccess::Append(parts, child);
  detail::CursorAccess::Append(codes, child);
}

// Stores a ready-made part without consulting the rules, replacing any entry of the same code.
void CategoryContainer::addPart(EntryMap &entries, const EntryPtr &part, const CursorPtr &parts,
                                const CursorPtr &codes) const {
  entries.insert_or_assign(part->code(), part);
  detail::CursorAccess::Append(parts, part->code());
  detail::CursorAccess::Append(codes, part->code());
}

// Adds direct children only, chosen by comparing the whole code; a code without a branch adds
// nothing. It keeps no enumerated flag, so each call builds the entries anew and appends to the
// cursors again.
void CategoryContainer::enumerate(EntryMap &entries, const CursorPtr &categories, const CursorPtr &parts,
                                  const CursorPtr &codes) {
  if (m_kind != kPredefined) return;
  const std::u16string &text = code();
  auto children = [&](std::initializer_list<const char16_t *> names) {
    for (const char16_t *name : names) addChild(entries, name, categories, parts, codes);
  };
  // Each title must have items in the factory: with an empty list CategoryRule declines it,
  // PartRule finds no library category as parent, and addChild throws.
  auto titles = [&](const std::vector<std::u16string> &names) {
    for (const auto &name : names) addChild(entries, name, categories, parts, codes);
  };
  // make returns a raw pointer, which EntryPtr takes over at once.
  auto partsOf = [&](const std::vector<std::u16string> &names, auto make) {
    for (const auto &name : names) addPart(entries, EntryPtr(make(code().fullChild(name))), parts, codes);
  };
  const auto units = SharedUnits();
  const auto datums = SharedDatumFactory();
  if (text.empty()) {
    children({u"VISTERA"});
  } else if (text == u"VISTERA") {
    children({u"Predefined"});
  } else if (text == u"VISTERA/Predefined") {
    children({u"Coordinate Reference Systems", u"Linear Units", u"Angular Units", u"Datums", u"Ellipsoids"});
  } else if (text == u"VISTERA/Predefined/Coordinate Reference Systems") {
    children({u"2D", u"3D"});
  } else if (text == u"VISTERA/Predefined/Coordinate Reference Systems/2D") {
    children({u"Geographic Coordinate Systems", u"Projected Coordinate Systems"});
    // Added directly as a part, which spares the factory a search for a library titled "Unknown".
    addPart(entries, EntryPtr(new UnknownCRSAbsPart(code().fullChild(u"Unknown"))), parts, codes);
  } else if (text == u"VISTERA/Predefined/Coordinate Reference Systems/2D/Geographic Coordinate Systems") {
    titles(detail::CRSFactory()->getGeographicCategories());
  } else if (text == u"VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems") {
    titles(detail::CRSFactory()->getProjectedCategories());
  } else if (text == u"VISTERA/Predefined/Coordinate Reference Systems/3D") {
    children({u"Geographic Coordinate Systems"});
  } else if (text == u"VISTERA/Predefined/Linear Units") {
    partsOf(units->getLinearUnits(), [](const AuthorityCode &c) { return new UnitsAbsPart(c); });
  } else if (text == u"VISTERA/Predefined/Angular Units") {
    partsOf(units->getAngularUnits(), [](const AuthorityCode &c) { return new UnitsAbsPart(c); });
  } else if (text == u"VISTERA/Predefined/Datums") {
    children({u"Horizontal", u"Vertical"});
  } else if (text == u"VISTERA/Predefined/Datums/Horizontal") {
    partsOf(datums->getHorizontalDatums(), [](const AuthorityCode &c) { return new DatumsAbsPart(c); });
  } else if (text == u"VISTERA/Predefined/Datums/Vertical") {
    partsOf(datums->getVerticalDatums(), [](const AuthorityCode &c) { return new DatumsAbsPart(c); });
  } else if (text == u"VISTERA/Predefined/Ellipsoids") {
    partsOf(datums->getEllipsoids(), [](const AuthorityCode &c) { return new EllipsoidsAbsPart(c); });
  }
}

// ---- CRSCategoryContainer ----

CRSCategoryContainer::CRSCategoryContainer(const datumline::AuthorityCode &code,
                                           boost::shared_ptr<ProjectionLibrary> library,
                                           std::vector<std::u16string> itemNames)
    : CRSCategoryContainer(code, std::move(library),
                           std::make_shared<const std::vector<std::u16string>>(std::move(itemNames))) {}

// Null names become an empty list, so enumerate can dereference m_itemNames without a test. The
// title is the last name of the code, by which PartRule later finds the library again.
CRSCategoryContainer::CRSCategoryContainer(const datumline::AuthorityCode &code,
                                           boost::shared_ptr<ProjectionLibrary> library,
                                           std::shared_ptr<const std::vector<std::u16string>> itemNames)
    : AbsCategoryContainer(code),
      m_title(this->code().baseSelf()),
      m_itemNames(itemNames ? std::move(itemNames) : std::make_shared<const std::vector<std::u16string>>()),
      m_library(std::move(library)) {}

CRSCategoryContainer::CRSCategoryContainer(const CRSCategoryContainer &other) = default;
CRSCategoryContainer::~CRSCategoryContainer() = default;

// The copy shares the name list and the library with the original.
EntryPtr CRSCategoryContainer::clone() const { return EntryPtr(new CRSCategoryContainer(*this)); }

void CRSCategoryContainer::enumerate(EntryMap &entries, const CursorPtr &categories, const CursorPtr &parts,
                                     const CursorPtr &codes) {
  for (const auto &name : *m_itemNames) {
    const AuthorityCode child = code().fullChild(name);
    entries.insert_or_assign(child, boost::make_shared<CRSAbsPart>(child, m_library));
    detail::CursorAccess::Append(parts, child);
    detail::CursorAccess::Append(codes, child);
  }
  // When a merged category enumerates this one into its local map, this code is no key there, so
  // the base method finds nothing to list and returns.
  AbsCategoryContainer::enumerate(entries, categories, parts, codes);
}

// ---- CRSSubCategoryContainer ----

CRSSubCategoryContainer::CRSSubCategoryContainer(const datumline::AuthorityCode &code,
                                                 boost::shared_ptr<IProjectionLibrary> library, std::u16string path)
    : AbsCategoryContainer(code), m_library(std::move(library)), m_path(std::move(path)) {}

CRSSubCategoryContainer::~CRSSubCategoryContainer() = default;

EntryPtr CRSSubCategoryContainer::clone() const { detail::NotImplemented(); }

void CRSSubCategoryContainer::enumerate(EntryMap &entries, const CursorPtr &, const CursorPtr &parts,
                                        const CursorPtr &codes) {
  if (!m_library) return;
  // Empty when the library is another implementation of the interface. Items are still listed
  // then, but create on such a part throws unless its name is "Unknown".
  const auto library = boost::dynamic_pointer_cast<ProjectionLibrary>(m_library);
  for (int i = 0; i < m_library->getItemCount(); ++i) {
    const AuthorityCode child = code().fullChild(m_library->getItemName(i));
    entries.insert_or_assign(child, EntryPtr(new CRSAbsPart(child, library)));
    detail::CursorAccess::Append(parts, child);
    detail::CursorAccess::Append(codes, child);
  }
}

// ---- Parts ----

AbsPart &AbsPart::operator=(const AbsPart &) { return *this; }

EntryPtr UnitsAbsPart::clone() const { return EntryPtr(new UnitsAbsPart(code())); }
boost::shared_ptr<javax::units::Unit> UnitsAbsPart::create() const {
  return boost::shared_ptr<javax::units::Unit>(new Unit(code().baseSelf()));
}

EntryPtr EllipsoidsAbsPart::clone() const { return EntryPtr(new EllipsoidsAbsPart(code())); }
// The ellipsoid receives the whole code, whereas units and datums are made from the last name
// alone.
boost::shared_ptr<iso::referencing::datum::Ellipsoid> EllipsoidsAbsPart::create() const {
  return boost::shared_ptr<iso::referencing::datum::Ellipsoid>(new Ellipsoid(code()));
}

EntryPtr DatumsAbsPart::clone() const { return EntryPtr(new DatumsAbsPart(code())); }
// The parent category decides the type: ".../Datums/Horizontal/X" has the parent name "Horizontal"
// and gives GeodeticDatum("X"). Anything else counts as vertical, which suffices because PartRule
// makes datum parts only below Horizontal and Vertical.
boost::shared_ptr<iso::referencing::datum::Datum> DatumsAbsPart::create() const {
  const std::u16string name = code().baseSelf();
  if (code().fullParent().baseSelf() == u"Horizontal")
    return boost::shared_ptr<iso::referencing::datum::Datum>(new GeodeticDatum(name));
  return boost::shared_ptr<iso::referencing::datum::Datum>(new VerticalDatum(name));
}

EntryPtr UnknownCRSAbsPart::clone() const { return EntryPtr(new UnknownCRSAbsPart(code())); }
boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> UnknownCRSAbsPart::create() const {
  // This part has no library of its own, so a default-constructed one fills the constructor's
  // library argument.
  const ProjectionLibrary none;
  return boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>(
      new CoordinateReferenceSystem(code(), none));
}

CRSAbsPart::CRSAbsPart(const datumline::AuthorityCode &code, boost::shared_ptr<ProjectionLibrary> library)
    : AbsPart(code), m_library(std::move(library)) {}

EntryPtr CRSAbsPart::clone() const { return EntryPtr(new CRSAbsPart(code(), m_library)); }

// Listing a part does not check its item, so the checks happen here, and a part can be listed and
// still throw when it is created.
boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> CRSAbsPart::create() const {
  using Result = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
  const std::u16string name = code().baseSelf();
  // Must precede the existence check: "Unknown" is served even when the part has no library or the
  // library lacks such an item.
  if (name == u"Unknown") {
    const ProjectionLibrary none;
    return Result(new CoordinateReferenceSystem(code(), m_library ? *m_library : none));
  }
  // The null test guards the dereferences below, and the existence test comes before the item is
  // asked whether it is geographic; whatever is not geographic is built as projected.
  if (!m_library || !m_library->ExistsItem(name)) throw std::runtime_error("Item does not exist in PLB");
  if (m_library->isGeographicItem(name)) return Result(new GeographicCRS(code(), *m_library));
  return Result(new ProjectedCRS(code(), *m_library));
}

}  // namespace kprj
