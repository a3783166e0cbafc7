// The index sort: the fixed tie order of its heapsort, every pixel type's
// comparison, NaNs, and permutations that order random data of every type.
#include "kgda_gpf_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Entry k of the result is the position in `values` of the k-th smallest element. The -7 can't be
// a valid position, so an entry the sort leaves unwritten stands out. T only has to match the
// width of the pixel type; a test may pass unsigned data to a signed comparison.
template <typename T>
std::vector<int32_t> OrderOf(Kgda_PixelType type, const std::vector<T> &values) {
  std::vector<int32_t> index(values.size(), -7);
  kmsc_AddressOf_kgda_GpfOrder()[type](index.data(), static_cast<int32_t>(values.size()), values.data());
  return index;
}

TEST(GpfOrder, TheTableHoldsOneFunctionPerRealType) {
  const Kgda_OrderFunction *order = kmsc_AddressOf_kgda_GpfOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order, kmsc_AddressOf_kgda_GpfOrder());
  // Types below eight bits are sorted as whole bytes, so they share the u8 function.
  EXPECT_EQ(order[KGDA_TYPE_U1], order[KGDA_TYPE_U8]);
  EXPECT_EQ(order[KGDA_TYPE_U2], order[KGDA_TYPE_U8]);
  EXPECT_EQ(order[KGDA_TYPE_U4], order[KGDA_TYPE_U8]);
  for (int t = KGDA_TYPE_U8; t <= KGDA_TYPE_F64; ++t) {
    EXPECT_NE(order[t], nullptr) << t;
    // Compares each pair once; a slot filled with a neighbour's function would order some data
    // wrongly.
    for (int u = KGDA_TYPE_U8; u < t; ++u) EXPECT_NE(order[t], order[u]) << t << " " << u;
  }
  // Complex numbers and strings have no order here, so a caller has to check for null before
  // calling through the table.
  EXPECT_EQ(order[KGDA_TYPE_C64], nullptr);
  EXPECT_EQ(order[KGDA_TYPE_C128], nullptr);
  EXPECT_EQ(order[KGDA_TYPE_STRING], nullptr);
}

