// The configuration pass of a DLL class.
//
// A pass returns the class's libraries (as the database stores them) and a
// parallel array of objects. When the database holds entries of the class
// and the preference "dll_runtime_scan" is off, the list comes from the
// entries and the class's configure function makes each object from them,
// loading nothing. Otherwise the pass scans the class's libraries, opens
// each, writes one entry per title it declares and keeps its object.
//
// Stored library names keep the standard folders unexpanded, so that the
// entries survive a moved installation. Failures are printed, never
// returned: a library that fails keeps its place with a null object.
#include "kdll_Instance.h"
#include "kdll_paths.h"
#include "kmet.h"
#include "kthr.h"

#include <mutex>

using T = Ktxt_TChar;

namespace kdll {
BASALT_NS_BEGIN

ConfigurationStore::~ConfigurationStore() = default;

namespace {

// Held just while the pointer is copied or replaced. The store's own methods run without it, so a
// pass that takes long does not block SetConfigurationStore.
std::mutex g_storeMutex;
std::shared_ptr<ConfigurationStore> g_store;

#if BASALT_TEXT_WIDE
// StoredName appends the class name and a slash to kClassFolder, which is why it has the same text
// as kLibraryFolder. The variables stay in the text and are expanded only for comparing.
const T *const kClassFolder = u"$TLX_HOME/usr/lib/$TLX_ARCHM/";
const T *const kProgramFolder = u"$TLX_HOME/bin/$TLX_ARCHM/";
const T *const kLibraryFolder = u"$TLX_HOME/usr/lib/$TLX_ARCHM/";
#else
const T *const kClassFolder = "$VISTERA_HOME/usr/lib/$ARCHM/";
const T *const kProgramFolder = "$VISTERA_HOME/bin/$ARCHM/";
const T *const kLibraryFolder = "$VISTERA_HOME/usr/lib/$ARCHM/";
#endif
const T *const kFn = KTXT_T("ClassInstancesConfig");

struct UnsafeSection {
  UnsafeSection() { kthr_ThreadUnsafeCodeEnter(); }
  ~UnsafeSection() { kthr_ThreadUnsafeCodeExit(); }
};

// The cause is given up to PrintAndFree here, so a caller that goes on using its report variable
// must set it back to null first.
void Print(int32_t number, int32_t severity, Kerr_ErrorReport *cause, const T *format, ...) {
  va_list args;
  va_start(args, format);
  PrintAndFree(kerr_CreateErrorReportV(kFn, number, severity, cause, format, args), cause);
  va_end(args);
}

// Expands the variables and makes sure the folder ends in a slash. A failed or empty expansion
// stays empty instead of turning into "/", so it cannot match a real folder in StoredName.
TString Expanded(const TString &text) {
  T *e = kstr_PathExpand(text.c_str(), nullptr, 0);
  TString out = e ? TString(e) : TString();
  kmsc_HeapFree(e);
  if (!out.empty() && out.back() != '/') out += Ktxt_TChar('/');
  return out;
}

// The name a library is stored under.
TString StoredName(const TString &className, const TString &library) {
  const size_t slash = library.rfind(Ktxt_TChar('/'));
  if (slash == TString::npos) return library;
  const TString folder = library.substr(0, slash + 1);
  const TString file = library.substr(slash + 1);
  // The folder must match in full, so only files directly inside a candidate qualify. With
  // $VISTERA_HOME=/opt/v and $ARCHM=x86, the library /opt/v/usr/lib/x86/Foo/a.so of class Foo
  // matches the first candidate and is stored as $VISTERA_HOME/usr/lib/$ARCHM/Foo/a.so.
  const TString candidates[] = {kClassFolder + className + KTXT_T("/"), kProgramFolder, kLibraryFolder};
  for (const TString &c : candidates)
    if (Expanded(c) == folder) return c + file;
  // A library from any other folder, such as one set in the class's path variable, keeps the path
  // it was found under.
  return library;
}

// The caller owns the list and releases it with kstr_StringListDelete.
_kstr_StringList *ToList(const std::vector<TString> &items) {
  _kstr_StringList *list = kstr_StringListCreate(0, nullptr);
  for (const auto &s : items) list = kstr_StringListAppend(list, s.c_str(), nullptr);
  return list;
}

// Frees each title and then the array with kmsc_HeapFree, so a class's open function has to
// allocate both on the toolkit heap.
void FreeTitles(T **titles, int count) {
  if (!titles) return;
  for (int i = 0; i < count; ++i) kmsc_HeapFree(titles[i]);
  kmsc_HeapFree(titles);
}

// Opens one library, reads each parameter from the object once, then writes one entry per title
// from those values. The slot stays null unless the open and all reads succeed; a failed database
// write is printed but does not cost the library its object.
void InstanceConfigFromDLL(void **slot, const TString &dll, IConfigurator &c, ConfigurationStore &store) {
  *slot = nullptr;
  T **titles = nullptr;
  int titleCount = 0;
  Kerr_ErrorReport *e = nullptr;
  void *object = c.InstanceOpen(dll.c_str(), nullptr, 1, &titles, &titleCount, &e);
  if (e) {
    Print(201, 1, e, KTXT_T("Unable to open DLL instance %s"), dll.c_str());
    // The open function may have filled in titles before it failed, so they are freed on this path
    // too.
    FreeTitles(titles, titleCount);
    return;
  }
  const int n = c.get_ParameterCount();
  std::vector<void *> values(static_cast<size_t>(n > 0 ? n : 0), nullptr);
  // An open that returns null without a report is not printed, but it skips the reads and the
  // entries below and leaves the slot null.
  bool ok = object != nullptr;
  // Stops at the first parameter that cannot be read. No entry is then written for the library, so
  // the database does not receive entries with only some of the values.
  for (int i = 0; ok && i < n; ++i) {
    values[static_cast<size_t>(i)] = c.ParameterGet(i, object);
    if (!values[static_cast<size_t>(i)]) {
      Print(202, 2, nullptr, KTXT_T("DLL data retrieval failure for %s"), c.get_ParameterName(i).c_str());
      ok = false;
    }
  }
  const TString cls = c.get_ClassName(), tmpl = c.get_TemplateName();
  for (int j = 0; ok && j < titleCount; ++j) {
    const TString title = titles[j] ? titles[j] : KTXT_T("");
    if (!store.CreateEntry(cls, tmpl, title, &e)) {
      Print(203, 2, e, KTXT_T("Unable to write KTXT_LCHAR('%s') to database"), title.c_str());
      e = nullptr;
      // Only this title is given up; the library's remaining titles are still tried.
      continue;
    }
    // This parameter ties the entry to its library: StorageInit compares it with the names in the
    // list, so it must be the same stored text that was appended there.
    Kdll_ConfigValue instance{1, const_cast<T *>(dll.c_str()), 0};
    if (!store.SetParameter(cls, title, KTXT_T("instance"), instance, true, &e)) {
      Print(204, 2, e, KTXT_T("kcfg_ModifyImmediate failed"));
      e = nullptr;
    }
    for (int i = 0; i < n; ++i) {
      Kdll_ConfigValue value{};
      // The value handle is shared by all titles, and the index j tells the write function which
      // title's value to produce. The type it returns decides the flag given to SetParameter.
      const int type = c.ParameterWrite(i, &value, j, values[static_cast<size_t>(i)]);
      if (!store.SetParameter(cls, title, c.get_ParameterName(i), value, type == 1 || type == 4, &e)) {
        Print(205, 2, e, KTXT_T("kcfg_ModifyImmediate failed"));
        e = nullptr;
      }
    }
  }
  // From here the object belongs to the caller's array, and the close below is skipped.
  if (ok) *slot = object;
  // The handles are released only after the last title is written, since every title uses them,
  // and before the object they were read from can be closed.
  for (int i = 0; i < n; ++i)
    if (values[static_cast<size_t>(i)]) c.ParameterRelease(i, values[static_cast<size_t>(i)], titleCount);
  if (!*slot) c.InstanceClose(object);
  FreeTitles(titles, titleCount);
}

// Shows value on the meter (when there is one); a failure is printed.
void MeterStep(Kmet_MeterInfo *meter, double value) {
  if (!meter) return;
  Kerr_ErrorReport *e = nullptr;
  kmet_MeterInfoPrint(meter, value, &e);
  // The update is skipped when the print failed, so one report covers both calls.
  if (!e) kmet_MeterUpdate(meter, &e);
  if (e) Print(241, 2, e, KTXT_T("Unable to update the progress meter!"));
}

// Names the rebuilding pass on the meter, sets its range to 0..100 and shows
// 0. False (with the failure printed) when any of these fails.
bool MeterStart(Kmet_MeterInfo *meter, const TString &cls) {
  // Having no meter counts as success. A false result makes ConfigurationPass give up before any
  // library is scanned, whereas a failure in MeterStep is only printed and the pass goes on.
  if (!meter) return true;
  Kerr_ErrorReport *e = nullptr;
  T *name = kstr_Sprintf(nullptr, KTXT_T("Configuring %s..."), &e, cls.c_str());
  if (!name) {
    Print(242, 2, e, KTXT_T("kstr_Sprintf failed"));
    return false;
  }
  kmet_MeterInfoChangeTaskName(meter, name, &e);
  kmsc_HeapFree(name);
  if (e) {
    Print(243, 2, e, KTXT_T("Unable to set meter task name!"));
    return false;
  }
  kmet_MeterInfoSet(meter, 0.0, 100.0, &e);
  if (!e) kmet_MeterInfoPrint(meter, 0.0, &e);
  if (e) {
    Print(244, 2, e, KTXT_T("Unable to set meter parameters!"));
    return false;
  }
  return true;
}

// Scans the class's libraries into list; the object array goes to *objects.
// The meter goes from 0 to 90 over the libraries.
_kstr_StringList *ConfigFromDLLs(IConfigurator &c, ConfigurationStore *store, _kstr_StringList *list, void ***objects,
                                 Kmet_MeterInfo *meter, int *rebuilt) {
  const TString cls = c.get_ClassName();
  kerr_MessageLog(-1, KTXT_T("Building new list of %s DLLs."), cls.c_str());
  // For this class the messages about missing libraries, a missing database class and lack of
  // memory are held back; the early returns stay the same.
  const bool quiet = kstr_Eqic(cls.c_str(), KTXT_T("BlockmodelInterfaces"));
  KstrStringList found(c.ClassInstancesGet(cls));
  const _kstr_StringList *dlls = found.get();
  if (!dlls || dlls->count == 0) {
    if (!quiet) Print(211, 1, nullptr, KTXT_T("No %s DLLs found!"), cls.c_str());
    return list;
  }
  if (!store || !store->HasClass(cls)) {
    if (!quiet)
      Print(212, 2, nullptr,
            KTXT_T("Cannot configure %s.\nUnable to find configuration database class %s.\nDo you have all of the ")
                KTXT_T("required PDF files installed?\nAborting."),
            cls.c_str(), cls.c_str());
    return list;
  }
  // One slot for each name already in the list and one for each library found, so that an object
  // and its library's name can share an index.
  const size_t room = static_cast<size_t>(dlls->count) + static_cast<size_t>(kstr_StringListCount(list));
  *objects = static_cast<void **>(kmsc_HeapMalloc(room * sizeof(void *)));
  if (!*objects) {
    if (!quiet) Print(213, 2, nullptr, KTXT_T("Insufficient memory"));
    return list;
  }
  // Nothing between this call and EndRebuild returns early, which keeps the two paired even when
  // single libraries fail.
  store->BeginRebuild(cls);
  for (int32_t i = 0; i < dlls->count; ++i) {
    const TString stored = StoredName(cls, dlls->strings[i] ? dlls->strings[i] : KTXT_T(""));
    // The index the new name will get. With two names stored, before is 2, and a successful append
    // raises the count to 3 and lets slot 2 be filled. If the count does not grow, no slot is used
    // and the library is not opened, so names and objects stay aligned.
    const int32_t before = kstr_StringListCount(list);
    Kerr_ErrorReport *e = nullptr;
    list = kstr_StringListAppend(list, stored.c_str(), &e);
    if (e) Print(214, 2, e, KTXT_T("kstr_StringListAppend failed"));
    if (kstr_StringListCount(list) > before) InstanceConfigFromDLL(&(*objects)[before], stored, c, *store);
    // With four libraries the meter shows 22.5, 45, 67.5 and 90.
    MeterStep(meter, static_cast<double>(i + 1) * 90.0 / dlls->count);
  }
  store->EndRebuild(cls);
  // Set only once a rebuild has run. The early returns above leave the caller's variable
  // untouched.
  if (rebuilt) *rebuilt = 1;
  MeterStep(meter, 90.0);
  return list;
}

// The meter (given when the list was rebuilt) goes from 90 to 100 over the
// entries.
void StorageInit(IConfigurator &c, ConfigurationStore *store, _kstr_StringList *list, void **objects,
                 Kmet_MeterInfo *meter) {
  if (!list || !store || !c.HasConfigure()) return;
  const TString cls = c.get_ClassName(), tmpl = c.get_TemplateName();
  std::vector<TString> entries;
  Kerr_ErrorReport *e = nullptr;
  if (!store->EntryNames(cls, tmpl, entries, &e)) Print(221, 0, e, KTXT_T("kcfg_QueryCreateAndExecute failed"));
  for (size_t k = 0; k < entries.size(); ++k) {
    const TString &entry = entries[k];
    std::vector<TString> nameValues;
    e = nullptr;
    if (!store->EntryParameters(cls, tmpl, entry, nameValues, &e)) {
      Print(222, 0, e, KTXT_T("kcfg_QueryCreateAndExecute failed"));
      continue;
    }
    _kstr_StringList *params = ToList(nameValues);
    // The result points into params, which is therefore deleted only after InstanceConfigure has
    // returned. The lookup reads params as alternating names and values.
    const T *instance = kdll_InstanceConfigParameterValueFind(KTXT_T("instance"), params);
    int32_t found = -1;
    // Finds the first list name equal to the entry's library; an entry whose library is not in the
    // list is passed over. Entries for several titles of one library reach the same slot, so the
    // configure function can be handed a slot that an earlier entry or the scan has already
    // filled.
    for (int32_t j = 0; instance && j < list->count && found < 0; ++j)
      if (list->strings[j] == instance || (list->strings[j] && ktxt_Text_strcmp(list->strings[j], instance) == 0))
        found = j;
    if (found >= 0) {
      c.InstanceConfigure(entry.c_str(), params, instance, &objects[found]);
      // With five entries the first match at k = 0 shows 92 and one at k = 4 shows 100. Entries
      // without a match do not move the meter.
      MeterStep(meter, 90.0 + static_cast<double>(k + 1) * 10.0 / static_cast<double>(entries.size()));
    }
    kstr_StringListDelete(params, nullptr);
  }
}

// The configurator of the plain interface: the class's own functions, run
// inside the process-wide thread-unsafe section.
class DefaultConfigurator : public IConfigurator {
 public:
  // The table is borrowed, not copied, so it must outlive the configurator.
  explicit DefaultConfigurator(const _kdll_InstanceTitleConfigurationInfoTable *table) : m_t(table) {}
  TString get_ClassName() const override { return m_t->className ? m_t->className : KTXT_T(""); }
  TString get_TemplateName() const override { return m_t->templateName ? m_t->templateName : KTXT_T(""); }
  _kstr_StringList *ClassInstancesGet(const TString &cls) override { return kdll_ClassInstancesGet(cls.c_str()); }
  void *InstanceOpen(const T *dll, const T *name, long flag, T ***titles, int *count, Kerr_ErrorReport **err) override {
    UnsafeSection section;
    return m_t->open ? m_t->open(dll, name, flag, titles, count, err) : nullptr;
  }
  void InstanceClose(void *object) override {
    UnsafeSection section;
    if (m_t->close) m_t->close(object);
  }
  bool HasConfigure() const override { return m_t->configure != nullptr; }
  void InstanceConfigure(const T *entry, _kstr_StringList *params, const T *dll, void **slot) override {
    UnsafeSection section;
    // Called without a null check: StorageInit asks HasConfigure first, and any other caller must
    // do the same.
    m_t->configure(entry, params, dll, slot);
  }
  int get_ParameterCount() const override { return m_t->parameterCount; }
  TString get_ParameterName(int i) const override {
    return m_t->parameters[i].name ? m_t->parameters[i].name : KTXT_T("");
  }
  void *ParameterGet(int i, void *object) override {
    UnsafeSection section;
    // The get and write functions must be set for every parameter below parameterCount; only
    // release may be null.
    return m_t->parameters[i].get(object);
  }
  int ParameterWrite(int i, Kdll_ConfigValue *value, int title, void *handle) override {
    UnsafeSection section;
    return m_t->parameters[i].write(value, title, handle);
  }
  void ParameterRelease(int i, void *handle, int titles) override {
    UnsafeSection section;
    if (m_t->parameters[i].release) m_t->parameters[i].release(handle, titles);
  }

