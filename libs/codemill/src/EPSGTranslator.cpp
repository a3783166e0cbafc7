// EPSGTranslator and the epsg functions: EPSG codes to and from the items
// of the EPSG projection library.
//
// Each loaded library carries its own code table (code -> the first item
// with that code, by name and index), built on first need under the class
// mutex, so a translator never answers with an index taken from another
// library. The free functions share one loaded library per file; the file
// is looked up and its identity taken (stat) at every call, and a library
// whose file changed is read again.
#include "EPSGTranslator.h"

#include "KerrException.h"
#include "kfio_fs.h"
#include "kmsc.h"
#include "kprj/kprj_projectionlibrary.h"
#include "kstr.h"
#include "kthr.h"
#include "ktxt.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char *kSource = "EPSGTranslator";
constexpr const char16_t kDefaultFile[] = u"epsg.plb";
constexpr const char16_t kFallbackFolder[] = u"$TLX_HOME/etc/projections/";
constexpr size_t kFallbackLimit = 255;

// The class mutex: a cell holding 0, so the first lock creates the mutex,
// which lives for the process.
Kthr_Mutex g_classMutex = nullptr;

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

// The code-from-name rule. A number beyond the 32-bit range is held at the
// range's end, as a 32-bit strtol would.
int32_t CodeFromName(const char16_t *name) {
  if (!name) return -1;
  constexpr size_t none = static_cast<size_t>(-1);
  // The length, then the last "(" and ")" from the end: in a name
  // "Text (code)" both are among its last few characters.
  size_t n = 0, open = none, close = none;
  while (name[n]) ++n;
  for (size_t k = n; k-- > 0 && (open == none || close == none);) {
    if (name[k] == u'(') {
      if (open == none) open = k;
    } else if (name[k] == u')') {
      if (close == none) close = k;
    }
  }
  const size_t start = open == none ? 0 : open + 1;
  const size_t end = close == none || (open != none && close < open) ? n : close;
  size_t i = start;
  while (i < end && Blank(name[i])) ++i;
  bool negative = false;
  if (i < end && (name[i] == u'+' || name[i] == u'-')) negative = name[i++] == u'-';
  int64_t value = 0;
  bool digits = false;
  for (; i < end && name[i] >= u'0' && name[i] <= u'9'; ++i) {
    digits = true;
    if (value <= int64_t{std::numeric_limits<int32_t>::max()} + 1) value = value * 10 + (name[i] - u'0');
  }
  if (!digits) return -1;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

struct SearchListDeleter {
  void operator()(_kfio_SearchList *list) const { kfio_FreeSL(list); }
};
using SearchList = std::unique_ptr<_kfio_SearchList, SearchListDeleter>;

// Turns the exception being handled into a report of the frame and throws
// the frame: the caller sees one KerrException named after the frame.
[[noreturn]] void Rethrow(KerrException &frame, long line) {
  KerrBoundaryCatch(frame, line);
  frame.Throw();
  __builtin_unreachable();  // Throw always throws
}

// The path of the library for a file name: along TLX_PROJECTIONS_PATH,
// then OSTRA_PROJECTION_PATH, else under "$TLX_HOME/etc/projections/" as
// formed (the reader expands the variable). A fallback path longer than
// 255 characters is refused rather than cut.
KprjString Locate(const char16_t *fileName) {
  KerrException frame(kSource, "EPSGTranslator::InitClass");
  if (!fileName || !*fileName) frame.Throw(__LINE__, "Invalid argument");
  SearchList projections(kfio_CreateSLFromEnv(nullptr, u"TLX_PROJECTIONS_PATH", nullptr, frame));
  frame.Check(109);
  KtxtTextU found(kfio_Which(projections.get(), fileName, frame));
  frame.Check(109);
  if (!found) {
    SearchList library(kfio_CreateSLFromEnv(nullptr, u"OSTRA_PROJECTION_PATH", nullptr, frame));
    frame.Check(118);
    if (library) {
      found = kfio_Which(library.get(), fileName, frame);
      frame.Check(118);
    }
  }
  if (found) return KprjString(found.GetData());
  KprjString path = KprjString(kFallbackFolder) + fileName;
  if (path.size() > kFallbackLimit) {
    const std::string text = "The projection library path is longer than 255 characters: " + ktxt::narrow(path);
    frame.Throw(133, text.c_str());
  }
  return path;
}

}  // namespace

