// Plug-in discovery, loading and creation, and the plug-in descriptions
// gathered from libraries.
#include "Modhub.h"

#include "ModhubInternal.h"

#include <KerrException.h>
#include <kdll.h>
#include <kerr.h>
#include <kfio_fs.h>
#include <kfnp.h>
#include <kmsc.h>
#include <kstr.h>
#include <kthr.h>
#include <ktxt.h>

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ostra {
namespace plugin {

namespace detail {
// Gives a plug-in a shared reference to the library its code lives in. Both creation wrappers
// below go through here, so a plug-in that outlives the function that made it still keeps its
// library mapped.
struct PluginAccess {
  static void Stamp(IPlugin *plugin, const boost::shared_ptr<PluginDLL> &dll) { plugin->m_pluginDLL = dll; }
};
}  // namespace detail

namespace {

typedef int (*IDsOfTypeFunction)(const std::u16string &, std::vector<std::u16string> &);
typedef void (*PluginsOfTypeFunction)(std::u16string, std::vector<std::u16string> &);
typedef int (*ProxiesOfTypeFunction)(const std::u16string &, AvailablePluginProxyList &);
typedef IPlugin *(*RawCreationFunction)();
typedef boost::function<int(const std::u16string &, std::vector<std::u16string> &)> IDsFunction;
// Keyed by the internal form of the path, so lookups must convert first, as LoadPluginDLL does.
// The map's own reference counts as one, which is the count PurgeUnusedDLLs looks for.
typedef std::unordered_map<std::u16string, boost::shared_ptr<PluginDLL>> DLLMap;

// The process-wide cache of loaded libraries. It is made once and never torn
// down: destroying it at exit would unload libraries whose objects may still
// be running code.
struct DLLCache {
  Kthr_Mutex mutex = KTHR_MUTEX_NOT_CREATED;
  boost::shared_ptr<DLLMap> map;
};

// The static's initializer runs once even when several threads arrive together, and it creates the
// mutex and the map before anyone gets the reference. Callers therefore never meet a null map.
DLLCache &Cache() {
  static DLLCache *const cache = [] {
    auto *c = new DLLCache;
    kthr_MutexCreate(&c->mutex);
    c->map = boost::shared_ptr<DLLMap>(new DLLMap);
    return c;
  }();
  return *cache;
}

const std::vector<std::u16string> kDefaultAffixes = {u"Create_"};

// The format must take exactly one string argument, the path.
void Log(const char16_t *format, const std::u16string &path) { kerr_MessageLog(-1, format, path.c_str()); }

// Converts a path to the internal form used as cache key and loader argument. The number and
// function name only label the error frame, so each caller passes its own.
std::u16string Internal(const std::u16string &path, long number, const char *function) {
  KerrException frame("Modhub.cpp", function);
  Ktxt_TChar *internal = kfnp_FileNameExternalToInternal(path.c_str(), frame);
  frame.Check(number);
  // Copied before the block is freed on the next line; a null result becomes an empty string.
  std::u16string out = internal ? internal : u"";
  kmsc_HeapFree(internal);
  return out;
}

bool IsAbsolute(const std::u16string &path) { return !path.empty() && path[0] == u'/'; }

// Only libraries of absolute paths, in folders and files that not every
// user may write, are loaded.
bool SafeToLoad(const std::u16string &internalPath) {
  const std::u16string expanded = kstr_PathExpand(internalPath);
  if (!IsAbsolute(expanded)) return false;
  const std::string file = ktxt::narrow(expanded);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return true;  // the loader reports a missing file
  if (st.st_mode & S_IWOTH) return false;
  // The slash stays in the folder name: "/opt/p/a.so" gives "/opt/p/", and a library directly
  // under the root gives "/" instead of an empty string. A slash is always found, since the path
  // was checked to be absolute.
  const std::string folder = file.substr(0, file.find_last_of('/') + 1);
  if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWOTH)) return false;
  return true;
}

// Gives the entry point that returns nothing the signature of the one that returns a code, so that
// LoadPluginsOfType can query both alike. Such a library cannot report failure: the code is always
// 0.
class FuncAdapter {
 public:
  explicit FuncAdapter(PluginsOfTypeFunction function) : m_function(function) {}
  virtual ~FuncAdapter() = default;
  int operator()(const std::u16string &type, std::vector<std::u16string> &ids) const {
    m_function(std::u16string(type), ids);
    return 0;
  }

 private:
  PluginsOfTypeFunction m_function;
};

// Small enough (the library and the function) for boost::function to hold
// without a heap block of its own.
class SafePluginCreationFunction {
 public:
  // The library's function of that name; the library itself is taken by
  // Hold once the function has its place (each copy of a reference is an
  // atomic count, and boost::function copies its target while it stores it).
  SafePluginCreationFunction(const std::u16string &name, const boost::shared_ptr<PluginDLL> &dll) {
    // The library serves only for the lookup here and is not yet kept. Until Hold is called, the
    // caller's own reference must keep it loaded, or the function pointer would dangle.
    m_function = reinterpret_cast<RawCreationFunction>(FindEntryPoint(name, dll));
    if (!m_function)
      throw std::runtime_error("Can't find creation function " + ktxt::narrow(name) + "in plugin dll " +
                               ktxt::narrow(dll->GetPath()));
  }
  void Hold(const boost::shared_ptr<PluginDLL> &dll) { m_dll = dll; }
  // The plug-in is handed over as a raw pointer; nothing here deletes it. A null from the library
  // is passed on unstamped.
  IPlugin *operator()() const {
    IPlugin *plugin = m_function();
    if (plugin) detail::PluginAccess::Stamp(plugin, m_dll);
    return plugin;
  }

 private:
  boost::shared_ptr<PluginDLL> m_dll;
  RawCreationFunction m_function = nullptr;
};

// The counterpart for proxies: it wraps the function a proxy came with, so that the proxy and each
// plug-in made through it hold the library.
class SafePluginPtrCreationFunction {
 public:
  SafePluginPtrCreationFunction(const boost::shared_ptr<PluginDLL> &dll, const PluginPtrCreationFunction &function)
      : m_dll(dll), m_function(function) {}
  boost::shared_ptr<IPlugin> operator()() const {
    // GetProxiesFromDLL wraps every proxy, even one that came without a function, so the proxy's
    // own function no longer tests as empty. This check makes such a call return null, where
    // calling an empty boost::function would throw.
    if (m_function.empty()) return boost::shared_ptr<IPlugin>();
    boost::shared_ptr<IPlugin> plugin = m_function();
    if (plugin) detail::PluginAccess::Stamp(plugin.get(), m_dll);
    return plugin;
  }

 private:
  // Must stay declared before m_function. Members are destroyed in reverse order, so the wrapped
  // function, whose code may belong to the library, goes while the library is still held.
  boost::shared_ptr<PluginDLL> m_dll;
  PluginPtrCreationFunction m_function;
};

// Prefers the entry point that returns a code, then the one without. With neither, the result is
// an empty function, which the caller must test for before calling.
IDsFunction GetIDsFunction(const boost::shared_ptr<PluginDLL> &dll) {
  if (void *f = FindEntryPoint(u"GetAvailablePluginIDsOfType", dll))
    return IDsFunction(reinterpret_cast<IDsOfTypeFunction>(f));
  if (void *f = FindEntryPoint(u"GetAvailablePluginsOfType", dll))
    return IDsFunction(FuncAdapter(reinterpret_cast<PluginsOfTypeFunction>(f)));
  Log(u"The extension dll %s is missing the GetAvailablePluginIDsOfType entry point", dll->GetPath());
  return IDsFunction();
}

// Keys of the proxies whose type information this thread is gathering.
thread_local std::vector<std::u16string> t_inProgress;

// Asks the proxy for its type records, and if it has none, creates a plug-in just to ask that.
// Each record is then given the library and its path, so it can outlive both the proxy and the
// temporary plug-in.
PluginTypeInfoMap GetTypeInfoFromDLL(const boost::shared_ptr<AvailablePluginProxy> &proxy,
                                     const std::u16string &dllPath) {
  const std::u16string internal = Internal(dllPath, 341, "`anonymous-namespace'::GetTypeInfoFromDLL");
  boost::shared_ptr<PluginDLL> dll = LoadPluginDLL(internal);
  const std::u16string key = internal + u"::" + proxy->GetName();
  // Gathering may run library code that comes back here for the same proxy, which would recurse
  // without end. The inner call gets an empty map instead. The key joins path and name, as in
  // "/opt/p/a.so::Blur", so other proxies of the library are not held up; the list is per thread,
  // so neither are other threads.
  if (std::find(t_inProgress.begin(), t_inProgress.end(), key) != t_inProgress.end()) return PluginTypeInfoMap();
  t_inProgress.push_back(key);
  // Removes the key on every way out, exceptions included. A key left behind would make later
  // calls on this thread return an empty map for that proxy.
  struct Leave {
    const std::u16string &key;
    ~Leave() {
      auto it = std::find(t_inProgress.begin(), t_inProgress.end(), key);
      if (it != t_inProgress.end()) t_inProgress.erase(it);
    }
  } leave{key};
  PluginTypeInfoMap map = proxy->GetTypeInfo();
  // The plug-in lives only inside this block; the local library reference keeps its code mapped
  // while it is destroyed.
  if (map.empty() && !proxy->GetCreationFunction().empty()) {
    boost::shared_ptr<IPlugin> plugin = proxy->GetCreationFunction()();
    if (plugin) map = plugin->GetTypeInfo();
  }
  for (auto &entry : map) {
    if (!entry.second) continue;
    entry.second->SetPluginDLL(dll);
    entry.second->SetPath(internal);
  }
  return map;
}

// The regular files of one folder whose names match the pattern ignoring
// case, in sorted order.
std::vector<std::u16string> MatchingFiles(const std::u16string &dir, const std::u16string &pattern) {
  std::vector<std::u16string> out;
  // Pattern and name are lowered in copies, so "*.so" also finds "Blur.SO" while the name returned
  // keeps its case for opening the file.
  std::u16string lowerPattern = pattern;
  kstr_LowerCase(lowerPattern.data());
  const std::string folder = ktxt::narrow(dir);
  DIR *d = ::opendir(folder.c_str());
  if (!d) return out;
  while (const dirent *e = ::readdir(d)) {
    std::u16string name = ktxt::widen(std::string(e->d_name));
    std::u16string lower = name;
    kstr_LowerCase(lower.data());
    if (!kstr_WildCompare(lowerPattern.c_str(), lower.c_str())) continue;
    bool regular = e->d_type == DT_REG;
    // Some file systems do not report a type, and a link reports only that it is one. stat follows
    // links, so a link to a regular file is taken, while one that is dangling or leads to a folder
    // is not.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      regular = ::stat((folder + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) out.push_back(std::move(name));
  }
  ::closedir(d);
  // Sorted by name, which sorts the paths: they share the folder.
  std::sort(out.begin(), out.end());
  for (std::u16string &name : out) name = std::u16string(dir).append(u"/").append(name);
  return out;
}

// Both the reader and the writer of descriptions get the path here, which is what lets
// GetPluginTypeInfoOfTypeSingleDLL find the file GeneratePluginTypeInfo saved.
std::u16string DescriptionPath(const std::u16string &dllPath, long number, const char *function) {
  KerrException frame("Modhub.cpp", function);
  Ktxt_TChar *base = kfnp_FileNameGet(dllPath.c_str(), 15, -1, frame);
  frame.Check(number);
  std::u16string out = base ? base : u"";
  kmsc_HeapFree(base);
  return out + u".xml";
}

}  // namespace

