// Statistics records: the toolkit check, the per-layer statistics and the
// covariance matrix, with their reports and allocation failures.
#include "ksta.h"
#include "sta_test_support.h"

namespace {

using namespace sta_test;

using StatisticsPtr = KeeperPtr<Ksta_Statistics, ksta_StatisticsDelete>;
using CovariancePtr = KeeperPtr<Ksta_Covariance, ksta_CovarianceDestroy>;

// ksta_Init hands back the pointer it was given and leaves the error slot empty. A null context
// gives null back plus a report with code 1.
TEST(KstaInit, RefusesAMissingContext) {
  int context = 0;
  Slot err;
  EXPECT_EQ(ksta_Init(&context, &err), &context);
  EXPECT_FALSE(err);
  EXPECT_EQ(ksta_Init(nullptr, &err), nullptr);
  EXPECT_EQ(Describe(err), "ksta_Init 1 Toolkit has not been initialized");
}

TEST(KstaStatistics, CreateCopyDelete) {
  Slot err;
  StatisticsPtr s(ksta_StatisticsCreate(&err));
  ASSERT_TRUE(s) << Describe(err);
  // A new record starts at zero; the aggregate below then fills it in the order minimum, maximum,
  // mean, median, mode, stddev.
  EXPECT_EQ(s->minimum, 0);
  EXPECT_EQ(s->stddev, 0);
  *s = Ksta_Statistics{1, 9, 4.5, 4, 3, 2.5};
  // Into a new record, then into an existing one.
  StatisticsPtr copy(ksta_StatisticsCopy(s.get(), nullptr, &err));
  ASSERT_TRUE(copy) << Describe(err);
  EXPECT_EQ(copy->maximum, 9);
  EXPECT_EQ(copy->mode, 3);
  StatisticsPtr other(ksta_StatisticsCreate(&err));
  // With a destination given, the return value is that same record, not a new one. The keeper
  // still owns it, so wrapping the result in a second keeper would delete it twice.
  EXPECT_EQ(ksta_StatisticsCopy(s.get(), other.get(), &err), other.get());
  EXPECT_EQ(other->stddev, 2.5);
  EXPECT_EQ(other->median, 4);
  // A missing source is an error even when a destination exists, and the null result does not mean
  // the destination was freed.
  EXPECT_EQ(ksta_StatisticsCopy(nullptr, other.get(), &err), nullptr);
  EXPECT_EQ(Describe(err), "ksta_StatisticsCopy 275 No Source Statistics to copy");
  // Deleting null is accepted, and the slot that held the copy error reads empty afterwards.
  ksta_StatisticsDelete(nullptr, &err);
  EXPECT_FALSE(err);
}

TEST(KstaStatistics, AllocationFailures) {
  Slot err;
  {
    // The guard is confined to its own block, so that building the text for Describe is not hit by
    // the forced failure.
    HeapFailGuard fail(0);
    EXPECT_EQ(ksta_StatisticsCreate(&err), nullptr);
  }
  EXPECT_EQ(Describe(err), "ksta_StatisticsCreate 1 Insufficient memory");
  const Ksta_Statistics source{1, 2, 3, 4, 5, 6};
  {
    // A null destination is what makes the copy allocate; the failure is reported under the copy's
    // own name.
    HeapFailGuard fail(0);
    EXPECT_EQ(ksta_StatisticsCopy(&source, nullptr, &err), nullptr);
  }
  EXPECT_EQ(Describe(err), "ksta_StatisticsCopy 1 Insufficient memory");
}

TEST(KstaCovariance, CreateCopyDelete) {
  Slot err;
  CovariancePtr c(ksta_CovarianceCreate(3, &err));
  ASSERT_TRUE(c) << Describe(err);
  EXPECT_EQ(c->numrows, 3);
  EXPECT_EQ(c->numcolumns, 3);
  EXPECT_EQ(c->datatype, KGDA_TYPE_F64);
  EXPECT_EQ(c->objecttype, KGDA_MATRIX_OBJECT);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t col = 0; col < 3; ++col) {
      EXPECT_EQ(gda_test::Get<double>(c.get(), r, col), 0);
      // Each cell encodes its position, so (2,1) holds 21 and (1,2) holds 12, and a transposed
      // copy would show.
      gda_test::Put<double>(c.get(), r, col, r * 10 + col);
    }
  CovariancePtr copy(ksta_CovarianceCopy(c.get(), nullptr, &err));
  ASSERT_TRUE(copy) << Describe(err);
  EXPECT_EQ(copy->numrows, 3);
  EXPECT_EQ(gda_test::Get<double>(copy.get(), 2, 1), 21);
  CovariancePtr existing(ksta_CovarianceCreate(3, &err));
  EXPECT_EQ(ksta_CovarianceCopy(c.get(), existing.get(), &err), existing.get());
  EXPECT_EQ(gda_test::Get<double>(existing.get(), 1, 2), 12);
  EXPECT_EQ(ksta_CovarianceCopy(nullptr, existing.get(), &err), nullptr);
  EXPECT_EQ(Lines(err.get()).front(), "ksta_CovarianceCopy 2 Error reported by function kfga_MatrixCopy");
  ksta_CovarianceDelete(nullptr, &err);
  EXPECT_FALSE(err);
  ksta_CovarianceDestroy(nullptr);
}

TEST(KstaCovariance, Failures) {
  Slot err;
  EXPECT_EQ(ksta_CovarianceCreate(-1, &err), nullptr);
  EXPECT_EQ(Lines(err.get()).front(), "ksta_CovarianceCreate 1 Error reported by function kfga_MatrixCreate");
  {
    HeapFailGuard fail(0);
    EXPECT_EQ(ksta_CovarianceCreate(2, &err), nullptr);
  }
  // The report is a chain of two entries; the cause names the function in which the allocation
  // failed.
  ASSERT_EQ(Lines(err.get()).size(), 2u);
  EXPECT_EQ(basalt_test::Narrow(err.get()->cause->function), "kgda_BaseDataCreate");
  // The source is built before the guard starts, so only the copy can run out of memory.
  CovariancePtr c(ksta_CovarianceCreate(2, &err));
  ASSERT_TRUE(c);
  {
    HeapFailGuard fail(0);
    EXPECT_EQ(ksta_CovarianceCopy(c.get(), nullptr, &err), nullptr);
  }
  const std::vector<std::string> lines = Lines(err.get());
  // The size is asserted first because the next checks index two entries.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ksta_CovarianceCopy 1 Error reported by function ksta_CovarianceCreate");
  EXPECT_EQ(lines[1], "ksta_CovarianceCreate 1 Error reported by function kfga_MatrixCreate");
}

}  // namespace
