// Histograms and accumulators of the statistics records: the bin-count
// adjustment warning, copies that reallocate or copy part of the bins,
// bin-function replacement and translation, the accumulator copy refused in
// unique-value mode, stack create, copy, init and delete, and their
// failure reports through the heap's failure switch.
#include "kdsc_binfunction.h"
#include "ksta.h"
#include "sta_test_support.h"

namespace {

using namespace sta_test;

using BinFunctionPtr = KeeperPtr<Kdsc_BinFunction, kdsc_BinFunctionDelete>;
using HistPtr = KeeperPtr<Ksta_Histogram, ksta_HistogramDelete>;
using AllStatsPtr = KeeperPtr<Ksta_AllStats, ksta_AllStatsDelete>;
using AllStatsStackPtr = KeeperPtr<Ksta_AllStatsStack, ksta_AllStatsStackDelete>;
using ArrayPtr = KeeperPtr<Ksta_AllStatsStackArray, ksta_AllStatsStackArrayDelete>;

// Makes bins of width one starting at minimum: Direct(16, 10) covers the values 10 to 25. A failed
// creation is only an EXPECT failure and gives back a null pointer.
BinFunctionPtr Direct(int bins, double minimum = 0) {
  Slot err;
  BinFunctionPtr b(kdsc_BinFunctionCreateDirect(minimum, bins, &err));
  EXPECT_TRUE(b) << Describe(err);
  return b;
}

// A "Unique Value" bin function over the given values (bin i = value i).
BinFunctionPtr UniqueValues(const std::vector<double> &values) {
  BaseDataPtr table = Column(KGDA_TYPE_F64, values);
  Slot err;
  BinFunctionPtr b(kdsc_BinFunctionCreateFromTitle(KTXT_T("Unique Value"), unsigned(values.size()), &err, table.get()));
  EXPECT_TRUE(b) << Describe(err);
  return b;
}

// The bin-function kinds are opened once per process, by the first
// creation of a bin function of the kind; they are opened before a test
// arms the heap's failure switch, so that the switch hits the step the test
// is about.
void OpenKinds() {
  // The two results are temporaries and are deleted at once; only the opening of their kinds is
  // wanted.
  Direct(1);
  UniqueValues({1});
}

// Finds a bin through the byte pitch of the rows, so it does not assume that they are packed. The
// offset is computed in 64 bits to keep bin * pitch from overflowing. The bin is not checked
// against numrows.
double &CountAt(Ksta_Histogram *h, int32_t bin) {
  return *reinterpret_cast<double *>(h->dataStart + int64_t(bin) * h->pitch);
}

// Runs over numrows and not over the bin count of the bin function, so rows beyond the last bin
// are filled too.
void FillCounts(Ksta_Histogram *h, double offset) {
  for (int32_t i = 0; i < h->numrows; ++i) CountAt(h, i) = i + offset;
}

// With a bin function, bins is only a lower limit for the rows: 0 gives as many rows as the
// function has bins. Failure is an EXPECT failure with a null result, so callers assert before
// they use it.
HistPtr Histogram(int32_t bins, Kdsc_BinFunction *bf = nullptr) {
  Slot err;
  HistPtr h(ksta_HistogramCreate(bins, bf, &err));
  EXPECT_TRUE(h) << Describe(err);
  return h;
}

// ---- Histograms ----------------------------------------------------------------

TEST(KstaHistogram, CreateWithAndWithoutABinFunction) {
  HistPtr plain = Histogram(16);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->numrows, 16);
  EXPECT_EQ(plain->numcolumns, 1);
  EXPECT_EQ(plain->datatype, KGDA_TYPE_F64);
  EXPECT_EQ(plain->objecttype, KGDA_TABLE_OBJECT);
  // No bin function was passed, so the histogram made a direct one itself, with one bin for each
  // row.
  EXPECT_EQ(kdsc_BinFunctionBinCount(plain->binFunction), 16);
  EXPECT_EQ(kdsc_BinFunctionType(plain->binFunction), KDSC_BIN_DIRECT);
  EXPECT_EQ(CountAt(plain.get(), 15), 0);

  // More rows than bins are kept; the histogram owns a copy.
  BinFunctionPtr bf = Direct(8);
  HistPtr roomy = Histogram(20, bf.get());
  ASSERT_TRUE(roomy);
  EXPECT_EQ(roomy->numrows, 20);
  // The pointers must differ, since bf and the histogram are deleted separately.
  EXPECT_NE(roomy->binFunction, bf.get());
  EXPECT_EQ(kdsc_BinFunctionBinCount(roomy->binFunction), 8);
}

