// The CRS factory's catalogue of the projection libraries on its projection
// path: reading it, listing it, and the category and item operations.
//
// A scan's result is kept for the process: a later factory whose scan finds
// the same files on the same path, each unchanged, takes the kept catalogue
// (sharing its library objects, as a copy of a factory does) instead of
// reading the libraries again.
//
// Every operation holds the object's catalogue mutex (recursive: a CRS
// object built from a library item may come back to the same object) while
// it reads or changes the tables and the library objects.
#include <meridane/CRSFactory.h>

#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/ProjectionLibrary.h>

#include "CRSFactoryInternal.h"
#include "NotImplemented.h"
#include "PerFile.h"

#include <KerrException.h>
#include <kfio_fs.h>
#include <kfnp.h>
#include <kprj/kprj_records.h>
#include <kstr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kprj {

namespace {

// Finds the library files on the factory's projection path, sorts their items into geographic and
// projected names, and answers listings and edits from the resulting tables. The tables are
// m_files (path to title), m_libraries (title to library object) and one map of name lists per
// kind, keyed by title. Public operations call populate first, which scans until one scan has
// succeeded, and then take the catalogue mutex themselves. Item operations split a code into
// category title and item name through itemLibrary and pass the work to the library found.
const char kSource[] = "CRSFactory";
const char16_t kGeographicRoot[] = u"VISTERA/Predefined/Coordinate Reference Systems/2D/Geographic Coordinate Systems";
const char16_t kProjectedRoot[] = u"VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems";

using Lock = std::lock_guard<std::recursive_mutex>;

// Frees the search result on each way out of scan: the early return with a kept catalogue, the
// normal end, and an exception.
struct FileList {
  _kstr_StringList *list = nullptr;
  ~FileList() { kstr_StringListDelete(list, nullptr); }
};

// Geographic means the internal type with projection number 0. Missing parameters give false, so
// such an item is filed as projected.
bool IsGeographic(const Kprj_ProParameters *parameters) {
  return parameters && parameters->proType == KPRJ_INTERNAL && parameters->proNumber == 0;
}

template <class Map>
typename Map::mapped_type ValueOr(const Map &map, const typename Map::key_type &key) {
  // Looks up without inserting, as operator[] would do. An unknown key gives an empty value: a
  // null pointer or an empty string, depending on the map.
  const auto found = map.find(key);
  return found == map.end() ? typename Map::mapped_type() : found->second;
}

// The names of a title in a map of shared lists; none when it has none.
template <class Map>
const ICRSFactory::Names &NamesOf(const Map &map, const std::u16string &title) {
  // The result is a reference, so a title without names needs an object that outlives the call. A
  // reference into the map must be used or copied while the catalogue mutex is held.
  static const ICRSFactory::Names none;
  const auto found = map.find(title);
  return found == map.end() || !found->second ? none : *found->second;
}

// The first file (in path order) of a title.
template <class Map>
typename Map::const_iterator FileOfTitle(const Map &files, const std::u16string &title) {
  // The map is keyed by path, so finding a title means walking it and comparing values.
  return std::find_if(files.begin(), files.end(), [&](const auto &entry) { return entry.second == title; });
}

// The files a scan found on its path, each with its identity; empty
// identities when one cannot be told (then nothing is shared).
struct ScannedFiles {
  std::u16string path;
  std::vector<std::pair<std::u16string, detail::FileIdentity>> files;
  bool operator==(const ScannedFiles &o) const {
    // The sizes are compared first because std::equal reads as many entries from the second list
    // as the first one has. Order counts too: the same files listed in another order compare
    // unequal, which costs only a new reading.
    return path == o.path && files.size() == o.files.size() &&
           std::equal(files.begin(), files.end(), o.files.begin(),
                      [](const auto &a, const auto &b) { return a.first == b.first && a.second == b.second; });
  }
};

// Stops at the first file whose identity cannot be told. The record is then only partly filled,
// and the caller must go by the false result and not compare or keep it.
bool Identify(const std::u16string &path, const _kstr_StringList *list, ScannedFiles &scanned) {
  scanned.path = path;
  for (int32_t i = 0; list && i < list->count; ++i) {
    std::u16string expanded;
    detail::FileIdentity identity;
    if (!detail::IdentityOf(list->strings[i], expanded, identity)) return false;
    scanned.files.emplace_back(list->strings[i], identity);
  }
  return true;
}

}  // namespace

