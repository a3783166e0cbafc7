// The container table format in files made by the tests: node placement,
// record and data-block bytes, text values as UTF-8, row-count changes,
// rename, destroy, modification times and the dictionary mark.
#include "kdsc_hfa.h"
#include "kdsc_methods.h"
#include "kmsc.h"
#include "kthr.h"

#include "../../hfa/tests/hfa_test_support.h"
#include "hfa_column_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

using basalt_test::LogRecorder;
using hfa_test::Folder;
using hfa_test::Init;
using hfa_test::Report;
using hfa_test::T;
using hfa_test::TString;

namespace {

using TChar = Ktxt_TChar;

// The method set calls the format's exports through its own pointer types,
// so each export must have exactly that type (a call through a pointer of
// another function type is undefined even where the parameters look alike).
static_assert(std::is_same_v<decltype(&kdsc_HFAInstanceSupportsUnicode), Kdsc_InstanceSupportsUnicodeFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFAInstanceColumnTypesGet), Kdsc_InstanceColumnTypesGetFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFATableCreate), Kdsc_TableCreateFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFATableOpen), Kdsc_TableOpenFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFATableClose), Kdsc_TableCloseFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFATableDestroy), Kdsc_TableDestroyFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFATableRowCountSet), Kdsc_TableRowCountSetFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFATableColumnNamesGet), Kdsc_TableColumnNamesGetFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFATableColumnNamesSet), Kdsc_TableColumnNamesSetFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFAColumnCreate), Kdsc_ColumnCreateFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFAColumnOpen), Kdsc_ColumnOpenFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFAColumnClose), Kdsc_ColumnCloseFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFAColumnDestroy), Kdsc_ColumnDestroyFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFAColumnModTimeGet), Kdsc_ColumnModTimeGetFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFAColumnDataRead), Kdsc_ColumnDataReadFunc>);
static_assert(std::is_same_v<decltype(&kdsc_HFAColumnDataWrite), Kdsc_ColumnDataWriteFunc>);

// Each byte gives two digits and a space, so expected strings must end in a space too: the bytes 1
// and 254 give "01 fe ". The loop variable is unsigned because a negative char would index outside
// digits.
std::string Hex(const std::string &bytes) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += std::string{digits[b >> 4], digits[b & 15]} + " ";
  return out;
}

// Gives each test a new container file that is open for its whole body. SetUp uses ASSERT, so the
// body does not run without a file, and TearDown expects the close to succeed. A test that closes
// the file itself must put an open one back in m_file, because TearDown closes what it finds
// there.
class HfaTable : public ::testing::Test {
 protected:
  void SetUp() override {
    Report r;
    m_file = hfa_test::NewOpenFile(m_folder, "t.img", r);
    ASSERT_NE(m_file, nullptr) << r.Joined();
  }
  void TearDown() override {
    Report r;
    if (m_file) {
      EXPECT_EQ(khfa_FileClose(m_file, &r), 0) << r.Joined();
    }
  }

  // A new table with its node at path (a new first child of the parent).
  void *NewTable(const std::string &path, int rows) {
    // The caller must close the returned handle. A failure is recorded with EXPECT and does not
    // stop the test, so the result can then be null.
    void *t = nullptr;
    EXPECT_EQ(kdsc_HFATableCreate(m_file, T(path).c_str(), rows, &t), 0);
    return t;
  }
  // chars is the field width in bytes and matters for string columns; the other types leave it at
  // 0. The handle must be closed by the caller.
  void *NewColumn(void *table, const std::string &name, int type, int chars = 0) {
    void *c = nullptr;
    EXPECT_EQ(kdsc_HFAColumnCreate(table, T(name).c_str(), type, chars, &c), 0) << name;
    return c;
  }
  // The stored record of a column node.
  Kdsc_Column Record(const std::string &table, const std::string &column) {
    return dsc_test::ColumnRecord(m_file, table, column);
  }
  // Stores the record straight into the existing node, past the column functions. Tests use it to
  // plant row counts, types and block positions that those functions would not write.
  void WriteRecord(const std::string &table, const std::string &column, const Kdsc_Column &record) {
    Report r;
    khfa_ObjectWrite(m_file, T(table + ":" + column).c_str(), nullptr, nullptr, 0, &record, Kdsc_Column_Design(nullptr),
                     &r);
    EXPECT_FALSE(r) << r.Joined();
  }
  // The file bytes at position (after a flush).
  std::string Bytes(uint32_t position, size_t count) {
    // The flush comes first because the bytes are then read from the file on disk, not through the
    // open handle. Fewer than count bytes come back if the file ends early.
    Report r;
    khfa_FileFlush(m_file, &r);
    EXPECT_FALSE(r) << r.Joined();
    return m_folder.Read("t.img").substr(position, count);
  }
  // The seek moves the file's current entry, so code that relies on the current entry must seek
  // again after this call. The null report keeps a missing path quiet.
  bool Exists(const std::string &path) { return khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(path).c_str(), nullptr); }

  Folder m_folder;
  Khfa_File *m_file = nullptr;
};

// ---- The built-in format as a method set ----