TEST(KstaHistogram, BinCountAdjustmentWarning) {
  BinFunctionPtr bf = Direct(256);
  // The recorder has to stand before the creation, which is what logs the warning.
  basalt_test::LogRecorder log;
  HistPtr h = Histogram(10, bf.get());
  ASSERT_TRUE(h);
  // 10 rows cannot hold 256 bins, so the row count is raised to 256. The creation succeeds, and
  // the change shows only in the log.
  EXPECT_EQ(h->numrows, 256);
  const std::string text = log.Joined();
  EXPECT_NE(text.find("Number of bins adjusted to match passed in bin function"), std::string::npos) << text;
  EXPECT_NE(text.find("1259"), std::string::npos) << text;
  EXPECT_NE(text.find("WARNING"), std::string::npos) << text;
}

TEST(KstaHistogram, CopyReallocatesOrCopiesPart) {
  // 256 bins into a 16-row histogram: reallocated, all 256 counts copied.
  HistPtr big = Histogram(256);
  HistPtr small = Histogram(16);
  ASSERT_TRUE(big && small);
  FillCounts(big.get(), 1);
  Slot err;
  // Growing from 16 to 256 rows keeps the histogram's address, so small still owns the right
  // object afterwards.
  EXPECT_EQ(ksta_HistogramCopy(big.get(), small.get(), &err), small.get());
  EXPECT_FALSE(err) << Describe(err);
  EXPECT_EQ(small->numrows, 256);
  EXPECT_EQ(kdsc_BinFunctionBinCount(small->binFunction), 256);
  EXPECT_EQ(CountAt(small.get(), 0), 1);
  // Bin i was filled with i + 1, so bin 255 must arrive as 256.
  EXPECT_EQ(CountAt(small.get(), 255), 256);

  // 16 bins into a 256-row histogram: 16 counts, rows 16 .. 255 as they were.
  HistPtr little = Histogram(16);
  HistPtr roomy = Histogram(256);
  // The offsets 1000 and 0 show where a row came from: after the copy, row 15 holds 1015 from the
  // source and row 16 still holds its own 16.
  FillCounts(little.get(), 1000);
  FillCounts(roomy.get(), 0);
  EXPECT_EQ(ksta_HistogramCopy(little.get(), roomy.get(), &err), roomy.get());
  EXPECT_EQ(roomy->numrows, 256);
  // The rows stay at 256 while the bin function now has 16 bins, so numrows alone does not tell
  // how many bins are in use.
  EXPECT_EQ(kdsc_BinFunctionBinCount(roomy->binFunction), 16);
  EXPECT_EQ(CountAt(roomy.get(), 15), 1015);
  EXPECT_EQ(CountAt(roomy.get(), 16), 16);
  EXPECT_EQ(CountAt(roomy.get(), 255), 255);

  // Into nothing: a new histogram of the source's bins and bin function.
  HistPtr made(ksta_HistogramCopy(little.get(), nullptr, &err));
  ASSERT_TRUE(made) << Describe(err);
  EXPECT_EQ(made->numrows, 16);
  EXPECT_EQ(CountAt(made.get(), 3), 1003);
  EXPECT_EQ(kdsc_BinFunctionIsSame(made->binFunction, little->binFunction), 1);

  // A NULL source deletes the destination.
  EXPECT_EQ(ksta_HistogramCopy(nullptr, made.release(), &err), nullptr);
  // The call above was given made.release() because the copy deletes its destination; had made
  // kept the pointer, it would have been deleted twice. Nothing is reported.
  EXPECT_FALSE(err);
}

