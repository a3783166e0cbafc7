// A copy of a container file carries every descriptor-table column with its
// own data block: attribute tables, histograms, colour tables and class
// names of two layers read back the source's values in the copy, the
// copy's frame is sound, writing a copied column leaves every other object
// alone, and the copy's meter advances through the column data.
#include "khfa_copy.h"
#include "kmet.h"
#include "ksta_histogram_column.h"
#include "ksta_tables.h"
#include "kstr.h"

#include "sta_file_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using basalt_test::Narrow;
using hfa_test::Report;
using hfa_test::T;

namespace {

constexpr int kBigRows = 12000;  // the histogram and colour columns of the first layer

struct Column {
  std::string layer, table, name;
};

// Every row of a column as its bytes (numbers) or texts, with its type.
std::string ColumnValues(Khfa_File *f, const Column &c) {
  Report r;
  Kdsc_DescriptorTable *t = kdsc_TableOpen(f, nullptr, T(":" + c.layer + ":" + c.table).c_str(), KHFA_SEEK_PATH, &r);
  EXPECT_NE(t, nullptr) << r.Joined();
  if (!t) return "(no table)";
  Kdsc_DescriptorColumn *col = kdsc_ColumnOpen(t, T(c.name).c_str(), &r);
  EXPECT_NE(col, nullptr) << r.Joined();
  std::string out;
  if (col) {
    const int rows = col->rowCount;
    const size_t width = col->dataType == KDSC_COLUMN_INTEGER   ? 4
                         : col->dataType == KDSC_COLUMN_REAL    ? 8
                         : col->dataType == KDSC_COLUMN_COMPLEX ? 16
                                                                : size_t(col->maxNumChars) * sizeof(Ktxt_TChar);
    std::vector<unsigned char> buffer(size_t(rows) * width + 1);
    kdsc_ColumnReadOld(col, 0, rows, buffer.data(), &r);
    EXPECT_FALSE(r) << r.Joined();
    out = std::to_string(col->dataType) + "/" + std::to_string(rows) + ":" +
          std::string(reinterpret_cast<const char *>(buffer.data()), size_t(rows) * width);
    kdsc_ColumnClose(col, nullptr);
  }
  kdsc_TableClose(t, nullptr);
  return out;
}

// A meter that records its task names and percentages in order.
struct MeterLog {
  std::vector<std::pair<std::string, double>> events;  // task name, or "" with a percentage
};
void OnTask(Kmet_MeterInfo *, void *client, const Ktxt_TChar *name, Kerr_ErrorReport **) {
  static_cast<MeterLog *>(client)->events.push_back({Narrow(name), -1});
}
void OnProgress(Kmet_MeterInfo *, void *client, double value, Kerr_ErrorReport **) {
  static_cast<MeterLog *>(client)->events.push_back({"", value});
}

class StaFileCopy : public sta_file::FileTest {
 protected:
  std::vector<std::string> Layers() const override { return {"band_1", "band_2"}; }