// ---- Module-internal operations ------------------------------------------------

boost::shared_ptr<PluginDLL> LoadPluginDLL(const std::u16string &path) {
  const std::u16string internal = Internal(path, 244, "`anonymous-namespace'::LoadPluginDLL");
  DLLCache &cache = Cache();
  try {
    {
      KthrMutex lock(&cache.mutex);
      auto it = cache.map->find(internal);
      if (it != cache.map->end()) return it->second;
    }
    // Checked only on a cache miss; a cached library is returned without another look at its file.
    // The throw ends in the catch-all below, so a refusal is logged like any other load failure.
    // Failures are not cached, so the next request tries again.
    if (!SafeToLoad(internal)) throw std::runtime_error("refused");
    // Opened without the lock, since opening runs the library's initializers: they may take long
    // or call back into this module.
    boost::shared_ptr<PluginDLL> fresh(new PluginDLL(internal));
    // Declared after the new handle and so released before it. If another thread's entry won, our
    // spare handle is closed with the mutex already free.
    KthrMutex lock(&cache.mutex);
    auto inserted = cache.map->emplace(internal, fresh);
    // Another thread may have loaded it meanwhile: keep its entry. Our own
    // handle only lowers the loader's count, the library stays mapped.
    return inserted.first->second;
  } catch (KerrException &e) {
    e.Clear();
  } catch (...) {
  }
  Log(u"The extension dll %s cannot be loaded", internal);
  return boost::shared_ptr<PluginDLL>();
}

