// The entries of the authority-code catalogue: categories, which list their
// child codes, and parts, which create the object their code names.
//
// Every code lives in one tree under "VISTERA". The catalogue stores a
// merged category (kprj::AbsCategoryContainer) for every category code; it
// carries the predefined side that knows where the children come from: a
// fixed category of the predefined tree (kprj::CategoryContainer) or the
// category of one projection-library title (kprj::CRSCategoryContainer).
// Parts are recognised by the shape of their code alone; whether the unit,
// datum, ellipsoid or library item exists is found out by create.
#ifndef MERIDANE_CATALOGUEENTRIES_H
#define MERIDANE_CATALOGUEENTRIES_H

#include <datumline/AuthorityCode.h>
#include <datumline/CRS.h>
#include <datumline/Datums.h>
#include <datumline/Units.h>

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kprj {

class DatumFactory;
class EnumAuthorityCode;
class IProjectionLibrary;
class MapEntryCreationFormula;
class ProjectionLibrary;
class Units;

// The order of code texts as sequences of 16-bit code units (a text
// before every longer text that starts with it): std::less of the texts,
// skipping the long common prefixes of sibling codes eight units at a time.
struct CodeOrder {
  bool operator()(const std::u16string &a, const std::u16string &b) const noexcept;
};

// The catalogue's entries by code, in code order. An empty pointer
// remembers a code that names nothing.
using EntryMap = std::map<datumline::AuthorityCode, boost::shared_ptr<MapEntryCreationFormula>, CodeOrder>;
using CursorPtr = boost::shared_ptr<EnumAuthorityCode>;

class MapEntryCreationFormula {
 public:
  explicit MapEntryCreationFormula(const datumline::AuthorityCode &code);
  MapEntryCreationFormula(const MapEntryCreationFormula &other);
  virtual ~MapEntryCreationFormula();
  // Copies the code.
  virtual MapEntryCreationFormula &operator=(const MapEntryCreationFormula &other);
  // A new entry of the same class for the same code.
  virtual boost::shared_ptr<MapEntryCreationFormula> clone() const = 0;

  const datumline::AuthorityCode &code() const { return m_code; }

 private:
  datumline::AuthorityCode m_code;
};

// A merged category: the catalogue's entry of every category code.
class AbsCategoryContainer : public MapEntryCreationFormula {
 public:
  explicit AbsCategoryContainer(const datumline::AuthorityCode &code);
  AbsCategoryContainer(const datumline::AuthorityCode &code, boost::shared_ptr<MapEntryCreationFormula> fileSide,
                       boost::shared_ptr<MapEntryCreationFormula> predefinedSide);
  AbsCategoryContainer(const AbsCategoryContainer &other);
  ~AbsCategoryContainer() override;
  using MapEntryCreationFormula::operator=;
  // A new merged category with the code only.
  boost::shared_ptr<MapEntryCreationFormula> clone() const override;
  // Copies all four fields.
  virtual AbsCategoryContainer &operator=(const AbsCategoryContainer &other);
  // Builds the children into the map once (the first time this very object
  // is enumerated as the map's entry of its code), then appends the direct
  // children found in the map to the cursors: categories to categories,
  // parts to parts, both to codes, in code order. Empty cursors collect
  // nothing.
  virtual void enumerate(EntryMap &entries, const CursorPtr &categories, const CursorPtr &parts,
                         const CursorPtr &codes);
  // False only when the map holds this very object under its code and it
  // has been enumerated.
  virtual bool needsEnumeration(const EntryMap &entries) const;
  // Marks the object enumerated when the map holds it under its code.
  virtual void markEnumerated(const EntryMap &entries);
  // The text of a child: the file side's, else the predefined side's, else
  // the code's fullChild of the name.
  virtual std::u16string childPath(const std::u16string &name) const;

  bool enumerated() const { return m_enumerated; }
  const boost::shared_ptr<MapEntryCreationFormula> &fileSide() const { return m_fileSide; }
  const boost::shared_ptr<MapEntryCreationFormula> &predefinedSide() const { return m_predefinedSide; }

 private:
  bool m_enumerated = false;
  boost::shared_ptr<MapEntryCreationFormula> m_fileSide;
  boost::shared_ptr<MapEntryCreationFormula> m_predefinedSide;
};

// A category of the predefined tree.
class CategoryContainer : public AbsCategoryContainer {
 public:
  static constexpr int kPredefined = 1;

  // The empty code of kind 1: its only child is "VISTERA".
  CategoryContainer();
  CategoryContainer(const datumline::AuthorityCode &code, int kind);
  CategoryContainer(const CategoryContainer &other);
  ~CategoryContainer() override;
  // Kind 1: a new category of the code; any other kind: empty.
  boost::shared_ptr<MapEntryCreationFormula> clone() const override;
  // Kind 1: stores the fixed children, the library titles, or the unit,
  // datum and ellipsoid parts of its code in the map (replacing what was
  // there) and appends each to the cursors. Never marks itself
  // enumerated. Other kinds list nothing.
  void enumerate(EntryMap &entries, const CursorPtr &categories, const CursorPtr &parts,
                 const CursorPtr &codes) override;

  int kind() const { return m_kind; }

  // The units and datum factory shared by every predefined category,
  // created once per process by the first category constructed.
  static boost::shared_ptr<Units> SharedUnits();
  static boost::shared_ptr<DatumFactory> SharedDatumFactory();

 private:
  void addChild(EntryMap &entries, const std::u16string &name, const CursorPtr &categories, const CursorPtr &parts,
                const CursorPtr &codes) const;
  void addPart(EntryMap &entries, const boost::shared_ptr<MapEntryCreationFormula> &part, const CursorPtr &parts,
               const CursorPtr &codes) const;

  int m_kind;
  std::u16string m_unitsFile;
  std::u16string m_spheroidFile;
};

// The category of one projection-library title.
class CRSCategoryContainer : public AbsCategoryContainer {
 public:
  CRSCategoryContainer(const datumline::AuthorityCode &code, boost::shared_ptr<ProjectionLibrary> library,
                       std::vector<std::u16string> itemNames);
  // Over a list shared with others (never changed); null stands for none.
  CRSCategoryContainer(const datumline::AuthorityCode &code, boost::shared_ptr<ProjectionLibrary> library,
                       std::shared_ptr<const std::vector<std::u16string>> itemNames);
  CRSCategoryContainer(const CRSCategoryContainer &other);
  ~CRSCategoryContainer() override;
  boost::shared_ptr<MapEntryCreationFormula> clone() const override;
  // Stores a CRS part of this library per item name, appends each to the
  // parts and codes cursors, then runs the merged listing.
  void enumerate(EntryMap &entries, const CursorPtr &categories, const CursorPtr &parts,
                 const CursorPtr &codes) override;

  const std::vector<std::u16string> &itemNames() const { return *m_itemNames; }
  const boost::shared_ptr<ProjectionLibrary> &library() const { return m_library; }
  // The last component of the code: the library title.
  const std::u16string &title() const { return m_title; }

 private:
  std::u16string m_title;
  std::shared_ptr<const std::vector<std::u16string>> m_itemNames;
  boost::shared_ptr<ProjectionLibrary> m_library;
};

// A category over the items of one projection-library file.
class CRSSubCategoryContainer : public AbsCategoryContainer {
 public:
  CRSSubCategoryContainer(const datumline::AuthorityCode &code, boost::shared_ptr<IProjectionLibrary> library,
                          std::u16string path);
  ~CRSSubCategoryContainer() override;
  // Not Implemented.
  boost::shared_ptr<MapEntryCreationFormula> clone() const override;
  // Stores a CRS part per item of the library, in index order, and appends
  // each to the parts and codes cursors.
  void enumerate(EntryMap &entries, const CursorPtr &categories, const CursorPtr &parts,
                 const CursorPtr &codes) override;

  const std::u16string &path() const { return m_path; }

 private:
  boost::shared_ptr<IProjectionLibrary> m_library;
  std::u16string m_path;
};

class AbsPart : public MapEntryCreationFormula {
 public:
  using MapEntryCreationFormula::MapEntryCreationFormula;
  using MapEntryCreationFormula::operator=;
  // Returns the object unchanged.
  virtual AbsPart &operator=(const AbsPart &other);
};

class UnitsAbsPart : public AbsPart {
 public:
  using AbsPart::AbsPart;
  boost::shared_ptr<MapEntryCreationFormula> clone() const override;
  // A unit named by the code's last component.
  virtual boost::shared_ptr<javax::units::Unit> create() const;
};

class EllipsoidsAbsPart : public AbsPart {
 public:
  using AbsPart::AbsPart;
  boost::shared_ptr<MapEntryCreationFormula> clone() const override;
  // The ellipsoid of the whole code.
  virtual boost::shared_ptr<iso::referencing::datum::Ellipsoid> create() const;
};

class DatumsAbsPart : public AbsPart {
 public:
  using AbsPart::AbsPart;
  boost::shared_ptr<MapEntryCreationFormula> clone() const override;
  // A geodetic datum when the group (the parent's last component) is
  // "Horizontal", else a vertical datum, named by the last component.
  virtual boost::shared_ptr<iso::referencing::datum::Datum> create() const;
};

class UnknownCRSAbsPart : public AbsPart {
 public:
  using AbsPart::AbsPart;
  boost::shared_ptr<MapEntryCreationFormula> clone() const override;
  // The CRS of the code over an empty projection library.
  virtual boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> create() const;
};

class CRSAbsPart : public AbsPart {
 public:
  CRSAbsPart(const datumline::AuthorityCode &code, boost::shared_ptr<ProjectionLibrary> library);
  boost::shared_ptr<MapEntryCreationFormula> clone() const override;
  // The "Unknown" CRS for that last component; else the library's item of
  // that name, a geographic or a projected CRS as the item says.
  virtual boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> create() const;

  const boost::shared_ptr<ProjectionLibrary> &library() const { return m_library; }

 private:
  boost::shared_ptr<ProjectionLibrary> m_library;
};

namespace detail {

// The child entry of a name under a parent category (none for the root).
// True on success, with the entry (possibly empty) in result; false when
// the name makes no entry.
bool ChildEntry(const std::u16string &name, const AbsCategoryContainer *parent,
                boost::shared_ptr<MapEntryCreationFormula> &result);

}  // namespace detail

}  // namespace kprj

#endif
