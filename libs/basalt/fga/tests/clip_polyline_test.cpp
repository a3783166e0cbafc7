// Clipping a polyline to a rectangle into coordinate-block sections.
#include "kfga_coordblock.h"
#include "kfga_lines.h"
#include "kgda.h"
#include "kmsc.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using basalt_test::ReportHolder;
using Point = std::pair<double, double>;
using Section = std::vector<Point>;

struct MatrixDeleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
using Matrix = std::unique_ptr<Kgda_BaseData, MatrixDeleter>;
struct BlockDeleter {
  void operator()(Kfga_CoordBlock *b) const { kfga_CoordBlockDelete(b, nullptr); }
};
using Block = std::unique_ptr<Kfga_CoordBlock, BlockDeleter>;

Matrix MakePoints(const std::vector<Point> &points, Kgda_PixelType type = KGDA_TYPE_F64, int32_t rows = 2) {
  Matrix m(kgda_BaseDataCreate(rows, static_cast<int32_t>(points.size()), type, KGDA_MATRIX_OBJECT, nullptr, nullptr));
  EXPECT_TRUE(m);
  if (m && type == KGDA_TYPE_F64) {
    for (size_t k = 0; k < points.size(); ++k) {
      std::memcpy(m->data + k * m->pitch, &points[k].first, 8);
      std::memcpy(m->data + k * m->pitch + 8, &points[k].second, 8);
    }
  }
  return m;
}

std::vector<Section> Sections(const Kfga_CoordBlock *block) {
  std::vector<Section> out;
  if (!block) return out;
  EXPECT_EQ(block->numrows, 0);
  EXPECT_EQ(block->numcolumns, 0);
  EXPECT_EQ(block->contiguous, 0);
  for (int32_t s = 0; s < block->ycount; ++s) {
    const Kgda_BaseData *m = block->matrices[s];
    EXPECT_EQ(m->numrows, 2);
    EXPECT_EQ(m->datatype, KGDA_TYPE_F64);
    EXPECT_EQ(m->objecttype, KGDA_MATRIX_OBJECT);
    Section section;
    for (int32_t k = 0; k < m->numcolumns; ++k) {
      double x, y;
      std::memcpy(&x, m->data + ptrdiff_t{k} * m->pitch, 8);
      std::memcpy(&y, m->data + ptrdiff_t{k} * m->pitch + 8, 8);
      section.emplace_back(x, y);
    }
    out.push_back(section);
  }
  return out;
}

std::string Describe(const std::vector<Section> &sections) {
  std::string s;
  for (const auto &section : sections) {
    s += "[";
    for (const auto &p : section) s += " (" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
    s += " ]";
  }
  return s.empty() ? "(none)" : s;
}

struct PolylineCase {
  const char *name;
  std::vector<Point> polyline;
  std::vector<Section> sections;
};

const PolylineCase kPolylineCases[] = {
    {"in_out_and_in_again", {{5, 5}, {15, 5}, {15, 8}, {5, 8}}, {{{5, 5}, {10, 5}}, {{10, 8}, {5, 8}}}},
    {"wholly_outside", {{-5, -5}, {-1, 20}, {20, 20}, {20, -3}}, {}},
    {"wholly_inside_with_repeats",
     {{1, 1}, {1, 1}, {2, 3}, {2, 3}, {2, 3}, {4, 1}, {1, 1}},
     {{{1, 1}, {2, 3}, {4, 1}, {1, 1}}}},
    {"crosses_through", {{-5, 5}, {15, 5}}, {{{0, 5}, {10, 5}}}},
    {"enters_and_stays", {{-10, 2}, {0, 2}, {3, 4}, {3, 9}}, {{{0, 2}, {3, 4}, {3, 9}}}},
    {"diagonal_across", {{-5, 15}, {5, 5}, {15, -5}}, {{{0, 10}, {5, 5}, {10, 0}}}},
    {"grazes_a_corner", {{-5, 5}, {5, -5}, {5, -10}}, {{{0, 0}}}},
    {"along_an_edge", {{0, -3}, {0, 4}, {0, 12}}, {{{0, 0}, {0, 4}, {0, 10}}}},
    {"single_vertex", {{5, 5}}, {}},
};

TEST(KfgaClipPolylineToRectangle, ExamplesGiveTheSectionsInside) {
  Matrix rect = MakePoints({{0, 0}, {10, 10}});
  for (const auto &c : kPolylineCases) {
    SCOPED_TRACE(c.name);
    Matrix polyline = MakePoints(c.polyline);
    ReportHolder err;
    Block block(kfga_ClipPolylineToRectangle(polyline.get(), rect.get(), &err));
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_EQ(block == nullptr, c.sections.empty());
    const auto got = Sections(block.get());
    EXPECT_EQ(got, c.sections) << Describe(got);
  }
}