 private:
  const _kdll_InstanceTitleConfigurationInfoTable *m_t;
};

}  // namespace

// A null store brings back the database store. A pass already running keeps the store it took
// through its own reference. The old store may be destroyed here under the lock, so its destructor
// must not call back into SetConfigurationStore or GetConfigurationStore.
void SetConfigurationStore(std::shared_ptr<ConfigurationStore> store) {
  std::lock_guard<std::mutex> lock(g_storeMutex);
  g_store = std::move(store);
}

std::shared_ptr<ConfigurationStore> DatabaseConfigurationStore();  // kdll_kcfg_store.cpp

std::shared_ptr<ConfigurationStore> GetConfigurationStore() {
  {
    std::lock_guard<std::mutex> lock(g_storeMutex);
    if (g_store) return g_store;
  }
  // Reached with the lock already released, so creating or fetching the database store does not
  // hold up other threads here.
  return DatabaseConfigurationStore();
}

// On success the caller owns both the list and the object array, where objects[i] belongs to the
// list's name i. On a null return *objectsOut is left unchanged.
_kstr_StringList *ConfigurationPass(IConfigurator &c, void ***objectsOut, void *meterArgument, int *rebuilt) {
  auto *meter = static_cast<Kmet_MeterInfo *>(meterArgument);
  std::shared_ptr<ConfigurationStore> store = GetConfigurationStore();
  const TString cls = c.get_ClassName(), tmpl = c.get_TemplateName();
  _kstr_StringList *list = nullptr;
  void **objects = nullptr;
  bool scanned = false;
  // Without a store this branch finds no names and falls through to the scan, which then reports
  // that the class cannot be configured. A failed name query also ends in a scan if it yielded no
  // names.
  if (!store || !store->RuntimeScan()) {
    std::vector<TString> names;
    Kerr_ErrorReport *e = nullptr;
    if (store && !store->InstanceNames(cls, tmpl, names, &e))
      Print(231, 0, e, KTXT_T("kcfg_QueryCreateAndExecute failed"));
    if (!names.empty()) {
      list = ToList(names);
      objects = static_cast<void **>(kmsc_HeapMalloc(names.size() * sizeof(void *)));
      if (rebuilt) *rebuilt = 0;
    } else {
      kerr_MessageLog(-1, KTXT_T("List of %s DLLs is now empty."), cls.c_str());
    }
  }
  if (!list) {
    // Neither the list nor the array exists yet, so this return has nothing to free.
    if (!MeterStart(meter, cls)) return nullptr;
    list = ConfigFromDLLs(c, store.get(), nullptr, &objects, meter, rebuilt);
    scanned = true;
  }
  const bool empty = kstr_StringListCount(list) == 0;
  // An empty result adds no message here, since the scan has reported its own reason. Names
  // without an array mean that the allocation for the stored names failed.
  if (empty || !objects) {
    kstr_StringListDelete(list, nullptr);
    kmsc_HeapFree(objects);
    if (!empty) Print(232, 2, nullptr, KTXT_T("No DLL instances"));
    return nullptr;
  }
  // Runs after a scan too, over the entries just written. The meter is passed only then, because
  // MeterStart has not set its range when the names came from the database.
  StorageInit(c, store.get(), list, objects, scanned ? meter : nullptr);
  // Completes the meter even when the last entries matched no library.
  if (scanned) MeterStep(meter, 100.0);
  *objectsOut = objects;
  return list;
}

BASALT_NS_END
}  // namespace kdll

extern "C" {

BASALT_API _kstr_StringList *kdll_ClassInstancesConfigWithMeter(const _kdll_InstanceTitleConfigurationInfoTable *table,
                                                                void ***objects, void *meter, int *rebuilt) {
  // Checked here because ConfigurationPass writes through objects without testing it. The meter
  // and rebuilt may both be null; a meter that is given must point to a Kmet_MeterInfo, as it is
  // cast unchecked.
  if (!table || !objects || !table->className) return nullptr;
  kdll::DefaultConfigurator configurator(table);
  return kdll::ConfigurationPass(configurator, objects, meter, rebuilt);
}

BASALT_API _kstr_StringList *kdll_ClassInstancesConfig(const _kdll_InstanceTitleConfigurationInfoTable *table,
                                                       void ***objects) {
  return kdll_ClassInstancesConfigWithMeter(table, objects, nullptr, nullptr);
}

}  // extern "C"
