// Clipping an integer segment and an f64 segment to a rectangle.
#include "kfga_lines.h"
#include "kgda.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace {

using basalt_test::ReportHolder;

// ---- Integer clipping ----

struct Segment {
  int32_t x0, y0, x1, y1;
  bool operator==(const Segment &) const = default;
};
struct Rect {
  int32_t xmin, ymin, xmax, ymax;
};
std::ostream &operator<<(std::ostream &os, const Segment &s) {
  return os << "(" << s.x0 << ", " << s.y0 << ") - (" << s.x1 << ", " << s.y1 << ")";
}

struct ClipResult {
  int32_t inside;
  Segment segment;
  int32_t swaps, clipped;
};

ClipResult Clip(Segment s, const Rect &r) {
  ClipResult out{};
  out.swaps = out.clipped = -7;
  out.inside = kfga_ClipLine(&s.x0, &s.y0, &s.x1, &s.y1, r.xmin, r.ymin, r.xmax, r.ymax, &out.swaps, &out.clipped);
  out.segment = s;
  return out;
}

struct ClipCase {
  const char *name;
  Segment in;
  int32_t inside;
  Segment out;  // compared when inside
  int32_t swaps, clipped;
};

constexpr Rect kSquare{0, 0, 10, 10};

const ClipCase kClipCases[] = {
    {"enters_from_left", {-5, 5, 5, 5}, 1, {0, 5, 5, 5}, 0, 1},
    {"leaves_to_the_right", {5, 5, 15, 5}, 1, {10, 5, 5, 5}, 1, 1},
    {"wholly_left", {-5, -5, -1, 20}, 0, {}, 0, 0},
    {"on_the_right_edge", {10, 0, 10, 10}, 1, {10, 0, 10, 10}, 0, 0},
    {"inside", {1, 2, 3, 4}, 1, {1, 2, 3, 4}, 0, 0},
    // 3 + ((10 - 20) * (0 - 3)) / (0 - 20) = 3 + 30 / -20 = 3 - 1: the
    // exact crossing is at x = 1.5, truncated toward the moved end.
    {"truncates_toward_the_moved_end", {0, 0, 3, 20}, 1, {2, 10, 0, 0}, 1, 1},
    {"crosses_both_sides", {-10, 5, 20, 5}, 1, {10, 5, 0, 5}, 1, 1},
    {"corner_to_corner", {-5, -5, 15, 15}, 1, {10, 10, 0, 0}, 1, 1},
    {"misses_the_corner", {5, 16, 16, 5}, 0, {}, 0, 1},
    {"touches_a_corner", {-5, 15, 5, 5}, 1, {0, 10, 5, 5}, 0, 1},
    // Two moves of one end: the first lands on y = 10 at x = 13 - 2 = 11
    // (exact 10.03), the second moves along the line from there to (9, 0)
    // and lands on x = 10 at y = 10 - 5 = 5. Each move is within one unit
    // of the crossing of the segment it moves along; the input's own line
    // crosses x = 10 at y = 9.75.
    {"second_move_follows_the_first", {13, 39, 9, 0}, 1, {10, 5, 9, 0}, 0, 1},
};

TEST(KfgaClipLine, ExamplesClipInPlace) {
  for (const auto &c : kClipCases) {
    SCOPED_TRACE(c.name);
    const ClipResult r = Clip(c.in, kSquare);
    EXPECT_EQ(r.inside, c.inside);
    if (c.inside) {
      EXPECT_EQ(r.segment, c.out);
    }
    EXPECT_EQ(r.swaps, c.swaps);
    EXPECT_EQ(r.clipped, c.clipped);
  }
}

int Outcode(int64_t x, int64_t y, const Rect &r) {
  return (x < r.xmin ? 1 : 0) | (x > r.xmax ? 2 : 0) | (y < r.ymin ? 4 : 0) | (y > r.ymax ? 8 : 0);
}

