// The tree's test support: a temporary folder is the test's own and goes
// with its contents; an environment guard puts back what it found.
#include "lumisca_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(TempFolder, FreshPrivateFolderRemovedWithItsContents) {
  std::string kept;
  {
    lumisca_test::TempFolder a("support-test");
    lumisca_test::TempFolder b("support-test");
    kept = a.path();
    ASSERT_TRUE(fs::is_directory(a.path()));
    EXPECT_NE(a.path(), b.path());
    // rfind starting at 0 can match only at index 0, so this tests the prefix.
    EXPECT_EQ(fs::path(a.path()).filename().string().rfind("support-test-", 0), 0u) << a.path();
    struct stat st {};
    ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The explicit length 3 keeps the embedded zero byte; without it the string would end after
    // "a".
    const std::string file = a.Write("deep/er/file.bin", std::string("a\0b", 3));
    EXPECT_EQ(file, a.File("deep/er/file.bin"));
    EXPECT_EQ(a.Read("deep/er/file.bin"), std::string("a\0b", 3));
    EXPECT_EQ(a.Read("missing"), "");
  }
  // Needs the copied path, because a is already destroyed here.
  EXPECT_FALSE(fs::exists(kept)) << kept;
}

TEST(TempFolder, UnderAGivenParentAndFailsLoudlyWhereItCannotBe) {
  lumisca_test::TempFolder parent;
  {
    lumisca_test::TempFolder child("inner", parent.path());
    EXPECT_EQ(fs::path(child.path()).parent_path(), fs::path(parent.path()));
  }
  // The child's destructor has run, and it must take only its own folder, not the parent.
  EXPECT_TRUE(fs::is_empty(parent.path()));
  // mkdtemp creates just the last path component, so a missing parent makes the constructor throw.
  EXPECT_THROW(lumisca_test::TempFolder("x", parent.File("no/such/parent")), std::runtime_error);
}

TEST(EnvGuard, PutsBackSetAndUnsetVariables) {
  const char *name = "LUMISCA_TEST_SUPPORT_VARIABLE";
  ::unsetenv(name);
  {
    // Each guard saves the value it finds, so the nested scopes unwind from unset to two, one and
    // unset again.
    lumisca_test::EnvGuard set(name, "one");
    EXPECT_STREQ(std::getenv(name), "one");
    {
      lumisca_test::EnvGuard over(name, std::string("two"));
      EXPECT_STREQ(std::getenv(name), "two");
      {
        lumisca_test::EnvGuard removed(name, nullptr);
        EXPECT_EQ(std::getenv(name), nullptr);
      }
      EXPECT_STREQ(std::getenv(name), "two");
    }
    EXPECT_STREQ(std::getenv(name), "one");
  }
  // The outermost guard found no variable, so it must remove it, not leave an empty value.
  EXPECT_EQ(std::getenv(name), nullptr);
}

TEST(DataPaths, NameTheTestsFolders) {
  // With no argument the folder comes back without a trailing slash.
  EXPECT_EQ(lumisca_test::DataPath(), std::string(TEST_DATA_DIR));
  EXPECT_EQ(lumisca_test::DataPath("a/b"), std::string(TEST_DATA_DIR) + "/a/b");
  EXPECT_EQ(lumisca_test::BinaryPath("x"), std::string(TEST_BINARY_DIR) + "/x");
  EXPECT_TRUE(fs::is_directory(lumisca_test::BinaryPath()));
}

}  // namespace
