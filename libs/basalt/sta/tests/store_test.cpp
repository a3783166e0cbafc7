// Statistics in a container file made by the test: the designs, the
// "Statistics" node of a layer, inheritance and time stamps.
#include "kgda.h"
#include "ksta_store.h"

#include "sta_file_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hfa_test::Report;
using hfa_test::T;

namespace {

// Checks where the store puts statistics, excluded values, skip factors and covariances in a
// container file, and what it does when they are absent, rewritten or removed. The fixture starts
// each test with two top-level layers, band1 and band2, and its base closes and checks the file
// afterwards. Tests write through one path and read through the same or another, which shows what
// a layer owns and what it shares. Counting a node's children tells replacing from adding. Absent
// data usually gives a null pointer or a zero time stamp without a report, while writing below a
// missing node reports.
class StaStore : public sta_file::FileTest {
 protected:
  std::vector<std::string> Layers() const override { return {"band1", "band2"}; }
  // Fields differ within a record and, except for stddev, between bases, so mixed-up members or
  // records are noticed. Sample(1) has minimum 1, maximum 11, mean 6, median 5, mode 4 and stddev
  // 2.5.
  static Ksta_Statistics Sample(double base) { return {base, base + 10, base + 5, base + 4, base + 3, 2.5}; }
  static bool Equal(const Ksta_Statistics &a, const Ksta_Statistics &b) {
    return a.minimum == b.minimum && a.maximum == b.maximum && a.mean == b.mean && a.median == b.median &&
           a.mode == b.mode && a.stddev == b.stddev;
  }
  // Moves the file's current entry to path and counts the entries below it. Code that relies on
  // the current entry must seek again after this call.
  int Children(const std::string &path) {
    khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(path).c_str(), nullptr);
    return static_cast<int>(hfa_test::ChildNames(m_file).size());
  }
};

