// Instances, the instance manager and the configuring instance manager.
//
// Both managers guard their maps with a mutex cell and load libraries and
// run create functions outside it: two callers opening one key may both
// load, the first to enter its instance wins and the other's instance is
// released (destroy, then library closed) when its last holder lets go.
//
// The configuring manager runs one configuration pass, on the first caller
// that needs it; later callers wait for its end. A configured instance
// whose library is named by stored data is loaded only when that library
// is one of the class's libraries now.
#include "kdll_Instance.h"
#include "kdll_paths.h"
#include "kthr.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

using T = Ktxt_TChar;

namespace kdll {
// Makes shared objects of a plug-in class from library paths and names, and finds them again by
// key, by position or by title. A loaded instance opens its library, runs a create function on it
// and gives the object to a destroy function when its last holder lets go. The configuring manager
// fills its tables from one pass, taking over the instances the configurator opened and the
// not-loaded ones it made from stored entries. After that a lookup copies a shared pointer under
// the mutex cell and, if asked to load, swaps the stored entry for a loaded one. Titles refer to
// keys and not to instances, so keys, instances and titles must change together under one lock.
BASALT_NS_BEGIN

namespace {

// Wraps the text as a runtime_error tagged with the caller's line, hence the __LINE__ at the call
// sites. The plain throw at the end keeps the noreturn promise in the eyes of the compiler.
[[noreturn]] void ThrowMessage(long line, const char *message) {
  OstraLog::CPPException<std::runtime_error> e("kdll_Class", "Unspecified function");
  e.Throw(line, message);
  throw std::runtime_error(message);  // not reached
}

// Joins the parts with bars: class Scan, library /p/a.so and name one give Scan|/p/a.so|one. An
// empty library leaves two bars side by side, the form RegisteredInstance builds for its own key,
// so both kinds fit in one map.
TString MakeKey(const TString &cls, const TString &library, const TString &name) {
  return cls + Ktxt_TChar('|') + library + Ktxt_TChar('|') + name;
}

// Takes the part after the last slash or backslash and cuts one suffix: /opt/x/libfoo.so gives
// libfoo, and a.b.so gives a.b.
TString BaseName(const TString &path) {
  size_t slash = path.find_last_of(KTXT_T("/\\"));
  TString base = slash == TString::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind(Ktxt_TChar('.'));
  // A leading dot belongs to the name: .so stays .so, where cutting at that dot would leave an
  // empty name.
  return dot == TString::npos || dot == 0 ? base : base.substr(0, dot);
}

// Gives the toolkit's mutex the lock and unlock methods std::lock_guard asks for, so the mutex is
// released on an early return and on a throw alike.
class MutexCell {
 public:
  MutexCell() { kthr_MutexCreate(&m_cell); }
  ~MutexCell() { kthr_MutexDestroy(&m_cell); }
  void lock() { kthr_MutexLock(&m_cell); }
  void unlock() { kthr_MutexUnlock(&m_cell); }

