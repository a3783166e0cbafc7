// Starting the toolkit: environment and search paths, the once-only
// start-up from several threads, the init record, the null device, the
// printers and the list conversions. Runs in its own process: the start-up
// happens once and changes the process environment.
#include "context_support.h"
#include "kint.h"
#include "kstr.h"

#include <ostralog/Log.h>

#include <algorithm>
#include <cstdarg>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

using basalt_test::Narrow;
using context_test::T;
using context_test::TempTree;
using context_test::TString;

namespace {

// The fixture clears these before each test and restores them afterwards. A variable that the
// set-up newly reads or writes belongs in this list, or its value leaks from one test into the
// next. The KINT_TEST_ names are not here; the tests that use them remove them.
const char *const kVariables[] = {
    "OSTRA_BIN_PATH",
    "TLX_ETC_PATH",
    "TLX_FONT_PATH",
    "TLX_SYMBOL_PATH",
    "TLX_RASTER_FORMATS_PATH",
    "OSTRA_VECTOR_FORMATS_PATH",
    "TLX_PDF_PATH",
    "TLX_DEVICES_PATH",
    "TLX_PREFERENCES_PATH",
    "TLX_CFG_PATH",
    "TLX_GEOMETRIC_MODELS_PATH",
    "TLX_RESAMPLE_METHODS_PATH",
    "TLX_PROJECTIONS_PATH",
    "TLX_FONT_SERVERS_PATH",
    "TLX_FILE_FILTERS_PATH",
    "TLX_ARCH",
    "TLX_ARCH_MODE",
    "TLX_ARCHM",
    "TLX_HOME",
    "TLX_GLOBAL_DATA",
    "TLX_PERSONAL",
    "VISTERA_HOME_PATH",
    "ARCHOME",
    "PATH",
    "HOME",
    "APPDOMAIN",
    "VISTERA_HOME",
    "TMPDIR",
};

// A toolkit variable's name in this build: the 8-bit build keeps the older
// names (VISTERA_HOME, ARCH, ARCH_MODE, ARCHM, OSTRA_ for TLX_), except for
// the global data and personal folders, which have none.
std::string Name(const std::string &name) {
#if BASALT_TEXT_WIDE
  return name;
#else
  // The special names come before the general rule, which would otherwise turn TLX_HOME into
  // OSTRA_HOME.
  if (name == "TLX_HOME") return "VISTERA_HOME";
  // Dropping the first four characters turns TLX_ARCHM into ARCHM.
  if (name == "TLX_ARCH" || name == "TLX_ARCH_MODE" || name == "TLX_ARCHM") return name.substr(4);
  if (name == "TLX_GLOBAL_DATA" || name == "TLX_PERSONAL") return name;
  // TLX_ETC_PATH, for instance, becomes OSTRA_ETC_PATH, while names without the prefix, such as
  // PATH, pass through unchanged.
  if (name.compare(0, 4, "TLX_") == 0) return "OSTRA_" + name.substr(4);
  return name;
#endif
}

// Takes the wide build's name and maps it. An unset variable and an empty one both read as "", so
// a check against "" cannot tell them apart.
std::string Env(const std::string &name) {
  const char *v = std::getenv(Name(name).c_str());
  return v ? v : "";
}

// Saves the variables the set-up writes and puts them back afterwards.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *variable : kVariables) {
      // Both spellings are saved and cleared, as they can differ in the 8-bit build. Where they
      // are the same, the second round finds the variable already removed and records it as unset.
      for (const std::string &name : {std::string(variable), Name(variable)}) {
        const char *v = std::getenv(name.c_str());
        m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        unsetenv(name.c_str());
      }
    }
    // The personal folder is derived from HOME when none is given, so HOME points into the
    // temporary tree.
    setenv("HOME", m_tree.Path("profile").c_str(), 1);
    // ExpectPrefixedOnce relies on /usr/bin being the first entry.
    setenv("PATH", "/usr/bin:/bin", 1);
  }
  void TearDown() override {
    // Going backwards is essential. A name saved twice has its real value first and "unset"
    // second, so in forward order PATH would be restored and then removed again. Backwards, the
    // real value is written last.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      const auto &[name, value] = *it;
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  std::vector<TString> Homes(std::initializer_list<std::string> names) {
    std::vector<TString> out;
    for (const auto &n : names) out.push_back(T(m_tree.Path(n).string()));
    return out;
  }
  std::string P(const std::string &name) { return m_tree.Path(name).string(); }

  TempTree m_tree;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The search variables for the homes H, G, P and archm "linux64Release".
std::vector<std::pair<const char *, std::string>> ExpectedSearchPaths(const std::string &H, const std::string &G,
                                                                      const std::string &P) {
  const std::string a = "linux64Release";
  // The personal home comes first, then the global one, then the installation. For "/etc" this
  // gives P/etc;G/etc;H/etc.
  auto each = [&](const std::string &sub) { return P + sub + ";" + G + sub + ";" + H + sub; };
  // Two kinds of entry leave the plain pattern: some join two complete triples, such as the symbol
  // path, which lists all the symbol folders before the first /etc, and TLX_CFG_PATH puts the
  // global home before the personal one and leaves out H.
  return {
      {"OSTRA_BIN_PATH", each("/bin/" + a)},
      {"TLX_ETC_PATH", each("/etc")},
      {"TLX_FONT_PATH", each("/etc/fonts")},
      {"TLX_SYMBOL_PATH", each("/etc/symbols") + ";" + each("/etc")},
      {"TLX_RASTER_FORMATS_PATH", each("/usr/lib/" + a + "/RasterFormats")},
      {"OSTRA_VECTOR_FORMATS_PATH", each("/usr/lib/" + a + "/VectorFormats")},
      {"TLX_PDF_PATH", each("/defaults/" + a) + ";" + each("/defaults")},
      {"TLX_DEVICES_PATH", each("/devices")},
      {"TLX_PREFERENCES_PATH", each("/defaults")},
      {"TLX_CFG_PATH", G + "/devices/" + a + ";" + P + "/devices/" + a},
      {"TLX_GEOMETRIC_MODELS_PATH", each("/usr/lib/" + a + "/GeometricModels")},
      {"TLX_RESAMPLE_METHODS_PATH", each("/usr/lib/" + a + "/ResampleMethods")},
      {"TLX_PROJECTIONS_PATH", each("/etc") + ";" + each("/bin/" + a)},
      {"TLX_FONT_SERVERS_PATH", each("/usr/lib/" + a + "/FontServers")},
      {"TLX_FILE_FILTERS_PATH", each("/usr/lib/" + a + "/FileFilters")},
  };
}

// An empty list gives no entries, and a separator at the very end adds no empty one.
std::vector<std::string> Entries(const std::string &list, char separator) {
  std::vector<std::string> out;
  std::stringstream s(list);
  for (std::string item; std::getline(s, item, separator);) out.push_back(item);
  return out;
}

// The folder is in PATH once, right before the PATH the test started with.
void ExpectPrefixedOnce(const std::string &folder) {
  // PATH is split at colons, unlike the toolkit's own lists, which use semicolons.
  const std::vector<std::string> entries = Entries(Env("PATH"), ':');
  EXPECT_EQ(std::count(entries.begin(), entries.end(), folder), 1) << Env("PATH");
  auto at = std::find(entries.begin(), entries.end(), folder);
  ASSERT_NE(at, entries.end());
  // The folder must have a successor before the next line may read it. A failed ASSERT leaves only
  // this helper, and the calling test goes on.
  ASSERT_NE(at + 1, entries.end());
  EXPECT_EQ(*(at + 1), "/usr/bin");
}

TEST_F(Environment, ThreeHomesGiveTheSearchTable) {
  // The order of the homes gives them their roles: installation, global data, personal. The two
  // null arguments stand for architecture and mode, for which "linux64" and "Release" are then
  // used, and the last argument forces values over those already set.
  DefaultToolkitContextUtil::InitOSTRAToolkitPaths(Homes({"H", "G", "P"}), nullptr, nullptr, true);
  for (const auto &[name, value] : ExpectedSearchPaths(P("H"), P("G"), P("P"))) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Env(name), value);
  }
  EXPECT_EQ(Env("TLX_ARCHM"), "linux64Release");
  EXPECT_EQ(Env("TLX_HOME"), P("H"));
  EXPECT_EQ(Env("TLX_GLOBAL_DATA"), P("G"));
  EXPECT_EQ(Env("TLX_PERSONAL"), P("P"));
  EXPECT_EQ(Env("VISTERA_HOME_PATH"), P("H") + ";" + P("G") + ";" + P("P"));
  const std::string archome = P("H") + "/archome/linux64Release";
  EXPECT_EQ(Env("ARCHOME"), archome);
  ExpectPrefixedOnce(archome);

  // Again: PATH still holds the folder once.
  DefaultToolkitContextUtil::InitOSTRAToolkitPaths(Homes({"H", "G", "P"}), nullptr, nullptr, true);
  // The second run starts with the folder already in PATH, so a set-up that simply put it in front
  // again would be counted twice here.
  const std::vector<std::string> entries = Entries(Env("PATH"), ':');
  EXPECT_EQ(std::count(entries.begin(), entries.end(), archome), 1) << Env("PATH");
}

