// Thread-local keys and their callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kthr.h"
#include "test_support.h"

namespace {

// Checks that a key's values belong to one thread and that its callback fires once for a set
// value, whether the trigger is thread end, an explicit execute, deletion of the callback or
// destruction of the key. logCallback has no access to the fixture, so it reports through these
// globals. SetUp resets them and makes two fresh keys, one with the callback and one without;
// TearDown destroys both. The members are atomic because the callback can run on a different
// thread from the assertions.
struct CallbackLog {
  std::atomic<int> calls{0};
  std::atomic<void *> lastValue{nullptr};
  std::atomic<int> valueVisibleInCallback{0};
};
CallbackLog g_log;
Kthr_Key g_loggedKey = nullptr;

void logCallback(void *value) {
  g_log.calls.fetch_add(1);
  g_log.lastValue.store(value);
  // Reads the key from inside its own callback. The flag is only ever raised here, so one call
  // that still saw a value stays recorded until the next SetUp.
  if (kthr_KeyGetSpecificValue(g_loggedKey) != nullptr) g_log.valueVisibleInCallback.store(1);
}

class KeyCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.calls = 0;
    g_log.lastValue = nullptr;
    g_log.valueVisibleInCallback = 0;
    ASSERT_NE(kthr_KeyCreateWithCallback(&g_loggedKey, logCallback), KTHR_KEY_OUT_OF_INDEXES);
    ASSERT_NE(kthr_KeyCreate(&plain_), KTHR_KEY_OUT_OF_INDEXES);
  }
  void TearDown() override {
    kthr_KeyDestroy(g_loggedKey);
    kthr_KeyDestroy(plain_);
  }
  Kthr_Key plain_ = nullptr;
};

TEST_F(KeyCallbackTest, ValuesArePerThread) {
  int a = 1, b = 2;
  EXPECT_EQ(kthr_KeyGetSpecificValue(plain_), nullptr);
  EXPECT_NE(kthr_KeySetSpecificValue(plain_, &a), 0);
  // Joined in the same statement, so the captured locals outlive the thread. The &b set in there
  // must not replace this thread's &a.
  std::thread([&] {
    EXPECT_EQ(kthr_KeyGetSpecificValue(plain_), nullptr);
    kthr_KeySetSpecificValue(plain_, &b);
    EXPECT_EQ(kthr_KeyGetSpecificValue(plain_), &b);
  }).join();
  EXPECT_EQ(kthr_KeyGetSpecificValue(plain_), &a);
}

TEST_F(KeyCallbackTest, CallbackRunsWhenKthrThreadEnds) {
  static int value = 7;
  static int plainValue = 8;
  // The thread body captures nothing, so it reaches only statics and globals; the member plain_
  // has to travel in its argument.
  struct Keys {
    Kthr_Key plain;
  } keys{plain_};
  const int id = kthr_ThreadCreate(
      [](void *p) {
        kthr_KeySetSpecificValue(g_loggedKey, &value);
        kthr_KeySetSpecificValue(static_cast<Keys *>(p)->plain, &plainValue);
      },
      &keys, 0);
  ASSERT_NE(id, 0);
  ASSERT_EQ(kthr_ThreadJoin(id), 0);
  // Two values were set but one call is expected, because the plain key has no callback.
  EXPECT_EQ(g_log.calls.load(), 1);
  EXPECT_EQ(g_log.lastValue.load(), &value);
  EXPECT_EQ(g_log.valueVisibleInCallback.load(), 0) << "the value is cleared before the callback runs";
}

TEST_F(KeyCallbackTest, NoCallbackForNullValue) {
  const int id = kthr_ThreadCreate([](void *) {}, nullptr, 0);
  ASSERT_EQ(kthr_ThreadJoin(id), 0);
  EXPECT_EQ(g_log.calls.load(), 0);
}

TEST_F(KeyCallbackTest, ExecuteRunsOnCallingThreadAndClears) {
  int value = 3;
  kthr_KeySetSpecificValue(g_loggedKey, &value);
  kthr_ThreadSpecificDataCallbacksExecute();
  EXPECT_EQ(g_log.calls.load(), 1);
  EXPECT_EQ(kthr_KeyGetSpecificValue(g_loggedKey), nullptr);
  kthr_ThreadSpecificDataCallbacksExecute();
  EXPECT_EQ(g_log.calls.load(), 1);
}

TEST_F(KeyCallbackTest, DeleteCallbackRunsOnceAndUnlists) {
  int value = 4;
  kthr_KeySetSpecificValue(g_loggedKey, &value);
  kthr_KeyDeleteCallback(g_loggedKey);
  EXPECT_EQ(g_log.calls.load(), 1);
  EXPECT_EQ(g_log.lastValue.load(), &value);
  // With the callback gone, execute neither calls anything nor clears this new value.
  kthr_KeySetSpecificValue(g_loggedKey, &value);
  kthr_ThreadSpecificDataCallbacksExecute();
  EXPECT_EQ(g_log.calls.load(), 1) << "the key left the callback list";
  EXPECT_EQ(kthr_KeyGetSpecificValue(g_loggedKey), &value);
}

TEST(KthrKey, DestroyRunsCallbackOnce) {
  static std::atomic<int> calls;
  // The static survives a repeat of the test in one process, so it is reset here.
  calls = 0;
  Kthr_Key key = nullptr;
  ASSERT_NE(kthr_KeyCreateWithCallback(&key, [](void *) { calls.fetch_add(1); }), KTHR_KEY_OUT_OF_INDEXES);
  int value = 5;
  kthr_KeySetSpecificValue(key, &value);
  kthr_KeyDestroy(key);
  EXPECT_EQ(calls.load(), 1);
  kthr_ThreadSpecificDataCallbacksExecute();
  EXPECT_EQ(calls.load(), 1);
}

TEST(KthrKey, EveryCreateMakesANewKey) {
  std::vector<Kthr_Key> keys(3);
  for (auto &k : keys) kthr_KeyCreate(&k);
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(keys[1], keys[2]);
  for (auto k : keys) kthr_KeyDestroy(k);
}

}  // namespace