 private:
  Kthr_Mutex m_cell = reinterpret_cast<Kthr_Mutex>(1);
};

}  // namespace

Instance::~Instance() = default;

// Describes an object that already exists. It has neither library nor destroy function, so the
// object remains its owner's to destroy and must outlive the users of this instance.
RegisteredInstance::RegisteredInstance(const TString &className, const TString &name, const ParameterList &parameters,
                                       void *object)
    : m_className(className),
      m_name(name),
      m_key(className + KTXT_T("||") + name),
      m_parameters(parameters),
      m_object(object) {}

RegisteredInstance::~RegisteredInstance() = default;

NotYetLoadedDLLInstance::NotYetLoadedDLLInstance(const TString &className, const TString &library, const TString &name,
                                                 bool flag, void *object, const DestroyFunction &destroy)
    : RegisteredInstance(className, name.empty() ? BaseName(library) : name, {}, object),
      m_library(library),
      m_flag(flag),
      m_destroy(destroy) {
  // The base class built a key without the library, so it is replaced once m_library and m_name
  // are set. Library /p/a.so with an empty name gives the key cls|/p/a.so|a.
  m_key = MakeKey(m_className, m_library, m_name);
}

NotYetLoadedDLLInstance::~NotYetLoadedDLLInstance() { DestroyObject(); }

// Runs from this class's destructor and from that of DLLInstance. The pointer is null afterwards,
// so the second run in the teardown of a DLLInstance finds nothing to destroy. Exceptions of the
// destroy function stop here because destructors make the call.
void NotYetLoadedDLLInstance::DestroyObject() {
  if (m_object && m_destroy) {
    try {
      m_destroy(&m_object);
    } catch (...) {
    }
  }
  m_object = nullptr;
}

void NotYetLoadedDLLInstance::AddParameter(const TString &parameter) { m_parameters.push_back(parameter); }

// The base class starts with a null object, which is set once create has returned. If opening the
// library or creating the object throws, the base destructor sees null and calls no destroy
// function.
DLLInstance::DLLInstance(const TString &className, const TString &library, const TString &name, bool flag,
                         const CreateFunction &create, const DestroyFunction &destroy)
    : NotYetLoadedDLLInstance(className, library, name, flag, nullptr, destroy) {
  m_handle.Open(library.c_str());
  // Uses the name as given, not the fallback in m_name, so the key equals the map key made in
  // InstanceManager::InstanceOpen. With an empty name the key ends in a bar, cls|/p/a.so|, while
  // m_name is a.
  m_key = MakeKey(m_className, m_library, name);
  // The create function receives m_parameters to fill; what it puts there later serves as the
  // instance's titles. CreateFuncAdapter ignores that argument and leaves the list empty.
  m_object = create(m_key, m_handle.get(), m_name, flag, m_parameters);
}

// The object goes before the library it came from.
DLLInstance::~DLLInstance() { DestroyObject(); }

CreateFuncAdapter::~CreateFuncAdapter() = default;

// Calls a C create function and turns its error report into an exception. A report counts as
// failure even when the function also returned an object.
void *CreateFuncAdapter::operator()(const TString &key, _kdll_Handle *library, const TString &name, bool flag,
                                    ParameterList &) const {
  KerrException frame("kdll_Class", "CreateFuncAdapter::()");
  Kerr_ErrorReport *report = nullptr;
  void *object = m_function(key.c_str(), library, name.c_str(), flag ? 1 : 0, &report);
  if (report) {
    frame.Absorb(&report);
    frame.Throw();
  }
  return object;
}

DestroyFuncAdapter::~DestroyFuncAdapter() = default;

// Clears the caller's pointer after the call, so a second run on the same slot does nothing. A
// null slot or a null object is ignored.
void DestroyFuncAdapter::operator()(void **object) const {
  if (!object || !*object) return;
  m_function(*object);
  *object = nullptr;
}

// ---- InstanceManager ----

class InstanceManager::Impl {
 public:
  explicit Impl(const TString &title) : title(title) {}
  // Serves as the class part of the keys and as the class name of the instances made here.
  TString title;
  std::map<TString, std::shared_ptr<Instance>> instances;
  MutexCell mutex;
};

InstanceManager::InstanceManager(const TString &title) : m_impl(std::make_shared<Impl>(title)) {}
InstanceManager::~InstanceManager() = default;

std::shared_ptr<Instance> InstanceManager::InstanceOpen(const TString &library, const TString &name, bool flag,
                                                        const CreateFunction &create, const DestroyFunction &destroy) {
  const TString key = MakeKey(m_impl->title, library, name);
  {
    std::lock_guard<MutexCell> lock(m_impl->mutex);
    auto found = m_impl->instances.find(key);
    // The shared pointer is copied while the lock is held, so the caller keeps the instance alive
    // from here on.
    if (found != m_impl->instances.end()) return found->second;
  }
  // Declared ahead of the lock below, so after a lost race the lock is released first and the
  // losing instance is destroyed without it.
  auto made = std::make_shared<DLLInstance>(m_impl->title, library, name, flag, create, destroy);
  std::lock_guard<MutexCell> lock(m_impl->mutex);
  // emplace leaves an existing entry alone. If another caller entered this key in the meantime, at
  // refers to that caller's instance and made is not stored.
  auto [at, inserted] = m_impl->instances.emplace(key, made);
  return at->second;  // a loser's instance is released with `made`
}

// Returns the bare object without a holder. The map entry made by the other overload keeps the
// instance, so the pointer stays good while the manager's data lives. For a key already present
// the earlier object comes back and the flag and functions given now are unused.
void *InstanceManager::InstanceOpen(const TString &library, const TString &name, long flag,
                                    Kdll_InstanceCreateFunction create, Kdll_InstanceDestroyFunction destroy) {
  std::shared_ptr<Instance> instance =
      InstanceOpen(library, name, flag != 0, CreateFuncAdapter(create), DestroyFuncAdapter(destroy));
  return instance->get_Object();
}

IConfigurator::~IConfigurator() = default;

// ---- ConfiguringInstanceManager ----

namespace {

// Names the instance that owns a title, by key, and the place of the title in that instance's
// parameters, counted from 0.
struct TitleRecord {
  TString key;
  int index = -1;
};

// The configurator of one pass: instances opened during the pass stay
// loaded in its own manager; entries read back become not-loaded instances.
class MTSafeConfigurator : public IConfigurator {
 public:
  MTSafeConfigurator(const _kdll_InstanceTitleConfigurationInfoTable *table, const CreateFunction &create,
                     const DestroyFunction &destroy, const LibraryListFunction &libraries)
      : m_table(table), m_manager(table->className), m_create(create), m_destroy(destroy), m_libraries(libraries) {}