TEST_F(Environment, MissingGlobalAndPersonalHomesAreDerived) {
  // Only the installation home is given. The global one falls back to a fixed folder of the
  // machine and the personal one to a folder below HOME. Architecture and mode are joined without
  // a separator, which gives "arm64Debug".
  DefaultToolkitContextUtil::InitOSTRAToolkitPaths(Homes({"H"}), KTXT_T("arm64"), KTXT_T("Debug"), true);
  const std::string global = "/var/lib/Ostra/Ostra Vistera 2014";
  const std::string personal = P("profile") + "/.vistera1400";
  EXPECT_EQ(Env("TLX_ARCHM"), "arm64Debug");
  EXPECT_EQ(Env("TLX_GLOBAL_DATA"), global);
  EXPECT_EQ(Env("TLX_PERSONAL"), personal);
  EXPECT_EQ(Env("VISTERA_HOME_PATH"), P("H") + ";" + global + ";" + personal);
  EXPECT_EQ(Env("TLX_ETC_PATH"), personal + "/etc;" + global + "/etc;" + P("H") + "/etc");
}

TEST_F(Environment, WithoutForceSetVariablesStay) {
  setenv(Name("TLX_HOME").c_str(), "/kept/home", 1);
  // Without force only variables that already have a value are kept; the others are still filled
  // in. The lists are built from the homes passed in, not from the kept TLX_HOME, so /kept/home
  // appears in none of the lists checked below.
  DefaultToolkitContextUtil::InitOSTRAToolkitPaths(Homes({"H", "G", "P"}), nullptr, nullptr, false);
  EXPECT_EQ(Env("TLX_HOME"), "/kept/home");
  // The given home still leads the homes list.
  EXPECT_EQ(Env("VISTERA_HOME_PATH"), P("H") + ";" + P("G") + ";" + P("P"));
  EXPECT_EQ(Env("TLX_ETC_PATH"), P("P") + "/etc;" + P("G") + "/etc;" + P("H") + "/etc");
}

