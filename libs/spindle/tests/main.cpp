// Test entry: the main thread calls the library before any test, so it is
// kthr thread 1 whatever tests are selected.
#include <gtest/gtest.h>

#include "kthr.h"
#include "test_support.h"

namespace spindle_test {
int g_mainThreadId = 0;
}

int main(int argc, char **argv) {
  spindle_test::g_mainThreadId = kthr_ThreadSelf();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