TEST(KstaHistogram, BinFunctionReplace) {
  HistPtr h = Histogram(4);
  ASSERT_TRUE(h);
  FillCounts(h.get(), 7);
  // Six unique values need six bins, two more than the histogram has rows, so the replacement has
  // to enlarge the table.
  BinFunctionPtr wider = UniqueValues({1, 2, 4, 8, 16, 32});
  Slot err;
  ksta_HistogramBinFunctionReplace(h.get(), wider.get(), &err);
  EXPECT_FALSE(err) << Describe(err);
  EXPECT_EQ(h->numrows, 6);
  EXPECT_EQ(kdsc_BinFunctionBinCount(h->binFunction), 6);
  // The histogram takes a copy, so wider stays with its keeper.
  EXPECT_NE(h->binFunction, wider.get());
  // Row 3 was filled with 3 + 7 = 10 and keeps that, although its bin now stands for another
  // value. The added rows 4 and 5 start at 0.
  EXPECT_EQ(CountAt(h.get(), 3), 10);  // counts are not touched
  EXPECT_EQ(CountAt(h.get(), 5), 0);
  // A narrower window keeps the rows.
  BinFunctionPtr narrow = Direct(10);
  Slot e2;
  // Narrows the ten bins to three, starting at bin 2.
  kdsc_BinFunctionBinCountModify(narrow.get(), 2, 3, &e2);
  ASSERT_FALSE(e2) << Describe(e2);
  // Three bins fit into the six rows already there, so only the bin function changes.
  ksta_HistogramBinFunctionReplace(h.get(), narrow.get(), &err);
  EXPECT_EQ(h->numrows, 6);
  EXPECT_EQ(kdsc_BinFunctionBinCount(h->binFunction), 3);
  // A null bin function and a null histogram give the same report.
  ksta_HistogramBinFunctionReplace(h.get(), nullptr, &err);
  EXPECT_EQ(Describe(err), "ksta_HistogramBinFunctionReplace 1454 Bad args");
  ksta_HistogramBinFunctionReplace(nullptr, narrow.get(), &err);
  EXPECT_EQ(Describe(err), "ksta_HistogramBinFunctionReplace 1454 Bad args");
}

TEST(KstaHistogram, TranslateAcrossBinFunctions) {
  // A case owns its two bin functions, which live until the vector goes out of scope. The want
  // list names only the destination bins worth checking.
  struct Case {
    const char *name;
    BinFunctionPtr from, to;
    Kgda_PixelType type;
    std::vector<std::pair<int32_t, double>> want;  // destination bin, count
  };
  std::vector<Case> cases;
  // Direct 0 .. 255 into Direct 10 .. 25: bins 10 .. 25 move down by 10.
  cases.push_back({"direct into a window", Direct(256), Direct(16, 10), KGDA_TYPE_U8, {{0, 11}, {15, 26}}});
  // Unique values 3, 7, 9 into Direct 0 .. 9: each value's own bin.
  cases.push_back({"unique values into direct",
                   UniqueValues({3, 7, 9}),
                   Direct(10),
                   KGDA_TYPE_U8,
                   {{3, 1}, {7, 2}, {9, 3}, {0, 0}, {8, 0}}});
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Zero rows are asked for, so both histograms take their size from their bin functions.
    HistPtr from = Histogram(0, c.from.get());
    HistPtr to = Histogram(0, c.to.get());
    ASSERT_TRUE(from && to);
    // Source bin i counts i + 1. In the first case bin 10 therefore brings 11 to destination bin
    // 0, and bin 25 brings 26 to bin 15. In the second, the values 3, 7 and 9 bring 1, 2 and 3.
    FillCounts(from.get(), 1);
    Slot err;
    ksta_HistogramTranslate(from.get(), to.get(), c.type, &err);
    EXPECT_FALSE(err) << Describe(err);
    for (auto [bin, count] : c.want) EXPECT_EQ(CountAt(to.get(), bin), count) << "bin " << bin;
    // Translating twice adds up.
    ksta_HistogramTranslate(from.get(), to.get(), c.type, &err);
    // The destination is added to and not cleared first, so bin 0 of the first case now holds 22.
    // A caller that wants a fresh result must start from an empty histogram.
    EXPECT_EQ(CountAt(to.get(), c.want[0].first), 2 * c.want[0].second);
  }
  Slot err;
  HistPtr h = Histogram(4);
  ksta_HistogramTranslate(nullptr, h.get(), KGDA_TYPE_U8, &err);
  EXPECT_EQ(Describe(err), "ksta_HistogramTranslate 4596 kdsc_BinFunctionTranslate failed");
}

