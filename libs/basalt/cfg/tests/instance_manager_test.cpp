// Instance managers: shared opening by key, the configuring manager's one
// configuration pass (a rebuild, then a pass that loads nothing, then two
// threads sharing one pass), loading on demand, registration.
#include "cfg_test_support.h"
#include "kdll_Instance.h"
#include "kmet.h"

#include <map>
#include <thread>

namespace cfg_test {
namespace {

using kdll::ParameterList;

// Objects from the libraries and from Configure are both read through this layout, so it must
// match what plugin_NewObject returns.
struct PluginObject {
  const char *tag;
  int serial;
};

std::string Tag(_kdll_Handle *library) {
  auto tag = reinterpret_cast<const char *(*)()>(kdll_Find(library, KTXT_T("plugin_Tag"), nullptr));
  return tag ? tag() : "?";
}

// Makes the library's object and declares the titles "<tag> one" and "<tag> two".
void *Create(const kdll::TString &, _kdll_Handle *library, const kdll::TString &, bool, ParameterList &params) {
  // The exported function is looked up by name and cast, so its signature must stay in step with
  // the test libraries. The titles are added in a fixed order, and tests rely on "two" having
  // index 1.
  auto make = reinterpret_cast<void *(*)()>(kdll_Find(library, KTXT_T("plugin_NewObject"), nullptr));
  if (!make) throw std::runtime_error("no plugin_NewObject");
  params.push_back(T(Tag(library) + " one"));
  params.push_back(T(Tag(library) + " two"));
  return make();
}

// Takes the address of the pointer and clears it after the free. Objects passed here must come
// from malloc, which is why Configure does not use new.
void Destroy(void **object) {
  std::free(*object);
  *object = nullptr;
}

TEST(KdllInstanceManager, OneKeyLoadsOnceAndLivesWithTheManager) {
  const std::string alpha = PluginDir() + "/a/alpha.so";
  {
    // The inner block ends the manager's life before the last check, which expects the library to
    // be unloaded.
    kdll::InstanceManager manager(T("Tables"));
    auto a = manager.InstanceOpen(T(alpha), T("one"), true, Create, Destroy);
    auto b = manager.InstanceOpen(T(alpha), T("one"), true, Create, Destroy);
    auto c = manager.InstanceOpen(T(alpha), T("two"), true, Create, Destroy);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The serial shows how many objects were made: "one" makes the first, opening "one" again
    // makes none, and "two" makes the second.
    EXPECT_EQ(static_cast<PluginObject *>(c->get_Object())->serial, 2);
    EXPECT_EQ(Narrow(a->get_Key()), "Tables|" + alpha + "|one");
    EXPECT_EQ(a->get_Parameters(), (ParameterList{T("alpha one"), T("alpha two")}));
    EXPECT_TRUE(a->get_IsLoaded());
    a.reset();
    b.reset();
    c.reset();
    // All three shared pointers are gone by now, so only the manager can still be holding the
    // library.
    EXPECT_TRUE(IsLoaded(alpha));  // the manager keeps them
    EXPECT_THROW(manager.InstanceOpen(T(PluginDir() + "/a/none.so"), T("x"), true, Create, Destroy),
                 OstraLog::Exception);
  }
  EXPECT_FALSE(IsLoaded(alpha));
}

void *PlainCreate(const Ktxt_TChar *, _kdll_Handle *library, const Ktxt_TChar *, long argument,
                  Kerr_ErrorReport **err) {
  // An argument of 0 makes the factory fail on purpose, with a report in err and a null result, so
  // the test can follow the report to the caller.
  if (argument == 0) {
    *err = kerr_CreateErrorReport(KTXT_T("PlainCreate"), 1, 2, nullptr, KTXT_T("refused"));
    return nullptr;
  }
  auto make = reinterpret_cast<void *(*)()>(kdll_Find(library, KTXT_T("plugin_NewObject"), err));
  return make ? make() : nullptr;
}
// The raw form passes the object itself, not the address of the pointer as Destroy receives it.
void PlainDestroy(void *object) { std::free(object); }

TEST(KdllInstanceManager, RawFormKeepsTheObjectAndThrowsCreateReports) {
  kdll::InstanceManager manager(T("Bins"));
  const std::string alpha = PluginDir() + "/a/alpha.so";
  void *object = manager.InstanceOpen(T(alpha), T("raw"), 1L, PlainCreate, PlainDestroy);
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(static_cast<PluginObject *>(object)->tag, "alpha");
  try {
    manager.InstanceOpen(T(alpha), T("refused"), 0L, PlainCreate, PlainDestroy);
    ADD_FAILURE() << "no exception";
  } catch (OstraLog::Exception &e) {
    // The text of the factory's report must survive in the exception, since the raw form has no
    // report parameter of its own.
    EXPECT_NE(std::string(e.get_What()).find("refused"), std::string::npos) << e.get_What();
  }
}

// ---- The configuring manager ----

// An in-memory configuration database.
class FakeStore : public kdll::ConfigurationStore {
 public:
  // When set, each pass scans the folders again even if entries are stored.
  bool runtimeScan = false;
  bool hasClass = true;
  // Counts the calls of InstanceNames, which lets a test prove that two callers shared one pass.
  int instanceQueries = 0;
  // Maps each title to its parameters in the order they were written, so tests can expect
  // "instance" at position 0 and "serial" at position 1. The map also makes titles come out in
  // sorted order.
  std::map<kdll::TString, std::vector<std::pair<kdll::TString, kdll::TString>>> entries;

