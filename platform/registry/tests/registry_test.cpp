// The registry stand-in: root names, values round-tripping through the hive
// files, name case, deletion, the machine hive's folder and bad hives.
#include "registry/Registry.h"

#include "lumisca_test.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace ostra_registry;

// Checks the registry functions through their public header against real hive files. The fixture
// points both folder variables into a temporary folder before each of its tests, so user and
// machine hives land there, and undoes this afterwards. Tests mostly write through one call and
// read back through another, since no parsed state is kept between calls; the bad-hive test writes
// the file by hand instead. The test of root names needs no fixture because it touches neither
// files nor environment.
class RegistryHives : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = std::make_unique<lumisca_test::TempFolder>("registry");
    m_dir = m_folder->path();
    Save("XDG_CONFIG_HOME", (m_dir + "/user").c_str());
    Save("TLX_GLOBAL_DATA", (m_dir + "/machine").c_str());
  }
  void TearDown() override {
    // Newest first, so each variable ends as the test found it.
    while (!m_saved.empty()) m_saved.pop_back();
    // The folder goes last, once the variables no longer point into it.
    m_folder.reset();
  }
  // A test may call this again for a variable SetUp already set; the guards then stack up, which
  // is why TearDown must take them off in reverse. A null value is passed where a test needs the
  // variable to be absent.
  void Save(const std::string &name, const char *value) {
    m_saved.push_back(std::make_unique<lumisca_test::EnvGuard>(name, value));
  }
  std::unique_ptr<lumisca_test::TempFolder> m_folder;
  std::string m_dir;
  std::vector<std::unique_ptr<lumisca_test::EnvGuard>> m_saved;
};