TEST(KstaHistogram, CreateFailures) {
  OpenKinds();
  BinFunctionPtr bf = Direct(8);
  std::vector<int32_t> withFunction, without;
  // Each round lets one more allocation succeed before the switch fails, which moves the failure
  // through the steps of the creation. The loop does not stop at a success, because the two
  // variants may succeed from different rounds on.
  for (int32_t after = 0; after < 40; ++after) {
    for (auto *seen : {&withFunction, &without}) {
      Slot err;
      Ksta_Histogram *h;
      {
        // The guard covers only the creation, so the deletion and the checks run with the switch
        // off again.
        HeapFailGuard fail(after);
        h = ksta_HistogramCreate(8, seen == &withFunction ? bf.get() : nullptr, &err);
      }
      if (h) {
        ksta_HistogramDelete(h, nullptr);
        continue;
      }
      ASSERT_TRUE(err);
      // Only neighbouring repeats are dropped. A step with several allocations leaves one entry,
      // the order of the steps is kept, and a number that came back later would appear twice.
      if (seen->empty() || seen->back() != err.get()->number) seen->push_back(err.get()->number);
    }
  }
  // The variants differ only in their first step: copying the given bin function reports 1270, and
  // going without one reports 1281. Both then share 1291.
  EXPECT_EQ(withFunction, (std::vector<int32_t>{1270, 1291}));
  EXPECT_EQ(without, (std::vector<int32_t>{1281, 1291}));
}

// Copy and replacement failures: each allocation failing in turn gives the
// report of its step, with the callee's report as cause.
TEST(KstaHistogram, CopyFailures) {
  OpenKinds();
  HistPtr big = Histogram(256);
  ASSERT_TRUE(big);
  std::vector<std::string> intoNothing, intoSmall;
  for (int32_t after = 0; after < 40; ++after) {
    Slot err;
    Ksta_Histogram *made;
    {
      HeapFailGuard fail(after);
      made = ksta_HistogramCopy(big.get(), nullptr, &err);
    }
    // The first success means that the failure point has moved past the last allocation of the
    // copy, so further rounds would show nothing new.
    if (made) {
      ksta_HistogramDelete(made, nullptr);
      break;
    }
    const std::vector<std::string> lines = Lines(err.get());
    // A failure must carry at least two lines, the copy's own report and its cause, since both are
    // read below.
    ASSERT_GE(lines.size(), 2u);
    if (intoNothing.empty() || intoNothing.back() != lines[0] + " / " + lines[1])
      intoNothing.push_back(lines[0] + " / " + lines[1]);
  }
  // Only the first pair is compared. It belongs to the earliest failure, where the creation inside
  // the copy could not copy the bin function.
  EXPECT_EQ(intoNothing.front(),
            "ksta_HistogramCopy 1373 Error reported by function ksta_HistogramCreate / "
            "ksta_HistogramCreate 1270 kdsc_BinFunctionCopy failed");
  for (int32_t after = 0; after < 40; ++after) {
    // The destination is made anew each round, because the copy changes it. One already enlarged
    // to 256 rows would no longer need the reallocation being tested.
    HistPtr small = Histogram(16);
    ASSERT_TRUE(small);
    Slot err;
    Ksta_Histogram *result;
    {
      HeapFailGuard fail(after);
      result = ksta_HistogramCopy(big.get(), small.get(), &err);
    }
    // The destination is handed back also on failure.
    EXPECT_EQ(result, small.get());
    // The pointer is the same on success and failure, so only the error slot tells whether the
    // copy worked.
    if (!err) break;
    const std::vector<std::string> lines = Lines(err.get());
    ASSERT_GE(lines.size(), 2u);
    // The outer line is the same for each failure and is checked below, so the list collects only
    // the causes.
    if (intoSmall.empty() || intoSmall.back() != lines[1]) intoSmall.push_back(lines[1]);
    EXPECT_EQ(lines[0], "ksta_HistogramCopy 1386 ksta_HistogramBinFunctionReplace fail");
  }
  // The order of the list shows that the table is reallocated before the bin function is copied.
  EXPECT_EQ(intoSmall, (std::vector<std::string>{"ksta_HistogramBinFunctionReplace 1460 kgda_TableReallocate fail",
                                                 "ksta_HistogramBinFunctionReplace 1467 kdsc_BinFunctionCopy fail"}));
}

// ---- One layer's accumulator --------------------------------------------------------