// The catalogue of the last complete scan, with the files it read.
struct CRSFactory::KeptScan {
  // Published as a pointer to const, so the maps in it do not change after they are stored; a
  // newer scan replaces the whole object. Factories copy the maps, and the copies share the
  // library objects and name lists.
  ScannedFiles files;
  std::map<std::u16string, boost::shared_ptr<ProjectionLibrary>> libraries;
  std::map<std::u16string, std::u16string> fileTitles;
  std::map<std::u16string, SharedNames> geographic, projected;

  static std::mutex &Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::shared_ptr<const KeptScan> &Last() {
    static auto *last = new std::shared_ptr<const KeptScan>;  // never destroyed
    return *last;
  }
};

void CRSFactory::populate() const {
  // The acquire load pairs with the release store made once the tables are full, so a thread that
  // sees true can rely on them.
  if (m_populated.load(std::memory_order_acquire)) return;
  Lock lock(m_catalogueMutex);
  // Another thread may have finished the scan while this one waited for the mutex.
  if (m_populated.load(std::memory_order_relaxed)) return;
  scan();
}

void CRSFactory::scan() const {
  KerrException frame(kSource, "CRSFactory::populate");
  try {
    KtxtTextU path(kfnp_FileNameExternalToInternal(m_projectionPath.c_str(), frame));
    frame.Check(__LINE__);
    FileList files;
    files.list = kfio_SearchListGenerateAndIdentifyFiles(path, u"*.plb");
    // A factory with an empty catalogue takes the kept one when its files
    // are those the kept scan read, unchanged.
    const bool fresh = m_libraries.empty() && m_files.empty() && m_geographicNames.empty() && m_projectedNames.empty();
    ScannedFiles scanned;
    // Identities are taken before the libraries are read. A file that changes during the reading
    // is thus kept under its earlier identity, and a later comparison will not match it.
    const bool identified = fresh && Identify(path.GetData() ? path.GetData() : u"", files.list, scanned);
    if (identified) {
      std::shared_ptr<const KeptScan> kept;
      {
        // The mutex covers only the copying of the pointer. The comparison runs outside it on a
        // catalogue that this reference keeps alive, even if another factory replaces it
        // meanwhile.
        std::lock_guard<std::mutex> lock(KeptScan::Mutex());
        kept = KeptScan::Last();
      }
      if (kept && kept->files == scanned) {
        // These are copies of the maps, so adding or removing a category later changes this
        // factory's tables and not the kept ones.
        m_libraries = kept->libraries;
        m_files = kept->fileTitles;
        m_geographicNames = kept->geographic;
        m_projectedNames = kept->projected;
        m_populated.store(true, std::memory_order_release);
        return;
      }
    }
    for (int32_t i = 0; files.list && i < files.list->count; ++i) {
      const char16_t *file = files.list->strings[i];
      KtxtTextU name(kfnp_FileNameGet(file, KFNP_BASE | KFNP_EXTENSION, -1, frame));
      frame.Check(610);
      if (!name) frame.Throw(610, "kfnp_FileNameGet failed");
      const std::u16string base(name.GetData());
      if (base == u"." || base == u".." || base == u"Alias.txt") continue;
      // The title is known only after the library is opened, so a file with a title already taken
      // is opened too and then dropped.
      boost::shared_ptr<ProjectionLibrary> library(new ProjectionLibrary(file));
      const std::u16string title = library->getTitle();
      if (m_libraries.count(title)) continue;  // the first file of a title wins
      // Classify the items, unless an earlier scan already did.
      const auto geographic = m_geographicNames.find(title);
      const auto projected = m_projectedNames.find(title);
      // An empty list does not count as known, so a library for which only empty lists are stored
      // is classified again.
      const bool known = (geographic != m_geographicNames.end() && !geographic->second->empty()) ||
                         (projected != m_projectedNames.end() && !projected->second->empty());
      if (!known) {
        Names geographicNames, projectedNames;
        // A library without a record leaves the chain empty, and the title is then filed with two
        // empty lists.
        const Kprj_ProjectionLibraryRec *record = *library;
        // Walks along the item chain (a lookup by index walks it from the
        // start each time): the first counts each kind, so that each list
        // is made once at its size, the second fills them.
        const Kprj_ProjectionItem *first = record ? record->items : nullptr;
        // With five items of which two are geographic, the first walk leaves count at 5 and
        // geographicCount at 2, so room is made for 2 and 3 names.
        size_t count = 0, geographicCount = 0;
        for (const Kprj_ProjectionItem *item = first; item; item = item->next, ++count)
          if (IsGeographic(kprj_ProjectionItemProParametersGet(item))) ++geographicCount;
        geographicNames.reserve(geographicCount);
        projectedNames.reserve(count - geographicCount);
        for (const Kprj_ProjectionItem *item = first; item; item = item->next) {
          const Kprj_ProParameters *parameters = kprj_ProjectionItemProParametersGet(item);
          const Ktxt_TChar *itemName = kprj_ProjectionItemGetName(item);
          (IsGeographic(parameters) ? geographicNames : projectedNames).emplace_back(itemName ? itemName : u"");
        }
        // All geographic, all projected, or mixed (also when empty).
        const bool allGeographic = count > 0 && projectedNames.empty();
        // Four geographic items and no projected one make allGeographic true, so the title goes
        // only into the geographic map. With no items both flags are false and the title goes into
        // both maps, and so shows up in both category listings.
        const bool allProjected = count > 0 && geographicNames.empty();
        if (!allProjected) m_geographicNames[title] = std::make_shared<const Names>(std::move(geographicNames));
        if (!allGeographic) m_projectedNames[title] = std::make_shared<const Names>(std::move(projectedNames));
      }
      m_libraries[title] = library;
      m_files[file] = title;
    }
    // Reached only by a fresh scan that read every file itself, so the maps hold exactly what the
    // identities in scanned stand for. Moving scanned is fine, as nothing reads it afterwards.
    if (identified) {
      auto kept = std::make_shared<KeptScan>();
      kept->files = std::move(scanned);
      kept->libraries = m_libraries;
      kept->fileTitles = m_files;
      kept->geographic = m_geographicNames;
      kept->projected = m_projectedNames;
      std::lock_guard<std::mutex> lock(KeptScan::Mutex());
      KeptScan::Last() = std::move(kept);
    }
    // Set last, after the tables are complete, because populate's first test runs without the
    // mutex. An exception skips it and leaves the scan to be repeated.
    m_populated.store(true, std::memory_order_release);
  } catch (...) {
    KerrBoundaryCatch(frame, 639);
  }
}

