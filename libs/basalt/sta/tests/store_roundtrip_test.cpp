// A whole statistics result of a three-layer image written to its file and
// read back after the file is closed and opened again: each layer's
// statistics, histogram, excluded values and skip factors, and the image's
// covariance with its own excluded values and skip factors.
#include "kdsc_binfunction.h"
#include "kgda.h"
#include "ksta.h"
#include "ksta_histogram_column.h"
#include "ksta_store.h"

#include "sta_file_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using hfa_test::Report;
using hfa_test::T;

namespace {

// Writes a made-up statistics result for three layers and one covariance, closes and reopens the
// file, and compares what comes back with the same values. ResultOf computes a layer's values from
// its index alone, so the writing and the reading loop rebuild identical expectations without
// sharing data. The order of writing matters: statistics come before their excluded values and
// skip factors, and a histogram column before its own. Reading goes through the store's functions,
// except that the skip factors of the histograms and the covariance are read directly from their
// nodes.
constexpr int kLayers = 3;
constexpr int kBins = 8;

struct LayerResult {
  Ksta_Statistics statistics;
  std::vector<double> histogram;
  std::vector<double> excluded, histogramExcluded;
  int skipX, skipY, histogramSkipX, histogramSkipY;
};

// Nearly every field depends on the layer, so data stored under the wrong layer shows up as a
// mismatch. Layer 1, for example, has minimum -1, maximum 201.5, mean 17.25, median 16, mode 3 and
// stddev 0.25.
LayerResult ResultOf(int layer) {
  LayerResult l{};
  l.statistics.minimum = -layer;
  l.statistics.maximum = 200.5 + layer;
  l.statistics.mean = 17.25 * layer;
  l.statistics.median = 15 + layer;
  l.statistics.mode = 3 * layer;
  // Layer 0 gives 1/3, which a double can't hold exactly; the exact comparison after reading
  // therefore needs the stored value to keep full double precision.
  l.statistics.stddev = 1.0 / (layer + 3);
  // Layer 1 has the bins 100, 101, 104, 109 and so on up to 149.
  for (int b = 0; b < kBins; ++b) l.histogram.push_back(100.0 * layer + b * b);
  // The count grows with the layer: layer 0 excludes only -9999, layer 2 excludes -9999, -9998 and
  // -9997. This tests lists of different lengths.
  for (int k = 0; k <= layer; ++k) l.excluded.push_back(-9999.0 + k);
  l.histogramExcluded = {255.0 - layer};
  l.skipX = layer + 1;
  l.skipY = 2 * layer + 1;
  l.histogramSkipX = 4 + layer;
  l.histogramSkipY = 5;
  return l;
}

// The path form of a layer's name: layer 0 is ":band1".
std::string Layer(int layer) { return ":band" + std::to_string(layer + 1); }

// Builds a one-column f64 table with a row for each value. The caller owns it and must delete it.
Kgda_BaseData *Values(const std::vector<double> &v) {
  Kgda_BaseData *b = kgda_BaseDataCreate(int32_t(v.size()), 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, nullptr);
  for (size_t i = 0; i < v.size(); ++i) reinterpret_cast<double *>(b->data)[i] = v[i];
  return b;
}

// Flattens a block in row order, stepping between rows by the pitch and between elements by the 8
// bytes of a double. A null block gives an empty vector, so a failed read shows as a mismatch in
// the comparison instead of a crash.
std::vector<double> Doubles(Kgda_BaseData *b) {
  std::vector<double> v;
  if (!b) return v;
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c)
      v.push_back(*reinterpret_cast<double *>(b->dataStart + int64_t(r) * b->pitch + int64_t(c) * 8));
  return v;
}

// The skip factors stored under a node, read through the file's design.
std::pair<int32_t, int32_t> SkipFactorsUnder(Khfa_File *f, const std::string &node) {
  Report r;
  // The object is read into this struct as laid out by the design, so it must match the two
  // integers of the stored record. Starting at -1 makes a read that fills nothing visible, since
  // the factors written are positive.
  struct {
    int32_t x, y;
  } host{-1, -1};
  KMIF_DESIGN *d = kmif_DictionarySearchByName(f->dictionary, KTXT_T("Ksta_SkipFactors"), nullptr);
  EXPECT_NE(d, nullptr);
  if (!d) return {-1, -1};
  khfa_ObjectRead(f, nullptr, T(node + ":Skip_Factors").c_str(), KHFA_SEEK_PATH, &host, d, &r);
  EXPECT_FALSE(r) << node << ": " << r.Joined();
  return {host.x, host.y};
}