TEST(KstaAllStats, CreateInitCopyDelete) {
  Slot err;
  AllStatsPtr a(ksta_AllStatsCreate(16, nullptr, &err));
  ASSERT_TRUE(a) << Describe(err);
  ASSERT_TRUE(a->statistics && a->histogram);
  // Asking for bins gives the ordinary histogram; the unique-value one stays unset.
  EXPECT_EQ(a->uvHistogram, nullptr);
  EXPECT_EQ(ksta_AllStatsHasHistogram(a.get()), 1);
  a->count = 5;
  a->statistics->mean = 12;
  FillCounts(a->histogram, 1);

  // A null destination makes a new accumulator with its own statistics and histogram. The last bin
  // was filled with 15 + 1 = 16.
  AllStatsPtr copy(ksta_AllStatsCopy(a.get(), nullptr, &err));
  ASSERT_TRUE(copy) << Describe(err);
  EXPECT_EQ(copy->count, 5);
  EXPECT_EQ(copy->statistics->mean, 12);
  ASSERT_TRUE(copy->histogram);
  EXPECT_EQ(CountAt(copy->histogram, 15), 16);

  // Initializing sets the count, the statistics and the bins to zero but keeps the histogram
  // allocated.
  ksta_AllStatsInit(a.get(), &err);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->statistics->mean, 0);
  EXPECT_EQ(CountAt(a->histogram, 15), 0);
  ksta_AllStatsInit(nullptr, &err);
  EXPECT_FALSE(err);

  // Without bins there is no histogram; a copy from it keeps the
  // destination's histogram.
  AllStatsPtr bare(ksta_AllStatsCreate(0, nullptr, &err));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->histogram, nullptr);
  EXPECT_EQ(ksta_AllStatsHasHistogram(bare.get()), 0);
  EXPECT_EQ(ksta_AllStatsHasHistogram(nullptr), 0);
  // The count goes from 5 to the source's 0, but the histogram stays, so after such a copy its
  // bins need not belong to the copied count.
  EXPECT_EQ(ksta_AllStatsCopy(bare.get(), copy.get(), &err), copy.get());
  EXPECT_NE(copy->histogram, nullptr);
  EXPECT_EQ(copy->count, 0);
}

TEST(KstaAllStats, CopyInUniqueValueModeIsRefused) {
  Slot err;
  AllStatsPtr a(ksta_AllStatsCreate(0, nullptr, &err));
  ASSERT_TRUE(a);
  // The accumulator was created without bins, so uvHistogram alone makes ksta_AllStatsHasHistogram
  // answer 1 here.
  a->uvHistogram = kahg_HistogramCreate(10, KGDA_TYPE_U8, 100, &err);
  ASSERT_TRUE(a->uvHistogram) << Describe(err);
  EXPECT_EQ(ksta_AllStatsHasHistogram(a.get()), 1);
  EXPECT_EQ(ksta_AllStatsCopy(a.get(), nullptr, &err), nullptr);
  EXPECT_EQ(Describe(err), "ksta_AllStatsCopy 3666 Can't do this yet");
  AllStatsPtr other(ksta_AllStatsCreate(0, nullptr, &err));
  // The refusal returns null even when a destination is given, unlike ksta_HistogramCopy, which
  // hands its destination back on failure. The accumulator other remains with its keeper.
  EXPECT_EQ(ksta_AllStatsCopy(a.get(), other.get(), &err), nullptr);
  EXPECT_EQ(Describe(err), "ksta_AllStatsCopy 3666 Can't do this yet");
}

TEST(KstaAllStats, CreateFailures) {
  OpenKinds();
  std::vector<int32_t> seen;
  for (int32_t after = 0; after < 40; ++after) {
    Slot err;
    Ksta_AllStats *a;
    {
      HeapFailGuard fail(after);
      a = ksta_AllStatsCreate(8, nullptr, &err);
    }
    if (a) {
      ksta_AllStatsDelete(a, nullptr);
      break;
    }
    ASSERT_TRUE(err);
    if (seen.empty() || seen.back() != err.get()->number) seen.push_back(err.get()->number);
  }
  // The numbers name the failing steps in the order in which they are reached, which is why they
  // do not ascend.
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 1, 2}));
}

// ---- Stacks -------------------------------------------------------------------------------

