// DLL classes: variable names, library lists with link files, one
// instance's library, and instances opened by class and reference-counted.
#include "cfg_test_support.h"
#include "kdll.h"
#include "kfio_fs.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace cfg_test {
namespace {

// Takes over the list: the strings are copied out as UTF-8 before the list is deleted, so a caller
// must not use it afterwards. A null list gives an empty vector.
std::vector<std::string> Names(_kstr_StringList *list) {
  std::vector<std::string> out;
  for (int i = 0; list && i < list->count; ++i) out.push_back(Narrow(list->strings[i]));
  kstr_StringListDelete(list, nullptr);
  return out;
}

#if BASALT_TEXT_WIDE
// Has no trailing underscore, because the one after it comes from a leading capital in the class
// name. With OSTRA, "RasterFormats" gives OSTRA_RASTER_FORMATS_PATH but "rasterFormats" gives
// OSTRARASTER_FORMATS_PATH.
const std::string kPrefix = "TLX";
#else
const std::string kPrefix = "OSTRA";
#endif

// Capitals, digits and an underscore itself get an underscore in front, and lower-case letters are
// raised. So "Class2" becomes _CLASS_2_PATH, and the underscore in "a_b" is doubled to A__B_PATH.
TEST(KdllClassPathName, UpperCaseAndDigitsGetAnUnderscore) {
  struct Case {
    const char *className;
    const char *variable;  // after the prefix; nullptr: no name
  } cases[] = {
      {"RasterFormats", "_RASTER_FORMATS_PATH"},
      {"rasterFormats", "RASTER_FORMATS_PATH"},
      {"Class2", "_CLASS_2_PATH"},
      {"a_b", "A__B_PATH"},
      {"", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.className);
    Ktxt_TChar *name = kdll_ClassPathNameGet(T(c.className).c_str());
    if (c.variable) EXPECT_EQ(Narrow(name), kPrefix + c.variable);
    else EXPECT_EQ(name, nullptr);
    kmsc_HeapFree(name);
  }
  EXPECT_EQ(kdll_ClassPathNameGet(nullptr), nullptr);
  // Every capital takes two characters, so 130 of them need 260 before the prefix and _PATH are
  // added. The name is refused as a whole, not cut short.
  EXPECT_EQ(kdll_ClassPathNameGet(T(std::string(130, 'A')).c_str()), nullptr);  // would not fit
}

TEST(KdllClassInstances, LibrariesThenLinkedLibrariesFromAbsoluteFoldersOnly) {
  ScratchFolder links;
  // Covers three rules at once: blanks and the carriage return around the name are dropped,
  // $CFG_T_DIR is expanded, and nothing after the first line counts.
  links.Write("c.dlk", "  \t$CFG_T_DIR/b/gamma.so \r\nsecond line is ignored\n");
  links.Write("d.dlk", "beside.so\n");  // relative to the link file's folder
  links.Write("e.dlk", "   \n");        // blank: adds nothing
  links.Write("f.dlk", "");
  EnvGuard dir("CFG_T_DIR", PluginDir().c_str());
  // Four entries: a good folder, a relative one that must be skipped, the folder with the link
  // files, and the first folder again to show how repeats are treated.
  const std::string path = PluginDir() + "/a;relative/folder;" + links.path() + ";" + PluginDir() + "/a";
  EnvGuard variable(kPrefix + "_CFG_TEST_CLASS_PATH", path.c_str());
  // The repeated folder adds no second alpha.so or libbeta.so. The link targets follow in the
  // order of their link files, c.dlk and then d.dlk.
  EXPECT_EQ(Names(kdll_ClassInstancesGet(T("CfgTestClass").c_str())),
            (std::vector<std::string>{PluginDir() + "/a/alpha.so", PluginDir() + "/a/libbeta.so",
                                      PluginDir() + "/b/gamma.so", links.path() + "/beside.so"}));

  // Unlike the library list, the folder list keeps the repeated folder, so three nodes remain
  // after the relative one is dropped. The paths are copied before kfio_FreeSL releases the nodes.
  _kfio_SearchList *list = kdll_ClassPathGet(T("CfgTestClass").c_str());
  std::vector<std::string> folders;
  for (_kfio_SearchList *n = list; n; n = n->next) folders.push_back(Narrow(n->path));
  kfio_FreeSL(list);
  EXPECT_EQ(folders, (std::vector<std::string>{PluginDir() + "/a", links.path(), PluginDir() + "/a"}));
}

TEST(KdllClassInstances, UnsetVariableGetsTheDefaultFolderOnce) {
  ScratchFolder home;
#if BASALT_TEXT_WIDE
  EnvGuard h("TLX_HOME", home.path().c_str());
  EnvGuard m("TLX_ARCHM", "linux64");
  const std::string pattern = "$TLX_HOME/usr/lib/$TLX_ARCHM/DefaultedClass";
#else
  EnvGuard h("VISTERA_HOME", home.path().c_str());
  EnvGuard m("ARCHM", "linux64");
  const std::string pattern = "$VISTERA_HOME/usr/lib/$ARCHM/DefaultedClass";
#endif
  const std::string variable = kPrefix + "_DEFAULTED_CLASS_PATH";
  EnvGuard unset(variable, nullptr);
  // An empty file is enough, since listing the instances does not load them.
  home.Write("usr/lib/linux64/DefaultedClass/one.so", "");
  basalt_test::LogRecorder log;
  EXPECT_EQ(Names(kdll_ClassInstancesGet(T("DefaultedClass").c_str())),
            std::vector<std::string>{home.path() + "/usr/lib/linux64/DefaultedClass/one.so"});
  // The default is stored in the process environment with its $ names unexpanded. The expansion
  // shows only in the library path found above.
  EXPECT_EQ(std::string(::getenv(variable.c_str())), pattern);
  EXPECT_NE(log.Joined().find("Environment not set for DLL class DefaultedClass; supplying default " + variable + "=" +
                              pattern),
            std::string::npos)
      << log.Joined();
  // Without clearing, the message of the first call would still be found. The second call finds
  // the variable set by the first and so stays quiet.
  log.Clear();
  Names(kdll_ClassInstancesGet(T("DefaultedClass").c_str()));
  EXPECT_EQ(log.Joined().find("Environment not set"), std::string::npos);
}

TEST(KdllInstanceFind, FindsSoOrLibSoInTheClassFoldersOnly) {
  // Folder b comes first, so finding alpha and beta proves that the search goes on to later
  // folders.
  const std::string path = PluginDir() + "/b;" + PluginDir() + "/a";
  EnvGuard variable(kPrefix + "_FIND_CLASS_PATH", path.c_str());
  // "../a/alpha" would lead to an existing alpha.so from either folder, so its empty result shows
  // that an instance name cannot step out of the class folders.
  struct Case {
    const char *instance;
    std::string found;  // empty: not found
  } cases[] = {
      {"alpha", PluginDir() + "/a/alpha.so"},
      {"beta", PluginDir() + "/a/libbeta.so"},
      {"gamma", PluginDir() + "/b/gamma.so"},
      {"../a/alpha", ""},
      {"missing", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.instance);
    Report r;
    Ktxt_TChar *found = kdll_InstanceFind(T("FindClass").c_str(), T(c.instance).c_str(), &r);
    if (c.found.empty()) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(r.Message(), std::string("Could not find instance ") + c.instance + " of class FindClass");
    } else {
      EXPECT_EQ(Narrow(found), c.found);
    }
    kmsc_HeapFree(found);
  }
}