TEST(HfaFormatMethods, OwnLibraryOffersEveryLevelAndItsOwnTextType) {
  Report r;
  Kdsc_TableMethods *m = kdsc_TableMethodsOpen(KTXT_T("BasaltU.dll"), KTXT_T("kdsc_HFA"), 0, &r);
  ASSERT_NE(m, nullptr) << r.Joined();
  EXPECT_EQ(kdsc_TableMethodsSupportTableCreation(m), 1);
  EXPECT_EQ(kdsc_TableMethodsSupportTableUpdate(m), 1);
  EXPECT_EQ(kdsc_TableMethodsSupportColumnCreation(m), 1);
  EXPECT_EQ(kdsc_TableMethodsSupportColumnUpdate(m), 1);
  // Optional functions that the format does not export stay null in the set, so a caller has to
  // test them before use.
  EXPECT_EQ(m->InstanceIsThreadsafe, nullptr);
  ASSERT_NE(m->InstanceSupportsUnicode, nullptr);
  // The answer follows the build: 1 where TChar is the wide type, otherwise 0.
  EXPECT_EQ(m->InstanceSupportsUnicode(), BASALT_TEXT_WIDE ? 1 : 0);
  ASSERT_EQ(m->columnTypeCount, 4);
  const char *types[] = {"integer", "real", "complex", "string"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hfa_test::Narrow(m->columnTypes[i]), types[i]);
  EXPECT_EQ(m->TableRowsAdjustToBinFunction, nullptr);
  // Opening the format under the other library name gives the same pointer, so both names share
  // one method set.
  EXPECT_EQ(m, kdsc_TableMethodsOpen(KTXT_T("Basalt.dll"), KTXT_T("kdsc_HFA"), 0, &r));
}

TEST(HfaFormatMethods, ElementDesignsByColumnType) {
  const struct {
    int type;
    // The integer case passes a width of 5 and expects 0 afterwards, which shows that the width is
    // reset for types other than string. For a string the width is also the stored size: 8
    // characters, 8 bytes.
    int chars;
    int32_t code;      // the item's code with its flags
    int32_t fileSize;  // bytes of one value
    int charsAfter;
  } kCases[] = {
      {KDSC_COLUMN_INTEGER, 5, KMIF_INT, 4, 0},
      {KDSC_COLUMN_REAL, 0, KMIF_DOUBLE, 8, 0},
      {KDSC_COLUMN_COMPLEX, 0, KMIF_DCOMPLEX, 16, 0},
      {KDSC_COLUMN_STRING, 8, KMIF_CHAR | KMIF_FIXED_ARRAY, 8, 8},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.type);
    // The element is both input and output: the call fills in elementDesign and may change
    // maxNumChars. The design then belongs to the test, which destroys it at the end of the case.
    Kdsc_HFAColumnElement element{KTXT_T("col"), c.type, c.chars, nullptr};
    Report r;
    ASSERT_EQ(kdsc_HFAColumnElementDesignCreate(&element, &r), 0) << r.Joined();
    ASSERT_NE(element.elementDesign, nullptr);
    EXPECT_EQ(hfa_test::Narrow(element.elementDesign->name), "col");
    ASSERT_NE(element.elementDesign->items, nullptr);
    EXPECT_EQ(hfa_test::Narrow(element.elementDesign->items->name), "element");
    // The mask removes flags such as the fixed-array mark, so only the basic item type is
    // compared.
    EXPECT_EQ(element.elementDesign->items->type & KMIF_TYPE_MASK, c.code & KMIF_TYPE_MASK);
    EXPECT_EQ(element.elementDesign->fileSize, c.fileSize);
    EXPECT_EQ(element.maxNumChars, c.charsAfter);
    kmif_DesignDestroy(element.elementDesign);
  }
  Kdsc_HFAColumnElement bad{KTXT_T("col"), 9, 0, nullptr};
  Report r;
  EXPECT_EQ(kdsc_HFAColumnElementDesignCreate(&bad, &r), -1);
  EXPECT_TRUE(r.Has("kdsc_HFAColumnElementDesignCreate 9833 Unknown column type 9.")) << r.Joined();
  // The width in bad is still 0, so the type is now known but a string without room for a byte is
  // refused.
  bad.dataType = KDSC_COLUMN_STRING;
  EXPECT_EQ(kdsc_HFAColumnElementDesignCreate(&bad, &r), -1);
  EXPECT_EQ(kdsc_HFAColumnElementDesignCreate(nullptr, &r), -1);
  EXPECT_TRUE(r.Has("kdsc_HFAColumnElementDesignCreate 9789 Bad parms.")) << r.Joined();
}

// ---- Placement ----