// The global data and personal folders a caller set are the homes of
// every search list, in both builds: no list names the machine's
// application-data folder.
TEST_F(Environment, SetGlobalAndPersonalFoldersAreTheOnlyOtherHomes) {
  // These two names are the same in both builds, so they are set without going through Name.
  setenv("TLX_GLOBAL_DATA", P("G").c_str(), 1);
  setenv("TLX_PERSONAL", P("P").c_str(), 1);
  // Forced, as a host's DefaultToolkitContext sets up.
  DefaultToolkitContextUtil::InitOSTRAToolkitPaths(Homes({"H"}), nullptr, nullptr, true);
  EXPECT_EQ(Env("TLX_GLOBAL_DATA"), P("G"));
  EXPECT_EQ(Env("TLX_PERSONAL"), P("P"));
  EXPECT_EQ(Env("VISTERA_HOME_PATH"), P("H") + ";" + P("G") + ";" + P("P"));
  for (const auto &[name, value] : ExpectedSearchPaths(P("H"), P("G"), P("P"))) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Env(name), value);
    // Searching for the start of the machine's folder also catches an extra entry added beside the
    // expected ones.
    EXPECT_EQ(Env(name).find("/var/lib"), std::string::npos);
  }
  Ktxt_TChar *store = nullptr;
  // The store is the folder set above, handed over as a text that the caller frees.
  EXPECT_EQ(DefaultToolkitContextUtil::ComputeGlobalAppStore(&store), KMSC_TRUE);
  EXPECT_EQ(Narrow(store), P("G"));
  kmsc_HeapFree(store);
}

