// Coordinate blocks: creation, copy, release and printing.
#include "poly_test_support.h"

#include "kmsc.h"

namespace {

using namespace poly_test;

// A block from this call holds separately allocated matrices, so contiguous stays 0 and release
// has to free them one by one.
TEST(KfgaCoordBlock, CreateMakesZeroedMatricesOfTheShape) {
  Slot err;
  BlockPtr block(kfga_BaseCoordBlockCreate(2, 5, 3, KGDA_TYPE_F32, &err));
  ASSERT_TRUE(block) << Describe(err);
  EXPECT_EQ(block->numrows, 2);
  EXPECT_EQ(block->numcolumns, 5);
  EXPECT_EQ(block->ycount, 3);
  EXPECT_EQ(block->contiguous, 0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Kgda_BaseData *m = block->matrices[i];
    ASSERT_TRUE(m);
    EXPECT_EQ(m->numrows, 2);
    EXPECT_EQ(m->numcolumns, 5);
    EXPECT_EQ(m->datatype, KGDA_TYPE_F32);
    EXPECT_EQ(m->objecttype, KGDA_MATRIX_OBJECT);
    // Row 1 is the last row, so these reads also check that clearing reaches the far end of each
    // column.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Get<float>(m, 1, c), 0.0f);
  }
}

// The first two allocations report number 1. Anything that goes wrong while making a matrix
// reports number 2, whichever matrix it was.
TEST(KfgaCoordBlock, CreateFailuresFreeWhatWasMadeAndReport) {
  // Every allocation of the call fails in turn: the record, the slot array
  // and each matrix (record and block); the report names which, and the
  // sanitizer build sees nothing left behind.
  struct Case {
    // How many allocations succeed before one fails. Each matrix takes two, so 2 and 3 belong to
    // the first and 4 and 5 to the second. With 5, one whole matrix and the record of another must
    // be freed.
    int after;
    const char *expected;
  } cases[] = {{0, "kfga_BaseCoordBlockCreate 1 can't allocate space"},
               {1, "kfga_BaseCoordBlockCreate 1 can't allocate space"},
               {2, "kfga_BaseCoordBlockCreate 2"},
               {5, "kfga_BaseCoordBlockCreate 2"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.after);
    Slot err;
    kmsc_HeapFailAfter(c.after);
    Kfga_CoordBlock *block = kfga_BaseCoordBlockCreate(2, 4, 3, KGDA_TYPE_F64, &err);
    // The switch acts on the shared heap, so it goes off before anything else allocates.
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(Chain(err), c.expected);
  }
  Slot err;
  // Here no allocation is made to fail: the element type itself is refused, and it ends in the
  // same number 2.
  EXPECT_EQ(kfga_BaseCoordBlockCreate(2, 4, 1, static_cast<Kgda_PixelType>(20), &err), nullptr);
  EXPECT_EQ(Chain(err), "kfga_BaseCoordBlockCreate 2");
}

// The block sizes stay 0 because the slots may later take matrices of differing shapes; only
// ycount is set.
TEST(KfgaCoordBlock, PtrCreateGivesEmptySlotsAndReportsNoMemory) {
  Slot err;
  BlockPtr block(kfga_CoordBlockPtrCreate(4, &err));
  ASSERT_TRUE(block) << Describe(err);
  EXPECT_EQ(block->numrows, 0);
  EXPECT_EQ(block->numcolumns, 0);
  EXPECT_EQ(block->ycount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(block->matrices[i], nullptr);
  // The block owns what the caller puts in.
  block->matrices[2] = kgda_BaseDataCreate(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, nullptr);

  // The call makes two allocations, the record and the slot array, and both failures give the same
  // report.
  for (int after : {0, 1}) {
    SCOPED_TRACE(after);
    kmsc_HeapFailAfter(after);
    Kfga_CoordBlock *failed = kfga_CoordBlockPtrCreate(4, &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(Chain(err), "kfga_CoordBlockPtrCreate 1 can't allocate space");
  }
}

class KfgaCoordBlockCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    m_source.reset(kfga_BaseCoordBlockCreate(2, 3, 2, KGDA_TYPE_F64, nullptr));
    ASSERT_TRUE(m_source);
    // Each value encodes its matrix, row and column, so a misplaced element shows: matrix 1, row
    // 1, column 2 holds 100 + 10 + 2 + 0.25 = 112.25. The fraction 0.25 is exact in f32 too, which
    // lets the converting copy be compared with equality.
    for (int i = 0; i < 2; ++i)
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) Put<double>(m_source->matrices[i], r, c, 100.0 * i + 10.0 * r + c + 0.25);
  }
  BlockPtr m_source;
};

