// Hash tables: sizing, growth, data records, FIFO order, slot reuse, ids.
#include "khsh.h"
#include "test_support.h"

#include <string>

using basalt_test::Narrow;

namespace {

// Deletes the table at scope end.
struct TableKeeper {
  // Zero stands for no table, since the library refuses id 0. A test that deletes its table itself
  // must set this back to 0, because a freed id is handed out again and the destructor could then
  // delete another test table.
  int32_t id = 0;
  ~TableKeeper() {
    if (id) khsh_TableDelete(id, nullptr);
  }
};

// Sends every key to the same hash value. That does no harm here, as the tables made with it stay
// empty and only their bucket count is read.
int32_t ConstantHash(const void *, int32_t, int32_t) { return 0; }

TEST(KhshTable, BucketCountsAtCreation) {
  struct Case {
    int32_t requested;
    bool ownHash;
    int32_t buckets;
  };
  // With the built-in hash the request goes up to a power of two and to no less than 32, so 10
  // gives 32 and 33 gives 64. With a caller's hash 100 stays 100, not a power of two, while 10
  // becomes 20.
  const Case cases[] = {{10, false, 32}, {64, false, 64}, {33, false, 64}, {10, true, 20}, {100, true, 100}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.requested);
    TableKeeper t;
    // Options come as a name followed by its value, and a 0 closes the list, even when it holds no
    // option.
    t.id = c.ownHash ? khsh_TableCreate(c.requested, 0, nullptr, KHSH_OPTION_HASH_FUNCTION, &ConstantHash, 0)
                     : khsh_TableCreate(c.requested, 0, nullptr, 0);
    ASSERT_GT(t.id, 0);
    EXPECT_EQ(khsh_BucketCount(t.id), c.buckets);
  }
}

TEST(KhshTable, GrowsPastTheMaximumLoad) {
  TableKeeper t;
  t.id = khsh_TableCreate(32, sizeof(int), nullptr, 0);
  for (int i = 0; i < 32; ++i) {
    const std::basic_string<Ktxt_TChar> key = ktxt::twiden(std::string("key") + std::to_string(i));
    // The returned pointer leads to the table's own copy of the data, so the loop variable may
    // change afterwards.
    int *record = static_cast<int *>(khsh_KeyHash(t.id, key.c_str(), &i, nullptr));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*record, i);
  }
  EXPECT_EQ(khsh_BucketCount(t.id), 32);
  // 32 keys in 32 buckets are still within the load; the 33rd exceeds one key per bucket and
  // doubles the count to 64.
  khsh_KeyHash(t.id, KTXT_T("key32"), nullptr, nullptr);
  EXPECT_EQ(khsh_BucketCount(t.id), 64);
  EXPECT_EQ(khsh_KeyCount(t.id), 33);
  // Every key is still found, with its data, after the rehash.
  for (int i = 0; i < 32; ++i) {
    const std::basic_string<Ktxt_TChar> key = ktxt::twiden(std::string("key") + std::to_string(i));
    // No key was stored with -1, so a call that leaves this untouched can't pass for a hit.
    int out = -1;
    EXPECT_EQ(khsh_KeyUnHash(t.id, key.c_str(), &out, nullptr), 1);
    EXPECT_EQ(out, i);
  }
  // Each successful lookup above also removed its key: 33 - 32 leaves only key32.
  EXPECT_EQ(khsh_KeyCount(t.id), 1);
}

TEST(KhshTable, StoringAgainOverwritesAndRefreshesTheOrder) {
  TableKeeper t;
  t.id = khsh_TableCreate(8, sizeof(double), nullptr, KHSH_OPTION_FIFO, 1, 0);
  const double one = 1, two = 2, three = 3;
  khsh_KeyHash(t.id, KTXT_T("a"), &one, nullptr);
  khsh_KeyHash(t.id, KTXT_T("b"), &two, nullptr);
  khsh_KeyHash(t.id, KTXT_T("A"), &three, nullptr);  // case matters: another key
  // Replaces the 1 stored under "a" and moves that key behind "A", so it leaves last although it
  // came first. The count stays at 3.
  khsh_KeyHash(t.id, KTXT_T("a"), &three, nullptr);
  EXPECT_EQ(khsh_KeyCount(t.id), 3);
  std::vector<std::string> order;
  double data = 0;
  for (int i = 0; i < 3; ++i) {
    // The key is handed over to the caller, who frees it; its data is copied out before the entry
    // goes.
    auto *key = static_cast<Ktxt_TChar *>(khsh_KeyUnHashFIFO(t.id, &data, nullptr));
    ASSERT_NE(key, nullptr);
    order.push_back(Narrow(key) + "=" + std::to_string(static_cast<int>(data)));
    kmsc_HeapFree(key);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"b=2", "A=3", "a=3"}));
  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(khsh_KeyUnHashFIFO(t.id, nullptr, &err), nullptr);
  ASSERT_NE(err, nullptr);
  kerr_DeleteErrorReportEx(&err);
}