// The clipping in plain int arithmetic, step by step as specified; empty
// when any difference or product overflows an int.
std::optional<ClipResult> PlainIntClip(Segment s, const Rect &r) {
  ClipResult out{0, s, 0, 0};
  int x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1;
  auto sub = [](int a, int b, int *d) { return !__builtin_sub_overflow(a, b, d); };
  for (int guard = 0; guard < 100; ++guard) {
    int d[8];
    if (!sub(x0, r.xmin, &d[0]) || !sub(r.xmax, x0, &d[1]) || !sub(y0, r.ymin, &d[2]) || !sub(r.ymax, y0, &d[3]) ||
        !sub(x1, r.xmin, &d[4]) || !sub(r.xmax, x1, &d[5]) || !sub(y1, r.ymin, &d[6]) || !sub(r.ymax, y1, &d[7]))
      return std::nullopt;
    const int c0 = Outcode(x0, y0, r), c1 = Outcode(x1, y1, r);
    if (c0 & c1) {
      out.inside = 0;
      out.segment = {x0, y0, x1, y1};
      return out;
    }
    if (c0 == 0 && c1 == 0) {
      out.inside = 1;
      out.segment = {x0, y0, x1, y1};
      return out;
    }
    if (c0 == 0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      ++out.swaps;
      continue;
    }
    int a, b, p, q;
    auto move = [&](int from, int other, int along0, int along1, int edge, int *to) {
      if (!sub(edge, along0, &a) || !sub(other, from, &b) || __builtin_mul_overflow(a, b, &p) ||
          !sub(along1, along0, &q))
        return false;
      return !__builtin_add_overflow(from, p / q, to);
    };
    int moved;
    if (c0 & 8) {
      if (!move(x0, x1, y0, y1, r.ymax, &moved)) return std::nullopt;
      x0 = moved, y0 = r.ymax;
    } else if (c0 & 4) {
      if (!move(x0, x1, y0, y1, r.ymin, &moved)) return std::nullopt;
      x0 = moved, y0 = r.ymin;
    } else if (c0 & 2) {
      if (!move(y0, y1, x0, x1, r.xmax, &moved)) return std::nullopt;
      y0 = moved, x0 = r.xmax;
    } else {
      if (!move(y0, y1, x0, x1, r.xmin, &moved)) return std::nullopt;
      y0 = moved, x0 = r.xmin;
    }
    out.clipped = 1;
  }
  ADD_FAILURE() << "the plain clipping did not end";
  return std::nullopt;
}

// The same steps in exact 128-bit arithmetic, checking every move: the
// moved end lands on the edge it was moved to, within one unit of the exact
// crossing of that edge with the segment as it stood before the move.
ClipResult CheckedWideClip(Segment s, const Rect &r) {
  ClipResult out{0, s, 0, 0};
  int64_t x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1;
  for (int guard = 0; guard < 100; ++guard) {
    const int c0 = Outcode(x0, y0, r), c1 = Outcode(x1, y1, r);
    if ((c0 & c1) || (c0 == 0 && c1 == 0)) {
      out.inside = (c0 & c1) ? 0 : 1;
      out.segment = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                     static_cast<int32_t>(y1)};
      return out;
    }
    if (c0 == 0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      ++out.swaps;
      continue;
    }
    // Exact crossing: from + num / den; the moved coordinate m must satisfy
    // |m - from - num/den| < 1, i.e. |(m - from) * den - num| < |den|.
    auto move = [](int64_t from, int64_t other, int64_t along0, int64_t along1, int64_t edge) {
      const __int128 num = static_cast<__int128>(edge - along0) * (other - from);
      const __int128 den = along1 - along0;
      const int64_t m = from + static_cast<int64_t>(num / den);
      const __int128 miss = static_cast<__int128>(m - from) * den - num;
      EXPECT_LT(miss < 0 ? -miss : miss, den < 0 ? -den : den);
      EXPECT_TRUE(m >= std::min(from, other) && m <= std::max(from, other));
      return m;
    };
    if (c0 & 8) {
      x0 = move(x0, x1, y0, y1, r.ymax), y0 = r.ymax;
    } else if (c0 & 4) {
      x0 = move(x0, x1, y0, y1, r.ymin), y0 = r.ymin;
    } else if (c0 & 2) {
      y0 = move(y0, y1, x0, x1, r.xmax), x0 = r.xmax;
    } else {
      y0 = move(y0, y1, x0, x1, r.xmin), x0 = r.xmin;
    }
    out.clipped = 1;
  }
  ADD_FAILURE() << "the clipping did not end";
  return out;
}

