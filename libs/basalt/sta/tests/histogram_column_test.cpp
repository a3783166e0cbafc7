// Histograms in the "Histogram" column of a descriptor table in a container
// file made by the test: column types, windowed reads and time stamps.
#include "ksta_histogram_column.h"

#include "sta_file_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using basalt_test::LogRecorder;
using hfa_test::Report;
using hfa_test::T;

namespace {

// Searches the whole joined report, so a line that is only a cause under an outer report is found
// as well.
bool Holds(const Report &r, const std::string &part) { return r.Joined().find(part) != std::string::npos; }

// Fixture that owns the histograms the tests make or read. Counts registers its histogram itself,
// while one returned by a read goes through Keep, and TearDown deletes them together.
class StaHistogramColumn : public sta_file::FileTest {
 protected:
  // The histograms are deleted before the base class takes down its own state.
  void TearDown() override {
    for (auto *h : m_histograms) ksta_HistogramDelete(h, nullptr);
    FileTest::TearDown();
  }
  // A histogram of n bins counting base + i.
  Ksta_Histogram *Counts(int n, double base) {
    Ksta_Histogram *h = ksta_HistogramCreate(n, nullptr, nullptr);
    for (int i = 0; i < n; ++i) At(h, i) = base + i;
    m_histograms.push_back(h);
    return h;
  }
  // A null histogram passes through unregistered, so the caller's ASSERT_NE can still see it. A
  // histogram already in m_histograms must not be passed again, or it would be deleted twice.
  Ksta_Histogram *Keep(Ksta_Histogram *h) {
    if (h) m_histograms.push_back(h);
    return h;
  }
  // Treats the data as doubles packed without gaps between rows. The index is not checked, so i
  // must stay below numrows.
  static double &At(Ksta_Histogram *h, int i) { return reinterpret_cast<double *>(h->data)[i]; }
  void AddColumn(Kdsc_DescriptorTable *t, int type) {
    Report r;
    Kdsc_DescriptorColumn *c = kdsc_ColumnCreate(t, KTXT_T("Histogram"), type, 4, &r);
    // A failed ASSERT in a helper leaves only the helper, so the calling test would go on without
    // the column.
    ASSERT_NE(c, nullptr) << r.Joined();
    kdsc_ColumnClose(c, nullptr);
  }