  bool RuntimeScan() override { return runtimeScan; }
  bool InstanceNames(const kdll::TString &, const kdll::TString &, std::vector<kdll::TString> &names,
                     Kerr_ErrorReport **) override {
    ++instanceQueries;
    // Several titles can name the same library, so each path is given once: the four entries of
    // alpha and beta yield two names.
    for (const auto &[entry, params] : entries)
      for (const auto &[n, v] : params)
        if (n == KTXT_T("instance") && std::find(names.begin(), names.end(), v) == names.end()) names.push_back(v);
    return true;
  }
  bool HasClass(const kdll::TString &) override { return hasClass; }
  void BeginRebuild(const kdll::TString &) override {}
  void EndRebuild(const kdll::TString &) override {}
  bool CreateEntry(const kdll::TString &, const kdll::TString &, const kdll::TString &entry,
                   Kerr_ErrorReport **) override {
    // An entry that is created again must start empty, or its old parameters would stay in front
    // of the new ones.
    entries[entry].clear();
    return true;
  }
  bool SetParameter(const kdll::TString &, const kdll::TString &entry, const kdll::TString &name,
                    const Kdll_ConfigValue &value, bool isText, Kerr_ErrorReport **) override {
    // std::to_string writes a floating-point number with six decimals, so a serial of 1 is stored
    // as "1.000000".
    entries[entry].push_back({name, isText ? kdll::TString(value.text) : T(std::to_string(value.number))});
    return true;
  }
  bool EntryNames(const kdll::TString &, const kdll::TString &, std::vector<kdll::TString> &names,
                  Kerr_ErrorReport **) override {
    for (const auto &e : entries) names.push_back(e.first);
    return true;
  }
  bool EntryParameters(const kdll::TString &, const kdll::TString &, const kdll::TString &entry,
                       std::vector<kdll::TString> &nameValues, Kerr_ErrorReport **) override {
    // The result is one flat list, name then value, so two parameters add four strings.
    for (const auto &[n, v] : entries[entry]) {
      nameValues.push_back(n);
      nameValues.push_back(v);
    }
    return true;
  }
};

// From a stored entry: an object tagged "configured" (one per library).
void Configure(const Ktxt_TChar *, _kstr_StringList *, const Ktxt_TChar *, void **slot) {
  // A library with two titles has two stored entries but one object. The first call fills the slot
  // and later calls leave it alone.
  if (*slot) return;
  auto *o = static_cast<PluginObject *>(std::malloc(sizeof(PluginObject)));
  *o = {"configured", 0};
  *slot = o;
}
void *SerialGet(void *object) { return object; }
// The handle is what the descriptor's getter returned, so it must be a PluginObject.
// TableSerialGet unwraps its object first for this reason.
int SerialWrite(Kdll_ConfigValue *value, int, void *handle) {
  value->number = static_cast<PluginObject *>(handle)->serial;
  return 2;
}
const Kdll_ParameterDescriptor kParameters[] = {{KTXT_T("serial"), SerialGet, SerialWrite, nullptr}};
// The open and close functions are null here because the manager is given Create and Destroy
// directly. The plain pass uses kStdTable, which fills both.
const _kdll_InstanceTitleConfigurationInfoTable kTable = {KTXT_T("CfgClass"), KTXT_T("tmpl"), nullptr, nullptr,
                                                          Configure,          kParameters,    1};

class KdllConfiguringManager : public ::testing::Test {
 protected:
  void SetUp() override { kdll::SetConfigurationStore(store); }
  void TearDown() override { kdll::SetConfigurationStore(nullptr); }
  // Each call makes a new manager over the same store, so a test can run a second pass that finds
  // the entries of the first.
  std::unique_ptr<kdll::ConfiguringInstanceManager> Manager() {
    return std::make_unique<kdll::ConfiguringInstanceManager>(
        &kTable, Create, Destroy, [](const kdll::TString &cls) { return kdll_ClassInstancesGet(cls.c_str()); });
  }
#if BASALT_TEXT_WIDE
  EnvGuard classPath{"TLX_CFG_CLASS_PATH", (PluginDir() + "/a").c_str()};
#else
  EnvGuard classPath{"OSTRA_CFG_CLASS_PATH", (PluginDir() + "/a").c_str()};
#endif
  // The fixture shares ownership of the store, so a test can fill it before a pass and read its
  // entries afterwards.
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::string alpha = PluginDir() + "/a/alpha.so";
};

TEST_F(KdllConfiguringManager, FirstPassRebuildsSecondLoadsNothingAndLoadsOnDemand) {
  basalt_test::LogRecorder log;
  {
    auto manager = Manager();
    int rebuilt = -1;
    EXPECT_EQ(manager->get_InstanceCount(nullptr, &rebuilt), 2);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_NE(log.Joined().find("List of CfgClass DLLs is now empty."), std::string::npos);
    EXPECT_NE(log.Joined().find("Building new list of CfgClass DLLs."), std::string::npos);
    ASSERT_EQ(store->entries.size(), 4u);  // two titles of each library
    EXPECT_EQ(Narrow(store->entries[T("beta two")][0].second), PluginDir() + "/a/libbeta.so");
    // The rebuild had to load the libraries to learn their titles, so the instance is loaded even
    // though loading was not asked for.
    auto first = manager->get_Instance(0, false);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->get_IsLoaded());
    int index = -7;
    auto beta = manager->get_Instance(T("beta two"), index, false);
    ASSERT_TRUE(beta);
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(manager->get_Instance(2, false));
    EXPECT_FALSE(manager->get_Instance(-1, false));
    EXPECT_FALSE(manager->get_Instance(T("nobody"), index, false));
    // The index held 1 from the lookup before, so this shows that a failed lookup overwrites it.
    EXPECT_EQ(index, -1);
  }
  // The first manager must have let go of alpha here, or the later check that the second pass
  // loads nothing would prove nothing.
  EXPECT_FALSE(IsLoaded(alpha));