TEST(RegistryRootFromText, PrefixesIgnoringCase) {
  struct Case {
    const char *text;
    bool ok;
    Root root;
    const char *subKey;
  } cases[] = {
      {"HKEY_CURRENT_USER\\SOFTWARE\\OSTRA", true, Root::CurrentUser, "SOFTWARE\\OSTRA"},
      {"hkey_local_machine/Software", true, Root::LocalMachine, "Software"},
      {"HKEY_USERS\\x", true, Root::Users, "x"},
      {"HKEY_CLASSES_ROOT", true, Root::ClassesRoot, ""},
      {"HKEY_OTHER\\x", false, Root::CurrentUser, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Root root = Root::CurrentUser;
    std::string subKey;
    EXPECT_EQ(RootFromText(c.text, &root, &subKey), c.ok);
    // RootFromText writes its outputs only on a match, so after a refusal there is nothing more to
    // compare.
    if (!c.ok) continue;
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(subKey, c.subKey);
  }
}

TEST_F(RegistryHives, ValuesRoundTripWithTheirTypesOrderAndCase) {
  const std::string key = "SOFTWARE\\OSTRA\\Shared\\Preferences";
  Value number{"Memory.heap_size", ValueType::Dword, 42, ""};
  Value text{"ostra.path", ValueType::String, 0, "C:\\dir \"quoted\"\nsecond"};
  ASSERT_TRUE(WriteValue(Root::CurrentUser, key, number));
  // Lower case, '/' separators and a trailing separator must all lead to the key written above,
  // not to a second one.
  ASSERT_TRUE(WriteValue(Root::CurrentUser, "software/ostra/shared/preferences/", text));
  Value replaced{"MEMORY.HEAP_SIZE", ValueType::Dword, 7, ""};
  // Replaces 42 by 7 under another spelling; the value must keep its first name and its place
  // before "ostra.path".
  ASSERT_TRUE(WriteValue(Root::CurrentUser, key, replaced));

  std::vector<Value> values;
  ASSERT_TRUE(ReadKey(Root::CurrentUser, "Software\\Ostra\\Shared\\Preferences", &values));
  // Three writes leave two values, because the third replaced the first.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "Memory.heap_size");  // first spelling kept
  EXPECT_EQ(values[0].type, ValueType::Dword);
  EXPECT_EQ(values[0].dword, 7u);
  EXPECT_EQ(values[1].type, ValueType::String);
  // The text holds backslashes, quotes and a line feed, so it passes through each of those escapes
  // on the way to the file and back.
  EXPECT_EQ(values[1].text, text.text);

  EXPECT_FALSE(ReadKey(Root::LocalMachine, key, &values));  // another hive
  // The temporary file has been renamed over the hive, so none may be left.
  EXPECT_FALSE(std::filesystem::exists(HivePath(Root::CurrentUser) + ".new"));
  struct stat st;
  ASSERT_EQ(::stat((m_dir + "/user/Ostra").c_str(), &st), 0);
  // The write itself created this folder; only the owner may have access to it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryHives, DeletingValuesAndKeysWithTheirSubKeys) {
  // "A\B\C" lies below "A\B", while "AB" shares only its first letter with that path, so the later
  // deletion must take the one and leave the other.
  for (const char *k : {"A", "A\\B", "A\\B\\C", "AB"})
    ASSERT_TRUE(WriteValue(Root::LocalMachine, k, Value{"v", ValueType::Dword, 1, ""}));
  EXPECT_TRUE(DeleteValue(Root::LocalMachine, "A", "V"));
  // The call above, with the name in the other case, already removed the value, so the second
  // deletion finds nothing.
  EXPECT_FALSE(DeleteValue(Root::LocalMachine, "A", "v"));
  std::vector<Value> values;
  EXPECT_TRUE(ReadKey(Root::LocalMachine, "A", &values));
  // Deleting the last value leaves an empty key, which still reads successfully.
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(DeleteKey(Root::LocalMachine, "a\\b"));
  // Only "a\b" was named in the deletion; this key goes with it because it lies below.
  EXPECT_FALSE(ReadKey(Root::LocalMachine, "A\\B\\C", &values));
  EXPECT_TRUE(ReadKey(Root::LocalMachine, "A", &values));
  EXPECT_TRUE(ReadKey(Root::LocalMachine, "AB", &values));  // a sibling, not below
  EXPECT_FALSE(DeleteKey(Root::LocalMachine, "missing"));
}

TEST_F(RegistryHives, UpdateSetsAndRemovesInOneChangeAndKeepsOtherValues) {
  const std::string key = "SOFTWARE\\OSTRA\\Shared\\Preferences";
  ASSERT_TRUE(WriteValue(Root::LocalMachine, key, {"a.keep", ValueType::String, 0, "kept"}));
  ASSERT_TRUE(WriteValue(Root::LocalMachine, key, {"A.Old", ValueType::Dword, 1, ""}));
  ASSERT_TRUE(WriteValue(Root::LocalMachine, key, {"a.gone", ValueType::Dword, 2, ""}));
  // One call covers four cases: "a.old" replaces a value and its type, "b.added" is new, "A.GONE"
  // is removed despite its case, and "a.never_there" is missing, which must not make the call
  // fail.
  ASSERT_TRUE(UpdateValues(Root::LocalMachine, key,
                           {{"a.old", ValueType::String, 0, "new"}, {"b.added", ValueType::Dword, 9, ""}},
                           {"A.GONE", "a.never_there"}));
  std::vector<Value> values;
  ASSERT_TRUE(ReadKey(Root::LocalMachine, key, &values));
  // Three values were there, one was removed and one added; the replacement does not change the
  // count.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "a.keep");
  EXPECT_EQ(values[0].text, "kept");
  EXPECT_EQ(values[1].name, "A.Old");  // replaced in place, first case kept
  EXPECT_EQ(values[1].type, ValueType::String);
  EXPECT_EQ(values[1].text, "new");
  EXPECT_EQ(values[2].name, "b.added");
  EXPECT_EQ(values[2].dword, 9u);
  // A missing key is created; a key without a path below the root is refused.
  ASSERT_TRUE(UpdateValues(Root::CurrentUser, "new\\key", {{"c.d", ValueType::Dword, 3, ""}}, {}));
  ASSERT_TRUE(ReadKey(Root::CurrentUser, "NEW/KEY", &values));
  ASSERT_EQ(values.size(), 1u);
  std::string error;
  // The empty path is refused before the hive is opened, and the reason must reach the caller.
  EXPECT_FALSE(UpdateValues(Root::CurrentUser, "", {{"c.d", ValueType::Dword, 3, ""}}, {}, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(RegistryHives, HiveFoldersComeFromTheEnvironment) {
  EXPECT_EQ(HivePath(Root::CurrentUser), m_dir + "/user/Ostra/registry/current_user.reg");
  EXPECT_EQ(HivePath(Root::ClassesRoot), m_dir + "/machine/registry/classes_root.reg");
  // Without this variable the user hives must fall back to .config under HOME, which is set next
  // so that the expected path is known.
  Save("XDG_CONFIG_HOME", nullptr);
  Save("HOME", "/home/someone");
  EXPECT_EQ(HivePath(Root::Users), "/home/someone/.config/Ostra/registry/users.reg");
  Save("TLX_GLOBAL_DATA", nullptr);
  std::string error;
  // Machine hives have no fallback folder, so with the variable gone the write has nowhere to go
  // and must fail with a message.
  EXPECT_FALSE(WriteValue(Root::LocalMachine, "K", Value{}, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(RegistryHives, ABadHiveIsReportedAndNotOverwritten) {
  const std::string hive = HivePath(Root::CurrentUser);
  // The hive is written here without the registry functions, so the folders they would have made
  // must be created first.
  std::filesystem::create_directories(std::filesystem::path(hive).parent_path());
  // "zz" is not hexadecimal, which makes the second line malformed. The unnamed stream closes at
  // the end of the statement, so the text is in the file before ReadKey opens it.
  std::ofstream(hive) << "[K]\n\"a\"=dword:zz\n";
  std::string error;
  std::vector<Value> values;
  EXPECT_FALSE(ReadKey(Root::CurrentUser, "K", &values, &error));
  EXPECT_EQ(error, "Malformed registry hive line 2");
  // The write has to load the hive first and fails there, so the bad file stays for someone to
  // repair.
  EXPECT_FALSE(WriteValue(Root::CurrentUser, "K", Value{"b", ValueType::String, 0, "x"}, &error));
  std::ifstream in(hive);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "[K]");
}

// A key name the hive form cannot hold is refused and the hive keeps its
// keys and still reads; before, "[A\nB]" went into the file and every later
// read failed with "Malformed registry hive line".
TEST_F(RegistryHives, KeyNamesWithLineBreaksAreRefusedAndTheHiveStillReads) {
  ASSERT_TRUE(WriteValue(Root::CurrentUser, "Kept", Value{"a", ValueType::Dword, 7, ""}));
  // The breaks stand in the middle, at the end below an existing key, and alone. The last name is
  // not empty after normalising, so it must get the line break message and not the one about a
  // missing key.
  const std::string names[] = {"A\nB", "A\rB", "Kept\\A\n", "\n"};
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(WriteValue(Root::CurrentUser, name, Value{"v", ValueType::String, 0, "x"}, &error));
    EXPECT_EQ(error, "A registry key name cannot hold a line break");
    EXPECT_FALSE(UpdateValues(Root::CurrentUser, name, {Value{"v", ValueType::String, 0, "x"}}, {}, &error));
    EXPECT_EQ(error, "A registry key name cannot hold a line break");
    std::vector<Value> values;
    // Read after each refusal, so a name that did reach the file is caught in its own round.
    ASSERT_TRUE(ReadKey(Root::CurrentUser, "Kept", &values, &error)) << error;
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].dword, 7u);
  }
  // Line breaks inside value names and texts are escaped and read back.
  ASSERT_TRUE(WriteValue(Root::CurrentUser, "Kept", Value{"b\nc", ValueType::String, 0, "one\r\ntwo"}));
  std::vector<Value> values;
  ASSERT_TRUE(ReadKey(Root::CurrentUser, "Kept", &values));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].name, "b\nc");
  EXPECT_EQ(values[1].text, "one\r\ntwo");
}

}  // namespace