TEST_F(HfaTable, PlacementCodesGiveTheNodePathsAndPlaces) {
  // What the codes do, as the child lists show: 0 puts the table in the place of the base node a,
  // 1 after it, 2 before it, 3 makes it a's first child and 4 its last. Codes 0 to 2 therefore
  // give a path beside a, codes 3 and 4 a path below it.
  const struct {
    int code;
    const char *path;                      // the path returned and used
    std::vector<std::string> grpChildren;  // children of :grp afterwards
    std::vector<std::string> aChildren;    // children of the base node afterwards
  } kCases[] = {
      {0, ":grp:t", {"first", "t", "last"}, {}},           {1, ":grp:t", {"first", "a", "t", "last"}, {}},
      {2, ":grp:t", {"first", "t", "a", "last"}, {}},      {3, ":grp:a:t", {"first", "a", "last"}, {"t", "x"}},
      {4, ":grp:a:t", {"first", "a", "last"}, {"x", "t"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.code);
    LogRecorder log;
    ASSERT_NE(khfa_EntrySeek(m_file, KHFA_SEEK_ROOT, nullptr, nullptr), nullptr);
    // Each write makes the new entry the current one, and the next is placed relative to it. The
    // result is grp with the children first, a and last, where a has the child x.
    ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, "grp", "Node"));
    ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, "first", "Node"));
    ASSERT_TRUE(hfa_test::WriteEntry(m_file, 1, "a", "Node"));
    ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, "x", "Node"));
    // Writing x left x current, so a must be current again for last to be placed after a.
    khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":grp:a").c_str(), nullptr);
    ASSERT_TRUE(hfa_test::WriteEntry(m_file, 1, "last", "Node"));

    Report r;
    // The call returns the path and also keeps the placement for the next create on this thread.
    // The create below must therefore follow it with no other create between, or that other one
    // would use up the placement.
    TChar *path = kdsc_HFATableArgsSet(m_file, T(":grp:a").c_str(), T("t").c_str(), c.code, 12, &r);
    ASSERT_NE(path, nullptr) << r.Joined();
    EXPECT_EQ(hfa_test::Narrow(path), c.path);
    void *table = nullptr;
    ASSERT_EQ(kdsc_HFATableCreate(m_file, path, 7, &table), 0);
    ASSERT_NE(table, nullptr);
    kdsc_HFATableClose(table);

    khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":grp").c_str(), nullptr);
    EXPECT_EQ(hfa_test::ChildNames(m_file), c.grpChildren);
    // Codes 0 to 2 say nothing about the children of a, and after code 0 the node a is gone.
    if (c.code >= 3) {
      khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":grp:a").c_str(), nullptr);
      EXPECT_EQ(hfa_test::ChildNames(m_file), c.aChildren);
    }
    int rows = 0;
    ASSERT_EQ(kdsc_HFATableOpen(m_file, path, &rows, &table), 0) << log.Joined();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(rows, 7);
    kdsc_HFATableClose(table);
    // Code -1 finds the table it made and gives its path.
    TChar *found = kdsc_HFATableArgsSet(m_file, nullptr, path, -1, KHFA_SEEK_PATH, &r);
    EXPECT_EQ(hfa_test::Narrow(found), c.path) << r.Joined();
    kmsc_HeapFree(found);
    kmsc_HeapFree(path);
    khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":grp").c_str(), nullptr);
    // Removing the whole group gives the next case an empty start. The check after it is fatal
    // because leftovers would change the child lists that follow.
    khfa_EntryDelete(m_file, nullptr);
    ASSERT_FALSE(Exists(":grp"));
  }
}

TEST_F(HfaTable, ArgsSetRefusesWhatIsNotATableAndNamesThatSplit) {
  ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, "plain", "Node"));
  Report r;
  // Code -1 looks up an existing table, so a node of another type is an error even though the path
  // exists.
  EXPECT_EQ(kdsc_HFATableArgsSet(m_file, nullptr, T(":plain").c_str(), -1, KHFA_SEEK_PATH, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_HFATableArgsSet 7949 plain is not a descriptor table")) << r.Joined();
  // The colon separates the parts of a path, so a name that holds one would point to a different
  // node than the one created.
  EXPECT_EQ(kdsc_HFATableArgsSet(m_file, T(":plain").c_str(), T("a:b").c_str(), 4, 12, &r), nullptr);
  EXPECT_NE(r.Joined().find("holds ':'"), std::string::npos) << r.Joined();
  // Code 0 without a name and codes above 4: nothing, without a report.
  EXPECT_EQ(kdsc_HFATableArgsSet(m_file, T(":plain").c_str(), nullptr, 0, 12, &r), nullptr);
  EXPECT_FALSE(r);
  EXPECT_EQ(kdsc_HFATableArgsSet(m_file, T(":plain").c_str(), T("t").c_str(), 5, 12, &r), nullptr);
  EXPECT_FALSE(r);
}

TEST_F(HfaTable, PendingPlacementIsClearedByAFailedCreateAndTiedToItsFile) {
  ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, "grp", "Node"));
  Report r;
  TChar *path = kdsc_HFATableArgsSet(m_file, T(":grp").c_str(), T("t").c_str(), 4, 12, &r);
  ASSERT_NE(path, nullptr) << r.Joined();
  // This frees the returned text; the placement itself is still pending.
  kmsc_HeapFree(path);
  {
    LogRecorder log;
    void *table = nullptr;
    // A row count of -1 makes the create fail after a placement has been set, which is the case
    // where a stale placement could be left behind.
    EXPECT_EQ(kdsc_HFATableCreate(m_file, T(":grp:t").c_str(), -1, &table), -1);
    EXPECT_EQ(table, nullptr);
  }
  // The next create on this thread goes where its own path says.
  void *table = NewTable(":other", 2);
  kdsc_HFATableClose(table);
  // Had the failed create left its placement pending, this table would have gone to :grp:t
  // instead.
  EXPECT_TRUE(Exists(":other"));
  EXPECT_FALSE(Exists(":grp:t"));

  // A placement set for another file is not applied here.
  Report r2;
  Khfa_File *second = hfa_test::NewOpenFile(m_folder, "second.img", r2);
  ASSERT_NE(second, nullptr) << r2.Joined();
  ASSERT_TRUE(hfa_test::WriteEntry(second, 4, "elsewhere", "Node"));
  // The placement now pending belongs to the second file, while the next create works on the
  // first.
  path = kdsc_HFATableArgsSet(second, T(":elsewhere").c_str(), T("t").c_str(), 4, 12, &r);
  ASSERT_NE(path, nullptr) << r.Joined();
  kmsc_HeapFree(path);
  table = NewTable(":mine", 3);
  kdsc_HFATableClose(table);
  EXPECT_TRUE(Exists(":mine"));
  // ... and it was consumed all the same.
  table = nullptr;
  // A create in the second file itself now follows its own path. If the create in the first file
  // had skipped the placement without clearing it, this table would appear under :elsewhere.
  ASSERT_EQ(kdsc_HFATableCreate(second, T(":direct").c_str(), 1, &table), 0);
  kdsc_HFATableClose(table);
  EXPECT_NE(khfa_EntrySeek(second, KHFA_SEEK_PATH, T(":direct").c_str(), nullptr), nullptr);
  EXPECT_EQ(khfa_EntrySeek(second, KHFA_SEEK_PATH, T(":elsewhere:t").c_str(), nullptr), nullptr);
  EXPECT_EQ(khfa_FileClose(second, &r2), 0);
}

