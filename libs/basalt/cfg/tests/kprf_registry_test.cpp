// Registry keys as preference stores: values named category.parameter read
// in path order with the folder stores, saves into a key, and the default
// preference path of the environment defaults read end to end.
#include "kplg.h"
#include "kplg_env.h"
#include "kpmg.h"
#include "kpmg_test_support.h"

#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

extern char **environ;

using namespace kpmg_test;
using ostra_registry::Root;
using ostra_registry::Value;
using ostra_registry::ValueType;

namespace {

// One parameter for each way a value is stored: text, a number with limits, one without, a boolean
// and a colour. The category's name is not in the text; it comes from the file name Drawing.pdf.
constexpr const char *kDefinitions =
    "label : \"plain\" \"Label\";"
    "size : 10 \"Size\" min 0 max 100;"
    "ratio : 1 \"Ratio\";"
    "flag : \"off\" \"Flag\" boolean \"on\" \"off\";"
    "tint : 0,128,255 \"Tint\";";

constexpr const char *kKey = "SOFTWARE\\OSTRA\\Shared\\Preferences";
// The machine's key comes first because later entries override earlier ones, which is what lets
// the user's value win.
constexpr const char *kDefaultPath =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\OSTRA\\Shared\\Preferences;HKEY_CURRENT_USER\\SOFTWARE\\OSTRA\\Shared\\Preferences";

Value Dword(const char *name, uint32_t n) { return Value{name, ValueType::Dword, n, ""}; }
Value Text(const char *name, const char *text) { return Value{name, ValueType::String, 0, text}; }

// Searches the whole chain of causes for an exact message, so the tests do not depend on how deep
// a layer puts it.
bool ChainHas(const Kerr_ErrorReport *r, const std::string &message) {
  for (; r; r = r->cause)
    if (r->message && Narrow(r->message) == message) return true;
  return false;
}

// Puts the whole environment back as it was (the environment defaults
// write many variables).
class EnvironmentSnapshot {
 public:
  // Copies the entries as strings, since the environment array and its texts may change with each
  // later setenv.
  EnvironmentSnapshot() {
    for (char **e = environ; *e; ++e) saved_.emplace_back(*e);
  }
  ~EnvironmentSnapshot() {
    // The names are collected before the first unsetenv, because removing variables while walking
    // the array would skip entries.
    std::vector<std::string> names;
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const std::string &n : names) ::unsetenv(n.c_str());
    for (const std::string &entry : saved_) {
      // Only the first equals sign separates name and value: A=b=c gives the name A and the value
      // b=c.
      const size_t eq = entry.find('=');
      ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
  }