  // Fills the tables of both layers; the columns written, in order.
  std::vector<Column> Fill() {
    std::vector<Column> columns;
    Report r;
    // band_1: a large table with a histogram, four colour components,
    // class names and two columns of the caller's own.
    Kdsc_DescriptorTable *t = TableAt("band_1", "Descriptor_Table", kBigRows);
    Ksta_Histogram *h = ksta_HistogramCreate(kBigRows, nullptr, nullptr);
    for (int i = 0; i < kBigRows; ++i) reinterpret_cast<double *>(h->data)[i] = 3.0 * i + 1;
    ksta_HistogramWrite(t, h, 0, -1, &r);
    EXPECT_FALSE(r) << r.Joined();
    ksta_HistogramDelete(h, nullptr);
    columns.push_back({"band_1", "Descriptor_Table", "Histogram"});
    const char *components[] = {"Red", "Green", "Blue", "Opacity"};
    for (int k = 0; k < 4; ++k) {
      Kgda_BaseData *colours = ksta_ColorTableCreate(kBigRows, nullptr);
      for (int i = 0; i < kBigRows; ++i)
        reinterpret_cast<double *>(colours->data)[i] = ((i * 7 + k * 13) % 256) / 255.0;
      ksta_ColorTableWrite(t, colours, k, 0, kBigRows, &r);
      EXPECT_FALSE(r) << r.Joined();
      ksta_ColorTableDelete(colours, nullptr);
      columns.push_back({"band_1", "Descriptor_Table", components[k]});
    }
    Ksta_ClassNames *names = ksta_ClassNamesCreate(4, nullptr);
    names->strings[0] = kstr_Duplicate(T("Water").c_str());
    names->strings[1] = kstr_Duplicate(T("For\xC3\xAAt").c_str());
    names->strings[3] = kstr_Duplicate(T("Urban").c_str());
    ksta_ClassNamesWrite(t, names, 0, 4, &r);
    EXPECT_FALSE(r) << r.Joined();
    ksta_ClassNamesDelete(names, nullptr);
    columns.push_back({"band_1", "Descriptor_Table", "Class_Names"});
    Own(t, "Count", KDSC_COLUMN_INTEGER, 0, 5);
    columns.push_back({"band_1", "Descriptor_Table", "Count"});
    Own(t, "Label", KDSC_COLUMN_STRING, 12, 7);
    columns.push_back({"band_1", "Descriptor_Table", "Label"});
    // band_2: a small table of its own, and a second table beside it.
    Kdsc_DescriptorTable *small = TableAt("band_2", "Descriptor_Table", 5);
    Ksta_Histogram *sh = ksta_HistogramCreate(5, nullptr, nullptr);
    for (int i = 0; i < 5; ++i) reinterpret_cast<double *>(sh->data)[i] = 10.0 - i;
    ksta_HistogramWrite(small, sh, 0, -1, &r);
    EXPECT_FALSE(r) << r.Joined();
    ksta_HistogramDelete(sh, nullptr);
    columns.push_back({"band_2", "Descriptor_Table", "Histogram"});
    Kdsc_DescriptorTable *other = TableAt("band_2", "Attributes", 3);
    Own(other, "Area", KDSC_COLUMN_REAL, 0, 11);
    columns.push_back({"band_2", "Attributes", "Area"});
    Own(other, "Z", KDSC_COLUMN_COMPLEX, 0, 13);
    columns.push_back({"band_2", "Attributes", "Z"});
    return columns;
  }

  Kdsc_DescriptorTable *TableAt(const std::string &layer, const std::string &name, int rows) {
    Report r;
    Kdsc_DescriptorTable *t = kdsc_TableCreate(m_file, T(":" + layer).c_str(), T(name).c_str(), 4, rows, nullptr, &r);
    EXPECT_NE(t, nullptr) << r.Joined();
    if (t) m_tables.push_back(t);
    return t;
  }

  // A column of the caller's own with values made from seed.
  void Own(Kdsc_DescriptorTable *t, const std::string &name, int type, int chars, int seed) {
    Report r;
    Kdsc_DescriptorColumn *c = kdsc_ColumnCreate(t, T(name).c_str(), type, chars, &r);
    ASSERT_NE(c, nullptr) << r.Joined();
    const int rows = c->rowCount;
    if (type == KDSC_COLUMN_STRING) {
      std::vector<Ktxt_TChar> texts(size_t(rows) * size_t(chars), 0);
      for (int i = 0; i < rows; ++i) {
        const auto text = T("row " + std::to_string(i * seed));
        std::copy(text.begin(), text.end(), texts.begin() + std::ptrdiff_t(i) * chars);
      }
      kdsc_ColumnWriteOld(c, 0, rows, texts.data(), &r);
    } else {
      const int n = type == KDSC_COLUMN_COMPLEX ? 2 * rows : rows;
      std::vector<int32_t> ints(static_cast<size_t>(rows));
      std::vector<double> reals(static_cast<size_t>(n));
      for (int i = 0; i < rows; ++i) ints[size_t(i)] = i * seed - 4;
      for (int i = 0; i < n; ++i) reals[size_t(i)] = i * 0.5 + seed;
      kdsc_ColumnWriteOld(c, 0, rows, type == KDSC_COLUMN_INTEGER ? static_cast<void *>(ints.data()) : reals.data(),
                          &r);
    }
    EXPECT_FALSE(r) << r.Joined();
    kdsc_ColumnClose(c, nullptr);
  }