TEST_F(Environment, FourHomesKeepTheThirdAsAFurtherHome) {
  // The second home is still the global one, and the last is the personal one wherever it stands.
  // What lies between them is an additional home.
  DefaultToolkitContextUtil::InitOSTRAToolkitPaths(Homes({"H", "G", "X", "P"}), nullptr, nullptr, true);
  EXPECT_EQ(Env("TLX_GLOBAL_DATA"), P("G"));
  EXPECT_EQ(Env("TLX_PERSONAL"), P("P"));
  // The further home sits between the personal and the global one. In the configuration list below
  // the order is G, X, P, and H is again missing.
  EXPECT_EQ(Env("TLX_DEVICES_PATH"),
            P("P") + "/devices;" + P("X") + "/devices;" + P("G") + "/devices;" + P("H") + "/devices");
  EXPECT_EQ(Env("TLX_CFG_PATH"), P("G") + "/devices/linux64Release;" + P("X") + "/devices/linux64Release;" + P("P") +
                                     "/devices/linux64Release");
}

TEST_F(Environment, HomesFromTheHomePathVariable) {
  setenv("VISTERA_HOME_PATH", (P("H") + ";" + P("G") + ";" + P("P")).c_str(), 1);
  // This overload takes only the force flag and reads the homes from VISTERA_HOME_PATH, in the
  // same order of roles as a list passed directly.
  DefaultToolkitContextUtil::InitOSTRAToolkitPaths(false);
  EXPECT_EQ(Env("TLX_HOME"), P("H"));
  EXPECT_EQ(Env("TLX_FONT_PATH"), P("P") + "/etc/fonts;" + P("G") + "/etc/fonts;" + P("H") + "/etc/fonts");
}

TEST_F(Environment, NoHomeIsAnError) {
  try {
    // SetUp cleared every variable that could name a home, so nothing is left to fall back on. The
    // message says TLX_HOME in the 8-bit build too, although the variable has another name there.
    DefaultToolkitContextUtil::InitOSTRAToolkitPaths(true);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "TLX_HOME not set");
  }
}

TEST_F(Environment, PrependSearchPath) {
  setenv("ARCHOME", "/opt/tool/archome", 1);
  unsetenv("KINT_TEST_LIST");
  // The reference is expanded before it is stored. A list that does not exist yet becomes the
  // folder alone, without a separator.
  DefaultToolkitContextUtil::PrependSearchPath(KTXT_T("KINT_TEST_LIST"), KTXT_T("$ARCHOME"));
  EXPECT_EQ(Env("KINT_TEST_LIST"), "/opt/tool/archome");
  setenv("KINT_TEST_LIST", "/a;/opt/tool/archome;/b", 1);
  // An entry that is already further back moves to the front and is not doubled:
  // /a;/opt/tool/archome;/b becomes /opt/tool/archome;/a;/b. The text "$ARCHOME" itself is not in
  // the list, so the early exit shown next does not apply.
  DefaultToolkitContextUtil::PrependSearchPath(KTXT_T("KINT_TEST_LIST"), KTXT_T("$ARCHOME"));
  EXPECT_EQ(Env("KINT_TEST_LIST"), "/opt/tool/archome;/a;/b");
  // The directory text itself already present: nothing changes.
  setenv("KINT_TEST_LIST", "/a;/b", 1);
  DefaultToolkitContextUtil::PrependSearchPath(KTXT_T("KINT_TEST_LIST"), KTXT_T("/b"));
  EXPECT_EQ(Env("KINT_TEST_LIST"), "/a;/b");
  unsetenv("KINT_TEST_LIST");

  setenv("PATH", "/usr/bin:/opt/tool/archome:/bin", 1);
  // For PATH the entries are split and joined with colons. The second call finds the folder in
  // front and must leave the same result.
  DefaultToolkitContextUtil::PrependSearchPath(KTXT_T("PATH"), KTXT_T("$ARCHOME"));
  DefaultToolkitContextUtil::PrependSearchPath(KTXT_T("PATH"), KTXT_T("$ARCHOME"));
  EXPECT_EQ(Env("PATH"), "/opt/tool/archome:/usr/bin:/bin");
}