  TString get_ClassName() const override { return m_table->className; }
  TString get_TemplateName() const override { return m_table->templateName ? m_table->templateName : KTXT_T(""); }
  _kstr_StringList *ClassInstancesGet(const TString &className) override { return m_libraries(className); }

  // Opens through the pass's own manager and files the instance under its object's address, by
  // which InstanceConfigure recognises it later. The titles array and its strings are heap copies
  // of the instance's parameters, and titleCount receives their number.
  void *InstanceOpen(const T *dll, const T *name, long flag, T ***titles, int *titleCount,
                     Kerr_ErrorReport **err) override {
    kerr_Init(err);
    KerrException frame("kdll_Class", "MTSafeConfigurator::InstanceOpen");
    void *object = nullptr;
    try {
      auto instance =
          m_manager.InstanceOpen(dll ? dll : KTXT_T(""), name ? name : KTXT_T(""), flag != 0, m_create, m_destroy);
      const ParameterList params = instance->get_Parameters();
      object = instance->get_Object();
      const TString key = ObjectKey(object);
      AddKey(key);
      m_opened[key] = instance;
      if (titles) {
        *titles = static_cast<T **>(kmsc_HeapMalloc((params.size() + 1) * sizeof(T *)));
        for (size_t i = 0; *titles && i < params.size(); ++i) (*titles)[i] = kstr_Duplicate(params[i].c_str());
      }
      if (titleCount) *titleCount = static_cast<int>(params.size());
    }
    KERR_BOUNDARY_CATCH(frame)
    Kerr_ErrorReport *chain = frame.Release();
    // A failure withdraws the object, so the caller gets an object or a report but not both.
    // Without an err slot the report is freed here.
    if (chain) {
      object = nullptr;
      if (err) *err = chain;
      else kerr_DeleteErrorReportEx(&chain);
    }
    return object;
  }

  // Forgets the instance for the take-over; its key stays in m_keys, where Configure finds no
  // entry for it and moves on. The library stays loaded until the pass's manager goes, since that
  // holds the instance too.
  void InstanceClose(void *object) override {
    if (object) m_opened.erase(ObjectKey(object));
  }

  bool HasConfigure() const override { return m_table->configure != nullptr; }

  // Lets the table's configure function turn one stored entry into a record in *slot. A slot that
  // was empty and is now filled gives a new not-loaded instance; the same pointer again adds one
  // more title. Entries A and B on one slot give the parameters A and B, so title indexes 0 and 1.
  void InstanceConfigure(const T *entry, _kstr_StringList *parameters, const T *dll, void **slot) override {
    void *before = *slot;
    // An instance opened in this pass brought its own parameters, so stored entries must not be
    // added to them.
    if (before && m_opened.count(ObjectKey(before))) return;  // loaded in this pass
    m_table->configure(entry, parameters, dll, slot);
    void *object = *slot;
    // The configure function can pass over an entry by leaving the slot empty; nothing is recorded
    // then.
    if (!object) return;
    const TString key = ObjectKey(object);
    if (!before) {
      // The empty name makes the instance take the base name of the library.
      auto instance = std::make_shared<NotYetLoadedDLLInstance>(m_table->className, dll ? dll : KTXT_T(""), TString(),
                                                                true, object, m_destroy);
      instance->AddParameter(entry);
      m_configured[key] = instance;
    } else if (before == object) {
      auto found = m_configured.find(key);
      if (found == m_configured.end()) ThrowMessage(__LINE__, "Previously configured instance not found");
      found->second->AddParameter(entry);
    } else {
      // Records are found again by their address, so one that moved could no longer be matched
      // with the titles collected for it.
      ThrowMessage(__LINE__, "Instance records should not be re-allocated during configuration");
    }
    AddKey(key);
  }