TEST_F(HfaTable, NamesThatSplitAPathAreRefused) {
  void *table = NewTable(":t", 2);
  LogRecorder log;
  void *c = nullptr;
  EXPECT_EQ(kdsc_HFAColumnCreate(table, T("a:b").c_str(), KDSC_COLUMN_INTEGER, 0, &c), -1);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(log.Joined().find("a:b holds ':'"), std::string::npos) << log.Joined();
  c = NewColumn(table, "ok", KDSC_COLUMN_INTEGER);
  kdsc_HFAColumnClose(c);
  // The call takes arrays of non-const text pointers, hence the casts; the literals behind them
  // must not be written to.
  TChar *oldNames[] = {const_cast<TChar *>(KTXT_T("ok"))};
  TChar *newNames[] = {const_cast<TChar *>(KTXT_T(":t"))};
  // Renaming checks the new name as creating does. The old node must still be there after the
  // refusal.
  EXPECT_EQ(kdsc_HFATableColumnNamesSet(table, 1, oldNames, newNames), -1);
  EXPECT_TRUE(Exists(":t:ok"));
  kdsc_HFATableClose(table);
}

// ---- Records and data blocks ----

TEST_F(HfaTable, RecordsAndBlocksHoldTheLittleEndianValues) {
  void *table = NewTable(":t", 3);
  void *ci = NewColumn(table, "i", KDSC_COLUMN_INTEGER);
  void *cr = NewColumn(table, "r", KDSC_COLUMN_REAL);
  void *cc = NewColumn(table, "c", KDSC_COLUMN_COMPLEX);
  // -2 shows the two's complement form, fe ff ff ff, and 0x01020304 shows the byte order, stored
  // as 04 03 02 01.
  int32_t ints[3] = {1, -2, 0x01020304};
  double reals[3] = {1.5, -0.25, 1e300};
  // Three values as pairs of real and imaginary part: (1, 2), (-3, 4.5) and (0, -0.0).
  double complexes[6] = {1, 2, -3, 4.5, 0, -0.0};
  ASSERT_EQ(kdsc_HFAColumnDataWrite(ci, 0, 3, ints), 0);
  ASSERT_EQ(kdsc_HFAColumnDataWrite(cr, 0, 3, reals), 0);
  ASSERT_EQ(kdsc_HFAColumnDataWrite(cc, 0, 3, complexes), 0);

  int rows = 0;
  void *again = nullptr;
  // A second handle is opened while the first is still in use, so the row count is looked up again
  // from the file's node.
  ASSERT_EQ(kdsc_HFATableOpen(m_file, T(":t").c_str(), &rows, &again), 0);
  EXPECT_EQ(rows, 3);
  kdsc_HFATableClose(again);
  int count = 0;
  TChar **names = nullptr;
  ASSERT_EQ(kdsc_HFATableColumnNamesGet(table, &count, &names), 0);
  // Fatal, since names is indexed up to 2 below. The array and each name in it are separate heap
  // blocks that the caller frees.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(hfa_test::Narrow(names[0]), "i");
  EXPECT_EQ(hfa_test::Narrow(names[2]), "c");
  for (int i = 0; i < count; ++i) kmsc_HeapFree(names[i]);
  kmsc_HeapFree(names);

  const Kdsc_Column ri = Record(":t", "i"), rr = Record(":t", "r"), rc = Record(":t", "c");
  EXPECT_EQ(ri.numRows, 3);
  EXPECT_EQ(ri.dataType, KDSC_COLUMN_INTEGER);
  EXPECT_EQ(rr.dataType, KDSC_COLUMN_REAL);
  EXPECT_EQ(rc.dataType, KDSC_COLUMN_COMPLEX);
  EXPECT_EQ(rc.maxNumChars, 0);
  EXPECT_EQ(Hex(Bytes(ri.columnDataPtr, 12)), "01 00 00 00 fe ff ff ff 04 03 02 01 ");
  std::string expected(reinterpret_cast<const char *>(reals), 24);
  EXPECT_EQ(Bytes(rr.columnDataPtr, 24), expected);  // the host is little-endian
  EXPECT_EQ(Bytes(rc.columnDataPtr, 48), std::string(reinterpret_cast<const char *>(complexes), 48));

  int32_t back[3] = {};
  // Start row 1 and count 2 skip the first value, so back[0] is the second one written.
  ASSERT_EQ(kdsc_HFAColumnDataRead(ci, 1, 2, back), 0);
  EXPECT_EQ(back[0], -2);
  EXPECT_EQ(back[1], 0x01020304);
  double cback[6] = {};
  ASSERT_EQ(kdsc_HFAColumnDataRead(cc, 0, 3, cback), 0);
  // Comparing bytes checks the sign of the stored -0.0, which == would treat as equal to 0.0.
  EXPECT_EQ(std::memcmp(cback, complexes, sizeof cback), 0);  // NOLINT(bugprone-suspicious-memory-comparison): bits
  for (void *c : {ci, cr, cc}) kdsc_HFAColumnClose(c);
  kdsc_HFATableClose(table);
}