TEST_F(Environment, ConditionalSetAndGlobalStore) {
  setenv("KINT_TEST_VALUE", "old", 1);
  // The return value tells whether the variable was written: false here, since it has a value and
  // force is off.
  EXPECT_FALSE(DefaultToolkitContextUtil::ConditionalSetEnv(KTXT_T("KINT_TEST_VALUE"), KTXT_T("new"), false));
  EXPECT_EQ(Env("KINT_TEST_VALUE"), "old");
  setenv("KINT_TEST_HOME", "/opt/x", 1);
  EXPECT_TRUE(
      DefaultToolkitContextUtil::ConditionalSetEnv(KTXT_T("KINT_TEST_VALUE"), KTXT_T("$KINT_TEST_HOME/etc"), true));
  EXPECT_EQ(Env("KINT_TEST_VALUE"), "/opt/x/etc");
  unsetenv("KINT_TEST_VALUE");
  unsetenv("KINT_TEST_HOME");

  setenv(Name("TLX_GLOBAL_DATA").c_str(), P("G").c_str(), 1);
  Ktxt_TChar *store = nullptr;
  EXPECT_EQ(DefaultToolkitContextUtil::ComputeGlobalAppStore(&store), KMSC_TRUE);
  EXPECT_EQ(Narrow(store), P("G"));
  kmsc_HeapFree(store);
}

TEST_F(Environment, FailedStartUpStepGivesNoRecord) {
  // No home at all: the sequence stops at its first step.
  EXPECT_EQ(DefaultToolkitContextUtil::InitToolkit(false, false), nullptr);
}

// Messages2ostream takes a va_list, so this wrapper turns ordinary arguments into one.
void PrintLine(const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  DefaultToolkitContextUtil::Messages2ostream(0, nullptr, format, args);
  va_end(args);
}

TEST(Messages2ostream, WritesOneLineToStandardOutput) {
  std::ostringstream captured;
  // The old buffer goes back before the check and before captured is destroyed; std::cout outlives
  // this test and would otherwise keep a pointer to a dead buffer.
  std::streambuf *old = std::cout.rdbuf(captured.rdbuf());
  PrintLine(KTXT_T("%s has %ld bands"), KTXT_T("image"), static_cast<int32_t>(3));
  std::cout.rdbuf(old);
  EXPECT_EQ(captured.str(), "image has 3 bands\n");
}