bool Inside(int32_t x, int32_t y, const Rect &r) { return x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax; }
bool OnEdge(int32_t x, int32_t y, const Rect &r) { return x == r.xmin || x == r.xmax || y == r.ymin || y == r.ymax; }

// A random int32_t, often near a limit or near zero.
int32_t Draw(std::mt19937 &rng) {
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: return std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(rng);
    case 1: return INT32_MAX - std::uniform_int_distribution<int32_t>(0, 1000)(rng);
    case 2: return INT32_MIN + std::uniform_int_distribution<int32_t>(0, 1000)(rng);
    default: return std::uniform_int_distribution<int32_t>(-1000, 1000)(rng);
  }
}

void CheckRandomClip(const Segment &s, const Rect &r) {
  SCOPED_TRACE(testing::Message() << s << " in [" << r.xmin << ", " << r.ymin << ", " << r.xmax << ", " << r.ymax
                                  << "]");
  const ClipResult got = Clip(s, r);
  const ClipResult wide = CheckedWideClip(s, r);
  EXPECT_EQ(got.inside, wide.inside);
  EXPECT_EQ(got.swaps, wide.swaps);
  EXPECT_EQ(got.clipped, wide.clipped);
  if (got.inside) {
    EXPECT_EQ(got.segment, wide.segment);
    EXPECT_TRUE(Inside(got.segment.x0, got.segment.y0, r));
    EXPECT_TRUE(Inside(got.segment.x1, got.segment.y1, r));
    // An end that is not where one of the input's ends was has been moved
    // onto an edge.
    const Segment ends = got.swaps % 2 ? Segment{s.x1, s.y1, s.x0, s.y0} : s;
    if (got.segment.x0 != ends.x0 || got.segment.y0 != ends.y0) {
      EXPECT_TRUE(OnEdge(got.segment.x0, got.segment.y0, r));
    }
    if (got.segment.x1 != ends.x1 || got.segment.y1 != ends.y1) {
      EXPECT_TRUE(OnEdge(got.segment.x1, got.segment.y1, r));
    }
  }
  if (const auto plain = PlainIntClip(s, r)) {
    EXPECT_EQ(got.inside, plain->inside);
    EXPECT_EQ(got.swaps, plain->swaps);
    EXPECT_EQ(got.clipped, plain->clipped);
    if (got.inside) {
      EXPECT_EQ(got.segment, plain->segment);
    }
  }
}

TEST(KfgaClipLine, RandomSegmentsNearTheLimitsClipExactly) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 20000; ++i) {
    int32_t a = Draw(rng), b = Draw(rng), c = Draw(rng), d = Draw(rng);
    const Rect r{std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)};
    CheckRandomClip(Segment{Draw(rng), Draw(rng), Draw(rng), Draw(rng)}, r);
    if (HasFailure()) break;
  }
}

// Small coordinates: the int arithmetic never overflows, so every result
// is compared with it.
TEST(KfgaClipLine, SmallSegmentsEqualPlainIntArithmetic) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int32_t> small(-60, 60);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    int32_t a = small(rng), b = small(rng), c = small(rng), d = small(rng);
    const Rect r{std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)};
    const Segment s{small(rng), small(rng), small(rng), small(rng)};
    ASSERT_TRUE(PlainIntClip(s, r).has_value());
    CheckRandomClip(s, r);
    ++compared;
    if (HasFailure()) break;
  }
  EXPECT_EQ(compared, 20000);
}