// The create function of the tests: the library's own object.
void *CreateFromLibrary(const Ktxt_TChar *, _kdll_Handle *library, const Ktxt_TChar *, long argument,
                        Kerr_ErrorReport **err) {
  // A negative argument makes the create fail on demand. The report is stored through err, so such
  // a call needs a real slot there.
  if (argument < 0) {
    *err = kerr_CreateErrorReport(KTXT_T("CreateFromLibrary"), 1, 2, nullptr, KTXT_T("refused"));
    return nullptr;
  }
  auto make = reinterpret_cast<void *(*)()>(kdll_Find(library, KTXT_T("plugin_NewObject"), err));
  return make ? make() : nullptr;
}

// Uses std::free, so the object made by the library must come from the C heap.
void DestroyObject(void *object) { std::free(object); }

// Laid over the object that plugin_NewObject returns, so the fields must keep that object's
// layout. A serial of 1 marks the first object made since the library was loaded.
struct ObjectView {
  const char *tag;
  int serial;
};

class KdllInstanceTable : public ::testing::Test {
 protected:
  // The instance table outlives a single test, so whatever a test leaves open is closed here and
  // the next one starts with a fresh load.
  void TearDown() override { kdll_InstanceCloseAll(); }
  // Read by both Open and Key at the time of the call, so a test that changes it redirects the two
  // together.
  std::string alpha = PluginDir() + "/a/alpha.so";
  void *Open(long argument = 0, Kerr_ErrorReport **err = nullptr) {
    return kdll_InstanceOpenByClassName(T("Cls").c_str(), T(alpha).c_str(), T("one").c_str(), argument,
                                        CreateFromLibrary, DestroyObject, err);
  }
  // Must match the class, library and instance name used in Open, joined by bars. An empty library
  // gives "Cls||one".
  TString Key() { return T("Cls|" + alpha + "|one"); }
};