  // Closes the source so that it can be copied.
  void CloseSource() {
    for (auto *t : m_tables) kdsc_TableClose(t, nullptr);
    m_tables.clear();
    Report r;
    ASSERT_EQ(khfa_FileClose(m_file, &r), 0) << r.Joined();
    m_file = nullptr;
    ASSERT_EQ(hfa_test::CheckFile(m_folder, "t.img"), "");
  }
};

TEST_F(StaFileCopy, EveryColumnReadsBackTheSourcesValues) {
  const std::vector<Column> columns = Fill();
  ASSERT_FALSE(HasFailure());
  CloseSource();
  const auto sourceImage = hfa_check::Check(m_folder.Read("t.img"));
  EXPECT_EQ(sourceImage.columnBlocks.size(), columns.size());

  MeterLog log;
  Kmet_MeterFuncs funcs{};
  funcs.changeTaskName = &OnTask;
  funcs.progress = &OnProgress;
  Report r;
  Kmet_MeterInfo *meter =
      kmet_MeterInfoCreateWithAltFuncs(KTXT_T("copy"), KTXT_T("Copy"), nullptr, &funcs, &log, 1, &r);
  ASSERT_NE(meter, nullptr) << r.Joined();
  khfa_FileCopy(T(m_folder.Path("t.img")).c_str(), T(m_folder.Path("copy.img")).c_str(), hfa_test::Init(), &r,
                KHFA_COPY_METER, meter, 0);
  kmet_MeterInfoDelete(meter, nullptr);
  ASSERT_FALSE(r) << r.Joined();

  // The copy's frame is sound: no column block shares bytes with another
  // object or a free block.
  EXPECT_EQ(hfa_test::CheckFile(m_folder, "copy.img"), "");
  const auto copyImage = hfa_check::Check(m_folder.Read("copy.img"));
  EXPECT_EQ(copyImage.columnBlocks.size(), columns.size());

  Khfa_File *source = khfa_FileOpen(T(m_folder.Path("t.img")).c_str(), T("r").c_str(), hfa_test::Init(), &r);
  Khfa_File *copy = khfa_FileOpen(T(m_folder.Path("copy.img")).c_str(), T("r+b").c_str(), hfa_test::Init(), &r);
  ASSERT_NE(source, nullptr) << r.Joined();
  ASSERT_NE(copy, nullptr) << r.Joined();
  std::vector<std::string> before;
  for (const Column &c : columns) {
    SCOPED_TRACE(c.layer + ":" + c.table + ":" + c.name);
    before.push_back(ColumnValues(source, c));
    EXPECT_EQ(ColumnValues(copy, c), before.back());
  }
  // Writing one copied column changes that column only.
  Kdsc_DescriptorTable *t = kdsc_TableOpen(copy, nullptr, T(":band_2:Attributes").c_str(), KHFA_SEEK_PATH, &r);
  ASSERT_NE(t, nullptr) << r.Joined();
  Kdsc_DescriptorColumn *area = kdsc_ColumnOpen(t, T("Area").c_str(), &r);
  ASSERT_NE(area, nullptr) << r.Joined();
  std::vector<double> changed{-1, -2, -3};
  kdsc_ColumnWriteOld(area, 0, 3, changed.data(), &r);
  EXPECT_FALSE(r) << r.Joined();
  kdsc_ColumnClose(area, nullptr);
  kdsc_TableClose(t, nullptr);
  for (size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].name);
    if (columns[i].name == "Area") EXPECT_NE(ColumnValues(copy, columns[i]), before[i]);
    else EXPECT_EQ(ColumnValues(copy, columns[i]), before[i]);
  }
  EXPECT_EQ(khfa_FileClose(copy, &r), 0) << r.Joined();
  EXPECT_EQ(khfa_FileClose(source, &r), 0) << r.Joined();
  EXPECT_EQ(hfa_test::CheckFile(m_folder, "copy.img"), "");

  // The meter moves on through each column's data: while the histogram
  // column of the first layer is copied it rises by at least that column's
  // share of the source.
  const double share = 100.0 * kBigRows * 8 / double(sourceImage.size);
  double first = -1, last = -1;
  bool inside = false;
  for (const auto &e : log.events) {
    if (!e.first.empty()) {
      if (inside) break;
      inside = e.first == "Histogram";
      continue;
    }
    if (inside) {
      if (first < 0) first = e.second;
      last = e.second;
    }
  }
  ASSERT_GE(first, 0) << "no progress while the histogram was copied";
  EXPECT_GE(last - first, 0.9 * share) << "from " << first << " to " << last;
  double previous = 0;
  for (const auto &e : log.events)
    if (e.first.empty()) {
      EXPECT_GE(e.second, previous);
      EXPECT_LE(e.second, 100.0);
      previous = e.second;
    }
  EXPECT_EQ(previous, 100.0);
}

}  // namespace
