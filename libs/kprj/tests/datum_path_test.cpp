// The datum search path from the environment and the machine registry, and
// the resolution of datum file names on it.
#include "kprj/DatumManager.h"
#include "kprj_test_support.h"

#include "kmsc.h"

#include <registry/Registry.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace kprj_test;
using basalt_test::EnvGuard;
using basalt_test::TempFolder;
using OstraDatum::DatumManager;

namespace {

#if KPRJ_TEXT_WIDE
// The two branches swap the same pair of names, so kOtherBuildVariable is the one the other branch
// reads and this build must ignore.
const char kProjectionsVariable[] = "TLX_PROJECTIONS_PATH";
const char kOtherBuildVariable[] = "OSTRA_PROJECTIONS_PATH";
const char kDefaultPath[] = "$PERSONAL;$TLX_HOME/fixes;$TLX_HOME/etc;$TLX_HOME/bin/$TLX_ARCHM";
#else
const char kProjectionsVariable[] = "OSTRA_PROJECTIONS_PATH";
const char kOtherBuildVariable[] = "TLX_PROJECTIONS_PATH";
const char kDefaultPath[] = "$PERSONAL;$VISTERA_HOME/fixes;$VISTERA_HOME/etc;$VISTERA_HOME/bin/$ARCHM";
#endif
const char kDatumKey[] = "SOFTWARE\\OSTRA\\Shared\\GeodeticDatums";

// Each test gets its own machine hive and a clean environment.
class DatumPathTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so m_hive has its folder before m_global takes
  // the path. A null value means unset, which keeps settings of the machine running the tests out
  // of the results.
  DatumPathTest()
      : m_hive("kprj-hive"),
        m_global("TLX_GLOBAL_DATA", m_hive.path()),
        m_appDomain("APPDOMAIN", nullptr),
        m_datums("OSTRA_DATUMS_PATH", nullptr),
        m_projections(kProjectionsVariable, nullptr),
        m_other(kOtherBuildVariable, nullptr) {}

  // ASSERT_TRUE returns from this helper alone, so after a failed write the calling test still
  // runs on to its own checks.
  void SetInstallDir(const std::string &value) {
    ostra_registry::Value v;
    v.name = "InstallDir";
    v.type = ostra_registry::ValueType::String;
    v.text = value;
    ASSERT_TRUE(ostra_registry::WriteValue(ostra_registry::Root::LocalMachine, kDatumKey, v));
  }

  std::string SearchPath() {
    // The output starts with text in it, so the exact comparisons in the tests also show that the
    // call replaces the string and does not append to it.
    KprjString path = T("left over");
    DatumManager::GetConfigurationSearchPath(path);
    return Narrow(path);
  }

  // Declared first and so destroyed last: the folder outlives the guard that holds its path.
  TempFolder m_hive;
  EnvGuard m_global, m_appDomain, m_datums, m_projections, m_other;
};

TEST_F(DatumPathTest, SearchPathForEachSourceCombination) {
  struct Case {
    const char *name;
    const char *datums;       // OSTRA_DATUMS_PATH (null: unset)
    const char *projections;  // the build's projections variable
    const char *installDir;   // registry value (null: no value)
    std::string expected;
  };
  // The cases fix three rules. An empty variable counts as unset, a non-empty datums variable
  // shuts out the other sources, and a registry folder is otherwise appended with its backslashes
  // turned and /etc added: "/p1" with "D:\\x" gives "/p1;D:/x/etc".
  const std::string def = kDefaultPath;
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, def},
      {"registry only", nullptr, nullptr, "C:\\Ostra\\Datums", def + ";C:/Ostra/Datums/etc"},
      {"empty registry value", nullptr, nullptr, "", def},
      {"projections only", nullptr, "/p1;/p2", nullptr, "/p1;/p2"},
      {"projections and registry", nullptr, "/p1", "D:\\x", "/p1;D:/x/etc"},
      {"empty projections variable", nullptr, "", "/opt/ostra", def + ";/opt/ostra/etc"},
      {"datums only", "/d1;/d2", nullptr, nullptr, "/d1;/d2"},
      {"datums beats projections", "/d1;/d2", "/p1", nullptr, "/d1;/d2"},
      {"datums beats registry", "/d1;/d2", nullptr, "C:\\Ostra", "/d1;/d2"},
      {"datums beats both", "/d1", "/p1", "C:\\Ostra", "/d1"},
      {"empty datums variable", "", "/p1", "C:\\Ostra", "/p1;C:/Ostra/etc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own hive, or the InstallDir written by "registry only" would still be
    // found in "projections only", which expects no registry part.
    TempFolder hive("kprj-hive");
    EnvGuard global("TLX_GLOBAL_DATA", hive.path());
    EnvGuard datums("OSTRA_DATUMS_PATH", c.datums);
    EnvGuard projections(kProjectionsVariable, c.projections);
    // Null leaves the value out while "" writes an empty one; both are expected to add nothing to
    // the path.
    if (c.installDir) SetInstallDir(c.installDir);
    EXPECT_EQ(SearchPath(), c.expected);
  }
}

TEST_F(DatumPathTest, TheOtherBuildsProjectionsVariableIsIgnored) {
  EnvGuard other(kOtherBuildVariable, "/not/this/build");
  EXPECT_EQ(SearchPath(), kDefaultPath);
}