// An empty library reference gives null, the same answer as a missing export.
void *FindEntryPoint(const std::u16string &name, const boost::shared_ptr<PluginDLL> &dll) {
  if (!dll) return nullptr;
  KerrException frame("Modhub.cpp", "FindEntryPoint");
  void *address = kdll_FindIfPresent(dll->GetHandle(), name.c_str(), nullptr, frame);
  frame.Check(60);
  return address;
}

void PurgeUnusedDLLs() {
  DLLCache &cache = Cache();
  std::vector<boost::shared_ptr<PluginDLL>> unused;
  {
    KthrMutex lock(&cache.mutex);
    for (auto it = cache.map->begin(); it != cache.map->end();) {
      // A count of 1 means only the map holds the library. New references are handed out from the
      // map under this mutex, so the count cannot rise between the test and the erase.
      if (it->second.use_count() == 1) {
        // Copied before the erase; otherwise erasing would drop the last reference and close the
        // library under the lock.
        unused.push_back(it->second);
        it = cache.map->erase(it);
      } else {
        ++it;
      }
    }
  }
  // Closed here, outside the lock; nothing else references these libraries,
  // so none of their code can be running.
  unused.clear();
}

size_t CachedDLLCount() {
  DLLCache &cache = Cache();
  KthrMutex lock(&cache.mutex);
  return cache.map->size();
}