  int get_ParameterCount() const override { return m_table->parameterCount; }
  TString get_ParameterName(int i) const override {
    return m_table->parameters[i].name ? m_table->parameters[i].name : KTXT_T("");
  }
  void *ParameterGet(int i, void *object) override { return m_table->parameters[i].get(object); }
  int ParameterWrite(int i, Kdll_ConfigValue *value, int title, void *handle) override {
    return m_table->parameters[i].write(value, title, handle);
  }
  void ParameterRelease(int i, void *handle, int titles) override {
    if (m_table->parameters[i].release) m_table->parameters[i].release(handle, titles);
  }

  // Writes the address as hex text, so an object at 0x7f10 has the key 7f10. This key is for the
  // pass; the managers' maps use the instance key.
  static TString ObjectKey(void *object) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object)));
    return cfg_internal::FromOs(buffer);
  }

  const _kdll_InstanceTitleConfigurationInfoTable *m_table;
  InstanceManager m_manager;
  std::map<TString, std::shared_ptr<Instance>> m_opened;
  std::map<TString, std::shared_ptr<NotYetLoadedDLLInstance>> m_configured;
  std::vector<TString> m_keys;  // object keys in the order they became known

 private:
  // Keeps the order in which objects were first seen, which becomes the index order of the
  // configuring manager. Further titles of a known object do not move it.
  void AddKey(const TString &key) {
    for (const auto &k : m_keys)
      if (k == key) return;
    m_keys.push_back(key);
  }
  CreateFunction m_create;
  DestroyFunction m_destroy;
  LibraryListFunction m_libraries;
};

}  // namespace

class ConfiguringInstanceManager::Impl {
 public:
  const _kdll_InstanceTitleConfigurationInfoTable *table;
  CreateFunction create;
  DestroyFunction destroy;
  LibraryListFunction libraries;
  std::mutex passMutex;
  std::condition_variable passDone;
  // Both are guarded by passMutex. started is set by the caller that takes on the pass and done
  // when the pass has ended, well or badly; neither is set back, so a manager runs one pass in its
  // life.
  bool started = false, done = false;
  MutexCell mutex;  // guards the three below
  // Defines the index order. Unregister leaves the key in place, so the positions behind it do not
  // shift.
  std::vector<TString> keys;
  std::map<TString, std::shared_ptr<Instance>> instances;
  std::map<TString, TitleRecord> titles;

  TString ClassName() const { return table && table->className ? table->className : KTXT_T(""); }

  // Called with the mutex cell held.
  void EnterTitles(const std::shared_ptr<Instance> &instance) {
    const ParameterList params = instance->get_Parameters();
    for (size_t i = 0; i < params.size(); ++i) {
      // emplace keeps the first owner of a title. When a second instance offers the same title,
      // the title goes on meaning the first one, the clash is logged and the second instance's
      // other titles are still entered.
      auto [at, inserted] = titles.emplace(params[i], TitleRecord{instance->get_Key(), static_cast<int>(i)});
      if (!inserted)
        kerr_MessageLog(-1, KTXT_T("Warning(%s):  Duplicate title %s not allowed"), instance->get_ClassName().c_str(),
                        params[i].c_str());
    }
  }
  // Removes the titles that map to this instance's key and spares those another instance owns, as
  // is the case after a refused duplicate.
  void RemoveTitles(const std::shared_ptr<Instance> &instance) {
    const TString key = instance->get_Key();
    for (const auto &title : instance->get_Parameters()) {
      auto found = titles.find(title);
      if (found != titles.end() && found->second.key == key) titles.erase(found);
    }
  }