TEST(KfgaClipPolylineToRectangle, RefusesArgumentsOfOtherShapesOrTypes) {
  Matrix rect = MakePoints({{0, 0}, {10, 10}});
  Matrix good = MakePoints({{1, 1}, {2, 2}});
  Matrix f32 = MakePoints({{1, 1}, {2, 2}}, KGDA_TYPE_F32);
  Matrix threeRows = MakePoints({{1, 1}, {2, 2}}, KGDA_TYPE_F64, 3);
  Matrix wideRect = MakePoints({{0, 0}, {10, 10}, {20, 20}});
  struct Case {
    const char *name;
    Kgda_BaseData *polyline, *rectangle;
    std::string report;
  };
  const Case cases[] = {
      {"null_polyline", nullptr, rect.get(), "kfga_ClipPolylineToRectangle 9 polyline is not a 2 x N f64 matrix"},
      {"f32_polyline", f32.get(), rect.get(), "kfga_ClipPolylineToRectangle 9 polyline is not a 2 x N f64 matrix"},
      {"three_rows", threeRows.get(), rect.get(), "kfga_ClipPolylineToRectangle 9 polyline is not a 2 x N f64 matrix"},
      {"null_rectangle", good.get(), nullptr, "kfga_ClipPolylineToRectangle 10 rectangle is not a 2 x 2 f64 matrix"},
      {"wide_rectangle", good.get(), wideRect.get(),
       "kfga_ClipPolylineToRectangle 10 rectangle is not a 2 x 2 f64 matrix"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    EXPECT_EQ(kfga_ClipPolylineToRectangle(c.polyline, c.rectangle, &err), nullptr);
    EXPECT_EQ(err.Joined(), c.report + "\n");
    EXPECT_EQ(kfga_ClipPolylineToRectangle(c.polyline, c.rectangle, nullptr), nullptr);
  }
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// One call with the failure switch set (failAfter < 0: off). Returns the
// section count of a block (deleted here), or -1 with the head report's
// number and whether it is this function's.
struct Outcome {
  int32_t sections = -1;
  int32_t number = 0;
  bool ours = false;
};
Outcome ClipOnce(Kgda_BaseData *polyline, Kgda_BaseData *rect, int32_t failAfter) {
  Outcome out;
  Kerr_ErrorReport *report = nullptr;
  kmsc_HeapFailAfter(failAfter);
  Kfga_CoordBlock *block = kfga_ClipPolylineToRectangle(polyline, rect, &report);
  kmsc_HeapFailAfter(-1);
  if (block) {
    out.sections = block->ycount;
    out.ours = report == nullptr;
    kfga_CoordBlockDelete(block, nullptr);
  } else if (report) {
    out.number = report->number;
    out.ours = basalt_test::Narrow(report->function) == "kfga_ClipPolylineToRectangle";
  }
  kerr_DeleteErrorReportEx(&report);
  return out;
}

// Each allocation of the call failed in turn: NULL, a report naming the
// failed step, and nothing left behind (no section, no work matrix, no
// list). A leak grows the heap in use on every repetition of a call, so
// each call is repeated and the growth over the later repetitions must stay
// below one small block per call (the allocator's caches of freed blocks
// count as in use but stop growing after the first calls). The sanitizer
// build checks for leaks as well.
TEST(KfgaClipPolylineToRectangle, InjectedFailureReleasesEverySection) {
  Matrix rect = MakePoints({{0, 0}, {10, 10}});
  // Four sections: three closed where the polyline leaves, one at its end.
  Matrix polyline = MakePoints({{5, 5}, {15, 5}, {15, 8}, {5, 8}, {5, 20}, {8, 20}, {8, 2}, {-2, 2}, {-2, 4}, {4, 4}});
  constexpr int kWarmUp = 10, kMeasured = 20;
  constexpr size_t kSmallBlock = 32;
  std::set<int32_t> numbers;
  for (int32_t failAfter = 0;; ++failAfter) {
    ASSERT_LT(failAfter, 200);
    SCOPED_TRACE(testing::Message() << "failing allocation " << failAfter);
    for (int k = 0; k < kWarmUp; ++k) ClipOnce(polyline.get(), rect.get(), failAfter);
    const size_t before = HeapInUse();
    Outcome outcome;
    for (int k = 0; k < kMeasured; ++k) outcome = ClipOnce(polyline.get(), rect.get(), failAfter);
    const size_t after = HeapInUse();
    EXPECT_LT(after, before + kMeasured * kSmallBlock) << "grew by " << (after - before);
    EXPECT_TRUE(outcome.ours);
    if (outcome.sections >= 0) {
      EXPECT_EQ(outcome.sections, 4);
      break;
    }
    numbers.insert(outcome.number);
  }
  // The work matrices, the list, the sections (closed mid-walk and at the
  // end) and the block each failed once at least.
  for (int32_t n : {1, 2, 3, 6, 7, 8}) {
    EXPECT_TRUE(numbers.count(n)) << "number " << n;
  }
}

}  // namespace
