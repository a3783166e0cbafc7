// The integer points of a segment.
#include "kfga_lines.h"
#include "kmsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

// Calls kfga_GetVectorPoints and takes over its arrays.
struct PointsCall {
  int32_t count = -1;
  int32_t *xs = nullptr;
  int32_t *ys = nullptr;
  PointsCall(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { kfga_GetVectorPoints(x0, y0, x1, y1, &count, &xs, &ys); }
  ~PointsCall() {
    kmsc_HeapFree(xs);
    kmsc_HeapFree(ys);
  }
  PointsCall(const PointsCall &) = delete;
  PointsCall &operator=(const PointsCall &) = delete;
  Points points() const {
    Points p;
    for (int32_t k = 0; k < count; ++k) p.emplace_back(xs[k], ys[k]);
    return p;
  }
};

struct PointsCase {
  const char *name;
  int32_t x0, y0, x1, y1;
  Points expected;
};

const PointsCase kPointsCases[] = {
    // e starts at 2 and runs 4, 6 -> 1, 3, 5, 7 -> 2: e = 5 is a straight step.
    {"shallow", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
    {"shallow_reversed", 5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 1}, {0, 0}}},
    {"steep", 0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}}},
    {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    {"one_unit_diagonal", 4, 4, 5, 3, {{4, 4}, {5, 3}}},
    {"two_unit_diagonal", 0, 0, -2, 2, {{0, 0}, {-1, 1}, {-2, 2}}},
    {"anti_diagonal", 2, -1, -1, 2, {{2, -1}, {1, 0}, {0, 1}, {-1, 2}}},
    {"single_point", 2, 5, 2, 5, {{2, 5}}},
    {"horizontal_left", 3, 7, 0, 7, {{3, 7}, {2, 7}, {1, 7}, {0, 7}}},
    {"vertical_down", -4, 2, -4, -1, {{-4, 2}, {-4, 1}, {-4, 0}, {-4, -1}}},
    {"at_int_max",
     INT32_MAX - 2,
     INT32_MAX,
     INT32_MAX,
     INT32_MAX - 1,
     {{INT32_MAX - 2, INT32_MAX}, {INT32_MAX - 1, INT32_MAX}, {INT32_MAX, INT32_MAX - 1}}},
    {"at_int_min",
     INT32_MIN,
     INT32_MIN + 1,
     INT32_MIN + 1,
     INT32_MIN,
     {{INT32_MIN, INT32_MIN + 1}, {INT32_MIN + 1, INT32_MIN}}},
};

TEST(KfgaGetVectorPoints, ExamplesGiveTheMidpointSteps) {
  for (const auto &c : kPointsCases) {
    SCOPED_TRACE(c.name);
    PointsCall call(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(call.points(), c.expected);
  }
}

// On random segments anywhere in the int range: one point per step of the
// longer axis, ends included, each step one unit along that axis and at
// most one along the other, and every point within one unit of the line.
TEST(KfgaGetVectorPoints, RandomSegmentsStepAlongTheLine) {
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<int32_t> anywhere(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> offset(-300, 300);
  for (int i = 0; i < 2000; ++i) {
    int64_t x0 = anywhere(rng), y0 = anywhere(rng);
    int64_t x1 = x0 + offset(rng), y1 = y0 + offset(rng);
    if (x1 < INT32_MIN || x1 > INT32_MAX || y1 < INT32_MIN || y1 > INT32_MAX) continue;
    SCOPED_TRACE(testing::Message() << "(" << x0 << ", " << y0 << ") - (" << x1 << ", " << y1 << ")");
    PointsCall call(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                    static_cast<int32_t>(y1));
    const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    ASSERT_EQ(call.count, std::max(dx, dy) + 1);
    EXPECT_EQ(call.xs[0], x0);
    EXPECT_EQ(call.ys[0], y0);
    EXPECT_EQ(call.xs[call.count - 1], x1);
    EXPECT_EQ(call.ys[call.count - 1], y1);
    for (int32_t k = 1; k < call.count; ++k) {
      const int64_t sx = static_cast<int64_t>(call.xs[k]) - call.xs[k - 1];
      const int64_t sy = static_cast<int64_t>(call.ys[k]) - call.ys[k - 1];
      if (dx > dy) {
        ASSERT_EQ(std::llabs(sx), 1);
        ASSERT_LE(std::llabs(sy), 1);
      } else {
        ASSERT_EQ(std::llabs(sy), 1);
        ASSERT_LE(std::llabs(sx), 1);
      }
      // Distance along the minor axis from the exact line, in the
      // segment's own frame (small numbers, exact in double).
      const double t = static_cast<double>(k) / static_cast<double>(call.count - 1);
      const double ex = static_cast<double>(x1 - x0) * t, ey = static_cast<double>(y1 - y0) * t;
      ASSERT_LE(std::fabs(static_cast<double>(call.xs[k] - x0) - ex), 1.0);
      ASSERT_LE(std::fabs(static_cast<double>(call.ys[k] - y0) - ey), 1.0);
    }
  }
}

struct FailureCase {
  const char *name;
  int32_t failAfter;  // successful allocations before the failing one
  int32_t x0, y0, x1, y1;
};

const FailureCase kFailureCases[] = {
    {"first_array", 0, 0, 0, 5, 2},
    {"second_array", 1, 0, 0, 5, 2},
    // 2^32 points cannot be counted in an int32_t.
    {"too_many_points", -1, INT32_MIN, 0, INT32_MAX, 0},
};

// No memory: the count is 0 and both arrays NULL, whatever they held, and a
// first array already made is not leaked (the sanitizer build checks that).
TEST(KfgaGetVectorPoints, NoMemoryGivesNoPoints) {
  for (const auto &c : kFailureCases) {
    SCOPED_TRACE(c.name);
    int32_t count = 99;
    int32_t dummy = 0;
    int32_t *xs = &dummy, *ys = &dummy;
    if (c.failAfter >= 0) kmsc_HeapFailAfter(c.failAfter);
    kfga_GetVectorPoints(c.x0, c.y0, c.x1, c.y1, &count, &xs, &ys);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(xs, nullptr);
    EXPECT_EQ(ys, nullptr);
  }
}

}  // namespace