  // Runs the pass and moves its result into the tables. Code inside the pass must not call this
  // manager's lookups on the same thread, since they would wait for the done flag this thread has
  // yet to set. Later callers return with rebuilt untouched.
  void Configure(void *meter, int *rebuilt) {
    {
      std::unique_lock<std::mutex> lock(passMutex);
      if (started) {
        passDone.wait(lock, [this] { return done; });
        return;
      }
      started = true;
    }
    try {
      if (!table || !table->className) throw std::runtime_error("no class description");
      MTSafeConfigurator configurator(table, create, destroy, libraries);
      void **objects = nullptr;
      _kstr_StringList *names = ConfigurationPass(configurator, &objects, meter, rebuilt);
      kstr_StringListDelete(names, nullptr);
      kmsc_HeapFree(objects);  // the objects belong to the instances
      // Held to the end of the try block, so a reader does not meet keys, instances and titles
      // half filled.
      std::lock_guard<MutexCell> lock(mutex);
      std::map<TString, bool> taken;
      auto take = [&](const TString &objectKey, const std::shared_ptr<Instance> &instance) {
        // An object enters the tables once, although the loops below can meet it several times.
        if (taken[objectKey]) return;
        taken[objectKey] = true;
        const TString key = instance->get_Key();
        keys.push_back(key);
        instances[key] = instance;
        EnterTitles(instance);
      };
      for (const auto &objectKey : configurator.m_keys) {
        auto opened = configurator.m_opened.find(objectKey);
        // An opened instance goes before a configured one for the same object: it is loaded
        // already and needs no later Load.
        if (opened != configurator.m_opened.end()) {
          take(objectKey, opened->second);
          continue;
        }
        auto configured = configurator.m_configured.find(objectKey);
        if (configured != configurator.m_configured.end()) take(objectKey, configured->second);
      }
      for (const auto &[k, v] : configurator.m_opened) take(k, v);
      for (const auto &[k, v] : configurator.m_configured) take(k, v);
    } catch (...) {
      // A failed pass leaves the manager configured with what it took over.
    }
    // Reached after a failed pass too; otherwise the waiting callers would sleep for good.
    std::lock_guard<std::mutex> lock(passMutex);
    done = true;
    passDone.notify_all();
  }

  // True when a stored library may be loaded: it is one of the class's
  // libraries as they are listed now.
  bool IsClassLibrary(const TString &library) {
    // With no function to list the class's libraries, a stored library is refused.
    if (!libraries) return false;
    // Both sides of the comparison are expanded first, so two spellings that expand to the same
    // path count as one library.
    T *expanded = kstr_PathExpand(library.c_str(), nullptr, 0);
    const TString wanted = expanded ? TString(expanded) : TString();
    kmsc_HeapFree(expanded);
    _kstr_StringList *list = libraries(ClassName());
    bool found = false;
    for (int32_t i = 0; list && i < list->count && !found; ++i) {
      T *entry = kstr_PathExpand(list->strings[i], nullptr, 0);
      found = entry && wanted == entry;
      kmsc_HeapFree(entry);
    }
    kstr_StringListDelete(list, nullptr);
    return found;
  }

  // Loads a configured instance; true when it loaded one.
  bool Load(std::shared_ptr<Instance> &instance) {
    // On true, instance refers to the loaded one, made by this call or by a quicker thread. On
    // false it is unchanged.
    if (!instance || instance->get_IsLoaded()) return false;
    if (!IsClassLibrary(instance->get_LibraryPath()))
      ThrowMessage(__LINE__, "The library of a configured instance is not one of its class's libraries");
    // The library is opened and the object created before the lock is taken. Because loaded is
    // declared ahead of the lock, a losing instance is destroyed after the lock is released.
    std::shared_ptr<Instance> loaded =
        std::make_shared<DLLInstance>(instance->get_ClassName(), instance->get_LibraryPath(), instance->get_Name(),
                                      instance->get_Flag(), create, destroy);
    std::lock_guard<MutexCell> lock(mutex);
    const TString key = instance->get_Key();
    auto found = instances.find(key);
    if (found != instances.end() && found->second->get_IsLoaded()) {
      instance = found->second;
      return true;
    }
    // The old titles must go first. The loaded instance brings its own list, and a title left
    // behind would be reported as a duplicate and keep its old index.
    if (found != instances.end()) RemoveTitles(found->second);
    instances[key] = loaded;
    instance = loaded;
    EnterTitles(loaded);
    return true;
  }

  // A new key is appended; a key already present keeps its position and gets the new instance,
  // provided the old one is not loaded. That check comes before any change, so a throw leaves the
  // tables as they were.
  TString Register(const std::shared_ptr<Instance> &instance) {
    std::lock_guard<MutexCell> lock(mutex);
    TString key = instance->get_Key();
    auto found = instances.find(key);
    if (found == instances.end()) {
      keys.push_back(key);
    } else {
      if (found->second->get_IsLoaded()) ThrowMessage(__LINE__, "Attempt to replace a loaded Instance");
      RemoveTitles(found->second);
    }
    instances[key] = instance;
    EnterTitles(instance);
    return key;
  }
};

