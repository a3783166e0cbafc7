// Table-format method sets built from the test formats: capability levels,
// bare names, one set per (library, prefix), the "not found" reports, the
// thread-unsafe section and the text conversions of the call rule.
#include "kdsc_methods.h"
#include "kmsc.h"
#include "kthr.h"
#include "ktxt.h"
#include "ktxt_string.h"
#include "test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using T = Ktxt_TChar;
using ktxt::TString;

namespace {

std::vector<std::string> g_calls;  // "method:inside" for each probed call

void RecordCall(const char *method) {
  g_calls.push_back(std::string(method) + (kthr_GlobalRecursiveMutexIsLocked() ? ":inside" : ":outside"));
}

std::string FormatPath(const std::string &tag) {
  const char *dir = std::getenv("DSC_TEST_FORMATS");
  return std::string(dir ? dir : ".") + "/fmt_" + tag + ".so";
}

TString ToT(const std::string &s) {
#if BASALT_TEXT_WIDE
  char16_t *w = ktxt_Text_Ascii2Unicode(nullptr, s.c_str(), 0);
  TString out(w);
  kmsc_HeapFree(w);
  return out;
#else
  return s;
#endif
}

// Loads a test format once for the process and installs the hooks before
// the toolkit binds it (the build already calls the format).
void *LoadFormat(const std::string &tag) {
  void *module = ::dlopen(FormatPath(tag).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return nullptr;
  using Hooks = void (*)(void *(*)(size_t), void (*)(void *), void (*)(const char *));
  auto hooks = reinterpret_cast<Hooks>(::dlsym(module, "fmt_Hooks"));
  if (hooks)
    hooks(
        kmsc_HeapMalloc, [](void *p) { kmsc_HeapFree(p); }, RecordCall);
  return module;
}

Kdsc_TableMethods *Open(const std::string &tag, const char *prefix, int flag, ReportHolder &report) {
  if (!LoadFormat(tag)) return nullptr;
  return kdsc_TableMethodsOpen(ToT(FormatPath(tag)).c_str(), prefix ? ToT(prefix).c_str() : nullptr, flag, &report);
}

void FreeNames(T **names, int count) {
  for (int i = 0; i < count; ++i) kmsc_HeapFree(names[i]);
  kmsc_HeapFree(names);
}

TEST(DscMethodSet, CapabilityLevelsClearEverythingAbove) {
  struct Case {
    const char *tag;
    int tableCreation, tableUpdate, columnCreation, columnUpdate;
  };
  const Case cases[] = {
      {"readonly", 0, 0, 0, 0},   {"narrow", 1, 1, 1, 1},
      {"threadsafe", 1, 1, 1, 1}, {"nodestroy", 0, 0, 0, 0},  // level 1 missing: nothing above either
      {"nocreate", 0, 0, 0, 1},                               // level 2 missing: only level 1 stays
      {"notable", 0, 0, 1, 1},                                // level 3 missing: levels 1 and 2 stay
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tag);
    ReportHolder report;
    Kdsc_TableMethods *m = Open(c.tag, "tfmt_", 0, report);
    ASSERT_NE(m, nullptr) << report.Joined();
    EXPECT_EQ(kdsc_TableMethodsSupportTableCreation(m), c.tableCreation);
    EXPECT_EQ(kdsc_TableMethodsSupportTableUpdate(m), c.tableUpdate);
    EXPECT_EQ(kdsc_TableMethodsSupportColumnCreation(m), c.columnCreation);
    EXPECT_EQ(kdsc_TableMethodsSupportColumnUpdate(m), c.columnUpdate);
    EXPECT_EQ(m->TableCreate != nullptr, c.tableCreation == 1);
    EXPECT_EQ(m->ColumnDataWrite != nullptr, c.columnUpdate == 1);
    EXPECT_EQ(m->ColumnDestroy != nullptr, c.columnUpdate == 1);
    EXPECT_NE(m->TableRowCountGet, nullptr);  // the default serves
  }
  EXPECT_EQ(kdsc_TableMethodsSupportTableCreation(nullptr), 0);
  EXPECT_EQ(kdsc_TableMethodsSupportColumnType(nullptr, KTXT_T("integer")), 0);
}

TEST(DscMethodSet, IntegerIsTheOnlyTypeWithoutColumnTypesGet) {
  ReportHolder report;
  Kdsc_TableMethods *readonly = Open("readonly", "tfmt_", 0, report);
  ASSERT_NE(readonly, nullptr) << report.Joined();
  EXPECT_EQ(readonly->columnTypeCount, 1);
  EXPECT_EQ(kdsc_TableMethodsSupportColumnType(readonly, KTXT_T("integer")), 1);
  EXPECT_EQ(kdsc_TableMethodsSupportColumnType(readonly, KTXT_T("real")), 0);
  EXPECT_EQ(kdsc_TableMethodsSupportColumnType(readonly, readonly->columnTypes[0]), 1);

  for (const char *tag : {"narrow", "threadsafe"}) {
    SCOPED_TRACE(tag);
    Kdsc_TableMethods *m = Open(tag, "tfmt_", 0, report);
    ASSERT_NE(m, nullptr) << report.Joined();
    ASSERT_EQ(m->columnTypeCount, 4);
    const char *names[] = {"integer", "real", "complex", "string"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Narrow(m->columnTypes[i]), names[i]);
    EXPECT_EQ(kdsc_TableMethodsSupportColumnType(m, KTXT_T("String")), 0);  // case counts
  }
}

TEST(DscMethodSet, BareNamesOnlyUnderNonZeroFlag) {
  ReportHolder report;
  EXPECT_EQ(Open("bare", "tfmt_", 0, report), nullptr);
  EXPECT_FALSE(report) << report.Joined();
  Kdsc_TableMethods *m = Open("bare", "tfmt_", 1, report);
  ASSERT_NE(m, nullptr) << report.Joined();
  EXPECT_NE(m->ColumnDataRead, nullptr);
  EXPECT_EQ(kdsc_TableMethodsSupportColumnUpdate(m), 0);
  // A library that is no format at all gives NULL without a report.
  EXPECT_EQ(Open("readonly", "nothing_", 0, report), nullptr);
  EXPECT_FALSE(report) << report.Joined();
}

TEST(DscMethodSet, OneSetPerLibraryAndPrefix) {
  ReportHolder report;
  Kdsc_TableMethods *a = Open("narrow", "tfmt_", 0, report);
  Kdsc_TableMethods *b = Open("narrow", "tfmt_", 0, report);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  Kdsc_TableMethods *other = Open("threadsafe", "tfmt_", 0, report);
  EXPECT_NE(other, a);
  kdsc_TableMethodsClose(a);  // does nothing: the set stays
  EXPECT_EQ(Open("narrow", "tfmt_", 0, report), a);
}

TEST(DscMethodSet, MissingRequiredMethodsAreReportedByName) {
  struct Case {
    const char *tag;
    const char *message;
  };
  const Case cases[] = {{"noclose", "Function TableClose not found in "},
                        {"noread", "Function ColumnDataRead not found in "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tag);
    ReportHolder report;
    EXPECT_EQ(Open(c.tag, "tfmt_", 0, report), nullptr);
    ASSERT_TRUE(report);
    const std::string root = report.Root();
    EXPECT_NE(root.find(c.message), std::string::npos) << report.Joined();
    EXPECT_NE(root.find("fmt_" + std::string(c.tag)), std::string::npos) << report.Joined();  // names the set
  }
  // A set built straight from a library handle carries the key as its name.
  ReportHolder report;
  ASSERT_NE(LoadFormat("readonly"), nullptr);
  _kdll_Handle *lib = kdll_Open(ToT(FormatPath("readonly")).c_str(), &report);
  ASSERT_NE(lib, nullptr) << report.Joined();
  Kdsc_TableMethods *built = kdsc_TableMethodsCreate(KTXT_T("key"), lib, KTXT_T("tfmt_"), 0, &report);
  ASSERT_NE(built, nullptr) << report.Joined();
  EXPECT_EQ(Narrow(built->name), "key");
  kdsc_TableMethodsDestroy(built);
  kdll_Close(lib);
}

TEST(DscMethodSet, OwnLibraryIsTheBuiltInNameAndNeverForeignExports) {
  ReportHolder report;
  // This library has no kdsc_HFA format yet in this build of the module,
  // and the test formats' exports never count for it.
  EXPECT_EQ(kdsc_TableMethodsOpen(KTXT_T("BasaltU.dll"), KTXT_T("tfmt_"), 0, &report), nullptr);
  EXPECT_FALSE(report) << report.Joined();
}

TEST(DscMethodSet, ThreadUnsafeSectionUnlessThreadSafe) {
  ReportHolder report;
  Kdsc_TableMethods *narrow = Open("narrow", "tfmt_", 0, report);
  Kdsc_TableMethods *safe = Open("threadsafe", "tfmt_", 0, report);
  ASSERT_NE(narrow, nullptr);
  ASSERT_NE(safe, nullptr);
  for (auto *m : {narrow, safe}) {
    g_calls.clear();
    int rows = 0;
    void *table = nullptr;
    ASSERT_EQ(kdsc_TableMethodsCallTableOpen(m, nullptr, KTXT_T("seed"), &rows, &table), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(rows, 3);
    int64_t time = 0;
    EXPECT_EQ(kdsc_TableMethodsCallColumnModTimeGet(m, nullptr, &time), 0);
    EXPECT_EQ(time, 1234567890);
    EXPECT_EQ(kdsc_TableMethodsCallTableClose(m, table), 0);
    const std::string where = m == safe ? ":outside" : ":inside";
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"TableOpen" + where, "ColumnModTimeGet" + where, "TableClose" + where}));
  }
  EXPECT_FALSE(kthr_GlobalRecursiveMutexIsLocked());
}

