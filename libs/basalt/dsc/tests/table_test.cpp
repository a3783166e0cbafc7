// Descriptor tables and columns over both back ends: creation and opening
// with their bin functions, row counts, the column lifecycle, time stamps,
// and column data moved through generic arrays and plain buffers.
#include "table_test_support.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>

using namespace table_test;

namespace {

// ---- Tables -----------------------------------------------------------------

TEST_P(TableTest, FewerRowsThanBinsNarrowsACopyAndWarns) {
  // Two bins more than the 10 rows of the tables below, so the function cannot be used as it is.
  Kdsc_BinFunction *bf = kdsc_BinFunctionCreateDirect(0.0, 12, nullptr);
  ASSERT_NE(bf, nullptr);
  // Creating and opening are separate ways in, and both must narrow the bins.
  for (bool create : {true, false}) {
    SCOPED_TRACE(create ? "create" : "open");
    // A new recorder for each pass, so the warning of the first pass cannot satisfy the second.
    LogRecorder log;
    Report r;
    if (!create) {
      // The table to be opened is made without a bin function and closed first; bf then comes in
      // only through the open.
      Kdsc_DescriptorTable *made = Create("open10", 10, nullptr, r);
      ASSERT_NE(made, nullptr) << r.Joined();
      kdsc_TableClose(made, nullptr);
    }
    Kdsc_DescriptorTable *t = create ? Create("t10", 10, bf, r) : Open("open10", bf, r);
    ASSERT_NE(t, nullptr) << r.Joined();
    // The mismatch is no error: the report stays empty and the warning goes to the log.
    EXPECT_FALSE(r) << r.Joined();
    EXPECT_TRUE(Logged(log, "Number of rows in table (10) is less than number of bins in bin function (12)"))
        << log.Joined();
    EXPECT_EQ(kdsc_BinFunctionBinCount(t->binFunction), 10);
    // Narrowing has to work on a copy, because the caller may go on using its function with all 12
    // bins, as the check after the loop confirms.
    EXPECT_NE(t->binFunction, bf);
    EXPECT_EQ(t->rowCount, 10);
    kdsc_TableClose(t, &r);
    EXPECT_FALSE(r) << r.Joined();
  }
  EXPECT_EQ(kdsc_BinFunctionBinCount(bf), 12);  // the caller's stays as it was
  kdsc_BinFunctionDelete(bf, nullptr);
}

TEST_P(TableTest, WithoutABinFunctionATableGetsDirectBinsAndZeroRowsFail) {
  Kdsc_DescriptorTable *t = Table("direct", 7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(kdsc_BinFunctionBinCount(t->binFunction), 7);
  EXPECT_EQ(kdsc_BinFunctionMinLimit(t->binFunction), 0.0);
  Report r;
  // Direct bins are one unit wide and start at 0, so 3.5 falls into bin 3, which covers 3 up to 4.
  EXPECT_EQ(kdsc_BinFunctionApply(t->binFunction, 3.5, &r), 3);

  // With no bin function given, the table needs direct bins, as many as it has rows. Zero bins
  // cannot be made, and that inner failure is what the report shows.
  EXPECT_EQ(Create("empty", 0, nullptr, r), nullptr);
  EXPECT_TRUE(Holds(r, "kdsc_BinFunctionCreateDirect failed")) << r.Joined();
  if (container()) {
    // The failed creation must leave no node in the file.
    EXPECT_EQ(khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":layer:empty").c_str(), nullptr), nullptr);
    // The placement recorded for the failed table does not move the next
    // one made on this thread.
    Kdsc_DescriptorTable *next = kdsc_TableCreateWithMethods(m_file, KTXT_T("BasaltU.dll"), KTXT_T("kdsc_HFA"), 0,
                                                             T(":layer:next").c_str(), 2, nullptr, &r, nullptr);
    ASSERT_NE(next, nullptr) << r.Joined();
    kdsc_TableClose(next, nullptr);
    // The new table sits under its own path, and the failed one's path is still empty.
    EXPECT_NE(khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":layer:next").c_str(), nullptr), nullptr);
    EXPECT_EQ(khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":layer:empty").c_str(), nullptr), nullptr);
  }
}