AvailablePluginProxyList GetProxiesFromDLL(const std::u16string &dllPath, const std::u16string &type) {
  boost::shared_ptr<PluginDLL> dll = LoadPluginDLL(dllPath);
  if (!dll) return AvailablePluginProxyList();
  void *f = FindEntryPoint(u"GetAvailablePluginProxiesOfType", dll);
  if (!f) {
    Log(u"The extension dll %s is missing the GetAvailablePluginProxiesOfTypeFunc entry point", dll->GetPath());
    return AvailablePluginProxyList();
  }
  AvailablePluginProxyList proxies;
  const int result = reinterpret_cast<ProxiesOfTypeFunction>(f)(type, proxies);
  if (result != 0)
    kerr_MessageLog(-1, u"GetAvailablePluginProxiesOfTypeFunc function in plugin dll %s failed with code %d",
                    dll->GetPath().c_str(), result);
  // The proxies a failing query left are used too; they are wrapped all the
  // same, so that their objects keep the library loaded while they live.
  for (auto &proxy : proxies)
    if (proxy) proxy->SetCreationFunction(SafePluginPtrCreationFunction(dll, proxy->GetCreationFunction()));
  return proxies;
}

// ---- PluginDLL and IPlugin -------------------------------------------------------

PluginDLL::PluginDLL(const std::u16string &path) : m_path(path) {
  KerrException frame;
  m_handle = kdll_Open(path.c_str(), frame);
  frame.Check(242);
  // Throwing here means that no PluginDLL exists without an open handle, so holders need not test
  // for one.
  if (!m_handle) throw std::runtime_error("kdll_Open failed");
}

PluginDLL::~PluginDLL() {
  if (m_handle) kdll_Close(m_handle);
}

IPlugin::IPlugin() = default;
IPlugin::IPlugin(const IPlugin &other) = default;
IPlugin &IPlugin::operator=(const IPlugin &other) = default;
IPlugin::~IPlugin() = default;
// The default for plug-ins that describe nothing: GetTypeInfoFromDLL then yields no records for
// them.
PluginTypeInfoMap IPlugin::GetTypeInfo() const { return PluginTypeInfoMap(); }

// ---- Modhub ----------------------------------------------------------------------

Modhub::Modhub() = default;
// Copying takes nothing from the other object. Loaded libraries live in the process-wide cache,
// which all Modhub objects share.
Modhub::Modhub(const Modhub &) {}
Modhub &Modhub::operator=(const Modhub &) { return *this; }
Modhub::~Modhub() = default;