// ---- Listings ----

ICRSFactory::Names CRSFactory::getGeographicCategories() {
  // Runs before the lock is taken here, and costs one atomic load once the tables are filled. The
  // titles come out sorted because the map is ordered by them.
  populate();
  Lock lock(m_catalogueMutex);
  Names titles;
  for (const auto &entry : m_geographicNames) titles.push_back(entry.first);
  return titles;
}

ICRSFactory::Names CRSFactory::getProjectedCategories() {
  populate();
  Lock lock(m_catalogueMutex);
  Names titles;
  for (const auto &entry : m_projectedNames) titles.push_back(entry.first);
  return titles;
}

ICRSFactory::Names CRSFactory::getGeographicItemNames(std::u16string category) {
  populate();
  Lock lock(m_catalogueMutex);
  return NamesOf(m_geographicNames, category);
}

ICRSFactory::Names CRSFactory::getProjectedItemNames(std::u16string category) {
  populate();
  Lock lock(m_catalogueMutex);
  return NamesOf(m_projectedNames, category);
}

std::shared_ptr<const ICRSFactory::Names> CRSFactory::sharedItemNames(bool geographic,
                                                                      const std::u16string &category) const {
  populate();
  Lock lock(m_catalogueMutex);
  // Hands out the list itself, not a copy, or null for an unknown title. The caller may read it
  // after the mutex is released: the list is const, and the tables replace lists whole instead of
  // editing them.
  return ValueOr(geographic ? m_geographicNames : m_projectedNames, category);
}

boost::shared_ptr<IProjectionLibrary> CRSFactory::getCategoryLibrary(std::u16string category) {
  populate();
  Lock lock(m_catalogueMutex);
  // An unknown category gives a null pointer, not an exception.
  return ValueOr(m_libraries, category);
}