// After a copy without a destination, the shape must be read from the matrices, since the block's
// own numrows and numcolumns are 0.
TEST_F(KfgaCoordBlockCopy, NewCopyHasSizedMatricesButZeroBlockSizes) {
  Slot err;
  BlockPtr copy(kfga_CoordBlockCopy(m_source.get(), nullptr, &err));
  ASSERT_TRUE(copy) << Describe(err);
  EXPECT_EQ(copy->numrows, 0);
  EXPECT_EQ(copy->numcolumns, 0);
  EXPECT_EQ(copy->contiguous, 0);
  ASSERT_EQ(copy->ycount, 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(copy->matrices[i], m_source->matrices[i]);
    EXPECT_EQ(copy->matrices[i]->numrows, 2);
    EXPECT_EQ(copy->matrices[i]->numcolumns, 3);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(Get<double>(copy->matrices[i], r, c), 100.0 * i + 10.0 * r + c + 0.25);
  }
}

TEST_F(KfgaCoordBlockCopy, IntoExistingBlockConvertsAndReturnsIt) {
  BlockPtr dest(kfga_BaseCoordBlockCreate(2, 3, 2, KGDA_TYPE_F32, nullptr));
  Slot err;
  // The return value is the destination itself and not a second block, so it must not be released
  // separately.
  EXPECT_EQ(kfga_CoordBlockCopy(m_source.get(), dest.get(), &err), dest.get()) << Describe(err);
  EXPECT_EQ(dest->matrices[1]->datatype, KGDA_TYPE_F32);
  EXPECT_EQ(Get<float>(dest->matrices[1], 1, 2), 112.25f);
}