// A format whose texts are of the other kind than the build's has them
// converted both ways; one of the same kind gets them unchanged.
class DscCallRuleText : public ::testing::TestWithParam<const char *> {};

TEST_P(DscCallRuleText, NamesAndStringColumnsRoundTrip) {
  ReportHolder report;
  Kdsc_TableMethods *m = Open(GetParam(), "tfmt_", 0, report);
  ASSERT_NE(m, nullptr) << report.Joined();
  const TString tableName = ToT(std::string("t-") + GetParam());
  void *table = nullptr;
  ASSERT_EQ(kdsc_TableMethodsCallTableCreate(m, nullptr, tableName.c_str(), 2, &table), 0);
  ASSERT_NE(table, nullptr);
  const TString colName = ToT("na\xc3\xafve");  // non-ASCII name
  void *column = nullptr;
  ASSERT_EQ(kdsc_TableMethodsCallColumnCreate(m, table, colName.c_str(), 3, 5, &column), 0);
  ASSERT_NE(column, nullptr);

  int count = 0;
  T **names = nullptr;
  ASSERT_EQ(kdsc_TableMethodsCallColumnNamesGet(m, table, &count, &names), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(TString(names[0]), colName);
  FreeNames(names, count);

  // Write: the second text is longer than 5 units and is cut on the way.
  TString v0 = ToT("\xc3\xa9t\xc3\xa9"), v1 = ToT("abcdefgh");
  T *rows[2] = {v0.data(), v1.data()};
  ASSERT_EQ(kdsc_TableMethodsCallColumnDataWrite(m, column, 1, 5, 0, 2, rows), 0);
  T *back[2] = {nullptr, nullptr};
  ASSERT_EQ(kdsc_TableMethodsCallColumnDataRead(m, column, 1, 5, 0, 2, back), 0);
  EXPECT_EQ(TString(back[0]), v0);
  const bool converts = (m->InstanceSupportsUnicode != nullptr) != (BASALT_TEXT_WIDE != 0);
  EXPECT_EQ(Narrow(back[1]), converts ? "abcde" : "abcdefgh");
  kmsc_HeapFree(back[0]);
  kmsc_HeapFree(back[1]);

  // Renaming through converted name arrays.
  TString renamed = ToT("r\xc3\xa9nam\xc3\xa9");
  T *oldNames[1] = {const_cast<T *>(colName.c_str())};
  T *newNames[1] = {renamed.data()};
  ASSERT_EQ(kdsc_TableMethodsCallColumnNamesSet(m, table, 1, oldNames, newNames), 0);
  ASSERT_EQ(kdsc_TableMethodsCallColumnNamesGet(m, table, &count, &names), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(TString(names[0]), renamed);
  FreeNames(names, count);

  EXPECT_EQ(kdsc_TableMethodsCallColumnClose(m, column), 0);
  EXPECT_EQ(kdsc_TableMethodsCallColumnDestroy(m, table, renamed.c_str()), 0);
  EXPECT_EQ(kdsc_TableMethodsCallTableClose(m, table), 0);
  EXPECT_EQ(kdsc_TableMethodsCallTableDestroy(m, nullptr, tableName.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DscCallRuleText, ::testing::Values("narrow", "threadsafe"));

TEST(DscCallRule, ConvertedStringColumnIsCutAtCharacterBoundary) {
  // The seeded column "label" is 4 units wide and holds "abcdef", "a" U+00F1
  // "b" and no text. Read through a converting call, rows are cut to 4
  // units (UTF-16 units in the wide build, bytes at a code-point boundary in
  // the 8-bit build); a row without text reads as an empty text.
  ReportHolder report;
  const char *tag = BASALT_TEXT_WIDE ? "narrow" : "threadsafe";  // the converting one
  Kdsc_TableMethods *m = Open(tag, "tfmt_", 0, report);
  ASSERT_NE(m, nullptr) << report.Joined();
  int rows = 0, type = -1, width = 0;
  void *table = nullptr, *column = nullptr;
  ASSERT_EQ(kdsc_TableMethodsCallTableOpen(m, nullptr, KTXT_T("seed"), &rows, &table), 0);
  ASSERT_EQ(kdsc_TableMethodsCallColumnOpen(m, table, KTXT_T("label"), &type, &width, &column), 0);
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(type, 3);
  struct Case {
    int width;
    const char *row0, *row1;
  };
  // "a" U+00F1 "b" is 3 UTF-16 units but 4 UTF-8 bytes.
  const Case cases[] = {{3, "abc",
                         BASALT_TEXT_WIDE ? "a\xc3\xb1"
                                            "b"
                                          : "a\xc3\xb1"},
                        {2, "ab", BASALT_TEXT_WIDE ? "a\xc3\xb1" : "a"}};
  T *values[3] = {};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_EQ(kdsc_TableMethodsCallColumnDataRead(m, column, 1, c.width, 0, 3, values), 0);
    EXPECT_EQ(Narrow(values[0]), c.row0);
    EXPECT_EQ(Narrow(values[1]), c.row1);
    ASSERT_NE(values[2], nullptr);
    EXPECT_EQ(values[2][0], T(0));
    for (T *&v : values) kmsc_HeapFree(v), v = nullptr;
  }
  kdsc_TableMethodsCallColumnClose(m, column);
  kdsc_TableMethodsCallTableClose(m, table);
}

}  // namespace

namespace {

int g_kindsMade = 0;

void *MakeKind(const Ktxt_TChar *, _kdll_Handle *library, const Ktxt_TChar *prefix, long, Kerr_ErrorReport **err) {
  if (prefix && Narrow(prefix) == "refuse_") {
    std::fesetround(FE_UPWARD);  // left for the boundary to put back
    *err = kerr_CreateErrorReport(KTXT_T("MakeKind"), 1, 2, nullptr, KTXT_T("refused"));
    return nullptr;
  }
  ++g_kindsMade;
  return kdll_FindIfPresent(library, KTXT_T("TableOpen"), prefix, nullptr);
}
void DropKind(void *) {}

TEST(DscBinFunctionManager, OneObjectPerKindAndReportsInTheFrame) {
  ReportHolder report;
  ASSERT_NE(LoadFormat("readonly"), nullptr);
  const TString lib = ToT(FormatPath("readonly"));
  const int before = g_kindsMade;
  void *a = kdsc_BinFunctionMethodsOpenWith(lib.c_str(), KTXT_T("tfmt_"), 0, MakeKind, DropKind, &report);
  ASSERT_NE(a, nullptr) << report.Joined();
  void *b = kdsc_BinFunctionMethodsOpenWith(lib.c_str(), KTXT_T("tfmt_"), 0, MakeKind, DropKind, &report);
  EXPECT_EQ(a, b);
  EXPECT_LE(g_kindsMade - before, 1);  // made at most once per process

  EXPECT_EQ(kdsc_BinFunctionMethodsOpenWith(lib.c_str(), KTXT_T("refuse_"), 0, MakeKind, DropKind, &report), nullptr);
  ASSERT_TRUE(report);
  EXPECT_EQ(report.Root(), "MakeKind 1 refused");
  EXPECT_EQ(Narrow(report.get()->function), "kdsc_BinFunctionMethodsOpen") << report.Joined();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  std::fesetround(FE_TONEAREST);
}

// Closing does nothing: it is the one empty body the toolkit exports under
// the name of every call that does nothing.
TEST(MethodSetClose, IsTheSharedEmptyBody) {
  EXPECT_EQ(reinterpret_cast<void *>(&kdsc_TableMethodsClose), reinterpret_cast<void *>(&kmsc_HeapPrint));
  kdsc_TableMethodsClose(nullptr);
}

}  // namespace