ICRSFactory::Names CRSFactory::getCategoryCodes(std::u16string category) {
  populate();
  Lock lock(m_catalogueMutex);
  Names codes;
  // The last two components are category and item name, the form that itemLibrary takes apart
  // again.
  for (const auto &name : NamesOf(m_geographicNames, category))
    codes.push_back(datumline::AuthorityCode(kGeographicRoot).fullChild(category).fullChild(name));
  for (const auto &name : NamesOf(m_projectedNames, category))
    codes.push_back(datumline::AuthorityCode(kProjectedRoot).fullChild(category).fullChild(name));
  // Names come in library order, so the codes need sorting. The two roots first differ at
  // "Geographic" and "Projected", which puts all geographic codes first.
  std::sort(codes.begin(), codes.end());
  return codes;
}

ICRSFactory::Names CRSFactory::getCategoryTitles() {
  populate();
  Lock lock(m_catalogueMutex);
  Names titles;
  // The table runs in path order, so the titles have to be sorted afterwards.
  for (const auto &entry : m_files) titles.push_back(entry.second);
  std::sort(titles.begin(), titles.end());
  return titles;
}

std::u16string CRSFactory::getCategoryOfFile(std::u16string path) {
  populate();
  Lock lock(m_catalogueMutex);
  // The path must be spelled exactly as it was filed; any other spelling gives an empty title.
  return ValueOr(m_files, path);
}