struct EPSGTranslator::Library {
  struct Entry {
    int32_t code;
    int32_t index;
    const char16_t *name;  // the item's own; the library is never changed
  };

  KprjProjectionLibrary plb;
  // Guarded by the class mutex: by code, one entry per code (its first item).
  std::vector<Entry> table;
  bool built = false;

  // Reads the file, sharing the record of every other reader that never
  // changes it; throws the reader's report.
  explicit Library(const char16_t *path) : plb(KprjProjectionLibrary::Shared(path)) {}

  // Under the class mutex: builds the table on first need.
  void BuildTable() {
    if (built) return;
    // One walk along the item chain (a lookup by index walks it from the
    // start each time).
    const Kprj_ProjectionLibraryRec *record = plb;
    int32_t i = 0;
    size_t count = 0;
    for (const Kprj_ProjectionItem *item = record ? record->items : nullptr; item; item = item->next) ++count;
    table.reserve(count);
    for (const Kprj_ProjectionItem *item = record ? record->items : nullptr; item; item = item->next, ++i) {
      const char16_t *name = kprj_ProjectionItemGetName(item);
      table.push_back(Entry{CodeFromName(name), i, name});
    }
    // In code order, the first item of a code first; the others go. A
    // library is mostly in code order already, in a few ascending runs: each
    // run is merged into the ordered part before it (stable, linear per
    // run); a table in many runs is sorted whole.
    const auto byCode = [](const Entry &a, const Entry &b) { return a.code < b.code; };
    constexpr int kMergedRuns = 8;
    int runs = 0;
    auto ordered = std::is_sorted_until(table.begin(), table.end(), byCode);
    while (ordered != table.end() && runs < kMergedRuns) {
      const auto runEnd = std::is_sorted_until(ordered, table.end(), byCode);
      std::inplace_merge(table.begin(), ordered, runEnd, byCode);
      ordered = runEnd;
      ++runs;
    }
    if (ordered != table.end()) std::stable_sort(table.begin(), table.end(), byCode);
    table.erase(
        std::unique(table.begin(), table.end(), [](const Entry &a, const Entry &b) { return a.code == b.code; }),
        table.end());
    built = true;
  }
  // The first item carrying the code: its index, and its name into *name
  // when given. -1 when none does.
  int32_t Find(int32_t code, KprjString *name) {
    KthrMutex lock(&g_classMutex);
    BuildTable();
    const auto found =
        std::lower_bound(table.begin(), table.end(), code, [](const Entry &e, int32_t c) { return e.code < c; });
    if (found == table.end() || found->code != code) return -1;
    if (name) *name = found->name ? found->name : u"";
    return found->index;
  }
};

