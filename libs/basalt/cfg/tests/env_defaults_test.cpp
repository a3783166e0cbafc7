// Environment defaults for the sibling build: precedence, counts, the PATH
// folders and the literal defaults. Every test restores the whole
// environment it found.
#include "cfg_test_support.h"
#include "kplg_env.h"

#include <map>

extern char **environ;

namespace cfg_test {
namespace {

// The fixture copies the environment before each test and puts it back afterwards, so tests can
// set and clear variables freely without affecting one another.
class KplgSetEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    // All entries are copied before anything is unset, because unsetenv changes the array that
    // environ points to and would disturb this walk.
    for (char **e = environ; *e; ++e) {
      std::string entry = *e;
      // The first "=" ends the name, so a value may hold more of them: "A=b=c" is saved as name
      // "A" and value "b=c".
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) m_saved[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Start from neither naming: only the variables the tests set count.
    for (const auto &[name, value] : m_saved)
      if (name.rfind("TLX", 0) == 0 || name.rfind("OSTRA", 0) == 0 || name == "VISTERA_HOME" || name == "ARCH" ||
          name == "ARCHM" || name == "ARCH_MODE" || name == "APPDOMAIN" || name == "TMPDIR")
        ::unsetenv(name.c_str());
  }
  void TearDown() override {
    ::clearenv();
    // Setting the saved names would not remove variables a test added, such as dom_TLX_HOME, so
    // the environment is emptied first.
    for (const auto &[name, value] : m_saved) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Tells an unset variable from an empty one, which the tests need: VISTERA_HOME is expected to
  // exist and be empty, TMPDIR not to exist.
  static std::string Get(const char *name) {
    const char *v = ::getenv(name);
    return v ? v : "<unset>";
  }

 private:
  std::map<std::string, std::string> m_saved;
};

#if BASALT_TEXT_WIDE

TEST_F(KplgSetEnvironment, CounterpartsWinOverDefaultsAndSetNamesStay) {
  ::setenv("TLX_HOME", "/app", 1);
  ::setenv("VISTERA_HOME", "", 1);  // empty counts as unset
  ::setenv("OSTRA_ETC_PATH", "/kept", 1);
  ::setenv("TLX_ETC_PATH", "/current", 1);
  ::setenv("OSTRA_FONT_PATH", "/replaced", 1);
  ::setenv("ARCHM", "old", 1);
  EXPECT_EQ(kplg_SetEnvironment(), 19);  // 20 entries, OSTRA_ETC_PATH left alone
  EXPECT_EQ(Get("VISTERA_HOME"), "/app");
  EXPECT_EQ(Get("OSTRA_ETC_PATH"), "/kept");
  // "/replaced" is lost because TLX_FONT_PATH has no value. A name that is already set stays only
  // when its counterpart is set too, as with OSTRA_ETC_PATH.
  EXPECT_EQ(Get("OSTRA_FONT_PATH"), "$PERSONAL/fonts;$VISTERA_HOME_PATH/etc/fonts");
  EXPECT_EQ(Get("ARCHM"), "linux64");  // no counterpart value: replaced by the default
  EXPECT_EQ(Get("OSTRA_DEVICES_PATH"), "$VISTERA_HOME_PATH/devices/$ARCHM_PATH;$VISTERA_HOME_PATH/devices");
}

TEST_F(KplgSetEnvironment, FreshProcessWritesAllOlderNamesAndLeavesPathAlone) {
  ::setenv("PATH", "/usr/bin", 1);
  ::setenv("VISTERA_HOME", "/stale", 1);
  EXPECT_EQ(kplg_SetEnvironment(), 20);
  // TLX_HOME is unset, so the stale value gives way to the default, which is empty.
  EXPECT_EQ(Get("VISTERA_HOME"), "");
  EXPECT_EQ(Get("PATH"), "/usr/bin");
  EXPECT_EQ(Get("TMPDIR"), "<unset>");
}

TEST_F(KplgSetEnvironment, CounterpartsAreReadThroughTheApplicationDomain) {
  ::setenv("APPDOMAIN", "dom", 1);
  ::setenv("dom_TLX_HOME", "/domain-home", 1);
  ::setenv("TLX_HOME", "/plain-home", 1);
  kplg_SetEnvironment();
  // With APPDOMAIN set, dom_TLX_HOME is preferred to plain TLX_HOME, but the result goes to the
  // name without the prefix.
  EXPECT_EQ(Get("VISTERA_HOME"), "/domain-home");
  EXPECT_EQ(Get("dom_VISTERA_HOME"), "<unset>");
}

#else

TEST_F(KplgSetEnvironment, CounterpartsWinOverDefaultsAndSetNamesStay) {
  ::setenv("VISTERA_HOME", "/app", 1);
  ::setenv("TLX_ETC_PATH", "/kept", 1);
  ::setenv("OSTRA_ETC_PATH", "/older", 1);
  ::setenv("TMPDIR", "/my-tmp", 1);
  EXPECT_EQ(kplg_SetEnvironment(), 21);  // 23 entries; TLX_ETC_PATH kept, TMPDIR left alone
  EXPECT_EQ(Get("TLX_HOME"), "/app");
  EXPECT_EQ(Get("TLX_ETC_PATH"), "/kept");
  EXPECT_EQ(Get("TMPDIR"), "/my-tmp");
  EXPECT_EQ(Get("TLX_DEVICES_PATH"),
            "$VISTERA_HOME/fixes/devices;${TLX_ARCHM};$VISTERA_HOME/devices;$VISTERA_HOME/fixes/devices;"
            "$VISTERA_HOME/devices");
  EXPECT_EQ(Get("TLX_PDF_PATH"), "$PERSONAL;$VISTERA_HOME/fixes;$VISTERA_HOME/defaults;$ARCH;$VISTERA_HOME/defaults");
  // The names kept are now TLX_HOME, TLX_ETC_PATH and TMPDIR, so 23 - 3 = 20. The other names are
  // written again although the first call set them.
  EXPECT_EQ(kplg_SetTLXEnvironment(), 20);  // TLX_HOME now set, its counterpart too
}

TEST_F(KplgSetEnvironment, FreshProcessWritesAllCurrentNames) {
  EXPECT_EQ(kplg_SetEnvironment(), 23);
  EXPECT_EQ(Get("TLX_PE_LIB"), "");  // its counterpart OSTRA_PE_LIB is in no table
}

#endif

TEST_F(KplgSetEnvironment, PathGetsTheTwoFoldersInFrontOnEveryCall) {
  // Both namings get the same value, so this one test holds in either build.
  for (const char *name : {"TLX_HOME", "VISTERA_HOME"}) ::setenv(name, "/app", 1);
  for (const char *name : {"TLX_ARCHM", "ARCHM"}) ::setenv(name, "linux64", 1);
  ::unsetenv("PATH");
  kplg_SetEnvironment();
  const std::string folders = "/app/ArcHome/linux64/bin/:/app/OraHome/linux64/bin/";
  EXPECT_EQ(Get("PATH"), folders);  // nothing empty after them
  kplg_SetEnvironment();
  // The call does not look for its folders in PATH, so a second call puts the pair in front again.
  EXPECT_EQ(Get("PATH"), folders + ":" + folders);
}

}  // namespace
}  // namespace cfg_test