class StaStoreRoundTrip : public sta_file::FileTest {
 protected:
  std::vector<std::string> Layers() const override {
    std::vector<std::string> names;
    names.reserve(kLayers);
    // Entries are created under their bare name, so the leading colon of the path is dropped:
    // ":band1" becomes "band1".
    for (int i = 0; i < kLayers; ++i) names.push_back(Layer(i).substr(1));
    return names;
  }
};

TEST_F(StaStoreRoundTrip, AFullResultComesBackEqualAfterReopening) {
  Report r;
  // The covariance of the three layers, symmetric, with its own values.
  std::vector<double> covariance;
  // The diagonal is 10, 11, 12. The other elements depend only on i + j, which makes the matrix
  // symmetric: -0.75 for (0, 1), -0.25 for (0, 2) and 0.25 for (1, 2).
  for (int i = 0; i < kLayers; ++i)
    for (int j = 0; j < kLayers; ++j) covariance.push_back(i == j ? 10.0 + i : 0.5 * (i + j) - 1.25);
  Ksta_Covariance *cov = kgda_BaseDataCreate(kLayers, kLayers, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, nullptr);
  for (int k = 0; k < kLayers * kLayers; ++k) reinterpret_cast<double *>(cov->data)[k] = covariance[size_t(k)];
  const std::vector<double> covarianceExcluded = {0.0, 65535.0};

  for (int i = 0; i < kLayers; ++i) {
    SCOPED_TRACE(Layer(i));
    const LayerResult l = ResultOf(i);
    Ksta_Statistics s = l.statistics;
    ksta_StatisticsWrite(m_file, T(Layer(i)).c_str(), &s, &r);
    ASSERT_FALSE(r) << r.Joined();
    Kgda_BaseData *excluded = Values(l.excluded);
    ksta_StatisticsWriteExcludedValues(m_file, T(Layer(i)).c_str(), excluded, &r);
    // Deleted before the assertion, which leaves the test on failure and would otherwise leak the
    // block.
    kgda_BaseDataDelete(excluded, nullptr);
    ASSERT_FALSE(r) << r.Joined();
    // Skip factors are stored under the layer's statistics node, so the statistics have to be
    // written first.
    ksta_StatisticsWriteSkipFactors(m_file, T(Layer(i)).c_str(), l.skipX, l.skipY, &r);
    ASSERT_FALSE(r) << r.Joined();

    // The lower limit differs by layer (-1, -2, -3), so the check after reopening can tell whose
    // bin function came back.
    Kdsc_BinFunction *bf = kdsc_BinFunctionCreateLinear(-1.0 - i, 255.0, kBins, &r);
    ASSERT_NE(bf, nullptr) << r.Joined();
    Kdsc_DescriptorTable *t =
        kdsc_TableCreate(m_file, T(Layer(i)).c_str(), KTXT_T("Descriptor_Table"), 4, kBins, bf, &r);
    // The table no longer needs this object once it is created: the bin function is found again
    // through the histogram after reopening.
    kdsc_BinFunctionDelete(bf, nullptr);
    ASSERT_NE(t, nullptr) << r.Joined();
    Ksta_Histogram *h = ksta_HistogramCreate(kBins, nullptr, &r);
    ASSERT_NE(h, nullptr) << r.Joined();
    for (int b = 0; b < kBins; ++b) reinterpret_cast<double *>(h->data)[b] = l.histogram[size_t(b)];
    // This creates the histogram column that the excluded values and skip factors below are
    // attached to. The same 0 and -1 in the later read bring back all eight bins.
    ksta_HistogramWrite(t, h, 0, -1, &r);
    ksta_HistogramDelete(h, nullptr);
    ASSERT_FALSE(r) << r.Joined();
    Kgda_BaseData *hx = Values(l.histogramExcluded);
    ksta_HistogramWriteExcludedValues(t, hx, &r);
    kgda_BaseDataDelete(hx, nullptr);
    ASSERT_FALSE(r) << r.Joined();
    ksta_HistogramWriteSkipFactors(t, l.histogramSkipX, l.histogramSkipY, &r);
    ASSERT_FALSE(r) << r.Joined();
    // The table was not made by the fixture's Table, so TearDown doesn't know it and the test has
    // to close it before the file.
    kdsc_TableClose(t, &r);
    ASSERT_FALSE(r) << r.Joined();
  }
  // Written once, through the first layer's path, yet it is stored beside the layers and found
  // from each of them below.
  ksta_CovarianceWrite(m_file, T(Layer(0)).c_str(), cov, &r);
  ASSERT_FALSE(r) << r.Joined();
  kgda_BaseDataDelete(cov, nullptr);
  Kgda_BaseData *cx = Values(covarianceExcluded);
  ksta_CovarianceWriteExcludedValues(m_file, T(Layer(0)).c_str(), cx, &r);
  kgda_BaseDataDelete(cx, nullptr);
  ASSERT_FALSE(r) << r.Joined();
  ksta_CovarianceWriteSkipFactors(m_file, T(Layer(0)).c_str(), 6, 7, &r);
  ASSERT_FALSE(r) << r.Joined();

  // Closed, checked and opened again for reading only.
  ASSERT_EQ(khfa_FileClose(m_file, &r), 0) << r.Joined();
  // TearDown closes whatever m_file holds, so the closed handle is dropped and the reopened one
  // takes its place.
  m_file = nullptr;
  EXPECT_EQ(hfa_test::CheckFile(m_folder, "t.img"), "");
  m_file = khfa_FileOpen(m_folder.Name("t.img").c_str(), KTXT_T("r"), hfa_test::Init(), &r);
  ASSERT_NE(m_file, nullptr) << r.Joined();

  for (int i = 0; i < kLayers; ++i) {
    SCOPED_TRACE(Layer(i));
    const LayerResult l = ResultOf(i);
    Ksta_Statistics s{};
    // Given a record to fill, the read returns that same pointer on success. The 0 asks for the
    // layer's own statistics only, with no fallback to the image's.
    ASSERT_EQ(ksta_StatisticsRead(m_file, T(Layer(i)).c_str(), &s, 0, &r), &s) << r.Joined();
    EXPECT_EQ(s.minimum, l.statistics.minimum);
    EXPECT_EQ(s.maximum, l.statistics.maximum);
    EXPECT_EQ(s.mean, l.statistics.mean);
    EXPECT_EQ(s.median, l.statistics.median);
    EXPECT_EQ(s.mode, l.statistics.mode);
    EXPECT_EQ(s.stddev, l.statistics.stddev);
    Kgda_BaseData *excluded = ksta_StatisticsAreValuesExcluded(m_file, T(Layer(i)).c_str(), 0, &r);
    EXPECT_EQ(Doubles(excluded), l.excluded) << r.Joined();
    kgda_BaseDataDelete(excluded, nullptr);
    // The expected factors are all at least 1, so zeros left in place would fail the checks.
    int x = 0, y = 0;
    ksta_StatisticsGetSkipFactors(m_file, T(Layer(i)).c_str(), &x, &y, &r);
    EXPECT_FALSE(r) << r.Joined();
    EXPECT_EQ(x, l.skipX);
    EXPECT_EQ(y, l.skipY);

    Kdsc_DescriptorTable *t =
        kdsc_TableOpen(m_file, nullptr, T(Layer(i) + ":Descriptor_Table").c_str(), KHFA_SEEK_PATH, &r);
    ASSERT_NE(t, nullptr) << r.Joined();
    Ksta_Histogram *h = ksta_HistogramRead(t, nullptr, 0, -1, &r);
    ASSERT_NE(h, nullptr) << r.Joined();
    EXPECT_EQ(Doubles(h), l.histogram);
    // The histogram was created without a bin function; the one found here comes from the table it
    // was read from.
    ASSERT_NE(h->binFunction, nullptr);
    EXPECT_EQ(kdsc_BinFunctionMinLimit(h->binFunction), -1.0 - i);
    EXPECT_EQ(kdsc_BinFunctionBinCount(h->binFunction), kBins);
    ksta_HistogramDelete(h, nullptr);
    Kgda_BaseData *hx = ksta_HistogramAreValuesExcluded(t, &r);
    EXPECT_EQ(Doubles(hx), l.histogramExcluded) << r.Joined();
    kgda_BaseDataDelete(hx, nullptr);
    kdsc_TableClose(t, nullptr);
    // Read from the node itself, which also pins down where the factors are stored: below the
    // table's Histogram column.
    EXPECT_EQ(SkipFactorsUnder(m_file, Layer(i) + ":Descriptor_Table:Histogram"),
              std::make_pair(l.histogramSkipX, l.histogramSkipY));

    // Every layer finds the image's covariance beside it.
    Ksta_Covariance *back = ksta_CovarianceRead(m_file, T(Layer(i)).c_str(), nullptr, &r);
    ASSERT_NE(back, nullptr) << r.Joined();
    EXPECT_EQ(back->numrows, kLayers);
    EXPECT_EQ(back->numcolumns, kLayers);
    EXPECT_EQ(Doubles(back), covariance);
    kgda_BaseDataDelete(back, nullptr);
    Kgda_BaseData *cx2 = ksta_CovarianceAreValuesExcluded(m_file, T(Layer(i)).c_str(), &r);
    EXPECT_EQ(Doubles(cx2), covarianceExcluded) << r.Joined();
    kgda_BaseDataDelete(cx2, nullptr);
  }
  // The covariance's node is at the top level, not below the first layer through which it was
  // written.
  EXPECT_EQ(SkipFactorsUnder(m_file, ":Covariance"), std::make_pair(6, 7));
}

}  // namespace