  std::vector<Ksta_Histogram *> m_histograms;
};

TEST_F(StaHistogramColumn, WrittenAndReadBack) {
  Kdsc_DescriptorTable *t = Table("h", 16);
  ASSERT_NE(t, nullptr);
  Report r;
  // With no column yet the stamp is 0.0. The call has to come before the write, after which the
  // stamp must be above 0.0.
  EXPECT_EQ(ksta_HistogramGetTimeStamp(t, &r), 0.0);
  EXPECT_EQ(ksta_HistogramRead(t, nullptr, 0, -1, &r), nullptr);
  EXPECT_TRUE(r.Has("ksta_HistogramRead 1724 Could not open histogram column of table")) << r.Joined();
  // The table had no histogram column before this call, so the write also creates it. A count of
  // -1 takes the bins from the start to the last one, here all 16.
  ksta_HistogramWrite(t, Counts(16, 100.0), 0, -1, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_GT(ksta_HistogramGetTimeStamp(t, &r), 0.0);
  EXPECT_FALSE(r) << r.Joined();
  Ksta_Histogram *back = Keep(ksta_HistogramRead(t, nullptr, 0, -1, &r));
  ASSERT_NE(back, nullptr) << r.Joined();
  ASSERT_EQ(back->numrows, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(At(back, i), 100.0 + i);
  EXPECT_EQ(kdsc_BinFunctionIsSame(back->binFunction, t->binFunction), 1);

  ksta_HistogramWrite(t, back, -1, 2, &r);
  EXPECT_TRUE(r.Has("ksta_HistogramWrite 1 Invalid starting bin for histogram:  -1")) << r.Joined();
  // A count of 0 is refused, although the negative count -1 was accepted above as "up to the last
  // bin".
  ksta_HistogramWrite(t, back, 0, 0, &r);
  EXPECT_TRUE(r.Has("ksta_HistogramWrite 2 Non-positive number of bins requested from histogram:  0")) << r.Joined();
}

TEST_F(StaHistogramColumn, ReadIfPresent) {
  Kdsc_DescriptorTable *t = Table("present", 4);
  ASSERT_NE(t, nullptr);
  Report r;
  // A missing column is no error here: the result is null and the report stays empty. The plain
  // read of the same table below does report it.
  EXPECT_EQ(ksta_HistogramReadIfPresent(t, nullptr, 0, -1, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(ksta_HistogramRead(t, nullptr, 0, -1, &r), nullptr);
  EXPECT_TRUE(r.Has("ksta_HistogramRead 1724 Could not open histogram column of table")) << r.Joined();
  ksta_HistogramWrite(t, Counts(4, 5.0), 0, -1, &r);
  ASSERT_FALSE(r) << r.Joined();
  // Starting at bin 1 of 4 leaves 4 - 1 = 3 rows. The counts written were 5, 6, 7, 8, so the rows
  // hold 6, 7, 8.
  Ksta_Histogram *h = Keep(ksta_HistogramReadIfPresent(t, nullptr, 1, -1, &r));
  ASSERT_NE(h, nullptr) << r.Joined();
  ASSERT_EQ(h->numrows, 3);
  EXPECT_EQ(At(h, 0), 6.0);
  EXPECT_EQ(At(h, 2), 8.0);

  // The first three cases fail the argument checks of ksta_HistogramReadIfPresent. The last passes
  // them and fails in HistogramRead, where start 9 in a table of 4 bins leaves 4 - 9 = -5 bins.
  struct Case {
    Kdsc_DescriptorTable *table;
    int start, count;
    const char *inner;
  } cases[] = {{nullptr, 0, -1, "ksta_HistogramReadIfPresent 1638 Invalid input table to read histogram from"},
               {t, -1, -1,
                "ksta_HistogramReadIfPresent 1641 Invalid start bin - start bin must be greater than or "
                "equal to 0"},
               {t, 0, 0, "ksta_HistogramReadIfPresent 1644 Number of bins to read should be greater than 0"},
               {t, 9, -1, "HistogramRead 1520 Non-positive number of bins requested from histogram:  -5"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.inner);
    EXPECT_EQ(ksta_HistogramReadIfPresent(k.table, nullptr, k.start, k.count, &r), nullptr);
    ASSERT_TRUE(r);
    // The outer report has the same number in the four cases, so only the inner text tells them
    // apart.
    EXPECT_EQ(r.get()->number, 1664);
    EXPECT_TRUE(Holds(r, k.inner)) << r.Joined();
  }
}

TEST_F(StaHistogramColumn, AWindowedReadGetsTheNarrowedBinFunction) {
  Kdsc_DescriptorTable *t = Table("window", 256);
  ASSERT_NE(t, nullptr);
  Report r;
  // Bin i counts i, so a value read back names the bin it came from.
  ksta_HistogramWrite(t, Counts(256, 0.0), 0, -1, &r);
  ASSERT_FALSE(r) << r.Joined();
  // From bin 10 to the end there are 256 - 10 = 246 rows, and the last, row 245, holds 10 + 245 =
  // 255.
  Ksta_Histogram *h = Keep(ksta_HistogramRead(t, nullptr, 10, -1, &r));
  ASSERT_NE(h, nullptr) << r.Joined();
  ASSERT_EQ(h->numrows, 246);
  EXPECT_EQ(At(h, 0), 10.0);
  EXPECT_EQ(At(h, 245), 255.0);
  // The expected window is built on a copy, because narrowing t->binFunction itself would change
  // the table for the reads that follow.
  Kdsc_BinFunction *window = kdsc_BinFunctionCopy(t->binFunction, nullptr, nullptr);
  kdsc_BinFunctionBinCountModify(window, 10, 246, nullptr);
  EXPECT_EQ(kdsc_BinFunctionIsSame(h->binFunction, window), 1);
  kdsc_BinFunctionDelete(window, nullptr);

  // A given histogram of more rows gets zeros past the window; one of
  // another type is refused.
  Ksta_Histogram *given = Counts(8, 7.0);
  // Only 256 - 250 = 6 of the 20 bins asked for exist. Rows 0 to 5 get 250 to 255, and rows 6 and
  // 7, which held 13 and 14, become 0. The result is the given pointer, already registered by
  // Counts, so it does not go through Keep.
  EXPECT_EQ(ksta_HistogramRead(t, given, 250, 20, &r), given) << r.Joined();
  EXPECT_EQ(At(given, 5), 255.0);
  EXPECT_EQ(At(given, 6), 0.0);
  EXPECT_EQ(At(given, 7), 0.0);
  Kgda_BaseData *wrong = kgda_BaseDataCreate(4, 1, KGDA_TYPE_F32, KGDA_TABLE_OBJECT, nullptr, nullptr);
  EXPECT_EQ(ksta_HistogramRead(t, wrong, 0, 4, &r), nullptr);
  EXPECT_TRUE(Holds(r, "HistogramRead 1523 Input histogram not an Ksta_Histogram (wrong data type)")) << r.Joined();
  kgda_BaseDataDelete(wrong, nullptr);
  // Start 256 is one past the last bin, which leaves 0 bins and is refused.
  EXPECT_EQ(ksta_HistogramRead(t, nullptr, 256, -1, &r), nullptr);
  EXPECT_TRUE(Holds(r, "HistogramRead 1520 Non-positive number of bins requested from histogram:  0")) << r.Joined();
}

TEST_F(StaHistogramColumn, ColumnTypes) {
  Kdsc_DescriptorTable *integer = Table("integer", 3);
  Kdsc_DescriptorTable *text = Table("text", 3);
  ASSERT_TRUE(integer && text);
  // The columns are made before the write, so that it meets an existing column of another type
  // instead of creating its own.
  AddColumn(integer, KDSC_COLUMN_INTEGER);
  AddColumn(text, KDSC_COLUMN_STRING);
  Ksta_Histogram *h = Counts(3, 1.0);
  // 3e9 lies above 2147483647, the largest 32-bit signed integer, so the integer column cannot
  // hold it.
  At(h, 1) = 3e9;
  Report r;
  {
    // The recorder must exist before the write to catch the warning. Truncation is only logged,
    // and the report stays empty.
    LogRecorder log;
    ksta_HistogramWrite(integer, h, 0, -1, &r);
    EXPECT_FALSE(r) << r.Joined();
    EXPECT_NE(log.Joined().find("Histogram column is integer instead of real; some data will be truncated"),
              std::string::npos)
        << log.Joined();
  }
  Ksta_Histogram *back = Keep(ksta_HistogramRead(integer, nullptr, 0, -1, &r));
  ASSERT_NE(back, nullptr) << r.Joined();
  EXPECT_EQ(At(back, 0), 1.0);
  EXPECT_EQ(At(back, 1), 2147483647.0);  // saturated by the conversion

  ksta_HistogramWrite(text, h, 0, -1, &r);
  EXPECT_TRUE(r.Has("ksta_HistogramWrite 2026 Histogram column, 'Histogram', has the wrong data type!")) << r.Joined();
  // The cells are read directly, because the refused write must also have left the column's
  // contents alone.
  Kdsc_DescriptorColumn *c = kdsc_ColumnOpen(text, KTXT_T("Histogram"), &r);
  ASSERT_NE(c, nullptr) << r.Joined();
  Kgda_BaseData *cells = kgda_BaseDataCreate(3, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT, nullptr, nullptr);
  kdsc_ColumnRead(c, 0, 3, cells, &r);
  for (int i = 0; i < 3; ++i) {
    const Ktxt_TChar *s = reinterpret_cast<Ktxt_TChar **>(cells->data)[i];
    EXPECT_TRUE(!s || !*s);  // nothing was written
  }
  kgda_BaseDataDelete(cells, nullptr);
  kdsc_ColumnClose(c, nullptr);
}

}  // namespace