// Stores the description and the functions and leaves the pass to the first count or lookup. The
// table is kept by pointer and must outlive the manager.
ConfiguringInstanceManager::ConfiguringInstanceManager(const _kdll_InstanceTitleConfigurationInfoTable *table,
                                                       const CreateFunction &create, const DestroyFunction &destroy,
                                                       const LibraryListFunction &libraries)
    : m_impl(std::make_shared<Impl>()) {
  m_impl->table = table;
  m_impl->create = create;
  m_impl->destroy = destroy;
  m_impl->libraries = libraries;
}

ConfiguringInstanceManager::~ConfiguringInstanceManager() = default;

int ConfiguringInstanceManager::get_InstanceCount(void *meter, int *rebuilt) {
  m_impl->Configure(meter, rebuilt);
  std::lock_guard<MutexCell> lock(m_impl->mutex);
  return static_cast<int>(m_impl->keys.size());
}

std::shared_ptr<Instance> ConfiguringInstanceManager::get_Instance(int index, bool load) {
  m_impl->Configure(nullptr, nullptr);
  std::shared_ptr<Instance> instance;
  {
    std::lock_guard<MutexCell> lock(m_impl->mutex);
    // Valid positions run from 0 to the count minus 1. Outside them, or at the position of an
    // unregistered key, the answer is null.
    if (index < 0 || index >= static_cast<int>(m_impl->keys.size())) return nullptr;
    auto found = m_impl->instances.find(m_impl->keys[static_cast<size_t>(index)]);
    if (found == m_impl->instances.end()) return nullptr;
    instance = found->second;
  }
  // Done after the lock above is released, since Load opens a library and takes the mutex cell
  // itself.
  if (load) m_impl->Load(instance);
  return instance;
}

// On success index is the title's place in the instance's parameters; for an unknown title it is
// -1 and the result is null.
std::shared_ptr<Instance> ConfiguringInstanceManager::get_Instance(const TString &title, int &index, bool load) {
  m_impl->Configure(nullptr, nullptr);
  std::shared_ptr<Instance> instance;
  {
    std::lock_guard<MutexCell> lock(m_impl->mutex);
    auto mapped = m_impl->titles.find(title);
    if (mapped == m_impl->titles.end()) {
      index = -1;
      return nullptr;
    }
    auto found = m_impl->instances.find(mapped->second.key);
    if (found == m_impl->instances.end())
      ThrowMessage(__LINE__, "Unexpected condition: Mapped title has no corresponding instance");
    instance = found->second;
    index = mapped->second.index;
  }
  // Loading replaced the stored titles by the library's own, so the place is read again. A title
  // stored at place 2 that the library lists first now has index 0.
  if (load && m_impl->Load(instance)) {
    std::lock_guard<MutexCell> lock(m_impl->mutex);
    auto mapped = m_impl->titles.find(title);
    if (mapped == m_impl->titles.end()) ThrowMessage(__LINE__, "Unexpected condition: Title has no mapping after load");
    index = mapped->second.index;
  }
  return instance;
}

// Does not start the pass, so an instance registered before the first lookup gets a lower index
// than the configured ones.
TString ConfiguringInstanceManager::Register(const TString &name, const std::vector<TString> &titles, void *object) {
  if (!object || titles.empty())
    ThrowMessage(__LINE__, "Instance registration requires an impl and at least one title");
  return m_impl->Register(std::make_shared<RegisteredInstance>(m_impl->ClassName(), name, titles, object));
}

TString ConfiguringInstanceManager::Register(const TString &library, const TString &name, bool flag,
                                             const std::vector<TString> &titles, void *object) {
  if (!object || titles.empty())
    ThrowMessage(__LINE__, "Instance registration requires an impl and at least one title");
  // From here the object belongs to the instance, which carries the manager's destroy function. If
  // Register then throws because the key is loaded, the object is destroyed as the instance goes.
  auto instance =
      std::make_shared<NotYetLoadedDLLInstance>(m_impl->ClassName(), library, name, flag, object, m_impl->destroy);
  for (const auto &t : titles) instance->AddParameter(t);
  return m_impl->Register(instance);
}

// Returns false for an unknown key and throws for a loaded instance. The key stays in keys, so the
// count and the other indexes do not change.
bool ConfiguringInstanceManager::Unregister(const TString &key) {
  std::lock_guard<MutexCell> lock(m_impl->mutex);
  auto found = m_impl->instances.find(key);
  if (found == m_impl->instances.end()) return false;
  if (found->second->get_IsLoaded()) ThrowMessage(__LINE__, "Attempt to unregister a loaded Instance");
  m_impl->RemoveTitles(found->second);
  m_impl->instances.erase(found);
  return true;
}

BASALT_NS_END
}  // namespace kdll