// What the free functions use: one translator per call over the library
// shared for the file's identity.
struct EPSGTranslatorAccess {
  struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t seconds;
    int64_t nanoseconds;
    bool operator==(const Identity &) const = default;
  };
  struct Cached {
    Identity identity;
    std::shared_ptr<EPSGTranslator::Library> library;
  };
  struct Cache {
    std::mutex mutex;
    std::map<KprjString, Cached> entries;
  };

  // Kept to the end of the process (never destroyed, so no library is
  // freed after the toolkit has gone).
  static Cache &TheCache() {
    static Cache *cache = new Cache;
    return *cache;
  }

  static bool IdentityOf(const KprjString &path, Identity &identity) {
    KtxtTextU expanded(kstr_StringExpand(path.c_str(), nullptr));
    if (!expanded) return false;
    struct stat st {};
    if (::stat(ktxt::narrow(std::u16string(expanded.GetData())).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return false;
    identity = Identity{st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
                        static_cast<int64_t>(st.st_mtim.tv_nsec)};
    return true;
  }

  // Throws as the default constructor does.
  static EPSGTranslator Shared() {
    KerrException frame(kSource, "EPSGTranslator::EPSGTranslator");
    std::shared_ptr<EPSGTranslator::Library> library;
    try {
      const KprjString path = Locate(kDefaultFile);
      // The identity is taken before the file is read: a file replaced
      // meanwhile shows a new identity at the next call and is read again.
      Identity identity{};
      const bool known = IdentityOf(path, identity);
      Cache &cache = TheCache();
      if (known) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto found = cache.entries.find(path);
        if (found != cache.entries.end() && found->second.identity == identity) library = found->second.library;
      }
      if (!library) {
        library = std::make_shared<EPSGTranslator::Library>(path.c_str());
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (known) cache.entries[path] = Cached{identity, library};
        else cache.entries.erase(path);
      }
    } catch (...) {
      Rethrow(frame, __LINE__);
    }
    return EPSGTranslator(std::move(library));
  }
};

EPSGTranslator::EPSGTranslator() : EPSGTranslator(kDefaultFile) {}

EPSGTranslator::EPSGTranslator(const char16_t *fileName) {
  KerrException frame(kSource, "EPSGTranslator::EPSGTranslator");
  try {
    const KprjString path = Locate(fileName);
    m_library = std::make_shared<Library>(path.c_str());
    KtxtTextU::operator=(m_library->plb.getTitle());
  } catch (...) {
    Rethrow(frame, __LINE__);
  }
}

EPSGTranslator::EPSGTranslator(std::shared_ptr<Library> library) : m_library(std::move(library)) {
  if (m_library) KtxtTextU::operator=(m_library->plb.getTitle());
}

EPSGTranslator::~EPSGTranslator() = default;

void EPSGTranslator::init(const char16_t *path) {
  KerrException frame(kSource, "EPSGTranslator::init");
  try {
    if (!path) frame.Throw(__LINE__, "Invalid argument");
    // The new library, with a code table of its own, replaces the old one
    // only once it has been read.
    m_library = std::make_shared<Library>(path);
  } catch (...) {
    Rethrow(frame, __LINE__);
  }
}

bool EPSGTranslator::isInitialized() const {
  return m_library && static_cast<Kprj_ProjectionLibraryRec *>(m_library->plb) != nullptr;
}

std::vector<int32_t> EPSGTranslator::getAllCodes() {
  std::vector<int32_t> codes;
  if (!m_library) return codes;
  const int32_t count = m_library->plb.getItemCount();
  for (int32_t i = 0; i < count; ++i) {
    try {
      codes.push_back(CodeFromName(m_library->plb.getItemName(i)));
    } catch (...) {
      KerrException frame(kSource, "EPSGTranslator::getAllCodes");
      KerrBoundaryCatch(frame, 324);
      break;  // the frame prints its report as it ends
    }
  }
  return codes;
}

std::vector<KtxtTextU> EPSGTranslator::getAllNames() {
  std::vector<KtxtTextU> names;
  if (!m_library) return names;
  const int32_t count = m_library->plb.getItemCount();
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    try {
      names.emplace_back(m_library->plb.getItemName(i));
    } catch (...) {
      KerrException frame(kSource, "EPSGTranslator::getAllNames");
      KerrBoundaryCatch(frame, 341);
      break;
    }
  }
  return names;
}

void EPSGTranslator::getName(int32_t code, KtxtTextU &name, bool) {
  KprjString found;
  if (m_library && m_library->Find(code, &found) >= 0) name = found.c_str();
  else name = static_cast<const char16_t *>(nullptr);
}