TEST_F(StaStore, ALayersStatisticsAreRewrittenInPlace) {
  Report r;
  Ksta_Statistics first = Sample(1.0), second = Sample(7.0);
  ksta_StatisticsWrite(m_file, T(":band1").c_str(), &first, &r);
  ASSERT_FALSE(r) << r.Joined();
  ksta_StatisticsWrite(m_file, T(":band1").c_str(), &second, &r);
  ASSERT_FALSE(r) << r.Joined();
  // Two writes leave one child, so the second replaced the contents of the existing node.
  EXPECT_EQ(Children(":band1"), 1);
  Ksta_Statistics *got = ksta_StatisticsRead(m_file, T(":band1").c_str(), nullptr, 0, &r);
  ASSERT_NE(got, nullptr) << r.Joined();
  EXPECT_TRUE(Equal(*got, second));
  ksta_StatisticsDelete(got, nullptr);
  // The other layer has none of its own.
  Ksta_Statistics given = Sample(99.0);
  // The 1 allows falling back to the image's statistics, but none exist here either. The result is
  // null without a report, and the caller's record keeps its values.
  EXPECT_EQ(ksta_StatisticsRead(m_file, T(":band2").c_str(), &given, 1, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_TRUE(Equal(given, Sample(99.0)));
  // A time stamp of 0 means that no statistics were found.
  EXPECT_EQ(ksta_StatisticsGetTimeStamp(m_file, T(":band2").c_str(), 1, &r), 0.0);
  EXPECT_GT(ksta_StatisticsGetTimeStamp(m_file, T(":band1").c_str(), 0, &r), 0.0);
  EXPECT_FALSE(r) << r.Joined();

  // The layer itself must exist; the write doesn't create it, and the report names the path.
  ksta_StatisticsWrite(m_file, T(":nowhere").c_str(), &first, &r);
  EXPECT_TRUE(r.Has("ksta_StatisticsWrite 836 Cannot find :nowhere")) << r.Joined();
}

TEST_F(StaStore, ImageWideStatisticsAreInheritedByEveryLayer) {
  Report r;
  Ksta_Statistics image = Sample(-3.0);
  // The path ":" stands for the root, so these statistics belong to the image as a whole.
  ksta_StatisticsWrite(m_file, T(":").c_str(), &image, &r);
  ASSERT_FALSE(r) << r.Joined();
  for (const char *layer : {":band1", ":band2"}) {
    SCOPED_TRACE(layer);
    Ksta_Statistics got{};
    EXPECT_EQ(ksta_StatisticsRead(m_file, T(layer).c_str(), &got, 1, &r), &got) << r.Joined();
    EXPECT_TRUE(Equal(got, image));
    // With 0 in place of 1 only the layer's own node counts, so the same layer now yields nothing,
    // again without a report. The time stamps below follow the same rule.
    EXPECT_EQ(ksta_StatisticsRead(m_file, T(layer).c_str(), &got, 0, &r), nullptr);
    EXPECT_FALSE(r) << r.Joined();
    const double inherited = ksta_StatisticsGetTimeStamp(m_file, T(layer).c_str(), 1, &r);
    EXPECT_GT(inherited, 0.0);
    EXPECT_EQ(ksta_StatisticsGetTimeStamp(m_file, T(layer).c_str(), 0, &r), 0.0);
    EXPECT_FALSE(r) << r.Joined();
  }
  // A layer's own statistics come before the image's.
  Ksta_Statistics own = Sample(50.0);
  ksta_StatisticsWrite(m_file, T(":band2").c_str(), &own, &r);
  ASSERT_FALSE(r) << r.Joined();
  Ksta_Statistics got{};
  // Falling back is still allowed here, but band2 now has its own node and that one wins.
  ASSERT_NE(ksta_StatisticsRead(m_file, T(":band2").c_str(), &got, 1, &r), nullptr) << r.Joined();
  EXPECT_TRUE(Equal(got, own));
}

TEST_F(StaStore, ExcludedValuesAndSkipFactors) {
  Report r;
  Ksta_Statistics stats = Sample(0.0);
  // No statistics have been written yet, so there is no node to hold the factors and the call
  // reports instead of creating one.
  ksta_StatisticsWriteSkipFactors(m_file, T(":band1").c_str(), 2, 3, &r);
  EXPECT_TRUE(r.Has("ksta_StatisticsWriteSkipFactors 1093 EntrySeek failed")) << r.Joined();
  ksta_StatisticsWrite(m_file, T(":band1").c_str(), &stats, &r);
  ASSERT_FALSE(r) << r.Joined();
  Kgda_BaseData *values = kgda_BaseDataCreate(2, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, nullptr);
  reinterpret_cast<double *>(values->data)[0] = 0.0;
  reinterpret_cast<double *>(values->data)[1] = 255.0;
  for (int pass = 0; pass < 2; ++pass) {  // the second write replaces the first
    ksta_StatisticsWriteExcludedValues(m_file, T(":band1").c_str(), values, &r);
    ASSERT_FALSE(r) << r.Joined();
    // The first pass writes 4 and 8, the second 5 and 8, so the 5 read back below proves that the
    // later write took effect.
    ksta_StatisticsWriteSkipFactors(m_file, T(":band1").c_str(), 4 + pass, 8, &r);
    ASSERT_FALSE(r) << r.Joined();
  }
  // One child for the excluded values and one for the skip factors; adding instead of replacing
  // would have given more.
  EXPECT_EQ(Children(":band1:Statistics"), 2);
  Kgda_BaseData *back = ksta_StatisticsAreValuesExcluded(m_file, T(":band1").c_str(), 0, &r);
  ASSERT_NE(back, nullptr) << r.Joined();
  ASSERT_EQ(back->numrows, 2);
  EXPECT_EQ(reinterpret_cast<double *>(back->data)[1], 255.0);
  kgda_BaseDataDelete(back, nullptr);
  int x = 0, y = 0;
  ksta_StatisticsGetSkipFactors(m_file, T(":band1").c_str(), &x, &y, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 8);
  // Writing no values removes them.
  ksta_StatisticsWriteExcludedValues(m_file, T(":band1").c_str(), nullptr, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(ksta_StatisticsAreValuesExcluded(m_file, T(":band1").c_str(), 0, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  // Only the skip factors remain: removing the excluded values takes their node away and leaves
  // its neighbour.
  EXPECT_EQ(Children(":band1:Statistics"), 1);
  // band2 has no statistics. Unlike a plain read this is reported, and both outputs are set to -1,
  // overwriting the 5 and 8 left from the call above.
  ksta_StatisticsGetSkipFactors(m_file, T(":band2").c_str(), &x, &y, &r);
  EXPECT_TRUE(r.Has("ksta_StatisticsGetSkipFactors 1 Could not find statistics information")) << r.Joined();
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  kgda_BaseDataDelete(values, nullptr);
}

TEST_F(StaStore, ExcludedValuesUnderTheHistogramColumn) {
  Report r;
  Kdsc_DescriptorTable *t =
      kdsc_TableCreate(m_file, T(":band1").c_str(), T("Descriptor_Table").c_str(), 4, 4, nullptr, &r);
  ASSERT_NE(t, nullptr) << r.Joined();
  // A missing column counts as having no excluded values, while the skip factor write that follows
  // needs the column and reports.
  EXPECT_EQ(ksta_HistogramAreValuesExcluded(t, &r), nullptr);  // no column yet
  EXPECT_FALSE(r) << r.Joined();
  ksta_HistogramWriteSkipFactors(t, 1, 1, &r);
  EXPECT_TRUE(r.Has("ksta_HistogramWriteSkipFactors 2289 Histogram ColumnOpen fail")) << r.Joined();
  // Creating the column makes its node in the file. It can be closed at once because the calls
  // below are given only the table and find the column through it.
  Kdsc_DescriptorColumn *c = kdsc_ColumnCreate(t, KTXT_T("Histogram"), KDSC_COLUMN_REAL, 0, &r);
  ASSERT_NE(c, nullptr) << r.Joined();
  kdsc_ColumnClose(c, nullptr);
  Kgda_BaseData *values = kgda_BaseDataCreate(1, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, nullptr);
  reinterpret_cast<double *>(values->data)[0] = -9999.0;
  ksta_HistogramWriteExcludedValues(t, values, &r);
  ASSERT_FALSE(r) << r.Joined();
  ksta_HistogramWriteExcludedValues(t, values, &r);  // replaced, not added
  ASSERT_FALSE(r) << r.Joined();
  ksta_HistogramWriteSkipFactors(t, 3, 3, &r);
  ASSERT_FALSE(r) << r.Joined();
  // Excluded values and skip factors, one node each, although the values were written twice.
  EXPECT_EQ(Children(":band1:Descriptor_Table:Histogram"), 2);
  Kgda_BaseData *back = ksta_HistogramAreValuesExcluded(t, &r);
  ASSERT_NE(back, nullptr) << r.Joined();
  EXPECT_EQ(reinterpret_cast<double *>(back->data)[0], -9999.0);
  kgda_BaseDataDelete(back, nullptr);
  ksta_HistogramWriteExcludedValues(t, nullptr, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(ksta_HistogramAreValuesExcluded(t, &r), nullptr);
  // The skip factors outlive the removal of the excluded values.
  EXPECT_EQ(Children(":band1:Descriptor_Table:Histogram"), 1);
  kgda_BaseDataDelete(values, nullptr);
  kdsc_TableClose(t, nullptr);
}

// A 2 x 2 matrix holding base to base + 3 in memory order, so Matrix(10) ends with 13. The caller
// deletes it.
Ksta_Covariance *Matrix(double base) {
  Ksta_Covariance *m = kgda_BaseDataCreate(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, nullptr);
  for (int i = 0; i < 4; ++i) reinterpret_cast<double *>(m->data)[i] = base + i;
  return m;
}

// The index counts through the matrix in memory order, 0 to 3, matching the way Matrix fills it.
double Element(Ksta_Covariance *m, int i) { return reinterpret_cast<double *>(m->data)[i]; }

TEST_F(StaStore, CovarianceAtTheTopLevel) {
  Report r;
  Ksta_Covariance *first = Matrix(1.0), *second = Matrix(10.0);
  // No covariance exists yet, which gives null and no report.
  EXPECT_EQ(ksta_CovarianceRead(m_file, T(":band1").c_str(), nullptr, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  ksta_CovarianceWrite(m_file, T(":band1").c_str(), first, &r);
  ASSERT_FALSE(r) << r.Joined();
  khfa_EntrySeek(m_file, KHFA_SEEK_ROOT, nullptr, nullptr);
  // Although written through band1, the covariance becomes a node beside the layers and not a
  // child of band1.
  EXPECT_EQ(hfa_test::ChildNames(m_file), (std::vector<std::string>{"band1", "band2", "Covariance"}));
  ksta_CovarianceWrite(m_file, T(":band2").c_str(), second, &r);  // rewritten in place
  ASSERT_FALSE(r) << r.Joined();
  khfa_EntrySeek(m_file, KHFA_SEEK_ROOT, nullptr, nullptr);
  // Still three entries: writing through band2 reached the node made through band1.
  EXPECT_EQ(hfa_test::ChildNames(m_file).size(), 3u);
  for (const char *layer : {":band1", ":band2"}) {
    SCOPED_TRACE(layer);
    Ksta_Covariance *got = ksta_CovarianceRead(m_file, T(layer).c_str(), nullptr, &r);
    ASSERT_NE(got, nullptr) << r.Joined();
    EXPECT_EQ(got->numrows, 2);
    // The last element of second is 10 + 3 = 13; first would have given 4. Both layers see the
    // later matrix.
    EXPECT_EQ(Element(got, 3), 13.0);
    kgda_BaseDataDelete(got, nullptr);
    EXPECT_GT(ksta_CovarianceGetTimeStamp(m_file, T(layer).c_str(), &r), 0.0);
  }
  // Excluded values and skip factors under the covariance node.
  Kgda_BaseData *values = kgda_BaseDataCreate(1, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, nullptr);
  reinterpret_cast<double *>(values->data)[0] = 42.0;
  ksta_CovarianceWriteExcludedValues(m_file, T(":band1").c_str(), values, &r);
  ASSERT_FALSE(r) << r.Joined();
  ksta_CovarianceWriteSkipFactors(m_file, T(":band1").c_str(), 2, 2, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(Children(":Covariance"), 2);
  // Read through band2 though written through band1, since both paths lead to the one covariance
  // node.
  Kgda_BaseData *excluded = ksta_CovarianceAreValuesExcluded(m_file, T(":band2").c_str(), &r);
  ASSERT_NE(excluded, nullptr) << r.Joined();
  EXPECT_EQ(reinterpret_cast<double *>(excluded->data)[0], 42.0);
  kgda_BaseDataDelete(excluded, nullptr);
  ksta_CovarianceWriteExcludedValues(m_file, T(":band1").c_str(), nullptr, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(ksta_CovarianceAreValuesExcluded(m_file, T(":band1").c_str(), &r), nullptr);
  kgda_BaseDataDelete(values, nullptr);
  // A null matrix removes the covariance for every layer beside it, as the reads through band2
  // below confirm.
  ksta_CovarianceWrite(m_file, T(":band1").c_str(), nullptr, &r);  // deletes it
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(ksta_CovarianceRead(m_file, T(":band2").c_str(), nullptr, &r), nullptr);
  EXPECT_EQ(ksta_CovarianceGetTimeStamp(m_file, T(":band2").c_str(), &r), 0.0);
  kgda_BaseDataDelete(first, nullptr);
  kgda_BaseDataDelete(second, nullptr);
}

TEST_F(StaStore, CovarianceOfANestedLayerIsFoundBesideIt) {
  Report r;
  // The root is made current so that scene is created there. The next entry then goes below scene,
  // giving the path ":scene:band_1".
  ASSERT_NE(khfa_EntrySeek(m_file, KHFA_SEEK_ROOT, nullptr, nullptr), nullptr);
  ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, "scene", "Node"));
  ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, "band_1", "Eimg_Layer"));
  Ksta_Covariance *m = Matrix(5.0);
  ksta_CovarianceWrite(m_file, T(":scene:band_1").c_str(), m, &r);
  ASSERT_FALSE(r) << r.Joined();
  // The covariance goes under the layer's parent, which is the root for a top-level layer and
  // scene here.
  EXPECT_NE(khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":scene:Covariance").c_str(), nullptr), nullptr);
  Ksta_Covariance *into = Matrix(0.0);
  // A matrix given by the caller is filled and returned, so no new one has to be deleted. It
  // starts as 0 to 3, and element 2 becomes 5 + 2 = 7 only if the read filled it.
  EXPECT_EQ(ksta_CovarianceRead(m_file, T(":scene:band_1").c_str(), into, &r), into) << r.Joined();
  EXPECT_EQ(Element(into, 2), 7.0);
  // By name, below the top level.
  ksta_CovarianceWriteByName(m_file, T(":scene:Cov").c_str(), m, &r);
  ASSERT_FALSE(r) << r.Joined();
  Ksta_Covariance *named = ksta_CovarianceReadByName(m_file, T(":scene:Cov").c_str(), nullptr, &r);
  ASSERT_NE(named, nullptr) << r.Joined();
  EXPECT_EQ(Element(named, 1), 6.0);
  kgda_BaseDataDelete(named, nullptr);
  kgda_BaseDataDelete(into, nullptr);
  kgda_BaseDataDelete(m, nullptr);
}

// Each fetch hands over a design that the caller owns and must destroy. Running the same steps
// over all four fetch functions holds them to one rule.
TEST_F(StaStore, DesignFetchesGiveIndependentCopies) {
  using FetchFn = KMIF_DESIGN *(*)(void *, Kerr_ErrorReport **);
  struct Case {
    FetchFn fetch;
    const char *name;
  } cases[] = {{ksta_StatisticsDesignFetch, "Ksta_Statistics"},
               {ksta_CovarianceDesignFetch, "Ksta_Covariance"},
               {ksta_ExcludedValuesDesignFetch, "Ksta_ExcludedValues"},
               {ksta_SkipFactorsDesignFetch, "Ksta_SkipFactors"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    KMIF_DESIGN *a = c.fetch(nullptr, &r);
    ASSERT_NE(a, nullptr) << r.Joined();
    KMIF_DESIGN *b = c.fetch(nullptr, &r);
    ASSERT_NE(b, nullptr) << r.Joined();
    EXPECT_NE(a, b);
    EXPECT_EQ(basalt_test::Narrow(a->name), c.name);
    // One copy is destroyed while b is still alive, then a third is fetched. Were the copies
    // shared with each other or with their source, the new design's name or the later destruction
    // of b would suffer.
    kmif_DesignDestroy(a);
    KMIF_DESIGN *again = c.fetch(nullptr, &r);
    ASSERT_NE(again, nullptr) << r.Joined();
    EXPECT_EQ(basalt_test::Narrow(again->name), c.name);
    kmif_DesignDestroy(again);
    kmif_DesignDestroy(b);
  }
}

}  // namespace
