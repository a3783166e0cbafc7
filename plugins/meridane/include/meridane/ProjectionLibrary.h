// kprj::ProjectionLibrary: the plug-in's object over one projection
// library file (".plb"), a title and a list of named coordinate reference
// systems stored as CRS-library projection parameters.
//
// The object reads the file once, when it is made, and answers questions
// about the items of the record it holds. Every change of an item rewrites
// the whole file at the object's path; the CRS library writes to a
// temporary file beside it and renames that into place, so a failed write
// leaves the previous file as it was (the record in memory keeps the
// change). Changes made to the file by anyone else are not seen.
//
// Item names are compared exactly; the first item of a name wins. No lock
// is taken: concurrent changes of one library are the caller's to exclude.
// Failures of the CRS library or the file layer leave an operation as a
// KerrException whose outer report carries the operation's number.
#ifndef MERIDANE_PROJECTIONLIBRARY_H
#define MERIDANE_PROJECTIONLIBRARY_H

#include <kprj/kprj_projectionlibrary.h>

#include <meridane_export.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace kprj {

class CoordinateReferenceSystem;

// What the CRS factory's catalogue and the CRS objects ask of a library.
class MERIDANE_API IProjectionLibrary {
 public:
  virtual ~IProjectionLibrary();
  virtual int getItemCount() const = 0;
  virtual std::u16string getTitle() const = 0;
  virtual std::u16string getItemName(int index) const = 0;
  // The held record (still owned by the library); null when none.
  virtual operator Kprj_ProjectionLibraryRec *() const = 0;
  // The file name with its extension.
  virtual std::u16string Name() const = 0;
  // Copies nothing; returns the object itself.
  virtual IProjectionLibrary &operator=(const IProjectionLibrary &other);
};

class MERIDANE_API ProjectionLibrary : public virtual IProjectionLibrary {
 public:
  // An empty object: no path, no record, no items.
  ProjectionLibrary();
  // Reads the file (the reader's report under number 29);
  // std::runtime_error "Invalid projection library filename specified"
  // when no record results.
  explicit ProjectionLibrary(const std::u16string &path);
  ~ProjectionLibrary() override;
  // One object stands for one file: copies would write the same file.
  ProjectionLibrary(const ProjectionLibrary &) = delete;
  ProjectionLibrary &operator=(const ProjectionLibrary &) = delete;
  using IProjectionLibrary::operator=;

  // Whether the path names a file or a folder; never throws.
  static bool Exists(const std::u16string &path);
  // Writes an empty library with the title to the path ('\' read as '/'),
  // making its folder when missing; an existing file is overwritten.
  static bool Create(const std::u16string &path, const std::u16string &title);
  // Sets the title of the library file; the file keeps its name.
  static bool Rename(const std::u16string &path, const std::u16string &title);
  // Deletes the file; false when the file layer reports a failure (the
  // report is printed). A missing file is no failure.
  static bool Delete(const std::u16string &path);

  // Later writes go to this path; no file is touched.
  void SetPath(const std::u16string &path);
  // Writes the record to the path again.
  void Flush();

  int getItemCount() const override;
  std::u16string getTitle() const override;
  // std::runtime_error "Invalid Index" unless 0 <= index < getItemCount().
  std::u16string getItemName(int index) const override;
  operator Kprj_ProjectionLibraryRec *() const override;
  std::u16string Name() const override;

  bool ExistsItem(const std::u16string &name) const;
  // Whether the item's projection is internal number 0 (geographic);
  // std::runtime_error "Item does not exist in PLB" for a missing item.
  bool isGeographicItem(const std::u16string &name) const;
  // The CRS of the item: a geographic or projected CRS under the code of
  // the geographic or projected systems with the library's title and the
  // item name as escaped components; "Item does not exist in PLB" for a
  // missing item.
  boost::shared_ptr<CoordinateReferenceSystem> getItem(const std::u16string &name) const;
  // The name of the first item whose parameters equal these: regardless of
  // units when units is null, else among the items of that unit (an item
  // without units never matches). Empty when none.
  std::u16string findItemName(const Kprj_ProParameters *parameters, const Ktxt_TChar *units) const;

  // Appends an item of that name holding the CRS's native projection
  // parameters (not its units, elevation info or points) and writes the
  // file. An item of the same name already there stays first.
  bool AddItem(const std::u16string &name, const boost::shared_ptr<CoordinateReferenceSystem> &crs);
  // Removes the item of that name when there is one, then as AddItem: the
  // item moves to the end.
  bool UpdateItem(const std::u16string &name, const boost::shared_ptr<CoordinateReferenceSystem> &crs);
  // Renames the item (its second text keeps the old name) and writes the
  // file; "Item does not exist in PLB" for a missing item, nothing written.
  bool RenameItem(const std::u16string &name, const std::u16string &newName);
  // Removes the first item of that name, if any, and writes the file; true
  // also when there was none.
  bool DeleteItem(const std::u16string &name);

  // The path every write goes to.
  const std::u16string &path() const { return m_path; }

 private:
  void Write(const char *function, long number);
  // Before an edit: a copy of the library of this object's own.
  void Own();
  void Append(const std::u16string &name, const CoordinateReferenceSystem &crs, const char *function, long copyNumber,
              long writeNumber, bool replace);

  KprjProjectionLibrary m_library;
  std::u16string m_path;
};

}  // namespace kprj

#endif