int32_t EPSGTranslator::getIndex(int32_t code, bool) { return m_library ? m_library->Find(code, nullptr) : -1; }

void EPSGTranslator::importFromKPRJ(const LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                                    const KtxtTextU &units, const LegacyHelperTemplate<Kprj_ElevationInfo> &,
                                    int32_t &code, int32_t &, bool useMap) {
  KerrException frame(kSource, "EPSGTranslator::importFromKPRJ");
  const auto *parameters =
      static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection.GetData(), kprj_KindNameNative));
  if (!parameters) frame.Throw(255, "Failed to get projection parameters from KPRJ map projection");
  if (!m_library) return;
  const char16_t *name = m_library->plb.getItemName(parameters, units.GetData(), 0, useMap);
  if (name) code = CodeFromName(name);
}

void EPSGTranslator::exportToKPRJ(int32_t code, int32_t, LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                                  KtxtTextU &units, LegacyHelperTemplate<Kprj_ElevationInfo> &) {
  const int32_t index = getIndex(code);
  if (index == -1) return;
  KerrException frame(kSource, "EPSGTranslator::exportToKPRJ");
  if (const Kprj_ProParameters *parameters = m_library->plb.getItemProParams(index)) {
    Kprj_MapProjectionEx *made = kprj_ProjectionInit(nullptr, parameters, frame);
    if (!!frame) kprj_ProjectionFree(&made);
    frame.Check(207);
    if (!made) frame.Throw(207, "kprj_ProjectionInit failed");
    projection = made;  // frees the previous projection
  }
  if (const char16_t *itemUnits = m_library->plb.getItemUnits(index)) units = itemUnits;
}

namespace epsg {

void CodeToKPRJ(LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, KtxtTextU &units,
                LegacyHelperTemplate<Kprj_ElevationInfo> &elevation, int32_t code, int32_t secondCode) {
  EPSGTranslator translator = EPSGTranslatorAccess::Shared();
  translator.exportToKPRJ(code, secondCode, projection, units, elevation);
}

void CodeFromKPRJ(const LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, const KtxtTextU &units,
                  const LegacyHelperTemplate<Kprj_ElevationInfo> &elevation, int32_t *code, int32_t *secondCode) {
  int32_t found = 0;
  int32_t second = 0;
  if (projection) {
    EPSGTranslator translator = EPSGTranslatorAccess::Shared();
    translator.importFromKPRJ(projection, units, elevation, found, second, true);
  }
  if (code) *code = found;
  if (secondCode) *secondCode = 0;
}

void FindCode(const LegacyHelperTemplate<Kprj_MapProjectionEx> &projection, const KtxtTextU &units,
              const LegacyHelperTemplate<Kprj_ElevationInfo> &elevation, int32_t *code, int32_t *secondCode) {
  CodeFromKPRJ(projection, units, elevation, code, secondCode);
}

}  // namespace epsg

namespace {

// Runs body with a shared translator; a failure is printed (the frame
// reports it as it ends) and gives NULL.
template <class Body>
char16_t *WithShared(const char *function, Body body) {
  KerrException frame(kSource, function);
  try {
    EPSGTranslator translator = EPSGTranslatorAccess::Shared();
    return body(translator);
  }
  KERR_BOUNDARY_CATCH(frame)
  return nullptr;
}

}  // namespace

extern "C" char16_t *epsg_GetCRSName(int32_t code) {
  return WithShared("epsg_GetCRSName", [code](EPSGTranslator &translator) -> char16_t * {
    KtxtTextU name;
    translator.getName(code, name);
    return name.Release();
  });
}

extern "C" char16_t *epsg_CategoryName(void) {
  return WithShared("epsg_CategoryName", [](EPSGTranslator &translator) -> char16_t * {
    return translator.GetData() ? kstr_Duplicate(translator.GetData()) : nullptr;
  });
}