TEST(TLXHomeFromCmdLine, FindsHomeAndArchitectureMode) {
  struct Case {
    const char *line;
    const char *home;  // nullptr: unchanged
    const char *archm;
  };
  // The home is everything before "bin", with its last separator kept, and the mode is the folder
  // after it. Doubled separators are accepted. Both outputs are left alone when the folder is not
  // "bin", the closing quote is missing or there is no path at all.
  const Case cases[] = {
      {"\"C:\\Apps\\Tool\\bin\\Win32Release\\tool.exe\" -open x", "C:\\Apps\\Tool\\", "Win32Release"},
      {"/opt/tool/bin/linux64Release/viewer", "/opt/tool/", "linux64Release"},
      {"/opt/tool/bin//linux64Release//viewer", "/opt/tool/", "linux64Release"},
      {"\"C:\\Apps\\Tool\\lib\\Win32Release\\tool.exe\"", nullptr, nullptr},
      {"\"C:\\Apps\\Tool\\bin\\Win32Release\\tool.exe", nullptr, nullptr},
      {"tool.exe", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // Starting from a known text distinguishes "not found" from a result that was emptied.
    KtxtTextT<Ktxt_TChar> home(KTXT_T("unchanged")), archm(KTXT_T("unchanged"));
    const TString line = T(c.line);
    DefaultToolkitContextUtil::TLXHomeFromCmdLine(line.c_str(), home, archm);
    EXPECT_EQ(Narrow(home.GetData()), c.home ? c.home : "unchanged");
    EXPECT_EQ(Narrow(archm.GetData()), c.archm ? c.archm : "unchanged");
  }
}

TEST(Errors2ostream, PrintsHeadersAndMessages) {
  // The inner report is made first because the outer one is created around it. Its empty function
  // name shows twice in the output: its header has no "IN FUNCTION" part, and the outer report,
  // which has no message of its own, prints " failed" with nothing before it.
  Kerr_ErrorReport *inner = kerr_CreateErrorReport(KTXT_T(""), 12, 2, nullptr, KTXT_T("disk full"));
  Kerr_ErrorReport *outer = kerr_CreateErrorReport(KTXT_T("kxyz_Save"), 40, 1, inner, nullptr);
  std::ostringstream all, innermost;
  DefaultToolkitContextUtil::Errors2ostream(&all, outer, KERR_REPORT_ALL, nullptr);
  // Only the last report of the chain is printed in this mode, with the same blank line at the
  // end.
  DefaultToolkitContextUtil::Errors2ostream(&innermost, outer, KERR_REPORT_INNERMOST, nullptr);
  EXPECT_EQ(all.str(),
            " ***WARNING NUMBER 40 IN FUNCTION kxyz_Save***\n >>> failed<<\n"
            " ***ERROR NUMBER 12***\n >>>disk full<<\n\n");
  EXPECT_EQ(innermost.str(), " ***ERROR NUMBER 12***\n >>>disk full<<\n\n");
  kerr_DeleteErrorReportEx(&outer);
}

TEST(KintLists, ConversionsKeepNullEntries) {
  char16_t a[] = u"Größe", b[] = u"x";
  char16_t *wide[] = {a, nullptr, b};
  char **narrow = nullptr;
  // The length is passed in because a null entry does not end the list; "x" after it must still be
  // converted.
  ASSERT_EQ(U16StringListDupToU8(wide, 3, &narrow), 0);
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow[0], "Größe");
  EXPECT_EQ(narrow[1], nullptr);
  EXPECT_STREQ(narrow[2], "x");
  char16_t **back = nullptr;
  ASSERT_EQ(U8StringListDupToU16(narrow, 3, &back), 0);
  EXPECT_EQ(std::u16string(back[0]), u"Größe");
  EXPECT_EQ(back[1], nullptr);
  // The entries are freed one by one before the array that holds them. U8StringListFree below does
  // both and also sets the caller's pointer to null, which makes a second call harmless.
  for (int i = 2; i >= 0; --i) kmsc_HeapFree(back[i]);
  kmsc_HeapFree(back);
  U8StringListFree(&narrow, 3);
  EXPECT_EQ(narrow, nullptr);
  U8StringListFree(&narrow, 3);  // NULL does nothing
}