PluginCreationList Modhub::LoadPluginsOfType(const std::u16string &type, const std::u16string &folder) {
  return LoadPluginsOfType(type, kDefaultAffixes, false, folder);
}

PluginCreationList Modhub::LoadPluginsOfType(const std::u16string &type, const std::vector<std::u16string> &affixes,
                                             bool suffix, const std::u16string &folder) {
  Cache();
  PluginCreationList result;
  std::vector<std::u16string> files;
  const std::u16string expanded = kstr_PathExpand(folder);
  struct stat st {};
  // A path that names one regular file loads just that library, whatever its extension; anything
  // else is treated as folders to search.
  if (IsAbsolute(expanded) && ::stat(ktxt::narrow(expanded).c_str(), &st) == 0 && S_ISREG(st.st_mode))
    files.push_back(expanded);
  else files = FindFiles(folder, u"*.so");
  // Room for one function per library and affix, so that the usual lists
  // are not moved while they grow.
  result.reserve(files.size() * affixes.size());
  for (const std::u16string &file : files) {
    boost::shared_ptr<PluginDLL> dll = LoadPluginDLL(file);
    if (!dll) continue;
    IDsFunction query = GetIDsFunction(dll);
    if (query.empty()) continue;
    std::vector<std::u16string> ids;
    // A failing library is skipped whole, including any ids it had filled in.
    const int code = query(type, ids);
    if (code != 0) {
      kerr_MessageLog(-1, u"GetAvailablePluginIDsOfType function in plugin dll %s failed with code %d",
                      dll->GetPath().c_str(), code);
      continue;
    }
    for (const std::u16string &id : ids) {
      for (const std::u16string &affix : affixes) {
        // With id "Blur" and affix "Create_" the export sought is "Create_Blur"; with suffix set,
        // it is "BlurCreate_". Each id is tried with each affix, so one id can yield several
        // entries, and a name that is not found is logged without stopping the rest.
        const std::u16string name = suffix ? id + affix : affix + id;
        try {
          // Built in place, then given its library.
          PluginCreationFunction &made = result
                                             .emplace_back(std::piecewise_construct, std::forward_as_tuple(id),
                                                           std::forward_as_tuple(SafePluginCreationFunction(name, dll)))
                                             .second;
          // The wrapper was built, and may have thrown, before the list grew, so a missing export
          // leaves no half-made entry behind. target must name exactly the stored type, or it
          // returns null.
          made.target<SafePluginCreationFunction>()->Hold(dll);
        } catch (const std::exception &e) {
          kerr_MessageLog(-1, u"%s", ktxt::widen(std::string(e.what())).c_str());
        } catch (...) {
          kerr_MessageLog(-1, u"Unknown error attempting to retrieve function %s in plugin dll %s", name.c_str(),
                          dll->GetPath().c_str());
        }
      }
    }
  }
  // Drops the libraries that gave no function; the others are held by the entries in result. Once
  // the caller lets go of those and their plug-ins, a library stays cached until a later purge.
  PurgeUnusedDLLs();
  return result;
}

std::vector<std::u16string> Modhub::FindFiles(const std::u16string &folder, const std::u16string &pattern) {
  std::vector<std::u16string> out;
  KerrException frame("Modhub.cpp", "Modhub::FindFiles");
  const int kind = kfio_FileNameExistAsFileOrDir(folder.c_str(), frame);
  frame.Check(708);
  if (kind == KFIO_PATH_FILE && IsAbsolute(kstr_PathExpand(folder))) out.push_back(folder);
  _kfio_SearchList *list = kfio_CreateSLFromString(nullptr, folder.c_str(), frame);
  std::unordered_set<std::u16string> seen;
  // The folder argument can name several folders, visited in list order.
  for (const _kfio_SearchList *node = list; node; node = node->next) {
    const std::u16string dir = node->path ? node->path : u"";
    if (!IsAbsolute(dir)) {
      Log(u"The plug-in folder %s is not an absolute path and is skipped", dir);
      continue;
    }
    std::vector<std::u16string> names = MatchingFiles(dir, pattern);
    for (const std::u16string &full : names) {
      const std::u16string base = full.substr(full.find_last_of(u'/') + 1);
      // Names are compared without their folder and with case: if /a and /b both hold blur.so,
      // only /a/blur.so is returned.
      if (!seen.insert(base).second) continue;  // hidden by an earlier folder
      out.push_back(full);
    }
  }
  kfio_FreeSL(list);
  frame.Clear();
  return out;
}