TEST_F(KdllInstanceTable, SameKeyGivesSameObjectUntilTheLastClose) {
  void *a = Open();
  void *b = Open();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(static_cast<ObjectView *>(a)->tag, "alpha");
  // Two opens were counted, so this close leaves the library loaded and the next one unloads it.
  EXPECT_EQ(kdll_InstanceClose(Key().c_str()), 0);
  EXPECT_TRUE(IsLoaded(alpha));
  EXPECT_EQ(kdll_InstanceClose(Key().c_str()), 0);  // kdll_Close's result
  EXPECT_FALSE(IsLoaded(alpha));
  EXPECT_EQ(kdll_InstanceClose(Key().c_str()), 0);  // no longer open: nothing happens
  EXPECT_EQ(kdll_InstanceClose(T("never|opened|key").c_str()), 0);
  EXPECT_EQ(static_cast<ObjectView *>(Open())->serial, 1);  // a fresh load
}

TEST_F(KdllInstanceTable, CloseAllDestroysEverythingAndTheNextOpenLoadsAgain) {
  Open();
  Open();
  // One call is enough although the instance was opened twice: the count is disregarded.
  kdll_InstanceCloseAll();
  EXPECT_FALSE(IsLoaded(alpha));
  kdll_InstanceCloseAll();  // no table: nothing to do
  void *again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(static_cast<ObjectView *>(again)->serial, 1);
}

TEST_F(KdllInstanceTable, FailuresReportAndLeaveNothingOpen) {
  Report r;
  // A missing destroy function is refused even though the create function is valid.
  EXPECT_EQ(
      kdll_InstanceOpenByClassName(T("Cls").c_str(), T(alpha).c_str(), nullptr, 0, CreateFromLibrary, nullptr, &r),
      nullptr);
  EXPECT_EQ(r.Message(), "Invalid Create and Destroy Function Pointers");
  // Report's operator& frees the previous chain first, so r can be reused for each call.
  EXPECT_EQ(Open(-1, &r), nullptr);
  EXPECT_EQ(r.Message(), "createFunc failed");
  // The create function's own report is kept as the cause, one level below the general message.
  EXPECT_EQ(r.Message(1), "refused");
  // The library had been opened before the create function refused, so the failed open must also
  // release it.
  EXPECT_FALSE(IsLoaded(alpha));
  alpha = PluginDir() + "/a/none.so";
  EXPECT_EQ(Open(0, &r), nullptr);
  EXPECT_EQ(r.Message(), "DLL Open failed for " + alpha);
  EXPECT_EQ(r.Function(1), "kdll_Open");
}