TEST(KstaAllStatsStack, CreateCopyInitDelete) {
  Slot err;
  AllStatsStackPtr s(ksta_AllStatsStackCreate(3, 8, nullptr, &err));
  ASSERT_TRUE(s) << Describe(err);
  EXPECT_EQ(s->numLayers, 3);
  // A new stack comes with a covariance matrix and layer sums sized by its three layers, and with
  // skip factors of 1. Excluded values are not created.
  ASSERT_TRUE(s->covariance);
  EXPECT_EQ(s->covariance->numrows, 3);
  EXPECT_EQ(s->covariance->objecttype, KGDA_MATRIX_OBJECT);
  ASSERT_TRUE(s->layerSums);
  EXPECT_EQ(s->layerSums->numrows, 3);
  EXPECT_EQ(s->excludedValues, nullptr);
  EXPECT_EQ(s->skipFactorX, 1);
  EXPECT_EQ(s->skipFactorY, 1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(s->allStats[i] && s->allStats[i]->histogram);
    // The values differ by layer, so a mixed-up copy would show: layer 2 has count 10 + 2 = 12,
    // and its bin 7 holds 7 + 2 = 9.
    s->allStats[i]->count = 10 + i;
    FillCounts(s->allStats[i]->histogram, i);
  }
  gda_test::Put<double>(s->covariance, 1, 2, 4.5);
  gda_test::Put<double>(s->layerSums, 2, 0, 9);
  s->covarianceCount = 7;
  s->skipFactorX = 2;
  // release() passes the table to the stack; otherwise the keeper would free it while the stack
  // still pointed to it.
  s->excludedValues = Column(KGDA_TYPE_F64, {0, 255}).release();

  AllStatsStackPtr copy(ksta_AllStatsStackCopy(s.get(), nullptr, &err));
  ASSERT_TRUE(copy) << Describe(err);
  EXPECT_EQ(copy->covarianceCount, 7);
  EXPECT_EQ(copy->skipFactorX, 2);
  EXPECT_EQ(gda_test::Get<double>(copy->covariance, 1, 2), 4.5);
  EXPECT_EQ(gda_test::Get<double>(copy->layerSums, 2, 0), 9);
  ASSERT_TRUE(copy->excludedValues);
  EXPECT_EQ(Doubles(copy->excludedValues), (std::vector<double>{0, 255}));
  EXPECT_EQ(copy->allStats[2]->count, 12);
  ASSERT_TRUE(copy->allStats[2]->histogram);
  EXPECT_EQ(CountAt(copy->allStats[2]->histogram, 7), 9);

  // Another layer count: NULL without a report.
  AllStatsStackPtr two(ksta_AllStatsStackCreate(2, 0, nullptr, &err));
  // Three layers do not fit into two. The null result is the only sign of that, so a caller cannot
  // rely on the error slot here.
  EXPECT_EQ(ksta_AllStatsStackCopy(s.get(), two.get(), &err), nullptr);
  EXPECT_FALSE(err);

  // A source without covariance or excluded values takes them away.
  ksta_CovarianceDestroy(s->covariance);
  // The field is cleared along with the matrix, so that neither the copy below nor the deletion of
  // s meets a freed pointer.
  s->covariance = nullptr;
  kgda_BaseDataDelete(s->excludedValues, nullptr);
  s->excludedValues = nullptr;
  // The copy makes the destination match the source also in what is absent: the matrix and the
  // excluded values it held are dropped.
  EXPECT_EQ(ksta_AllStatsStackCopy(s.get(), copy.get(), &err), copy.get());
  EXPECT_EQ(copy->covariance, nullptr);
  EXPECT_EQ(copy->excludedValues, nullptr);

  // The stack has no covariance matrix at this point, and initializing it must still clear the
  // counts and the bins of its layers.
  ksta_AllStatsStackInit(copy.get(), &err);
  EXPECT_EQ(copy->covarianceCount, 0);
  EXPECT_EQ(copy->allStats[2]->count, 0);
  EXPECT_EQ(CountAt(copy->allStats[2]->histogram, 7), 0);
  // Despite the variable's name, the source has no covariance matrix by now, so this covers a copy
  // into nothing from such a stack.
  AllStatsStackPtr withCovariance(ksta_AllStatsStackCopy(copy.get(), nullptr, &err));
  ASSERT_TRUE(withCovariance);
  ksta_AllStatsStackInit(s.get(), &err);
  ksta_AllStatsStackInit(nullptr, &err);
  EXPECT_FALSE(err);
  ksta_AllStatsStackDelete(nullptr, &err);
  EXPECT_FALSE(err);
}

