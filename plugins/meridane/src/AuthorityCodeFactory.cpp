/*
 * Resolves path-like codes to entries in a tree of categories and parts, and lists what lies below
 * a category. Lookups go through MapFormula, which resolves the parent of a code before the code
 * itself and keeps results in m_entries; the is... tests then look at the dynamic type of the
 * entry. The listing methods make one cursor, let EnumerateMapEntries fill it and return it, so
 * the caller reads it with next() until an empty code comes back.
 */
#include <meridane/AuthorityCodeFactory.h>

#include "NotImplemented.h"

namespace kprj {

// ---- EnumAuthorityCode ----

EnumAuthorityCode::EnumAuthorityCode() = default;
EnumAuthorityCode::EnumAuthorityCode(const EnumAuthorityCode &other) = default;
EnumAuthorityCode::~EnumAuthorityCode() = default;

// The read position is copied along with the codes, so the copy goes on from where the other
// cursor stood.
EnumAuthorityCode &EnumAuthorityCode::operator=(const EnumAuthorityCode &other) {
  m_position = other.m_position;
  m_codes = other.m_codes;
  return *this;
}

// An empty code marks the end, and the position then stays put, so further calls keep giving the
// empty code. With two codes held, the third call is the first to return it.
datumline::AuthorityCode EnumAuthorityCode::next() {
  if (m_position >= m_codes.size()) return datumline::AuthorityCode();
  return m_codes[m_position++];
}

// ---- AuthorityCodeFactory ----

AuthorityCodeFactory::~AuthorityCodeFactory() = default;

AuthorityCodeFactory::AuthorityCodeFactory(std::u16string root)
    : m_root(std::move(root)), m_partsFolder(u"$TLX_HOME/Coordinate Reference System Factory Parts") {}

// Recurses through fullParent until it meets a cached code or the empty code, which stands for the
// parts folder and has no parent. The result is null when the code cannot be resolved.
boost::shared_ptr<MapEntryCreationFormula> AuthorityCodeFactory::MapFormula(const datumline::AuthorityCode &code) {
  // A stored null counts as an answer too: a code already found to have no usable parent returns
  // here without another walk up.
  if (const auto it = m_entries.find(code); it != m_entries.end()) return it->second;
  boost::shared_ptr<MapEntryCreationFormula> parentEntry;
  const AbsCategoryContainer *parent = nullptr;
  std::u16string name;
  if (code.empty()) {
    name = m_partsFolder;
  } else {
    parentEntry = MapFormula(code.fullParent());
    parent = dynamic_cast<const AbsCategoryContainer *>(parentEntry.get());
    // Only a category can hold children. A missing parent and a parent of another type both end
    // here, and the null is stored for the next lookup.
    if (!parent) {
      m_entries[code].reset();
      return {};
    }
    name = code.baseSelf();
  }
  boost::shared_ptr<MapEntryCreationFormula> entry;
  // This failure is not stored, so a later call for the same code asks ChildEntry again.
  if (!detail::ChildEntry(name, parent, entry)) return {};
  m_entries[code] = entry;
  return entry;
}

// Takes the code as given, without the root that MakeCode adds for the listing methods, so callers
// must pass the full code.
boost::shared_ptr<MapEntryCreationFormula> AuthorityCodeFactory::getCreationFormula(const std::u16string &code) {
  return MapFormula(datumline::AuthorityCode(code));
}

bool AuthorityCodeFactory::isAuthorityCode(const std::u16string &code) {
  return static_cast<bool>(getCreationFormula(code));
}

// An unresolved code gives a null entry, and the cast of null is null, so the answer is false
// rather than an error.
bool AuthorityCodeFactory::isCategory(const std::u16string &code) {
  return dynamic_cast<const AbsCategoryContainer *>(getCreationFormula(code).get()) != nullptr;
}

bool AuthorityCodeFactory::isPart(const std::u16string &code) {
  return dynamic_cast<const AbsPart *>(getCreationFormula(code).get()) != nullptr;
}

// Walks depth first: a subcategory is reported before its own contents. A code that is not a
// category adds nothing to the cursors.
void AuthorityCodeFactory::EnumerateMapEntries(const datumline::AuthorityCode &code, bool recursive,
                                               const CursorPtr &categories, const CursorPtr &parts,
                                               const CursorPtr &codes) {
  // The shared pointer keeps the category alive while the walk below adds to m_entries.
  const auto entry = MapFormula(code);
  auto *category = dynamic_cast<AbsCategoryContainer *>(entry.get());
  if (!category) return;
  // A recursive walk needs the subcategories of this level even when the caller asked only for
  // parts, so they go to a cursor of their own first.
  const CursorPtr children = recursive ? CursorPtr(new EnumAuthorityCode) : categories;
  category->enumerate(m_entries, children, parts, codes);
  if (!recursive) return;
  detail::CursorAccess::Rewind(*children);
  for (datumline::AuthorityCode child = children->next(); !child.empty(); child = children->next()) {
    detail::CursorAccess::Append(categories, child);
    EnumerateMapEntries(child, true, categories, parts, codes);
  }
}

// No separator is inserted, so text without the root must bring its own: root "R" and text
// "/Datums" give "R/Datums". Text that already holds the root is kept unchanged.
datumline::AuthorityCode AuthorityCodeFactory::MakeCode(const std::u16string &text) const {
  if (text.find(m_root) == std::u16string::npos) return datumline::AuthorityCode(m_root + text);
  return datumline::AuthorityCode(text);
}

// A code that names no category yields an empty cursor, not a null pointer.
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getCategories(const std::u16string &code, bool recursive) {
  CursorPtr cursor(new EnumAuthorityCode);
  EnumerateMapEntries(MakeCode(code), recursive, cursor, CursorPtr(), CursorPtr());
  return cursor;
}

boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getParts(const std::u16string &code, bool recursive) {
  CursorPtr cursor(new EnumAuthorityCode);
  EnumerateMapEntries(MakeCode(code), recursive, CursorPtr(), cursor, CursorPtr());
  return cursor;
}

boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getAuthorityCodes(const std::u16string &code,
                                                                             bool recursive) {
  CursorPtr cursor(new EnumAuthorityCode);
  EnumerateMapEntries(MakeCode(code), recursive, CursorPtr(), CursorPtr(), cursor);
  return cursor;
}

// The root is already in the text, so MakeCode leaves it alone. The recursive walk gathers parts
// from all folders below this one, as in the methods that follow.
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getLinearUnitCodes() {
  return getParts(m_root + u"/Linear Units", true);
}
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getAngularUnitCodes() {
  return getParts(m_root + u"/Angular Units", true);
}
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getSpheroidCodes() {
  return getParts(m_root + u"/Ellipsoids", true);
}
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getDatumCodes() {
  return getParts(m_root + u"/Datums", true);
}
// This folder is the parent of the geographic and projected ones used below, so its list covers
// both.
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getCoordinateReferenceSystemCodes() {
  return getParts(m_root + u"/Coordinate Reference Systems/2D", true);
}
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getGeographicCoordinateReferenceSystemCodes() {
  return getParts(m_root + u"/Coordinate Reference Systems/2D/Geographic Coordinate Systems", true);
}
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getProjectedCoordinateReferenceSystemCodes() {
  return getParts(m_root + u"/Coordinate Reference Systems/2D/Projected Coordinate Systems", true);
}
// There is no return statement after the call, so NotImplemented must never come back to its
// caller.
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getCompoundCoordinateSystemCodes() {
  detail::NotImplemented();
}
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getLocalCoordinateSystemCodes() { detail::NotImplemented(); }
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getPrimeMeridianCodes() { detail::NotImplemented(); }
boost::shared_ptr<EnumAuthorityCode> AuthorityCodeFactory::getVerticalCoordinateSystemCodes() {
  detail::NotImplemented();
}

}  // namespace kprj