// ---- f64 segment ----

struct MatrixDeleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
using Matrix = std::unique_ptr<Kgda_BaseData, MatrixDeleter>;

// A matrix object from values given column by column.
Matrix MakeMatrix(int32_t rows, int32_t columns, std::initializer_list<double> columnMajor,
                  Kgda_PixelType type = KGDA_TYPE_F64, Kgda_ObjectType object = KGDA_MATRIX_OBJECT) {
  Matrix m(kgda_BaseDataCreate(rows, columns, type, object, nullptr, nullptr));
  EXPECT_TRUE(m);
  if (m && type == KGDA_TYPE_F64) {
    int k = 0;
    for (double v : columnMajor) {
      const int32_t r = k % rows, c = k / rows;
      std::memcpy(m->data + ptrdiff_t{c} * m->pitch + ptrdiff_t{r} * m->numbytes, &v, sizeof v);
      ++k;
    }
  }
  return m;
}
double At(const Kgda_BaseData *m, int32_t r, int32_t c) {
  double v;
  std::memcpy(&v, m->data + ptrdiff_t{c} * m->pitch + ptrdiff_t{r} * m->numbytes, sizeof v);
  return v;
}

struct VectorCase {
  const char *name;
  double x0, y0, x1, y1;
  int32_t inside;
  double ox0, oy0, ox1, oy1;  // compared when inside
};

const VectorCase kVectorCases[] = {
    {"one_end_on_an_edge", 10, 5, 5, 5, 1, 10, 5, 5, 5},
    {"inside", 1, 2, 3, 4, 1, 1, 2, 3, 4},
    {"enters_from_left", -5, 5, 5, 5, 1, 0, 5, 5, 5},
    // The end point moves, the direction stays.
    {"leaves_to_the_right", 5, 5, 15, 5, 1, 5, 5, 10, 5},
    {"diagonal_through", -5, -5, 15, 15, 1, 0, 0, 10, 10},
    {"shallow_through_top", -10, 0, 30, 20, 1, 0, 5, 10, 10},
    {"wholly_below", -5, -1, 20, -3, 0, 0, 0, 0, 0},
    {"misses_the_corner", 5, 16, 16, 5, 0, 0, 0, 0, 0},
};

TEST(KfgaClipVectorToRectangle, ExamplesClipTheResult) {
  Matrix rect = MakeMatrix(2, 2, {0, 0, 10, 10});
  for (const auto &c : kVectorCases) {
    SCOPED_TRACE(c.name);
    Matrix segment = MakeMatrix(2, 2, {c.x0, c.y0, c.x1, c.y1});
    Matrix result = MakeMatrix(2, 2, {-1, -1, -1, -1});
    ReportHolder err;
    EXPECT_EQ(kfga_ClipVectorToRectangle(segment.get(), rect.get(), result.get(), &err), c.inside);
    EXPECT_FALSE(err) << err.Joined();
    if (c.inside) {
      EXPECT_DOUBLE_EQ(At(result.get(), 0, 0), c.ox0);
      EXPECT_DOUBLE_EQ(At(result.get(), 1, 0), c.oy0);
      EXPECT_DOUBLE_EQ(At(result.get(), 0, 1), c.ox1);
      EXPECT_DOUBLE_EQ(At(result.get(), 1, 1), c.oy1);
    }
    // The segment itself is left as it was, and clipping it in place gives
    // the same answer.
    EXPECT_EQ(At(segment.get(), 0, 0), c.x0);
    EXPECT_EQ(kfga_ClipVectorToRectangle(segment.get(), rect.get(), segment.get(), &err), c.inside);
    if (c.inside) {
      EXPECT_EQ(At(segment.get(), 0, 1), At(result.get(), 0, 1));
    }
  }
}