TEST(KstaAllStatsStack, InitClearsCovarianceSums) {
  Slot err;
  // Zero bins leave the histograms out, since only the covariance part matters here.
  AllStatsStackPtr s(ksta_AllStatsStackCreate(2, 0, nullptr, &err));
  ASSERT_TRUE(s);
  gda_test::Put<double>(s->covariance, 0, 1, 3);
  gda_test::Put<double>(s->layerSums, 1, 0, 5);
  s->covarianceCount = 2;
  // The matrix, the layer sums and their count must be cleared together, or later sums would be
  // added to stale ones.
  ksta_AllStatsStackInit(s.get(), &err);
  EXPECT_EQ(gda_test::Get<double>(s->covariance, 0, 1), 0);
  EXPECT_EQ(gda_test::Get<double>(s->layerSums, 1, 0), 0);
  EXPECT_EQ(s->covarianceCount, 0);
}

TEST(KstaAllStatsStack, CreateFailures) {
  OpenKinds();
  std::vector<int32_t> seen;
  // A stack makes more allocations than a single accumulator, hence the higher limit; the loop
  // ends at the first success.
  for (int32_t after = 0; after < 80; ++after) {
    Slot err;
    Ksta_AllStatsStack *s;
    {
      HeapFailGuard fail(after);
      s = ksta_AllStatsStackCreate(2, 4, nullptr, &err);
    }
    if (s) {
      ksta_AllStatsStackDelete(s, nullptr);
      break;
    }
    ASSERT_TRUE(err);
    if (seen.empty() || seen.back() != err.get()->number) seen.push_back(err.get()->number);
  }
  // Again the order is that of the steps: 5 is reported by the earliest failure and 3 by the
  // latest.
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 1, 2, 3}));
}

TEST(KstaAllStatsStack, CopyFailures) {
  OpenKinds();
  Slot err;
  AllStatsStackPtr s(ksta_AllStatsStackCreate(2, 4, nullptr, &err));
  ASSERT_TRUE(s);
  // Without excluded values the copy would skip that step, and its failure would not turn up in
  // the list.
  s->excludedValues = Column(KGDA_TYPE_F64, {0}).release();
  std::vector<int32_t> seen;
  for (int32_t after = 0; after < 200; ++after) {
    Ksta_AllStatsStack *copy;
    {
      // The switch is armed only around the copy, so the source is whole in each round and can be
      // used again.
      HeapFailGuard fail(after);
      copy = ksta_AllStatsStackCopy(s.get(), nullptr, &err);
    }
    if (copy) {
      ksta_AllStatsStackDelete(copy, nullptr);
      break;
    }
    ASSERT_TRUE(err);
    if (seen.empty() || seen.back() != err.get()->number) seen.push_back(err.get()->number);
  }
  // Creation, the accumulators' histograms, the excluded values.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 3, 5}));
}

TEST(KstaAllStatsStackArray, CreateAndDelete) {
  OpenKinds();
  Slot err;
  BinFunctionPtr bf = Direct(4);
  // Three stacks of two layers each, whose histograms follow the four bins of bf.
  ArrayPtr a(ksta_AllStatsStackArrayCreate(3, 2, 4, bf.get(), &err));
  ASSERT_TRUE(a) << Describe(err);
  EXPECT_EQ(a->count, 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(a->stacks[i]);
    EXPECT_EQ(a->stacks[i]->numLayers, 2);
    EXPECT_EQ(kdsc_BinFunctionBinCount(a->stacks[i]->allStats[1]->histogram->binFunction), 4);
  }
  // This creates only the array with its count; the stack pointers start as null. It is released
  // by the matching structure deletion, while an array with stacks goes to
  // ksta_AllStatsStackArrayDelete.
  Ksta_AllStatsStackArray *structure = ksta_AllStatsStackArrayStructureCreate(4, &err);
  ASSERT_TRUE(structure);
  EXPECT_EQ(structure->count, 4);
  EXPECT_EQ(structure->stacks[3], nullptr);
  ksta_AllStatsStackArrayStructureDelete(structure, &err);
  EXPECT_FALSE(err);

  std::vector<int32_t> seen;
  for (int32_t after = 0; after < 200; ++after) {
    Ksta_AllStatsStackArray *made;
    {
      HeapFailGuard fail(after);
      made = ksta_AllStatsStackArrayCreate(2, 2, 4, nullptr, &err);
    }
    if (made) {
      ksta_AllStatsStackArrayDelete(made, nullptr);
      break;
    }
    ASSERT_TRUE(err);
    if (seen.empty() || seen.back() != err.get()->number) seen.push_back(err.get()->number);
  }
  // The earliest failure reports 2. Those from the later steps report 1, however deep inside a
  // stack they happen, so the list has just two entries.
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 1}));
}

}  // namespace