TEST_F(KdllInstanceTable, EmptyLibraryUsesTheRasterLibraryWithoutUnloadingIt) {
  void *host = ::dlopen(RasterFile().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(host, nullptr);
  alpha = "";
  void *o = Open();
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(static_cast<ObjectView *>(o)->tag, BASALT_TEXT_WIDE ? "rastrelu" : "Rastrel");
  kdll_InstanceClose(Key().c_str());
  // The test's own handle still holds a reference, so this fails if closing the instance gave up
  // more references than opening it took.
  EXPECT_TRUE(IsLoaded(RasterFile()));
  ::dlclose(host);
}

TEST_F(KdllInstanceTable, TwoThreadsOpeningOneKeyShareTheStoredObject) {
  void *got[2] = {};
  std::thread t1([&] { got[0] = Open(); });
  std::thread t2([&] { got[1] = Open(); });
  t1.join();
  t2.join();
  ASSERT_NE(got[0], nullptr);
  EXPECT_EQ(got[0], got[1]);
  // Both threads' opens were counted, whichever of them created the object, so it takes two closes
  // to unload the library.
  kdll_InstanceClose(Key().c_str());
  EXPECT_TRUE(IsLoaded(alpha));
  kdll_InstanceClose(Key().c_str());
  EXPECT_FALSE(IsLoaded(alpha));
}

// Counts the creates of one test and holds each one until a second create
// has begun (or a while has passed), so two threads that could both create
// would do so.
std::atomic<int> g_creates{0};

void *CreateCountingAndWaiting(const Ktxt_TChar *key, _kdll_Handle *library, const Ktxt_TChar *name, long argument,
                               Kerr_ErrorReport **err) {
  // Counted before the wait, so a second create arriving here releases the first at once.
  ++g_creates;
  // When creation is properly limited to one thread the count stays at 1, so the passing case
  // waits out the full 300 ms.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (g_creates.load() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return CreateFromLibrary(key, library, name, argument, err);
}

TEST_F(KdllInstanceTable, TwoThreadsOpeningOneKeyCreateOnce) {
  // The counter is global and would otherwise carry over from an earlier run of the test.
  g_creates = 0;
  void *got[2] = {};
  auto open = [&](int i) {
    got[i] = kdll_InstanceOpenByClassName(T("Cls").c_str(), T(alpha).c_str(), T("one").c_str(), 0,
                                          CreateCountingAndWaiting, DestroyObject, nullptr);
  };
  std::thread t1(open, 0);
  std::thread t2(open, 1);
  t1.join();
  t2.join();
  EXPECT_EQ(g_creates.load(), 1);
  ASSERT_NE(got[0], nullptr);
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(static_cast<ObjectView *>(got[0])->serial, 1);  // no second object was made in the library
}

// A create function that opens its own key gets a failure, not a hang.
void *CreateOpeningItself(const Ktxt_TChar *key, _kdll_Handle *library, const Ktxt_TChar *name, long argument,
                          Kerr_ErrorReport **err) {
  Report inner;
  std::string library_path = Narrow(key);
  // Cuts the library path out of the key: "Cls|" is 4 characters and the last bar precedes the
  // instance name. For "Cls|/p/a/alpha.so|one" that bar is at 17, so 13 characters are taken from
  // position 4.
  library_path = library_path.substr(4, library_path.rfind('|') - 4);
  // Same class, library and name, hence the same key while its first open is still running. The
  // refusal must come before the create function is called, or this would recurse. It goes into a
  // separate report, leaving err untouched.
  void *again = kdll_InstanceOpenByClassName(T("Cls").c_str(), T(library_path).c_str(), name, argument,
                                             CreateOpeningItself, DestroyObject, &inner);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(inner.Message(), "Instance " + Narrow(key) + " is already being opened");
  return CreateFromLibrary(key, library, name, argument, err);
}

TEST_F(KdllInstanceTable, CreateFunctionOpeningItsOwnKeyFailsInsteadOfWaiting) {
  void *o = kdll_InstanceOpenByClassName(T("Cls").c_str(), T(alpha).c_str(), T("one").c_str(), 0, CreateOpeningItself,
                                         DestroyObject, nullptr);
  // The refused inner open does not spoil the outer one, which still delivers its object.
  EXPECT_NE(o, nullptr);
}

TEST(KdllInstanceConfigParameterValueFind, PairsNamesWithTheFollowingValue) {
  // Appending starts from null and returns the list to go on with. The five strings form the pairs
  // title/x and instance/lib.so, and "odd" is left as a name without a value.
  _kstr_StringList *list = nullptr;
  for (const char *s : {"title", "x", "instance", "lib.so", "odd"})
    list = kstr_StringListAppend(list, T(s).c_str(), nullptr);
  EXPECT_EQ(Narrow(kdll_InstanceConfigParameterValueFind(T("instance").c_str(), list)), "lib.so");
  EXPECT_EQ(kdll_InstanceConfigParameterValueFind(T("odd").c_str(), list), nullptr);
  EXPECT_EQ(kdll_InstanceConfigParameterValueFind(T("x").c_str(), list), nullptr);  // a value, not a name
  // Compares pointers: the result is the list's own string, not a copy, so it must not be freed
  // and is valid only as long as the list.
  EXPECT_EQ(kdll_InstanceConfigParameterValueFind(list->strings[0], list), list->strings[1]);
  EXPECT_EQ(kdll_InstanceConfigParameterValueFind(T("title").c_str(), nullptr), nullptr);
  kstr_StringListDelete(list, nullptr);
}

}  // namespace
}  // namespace cfg_test