TEST_F(KfgaCoordBlockCopy, RefusalsReportAndKeepTheDestination) {
  BlockPtr other(kfga_BaseCoordBlockCreate(2, 3, 3, KGDA_TYPE_F64, nullptr));
  Put<double>(other->matrices[0], 0, 0, -7.0);
  Slot err;
  // The counts are 2 and 3. They are compared before any element is copied, which the marker -7 in
  // the destination proves.
  EXPECT_EQ(kfga_CoordBlockCopy(m_source.get(), other.get(), &err), nullptr);
  EXPECT_EQ(Chain(err), "KFGA_COORDBLOCKCOPY 4 ycount of sourcecblock does not match ycount of destcblock");
  EXPECT_EQ(Get<double>(other->matrices[0], 0, 0), -7.0);

  // With a null source the destination comes back, not null, so only the report tells the caller
  // that nothing was copied.
  EXPECT_EQ(kfga_CoordBlockCopy(nullptr, other.get(), &err), other.get());
  EXPECT_EQ(Chain(err), "KFGA_COORDBLOCKCOPY 1 Invalid source coordinate block");
  // Without a slot the same calls run and report nothing.
  EXPECT_EQ(kfga_CoordBlockCopy(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(kfga_CoordBlockCopy(m_source.get(), other.get(), nullptr), nullptr);

  // A destination matrix of another object type cannot take the copy.
  BlockPtr tables(kfga_CoordBlockPtrCreate(2, nullptr));
  // Shape and element type match the source here, leaving the object type as the sole reason for
  // refusal.
  for (int i = 0; i < 2; ++i)
    tables->matrices[i] = kgda_BaseDataCreate(2, 3, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, nullptr);
  EXPECT_EQ(kfga_CoordBlockCopy(m_source.get(), tables.get(), &err), nullptr);
  EXPECT_EQ(Describe(err), "KFGA_COORDBLOCKCOPY 5 Error returned from kfga_MatrixCopy");
  // A result of 0 from rfind with start 0 means the text begins with this prefix; the wording
  // after the number is left open.
  EXPECT_EQ(Describe(err.get()->cause).rfind("kgda_BaseDataCopy 2", 0), 0u) << Chain(err);
}

TEST_F(KfgaCoordBlockCopy, AllocationFailuresFreeTheNewBlock) {
  // 0: the record, 1: the slot array, 2..: the matrices.
  struct Case {
    // The source has two matrices of two allocations each, so 5 is the last one: the data block of
    // the second matrix.
    int after;
    const char *expected;
  } cases[] = {{0, "KFGA_COORDBLOCKCOPY 2 can't allocate space"},
               {1, "KFGA_COORDBLOCKCOPY 2 can't allocate space"},
               {2, "KFGA_COORDBLOCKCOPY 3 Error returned from kgda_MatrixCreate"},
               {5, "KFGA_COORDBLOCKCOPY 3 Error returned from kgda_MatrixCreate"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.after);
    Slot err;
    kmsc_HeapFailAfter(c.after);
    Kfga_CoordBlock *copy = kfga_CoordBlockCopy(m_source.get(), nullptr, &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(copy, nullptr);
    // Describe gives the head report alone, so the causes beneath it are not compared.
    EXPECT_EQ(Describe(err), c.expected);
  }
}

TEST(KfgaCoordBlockDelete, ReleasesBothKindsAndAcceptsNull) {
  Slot err;
  kfga_CoordBlockDelete(nullptr, &err);
  EXPECT_FALSE(err);

  // A contiguous block: the records in one allocation at matrices[0], each
  // owning its own data block.
  Kfga_CoordBlock *block = kfga_CoordBlockPtrCreate(3, nullptr);
  ASSERT_TRUE(block);
  // Only the start of this allocation may be passed to the heap's free; the addresses of records 1
  // and 2 lie inside it.
  auto *records = static_cast<Kgda_BaseData *>(kmsc_HeapMalloc(3 * sizeof(Kgda_BaseData)));
  for (int i = 0; i < 3; ++i) {
    Kgda_BaseData *made = kgda_BaseDataCreate(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, nullptr);
    records[i] = *made;
    // Only the old record is freed. Deleting the matrix as a whole would also release the data
    // block that the copied record now points to.
    kmsc_HeapFree(made);  // the record moves into the shared allocation
    block->matrices[i] = &records[i];
  }
  block->contiguous = 1;
  kfga_CoordBlockDelete(block, &err);
  EXPECT_FALSE(err);
}

// Slot 1 stays null and leaves no trace in the output, not even a blank line.
TEST(KfgaPrintCoordBlock, PrintsEveryMatrixRowByRow) {
  LogRecorder::DropHeldLines();
  BlockPtr block(kfga_CoordBlockPtrCreate(3, nullptr));
  block->matrices[0] = kgda_BaseDataCreate(2, 2, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT, nullptr, nullptr);
  block->matrices[2] = kgda_BaseDataCreate(1, 2, KGDA_TYPE_S16, KGDA_MATRIX_OBJECT, nullptr, nullptr);
  Put<float>(block->matrices[0], 0, 0, 1.5f);
  Put<float>(block->matrices[0], 0, 1, -2.0f);
  Put<float>(block->matrices[0], 1, 0, 0.25f);
  Put<float>(block->matrices[0], 1, 1, 3.0f);
  Put<int16_t>(block->matrices[2], 0, 0, -4);
  Put<int16_t>(block->matrices[2], 0, 1, 7);
  std::string printed;
  {
    LogRecorder log;
    Slot err;
    kfga_PrintCoordBlock(block.get(), &err);
    EXPECT_FALSE(err);
    printed = Lines(log.Joined());
  }
  // Pads a number to 25 characters and adds one space. 1.5 takes 22 characters and gets three
  // blanks of padding, -2 takes 23 and gets two. The text must not exceed 25 characters, or the
  // unsigned subtraction wraps.
  auto e = [](const char *v) {
    std::string s = v;
    return s + std::string(25 - s.size(), ' ') + " ";
  };
  // Every row ends with a newline and every matrix with one more. Integers print in the same
  // exponent form as floats.
  EXPECT_EQ(printed, Lines("The coordinate block is:\n" + e("1.5000000000000000e+00") + e("-2.0000000000000000e+00") +
                           "\n" + e("2.5000000000000000e-01") + e("3.0000000000000000e+00") + "\n\n" +
                           e("-4.0000000000000000e+00") + e("7.0000000000000000e+00") + "\n\n"));
}

}  // namespace