  auto manager = Manager();
  int rebuilt = -1;
  EXPECT_EQ(manager->get_InstanceCount(nullptr, &rebuilt), 2);
  EXPECT_EQ(rebuilt, 0);
  EXPECT_FALSE(IsLoaded(alpha));  // made from the stored entries
  int index = -1;
  auto configured = manager->get_Instance(T("alpha two"), index, false);
  ASSERT_TRUE(configured);
  EXPECT_FALSE(configured->get_IsLoaded());
  EXPECT_STREQ(static_cast<PluginObject *>(configured->get_Object())->tag, "configured");
  auto loaded = manager->get_Instance(T("alpha two"), index, true);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->get_IsLoaded());
  EXPECT_EQ(index, 1);  // its place in the titles the library declared
  EXPECT_STREQ(static_cast<PluginObject *>(loaded->get_Object())->tag, "alpha");
  EXPECT_TRUE(IsLoaded(alpha));
}

// Records what a configuration pass shows on its meter.
struct MeterRecord {
  std::string task;
  std::vector<double> values;
  // Makes RecordTask report an error before it stores the name, which leaves task empty.
  bool failTaskName = false;
};

void RecordTask(Kmet_MeterInfo *, void *data, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  auto *r = static_cast<MeterRecord *>(data);
  if (r->failTaskName) {
    *err = kerr_CreateErrorReport(KTXT_T("RecordTask"), 1, 2, nullptr, KTXT_T("display gone"));
    return;
  }
  r->task = Narrow(name);
}
void RecordProgress(Kmet_MeterInfo *, void *data, double value, Kerr_ErrorReport **) {
  static_cast<MeterRecord *>(data)->values.push_back(value);
}