 private:
  std::vector<std::string> saved_;
};

// The default store over a scratch folder: definitions in pdf/, the user
// hives below xdg/, the machine hives below machine/.
class RegistryStore : public ::testing::Test {
 protected:
  // The definition path, both hive folders and the preference path are all in place before a test
  // calls Load, so no store outside the scratch folder is read.
  void SetUp() override {
    s_.Write("pdf/Drawing.pdf", kDefinitions);
    guards_.push_back(std::make_unique<EnvGuard>(Var("TLX_PDF_PATH", "OSTRA_PDF_PATH"), s_.Path() + "/pdf"));
    guards_.push_back(std::make_unique<EnvGuard>("XDG_CONFIG_HOME", s_.Path() + "/xdg"));
    guards_.push_back(std::make_unique<EnvGuard>("TLX_GLOBAL_DATA", s_.Path() + "/machine"));
    SetPath(kDefaultPath);
  }
  void TearDown() override {
    // The category list is global to the process and has to be freed here, or the next test would
    // start with this one's values.
    kpmg_FreeCatList(nullptr);
    guards_.clear();
  }
  // Changes only the variable; the new path counts from the next Load.
  void SetPath(const std::string &path) {
    guards_.push_back(std::make_unique<EnvGuard>(Var("TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH"), path));
  }
  void Load() {
    // Starts from an empty global list, so values from an earlier round cannot stay behind.
    // Parameter pointers taken before this call are no longer valid.
    kpmg_FreeCatList(nullptr);
    Report report;
    kprf_DefaultDatabaseInitialize(report.Slot());
    // The assertion ends only this function, so a test goes on after a failed Load and may then
    // show further failures.
    ASSERT_FALSE(report) << report.Message(1);
  }
  Kpmg_Parameter *P(const std::string &name) {
    return kpmg_CategoryListFindParameterInCategory(kpmg_GetGlobalPreferenceHandle(), T("drawing").c_str(),
                                                    T(name).c_str());
  }
  // The parameter's value as text: numbers plain, colours in hex.
  std::string Show(const std::string &name) {
    const Kpmg_Parameter *p = P(name);
    if (!p) return "<none>";
    std::ostringstream out;
    switch (p->type) {
      case KPMG_NUMBER: out << p->value.number; break;
      case KPMG_BOOLEAN: out << p->value.word; break;
      case KPMG_COLOR: out << std::hex << p->value.color; break;
      default: out << (p->value.text ? Narrow(p->value.text) : std::string("<null>"));
    }
    return out.str();
  }
  // Records a test failure when the key cannot be read, so use it only where the key must exist. A
  // test for a missing key calls ReadKey directly.
  static std::vector<Value> Key(Root root, const std::string &key = kKey) {
    std::vector<Value> values;
    EXPECT_TRUE(ostra_registry::ReadKey(root, key, &values)) << key;
    return values;
  }
  // Compares names exactly, including case. The result points into the vector, so the vector has
  // to be a named variable that outlives it.
  static const Value *Find(const std::vector<Value> &values, const std::string &name) {
    for (const Value &v : values)
      if (v.name == name) return &v;
    return nullptr;
  }
  Scratch s_;
  std::vector<std::unique_ptr<EnvGuard>> guards_;
};

TEST_F(RegistryStore, KeyValuesAreReadAsStoreEntries) {
  struct Case {
    const char *what;
    std::vector<std::pair<Root, Value>> values;
    const char *parameter;
    const char *expected;
  } cases[] = {
      {"a DWORD is a number", {{Root::CurrentUser, Dword("drawing.size", 42)}}, "size", "42"},
      {"names ignore case", {{Root::CurrentUser, Dword("Drawing.SIZE", 43)}}, "size", "43"},
      {"text keeps its backslashes and quotes",
       {{Root::CurrentUser, Text("drawing.label", "C:\\dir\\\"x\"")}},
       "label",
       "C:\\dir\\\"x\""},
      {"text converts to a number", {{Root::CurrentUser, Text("drawing.ratio", "0.25")}}, "ratio", "0.25"},
      {"a boolean word", {{Root::CurrentUser, Text("drawing.flag", "on")}}, "flag", "1"},
      {"a packed colour with red above 127",
       {{Root::CurrentUser, Dword("drawing.tint", 0xFF000080u)}},
       "tint",
       "ff000080"},
      {"a value outside the limits keeps the default", {{Root::CurrentUser, Dword("drawing.size", 500)}}, "size", "10"},
      {"the user's key wins over the machine's",
       {{Root::CurrentUser, Dword("drawing.size", 30)}, {Root::LocalMachine, Dword("drawing.size", 20)}},
       "size",
       "30"},
      {"the machine's key alone", {{Root::LocalMachine, Text("drawing.label", "machine")}}, "label", "machine"},
      {"a name without a dot ends the key's entries",
       {{Root::CurrentUser, Dword("drawing.ratio", 3)},
        {Root::CurrentUser, Dword("nodot", 1)},
        {Root::CurrentUser, Dword("drawing.size", 7)}},
       "size",
       "10"},
      {"entries before a bad name stay",
       {{Root::CurrentUser, Dword("drawing.ratio", 3)}, {Root::CurrentUser, Dword("nodot", 1)}},
       "ratio",
       "3"},
      {"an undeclared category changes nothing", {{Root::CurrentUser, Dword("nosuch.size", 5)}}, "size", "10"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Both keys are emptied for each row, so a row sees only the values it lists.
    for (Root root : {Root::CurrentUser, Root::LocalMachine}) ostra_registry::DeleteKey(root, kKey);
    // The values are written in the order of the row, and the rows with "nodot" depend on it:
    // ratio comes before the bad name and is read as 3, size comes after it and stays at 10.
    for (const auto &[root, value] : c.values) ASSERT_TRUE(ostra_registry::WriteValue(root, kKey, value));
    // Load also checks that there is no report, so a bad name, an unknown category or a 500 above
    // the maximum of 100 must be passed over silently.
    Load();
    EXPECT_EQ(Show(c.parameter), c.expected);
  }
}

TEST_F(RegistryStore, KeysAndFoldersAreReadInPathOrder) {
  struct Case {
    const char *what;
    const char *path;  // @ stands for the scratch folder
    const char *size;
    const char *label;
  } cases[] = {
      {"folder, key, folder", "@/global;HKEY_CURRENT_USER\\SOFTWARE\\OSTRA\\Shared\\Preferences;@/user", "30", "user"},
      {"key after both folders", "@/global;@/user;HKEY_CURRENT_USER/SOFTWARE/OSTRA/Shared/Preferences", "30",
       "registry"},
      {"key first", "HKEY_CURRENT_USER\\SOFTWARE\\OSTRA\\Shared\\Preferences;@/global", "20", "registry"},
      {"the users root with '/' separators", "@/global;HKEY_USERS/S-1/Prefs", "20", "users"},
      {"an unknown root and a missing key are skipped",
       "@/global;HKEY_NOWHERE\\SOFTWARE\\OSTRA\\Shared\\Preferences;HKEY_CURRENT_USER\\No\\Such\\Key", "20", "plain"},
  };
  // The folder global sets only the size, the folder user only the label, and the key below sets
  // both, so each result tells which entry was read last. In the first row the size goes from 20
  // to 30 and the label from "registry" to "user".
  s_.Write("global/v8preference", "drawing.size : 20;");
  s_.Write("user/v8preference", "drawing.label : \"user\";");
  ASSERT_TRUE(ostra_registry::WriteValue(Root::CurrentUser, kKey, Dword("drawing.size", 30)));
  ASSERT_TRUE(ostra_registry::WriteValue(Root::CurrentUser, kKey, Text("drawing.label", "registry")));
  // This key holds only a label, so the row that names it keeps the size 20 from the folder.
  ASSERT_TRUE(ostra_registry::WriteValue(Root::Users, "S-1\\Prefs", Text("drawing.label", "users")));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = c.path;
    // Replaces each placeholder in turn; the loop ends only because the scratch path itself
    // contains no such character.
    for (size_t at; (at = path.find('@')) != std::string::npos;) path.replace(at, 1, s_.Path());
    SetPath(path);
    Load();
    EXPECT_EQ(Show("size"), c.size);
    EXPECT_EQ(Show("label"), c.label);
  }
}

TEST_F(RegistryStore, SavesWriteTheKeyAndReadBack) {
  // Stored: a value equal to the default (state 1, so not kept) and one of
  // a category this process does not declare (left alone).
  ASSERT_TRUE(ostra_registry::WriteValue(Root::CurrentUser, kKey, Dword("drawing.size", 10)));
  ASSERT_TRUE(ostra_registry::WriteValue(Root::CurrentUser, kKey, Text("other.thing", "kept")));
  Load();
  // Backslash, quotes and a line break must survive the save and the reload unchanged.
  const std::string label = "C:\\dir \"q\"\nline";
  kpmg_PutStringPreference(T("drawing").c_str(), T("label").c_str(), T(label).c_str(), nullptr);
  kpmg_PutNumberPreference(T("drawing").c_str(), T("ratio").c_str(), -0.5, nullptr);
  kpmg_PutBooleanPreference(T("drawing").c_str(), T("flag").c_str(), 1, nullptr);
  // The first four components are fractions of 255, so 1, 0, 0 and 128 / 255 are packed as
  // ff000080, the text expected after the reload.
  Kpmg_Color red{1, 0, 0, 128 / 255.0, 1, 1};
  kpmg_PutColorPreference(T("drawing").c_str(), T("tint").c_str(), &red, nullptr);
  Report report;
  kpmg_SaveUserPreference(report.Slot());
  ASSERT_FALSE(report) << report.Message(2);
  // A successful save moves the state from set to stored; the failure test below checks that a
  // failed one does not.
  EXPECT_EQ(P("label")->valueState, KPMG_STATE_STORED);

  const std::vector<Value> user = Key(Root::CurrentUser);
  // Size still equals its default of 10, so the save removes the entry that was there before. This
  // also lets the machine's 42 show through after the reload below.
  EXPECT_EQ(Find(user, "drawing.size"), nullptr);
  ASSERT_NE(Find(user, "other.thing"), nullptr);
  // Saved names take the category's spelling from Drawing.pdf, and Find is sensitive to case,
  // hence the capital letter here and the small one in the names written by hand.
  ASSERT_NE(Find(user, "Drawing.label"), nullptr);
  EXPECT_EQ(Find(user, "Drawing.label")->text, label);
  ASSERT_NE(Find(user, "Drawing.tint"), nullptr);
  EXPECT_EQ(Find(user, "Drawing.tint")->type, ValueType::Dword);
  ASSERT_NE(Find(user, "Drawing.ratio"), nullptr);
  // A number with a fraction is stored as text with six decimals, because a DWORD holds only whole
  // numbers.
  EXPECT_EQ(Find(user, "Drawing.ratio")->text, "-0.500000");
  std::vector<Value> machine;
  // A user save must not create the machine's key, so ReadKey is expected to fail here.
  EXPECT_FALSE(ostra_registry::ReadKey(Root::LocalMachine, kKey, &machine));

  // A whole number is a DWORD; a global save goes to the machine's key.
  kpmg_PutNumberPreference(T("drawing").c_str(), T("size").c_str(), 42, nullptr);
  kpmg_SaveGlobalPreference(report.Slot());
  ASSERT_FALSE(report) << report.Message(2);
  const std::vector<Value> machineAfter = Key(Root::LocalMachine);
  const Value *size = Find(machineAfter, "Drawing.size");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->type, ValueType::Dword);
  EXPECT_EQ(size->dword, 42u);