TEST(KhshTable, FifoNeedsTheOptionAndIdsAreChecked) {
  TableKeeper t;
  t.id = khsh_TableCreate(8, 0, nullptr, 0);
  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(khsh_KeyUnHashFIFO(t.id, nullptr, &err), nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->message), "Invalid hash table for FIFO deletes");
  kerr_DeleteErrorReportEx(&err);
  EXPECT_EQ(khsh_KeyHash(0, KTXT_T("x"), nullptr, &err), nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->message), "Invalid table id 0");
  // The report names the function without its khsh_ prefix.
  EXPECT_EQ(Narrow(err->function), "KeyHash");
  kerr_DeleteErrorReportEx(&err);
  EXPECT_EQ(khsh_KeyHash(t.id, nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(Narrow(err->message), "Invalid search key");
  kerr_DeleteErrorReportEx(&err);

  const int32_t id = t.id;
  khsh_TableDelete(id, nullptr);
  // The keeper must let go here, as the table made below gets this same id.
  t.id = 0;
  // No report can come back from this call; it only has to return when the id is dead.
  khsh_KeyCount(id);
  EXPECT_EQ(khsh_KeyUnHash(id, KTXT_T("x"), nullptr, &err), 0);
  EXPECT_EQ(Narrow(err->message), "Invalid table id " + std::to_string(id));
  kerr_DeleteErrorReportEx(&err);
  TableKeeper again;
  again.id = khsh_TableCreate(8, 0, nullptr, 0);
  EXPECT_EQ(again.id, id);  // the freed slot is handed out again
}

TEST(KhshTable, RemovedSlotsAreReusedInSlotOrder) {
  TableKeeper t;
  t.id = khsh_TableCreate(16, 0, nullptr, 0);
  for (const Ktxt_TChar *k : {KTXT_T("A"), KTXT_T("X"), KTXT_T("Y")}) khsh_KeyHash(t.id, k, nullptr, nullptr);
  EXPECT_EQ(khsh_KeyUnHash(t.id, KTXT_T("A"), nullptr, nullptr), 1);
  // Removing a key that is absent returns 0.
  EXPECT_EQ(khsh_KeyUnHash(t.id, KTXT_T("A"), nullptr, nullptr), 0);
  khsh_KeyHash(t.id, KTXT_T("B"), nullptr, nullptr);
  std::string visited;
  khsh_KeysApplyFunction(
      t.id,
      [](const void *key, void *user, Kerr_ErrorReport **) {
        *static_cast<std::string *>(user) += Narrow(static_cast<const Ktxt_TChar *>(key));
        // Returning 0 lets the walk go on to the next key.
        return 0;
      },
      &visited, nullptr);
  // "A" held the first slot, so "B" takes it and is visited before "X" and "Y", though it was
  // stored last.
  EXPECT_EQ(visited, "BXY");
  _kstr_StringList *keys = khsh_KeyList(t.id, nullptr);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->count, 3);
  EXPECT_EQ(Narrow(keys->strings[0]), "B");
  kstr_StringListDelete(keys, nullptr);
}

TEST(KhshTable, BinaryKeysCompareTheirBytes) {
  TableKeeper t;
  // With a key size of 8 the key argument is the address of 8 raw bytes, not text, so it must
  // point to at least that many.
  t.id = khsh_TableCreate(4, sizeof(int), nullptr, KHSH_OPTION_KEY_SIZE, 8, KHSH_OPTION_MAX_LOAD, 0.5, 0);
  const int64_t k1 = 0x0102030405060708, k2 = -1;
  const int v = 5;
  khsh_KeyHash(t.id, &k1, &v, nullptr);
  int *record = static_cast<int *>(khsh_KeyHash(t.id, &k2, nullptr, nullptr));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(*record, 0);  // new data records start zeroed
  EXPECT_EQ(khsh_KeyCount(t.id), 2);
  int out = 0;
  EXPECT_EQ(khsh_KeyUnHash(t.id, &k1, &out, nullptr), 1);
  EXPECT_EQ(out, 5);
}

}  // namespace