TEST_F(KdllConfiguringManager, ARebuildingPassShowsItsStepsOnTheMeter) {
  struct Case {
    const char *name;
    bool stored;        // the list comes from stored entries: no rebuild
    bool failTaskName;  // the meter refuses its task name: the pass fails
    int count;
    const char *task;
    std::vector<double> values;
  } const cases[] = {
      // Two libraries (45 each, up to 90), then four stored entries (2.5
      // each), then the end of the pass.
      {"rebuild", false, false, 2, "Configuring CfgClass...", {0, 45, 90, 90, 92.5, 95, 97.5, 100, 100}},
      {"stored list", true, false, 2, "", {}},
      {"meter refuses its task name", false, true, 0, "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    basalt_test::LogRecorder log;
    // The cases share one store. Entries left by an earlier case would turn the next one into a
    // stored-list pass, which never touches the meter.
    store->entries.clear();
    // The temporary manager is destroyed at the end of this statement, and only its stored entries
    // remain for the measured pass.
    if (c.stored) Manager()->get_InstanceCount(nullptr, nullptr);  // a first pass stores the entries
    MeterRecord record;
    record.failTaskName = c.failTaskName;
    // The empty braces set the callbacks that are not assigned below to null.
    Kmet_MeterFuncs funcs{};
    funcs.changeTaskName = RecordTask;
    funcs.progress = RecordProgress;
    Report report;
    Kmet_MeterInfo *meter =
        kmet_MeterInfoCreateWithAltFuncs(KTXT_T("t"), KTXT_T("m"), nullptr, &funcs, &record, 1, &report);
    ASSERT_NE(meter, nullptr) << report.Message();
    {
      // The manager lives in an inner block so that it is gone before the meter it was given is
      // deleted.
      auto manager = Manager();
      int rebuilt = -1;
      EXPECT_EQ(manager->get_InstanceCount(meter, &rebuilt), c.count);
    }
    EXPECT_EQ(record.task, c.task);
    EXPECT_EQ(record.values, c.values);
    if (c.failTaskName) {
      // The failure reaches the caller only as a count of 0, with no exception. The log tells why.
      EXPECT_NE(log.Joined().find("Unable to set meter task name!"), std::string::npos) << log.Joined();
    }
    kmet_MeterInfoDelete(meter, nullptr);
  }
}

TEST_F(KdllConfiguringManager, TwoThreadsShareOnePass) {
  auto manager = Manager();
  int counts[2] = {};
  // Each thread writes its own element, and both are read only after the joins, so the counts need
  // no lock.
  std::thread t1([&] { counts[0] = manager->get_InstanceCount(nullptr, nullptr); });
  std::thread t2([&] { counts[1] = manager->get_InstanceCount(nullptr, nullptr); });
  t1.join();
  t2.join();
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 2);
  // Both threads receive the full count of 2, yet the store was asked for its libraries once, so
  // one of them used the other's pass.
  EXPECT_EQ(store->instanceQueries, 1);
}

TEST_F(KdllConfiguringManager, StoredLibrariesOutsideTheClassAreNotLoaded) {
  store->entries[T("intruder")] = {{T("instance"), T(PluginDir() + "/b/gamma.so")}};
  auto manager = Manager();
  // The stored entry alone is enough to be counted, because this pass does not load the library.
  // The folder check comes when loading is asked for.
  EXPECT_EQ(manager->get_InstanceCount(nullptr, nullptr), 1);
  int index = -1;
  EXPECT_THROW(manager->get_Instance(T("intruder"), index, true), OstraLog::Exception);
  EXPECT_FALSE(IsLoaded(PluginDir() + "/b/gamma.so"));
}