  // Reads both keys back through the path: the size comes from the machine's key, the other four
  // from the user's.
  Load();
  EXPECT_EQ(Show("label"), label);
  EXPECT_EQ(Show("ratio"), "-0.5");
  EXPECT_EQ(Show("flag"), "1");
  EXPECT_EQ(Show("tint"), "ff000080");
  EXPECT_EQ(Show("size"), "42");
}

TEST_F(RegistryStore, FailedSavesKeepTheStates) {
  struct Case {
    const char *what;
    const char *path;
    // When false, the variable for the machine's hives is set to an empty text, which leaves the
    // save without a folder to write to.
    bool withMachineFolder;
    const char *message;
  } cases[] = {
      {"an unknown root", "HKEY_NOWHERE\\a;HKEY_NOWHERE\\b", true, "Error getting HKEY handle from text"},
      {"a machine key without its folder", kDefaultPath, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetPath(c.path);
    Load();
    // Set after Load, so only the save is affected. The guard ends with the loop body and the next
    // row loads with the normal folder.
    EnvGuard machine("TLX_GLOBAL_DATA", c.withMachineFolder ? s_.Path() + "/machine" : "");
    kpmg_PutNumberPreference(T("drawing").c_str(), T("size").c_str(), 5, nullptr);
    Report report;
    kpmg_SaveGlobalPreference(report.Slot());
    ASSERT_TRUE(report);
    EXPECT_TRUE(ChainHas(report.chain, "ReadV8PreferenceToRegistry failed"));
    if (*c.message) {
      EXPECT_TRUE(ChainHas(report.chain, c.message));
    }
    // After a failed save the value must still count as set. Marking it stored would hide that
    // nothing was written.
    EXPECT_EQ(P("size")->valueState, KPMG_STATE_SET);
  }
}

// The sibling build's entry, reached through the wiring.
int32_t SiblingSetEnvironment() {
  // The function is looked up by name and comes back untyped, so the cast has to match its real
  // signature: no arguments and an int32_t result.
  auto f = reinterpret_cast<int32_t (*)()>(kplg_FindAltFunction(T("kplg_SetEnvironment").c_str()));
  EXPECT_NE(f, nullptr);
  return f ? f() : 0;
}

TEST_F(RegistryStore, TheDefaultPathReadsAndSavesBothKeys) {
  // Both passes write variables that no guard knows about. The snapshot ends with the test body,
  // before TearDown, so the guards still find the values they set.
  EnvironmentSnapshot snapshot;
  // SetUp has already set a preference path, and the default is what this test is about, so the
  // variable is removed under both names.
  for (const char *name : {"TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH", "TLX_HOME", "APPDOMAIN"}) ::unsetenv(name);
    // The 8-bit build's pass writes the current names (with the registry
    // default), the wide build's copies them to the older names.
#if BASALT_TEXT_WIDE
  SiblingSetEnvironment();
  kplg_SetEnvironment();
#else
  kplg_SetEnvironment();
  SiblingSetEnvironment();
#endif
  // The passes give the definition path its default too; point it back.
  ::setenv(Var("TLX_PDF_PATH", "OSTRA_PDF_PATH").c_str(), (s_.Path() + "/pdf").c_str(), 1);
  // Reads the variable this build uses, which shows that the default has arrived under the right
  // name after both passes.
  const char *path = ::getenv(Var("TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH").c_str());
  ASSERT_NE(path, nullptr);
  ASSERT_STREQ(path, kDefaultPath);

  // Both keys hold a size, but only the machine's holds a label, so the reload must take 30 from
  // the user's key and still keep "machine".
  ASSERT_TRUE(ostra_registry::WriteValue(Root::LocalMachine, kKey, Dword("drawing.size", 20)));
  ASSERT_TRUE(ostra_registry::WriteValue(Root::LocalMachine, kKey, Text("drawing.label", "machine")));
  ASSERT_TRUE(ostra_registry::WriteValue(Root::CurrentUser, kKey, Dword("drawing.size", 30)));
  Load();
  EXPECT_EQ(Show("size"), "30");
  EXPECT_EQ(Show("label"), "machine");

  kpmg_PutBooleanPreference(T("drawing").c_str(), T("flag").c_str(), 1, nullptr);
  Report report;
  kpmg_SaveUserPreference(report.Slot());
  ASSERT_FALSE(report) << report.Message(2);
  const std::vector<Value> user = Key(Root::CurrentUser);
  const Value *flag = Find(user, "Drawing.flag");
  ASSERT_NE(flag, nullptr);
  // A boolean is stored as its declared word, not as the number 1.
  EXPECT_EQ(flag->text, "on");
  Load();
  EXPECT_EQ(Show("flag"), "1");
}

}  // namespace
