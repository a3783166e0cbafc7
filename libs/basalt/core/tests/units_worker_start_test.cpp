// The units file first read on a worker thread that the toolkit did not
// start and that runs no key callbacks: the per-thread data made while the
// file is read (the matrix check cell of the polynomial inversions) is freed
// when the worker ends. This test needs a process of its own, where no
// lookup ran before; the sanitizer build's leak checker sees what stays.
#include "kcvt.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

TEST(UnitsWorkerStart, AWorkerThatReadsTheUnitsFileFirstLeavesNothingBehind) {
  const Kcvt_Unit *meters = nullptr, *feet = nullptr;
  std::thread([&] {
    meters = kcvt_UnitSetByName(KTXT_T("meters"), nullptr);
    feet = kcvt_UnitSetByName(KTXT_T("feet"), nullptr);
  }).join();
  ASSERT_NE(meters, nullptr);
  ASSERT_NE(feet, nullptr);
  EXPECT_EQ(kcvt_UnitSetByName(KTXT_T("meters"), nullptr), meters);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