// Pins the exact permutation, ties included, because the sort isn't stable. With {7, 7, 7} nothing
// sifts: the root, index 0, goes to the last place, index 2 takes the root and goes next, and
// index 1 stays in front, giving 1, 2, 0.
TEST(GpfOrder, TheHeapsortsOrderAndTies) {
  const struct {
    std::vector<double> values;
    std::vector<int32_t> expected;
  } cases[] = {
      {{42}, {0}},
      {{3, 1, 2}, {1, 2, 0}},
      {{7, 7}, {1, 0}},
      {{7, 7, 7}, {1, 2, 0}},
      {{7, 7, 7, 7}, {1, 2, 3, 0}},
      {{4, 1, 3, 1, 2}, {3, 1, 4, 2, 0}},
      {{5, 3, 8, 1, 2, 7, 6, 4}, {3, 4, 1, 7, 0, 6, 5, 2}},
      {{1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5}},
      {{6, 5, 4, 3, 2, 1}, {5, 4, 3, 2, 1, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    EXPECT_EQ(OrderOf(KGDA_TYPE_F64, c.values), c.expected);
    // The values are whole numbers from 1 to 42 and fit both narrower types, so the same
    // permutation must come out.
    std::vector<int16_t> s16(c.values.begin(), c.values.end());
    EXPECT_EQ(OrderOf(KGDA_TYPE_S16, s16), c.expected);
    std::vector<uint8_t> u8(c.values.begin(), c.values.end());
    EXPECT_EQ(OrderOf(KGDA_TYPE_U1, u8), c.expected);
  }
}

TEST(GpfOrder, EachTypeComparesInItsOwnOrder) {
  // 255 is -1 as s8, so the signed order is -1, 0, 1, at positions 0, 2, 1; as u8 it is the
  // largest and comes last. The wider types repeat this with all bits set.
  const std::vector<uint8_t> bytes = {255, 1, 0};
  EXPECT_EQ(OrderOf(KGDA_TYPE_S8, bytes), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(OrderOf(KGDA_TYPE_U8, bytes), (std::vector<int32_t>{2, 1, 0}));
  const std::vector<uint16_t> halves = {65535, 1, 0};
  EXPECT_EQ(OrderOf(KGDA_TYPE_S16, halves), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(OrderOf(KGDA_TYPE_U16, halves), (std::vector<int32_t>{2, 1, 0}));
  const std::vector<uint32_t> words = {4294967295u, 1, 0};
  EXPECT_EQ(OrderOf(KGDA_TYPE_S32, words), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(OrderOf(KGDA_TYPE_U32, words), (std::vector<int32_t>{2, 1, 0}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Every comparison with NaN is false, so its place depends on where it starts: behind 1 in the
  // first case, between 0 and 1 in the second.
  EXPECT_EQ(OrderOf(KGDA_TYPE_F64, std::vector<double>{nan, 1, 0}), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(OrderOf(KGDA_TYPE_F64, std::vector<double>{0, 1, nan}), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(OrderOf(KGDA_TYPE_F32, std::vector<float>{-0.5f, -2.0f, 3.0f}), (std::vector<int32_t>{1, 0, 2}));
}

// The count is signed, and a negative one must act like 0.
TEST(GpfOrder, ACountBelowOneLeavesTheIndexArrayAlone) {
  for (int32_t count : {0, -1, -100}) {
    SCOPED_TRACE(count);
    std::vector<int32_t> index = {9, 9};
    const double values[2] = {2, 1};
    kmsc_AddressOf_kgda_GpfOrder()[KGDA_TYPE_F64](index.data(), count, values);
    EXPECT_EQ(index, (std::vector<int32_t>{9, 9}));
  }
}

template <typename T>
void CheckRandom(Kgda_PixelType type, std::mt19937 &random) {
  SCOPED_TRACE(type);
  for (int32_t n : {2, 3, 17, 256, 1001}) {
    std::vector<T> values(static_cast<size_t>(n));
    for (T &v : values) {
      if constexpr (std::is_floating_point_v<T>)
        v = static_cast<T>(std::uniform_real_distribution<double>(-1e6, 1e6)(random));
      else  // a narrow range gives many ties
        v = static_cast<T>(std::uniform_int_distribution<int64_t>(std::numeric_limits<T>::min(),
                                                                  std::numeric_limits<T>::min() + 40)(random) +
                           (random() % 2 ? 0 : std::numeric_limits<T>::max() / 2));
    }
    const std::vector<T> before = values;
    const std::vector<int32_t> index = OrderOf(type, values);
    // The sort may only write the index array, never move the values.
    EXPECT_EQ(values, before);
    std::vector<int32_t> sorted = index;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> identity(static_cast<size_t>(n));
    std::iota(identity.begin(), identity.end(), 0);
    // Ordered neighbours alone would accept an index that repeats one element, so each position
    // must occur exactly once.
    EXPECT_EQ(sorted, identity) << "not a permutation, n = " << n;
    for (int32_t k = 1; k < n; ++k)
      ASSERT_FALSE(values[static_cast<size_t>(index[k])] < values[static_cast<size_t>(index[k - 1])])
          << "n = " << n << ", position " << k;
  }
}

TEST(GpfOrder, RandomDataOfEveryTypeIsOrderedByAPermutation) {
  // One generator with a fixed seed serves all the calls, so adding or moving a call changes the
  // data of those after it.
  std::mt19937 random(1234);
  CheckRandom<uint8_t>(KGDA_TYPE_U8, random);
  CheckRandom<uint8_t>(KGDA_TYPE_U4, random);
  CheckRandom<int8_t>(KGDA_TYPE_S8, random);
  CheckRandom<uint16_t>(KGDA_TYPE_U16, random);
  CheckRandom<int16_t>(KGDA_TYPE_S16, random);
  CheckRandom<uint32_t>(KGDA_TYPE_U32, random);
  CheckRandom<int32_t>(KGDA_TYPE_S32, random);
  CheckRandom<float>(KGDA_TYPE_F32, random);
  CheckRandom<double>(KGDA_TYPE_F64, random);
}

}  // namespace
