// The table of operator tables: one table per code once every kernel family
// is built, the matrix operators' NULL rows, the placeholders of the codes
// still waiting, and the one-time fill under concurrent first use.
#include "gda_test_support.h"
#include "kgda_operator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

using gda_test::Describe;
using gda_test::Slot;

// Codes whose kernel family has not landed yet: their table is a placeholder
// that answers kgda_NoOperation everywhere. Each kernel family removes its
// codes from this list when it replaces its lines of the operator list; the
// list is empty once every family is built.
const std::set<int> kWaitingCodes = {};

// The matrix operators serve tables and matrices only.
bool HasNullScalarAndRasterRows(int code) {
  return code == KGDA_OP_MaoMatrixMul || code == KGDA_OP_MaoMatrixDiv || code == KGDA_OP_SaoMatrixInv;
}

TEST(OperatorTable, CodesFollowTheOperatorList) {
  EXPECT_EQ(KGDA_OP_MaoAdd, 0);
  EXPECT_EQ(KGDA_OP_SaoBitNeg, 8);
  EXPECT_EQ(KGDA_OP_FuncSin, 23);
  EXPECT_EQ(KGDA_OP_FuncAbs, 44);
  EXPECT_EQ(KGDA_OP_SaoCopy, 51);
  EXPECT_EQ(KGDA_OP_ConvertToC128, 61);
  EXPECT_EQ(KGDA_OP_ConvertRoundToS32, 67);
  EXPECT_EQ(KGDA_OP_MaoDist, 80);
  EXPECT_EQ(KGDA_OP_GpfIhsToRgb, 101);
  EXPECT_EQ(KGDA_OP_MaoMatrixMul, 102);
  EXPECT_EQ(KGDA_OP_MaoMatrixTrRaster, 109);
  EXPECT_EQ(KGDA_OP_SaoLUTtransformationWithMask, 116);
  EXPECT_EQ(KGDA_NUM_OPERATORS, 117);
  // The list is dense: code i is the i-th entry.
  int next = 0;
#define GDA_TEST_COUNT_(code, name) EXPECT_EQ(code, next++) << #name;
  KGDA_OPERATORS(GDA_TEST_COUNT_)
#undef GDA_TEST_COUNT_
  EXPECT_EQ(next, KGDA_NUM_OPERATORS);
}

TEST(OperatorTable, EveryCodeHasItsOwnTableOrWaits) {
  const Kgda_KernelTable *const *op = kmsc_AddressOf_kgda_BaseDataOP();
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op, kmsc_AddressOf_kgda_BaseDataOP());
  std::set<const Kgda_KernelTable *> seen;
  for (int code = 0; code < KGDA_NUM_OPERATORS; ++code) {
    SCOPED_TRACE(code);
    const Kgda_KernelTable *table = op[code];
    ASSERT_NE(table, nullptr);
    for (int object = 0; object < KGDA_NUM_OBJECT_TYPES; ++object) {
      const bool nullRow =
          HasNullScalarAndRasterRows(code) && (object == KGDA_SCALAR_OBJECT || object == KGDA_RASTER_OBJECT);
      EXPECT_EQ(table->rows[object] == nullptr, nullRow) << "object type " << object;
    }
    if (kWaitingCodes.count(code)) {
      // A placeholder: kgda_NoOperation in every entry of every row.
      for (const Kgda_KernelEntry *row : table->rows) {
        if (!row) continue;
        for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
          EXPECT_EQ(row[type].kernel, &kgda_NoOperation) << "pixel type " << type;
          EXPECT_EQ(row[type].reserved1, nullptr);
          EXPECT_EQ(row[type].reserved2, nullptr);
        }
      }
    } else {
      EXPECT_TRUE(seen.insert(table).second) << "the table of code " << code << " is shared with another code";
    }
  }
}

TEST(OperatorTable, NoOperationFailsAtOnce) {
  Slot err;
  Kerr_ErrorReport **slot = &err;
  Kerr_ErrorReport *returned = kgda_NoOperation(nullptr, nullptr, slot);
  EXPECT_EQ(returned, err.get());
  EXPECT_EQ(Describe(err), "kgda_NoOperation 1 no operation on this data");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.get()->severity, 2);
  EXPECT_EQ(err.get()->cause, nullptr);
  // Without a slot nothing is made.
  EXPECT_EQ(kgda_NoOperation(nullptr, nullptr, nullptr), nullptr);
}

// The first use fills the table once even when 16 threads ask at the same
// moment. Run in a fresh child process, where nothing has filled it yet.
TEST(OperatorTableDeathTest, FilledOnceUnderConcurrentFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kThreads = 16;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<const Kgda_KernelTable *const *> got(kThreads);
        std::vector<std::vector<const Kgda_KernelTable *>> contents(kThreads);
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t) {
          threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            got[t] = kmsc_AddressOf_kgda_BaseDataOP();
            contents[t].assign(got[t], got[t] + KGDA_NUM_OPERATORS);
          });
        }
        while (ready.load() < kThreads) std::this_thread::yield();
        go.store(true);
        for (std::thread &th : threads) th.join();
        bool same = true;
        for (int t = 0; t < kThreads; ++t) {
          same = same && got[t] == got[0] && contents[t] == contents[0];
          for (const Kgda_KernelTable *table : contents[t]) same = same && table != nullptr;
        }
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