// Random segments: a part inside is reported exactly when the segment meets
// the rectangle, and the clipped ends lie inside, on the segment's line.
TEST(KfgaClipVectorToRectangle, RandomSegmentsLandInsideOnTheLine) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> coord(-50.0, 50.0);
  Matrix rect = MakeMatrix(2, 2, {-10, -5, 20, 15});
  Matrix v = MakeMatrix(2, 2, {0, 0, 0, 0});
  for (int i = 0; i < 5000; ++i) {
    const double x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
    Matrix s = MakeMatrix(2, 2, {x0, y0, x1, y1});
    ReportHolder err;
    const int32_t inside = kfga_ClipVectorToRectangle(s.get(), rect.get(), v.get(), &err);
    // Whether the segment meets the rectangle, by sampling it densely.
    bool meets = false;
    for (int k = 0; k <= 4000 && !meets; ++k) {
      const double t = k / 4000.0, x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
      meets = x > -10 + 1e-6 && x < 20 - 1e-6 && y > -5 + 1e-6 && y < 15 - 1e-6;
    }
    SCOPED_TRACE(testing::Message() << "(" << x0 << ", " << y0 << ") - (" << x1 << ", " << y1 << ")");
    if (meets) {
      ASSERT_EQ(inside, 1);
    }
    if (!inside) continue;
    for (int32_t col = 0; col < 2; ++col) {
      const double x = At(v.get(), 0, col), y = At(v.get(), 1, col);
      ASSERT_GE(x, -10.0);
      ASSERT_LE(x, 20.0);
      ASSERT_GE(y, -5.0);
      ASSERT_LE(y, 15.0);
      // On the line through the input's ends.
      const double cross = (x - x0) * (y1 - y0) - (y - y0) * (x1 - x0);
      ASSERT_NEAR(cross, 0.0, 1e-9 * (1.0 + std::fabs(x1 - x0) + std::fabs(y1 - y0)) * 100.0);
    }
  }
}

TEST(KfgaClipVectorToRectangle, RefusesArgumentsThatAreNot2x2F64Matrices) {
  Matrix good = MakeMatrix(2, 2, {0, 0, 1, 1});
  Matrix f32 = MakeMatrix(2, 2, {}, KGDA_TYPE_F32);
  Matrix table = MakeMatrix(2, 2, {}, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  Matrix wide = MakeMatrix(2, 3, {0, 0, 1, 1, 2, 2});
  struct Case {
    const char *name;
    Kgda_BaseData *segment, *rectangle, *result;
    std::string report;
  };
  const Case cases[] = {
      {"null_segment", nullptr, good.get(), good.get(),
       "kfga_ClipVectorToRectangle 2 segment is not a 2 x 2 f64 matrix"},
      {"f32_segment", f32.get(), good.get(), good.get(),
       "kfga_ClipVectorToRectangle 2 segment is not a 2 x 2 f64 matrix"},
      {"table_rectangle", good.get(), table.get(), good.get(),
       "kfga_ClipVectorToRectangle 3 rectangle is not a 2 x 2 f64 matrix"},
      {"null_rectangle", good.get(), nullptr, good.get(),
       "kfga_ClipVectorToRectangle 3 rectangle is not a 2 x 2 f64 matrix"},
      {"wide_result", good.get(), good.get(), wide.get(),
       "kfga_ClipVectorToRectangle 4 result is not a 2 x 2 f64 matrix"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    EXPECT_EQ(kfga_ClipVectorToRectangle(c.segment, c.rectangle, c.result, &err), 0);
    EXPECT_EQ(err.Joined(), c.report + "\n");
    // A NULL slot reports nothing and still refuses.
    EXPECT_EQ(kfga_ClipVectorToRectangle(c.segment, c.rectangle, c.result, nullptr), 0);
  }
  // The refused result was not written.
  EXPECT_EQ(At(wide.get(), 0, 2), 2.0);
}

}  // namespace