TEST_F(HfaTable, StringRowsAreUtf8FieldsOfMaxNumCharsBytes) {
  void *table = NewTable(":t", 4);
  void *c = NewColumn(table, "s", KDSC_COLUMN_STRING, 8);
  // Three fields that count differently in bytes: abc leaves five zeros, abcdefgh fills the field
  // with no terminating zero, and the accented text is three characters in five bytes. The fourth
  // value is a null pointer.
  const TString abc = T("abc"), full = T("abcdefgh"), accented = T("\xC3\xA9\xC4\x80z");
  TChar *values[4] = {const_cast<TChar *>(abc.c_str()), const_cast<TChar *>(full.c_str()),
                      const_cast<TChar *>(accented.c_str()), nullptr};
  ASSERT_EQ(kdsc_HFAColumnDataWrite(c, 0, 4, values), 0);
  const Kdsc_Column record = Record(":t", "s");
  EXPECT_EQ(record.maxNumChars, 8);
  EXPECT_EQ(Hex(Bytes(record.columnDataPtr, 32)),
            "61 62 63 00 00 00 00 00 61 62 63 64 65 66 67 68 c3 a9 c4 80 7a 00 00 00 00 00 00 00 00 00 00 00 ");

  TChar *back[4] = {};
  ASSERT_EQ(kdsc_HFAColumnDataRead(c, 0, 4, back), 0);
  EXPECT_EQ(TString(back[0]), abc);
  EXPECT_EQ(TString(back[1]), full);
  EXPECT_EQ(TString(back[2]), accented);
  // A null pointer was stored as eight zeros and comes back as an empty string, so the difference
  // between null and empty is lost. The returned texts are heap blocks of the caller.
  EXPECT_EQ(TString(back[3]), TString());
  for (TChar *v : back) kmsc_HeapFree(v);

  // A value whose UTF-8 form is longer than the field refuses the whole
  // write: no row changes.
  const TString tooLong = T("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), plain = T("zz");
  // Row 0 is acceptable and row 1 is five characters of two bytes, 10 bytes for a field of 8.
  // Putting the good value first shows whether the sizes are checked before the first row is
  // written.
  TChar *refused[2] = {const_cast<TChar *>(plain.c_str()), const_cast<TChar *>(tooLong.c_str())};
  {
    LogRecorder log;
    EXPECT_EQ(kdsc_HFAColumnDataWrite(c, 0, 2, refused), -1);
    EXPECT_NE(log.Joined().find("Value of row 1 is longer than 8 bytes"), std::string::npos) << log.Joined();
  }
  const TString nine = T("abcdefghi");
  TChar *nineChars[1] = {const_cast<TChar *>(nine.c_str())};
  {
    LogRecorder log;
    EXPECT_EQ(kdsc_HFAColumnDataWrite(c, 3, 1, nineChars), -1);
  }
  // Row 0 still holds abc, not zz, so the refused write stored nothing there.
  EXPECT_EQ(Hex(Bytes(record.columnDataPtr, 8)), "61 62 63 00 00 00 00 00 ");
  kdsc_HFAColumnClose(c);
  kdsc_HFATableClose(table);
}

TEST_F(HfaTable, StoredBytesThatAreNotUtf8ReadAsLatinCharacters) {
  void *table = NewTable(":t", 1);
  void *c = NewColumn(table, "s", KDSC_COLUMN_STRING, 4);
  const Kdsc_Column record = Record(":t", "s");
  // 0xE9 announces a three-byte UTF-8 sequence, but b cannot continue it, so the field as a whole
  // is not UTF-8. The byte then reads as the character U+00E9, which is C3 A9 in the expected
  // text.
  const unsigned char raw[4] = {'a', 0xE9, 'b', 0};
  Report r;
  // The bytes are written to the block directly because writing through the column would store
  // valid UTF-8.
  ASSERT_EQ(khfa_FileMIFDataWrite(m_file, record.columnDataPtr, 4, raw, &r), 0) << r.Joined();
  TChar *back[1] = {};
  ASSERT_EQ(kdsc_HFAColumnDataRead(c, 0, 1, back), 0);
  // The literal is split because b is a hexadecimal digit and would otherwise become part of the
  // escape before it.
  EXPECT_EQ(TString(back[0]), T("a\xC3\xA9"
                                "b"));
  kmsc_HeapFree(back[0]);
  kdsc_HFAColumnClose(c);
  kdsc_HFATableClose(table);
}

TEST_F(HfaTable, ZeroRowTableRefusesAColumn) {
  void *table = NewTable(":empty", 0);
  LogRecorder log;
  void *c = nullptr;
  // With no rows there is no block to reserve, and the failed reservation must not leave a column
  // node behind.
  EXPECT_EQ(kdsc_HFAColumnCreate(table, T("x").c_str(), KDSC_COLUMN_REAL, 0, &c), -1);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(log.Joined().find("khfa_NextFreePos failed"), std::string::npos) << log.Joined();
  EXPECT_FALSE(Exists(":empty:x"));
  kdsc_HFATableClose(table);
}

TEST_F(HfaTable, NewColumnsStartAsZeros) {
  // Dirty free space first: a freed block full of ones.
  Report r;
  const uint32_t dirty = khfa_NextFreePos(m_file, 4096, &r);
  ASSERT_NE(dirty, 0u) << r.Joined();
  const std::string ones(4096, '\xff');
  // The block is filled with ones and then given back, so a new column may be placed on it.
  // Without zeroing, its rows would then read as NaN.
  ASSERT_EQ(khfa_FileMIFDataWrite(m_file, dirty, 4096, ones.data(), &r), 0);
  khfa_FreeSpace(m_file, dirty, 4096, &r);
  ASSERT_FALSE(r) << r.Joined();
  void *table = NewTable(":t", 8);
  void *c = NewColumn(table, "r", KDSC_COLUMN_REAL);
  double values[8];
  // Starting from 7.0 makes a read that fills nothing visible, which an array of zeros would hide.
  std::fill(values, values + 8, 7.0);
  ASSERT_EQ(kdsc_HFAColumnDataRead(c, 0, 8, values), 0);
  for (double v : values) EXPECT_EQ(v, 0.0);
  kdsc_HFAColumnClose(c);
  kdsc_HFATableClose(table);
}

// ---- Row counts ----

TEST_F(HfaTable, GrowMovesBlocksWithZeroedRowsAndShrinkKeepsThem) {
  void *table = NewTable(":t", 10);
  void *c = NewColumn(table, "i", KDSC_COLUMN_INTEGER);
  int32_t values[10];
  for (int i = 0; i < 10; ++i) values[i] = 100 + i;
  ASSERT_EQ(kdsc_HFAColumnDataWrite(c, 0, 10, values), 0);
  // The handle is closed before the resize and the column opened again afterwards, so the later
  // reads use the moved block and the new count.
  kdsc_HFAColumnClose(c);
  // Dirty free space that the grown block may take.
  Report r;
  const uint32_t dirty = khfa_NextFreePos(m_file, 4096, &r);
  const std::string ones(4096, '\xff');
  ASSERT_EQ(khfa_FileMIFDataWrite(m_file, dirty, 4096, ones.data(), &r), 0);
  khfa_FreeSpace(m_file, dirty, 4096, &r);

  const uint32_t before = Record(":t", "i").columnDataPtr;
  ASSERT_EQ(kdsc_HFATableRowCountSet(table, 15), 0);
  const Kdsc_Column grown = Record(":t", "i");
  EXPECT_EQ(grown.numRows, 15);
  // Fifteen rows need 60 bytes where the block had 40, so the column moves. The position in its
  // record must change with it.
  EXPECT_NE(grown.columnDataPtr, before);
  int rows = 0;
  void *again = nullptr;
  ASSERT_EQ(kdsc_HFATableOpen(m_file, T(":t").c_str(), &rows, &again), 0);
  EXPECT_EQ(rows, 15);
  kdsc_HFATableClose(again);
  int type = -1, chars = -1;
  ASSERT_EQ(kdsc_HFAColumnOpen(table, T("i").c_str(), &type, &chars, &c), 0);
  int32_t back[15];
  ASSERT_EQ(kdsc_HFAColumnDataRead(c, 0, 15, back), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(back[i], 100 + i);
  // The added rows must read as zero even if the new block lies on the space filled with ones
  // above.
  for (int i = 10; i < 15; ++i) EXPECT_EQ(back[i], 0) << i;

  const int32_t freeBefore = khfa_FileFreeSpaceSize(m_file);
  ASSERT_EQ(kdsc_HFATableRowCountSet(table, 10), 0);
  const Kdsc_Column shrunk = Record(":t", "i");
  EXPECT_EQ(shrunk.numRows, 10);
  EXPECT_EQ(shrunk.columnDataPtr, grown.columnDataPtr);
  // Five rows of four bytes go back to the free space. The block keeps its position, so the first
  // ten rows need no copy.
  EXPECT_EQ(khfa_FileFreeSpaceSize(m_file), freeBefore + 20);
  // The handle opened before the shrink cannot reach past the block.
  {
    LogRecorder log;
    EXPECT_EQ(kdsc_HFAColumnDataRead(c, 10, 1, back), -1);
    // Row 9 exists and row 10 does not: a range that is partly outside is refused as a whole. The
    // handle was opened when there were 15 rows, so the check has to use the present count.
    EXPECT_EQ(kdsc_HFAColumnDataWrite(c, 9, 2, back), -1);
    EXPECT_NE(log.Joined().find("lie outside the column's 10 rows"), std::string::npos) << log.Joined();
  }
  ASSERT_EQ(kdsc_HFAColumnDataRead(c, 0, 10, back), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(back[i], 100 + i);
  kdsc_HFAColumnClose(c);
  kdsc_HFATableClose(table);
  EXPECT_EQ(hfa_test::CheckFile(m_folder, "t.img"), "");
}

TEST_F(HfaTable, ShortColumnOpensOnlyAfterTheRowCountIsSet) {
  void *table = NewTable(":t", 5);
  void *c = NewColumn(table, "r", KDSC_COLUMN_REAL);
  double values[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(kdsc_HFAColumnDataWrite(c, 0, 5, values), 0);
  kdsc_HFAColumnClose(c);
  Kdsc_Column record = Record(":t", "r");
  // The column now claims three rows in a table of five, although its block still holds the five
  // values written above.
  record.numRows = 3;
  WriteRecord(":t", "r", record);
  {
    LogRecorder log;
    c = nullptr;
    EXPECT_EQ(kdsc_HFAColumnOpen(table, T("r").c_str(), nullptr, nullptr, &c), -1);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(log.Joined().find("Column row count is less than table row count"), std::string::npos);
  }
  // Setting the count the table already has is not a no-op: it brings a short column up to the
  // table's rows.
  ASSERT_EQ(kdsc_HFATableRowCountSet(table, 5), 0);
  ASSERT_EQ(kdsc_HFAColumnOpen(table, T("r").c_str(), nullptr, nullptr, &c), 0);
  ASSERT_NE(c, nullptr);
  double back[5];
  ASSERT_EQ(kdsc_HFAColumnDataRead(c, 0, 5, back), 0);
  EXPECT_EQ(back[2], 3.0);
  // Row 3 held 4.0 before the record was changed. It reads as zero because rows past the recorded
  // count are treated as new.
  EXPECT_EQ(back[3], 0.0);
  kdsc_HFAColumnClose(c);
  kdsc_HFATableClose(table);
}

TEST_F(HfaTable, DamagedRecordsAreRefusedBeforeUse) {
  void *table = NewTable(":t", 2);
  kdsc_HFAColumnClose(NewColumn(table, "s", KDSC_COLUMN_STRING, 4));
  const Kdsc_Column good = Record(":t", "s");
  // The record fields are given in the order row count, block position, type and width, starting
  // from the good values. Two rows of width 0x7fffffff would need 4294967294 bytes, more than a
  // signed 32-bit size can hold, so the width has to be refused by itself.
  const struct {
    const char *what;
    Kdsc_Column record;
    const char *message;
  } kCases[] = {
      {"negative rows", {-1, good.columnDataPtr, 3, 4}, "Column row count"},
      {"zero width", {2, good.columnDataPtr, 3, 0}, "maxNumChars invalid for string type"},
      {"huge width", {2, good.columnDataPtr, 3, 0x7fffffff}, "maxNumChars invalid for string type"},
      {"unknown type", {2, good.columnDataPtr, 9, 0}, "Unknown column type 9."},
      {"block past the end", {2, 0x7ffffff0u, 3, 4}, "lies outside the file"},
      {"block in the header", {2, 4, 3, 4}, "lies outside the file"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // The whole record is replaced for each case, so damage from one case does not carry into the
    // next.
    WriteRecord(":t", "s", c.record);
    LogRecorder log;
    void *column = nullptr;
    EXPECT_EQ(kdsc_HFAColumnOpen(table, T("s").c_str(), nullptr, nullptr, &column), -1);
    EXPECT_EQ(column, nullptr);
    EXPECT_NE(log.Joined().find(c.message), std::string::npos) << log.Joined();
  }
  kdsc_HFATableClose(table);
}

// ---- Rename, destroy, times ----

TEST_F(HfaTable, RenameKeepsTheBlock) {
  void *table = NewTable(":t", 2);
  void *c = NewColumn(table, "old", KDSC_COLUMN_INTEGER);
  int32_t values[2] = {5, 6};
  ASSERT_EQ(kdsc_HFAColumnDataWrite(c, 0, 2, values), 0);
  kdsc_HFAColumnClose(c);
  // The block position is kept for comparison: after the rename the node has a new name but the
  // record must point to the same data, with nothing copied.
  const uint32_t block = Record(":t", "old").columnDataPtr;
  TChar *oldNames[] = {const_cast<TChar *>(KTXT_T("old"))};
  TChar *newNames[] = {const_cast<TChar *>(KTXT_T("new"))};
  ASSERT_EQ(kdsc_HFATableColumnNamesSet(table, 1, oldNames, newNames), 0);
  EXPECT_FALSE(Exists(":t:old"));
  EXPECT_EQ(Record(":t", "new").columnDataPtr, block);
  ASSERT_EQ(kdsc_HFAColumnOpen(table, T("new").c_str(), nullptr, nullptr, &c), 0);
  int32_t back[2] = {};
  ASSERT_EQ(kdsc_HFAColumnDataRead(c, 0, 2, back), 0);
  EXPECT_EQ(back[1], 6);
  kdsc_HFAColumnClose(c);
  kdsc_HFATableClose(table);
}

TEST_F(HfaTable, ColumnDestroyDeletesTheNodeThenFreesTheBlock) {
  void *table = NewTable(":t", 16);
  kdsc_HFAColumnClose(NewColumn(table, "a", KDSC_COLUMN_REAL));
  kdsc_HFAColumnClose(NewColumn(table, "b", KDSC_COLUMN_REAL));
  const int32_t freeBefore = khfa_FileFreeSpaceSize(m_file);
  ASSERT_EQ(kdsc_HFAColumnDestroy(table, T("a").c_str()), 0);
  EXPECT_FALSE(Exists(":t:a"));
  EXPECT_TRUE(Exists(":t:b"));
  // Sixteen rows of eight bytes are 128. The comparison is not exact because deleting the node can
  // free space of its own.
  EXPECT_GE(khfa_FileFreeSpaceSize(m_file), freeBefore + 128);
  // Destroying a column that does not exist counts as success.
  EXPECT_EQ(kdsc_HFAColumnDestroy(table, T("missing").c_str()), 0);
  kdsc_HFATableClose(table);
  EXPECT_EQ(hfa_test::CheckFile(m_folder, "t.img"), "");
}

TEST_F(HfaTable, TableDestroyWarnsOncePerDamagedColumnAndDeletesTheNode) {
  void *table = NewTable(":t", 2);
  for (const char *name : {"a", "b", "c"}) kdsc_HFAColumnClose(NewColumn(table, name, KDSC_COLUMN_INTEGER));
  kdsc_HFATableClose(table);
  for (const char *name : {"a", "c"}) {
    Kdsc_Column damaged = Record(":t", name);
    // Type 7 is not a known column type, so columns a and c can no longer be opened, while b stays
    // intact between them.
    damaged.dataType = 7;
    WriteRecord(":t", name, damaged);
  }
  LogRecorder log;
  // The damaged columns bring warnings but do not fail the call, and the table node is deleted
  // with them. The file check at the end confirms that the file is still consistent.
  EXPECT_EQ(kdsc_HFATableDestroy(m_file, T(":t").c_str()), 0);
  EXPECT_FALSE(Exists(":t"));
  int warnings = 0;
  for (const auto &line : log.Lines())
    if (line.find("for deletion") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 2) << log.Joined();
  EXPECT_NE(log.Joined().find("Cannot open column KTXT_LCHAR('a') for deletion"), std::string::npos);
  EXPECT_EQ(kdsc_HFATableDestroy(m_file, T(":t").c_str()), 0);  // missing: silently nothing
  EXPECT_EQ(hfa_test::CheckFile(m_folder, "t.img"), "");
}

TEST_F(HfaTable, WritesSetTheModificationTime) {
  void *table = NewTable(":t", 1);
  void *c = NewColumn(table, "i", KDSC_COLUMN_INTEGER);
  khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":t:i").c_str(), nullptr);
  // An old time is put into the current entry, which the seek above made the column's node, and
  // the write below stores it. A later stamp then stands out clearly from 1000.
  m_file->currentEntry->modTime = 1000;
  ASSERT_NE(khfa_EntryWrite(m_file, 0, nullptr, nullptr, nullptr), nullptr);
  int64_t time = -1;
  ASSERT_EQ(kdsc_HFAColumnModTimeGet(c, &time), 0);
  EXPECT_EQ(time, 1000);
  // The clock the table stamps with (std::time may read a coarser clock
  // that lags it by a tick).
  auto now = [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  const int64_t start = now();
  int32_t value = 3;
  ASSERT_EQ(kdsc_HFAColumnDataWrite(c, 0, 1, &value), 0);
  ASSERT_EQ(kdsc_HFAColumnModTimeGet(c, &time), 0);
  EXPECT_GE(time, start);
  // The time is checked against a span and not one number, because the clock can pass into the
  // next second during the write.
  EXPECT_LE(time, now());
  kdsc_HFAColumnClose(c);
  kdsc_HFATableClose(table);
}

TEST_F(HfaTable, OpeningATableLeavesTheDictionaryUnmarked) {
  kdsc_HFATableClose(NewTable(":t", 3));
  Report r;
  // Creating the table changed the dictionary; the flush stores it and clears the mark. The fatal
  // check below makes sure that a mark seen later comes from the opening.
  khfa_FileFlush(m_file, &r);
  ASSERT_FALSE(r) << r.Joined();
  ASSERT_EQ(m_file->dictionary->changed, 0);
  void *table = nullptr;
  int rows = 0;
  ASSERT_EQ(kdsc_HFATableOpen(m_file, T(":t").c_str(), &rows, &table), 0);
  EXPECT_EQ(m_file->dictionary->changed, 0);
  kdsc_HFATableClose(table);
  // A table that is not there: no handle, no failure.
  ASSERT_EQ(kdsc_HFATableOpen(m_file, T(":none").c_str(), &rows, &table), 0);
  EXPECT_EQ(table, nullptr);
}

TEST_F(HfaTable, DesignsReachTheFileWhenAnOpeningAddedThemUnmarked) {
  ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, "plain", "Node"));
  void *table = nullptr;
  int rows = 0;
  // Opening needs the table designs even where no table is found, and it adds them without marking
  // the dictionary as changed. The create below must still get them written.
  ASSERT_EQ(kdsc_HFATableOpen(m_file, T(":none").c_str(), &rows, &table), 0);
  kdsc_HFATableClose(NewTable(":t", 1));
  Report r;
  ASSERT_EQ(khfa_FileClose(m_file, &r), 0);
  // The file is opened again so that the dictionary comes from the stored file and not from
  // memory. The new handle goes into m_file for TearDown to close.
  m_file = khfa_FileOpen(m_folder.Name("t.img").c_str(), T("r+b").c_str(), Init(), &r);
  ASSERT_NE(m_file, nullptr) << r.Joined();
  EXPECT_NE(kmif_DictionarySearchByName(m_file->dictionary, KTXT_T("Kdsc_Table"), nullptr), nullptr);
  EXPECT_NE(kmif_DictionarySearchByName(m_file->dictionary, KTXT_T("Kdsc_Column"), nullptr), nullptr);
}

// ---- Through the call rule ----

TEST_F(HfaTable, CallsThroughTheMethodSetReachTheFormat) {
  Kdsc_TableMethods *m = kdsc_TableMethodsOpen(KTXT_T("BasaltU.dll"), KTXT_T("kdsc_HFA"), 0, nullptr);
  ASSERT_NE(m, nullptr);
  void *table = nullptr;
  ASSERT_EQ(kdsc_TableMethodsCallTableCreate(m, m_file, KTXT_T(":t"), 2, &table), 0);
  void *c = nullptr;
  ASSERT_EQ(kdsc_TableMethodsCallColumnCreate(m, table, KTXT_T("s"), KDSC_COLUMN_STRING, 6, &c), 0);
  // Five characters in six bytes, which is exactly the field width of the column created above.
  const TString v = T("h\xC3\xA9llo");
  TChar *values[2] = {const_cast<TChar *>(v.c_str()), nullptr};
  ASSERT_EQ(kdsc_TableMethodsCallColumnDataWrite(m, c, 1, 6, 0, 2, values), 0);
  TChar *back[2] = {};
  ASSERT_EQ(kdsc_TableMethodsCallColumnDataRead(m, c, 1, 6, 0, 2, back), 0);
  EXPECT_EQ(TString(back[0]), v);
  // Both rows return heap text, including the one written from a null pointer, so both are freed.
  for (TChar *b : back) kmsc_HeapFree(b);
  EXPECT_EQ(kdsc_TableMethodsCallColumnClose(m, c), 0);
  EXPECT_EQ(kdsc_TableMethodsCallTableClose(m, table), 0);
  EXPECT_EQ(kdsc_TableMethodsCallTableDestroy(m, m_file, KTXT_T(":t")), 0);
  EXPECT_FALSE(Exists(":t"));
}

}  // namespace
