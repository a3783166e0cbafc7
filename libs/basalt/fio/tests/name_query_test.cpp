// File-name tests and the question hook.
#include "fio_test_support.h"

namespace fio_test {
namespace {

// Checks how a path is split, classified and compared, then how a question reaches the host
// program. The parse and predicate tests walk tables of cases, with a trace naming the failing
// row. The query test installs Host, which stores its arguments in globals for the test to read
// back. An installed function stays in force between calls, so that test ends by clearing it with
// null.
TEST(KfioFileName, ParseSelectsParts) {
  struct Case {
    const char *name;
    int flags;
    const char *part;
  };
  // The flags combine: 6 gives base name plus extension, 12 directory plus base name. A dot-file
  // is all extension with an empty base, and a backslash does not separate directories here.
  const Case cases[] = {
      {"a/b/archive.tar.gz", KFIO_NAME_BASE, "archive.tar"},
      {"a/b/archive.tar.gz", KFIO_NAME_EXTENSION, ".gz"},
      {"a/b/archive.tar.gz", KFIO_NAME_DIRECTORY, "a/b/"},
      {"a/b/archive.tar.gz", 6, "archive.tar.gz"},
      {"a/b/archive.tar.gz", 12, "a/b/archive.tar"},
      {"a/b/archive.tar.gz", 14 | KFIO_NAME_PREFIX, "a/b/archive.tar.gz"},
      {"a/.profile", KFIO_NAME_BASE, ""},
      {"a/.profile", KFIO_NAME_EXTENSION, ".profile"},
      {"a.d/file", KFIO_NAME_EXTENSION, ""},
      {"a.d/file", KFIO_NAME_BASE, "file"},
      {"a\\b\\c.txt", KFIO_NAME_DIRECTORY, ""},
      {"a\\b\\c.txt", KFIO_NAME_BASE, "a\\b\\c"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
    // The leading '?' keeps an unwritten buffer from passing as an empty part.
    Ktxt_TChar part[64] = {'?'};
    Report err;
    kfio_FileNameParse(T(c.name).c_str(), &err, c.flags, part, 0);
    EXPECT_EQ(Narrow(part), c.part);
    EXPECT_FALSE(err);
  }
  // Several pairs in one call.
  Ktxt_TChar dir[16], ext[16];
  kfio_FileNameParse(KTXT_T("x/y.z"), nullptr, KFIO_NAME_DIRECTORY, dir, KFIO_NAME_EXTENSION, ext, 0);
  EXPECT_EQ(TString(dir), T("x/"));
  EXPECT_EQ(TString(ext), T(".z"));
}

TEST(KfioFileName, Predicates) {
  struct Case {
    const char *name;
    int relative, portable;
  };
  // Relative here means a leading . or .. followed by a separator, so x/y and a bare .. give 0.
  const Case cases[] = {
      {"./x", 1, 0}, {"..\\x", 1, 0}, {"x/y", 0, 0}, {".", 0, 1},  {"..", 0, 1},
      {".x", 0, 1},  {"", 0, 1},      {"a b", 0, 0}, {"c:", 0, 0}, {"File-1_v2.txt", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kfio_PathNameIsRelative(T(c.name).c_str()), c.relative);
    EXPECT_EQ(kfio_FileNameIsPortable(T(c.name).c_str()), c.portable);
  }
  EXPECT_EQ(kfio_FileNameIsPortable(nullptr), 0);
  EXPECT_EQ(kfio_FileNameEq(KTXT_T("Data.IMG"), KTXT_T("data.img")), 1);
  EXPECT_EQ(kfio_FileNameEq(nullptr, nullptr), 1);
  EXPECT_EQ(kfio_FileNameEq(KTXT_T("a"), nullptr), 0);

  for (const char *drive : {"c:", "C:\\", "C:/", "C:\\data", ""}) {
    SCOPED_TRACE(drive);
    TString name = T(drive);
    name.resize(name.size() + 1);
    EXPECT_EQ(kfio_FileNameExistsAsLogicalDrive(name.data(), nullptr), 0);  // no drive letters here
  }
  TString name = T("C:/");
  kfio_FileNameExistsAsLogicalDrive(name.data(), nullptr);
  EXPECT_EQ(TString(name.c_str()), T("C:"));  // separators turned, one trailing one dropped
}

// Differs from the default cancel, so a retry result can only have come from Host.
int g_answer = KFIO_ANSWER_RETRY;
TString g_text;
unsigned g_flags = 0;
int Host(const Ktxt_TChar *text, unsigned flags) {
  g_text = text;
  g_flags = flags;
  return g_answer;
}

TEST(KfioQuery, DefaultAnswersCancelAndAHostFunctionIsAsked) {
  EXPECT_EQ(kfio::ExecuteQuery(T("Retry deleting?"), 37u), KFIO_ANSWER_CANCEL);
  kfio_SetQueryFunction(&Host);
  EXPECT_EQ(kfio::ExecuteQuery(T("Retry deleting?"), 37u), KFIO_ANSWER_RETRY);
  EXPECT_EQ(g_text, T("Retry deleting?"));
  EXPECT_EQ(g_flags, 37u);
  kfio_SetQueryFunction(nullptr);
  EXPECT_EQ(kfio::ExecuteQuery(T("again"), 17u), KFIO_ANSWER_CANCEL);
}

}  // namespace
}  // namespace fio_test
