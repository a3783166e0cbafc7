// The record is changed in place through the CRS library's item functions
// and then handed back to the holder, which drops its lookup by projection
// number so that no later lookup sees the items as they were.
#include "meridane/ProjectionLibrary.h"

#include "meridane/CoordinateReferenceSystem.h"
#include "meridane/GeographicCRS.h"
#include "meridane/ProjectedCRS.h"

#include <KerrException.h>
#include <kfio_fs.h>
#include <kfnp.h>

#include <stdexcept>

namespace kprj {

namespace {

const char *const kSource = "ProjectionLibrary";
const char *const kMissingItem = "Item does not exist in PLB";
const char *const kInvalidFile = "Invalid projection library filename specified";

// The internal form of an outside path ('\' becomes '/').
KtxtTextU InternalPath(KerrException &frame, const std::u16string &path, long number) {
  KtxtTextU internal(kfnp_FileNameExternalToInternal(path.c_str(), frame));
  frame.Check(number);
  return internal;
}

// Null becomes the empty string, because constructing a std::u16string from a null pointer is
// undefined.
std::u16string Text(const Ktxt_TChar *text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

IProjectionLibrary::~IProjectionLibrary() = default;

// Reads nothing from the other library and leaves this one as it was.
IProjectionLibrary &IProjectionLibrary::operator=(const IProjectionLibrary &) { return *this; }

ProjectionLibrary::ProjectionLibrary() = default;

// The record is the one the process's readers share until an edit makes a
// copy of this library's own.
ProjectionLibrary::ProjectionLibrary(const std::u16string &path) : m_path(path) {
  KerrException frame;
  KprjProjectionLibrary shared = KprjProjectionLibrary::Shared(path.c_str(), frame);
  frame.Check(29);
  // Covers the case where no record came back although the frame held no report.
  if (!static_cast<Kprj_ProjectionLibraryRec *>(shared)) throw std::runtime_error(kInvalidFile);
  m_library = shared;
}

ProjectionLibrary::~ProjectionLibrary() = default;

// Does not throw on a failed check: the report is deleted here and only the yes or no answer is
// passed on.
bool ProjectionLibrary::Exists(const std::u16string &path) {
  Kerr_ErrorReport *report = nullptr;
  const bool exists = kfio_FileExists(path.c_str(), &report) != 0;
  kerr_DeleteErrorReportEx(&report);
  return exists;
}

// Prepares the folder, builds an empty titled library in memory and writes it last, so a failure
// to set the title leaves no new file, though a folder made on the way stays.
bool ProjectionLibrary::Create(const std::u16string &path, const std::u16string &title) {
  KerrException frame(kSource, "ProjectionLibrary::Create");
  KtxtTextU internal = InternalPath(frame, path, 277);
  KtxtTextU folder(kfnp_FileNameGet(internal, KFNP_DRIVE | KFNP_ROOT | KFNP_DIRECTORIES, -1, frame));
  frame.Check(286);
  // A bare file name has no folder part: it goes to the working folder.
  const Ktxt_TChar *folderText = folder;
  if (folderText && *folderText) {
    const int exists = kfio_FileExists(folder, frame);
    frame.Check(289);
    if (!exists) {
      kfio_MakeDir(folder, 0775, frame);
      frame.Check(293);
    }
  }
  KprjProjectionLibrary library;
  library = kprj_ProjectionLibraryCreate(frame);
  frame.Check(297);
  if (!kprj_ProjectionLibrarySetTitle(library, title.c_str())) frame.Throw(297, "Failed to set the title");
  kprj_ProjectionLibraryWrite(library, internal, frame);
  frame.Check(305);
  return true;
}

// Changes the title stored in the library, not the name of the file. The file is read here
// directly rather than through the shared record, and is written back to the same path.
bool ProjectionLibrary::Rename(const std::u16string &path, const std::u16string &title) {
  KerrException frame(kSource, "ProjectionLibrary::Rename");
  KtxtTextU internal = InternalPath(frame, path, 318);
  KprjProjectionLibrary library;
  library = kprj_ProjectionLibraryRead(internal, frame);
  frame.Check(321);
  if (!static_cast<Kprj_ProjectionLibraryRec *>(library)) throw std::runtime_error(kInvalidFile);
  if (!kprj_ProjectionLibrarySetTitle(library, title.c_str())) frame.Throw(327, "Failed to set the title");
  kprj_ProjectionLibraryWrite(library, internal, frame);
  frame.Check(327);
  return true;
}

// Reports failure through the return value: Check is not called, so a failed unlink gives false
// instead of an exception.
bool ProjectionLibrary::Delete(const std::u16string &path) {
  // A report left here is printed when the frame ends.
  KerrException frame;
  kfio_FileUnlink(path.c_str(), frame);
  return !frame;
}

// Only redirects later writes and the answer of Name; the record already loaded is not read again.
void ProjectionLibrary::SetPath(const std::u16string &path) { m_path = path; }

// Has to run before any edit, since the record may still be the one shared with other readers. It
// must also run before an item pointer is fetched for editing, because a pointer taken earlier
// would belong to the shared record.
void ProjectionLibrary::Own() {
  if (!m_library.Own()) throw std::bad_alloc();
}

// The function name and number go into the error frame, so that a failure is reported under the
// operation that asked for the write.
void ProjectionLibrary::Write(const char *function, long number) {
  KerrException frame(kSource, function);
  kprj_ProjectionLibraryWrite(m_library, m_path.c_str(), frame);
  frame.Check(number);
}

void ProjectionLibrary::Flush() { Write("ProjectionLibrary::Flush", 53); }

int ProjectionLibrary::getItemCount() const { return kprj_ProjectionLibraryItemCount(m_library); }

std::u16string ProjectionLibrary::getTitle() const { return Text(kprj_ProjectionLibraryGetTitle(m_library)); }

// Valid indexes run from 0 to the count less one: with three items, 2 is accepted, while 3 and -1
// throw.
std::u16string ProjectionLibrary::getItemName(int index) const {
  if (index < 0 || index >= getItemCount()) throw std::runtime_error("Invalid Index");
  return Text(kprj_ProjectionItemGetName(kprj_ProjectionLibraryGetItemByIndex(m_library, index)));
}

ProjectionLibrary::operator Kprj_ProjectionLibraryRec *() const { return m_library; }

// Comes from the path, base and extension, and has nothing to do with the title inside the
// library.
std::u16string ProjectionLibrary::Name() const {
  KerrException frame(kSource, "ProjectionLibrary::Name");
  KtxtTextU name(kfnp_FileNameGet(m_path.c_str(), KFNP_BASE | KFNP_EXTENSION, -1, frame));
  frame.Check(67);
  return Text(name);
}

bool ProjectionLibrary::ExistsItem(const std::u16string &name) const {
  return kprj_ProjectionLibraryGetItemByName(m_library, name.c_str()) != nullptr;
}

// Both conditions are needed: the internal type with number 0. An item without parameters counts
// as not geographic, while a missing item throws.
bool ProjectionLibrary::isGeographicItem(const std::u16string &name) const {
  const Kprj_ProjectionItem *item = kprj_ProjectionLibraryGetItemByName(m_library, name.c_str());
  if (!item) throw std::runtime_error(kMissingItem);
  const Kprj_ProParameters *parameters = kprj_ProjectionItemProParametersGet(item);
  return parameters && parameters->proType == KPRJ_INTERNAL && parameters->proNumber == 0;
}

// The name is checked first through isGeographicItem, which throws for an unknown item. The code
// is the geographic or projected root, then the library title, then the item name, and the CRS
// constructor is given that code together with this library.
boost::shared_ptr<CoordinateReferenceSystem> ProjectionLibrary::getItem(const std::u16string &name) const {
  const bool geographic = isGeographicItem(name);
  const datumline::AuthorityCode code =
      datumline::AuthorityCode(geographic
                                   ? u"VISTERA/Predefined/Coordinate Reference Systems/2D/Geographic Coordinate Systems"
                                   : u"VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems")
          .fullChild(getTitle())
          .fullChild(name);
  if (geographic) return boost::shared_ptr<CoordinateReferenceSystem>(new GeographicCRS(code, *this));
  return boost::shared_ptr<CoordinateReferenceSystem>(new ProjectedCRS(code, *this));
}

// With units the search takes them into account; without, only the parameters are compared. No
// match gives an empty string, not an error.
std::u16string ProjectionLibrary::findItemName(const Kprj_ProParameters *parameters, const Ktxt_TChar *units) const {
  KprjProjectionLibrary library = m_library;  // a copy shares the record and its lookup
  const Ktxt_TChar *name = units ? library.getItemName(parameters, units, 1, false) : library.getItemName(parameters);
  return name ? std::u16string(name) : std::u16string();
}

namespace {

using ProjectionHolder = LegacyHelperTemplate<Kprj_MapProjectionEx>;
using ElevationHolder = LegacyHelperTemplate<Kprj_ElevationInfo>;

// Owns a new item until the library takes it over, so that an exception in between does not leak
// it.
struct ItemHolder {
  Kprj_ProjectionItem *item = nullptr;
  ~ItemHolder() { kprj_ProjectionItemFree(item); }
};

// A new item of the name (as name and second text) holding a copy of the
// CRS's native projection parameters.
Kprj_ProjectionItem *MakeItem(KerrException &frame, const std::u16string &name, const CoordinateReferenceSystem &crs,
                              long copyNumber) {
  ProjectionHolder projection;
  KtxtTextU units;
  ElevationHolder elevation;
  CoordinateReferenceSystem::Points points;
  int count = 0;
  // All five parts have to be received although only the projection is used below.
  crs.getKPRJParts(projection, units, elevation, points, count);
  const auto *native =
      static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, kprj_KindNameNative));
  // The item gets parameters of its own; those found here belong to the CRS's projection, which is
  // released when this function ends.
  Kprj_ProParameters *copy = kprj_ProParametersCopy(native, nullptr, frame);
  frame.Check(copyNumber);
  if (!copy) frame.Throw(copyNumber, "The CRS has no projection parameters");
  Kprj_ProjectionItem *item = kprj_ProjectionItemCreate(name.c_str(), name.c_str(), copy);
  if (!item) frame.Throw(copyNumber, "Error allocating ProjectionItem");
  return item;
}

}  // namespace

// The common path of adding and replacing. Everything that can fail on the CRS's side happens
// before the record is touched, and the file is written last. The two numbers mark whether copying
// the parameters or writing the file failed.
void ProjectionLibrary::Append(const std::u16string &name, const CoordinateReferenceSystem &crs, const char *function,
                               long copyNumber, long writeNumber, bool replace) {
  KerrException frame(kSource, function);
  // Tested before Own, so that an object without a library gets this message rather than
  // std::bad_alloc.
  if (!static_cast<Kprj_ProjectionLibraryRec *>(m_library)) frame.Throw(copyNumber, "No projection library loaded");
  Own();
  ItemHolder item;
  item.item = MakeItem(frame, name, crs, copyNumber);
  // Only now that the new item exists does the old one go.
  if (replace) kprj_ProjectionLibraryDeleteItem(m_library, name.c_str());
  kprj_ProjectionLibraryAddItem(m_library, item.item);
  // The library now owns the item; without clearing the holder it would be freed a second time.
  item.item = nullptr;
  m_library = m_library.Release();
  kprj_ProjectionLibraryWrite(m_library, m_path.c_str(), frame);
  // A failed write throws after the record in memory has changed, and the edit is not undone
  // there.
  frame.Check(writeNumber);
}

bool ProjectionLibrary::AddItem(const std::u16string &name, const boost::shared_ptr<CoordinateReferenceSystem> &crs) {
  if (!crs) throw std::invalid_argument("No CRS given");
  Append(name, *crs, "ProjectionLibrary::AddItem", 193, 202, false);
  return true;
}

// Replaces the item under the same name. When the CRS yields no parameters the exception comes
// before the deletion, so the old item stays.
bool ProjectionLibrary::UpdateItem(const std::u16string &name,
                                   const boost::shared_ptr<CoordinateReferenceSystem> &crs) {
  if (!crs) throw std::invalid_argument("No CRS given");
  Append(name, *crs, "ProjectionLibrary::AddItem", 222, 231, true);
  return true;
}

bool ProjectionLibrary::RenameItem(const std::u16string &name, const std::u16string &newName) {
  Own();
  // Looked up after Own, so that the item renamed is the one in this library's own copy.
  Kprj_ProjectionItem *item = kprj_ProjectionLibraryGetItemByName(m_library, name.c_str());
  if (!item) throw std::runtime_error(kMissingItem);
  KerrException frame(kSource, "ProjectionLibrary::RenameItem");
  if (!kprj_ProjectionItemSetName(item, newName.c_str())) frame.Throw(251, "Failed to rename the item");
  m_library = m_library.Release();
  kprj_ProjectionLibraryWrite(m_library, m_path.c_str(), frame);
  frame.Check(251);
  return true;
}

// The name is not looked up first, and the file is written whether or not such an item was there.
bool ProjectionLibrary::DeleteItem(const std::u16string &name) {
  Own();
  kprj_ProjectionLibraryDeleteItem(m_library, name.c_str());
  m_library = m_library.Release();
  Write("ProjectionLibrary::DeleteItem", 265);
  return true;
}

}  // namespace kprj
