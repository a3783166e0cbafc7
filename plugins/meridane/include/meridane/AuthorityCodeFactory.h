// The catalogue of the plug-in's authority codes: finds the entry of a
// code (a category or a part) and lists the codes below a category, one
// level or the whole subtree. Each object remembers every entry it built,
// codes that name nothing included, for its whole life.
#ifndef MERIDANE_AUTHORITYCODEFACTORY_H
#define MERIDANE_AUTHORITYCODEFACTORY_H

#include <meridane/CatalogueEntries.h>

#include <meridane_export.h>

#include <datumline/AuthorityCode.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace kprj {

namespace detail {
struct CursorAccess;
}

// A cursor over codes in the order they were appended.
class MERIDANE_API EnumAuthorityCode {
 public:
  EnumAuthorityCode();
  EnumAuthorityCode(const EnumAuthorityCode &other);
  virtual ~EnumAuthorityCode();
  virtual EnumAuthorityCode &operator=(const EnumAuthorityCode &other);

  // The next code; an empty code once all were handed out.
  datumline::AuthorityCode next();

 private:
  friend struct detail::CursorAccess;
  unsigned m_position = 0;
  std::vector<datumline::AuthorityCode> m_codes;
};

namespace detail {
// The catalogue's own access: appending and rewinding.
struct CursorAccess {
  static void Append(const CursorPtr &cursor, const datumline::AuthorityCode &code) {
    if (cursor) cursor->m_codes.push_back(code);
  }
  static void Rewind(EnumAuthorityCode &cursor) { cursor.m_position = 0; }
};
}  // namespace detail

class MERIDANE_API AuthorityCodeFactory {
 public:
  virtual ~AuthorityCodeFactory();
  // The root is put before the category paths of the code getters and
  // before a text given to the enumerations that does not contain it.
  explicit AuthorityCodeFactory(std::u16string root);

  // The entry of the code (the text taken unchanged); empty when it names
  // nothing.
  boost::shared_ptr<MapEntryCreationFormula> getCreationFormula(const std::u16string &code);
  bool isAuthorityCode(const std::u16string &code);
  bool isCategory(const std::u16string &code);
  bool isPart(const std::u16string &code);

  // Child categories, parts, or both, of a category; recursive: of its
  // whole subtree, depth first, each category before its subtree. Never an
  // empty pointer.
  boost::shared_ptr<EnumAuthorityCode> getCategories(const std::u16string &code, bool recursive);
  boost::shared_ptr<EnumAuthorityCode> getParts(const std::u16string &code, bool recursive);
  boost::shared_ptr<EnumAuthorityCode> getAuthorityCodes(const std::u16string &code, bool recursive);

  // The parts below root + a fixed path, recursively.
  boost::shared_ptr<EnumAuthorityCode> getLinearUnitCodes();
  boost::shared_ptr<EnumAuthorityCode> getAngularUnitCodes();
  boost::shared_ptr<EnumAuthorityCode> getSpheroidCodes();
  boost::shared_ptr<EnumAuthorityCode> getDatumCodes();
  boost::shared_ptr<EnumAuthorityCode> getCoordinateReferenceSystemCodes();
  boost::shared_ptr<EnumAuthorityCode> getGeographicCoordinateReferenceSystemCodes();
  boost::shared_ptr<EnumAuthorityCode> getProjectedCoordinateReferenceSystemCodes();
  // Not Implemented.
  boost::shared_ptr<EnumAuthorityCode> getCompoundCoordinateSystemCodes();
  boost::shared_ptr<EnumAuthorityCode> getLocalCoordinateSystemCodes();
  boost::shared_ptr<EnumAuthorityCode> getPrimeMeridianCodes();
  boost::shared_ptr<EnumAuthorityCode> getVerticalCoordinateSystemCodes();

 private:
  AuthorityCodeFactory(const AuthorityCodeFactory &);
  AuthorityCodeFactory &operator=(const AuthorityCodeFactory &);

  boost::shared_ptr<MapEntryCreationFormula> MapFormula(const datumline::AuthorityCode &code);
  void EnumerateMapEntries(const datumline::AuthorityCode &code, bool recursive, const CursorPtr &categories,
                           const CursorPtr &parts, const CursorPtr &codes);
  datumline::AuthorityCode MakeCode(const std::u16string &text) const;

  std::u16string m_root;
  EntryMap m_entries;
  std::u16string m_partsFolder;
};

}  // namespace kprj

#endif