TEST_F(KdllConfiguringManager, RegistrationRules) {
  store->hasClass = false;  // no database: the pass configures nothing
  auto manager = Manager();
  basalt_test::LogRecorder log;
  EXPECT_EQ(manager->get_InstanceCount(nullptr, nullptr), 0);
  // These objects are static and must never reach Destroy, which calls free. The lazy object below
  // comes from malloc for that reason.
  static PluginObject a{"a", 1}, b{"b", 2};
  // A registration needs at least one title, so an empty list is refused.
  EXPECT_THROW(manager->Register(T("none"), {}, &a), std::runtime_error);
  const kdll::TString key = manager->Register(T("inproc"), {T("shared"), T("mine")}, &a);
  // The middle part of the key is the library path, which is empty for an object registered
  // without a library.
  EXPECT_EQ(Narrow(key), "CfgClass||inproc");
  EXPECT_THROW(manager->Unregister(key), std::runtime_error);  // registered counts as loaded
  // The name alone decides: a second "inproc" is refused although its title and object are
  // different.
  EXPECT_THROW(manager->Register(T("inproc"), {T("again")}, &b), std::runtime_error);

  auto *lazy = static_cast<PluginObject *>(std::malloc(sizeof(PluginObject)));
  *lazy = {"lazy", 0};
  // Only the clashing title is dropped, with a warning. The registration succeeds and "lazy title"
  // leads to the new key.
  const kdll::TString lazyKey = manager->Register(T(alpha), T("lazy"), true, {T("shared"), T("lazy title")}, lazy);
  EXPECT_NE(log.Joined().find("Warning(CfgClass):  Duplicate title shared not allowed"), std::string::npos);
  int index = -1;
  EXPECT_EQ(manager->get_Instance(T("shared"), index, false)->get_Key(), key);  // the first mapping stays
  EXPECT_EQ(manager->get_Instance(T("lazy title"), index, false)->get_Key(), lazyKey);
  EXPECT_EQ(manager->get_InstanceCount(nullptr, nullptr), 2);
  EXPECT_TRUE(manager->Unregister(lazyKey));
  // Unregistering a key that is already gone returns false and does not throw.
  EXPECT_FALSE(manager->Unregister(lazyKey));
  EXPECT_FALSE(manager->get_Instance(T("lazy title"), index, false));
  EXPECT_FALSE(manager->get_Instance(1, false));  // its key keeps its place, empty
}

// ---- The plain pass over a class's table of functions ----

struct Opened {
  // Keeps the library handle beside the object, because the table's close function receives a
  // single pointer and must release both.
  PluginObject *object;
  _kdll_Handle *library;
};

void *TableOpen(const Ktxt_TChar *dll, const Ktxt_TChar *, long, Ktxt_TChar ***titles, int *count,
                Kerr_ErrorReport **err) {
  _kdll_Handle *library = kdll_Open(dll, err);
  // kdll_Open was given err, so its report, if any, is already there for the caller.
  if (!library) return nullptr;
  auto make = reinterpret_cast<void *(*)()>(kdll_Find(library, KTXT_T("plugin_NewObject"), err));
  auto *o = new Opened{static_cast<PluginObject *>(make()), library};
  *titles = static_cast<Ktxt_TChar **>(kmsc_HeapMalloc(2 * sizeof(Ktxt_TChar *)));
  (*titles)[0] = kstr_Duplicate(T(std::string(o->object->tag) + " one").c_str());
  (*titles)[1] = kstr_Duplicate(T(std::string(o->object->tag) + " two").c_str());
  *count = 2;
  return o;
}
// Accepts null. The object's tag may point into the library, so nothing may read it after the
// close.
void TableClose(void *object) {
  if (auto *o = static_cast<Opened *>(object)) {
    std::free(o->object);
    kdll_Close(o->library);
    delete o;
  }
}
void *TableSerialGet(void *object) { return static_cast<Opened *>(object)->object; }
const Kdll_ParameterDescriptor kTableParameters[] = {{KTXT_T("serial"), TableSerialGet, SerialWrite, nullptr}};
const _kdll_InstanceTitleConfigurationInfoTable kStdTable = {
    KTXT_T("StdClass"), KTXT_T("tmpl"), TableOpen, TableClose, Configure, kTableParameters, 1};