ICRSFactory::Names CRSFactory::getItemNames(std::u16string category) {
  populate();
  Lock lock(m_catalogueMutex);
  // A copy on purpose, since the projected names are appended to it; the shared list must not
  // change.
  Names names = NamesOf(m_geographicNames, category);
  const Names &projected = NamesOf(m_projectedNames, category);
  names.insert(names.end(), projected.begin(), projected.end());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Categories ----

bool CRSFactory::createCategory(std::u16string path, std::u16string title) {
  populate();
  Lock lock(m_catalogueMutex);
  if (ProjectionLibrary::Exists(path)) throw std::runtime_error("File already exists");
  const bool created = ProjectionLibrary::Create(path, title);
  // The tables follow only when the file was really created; otherwise they stay as they were.
  if (created) {
    m_files[path] = title;
    m_libraries[title] = boost::shared_ptr<ProjectionLibrary>(new ProjectionLibrary(path));
  }
  return created;
}

bool CRSFactory::deleteCategory(std::u16string title) {
  populate();
  Lock lock(m_catalogueMutex);
  const auto file = FileOfTitle(m_files, title);
  if (file == m_files.end()) return false;
  // Copied because the entry that owns this string is erased below.
  const std::u16string path = file->first;
  const bool deleted = ProjectionLibrary::Delete(path);
  // The file goes first. If it cannot be deleted, the category stays listed and usable.
  if (deleted) {
    m_libraries.erase(title);
    m_files.erase(path);
  }
  return deleted;
}

bool CRSFactory::flushCategory(std::u16string title) {
  populate();
  Lock lock(m_catalogueMutex);
  const auto library = m_libraries.find(title);
  if (library == m_libraries.end()) return false;
  library->second->Flush();
  return true;
}

std::u16string CRSFactory::importCategory(std::u16string path) {
  populate();
  Lock lock(m_catalogueMutex);
  const auto known = m_files.find(path);
  // A path that is already filed is forgotten and read anew. The library is erased first, while
  // the entry still supplies its title.
  if (known != m_files.end()) {
    m_libraries.erase(known->second);
    m_files.erase(known);
  }
  boost::shared_ptr<ProjectionLibrary> library(new ProjectionLibrary(path));
  if (!library) throw std::runtime_error("Invalid filename");
  std::u16string title = library->getTitle();
  // The title belongs to another file here, which keeps it. The object just opened is dropped, and
  // the caller gets the title without this path being filed.
  if (m_libraries.count(title)) return title;
  m_files[path] = title;
  m_libraries[title] = library;
  Names geographic, projected;
  for (int index = 0; index < library->getItemCount(); ++index) {
    const std::u16string name = library->getItemName(index);
    (library->isGeographicItem(name) ? geographic : projected).push_back(name);
  }
  if (!geographic.empty()) m_geographicNames[title] = std::make_shared<const Names>(std::move(geographic));
  if (!projected.empty()) m_projectedNames[title] = std::make_shared<const Names>(std::move(projected));
  return title;
}

bool CRSFactory::renameCategory(std::u16string title, std::u16string newTitle) {
  populate();
  Lock lock(m_catalogueMutex);
  const auto file = FileOfTitle(m_files, title);
  const auto library = m_libraries.find(title);
  if (file == m_files.end() || library == m_libraries.end()) throw std::runtime_error("Category does not exist");
  const std::u16string path = file->first;
  // This reference keeps the library object alive across the erase below. The same object is filed
  // under the new title, so pointers handed out earlier still refer to it.
  const boost::shared_ptr<ProjectionLibrary> object = library->second;
  const bool renamed = ProjectionLibrary::Rename(path, newTitle);
  m_files[path] = newTitle;
  m_libraries.erase(title);
  m_libraries[newTitle] = object;
  return renamed;
}

// ---- Items ----

boost::shared_ptr<ProjectionLibrary> CRSFactory::itemLibrary(const std::u16string &code, std::u16string &name) const {
  // The caller must hold the catalogue mutex. A code ending in "Cat/Item" gives the name "Item"
  // and the title "Cat". The components before these are not checked, so the kind of folder named
  // in the code plays no part in finding the library.
  const datumline::AuthorityCode item(code);
  name = item.baseSelf();
  const std::u16string title = item.fullParent().baseSelf();
  const auto library = m_libraries.find(title);
  if (library == m_libraries.end()) throw std::runtime_error("Category does not exist");
  return library->second;
}

bool CRSFactory::createItem(std::u16string code, const CRSPtr &crs, std::u16string path) {
  const boost::shared_ptr<kprj::CoordinateReferenceSystem> object =
      boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(crs);
  // Checked before populate, so an unsuitable object is refused without a scan.
  if (!object) throw std::runtime_error("Invalid input CoordinateReferenceSystem");
  populate();
  Lock lock(m_catalogueMutex);
  std::u16string name;
  const boost::shared_ptr<ProjectionLibrary> library = itemLibrary(code, name);
  library->SetPath(path);
  const bool added = library->AddItem(name, object);
  if (added) {
    KerrException frame(kSource, "CRSFactory::createItem");
    ProjectionHolder projection;
    KtxtTextU units;
    ElevationHolder elevation;
    kprj::CoordinateReferenceSystem::Points points;
    int count = 0;
    object->getKPRJParts(projection, units, elevation, points, count);
    // Frees the parameters on every way out, including the throws made through the frame below.
    struct ParametersHolder {
      Kprj_ProParameters *p = nullptr;
      ~ParametersHolder() { kprj_ProParametersFree(&p); }
    } parameters;
    parameters.p = kprj_ProParametersCreate(frame);
    frame.Check(1488);
    if (!parameters.p) frame.Throw(1488, "kprj_ProParametersCreate failed");
    kprj_ProParametersCopy(detail::NativeParameters(projection), parameters.p, frame);
    frame.Check(1491);
    ElevationHolder elevationCopy;
    if (elevation) {
      elevationCopy = kprj_ElevationInfoCreate(frame);
      frame.Check(1496);
      if (!elevationCopy) frame.Throw(1496, "kprj_ElevationInfoCreate failed");
      kprj_ElevationInfoCopy(elevation, elevationCopy, frame);
      frame.Check(1499);
    }
    // Makes its own copies and replaces an entry already filed under this code, so the local
    // holders can free theirs. It takes the code tables' mutex while the catalogue mutex is held.
    // Code that needs both must keep that order and never wait for the catalogue while holding the
    // tables.
    insertTransientCode(parameters.p, code, elevationCopy);
  }
  return added;
}

ICRSFactory::CRSPtr CRSFactory::getItemByCode(std::u16string code) {
  populate();
  Lock lock(m_catalogueMutex);
  std::u16string name;
  const boost::shared_ptr<ProjectionLibrary> library = itemLibrary(code, name);
  // The cast gives null when the library returns nothing or an object of another type; only an
  // unknown category throws.
  return boost::dynamic_pointer_cast<iso::referencing::crs::CoordinateReferenceSystem>(library->getItem(name));
}

bool CRSFactory::updateItem(std::u16string, const CRSPtr &) {
  populate();
  detail::NotImplemented();
}

bool CRSFactory::deleteItem(std::u16string code) {
  populate();
  Lock lock(m_catalogueMutex);
  std::u16string name;
  // The object expression is evaluated before the arguments, so itemLibrary has filled name by the
  // time DeleteItem receives it.
  return itemLibrary(code, name)->DeleteItem(name);
}

bool CRSFactory::renameItem(std::u16string code, std::u16string newName) {
  populate();
  Lock lock(m_catalogueMutex);
  std::u16string name;
  return itemLibrary(code, name)->RenameItem(name, newName);
}

}  // namespace kprj