TEST_F(DatumPathTest, SearchListExpandsThePath) {
  TempFolder a("kprj-a"), b("kprj-b");
  EnvGuard datums("OSTRA_DATUMS_PATH", a.path() + ";" + b.path());
  Kerr_ErrorReport *err = nullptr;
  _kfio_SearchList *list = DatumManagerGetConfigurationSearchList(&err);
  ASSERT_NE(list, nullptr) << ChainText(err);
  EXPECT_EQ(kfio_SLGetCount(list), 2);
  EXPECT_EQ(Narrow(list->path), a.path());
  EXPECT_EQ(Narrow(list->next->path), b.path());
  kfio_FreeSL(list);
}

// Resolution of names against a search path of two folders.
class ResolveTest : public DatumPathTest {
 protected:
  ResolveTest() : m_first("kprj-first"), m_second("kprj-second") {
    // Built in the body, once both folders have paths, and layered over the base fixture's guard
    // on the same variable.
    m_path = std::make_unique<EnvGuard>("OSTRA_DATUMS_PATH", m_first.path() + ";" + m_second.path());
  }

  // The resolved name, or the messages of the failure.
  std::string Resolve(const std::optional<std::string> &name) {
    Kerr_ErrorReport *err = nullptr;
    // The string has to outlive the call because only its c_str() pointer is passed. A missing
    // name goes in as a null pointer, which is a different case from "".
    const KprjString text = name ? T(*name) : KprjString();
    Ktxt_TChar *resolved = DatumManagerResolveDatumFileName(name ? text.c_str() : nullptr, &err);
    std::string out = resolved ? Narrow(resolved) : "FAILED\n" + ChainText(err);
    // The name and the report are both released here, after their text has been copied into the
    // result.
    kmsc_HeapFree(resolved);
    kerr_DeleteErrorReportEx(&err);
    return out;
  }

  TempFolder m_first, m_second;
  std::unique_ptr<EnvGuard> m_path;
};

TEST_F(ResolveTest, RelativeNamesFollowTheSearchOrder) {
  m_second.Write("only-second.bin", "x");
  m_first.Write("both.bin", "1");
  m_second.Write("both.bin", "2");
  m_second.Write("sub/nested.gsb", "n");
  EXPECT_EQ(Resolve("only-second.bin"), m_second.path() + "/only-second.bin");
  EXPECT_EQ(Resolve("both.bin"), m_first.path() + "/both.bin");
  EXPECT_EQ(Resolve("sub/nested.gsb"), m_second.path() + "/sub/nested.gsb");
}

TEST_F(ResolveTest, RootedNamesMustBeFiles) {
  const std::string file = m_second.Write("rooted.bin", "x");
  EXPECT_EQ(Resolve(file), file);
  // The folder exists but is not a file, so existence alone is not enough for a rooted name.
  const std::string dir = Resolve(m_first.path());
  EXPECT_NE(dir.find("FAILED"), std::string::npos);
  EXPECT_NE(dir.find("Cannot resolve absolote datum file name"), std::string::npos) << dir;
  const std::string missing = Resolve(m_first.path() + "/missing.bin");
  EXPECT_NE(missing.find("Cannot resolve absolote datum file name"), std::string::npos) << missing;
}

TEST_F(ResolveTest, FailuresGiveTheResolverReportWithItsCause) {
  struct Case {
    std::optional<std::string> name;
    std::string head, cause;
  } cases[] = {
      {"missing.bin",
       "missing.bin: Cannot resolve datum file name; repairing the Ostra Keystone installation may "
       "correct this problem.",
       "DatumManager::ResolveDatumName failed to resolve"},
      {std::nullopt, "<NULL>: Cannot resolve datum file name", "Datum file name is NULL"},
      {"", ": Cannot resolve datum file name", "Datum file name is an empty string"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? *c.name : "(null)");
    const std::string text = Resolve(c.name);
    ASSERT_EQ(text.rfind("FAILED\n", 0), 0u) << text;
    // "FAILED\n" is seven characters long, so finding the head at 7 proves that it opens the first
    // message and is not buried in a cause.
    EXPECT_EQ(text.find(c.head), 7u) << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
  }
}

TEST_F(ResolveTest, MissingRelativeNameLeavesTheOutputUnchanged) {
  KprjString out = T("unchanged");
  // For a name that is not found this form gives neither an exception nor a result; the caller can
  // tell only by the output keeping its old value.
  DatumManager::ResolveDatumFileName(T("missing.bin"), out);
  EXPECT_EQ(Narrow(out), "unchanged");
}

TEST_F(ResolveTest, EmptyNameThrows) {
  KprjString out;
  try {
    DatumManager::ResolveDatumFileName(KprjString(), out);
    // Reached only if the call returns; without it a call that throws nothing would pass the test.
    FAIL() << "no exception";
  } catch (KerrException &e) {
    EXPECT_NE(Take(e).find("Datum file name is an empty string"), std::string::npos);
  }
}

TEST_F(ResolveTest, WithoutASlotTheFailureIsSilent) {
  basalt_test::LogRecorder log;
  // With no slot to fill, the null result is the one sign of failure: the report is not diverted
  // to the log.
  EXPECT_EQ(DatumManagerResolveDatumFileName(T("missing.bin").c_str(), nullptr), nullptr);
  EXPECT_EQ(log.Joined(), "");
}

}  // namespace