// Runs the plain pass three times over one store: a first scan, a pass from stored entries, and a
// scan forced by runtimeScan. How the object must be freed depends on which pass made it.
TEST_F(KdllConfiguringManager, PlainPassStoresStandardFoldersUnexpandedAndReadsThemBack) {
  ScratchFolder home;
#if BASALT_TEXT_WIDE
  EnvGuard h("TLX_HOME", home.path().c_str()), m("TLX_ARCHM", "linux64"), v("TLX_STD_CLASS_PATH", nullptr);
  const std::string stored = "$TLX_HOME/usr/lib/$TLX_ARCHM/StdClass/alpha.so";
#else
  EnvGuard h("VISTERA_HOME", home.path().c_str()), m("ARCHM", "linux64"), v("OSTRA_STD_CLASS_PATH", nullptr);
  const std::string stored = "$VISTERA_HOME/usr/lib/$ARCHM/StdClass/alpha.so";
#endif
  // The same place as the stored name, with the variables expanded: the scan must find the file
  // here but record it with the variables.
  const std::string folder = home.path() + "/usr/lib/linux64/StdClass";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(alpha, folder + "/alpha.so");

  void **objects = nullptr;
  int rebuilt = -1;
  _kstr_StringList *list = kdll_ClassInstancesConfigWithMeter(&kStdTable, &objects, nullptr, &rebuilt);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(Narrow(list->strings[0]), stored);
  EXPECT_EQ(rebuilt, 1);
  ASSERT_NE(objects[0], nullptr);
  EXPECT_EQ(Narrow(store->entries[T("alpha two")][1].second), "1.000000");  // the serial, as a number
  // The scan made this object with TableOpen, so TableClose must free it and close its library.
  // The array and the list are released separately.
  TableClose(objects[0]);
  kmsc_HeapFree(objects);
  kstr_StringListDelete(list, nullptr);
  EXPECT_FALSE(IsLoaded(folder + "/alpha.so"));

  list = kdll_ClassInstancesConfigWithMeter(&kStdTable, &objects, nullptr, &rebuilt);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(rebuilt, 0);
  EXPECT_STREQ(static_cast<PluginObject *>(objects[0])->tag, "configured");
  EXPECT_FALSE(IsLoaded(folder + "/alpha.so"));
  // This object came from Configure and is a bare PluginObject. TableClose would read it as an
  // Opened, so it is freed directly.
  std::free(objects[0]);
  kmsc_HeapFree(objects);
  kstr_StringListDelete(list, nullptr);

  store->runtimeScan = true;  // every pass scans
  list = kdll_ClassInstancesConfigWithMeter(&kStdTable, &objects, nullptr, &rebuilt);
  EXPECT_EQ(rebuilt, 1);
  // The forced scan went through TableOpen again, so the object is once more an Opened.
  TableClose(objects[0]);
  kmsc_HeapFree(objects);
  kstr_StringListDelete(list, nullptr);
  EXPECT_EQ(kdll_ClassInstancesConfig(nullptr, &objects), nullptr);
}

TEST_F(KdllConfiguringManager, PlainPassWithoutLibrariesOrDatabaseGivesNothing) {
  basalt_test::LogRecorder log;
  EnvGuard empty(
#if BASALT_TEXT_WIDE
      "TLX_STD_CLASS_PATH",
#else
      "OSTRA_STD_CLASS_PATH",
#endif
      "/nonexistent-folder");
  void **objects = nullptr;
  // A folder that does not exist gives a null list, and the log says that no libraries were found.
  EXPECT_EQ(kdll_ClassInstancesConfig(&kStdTable, &objects), nullptr);
  EXPECT_NE(log.Joined().find("No StdClass DLLs found!"), std::string::npos) << log.Joined();
  // With the store removed and a folder that does hold libraries, the second half can fail only
  // for want of a database. The different log message confirms it.
  kdll::SetConfigurationStore(nullptr);
  EnvGuard full(
#if BASALT_TEXT_WIDE
      "TLX_STD_CLASS_PATH",
#else
      "OSTRA_STD_CLASS_PATH",
#endif
      (PluginDir() + "/a").c_str());
  EXPECT_EQ(kdll_ClassInstancesConfig(&kStdTable, &objects), nullptr);
  EXPECT_NE(log.Joined().find("Unable to find configuration database class StdClass."), std::string::npos);
}

}  // namespace
}  // namespace cfg_test