TEST(KintProcess, NullDeviceAndDirectoryChecks) {
  _kfio_FdRec **device = kmsc_AddressOf_KINT_NULLDEVICE();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(*device, nullptr);
  // The handle itself is kept for comparison: the address alone could stay the same while a second
  // call opened the device again behind it.
  _kfio_FdRec *opened = *device;
  EXPECT_EQ(kmsc_AddressOf_KINT_NULLDEVICE(), device);
  EXPECT_EQ(*device, opened);  // opened once
  // Writing to the null device still reports a positive result, so callers cannot tell that the
  // text was thrown away.
  EXPECT_GT(kfio_Fprintf(*device, KTXT_T("%s"), KTXT_T("discarded")), 0);

  TempTree tree;
  const TString dir = T(tree.Root().string());
  // The check must leave nothing behind in the folder, which the next line confirms. A missing
  // folder and a null name both give false instead of an error.
  EXPECT_EQ(DefaultToolkitContextUtil::IsDirectoryWriteable(dir.c_str()), KMSC_TRUE);
  EXPECT_TRUE(std::filesystem::is_empty(tree.Root()));  // the probe is gone
  const TString missing = T(tree.Path("missing").string());
  EXPECT_EQ(DefaultToolkitContextUtil::IsDirectoryWriteable(missing.c_str()), KMSC_FALSE);
  EXPECT_EQ(DefaultToolkitContextUtil::IsDirectoryWriteable(nullptr), KMSC_FALSE);
}

// The whole start-up, once, from several threads at the same time. The
// start-up happens once per process, so it runs in a process of its own (a
// fresh run of this test program): the test passes in any order and when
// repeated, and the other tests never see a started toolkit.
TEST_F(Environment, StartsOnceFromSeveralThreads) {
  // This runs in the child process only. Failed checks inside it are recorded there and reach the
  // parent solely through the exit code, which is 1 if any check failed.
  auto stages = [&] {
    std::filesystem::create_directories(m_tree.Path("H/etc/Logging"));
    std::filesystem::create_directories(m_tree.Path("G"));
    std::filesystem::create_directories(m_tree.Path("P"));
    {
      std::ofstream cfg(m_tree.Path("H/etc/Logging/Logging.cfg"));
      // The sink has a relative name, and the log is expected beside this file in H/etc/Logging,
      // not in the current directory.
      cfg << "level = INFO\nsink = file toolkit.log\n";
    }
    {
      std::filesystem::create_directories(m_tree.Path("H/defaults"));
      std::ofstream pdf(m_tree.Path("H/defaults/Startup.pdf"));
      pdf << "x : 1 \"X\";\n";
    }
    const std::vector<TString> homes = Homes({"H", "G", "P"});
    std::vector<std::thread> threads;
    threads.reserve(6);
    // All six threads build a context with the same homes, so whichever gets there first leaves
    // the same environment.
    for (int i = 0; i < 6; ++i)
      threads.emplace_back([&] { DefaultToolkitContext context(homes, nullptr, nullptr, true, true); });
    for (auto &t : threads) t.join();
    // A different home makes an unwanted second start-up visible: TLX_HOME and the lists checked
    // below would name /elsewhere.
    DefaultToolkitContext later(KTXT_T("/elsewhere"), true, true);  // does nothing

    EXPECT_EQ(Env("TLX_HOME"), P("H"));
    for (const auto &[name, value] : ExpectedSearchPaths(P("H"), P("G"), P("P"))) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Env(name), value);
    }
    const std::string archome = P("H") + "/archome/linux64Release";
    // Six threads could each have put the folder in front of PATH; finding it once shows that the
    // step ran a single time.
    ExpectPrefixedOnce(archome);

    KINT_INITTOOLKITDATA *record = kint_GetInit();
    ASSERT_NE(record, nullptr);
    // Asking again returns the record that already exists, and no new arguments are needed for
    // that.
    EXPECT_EQ(kint_InitToolkit(nullptr), record);
    EXPECT_EQ(record->words[5], 0);

    OstraLog::Log("Startup.Test").LogInfo("configured");
    // The configuration is dropped before the log is read, so the line must have reached the file
    // by then.
    OstraLog::Log::ResetConfiguration();
    std::ifstream log(m_tree.Path("H/etc/Logging/toolkit.log"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("INFO Startup.Test: configured"), std::string::npos) << text.str();
  };
  // In this style the child starts the program afresh and runs this test again up to the statement
  // below, SetUp included. It therefore has its own temporary tree and no toolkit started by
  // another test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves through _Exit, which runs no destructors and no TearDown. That is why its
  // tree is removed and its output flushed by hand first.
  EXPECT_EXIT(
      {
        stages();
        std::filesystem::remove_all(m_tree.Root());
        std::fflush(stdout);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