PluginTypeInfoList Modhub::GetPluginTypeInfoOfType(const std::u16string &type, const std::u16string &folder) {
  PluginTypeInfoList result;
  for (const std::u16string &file : FindFiles(folder, u"*.so")) {
    PluginTypeInfoList one = GetPluginTypeInfoOfTypeSingleDLL(type, file);
    result.insert(result.end(), one.begin(), one.end());
  }
  // Run after all files, so a library that several of them share is not unloaded and opened again
  // in between.
  PurgeUnusedDLLs();
  return result;
}

PluginTypeInfoList Modhub::GetPluginTypeInfoOfTypeSingleDLL(const std::u16string &type, const std::u16string &dllPath) {
  PluginTypeInfoList result;
  KerrException frame("Modhub.cpp", "ostra::plugin::Modhub::GetPluginTypeInfoOfTypeSingleDLL");
  try {
    const std::u16string xml = DescriptionPath(dllPath, 440, "ostra::plugin::Modhub::GetPluginTypeInfoOfTypeSingleDLL");
    KerrException exists("Modhub.cpp", "ostra::plugin::Modhub::GetPluginTypeInfoOfTypeSingleDLL");
    const int found = kfio_FileExists(xml.c_str(), exists);
    exists.Check(444);
    // With a description file the library is not loaded at all. Without one it is loaded and its
    // proxies are asked.
    if (found) {
      for (const auto &record : XMLUtils::CreateTypeInfoFromXMLFile(type, xml)) {
        // The record is to point at the library, not at the description file it was read from.
        record->SetPath(dllPath);
        result.push_back(record);
      }
    } else {
      Cache();
      for (const auto &proxy : GetProxiesFromDLL(dllPath, type)) {
        if (!proxy) continue;
        PluginTypeInfoMap map = GetTypeInfoFromDLL(proxy, dllPath);
        // A proxy may describe several types; only the record of the requested one is kept.
        auto it = map.find(type);
        if (it != map.end() && it->second) result.push_back(it->second);
      }
    }
  } catch (...) {
    KerrBoundaryCatch(frame, 471);
  }
  return result;
}

// The first proxy with the name and a creation function decides: if it makes nothing, null is
// returned and no later proxy is tried. The dll argument is written only when a plug-in was made,
// from the library stamped on it, and otherwise keeps its old value.
boost::shared_ptr<IPlugin> Modhub::CreatePlugin(const std::u16string &type, const std::u16string &name,
                                                const std::u16string &dllPath, boost::shared_ptr<PluginDLL> &dll) {
  for (const auto &proxy : GetProxiesFromDLL(dllPath, type)) {
    if (!proxy || proxy->GetName() != name || proxy->GetCreationFunction().empty()) continue;
    boost::shared_ptr<IPlugin> plugin = proxy->GetCreationFunction()();
    if (plugin) dll = plugin->GetPluginDLL();
    return plugin;
  }
  return boost::shared_ptr<IPlugin>();
}

void Modhub::GeneratePluginTypeInfo(const std::u16string &dllPath) {
  Cache();
  const AvailablePluginProxyList proxies = GetProxiesFromDLL(dllPath, u"");
  boost::shared_ptr<PluginDLL> dll = LoadPluginDLL(dllPath);
  PluginTypeInfoList records;
  for (const auto &proxy : proxies) {
    if (!proxy) continue;
    for (const auto &entry : GetTypeInfoFromDLL(proxy, dllPath))
      if (entry.second) records.push_back(entry.second);
  }
  // A library that could not be loaded or offers no proxies writes nothing, so an existing
  // description stays. Proxies without records still lead to a save, with an empty list.
  if (proxies.empty()) return;
  XMLUtils::SaveToXMLFile(records, DescriptionPath(dllPath, 679, "ostra::plugin::Modhub::GeneratePluginTypeInfo"));
}

}  // namespace plugin
}  // namespace ostra