TEST_P(TableTest, AnUnknownTableIsNullWithoutAReport) {
  Report r;
  // Through the methods: the container's front end reports that no node was
  // found.
  EXPECT_EQ(OpenWithMethods("none", nullptr, r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
}

TEST_P(TableTest, ANonNullOptionsListIsIgnoredWithAWarning) {
  LogRecorder log;
  Report r;
  // What counts is that the address is not null; the warning says the list itself is ignored.
  int options = 0;
  Kdsc_DescriptorTable *t = Create("opts", 3, nullptr, r, &options);
  ASSERT_NE(t, nullptr) << r.Joined() << log.Joined();
  EXPECT_TRUE(Logged(log, "Warning:  Non-null options list ignored")) << log.Joined();
  kdsc_TableClose(t, nullptr);
  // Reopened through the methods, because the container's front end would refuse this table, as
  // shown below.
  t = OpenWithMethods("opts", nullptr, r);
  ASSERT_NE(t, nullptr) << r.Joined();
  EXPECT_EQ(t->rowCount, 3);
  kdsc_TableClose(t, nullptr);
  if (container()) {
    // Made without the front end, the table has no stored bin function,
    // which the container front end needs.
    EXPECT_EQ(Open("opts", nullptr, r), nullptr);
    EXPECT_TRUE(r.Has("kdsc_TableOpen 1232 kdsc_HFATableArgsSet failed")) << r.Joined();
  }
}

TEST_P(TableTest, RowCountsGetAndSet) {
  Kdsc_DescriptorTable *t = Table("rows", 8);
  ASSERT_NE(t, nullptr);
  Report r;
  // Starts at -1, which is no possible count, so a call that leaves the output alone is noticed.
  int count = -1;
  kdsc_TableRowCountGet(t, &count, &r);
  EXPECT_EQ(count, 8) << r.Joined();
  // The container format has no TableRowCountGet: the record's count is
  // the answer; the memory format answers its own.
  t->rowCount = 5;
  // The record now says 5 while the format still has 8 rows, which reveals where the answer comes
  // from.
  kdsc_TableRowCountGet(t, &count, &r);
  EXPECT_EQ(count, container() ? 5 : 8) << r.Joined();
  // Put back so that the record and the format agree again before the row count is really changed.
  t->rowCount = 8;

  // Shrinking from 8 to 4 rows also narrows the bin function to 4 bins, since there may not be
  // more bins than rows.
  kdsc_TableRowCountSet(t, 4, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(t->rowCount, 4);
  EXPECT_EQ(kdsc_BinFunctionBinCount(t->binFunction), 4);
  kdsc_TableRowCountSet(t, 9, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(t->rowCount, 9);
  EXPECT_EQ(kdsc_BinFunctionBinCount(t->binFunction), 4);  // growing leaves the bins alone

  kdsc_TableRowCountGet(t, nullptr, &r);
  EXPECT_TRUE(r.Has("kdsc_TableRowCountGet 1303 Count pointer is NULL")) << r.Joined();
  // With no table the count is still written, as 0, so the caller is not left with the value of an
  // earlier call.
  kdsc_TableRowCountGet(nullptr, &count, &r);
  EXPECT_TRUE(r.Has("kdsc_TableRowCountGet 1308 Table pointer is NULL")) << r.Joined();
  EXPECT_EQ(count, 0);
  kdsc_TableRowCountSet(nullptr, 3, &r);
  EXPECT_TRUE(r.Has("kdsc_TableRowCountSet 1789 Table pointer is NULL")) << r.Joined();
}

TEST_P(TableTest, ATableSurvivesReopeningWithItsBinFunction) {
  // Five bins for 6 rows are allowed and not narrowed. The differing numbers also tell a stored
  // function (5 bins) from a default one (6 bins) after reopening.
  Kdsc_BinFunction *bf = kdsc_BinFunctionCreateLinear(0.0, 100.0, 5, nullptr);
  ASSERT_NE(bf, nullptr);
  Report r;
  Kdsc_DescriptorTable *t = Create("kept", 6, bf, r);
  ASSERT_NE(t, nullptr) << r.Joined();
  kdsc_TableClose(t, nullptr);
  // No bin function is passed, so whatever the table has now was either stored with it or made by
  // default.
  t = Open("kept", nullptr, r);
  ASSERT_NE(t, nullptr) << r.Joined();
  EXPECT_EQ(t->rowCount, 6);
  // The name in the record is the full path the back end uses, not the short name.
  EXPECT_EQ(Narrow(t->name), Path("kept"));
  if (container()) {
    EXPECT_EQ(t->file, m_file);
    EXPECT_EQ(kdsc_BinFunctionIsSame(t->binFunction, bf), 1);  // the stored one
  } else {
    EXPECT_EQ(t->file, nullptr);
    EXPECT_EQ(kdsc_BinFunctionBinCount(t->binFunction), 6);  // a memory table keeps none: Direct
  }
  kdsc_TableClose(t, nullptr);
  kdsc_BinFunctionDelete(bf, nullptr);
}

TEST_P(TableTest, DestroyingATableRemovesIt) {
  Report r;
  Kdsc_DescriptorTable *t = Create("gone", 2, nullptr, r);
  ASSERT_NE(t, nullptr) << r.Joined();
  // The record is closed before the table behind it is removed.
  kdsc_TableClose(t, nullptr);
  // A container table is removed through its file. A memory table has no file and is named by its
  // library, method prefix and table name.
  if (container()) kdsc_TableRemove(m_file, T(":layer:gone").c_str(), &r);
  else kdsc_TableDestroyWithMethods(nullptr, MemLibrary().c_str(), KTXT_T("mem_"), 0, KTXT_T("gone"));
  EXPECT_FALSE(r) << r.Joined();
  // Null together with an empty report is the answer for an unknown table, so the removal is
  // complete.
  EXPECT_EQ(OpenWithMethods("gone", nullptr, r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
}

TEST_P(TableTest, ArgumentsAreChecked) {
  Report r;
  // The two back ends enter through different functions: the container's front end checks the name
  // itself, while for the memory format the check in the methods call answers.
  EXPECT_EQ(Create("", 3, nullptr, r), nullptr);
  EXPECT_TRUE(
      r.Has(container() ? "kdsc_TableCreate 893 NULL table name" : "kdsc_TableCreateWithMethods 706 NULL table name"))
      << r.Joined();
  EXPECT_EQ(kdsc_TableCreate(nullptr, nullptr, KTXT_T("t"), 4, 3, nullptr, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_TableCreate 891 File pointer is NULL")) << r.Joined();
  EXPECT_EQ(kdsc_TableOpen(nullptr, nullptr, KTXT_T("t"), KHFA_SEEK_PATH, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_TableOpen 1219 File pointer is NULL")) << r.Joined();
  kdsc_TableRemove(nullptr, KTXT_T("t"), &r);
  EXPECT_TRUE(r.Has("kdsc_TableRemove 2141 File pointer is NULL")) << r.Joined();
  EXPECT_EQ(kdsc_TableListColumns(nullptr, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_TableListColumns 1855 Table pointer is NULL")) << r.Joined();
  // 0.0 is also the valid answer for a table without columns, so only the report tells the two
  // apart.
  EXPECT_EQ(kdsc_TableModTimeGet(nullptr, &r), 0.0);
  EXPECT_TRUE(r.Has("kdsc_TableModTimeGet 1927 Args")) << r.Joined();
  // The methods come from a library, so one that cannot be loaded makes the creation fail before
  // there is any table.
  EXPECT_EQ(kdsc_TableCreateWithMethods(nullptr, KTXT_T("no-such-library.so"), KTXT_T("x_"), 0, KTXT_T("t"), 3, nullptr,
                                        &r, nullptr),
            nullptr);
  EXPECT_TRUE(Holds(r, "kdsc_TableCreateWithMethods 725 kdsc_TableMethodsOpen failed")) << r.Joined();
  // Closing null is accepted silently, unlike the other calls here, so cleanup code needs no check
  // of its own.
  kdsc_TableClose(nullptr, &r);
  EXPECT_FALSE(r);
}

// ---- Columns ----------------------------------------------------------------

TEST_P(TableTest, StringColumnsNeedAWidthAndOtherTypesDropIt) {
  Kdsc_DescriptorTable *t = Table("types", 3);
  ASSERT_NE(t, nullptr);
  Report r;
  // A string column needs a width above 0. The refusal leaves nothing behind, and the loop below
  // can then use the name s.
  EXPECT_EQ(kdsc_ColumnCreate(t, KTXT_T("s"), KDSC_COLUMN_STRING, 0, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_ColumnCreate 6057 maxNumChars invalid for string type")) << r.Joined();
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("s"), &r), KMSC_FALSE);

  // chars is the width asked for and storedChars the width kept: 40 for a real column becomes 0,
  // while 6 for a string column stays 6.
  struct Case {
    const char *name;
    int type, chars, storedChars;
  } cases[] = {{"i", KDSC_COLUMN_INTEGER, 5, 0},
               {"r", KDSC_COLUMN_REAL, 40, 0},
               {"c", KDSC_COLUMN_COMPLEX, 0, 0},
               {"s", KDSC_COLUMN_STRING, 6, 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Kdsc_DescriptorColumn *col = Column(t, c.name, c.type, c.chars);
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->dataType, c.type);
    EXPECT_EQ(col->maxNumChars, c.storedChars);
    EXPECT_EQ(col->rowCount, 3);
    EXPECT_EQ(col->table, t);
    EXPECT_NE(col->elementDesign, nullptr);
    EXPECT_EQ(kdsc_TableSupportsColumnType(t, c.type), 1);
    // Reopened, the column has the same type and width.
    Kdsc_DescriptorColumn *again = kdsc_ColumnOpen(t, T(c.name).c_str(), &r);
    // This is a second record of a column that is still open through col. It is closed by hand,
    // apart from the first.
    ASSERT_NE(again, nullptr) << r.Joined();
    EXPECT_EQ(again->dataType, c.type);
    EXPECT_EQ(again->maxNumChars, c.storedChars);
    kdsc_ColumnClose(again, &r);
    EXPECT_FALSE(r) << r.Joined();
  }
  // All four column types were accepted in the loop, so 4 is none of them. This query just answers
  // 0, even for a null table, where creating a column of an invalid type gives a report.
  EXPECT_EQ(kdsc_TableSupportsColumnType(t, 4), 0);
  EXPECT_EQ(kdsc_TableSupportsColumnType(nullptr, 0), 0);
  EXPECT_EQ(kdsc_ColumnCreate(t, KTXT_T("bad"), 7, 0, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_ColumnCreate 6080 Invalid column type")) << r.Joined();
}

TEST_P(TableTest, NewColumnsStartAtZeroOrWithoutText) {
  Kdsc_DescriptorTable *t = Table("zero", 4);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *real = Column(t, "r", KDSC_COLUMN_REAL);
  Kdsc_DescriptorColumn *text = Column(t, "s", KDSC_COLUMN_STRING, 3);
  ASSERT_TRUE(real && text);
  Array values(4, KGDA_TYPE_F64), texts(4, KGDA_TYPE_STRING);
  // The destinations start with 9.0 and a text, so a read that delivered nothing could not pass
  // for zeros or missing texts.
  for (int i = 0; i < 4; ++i) values.at<double>(i) = 9.0, texts.SetText(i, "old");
  Report r;
  kdsc_ColumnRead(real, 0, 4, values.get(), &r);
  kdsc_ColumnRead(text, 0, 4, texts.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(values.at<double>(i), 0.0);
    // No text or an empty one: the container stores both as zero bytes,
    // and the call rule gives a converted format's missing text as empty.
    EXPECT_TRUE(texts.Text(i) == "" || texts.Text(i) == "<none>") << texts.Text(i);
  }
}

TEST_P(TableTest, DuplicateNamesAreRefusedAndNamesAreCaseSensitive) {
  Kdsc_DescriptorTable *t = Table("dup", 2);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(Column(t, "Name", KDSC_COLUMN_INTEGER), nullptr);
  Report r;
  // The name alone decides: asking for another type does not get around the existing column.
  EXPECT_EQ(kdsc_ColumnCreate(t, KTXT_T("Name"), KDSC_COLUMN_REAL, 0, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_ColumnCreate 6051 A column with name Name already exists in table " + Path("dup")))
      << r.Joined();
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("Name"), &r), KMSC_TRUE);
  // These two checks come while only Name exists, so a lookup that ignored case would find it
  // here.
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("name"), &r), KMSC_FALSE);
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("NAME"), &r), KMSC_FALSE);
  EXPECT_FALSE(r) << r.Joined();
  // A name differing only in case is another column.
  EXPECT_NE(Column(t, "name", KDSC_COLUMN_REAL), nullptr);
  _kstr_StringList *names = kdsc_TableListColumns(t, &r);
  ASSERT_NE(names, nullptr) << r.Joined();
  // Both spellings are listed, in the order the columns were made.
  ASSERT_EQ(names->count, 2);
  EXPECT_EQ(Narrow(names->strings[0]), "Name");
  EXPECT_EQ(Narrow(names->strings[1]), "name");
  // The list belongs to the caller, who has to delete it.
  kstr_StringListDelete(names, nullptr);
}

TEST_P(TableTest, OpeningMissingColumns) {
  Kdsc_DescriptorTable *t = Table("open", 2);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(Column(t, "here", KDSC_COLUMN_INTEGER), nullptr);
  Report r;
  // The two ways to open differ for a missing column: this one gives null silently, while
  // kdsc_ColumnOpen treats it as an error.
  EXPECT_EQ(kdsc_ColumnOpenIfPresent(t, KTXT_T("absent"), &r, nullptr), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(kdsc_ColumnOpen(t, KTXT_T("absent"), &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_ColumnOpen 6381 Column absent does not exist")) << r.Joined();
  // The report names kdsc_ColumnOpenIfPresent although kdsc_ColumnOpen was called: the plain open
  // works through the other one and passes its error on.
  EXPECT_EQ(kdsc_ColumnOpen(t, KTXT_T(""), &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_ColumnOpenIfPresent 6236 Args")) << r.Joined();

  // A reserved argument: with a slot the warning stays there and the call
  // gives NULL; without one the warning is printed and the column opened.
  int reserved = 0;
  EXPECT_EQ(kdsc_ColumnOpenIfPresent(t, KTXT_T("here"), &r, &reserved), nullptr);
  ASSERT_TRUE(r);
  // A warning in the report slot has severity 1, but the result is null all the same, so callers
  // cannot take a warning to mean that they got a column.
  EXPECT_EQ(r.get()->severity, 1);
  EXPECT_TRUE(r.Has("kdsc_ColumnOpenIfPresent 6229 Non-null argument list ignored")) << r.Joined();
  // The recorder has to exist before the call, since without a slot the warning goes to the log.
  LogRecorder log;
  Kdsc_DescriptorColumn *c = Keep(kdsc_ColumnOpenIfPresent(t, KTXT_T("here"), nullptr, &reserved));
  EXPECT_NE(c, nullptr);
  EXPECT_TRUE(Logged(log, "Non-null argument list ignored")) << log.Joined();
}

TEST_P(TableTest, RemovingColumns) {
  Kdsc_DescriptorTable *t = Table("rm", 2);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *c = Column(t, "x", KDSC_COLUMN_REAL);
  ASSERT_NE(c, nullptr);
  kdsc_ColumnClose(c, nullptr);
  // Columns and tables obtained through Column or Table are passed to Forget once they are closed
  // by hand; those from Create are closed without it.
  Forget(c);
  Report r;
  // Removing a column that is not there is no error, so callers need not look first. A null table
  // or an empty name is refused.
  kdsc_ColumnRemove(t, KTXT_T("missing"), &r);
  EXPECT_FALSE(r) << r.Joined();
  kdsc_ColumnRemove(t, KTXT_T("x"), &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("x"), &r), KMSC_FALSE);
  kdsc_ColumnRemove(nullptr, KTXT_T("x"), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnRemove 7150 NULL table")) << r.Joined();
  kdsc_ColumnRemove(t, KTXT_T(""), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnRemove 7153 NULL column name")) << r.Joined();
}

TEST_P(TableTest, ARenamedColumnKeepsItsPointer) {
  Kdsc_DescriptorTable *t = Table("ren", 3);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *c = Column(t, "before", KDSC_COLUMN_INTEGER);
  ASSERT_NE(c, nullptr);
  Array values(3, KGDA_TYPE_S32);
  // Rows hold 10, 20 and 30, which must still be there under the new name.
  for (int i = 0; i < 3; ++i) values.at<int32_t>(i) = 10 * (i + 1);
  Report r;
  kdsc_ColumnWrite(c, 0, 3, values.get(), &r);
  ASSERT_FALSE(r) << r.Joined();

  // The record is changed in place: c keeps its address and type, gets the new name and goes on
  // reading and writing.
  kdsc_ColumnChangeName(c, KTXT_T("after"), &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(Narrow(c->name), "after");
  EXPECT_EQ(c->dataType, KDSC_COLUMN_INTEGER);
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("after"), &r), KMSC_TRUE);
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("before"), &r), KMSC_FALSE);
  Array back(3, KGDA_TYPE_S32);
  kdsc_ColumnRead(c, 0, 3, back.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.at<int32_t>(i), 10 * (i + 1));
  // Writing through the same pointer reaches the renamed column.
  values.at<int32_t>(0) = -7;  // element 0 goes to row 1
  // The first argument after the column is the table row, while the source is read from its start.
  // The column then holds 10, -7, 30.
  kdsc_ColumnWrite(c, 1, 1, values.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  {
    // A second record, opened by the new name, shows that the write reached the stored column and
    // not just the old record. The block ends its life before the last call on c.
    KdscColumn fresh(kdsc_ColumnOpen(t, KTXT_T("after"), &r));  // closed by its holder
    ASSERT_NE(fresh.column, nullptr) << r.Joined();
    kdsc_ColumnRead(fresh.column, 0, 3, back.get(), &r);
    EXPECT_EQ(back.at<int32_t>(1), -7);
  }

  kdsc_ColumnChangeName(c, KTXT_T(""), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnChangeName 6978 Args")) << r.Joined();
}

TEST_P(TableTest, TimeStamps) {
  Kdsc_DescriptorTable *t = Table("time", 2);
  ASSERT_NE(t, nullptr);
  Report r;
  // A table has no time of its own here; it takes the latest of its columns, and without columns
  // this is 0.0.
  EXPECT_EQ(kdsc_TableModTimeGet(t, &r), 0.0);  // no columns
  EXPECT_FALSE(r) << r.Joined();
  // The memory format's clock is set by hand before each creation, because making a column stamps
  // it. Column a gets 1000 and b gets 3000.
  if (!container()) MemFormat::Get().setNow(1000);
  Kdsc_DescriptorColumn *a = Column(t, "a", KDSC_COLUMN_INTEGER);
  if (!container()) MemFormat::Get().setNow(3000);
  Kdsc_DescriptorColumn *b = Column(t, "b", KDSC_COLUMN_INTEGER);
  ASSERT_TRUE(a && b);
  const double ta = kdsc_ColumnGetTimeStamp(a, &r);
  const double tb = kdsc_ColumnGetTimeStamp(b, &r);
  EXPECT_FALSE(r) << r.Joined();
  if (container()) {
    // The container stamps writes with the clock.
    const double now = static_cast<double>(std::time(nullptr));
    // Real clock times allow only a window. The second added on the upper side covers time()
    // dropping fractions: a stamp of 100.7 may meet a now of 100.
    EXPECT_GT(ta, now - 600);
    EXPECT_LE(ta, now + 1);
  } else {
    EXPECT_EQ(ta, 1000.0);
    EXPECT_EQ(tb, 3000.0);
  }
  // With the memory format this is 3000, the later of the two columns.
  EXPECT_EQ(kdsc_TableModTimeGet(t, &r), std::max(ta, tb));
  if (container()) {
    // A stored time beyond any 64-bit count, or not a number, is no time.
    for (double stored : {1e300, -1e300, std::nan("")}) {
      SCOPED_TRACE(stored);
      // The seek makes the column's node the current entry, which the next lines change and write
      // back. If it failed, they would alter some other entry.
      ASSERT_NE(khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":layer:time:a").c_str(), nullptr), nullptr);
      m_file->currentEntry->modTime = stored;
      ASSERT_NE(khfa_EntryWrite(m_file, KHFA_WRITE_REWRITE, nullptr, nullptr, &r), nullptr) << r.Joined();
      // An unusable stored time reads as 0.0 and gives no error, so one odd node does not stop a
      // query.
      EXPECT_EQ(kdsc_ColumnGetTimeStamp(a, &r), 0.0);
      EXPECT_FALSE(r) << r.Joined();
      // Column a now counts as 0, so the table's time falls back to that of b.
      EXPECT_EQ(kdsc_TableModTimeGet(t, &r), tb);
    }
  }
  EXPECT_EQ(kdsc_ColumnGetTimeStamp(nullptr, &r), 0.0);
  EXPECT_TRUE(r.Has("kdsc_ColumnGetTimeStamp 6712 Args")) << r.Joined();
}

// ---- Column data ------------------------------------------------------------

TEST_P(TableTest, ReadingIsCutToTheDestinationAndRangesAreChecked) {
  Kdsc_DescriptorTable *t = Table("range", 100);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *c = Column(t, "v", KDSC_COLUMN_INTEGER);
  ASSERT_NE(c, nullptr);
  Array all(100, KGDA_TYPE_S32);
  // Row i holds 3 * i, so a value tells which row it came from.
  for (int i = 0; i < 100; ++i) all.at<int32_t>(i) = i * 3;
  Report r;
  kdsc_ColumnWrite(c, 0, 100, all.get(), &r);
  ASSERT_FALSE(r) << r.Joined();

  Array sixty(60, KGDA_TYPE_S32);
  // 100 rows are asked for but the array has room for 60: rows 0 to 59 are delivered, and the
  // shorter result is not reported. Callers have to know the size of their array.
  kdsc_ColumnRead(c, 0, 100, sixty.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  for (int i = 0; i < 60; ++i) ASSERT_EQ(sixty.at<int32_t>(i), i * 3);

  // The last row in the message is first + count - 1: 90 + 20 - 1 = 109, and for the negative
  // count 5 - 1 - 1 = 3.
  struct Case {
    int first, count;
    const char *line;
  } cases[] = {{90, 20, "kdsc_ColumnRead 6521 Invalid range of row numbers specified:  90 - 109"},
               {-1, 2, "kdsc_ColumnRead 6521 Invalid range of row numbers specified:  -1 - 0"},
               {99, 2, "kdsc_ColumnRead 6521 Invalid range of row numbers specified:  99 - 100"},
               {5, -1, "kdsc_ColumnRead 6521 Invalid range of row numbers specified:  5 - 3"}};
  for (const auto &k : cases) {
    // The array has room for 100 rows, so none of these runs is shortened by the destination's
    // size and the range itself is what fails.
    kdsc_ColumnRead(c, k.first, k.count, all.get(), &r);
    EXPECT_TRUE(r.Has(k.line)) << r.Joined();
  }
  // Writing checks the source's size before the range.
  Array four(4, KGDA_TYPE_S32);
  // Both checks would fail here, with 5 rows from a source of 4 and a run that ends at row 102.
  // The size is the one reported.
  kdsc_ColumnWrite(c, 98, 5, four.get(), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnWrite 6790 Not enough data in columnData to write 5 rows")) << r.Joined();
  // Now the source suffices, and rows 98 to 101 run past the last row, 99. A write is refused as a
  // whole and not cut as a read is.
  kdsc_ColumnWrite(c, 98, 4, four.get(), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnWrite 6799 Invalid range of row numbers specified:  98 - 101")) << r.Joined();
  // Nothing was changed by the refused calls; an empty run is no error.
  kdsc_ColumnRead(c, 0, 0, all.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  // Rows 95 to 99 land in elements 0 to 4, as reading fills the array from its start. Element 4 is
  // therefore row 99, with 297.
  kdsc_ColumnRead(c, 95, 5, all.get(), &r);
  EXPECT_EQ(all.at<int32_t>(4), 99 * 3);
  kdsc_ColumnRead(nullptr, 0, 1, all.get(), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnRead 6507 Args")) << r.Joined();
  kdsc_ColumnWrite(c, 0, 1, nullptr, &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnWrite 6782 Args")) << r.Joined();
}

TEST_P(TableTest, ValuesAreConvertedAsTheConvertersMakeThem) {
  Kdsc_DescriptorTable *t = Table("conv", 6);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *real = Column(t, "r", KDSC_COLUMN_REAL);
  Kdsc_DescriptorColumn *complex = Column(t, "c", KDSC_COLUMN_COMPLEX);
  ASSERT_TRUE(real && complex);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The values cover halves of both signs, numbers beyond the 32-bit range on both sides, one that
  // is not a number, and one just below a half.
  const double reals[6] = {1.5, -2.5, 1e10, nan, -1e12, 2.49};
  Array source(6, KGDA_TYPE_F64);
  for (int i = 0; i < 6; ++i) source.at<double>(i) = reals[i];
  Report r;
  kdsc_ColumnWrite(real, 0, 6, source.get(), &r);
  ASSERT_FALSE(r) << r.Joined();

  // The table is indexed first by the type converted from and then by the type converted to.
  const Kgda_ConvertFunction *const *convert = kmsc_AddressOf_kgda_Convert();
  for (Kgda_PixelType to : {KGDA_TYPE_S32, KGDA_TYPE_U8, KGDA_TYPE_S16, KGDA_TYPE_F32, KGDA_TYPE_C64}) {
    SCOPED_TRACE(to);
    Array got(6, to), expected(6, to);
    kdsc_ColumnRead(real, 0, 6, got.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    // The expected values come from running the converter directly on the source, so the column
    // read must add no rule of its own.
    convert[KGDA_TYPE_F64][to](source.get()->data, expected.get()->data, 6);
    // Bytes are compared because a value that is not a number never equals itself, so comparing
    // the f32 results with == would fail even when they are identical.
    EXPECT_EQ(std::memcmp(got.get()->data, expected.get()->data, size_t{6} * got.get()->numbytes), 0);
  }
  Array s32(6, KGDA_TYPE_S32);
  kdsc_ColumnRead(real, 0, 6, s32.get(), &r);
  // Halves round away from zero, so 1.5 gives 2 and -2.5 gives -3. Numbers out of range stop at
  // the nearest limit, and one that is not a number becomes the largest integer.
  EXPECT_EQ(s32.at<int32_t>(0), 2);
  EXPECT_EQ(s32.at<int32_t>(1), -3);
  EXPECT_EQ(s32.at<int32_t>(2), INT32_MAX);
  EXPECT_EQ(s32.at<int32_t>(3), INT32_MAX);
  EXPECT_EQ(s32.at<int32_t>(4), INT32_MIN);

  // Integers written into a complex column become real parts; read back
  // into u8 they count by their modulus.
  Array ints(6, KGDA_TYPE_S16);
  for (int i = 0; i < 6; ++i) ints.at<int16_t>(i) = static_cast<int16_t>(-100 * i);
  kdsc_ColumnWrite(complex, 0, 6, ints.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  Array c128(6, KGDA_TYPE_C128), u8(6, KGDA_TYPE_U8);
  kdsc_ColumnRead(complex, 0, 6, c128.get(), &r);
  kdsc_ColumnRead(complex, 0, 6, u8.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  for (int i = 0; i < 6; ++i) {
    // Each complex value is two doubles, the real part at 2 * i and the imaginary part at 2 * i +
    // 1. For i = 0 the expected value is a negative zero, which compares equal to 0.0.
    EXPECT_EQ(reinterpret_cast<double *>(c128.get()->data)[2 * ptrdiff_t{i}], -100.0 * i);
    EXPECT_EQ(reinterpret_cast<double *>(c128.get()->data)[2 * i + 1], 0.0);
    // The modulus drops the sign, so -100 and -200 give 100 and 200. From -300 on the result stops
    // at 255 and does not wrap around.
    EXPECT_EQ(u8.at<uint8_t>(i), std::min(255, 100 * i));
  }
}

TEST_P(TableTest, TextsTravelAndStringDestinationsAreFreedFirst) {
  Kdsc_DescriptorTable *t = Table("text", 3);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *c = Column(t, "s", KDSC_COLUMN_STRING, 8);
  ASSERT_NE(c, nullptr);
  Array in(3, KGDA_TYPE_STRING);
  in.SetText(0, "alpha");
  in.SetText(1, "b");
  in.SetText(2, "gamma");
  Report r;
  kdsc_ColumnWrite(c, 0, 3, in.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  Array out(3, KGDA_TYPE_STRING);
  // The destination already owns texts. The read replaces the pointers, so it has to free these
  // first or they would leak.
  for (int i = 0; i < 3; ++i) out.SetText(i, "stale text to be freed");
  kdsc_ColumnRead(c, 0, 3, out.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(out.Text(0), "alpha");
  EXPECT_EQ(out.Text(1), "b");
  EXPECT_EQ(out.Text(2), "gamma");
}

TEST_P(TableTest, StringsAndNumbersDoNotConvert) {
  Kdsc_DescriptorTable *t = Table("refuse", 2);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *text = Column(t, "s", KDSC_COLUMN_STRING, 4);
  Kdsc_DescriptorColumn *number = Column(t, "n", KDSC_COLUMN_INTEGER);
  ASSERT_TRUE(text && number);
  Array texts(2, KGDA_TYPE_STRING), numbers(2, KGDA_TYPE_F64);
  // Only element 0 gets a text; the other row is written without one.
  texts.SetText(0, "ab");
  numbers.at<double>(0) = 4.0;
  Report r;
  kdsc_ColumnWrite(text, 0, 2, texts.get(), &r);
  ASSERT_FALSE(r) << r.Joined();

  // The message gives the types in the direction of the data: a read goes from the column's type
  // to the array's, and a write the other way round.
  kdsc_ColumnRead(text, 0, 2, numbers.get(), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnRead 6524 No conversion from string values to f64 values")) << r.Joined();
  // The refusal comes before the destination is touched.
  EXPECT_EQ(numbers.at<double>(0), 4.0);  // untouched
  kdsc_ColumnWrite(text, 0, 2, numbers.get(), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnWrite 6802 No conversion from f64 values to string values")) << r.Joined();
  kdsc_ColumnRead(number, 0, 2, texts.get(), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnRead 6524 No conversion from s32 values to string values")) << r.Joined();
  // This matters more for strings, whose old texts are freed by a successful read: a refused one
  // must leave them in place.
  EXPECT_EQ(texts.Text(0), "ab");  // untouched
  kdsc_ColumnWrite(number, 0, 2, texts.get(), &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnWrite 6802 No conversion from string values to s32 values")) << r.Joined();
  // The column kept its text.
  Array back(2, KGDA_TYPE_STRING);
  kdsc_ColumnRead(text, 0, 2, back.get(), &r);
  EXPECT_EQ(back.Text(0), "ab");
}

TEST_P(TableTest, PlainBufferForms) {
  Kdsc_DescriptorTable *t = Table("old", 3);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *real = Column(t, "r", KDSC_COLUMN_REAL);
  Kdsc_DescriptorColumn *text = Column(t, "s", KDSC_COLUMN_STRING, 4);
  ASSERT_TRUE(real && text);
  Report r;
  double numbers[3] = {0.25, -8.0, 1e300};
  // The plain form takes no type and no size. The buffer must hold values of the column's own
  // type, here double, and be long enough for all the rows asked for.
  kdsc_ColumnWriteOld(real, 0, 3, numbers, &r);
  ASSERT_FALSE(r) << r.Joined();
  double back[3] = {};
  kdsc_ColumnReadOld(real, 0, 3, back, &r);
  ASSERT_FALSE(r) << r.Joined();
  // Nothing is converted, so the numbers come back with the same bits.
  EXPECT_EQ(std::memcmp(numbers, back, sizeof numbers), 0);  // NOLINT(bugprone-suspicious-memory-comparison): bits

  // Rows of 4 characters: a full row has no terminator, an empty one is
  // all zeros.
  TChar rows[3][4] = {};
  const TString full = T("wxyz"), shorter = T("ab");
  // Exactly 4 characters are copied, which fills the row and leaves no room for a terminator. The
  // write must therefore stop at the row's width and not look for a zero.
  std::memcpy(rows[0], full.data(), 4 * sizeof(TChar));
  std::memcpy(rows[2], shorter.data(), 2 * sizeof(TChar));
  kdsc_ColumnWriteOld(text, 0, 3, rows, &r);
  ASSERT_FALSE(r) << r.Joined();
  Array texts(3, KGDA_TYPE_STRING);
  kdsc_ColumnRead(text, 0, 3, texts.get(), &r);
  // All 4 characters were stored. The shortening seen below happens on the way into a plain
  // buffer, not in the column.
  EXPECT_EQ(texts.Text(0), "wxyz");
  EXPECT_EQ(texts.Text(1), "");
  EXPECT_EQ(texts.Text(2), "ab");

  // Reading cuts a full text to leave its terminator inside the row; the
  // guard after the buffer stays untouched.
  TChar read[4][4];
  // The fill value is not zero, so characters written as zero can be told from ones never touched.
  std::memset(read, 0x55, sizeof read);
  // Three rows go into a buffer of four, which leaves row 3 as the guard.
  kdsc_ColumnReadOld(text, 0, 3, read, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(Narrow(read[0]), "wxy");
  EXPECT_EQ(Narrow(read[1]), "");
  EXPECT_EQ(Narrow(read[2]), "ab");
  // The whole row is cleared, not just its first character.
  for (TChar ch : read[1]) EXPECT_EQ(ch, 0);
  unsigned char guard[4 * sizeof(TChar)];
  std::memset(guard, 0x55, sizeof guard);
  EXPECT_EQ(std::memcmp(read[3], guard, sizeof guard), 0);

  // The table has rows 0 to 2, so two rows from row 2 on end one past the last.
  kdsc_ColumnReadOld(text, 2, 2, read, &r);
  EXPECT_TRUE(Holds(r, "Invalid range of row numbers specified:  2 - 3")) << r.Joined();
  kdsc_ColumnWriteOld(real, 0, 1, nullptr, &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnWriteOld 6891 Args")) << r.Joined();
  kdsc_ColumnReadOld(nullptr, 0, 1, back, &r);
  EXPECT_TRUE(r.Has("kdsc_ColumnReadOld 6623 Args")) << r.Joined();
}

// Every TEST_P of TableTest above runs once for each back end; container() picks the expectations
// where the two differ.
INSTANTIATE_TEST_SUITE_P(Backends, TableTest, ::testing::Values(Backend::kContainer, Backend::kMemory), BackendName);

// ---- Format failures (the memory format only) -------------------------------

class MemoryTable : public TableTest {};

TEST_P(MemoryTable, AFailingMethodIsReportedByName) {
  Kdsc_DescriptorTable *t = Table("fail", 3);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *c = Column(t, "v", KDSC_COLUMN_INTEGER);
  ASSERT_NE(c, nullptr);
  Array values(3, KGDA_TYPE_S32);
  // Each case names the method made to fail, the call that uses it and the report expected. As all
  // these calls fail, the table and column stay as they were and the cases can share them.
  struct Case {
    const char *method;
    std::function<void(Report &)> call;
    const char *line;
  } cases[] = {
      {"TableCreate", [&](Report &r) { EXPECT_EQ(Create("x", 2, nullptr, r), nullptr); },
       "kdsc_TableCreateWithMethods 776 TableCreate failed"},
      {"TableOpen", [&](Report &r) { EXPECT_EQ(Open("fail", nullptr, r), nullptr); },
       "kdsc_TableOpenWithMethods 1061 TableOpen failed"},
      {"TableRowCountGet",
       [&](Report &r) {
         // Starts at 5, so the 0 checked below must have been written by the failing call.
         int n = 5;
         kdsc_TableRowCountGet(t, &n, &r);
         EXPECT_EQ(n, 0);
       },
       "kdsc_TableRowCountGet 1315 TableRowCountGet failed"},
      {"TableRowCountSet", [&](Report &r) { kdsc_TableRowCountSet(t, 2, &r); },
       "kdsc_TableRowCountSet 1799 TableRowCountSet failed"},
      {"TableColumnNamesGet", [&](Report &r) { EXPECT_EQ(kdsc_TableListColumns(t, &r), nullptr); },
       "kdsc_TableListColumns 1861 TableColumnNamesGet failed"},
      {"ColumnCreate", [&](Report &r) { EXPECT_EQ(kdsc_ColumnCreate(t, KTXT_T("n"), 0, 0, &r), nullptr); },
       "kdsc_ColumnCreate 6104 ColumnCreate failed"},
      {"ColumnOpen", [&](Report &r) { EXPECT_EQ(kdsc_ColumnOpenIfPresent(t, KTXT_T("v"), &r, nullptr), nullptr); },
       "kdsc_ColumnOpenIfPresent 6260 ColumnOpen failed"},
      {"ColumnDataRead", [&](Report &r) { kdsc_ColumnRead(c, 0, 3, values.get(), &r); },
       "kdsc_ColumnRead 6541 ColumnDataRead failed"},
      {"ColumnDataWrite", [&](Report &r) { kdsc_ColumnWrite(c, 0, 3, values.get(), &r); },
       "kdsc_ColumnWrite 6831 ColumnDataWrite failed"},
      {"ColumnModTimeGet", [&](Report &r) { EXPECT_EQ(kdsc_ColumnGetTimeStamp(c, &r), 0.0); },
       "kdsc_ColumnGetTimeStamp 6722 ColumnModTimeGet failed"},
      {"TableColumnNamesSet", [&](Report &r) { kdsc_ColumnChangeName(c, KTXT_T("w"), &r); },
       "kdsc_ColumnChangeName 6993 TableColumnNamesSet failed"},
      {"ColumnDestroy", [&](Report &r) { kdsc_ColumnRemove(t, KTXT_T("v"), &r); },
       "kdsc_ColumnRemove 7169 ColumnDestroy failed"},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.method);
    // The failure is switched on for this one call and off again before the checks, so it cannot
    // reach the next case.
    FailMethod(k.method);
    Report r;
    k.call(r);
    FailMethod(nullptr);
    EXPECT_TRUE(r.Has(k.line)) << r.Joined();
    // The report has a single level, with no inner cause to look through.
    EXPECT_EQ(r.get() ? r.get()->cause : nullptr, nullptr);  // methods print their own
  }
  // Closing reports a failing close and still frees the record.
  FailMethod("ColumnClose");
  Report r;
  // The column is closed before its table. Its record is gone even though the close is reported as
  // failed, so c must not be used or closed again.
  kdsc_ColumnClose(c, &r);
  Forget(c);
  EXPECT_TRUE(r.Has("kdsc_ColumnClose 7091 ColumnClose failed")) << r.Joined();
  FailMethod("TableClose");
  // The same holds for the table: a failed close is reported once and cannot be repeated.
  kdsc_TableClose(t, &r);
  Forget(t);
  EXPECT_TRUE(r.Has("kdsc_TableClose 2014 TableClose failed")) << r.Joined();
}

TEST_P(MemoryTable, AColumnWhoseZeroFillFailedStaysInTheTable) {
  Kdsc_DescriptorTable *t = Table("fill", 3);
  ASSERT_NE(t, nullptr);
  // Creating a column ends with writing zeros into its rows. Here the column itself is made and
  // only that last step fails.
  FailMethod("ColumnDataWrite");
  Report r;
  EXPECT_EQ(kdsc_ColumnCreate(t, KTXT_T("n"), KDSC_COLUMN_REAL, 0, &r), nullptr);
  FailMethod(nullptr);
  EXPECT_TRUE(r.Has("kdsc_ColumnCreate 6139 kdsc_ColumnWrite failed")) << r.Joined();
  // A null result therefore does not mean that nothing was created. Trying again with the same
  // name would be refused as a duplicate unless the column is removed first.
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("n"), &r), KMSC_TRUE);
}

TEST_P(MemoryTable, ATimeStampThatCannotBeReadCountsAsZero) {
  Kdsc_DescriptorTable *t = Table("clock", 1);
  ASSERT_NE(t, nullptr);
  // Set before the column is made, so that its stamp is 500.
  MemFormat::Get().setNow(500);
  ASSERT_NE(Column(t, "a", KDSC_COLUMN_INTEGER), nullptr);
  FailMethod("ColumnModTimeGet");
  LogRecorder log;
  Report r;
  // The only column counts as 0, which makes the table's time 0.0. The call still succeeds, and
  // the failure shows in the log alone.
  EXPECT_EQ(kdsc_TableModTimeGet(t, &r), 0.0);
  FailMethod(nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_TRUE(Logged(log, "kdsc_ColumnGetTimeStamp failed")) << log.Joined();
  // With the method working again the real stamp returns, so the zero was not stored anywhere.
  EXPECT_EQ(kdsc_TableModTimeGet(t, &r), 500.0);
}

INSTANTIATE_TEST_SUITE_P(Memory, MemoryTable, ::testing::Values(Backend::kMemory), BackendName);

}  // namespace
