// Lookup tables and breakpoints: the table made from breakpoints (identity,
// half-range ramp, clamping, points outside the table), mapping histograms
// through tables with the size warning, breakpoint editing, ramps,
// equalisation, clipping the curve, tables back to breakpoints, the
// standard-deviation stretch, and the guarded conversions (NaN, infinity,
// division by zero) that the sanitiser build checks.
#include "khst.h"
#include "kbuf.h"
#include "kdsc_binfunction.h"
#include "ksta.h"
#include "printed_reports.h"
#include "sta_test_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

// Points compare and print by value (found by argument-dependent lookup, so
// at the record's own namespace).
static bool operator==(const Khst_BreakPoint &a, const Khst_BreakPoint &b) { return a.x == b.x && a.y == b.y; }
static void PrintTo(const Khst_BreakPoint &p, std::ostream *os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

using namespace sta_test;

using HstPtr = KeeperPtr<Khst_Histogram, khst_HistogramDelete>;
using LutPtr = KeeperPtr<Khst_LUT, khst_LUTDelete>;
using Points = std::vector<Khst_BreakPoint>;

// Frees with kmsc_HeapFree what the library allocated on its own heap; plain delete would hand the
// memory to the wrong allocator.
struct HeapDeleter {
  void operator()(void *p) const { kmsc_HeapFree(p); }
};
template <class E>
using HeapPtr = std::unique_ptr<E, HeapDeleter>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A LUT of the given size and maximum holding the points, its table filled
// with fill.
LutPtr Lut(int32_t size, int32_t maxValue, const Points &points, int32_t fill = -7) {
  // The default fill of -7 lies below the range 0 .. maxValue, so an entry that a call failed to
  // write stands out. The table has size + 1 entries, because size is the largest index and not a
  // count. On a failed creation the empty pointer is returned before the copies could go through
  // it.
  Slot err;
  LutPtr lut(khst_LUTCreate(size, maxValue, int32_t(points.size()), &err));
  EXPECT_TRUE(lut) << Describe(err);
  if (!lut) return lut;
  std::copy(points.begin(), points.end(), lut->breakPoints);
  std::fill(lut->table, lut->table + size + 1, fill);
  return lut;
}

Points PointsOf(const Khst_LUT *lut) { return Points(lut->breakPoints, lut->breakPoints + lut->numBreakPoints); }
std::vector<int32_t> TableOf(const Khst_LUT *lut) {
  return std::vector<int32_t>(lut->table, lut->table + lut->size + 1);
}

// counts must hold at least one entry, since a histogram of 0 bins is refused. last is inclusive:
// first 0 with five counts gives last 4.
HstPtr Hist(int32_t first, const std::vector<uint32_t> &counts) {
  Slot err;
  HstPtr h(khst_HistogramCreate(int32_t(counts.size()), &err));
  EXPECT_TRUE(h) << Describe(err);
  if (!h) return h;
  h->first = first;
  h->last = first + int32_t(counts.size()) - 1;
  std::copy(counts.begin(), counts.end(), h->counts);
  return h;
}

// ---- Breakpoints to table -------------------------------------------------------

TEST(KhstBreakPointsToTable, CasesOfCurves) {
  struct Case {
    const char *name;
    int32_t size, maxValue;
    Points points;
    std::vector<std::pair<int32_t, int32_t>> expected;  // (x, table[x])
  };
  // Between two points the table follows the straight line, rounded to the nearest whole number:
  // on the ramp to (100, 255), x = 1 gives 2.55, stored as 3, and x = 99 gives 252.45, stored as
  // 252. Outside the points the nearest one's output holds. Of two points with equal x the later
  // one starts the next segment: from (5, 90) to (10, 40), x = 8 gives 90 - 30 = 60. The extreme
  // points lie 2^32 - 1 apart in both directions, more than a 32-bit difference can hold.
  const Case cases[] = {
      {"identity", 255, 255, {{0, 0}, {255, 255}}, {{0, 0}, {1, 1}, {127, 127}, {128, 128}, {254, 254}, {255, 255}}},
      // 255 * 50 / 100 = 127.5 exactly: the half rounds up.
      {"half range ramp",
       255,
       255,
       {{0, 0}, {100, 255}},
       {{0, 0}, {1, 3}, {50, 128}, {99, 252}, {100, 255}, {255, 255}}},
      {"single point clamps everything", 255, 255, {{10, 300}}, {{0, 255}, {10, 255}, {200, 255}, {255, 255}}},
      {"flat before the first point and after the last",
       20,
       100,
       {{5, 40}, {10, 60}},
       {{0, 40}, {4, 40}, {5, 40}, {7, 48}, {10, 60}, {20, 60}}},
      // -2.5 rounds up to -2 and clamps to 0.
      {"negative outputs clamp to 0", 10, 100, {{0, -10}, {4, 0}}, {{0, 0}, {1, 0}, {3, 0}, {4, 0}, {10, 0}}},
      {"maxValue itself", 4, 7, {{0, 7}, {4, 7}}, {{0, 7}, {2, 7}, {4, 7}}},
      // Points outside 0 .. size: only the table's own entries are written.
      {"points beyond both ends", 10, 1000, {{-10, 0}, {20, 300}}, {{0, 100}, {5, 150}, {10, 200}}},
      {"equal x pairs are skipped",
       10,
       100,
       {{0, 0}, {5, 50}, {5, 90}, {10, 40}},
       {{0, 0}, {3, 30}, {5, 90}, {8, 60}, {10, 40}}},
      {"descending outputs", 4, 255, {{0, 255}, {4, 0}}, {{0, 255}, {1, 191}, {2, 128}, {3, 64}, {4, 0}}},
      {"extreme coordinates", 3, 100, {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}}, {{0, 0}, {1, 1}, {3, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LutPtr lut = Lut(c.size, c.maxValue, c.points);
    ASSERT_TRUE(lut);
    Slot err;
    khst_BreakPointsToTable(lut.get(), &err);
    EXPECT_FALSE(err) << Describe(err);
    for (auto [x, y] : c.expected) EXPECT_EQ(lut->table[x], y) << "x " << x;
    // Runs over the whole table, so an entry still holding the fill of -7 fails here even if its x
    // is not listed.
    for (int32_t v : TableOf(lut.get())) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, c.maxValue);
    }
  }
}

TEST(KhstBreakPointsToTable, WholeIdentityAndEmptyListAndBadTable) {
  LutPtr lut = Lut(255, 255, {{0, 0}, {255, 255}});
  ASSERT_TRUE(lut);
  khst_BreakPointsToTable(lut.get(), nullptr);
  for (int32_t x = 0; x <= 255; ++x) ASSERT_EQ(lut->table[x], x);

  LutPtr empty = Lut(3, 9, {}, 5);
  ASSERT_TRUE(empty);
  Slot err;
  khst_BreakPointsToTable(empty.get(), &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(TableOf(empty.get()), (std::vector<int32_t>{5, 5, 5, 5}));

  khst_BreakPointsToTable(nullptr, &err);
  EXPECT_EQ(Describe(err), "khst_BreakPointsToTable 1 Invalid lookup table");
  // A plain copy of the record shares the breakpoint array with empty and owns nothing, so
  // clearing its table pointer frees nothing and leaves the original unchanged.
  Khst_LUT noTable = *empty;
  noTable.table = nullptr;
  khst_BreakPointsToTable(&noTable, &err);
  EXPECT_EQ(Describe(err), "khst_BreakPointsToTable 1 Invalid lookup table");
}

// ---- Mapping a histogram ----------------------------------------------------------

TEST(KhstMapHistogramThruLUT, CountsLandInTheirMappedBins) {
  // Bin 0 with 5 counts maps to -4 and lands in bin 0; bins 1 and 2 map to 1 and add up to 1 + 2 =
  // 3; bin 3 with 7 maps to 9, clamped to 3; bin 4 puts its 3 in bin 2. The output is 5, 3, 3, 7,
  // and the returned number is its largest count, 7.
  HstPtr in = Hist(0, {5, 1, 2, 7, 3});
  LutPtr lut = Lut(4, 3, {});
  ASSERT_TRUE(in && lut);
  // Below 1 maps to 0, at or above maxValue to maxValue.
  const int32_t table[5] = {-4, 1, 1, 9, 2};
  std::copy(table, table + 5, lut->table);
  HstPtr out = Hist(0, {99});  // too small: reallocated
  ASSERT_TRUE(out);
  Slot err;
  EXPECT_EQ(khst_MapHistogramThruLUT(in.get(), out.get(), lut.get(), &err), 7u);
  EXPECT_FALSE(err) << Describe(err);
  EXPECT_EQ(out->first, 0);
  EXPECT_EQ(out->last, 3);
  EXPECT_EQ(std::vector<uint32_t>(out->counts, out->counts + 4), (std::vector<uint32_t>{5, 3, 3, 7}));

  // An output without counts gets them; maxValue 0 puts everything in one bin.
  Khst_Histogram bare{};
  LutPtr zero = Lut(4, 0, {}, 3);
  EXPECT_EQ(khst_MapHistogramThruLUT(in.get(), &bare, zero.get(), &err), 18u);
  ASSERT_NE(bare.counts, nullptr);
  EXPECT_EQ(bare.counts[0], 18u);
  kmsc_HeapFree(bare.counts);
}

TEST(KhstMapHistogramThruLUT, DifferentSizesWarnAndMapTheSmallerCount) {
  std::vector<uint32_t> counts(256, 1);
  HstPtr in = Hist(0, counts);
  LutPtr lut = Lut(511, 255, {}, 0);
  ASSERT_TRUE(in && lut);
  for (int32_t x = 0; x <= 511; ++x) lut->table[x] = x / 2;
  HstPtr out = Hist(0, std::vector<uint32_t>(256, 0));
  // The size warning is printed and not put into err, so it needs a recorder of its own; the
  // mapping goes on and returns its result.
  PrintedReports printed;
  Slot err;
  EXPECT_EQ(khst_MapHistogramThruLUT(in.get(), out.get(), lut.get(), &err), 2u);
  EXPECT_FALSE(err);
  ASSERT_EQ(printed.Lines().size(), 1u);
  EXPECT_EQ(printed.Lines()[0],
            "khst_MapHistogramThruLUT 577 Number of histogram bins (256) is incompatible with number of lookup table "
            "bins (512).  The resulting image may not look right. severity 1");
  // Bins 0 .. 255 map to 0 .. 127, two each.
  EXPECT_EQ(out->counts[0], 2u);
  EXPECT_EQ(out->counts[127], 2u);
  EXPECT_EQ(out->counts[128], 0u);

  // A larger histogram than table maps only the table's bins.
  HstPtr wide = Hist(0, std::vector<uint32_t>(600, 1));
  EXPECT_EQ(khst_MapHistogramThruLUT(wide.get(), out.get(), lut.get(), &err), 2u);
  uint32_t total = 0;
  for (int32_t i = 0; i <= 255; ++i) total += out->counts[i];
  EXPECT_EQ(total, 512u);
  EXPECT_EQ(printed.Lines().size(), 2u);
}

// A failure returns its report number, which can also be a genuine largest count, like the 2 in
// the test above, so a caller tells them apart by the report.
TEST(KhstMapHistogramThruLUT, BadArgumentsReturnTheReportNumber) {
  HstPtr in = Hist(0, {1, 2});
  HstPtr out = Hist(0, {0, 0});
  LutPtr lut = Lut(1, 1, {});
  ASSERT_TRUE(in && out && lut);
  Khst_LUT noTable = *lut;
  noTable.table = nullptr;
  Khst_LUT negative = *lut;
  negative.maxValue = -1;
  struct Case {
    const char *name;
    const Khst_Histogram *in;
    Khst_Histogram *out;
    const Khst_LUT *lut;
    uint32_t result;
    const char *report;
  };
  const Case cases[] = {
      {"no input", nullptr, out.get(), lut.get(), 1, "khst_MapHistogramThruLUT 1 Invalid input histogram"},
      {"no output", in.get(), nullptr, lut.get(), 2, "khst_MapHistogramThruLUT 2 Invalid output histogram"},
      {"no LUT", in.get(), out.get(), nullptr, 3, "khst_MapHistogramThruLUT 3 Invalid lookup table"},
      {"no table", in.get(), out.get(), &noTable, 3, "khst_MapHistogramThruLUT 3 Invalid lookup table"},
      {"negative maximum", in.get(), out.get(), &negative, 3, "khst_MapHistogramThruLUT 3 Invalid lookup table"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    EXPECT_EQ(khst_MapHistogramThruLUT(c.in, c.out, c.lut, &err), c.result);
    EXPECT_EQ(Describe(err), c.report);
  }

  // No memory for the larger output: the output is left as it was.
  LutPtr big = Lut(1, 1000, {});
  Slot err;
  {
    // A maximum of 1000 needs 1001 output bins and out has 2, so this call must allocate; when
    // that fails, out stays at its 2 bins.
    HeapFailGuard fail(0);
    EXPECT_EQ(khst_MapHistogramThruLUT(in.get(), out.get(), big.get(), &err), 4u);
  }
  EXPECT_EQ(Describe(err), "khst_MapHistogramThruLUT 4 Insufficient memory");
  EXPECT_EQ(out->last, 1);
}

// ---- Records ---------------------------------------------------------------------

TEST(KhstHistogram, CreateCopyAndMaximum) {
  // 4000000000 is beyond the range of a signed 32-bit int, so the maximum comes out right only if
  // the counts are compared as unsigned.
  HstPtr h = Hist(10, {3, 9, 4000000000u, 2});
  ASSERT_TRUE(h);
  h->extra1 = 0x1122334455667788u;
  h->extra2 = 42;
  Slot err;
  EXPECT_EQ(khst_GetHistogramMaxCount(h.get(), &err), 4000000000u);
  EXPECT_EQ(khst_GetHistogramMaxCount(nullptr, &err), 0u);

  HstPtr copy(khst_HistogramCopy(h.get(), nullptr, &err));
  ASSERT_TRUE(copy) << Describe(err);
  EXPECT_EQ(copy->first, 10);
  EXPECT_EQ(copy->last, 13);
  EXPECT_EQ(copy->counts[2], 4000000000u);
  EXPECT_EQ(copy->extra1, h->extra1);
  EXPECT_EQ(copy->extra2, 42u);

  HstPtr same = Hist(10, {0, 0, 0, 0});
  // same already covers 10 .. 13, so it is filled in place and its own pointer comes back. Handing
  // that result to a second HstPtr would free it twice.
  EXPECT_EQ(khst_HistogramCopy(h.get(), same.get(), &err), same.get());
  EXPECT_EQ(same->counts[1], 9u);

  HstPtr shifted = Hist(11, {0, 0, 0, 0});
  EXPECT_EQ(khst_HistogramCopy(h.get(), shifted.get(), &err), nullptr);
  EXPECT_EQ(Describe(err), "Khst_HsitogramCopy 1 Source and destination histograms do not have the same range");
  EXPECT_EQ(khst_HistogramCopy(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(Describe(err), "Khst_HsitogramCopy 3 Invalid source histogram");
  {
    HeapFailGuard fail(0);
    EXPECT_EQ(khst_HistogramCopy(h.get(), nullptr, &err), nullptr);
  }
  EXPECT_EQ(Describe(err), "Khst_HsitogramCopy 2 Insufficient memory");

  EXPECT_EQ(khst_HistogramCreate(0, &err), nullptr);
  EXPECT_EQ(Describe(err), "khst_HistogramCreate 2 Bad size");
  for (int32_t after : {0, 1}) {
    HeapFailGuard fail(after);
    EXPECT_EQ(khst_HistogramCreate(4, &err), nullptr);
    EXPECT_EQ(Describe(err), "khst_HistogramCreate 1 Insufficient memory");
  }
}

TEST(KhstLUT, CreateAndCopy) {
  Slot err;
  EXPECT_EQ(khst_LUTCreate(-1, 5, 0, &err), nullptr);
  EXPECT_EQ(Describe(err), "khst_LUTCreate 2 Bad size");
  EXPECT_EQ(khst_LUTCreate(5, 5, -1, &err), nullptr);
  EXPECT_EQ(Describe(err), "khst_LUTCreate 2 Bad size");
  // The table needs size + 1 entries, a number that does not fit an int32_t here, so the size is
  // refused like a negative one.
  EXPECT_EQ(khst_LUTCreate(INT32_MAX, 5, 0, &err), nullptr);
  EXPECT_EQ(Describe(err), "khst_LUTCreate 2 Bad size");
  for (int32_t after : {0, 1, 2}) {
    HeapFailGuard fail(after);
    EXPECT_EQ(khst_LUTCreate(5, 5, 2, &err), nullptr);
    EXPECT_EQ(Describe(err), "khst_LUTCreate 1 Insufficient memory");
  }

  LutPtr source = Lut(3, 9, {{0, 1}, {3, 8}});
  ASSERT_TRUE(source);
  std::iota(source->table, source->table + 4, 20);
  // A matching destination is reused and keeps its own maximum.
  LutPtr match = Lut(3, 77, {{5, 5}, {6, 6}}, 0);
  // match has size 3 and two points like the source, which is what makes it reusable: points and
  // table are overwritten, while the maximum of 77 stays.
  EXPECT_EQ(khst_LUTCopy(source.get(), match.get()), match.get());
  EXPECT_EQ(match->maxValue, 77);
  EXPECT_EQ(PointsOf(match.get()), PointsOf(source.get()));
  EXPECT_EQ(TableOf(match.get()), (std::vector<int32_t>{20, 21, 22, 23}));

  // Another size or count: replaced by a new LUT with the source's maximum.
  Khst_LUT *other = khst_LUTCreate(7, 1, 2, nullptr);
  // other has size 7 and so cannot be reused. It is held raw and not used after this call, which
  // replaces it; the returned LUT is the one to own.
  Khst_LUT *replaced = khst_LUTCopy(source.get(), other);
  LutPtr keep(replaced);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->size, 3);
  EXPECT_EQ(replaced->maxValue, 9);
  EXPECT_EQ(TableOf(replaced), TableOf(source.get()));

  LutPtr fresh(khst_LUTCopy(source.get(), nullptr));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(PointsOf(fresh.get()), PointsOf(source.get()));

  // No memory for the replacement: the caller's LUT stays whole.
  LutPtr stays = Lut(5, 9, {{1, 1}});
  {
    HeapFailGuard fail(0);
    EXPECT_EQ(khst_LUTCopy(source.get(), stays.get()), nullptr);
  }
  EXPECT_EQ(stays->size, 5);
  EXPECT_EQ(PointsOf(stays.get()), (Points{{1, 1}}));
  EXPECT_EQ(khst_LUTCopy(nullptr, stays.get()), nullptr);
}

// ---- Breakpoint editing -----------------------------------------------------------

TEST(KhstBreakPoints, InsertDeleteSortAndRedundants) {
  LutPtr lut = Lut(255, 255, {});
  ASSERT_TRUE(lut);
  struct Step {
    int32_t x, y, index;
    Points after;
  };
  // The steps build on one another. An insertion keeps the list sorted by x and returns the index
  // where the point now stands: 30 goes between 10 and 50 and gets index 1.
  const Step steps[] = {
      {50, 5, 0, {{50, 5}}},
      {10, 1, 0, {{10, 1}, {50, 5}}},
      {90, 9, 2, {{10, 1}, {50, 5}, {90, 9}}},
      {50, 6, 1, {{10, 1}, {50, 6}, {90, 9}}},  // same x: only y changes
      {30, 3, 1, {{10, 1}, {30, 3}, {50, 6}, {90, 9}}},
  };
  for (const Step &s : steps) {
    EXPECT_EQ(khst_BreakPointInsert(lut.get(), s.x, s.y), s.index) << s.x;
    EXPECT_EQ(PointsOf(lut.get()), s.after) << s.x;
  }
  {
    HeapFailGuard fail(0);
    EXPECT_EQ(khst_BreakPointInsert(lut.get(), 70, 7), -1);
  }
  EXPECT_EQ(lut->numBreakPoints, 4);
  EXPECT_EQ(khst_BreakPointInsert(nullptr, 1, 1), -1);

  khst_BreakPointDelete(lut.get(), 1);
  EXPECT_EQ(PointsOf(lut.get()), (Points{{10, 1}, {50, 6}, {90, 9}}));
  khst_BreakPointDelete(lut.get(), 3);  // out of range
  khst_BreakPointDelete(lut.get(), -1);
  EXPECT_EQ(lut->numBreakPoints, 3);
  khst_BreakPointDelete(lut.get(), 2);
  khst_BreakPointDelete(lut.get(), 0);
  EXPECT_EQ(PointsOf(lut.get()), (Points{{50, 6}}));
  khst_BreakPointDelete(lut.get(), 0);  // never emptied
  EXPECT_EQ(PointsOf(lut.get()), (Points{{50, 6}}));

  // Six points, with x = 10 and x = 40 twice. Sorting leaves the order of equal x open, so of the
  // two points at 40 either may survive, and the test checks its x and not its y. The two at 10
  // are identical, so there the whole point can be compared.
  LutPtr messy = Lut(255, 255, {{40, 4}, {10, 1}, {40, 5}, {-3, 0}, {20, 2}, {10, 1}});
  ASSERT_TRUE(messy);
  khst_BreakPointSort(messy.get());
  Points sorted = PointsOf(messy.get());
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1].x, sorted[i].x);
  int32_t count = -1;
  // The result is a new array that the caller frees, and count says how many points it holds: one
  // for each of -3, 10, 20 and 40.
  HeapPtr<Khst_BreakPoint> kept(khst_BreakPointDeleteRedundants(messy.get(), &count));
  ASSERT_EQ(count, 4);
  EXPECT_EQ(kept.get()[0], (Khst_BreakPoint{-3, 0}));
  EXPECT_EQ(kept.get()[1], (Khst_BreakPoint{10, 1}));
  EXPECT_EQ(kept.get()[2], (Khst_BreakPoint{20, 2}));
  EXPECT_EQ(kept.get()[3].x, 40);
  EXPECT_EQ(messy->numBreakPoints, 6);  // the LUT is not changed

  LutPtr none = Lut(3, 3, {});
  count = -1;
  EXPECT_EQ(khst_BreakPointDeleteRedundants(none.get(), &count), nullptr);
  EXPECT_EQ(count, 0);

  // Differences that do not fit an int give their sign.
  const Khst_BreakPoint low{INT32_MIN, 0}, high{INT32_MAX, 0}, a{3, 0}, b{10, 0};
  // Where it fits, the result is the plain difference, 3 - 10 = -7. For INT32_MAX against
  // INT32_MIN the difference would be 2^32 - 1, so the test relies on the sign alone.
  EXPECT_EQ(khst_BreakPointCompare(&a, &b), -7);
  EXPECT_EQ(khst_BreakPointCompare(&b, &a), 7);
  EXPECT_GT(khst_BreakPointCompare(&high, &low), 0);
  EXPECT_LT(khst_BreakPointCompare(&low, &high), 0);
}

TEST(KhstBreakPoints, AListWithoutItsArrayIsRefused) {
  LutPtr lut = Lut(9, 9, {});
  ASSERT_TRUE(lut);
  // The copy shares the table with lut, and its breakPoints is null because lut was created with
  // no points, so setting the count to 2 makes a list that claims points it does not have. The
  // calls below must turn back before they read the array.
  Khst_LUT broken = *lut;
  broken.numBreakPoints = 2;  // points claimed, no array
  EXPECT_EQ(khst_BreakPointInsert(&broken, 1, 1), -1);
  khst_BreakPointDelete(&broken, 0);
  khst_BreakPointSort(&broken);
  khst_LUTClip(&broken);
  EXPECT_EQ(broken.numBreakPoints, 2);
  EXPECT_EQ(broken.breakPoints, nullptr);
  EXPECT_EQ(khst_LUTCopy(&broken, nullptr), nullptr);
  int32_t count = -1;
  EXPECT_EQ(khst_BreakPointDeleteRedundants(&broken, &count), nullptr);
  EXPECT_EQ(count, 0);
  Slot err;
  khst_BreakPointsToTable(&broken, &err);
  EXPECT_EQ(Describe(err), "khst_BreakPointsToTable 1 Invalid lookup table");
}

// ---- Ramps -------------------------------------------------------------------------

TEST(KhstSetRamp, CasesOfBreakPointLists) {
  struct Case {
    const char *name;
    Points points;
    Khst_Ramp ramp;
    // 1 when no ramp could be read from the points and the full diagonal from (0, 0) to (size,
    // maxValue) was given instead.
    int32_t isDefault;
  };
  // With three points the sloped segment next to a flat one is the ramp: (0, 0), (100, 255), (255,
  // 255) gives the first segment. With four, the ramp is a segment that runs across the whole
  // output range, and its lower end is put first: (30, 300) to (90, -5) comes back as (90, -5, 30,
  // 300), so x0 may be larger than x1.
  const Case cases[] = {
      {"two points", {{10, 20}, {200, 240}}, {10, 20, 200, 240}, 0},
      {"three, flat end", {{0, 0}, {100, 255}, {255, 255}}, {0, 0, 100, 255}, 0},
      {"three, flat start", {{0, 0}, {50, 0}, {255, 255}}, {50, 0, 255, 255}, 0},
      {"three, no flat part", {{0, 0}, {50, 30}, {255, 255}}, {0, 0, 255, 255}, 1},
      {"three, all flat", {{0, 9}, {50, 9}, {255, 9}}, {0, 0, 255, 255}, 1},
      {"four, rising across the range", {{0, 0}, {20, 0}, {80, 255}, {255, 255}}, {20, 0, 80, 255}, 0},
      {"four, falling across the range", {{0, 255}, {30, 300}, {90, -5}, {255, 0}}, {90, -5, 30, 300}, 0},
      {"four, no segment across the range", {{0, 10}, {50, 100}, {150, 200}, {255, 250}}, {0, 0, 255, 255}, 1},
      {"one point", {{5, 5}}, {0, 0, 255, 255}, 1},
      {"no points", {}, {0, 0, 255, 255}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LutPtr lut = Lut(255, 255, c.points);
    ASSERT_TRUE(lut);
    Khst_Ramp ramp{-1, -1, -1, -1};
    int32_t isDefault = -1;
    EXPECT_EQ(khst_SetRamp(lut.get(), &ramp, &isDefault), &ramp);
    EXPECT_EQ(ramp.x0, c.ramp.x0);
    EXPECT_EQ(ramp.y0, c.ramp.y0);
    EXPECT_EQ(ramp.x1, c.ramp.x1);
    EXPECT_EQ(ramp.y1, c.ramp.y1);
    EXPECT_EQ(isDefault, c.isDefault);
  }
  LutPtr lut = Lut(99, 7, {});
  // Given no ramp, the call allocates one, which the caller must free. With no points it is the
  // default, and its far end is taken from the LUT: 99 and 7.
  HeapPtr<Khst_Ramp> made(khst_SetRamp(lut.get(), nullptr, nullptr));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->x1, 99);
  EXPECT_EQ(made->y1, 7);
  EXPECT_EQ(khst_SetRamp(nullptr, nullptr, nullptr), nullptr);
}

TEST(KhstRampToBreakPoints, OrdersTruncatesAndGuards) {
  struct Case {
    const char *name;
    Khst_Ramp ramp;
    Khst_Ramp ordered;
    Points points;
  };
  // The ramp passed in is put in order of x as well: 200, 255, 10, 0 becomes 10, 0, 200, 255.
  // Converting to int drops the fraction, so -2.7 gives -2 and -0.5 gives 0. NaN becomes 0, and
  // values beyond int become its nearest limit, since a plain cast of those would be undefined in
  // C++.
  const Case cases[] = {
      {"reversed", {200, 255, 10, 0}, {10, 0, 200, 255}, {{10, 0}, {200, 255}}},
      {"truncated toward zero", {-2.7, 3.9, 100.99, -0.5}, {-2.7, 3.9, 100.99, -0.5}, {{-2, 3}, {100, 0}}},
      {"not a number and beyond int",
       {kNaN, -kInf, 1e300, kInf},
       {kNaN, -kInf, 1e300, kInf},
       {{0, INT32_MIN}, {INT32_MAX, INT32_MAX}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LutPtr lut = Lut(255, 255, {{1, 1}, {2, 2}, {3, 3}});
    Khst_Ramp ramp = c.ramp;
    EXPECT_EQ(khst_RampToBreakPoints(&ramp, lut.get()), lut.get());
    EXPECT_EQ(Bits(ramp.x0), Bits(c.ordered.x0));
    EXPECT_EQ(Bits(ramp.y1), Bits(c.ordered.y1));
    EXPECT_EQ(PointsOf(lut.get()), c.points);
  }
  LutPtr two = Lut(255, 255, {{1, 1}, {2, 2}});
  Khst_Ramp ramp{0, 0, 9, 9};
  {
    HeapFailGuard fail(0);  // two points already: the array is reused
    EXPECT_EQ(khst_RampToBreakPoints(&ramp, two.get()), two.get());
  }
  EXPECT_EQ(PointsOf(two.get()), (Points{{0, 0}, {9, 9}}));
  LutPtr three = Lut(255, 255, {{1, 1}, {2, 2}, {3, 3}});
  {
    HeapFailGuard fail(0);
    EXPECT_EQ(khst_RampToBreakPoints(&ramp, three.get()), nullptr);
  }
  EXPECT_EQ(three->numBreakPoints, 3);
}

// ---- Equalisation ------------------------------------------------------------------

TEST(KhstHistogramEqualize, CasesOfHistograms) {
  struct Case {
    const char *name;
    std::vector<uint32_t> counts;
    int32_t levels, maxValue;
    std::vector<int32_t> table;
  };
  // Worked through for the flat case: C = 16 and 4 levels give 4 counts per level. The middles of
  // the bins in the running count are 2, 6, 10 and 14, which divided by 4 and truncated are the
  // levels 0, 1, 2 and 3. With one level L - 1 is 0, so that case must not divide by it and gives
  // zeros. The large counts add up to 8000000000, beyond 32 bits.
  const Case cases[] = {
      // All of C = 10 in bin 2: trunc(trunc(L / 2) * maxValue / (L - 1)).
      {"one full bin", {0, 0, 10, 0, 0}, 256, 255, {0, 0, 128, 255, 255}},
      {"one full bin, odd levels", {0, 6, 0}, 5, 100, {0, 50, 100}},
      {"flat", {4, 4, 4, 4}, 4, 3, {0, 1, 2, 3}},
      {"one level", {1, 2, 3}, 1, 255, {0, 0, 0}},
      {"no levels", {1, 2, 3}, 0, 255, {0, 0, 0}},
      {"empty histogram", {0, 0, 0}, 256, 255, {0, 0, 0}},
      {"large counts", {4000000000u, 4000000000u}, 2, 255, {0, 255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The histogram starts at 7, yet table[0] belongs to its first bin: entries are numbered from
    // the first bin and not by the bin's value.
    HstPtr h = Hist(7, c.counts);
    LutPtr lut = Lut(int32_t(c.counts.size()) - 1, c.maxValue, {}, -1);
    ASSERT_TRUE(h && lut);
    khst_HistogramEqualize(h.get(), lut.get(), c.levels);
    EXPECT_EQ(TableOf(lut.get()), c.table);
  }
}

TEST(KhstHistogramEqualize, NeverWritesPastTheTable) {
  // Bins 10 .. 299 have no table entry to go to, so the walk has to end with the table and not
  // with the histogram.
  HstPtr h = Hist(0, std::vector<uint32_t>(300, 1));
  LutPtr lut = Lut(9, 255, {}, -1);  // 10 entries for 300 bins
  ASSERT_TRUE(h && lut);
  khst_HistogramEqualize(h.get(), lut.get(), 256);
  EXPECT_EQ(lut->table[0], 0);
  EXPECT_EQ(lut->table[9], 7);  // trunc(9.5) / (300 / 256) = 7.68: level 7
  LutPtr zero = Lut(1, 255, {}, -1);
  HstPtr empty = Hist(0, std::vector<uint32_t>(300, 0));
  khst_HistogramEqualize(empty.get(), zero.get(), 256);
  EXPECT_EQ(TableOf(zero.get()), (std::vector<int32_t>{0, 0}));
}

// ---- Clipping ------------------------------------------------------------------------

TEST(KhstLUTClip, CasesOfCurves) {
  struct Case {
    const char *name;
    int32_t size, maxValue;
    Points points, clipped;
  };
  // The rectangle is 0 .. size by 0 .. maxValue. The line from (0, 0) to (100, 510) rises 5.1 per
  // step, so it leaves at x = 50, and the curve then runs flat at 255 to the right edge. In the
  // last case the line from (-10, 300) to (100, 100) comes down to 255 at x = -10 + 45 * 110 / 200
  // = 14.75, stored as 14.
  const Case cases[] = {
      {"inside, extended with new end points",
       255,
       255,
       {{50, 10}, {100, 200}},
       {{0, 10}, {50, 10}, {100, 200}, {255, 200}}},
      {"flat ends are moved, not doubled",
       255,
       255,
       {{10, 20}, {20, 20}, {30, 90}, {40, 90}},
       {{0, 20}, {20, 20}, {30, 90}, {255, 90}}},
      {"one segment across the whole rectangle", 100, 100, {{-100, -100}, {200, 200}}, {{0, 0}, {100, 100}}},
      {"clipped at the top", 255, 255, {{0, 0}, {100, 510}}, {{0, 0}, {50, 255}, {255, 255}}},
      // The list starts as (0, 0); only a visible first segment replaces it.
      {"an invisible first segment keeps the starting point",
       255,
       255,
       {{-50, 300}, {-10, 300}, {100, 100}, {200, 100}},
       {{0, 0}, {14, 255}, {100, 100}, {255, 100}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LutPtr lut = Lut(c.size, c.maxValue, c.points);
    ASSERT_TRUE(lut);
    khst_LUTClip(lut.get());
    EXPECT_EQ(PointsOf(lut.get()), c.clipped);
  }
}

TEST(KhstLUTClip, NothingVisibleOrNoMemoryLeavesTheCurve) {
  // Both points lie right of x = 255, so no segment is visible and the list is kept as it is
  // rather than emptied.
  const Points outside = {{300, 0}, {400, 10}};
  LutPtr lut = Lut(255, 255, outside);
  khst_LUTClip(lut.get());
  EXPECT_EQ(PointsOf(lut.get()), outside);
  const Points single = {{300, 0}};
  LutPtr one = Lut(255, 255, single);
  khst_LUTClip(one.get());
  EXPECT_EQ(PointsOf(one.get()), single);
  const Points inside = {{10, 10}, {20, 20}, {30, 30}};
  LutPtr three = Lut(255, 255, inside);
  {
    HeapFailGuard fail(0);
    khst_LUTClip(three.get());
  }
  EXPECT_EQ(PointsOf(three.get()), inside);
  khst_LUTClip(nullptr);
}

// ---- Table to breakpoints --------------------------------------------------------------

// The distance of (x, t) from the line through a and b.
double Distance(const Khst_BreakPoint &a, const Khst_BreakPoint &b, double x, double t) {
  // The coordinates are widened to double before the subtraction, which keeps it from overflowing.
  // The cross product over the chord's length is the perpendicular distance, so the tolerance is
  // not a vertical one: a point 5 above a 45 degree line is about 3.5 away. a and b must differ,
  // or the length is 0.
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  return std::fabs(dy * (x - a.x) - dx * (t - a.y)) / std::hypot(dx, dy);
}

TEST(KhstTableToBreakPoints, IdentityGivesItsEnds) {
  LutPtr lut = Lut(255, 255, {{3, 3}});
  std::iota(lut->table, lut->table + 256, 0);
  Slot err;
  EXPECT_EQ(khst_TableToBreakPoints(lut.get(), 0.5, &err), 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(PointsOf(lut.get()), (Points{{0, 0}, {255, 255}}));
}

TEST(KhstTableToBreakPoints, CurveWithinTheTolerance) {
  // 1024 is the number of table entries, so the first tolerance must give fewer points than that,
  // and each looser one fewer points than the tolerance before it.
  size_t previous = 1024;
  for (double tolerance : {0.5, 1.0, 3.0, 10.0}) {
    SCOPED_TRACE(tolerance);
    LutPtr lut = Lut(1023, 255, {});
    for (int32_t x = 0; x <= 1023; ++x) lut->table[x] = int32_t(std::floor(255 * std::pow(x / 1023.0, 0.45) + 0.5));
    Slot err;
    ASSERT_EQ(khst_TableToBreakPoints(lut.get(), tolerance, &err), 0) << Describe(err);
    const Points points = PointsOf(lut.get());
    // Fewer points for a looser tolerance, far fewer than the table's.
    ASSERT_GE(points.size(), 3u);
    EXPECT_LT(points.size(), previous);
    previous = points.size();
    EXPECT_EQ(points.front(), (Khst_BreakPoint{0, 0}));
    EXPECT_EQ(points.back(), (Khst_BreakPoint{1023, 255}));
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      ASSERT_LT(points[k].x, points[k + 1].x);
      EXPECT_EQ(points[k].y, lut->table[points[k].x]);
      for (int32_t x = points[k].x + 1; x < points[k + 1].x; ++x)
        ASSERT_LT(Distance(points[k], points[k + 1], x, lut->table[x]), tolerance) << "x " << x;
    }
  }
}

TEST(KhstTableToBreakPoints, StepsKeepEveryPointOffAFlatChord) {
  // Off a flat chord every point counts as distance 1.
  LutPtr lut = Lut(6, 9, {});
  const int32_t table[7] = {5, 5, 6, 5, 5, 4, 5};
  std::copy(table, table + 7, lut->table);
  // The chord from (0, 5) to (6, 5) is flat; entries 2 and 5 are off it at distance 1, which is
  // not below the tolerance of 1.0, so both are kept. Between them the chord passes 5.33 at x = 3
  // and 4.67 at x = 4, and the entries of 5 are near enough. With 1.5 below, a distance of 1 is
  // within the tolerance and the ends alone remain.
  EXPECT_EQ(khst_TableToBreakPoints(lut.get(), 1.0, nullptr), 0);
  EXPECT_EQ(PointsOf(lut.get()), (Points{{0, 5}, {2, 6}, {5, 4}, {6, 5}}));
  std::copy(table, table + 7, lut->table);
  EXPECT_EQ(khst_TableToBreakPoints(lut.get(), 1.5, nullptr), 0);
  EXPECT_EQ(PointsOf(lut.get()), (Points{{0, 5}, {6, 5}}));
}

TEST(KhstTableToBreakPoints, ZigzagKeepsEveryPoint) {
  // Every chord over a zigzag has a point at least 0.5 off it, so every
  // point is kept; the search peels one point per step and nests as deep as
  // the table is long.
  const int32_t size = 4000;
  LutPtr lut = Lut(size, 1, {});
  for (int32_t x = 0; x <= size; ++x) lut->table[x] = x % 2;
  Slot err;
  ASSERT_EQ(khst_TableToBreakPoints(lut.get(), 0.5, &err), 0) << Describe(err);
  ASSERT_EQ(lut->numBreakPoints, size + 1);
  for (int32_t x = 0; x <= size; ++x) ASSERT_EQ(lut->breakPoints[x], (Khst_BreakPoint{x, x % 2}));
}

TEST(KhstTableToBreakPoints, FailuresKeepTheOldPointsAndTheLUTUsable) {
  Slot err;
  EXPECT_EQ(khst_TableToBreakPoints(nullptr, 1, &err), 5);
  EXPECT_EQ(Describe(err), "khst_TableToBreakPoints 5 Invalid lookup table");

  const Points old = {{0, 0}, {7, 7}};
  const std::map<int32_t, std::string> reports = {
      {1, "khst_TableToBreakPoints 1 Error reported by kdlm_InitList"},
      {2, "khst_TableToBreakPoints 2 Error reported by kdlm_Add"},
      {4, "khst_TableToBreakPoints 4 Error reported by kdlm_Consolidate"},
  };
  // Fail each allocation in turn until the call gets through.
  std::vector<int32_t> seen;
  for (int32_t before = 0; before < 100; ++before) {
    LutPtr lut = Lut(9, 9, old);
    std::iota(lut->table, lut->table + 10, 0);
    // The spike of 9 at x = 4 gives the call more to do than a straight line would: it is about
    // 3.5 off the diagonal, and its neighbours 3 and 5 are kept too, because the new chords to the
    // spike miss them by at least 1.
    lut->table[4] = 9;
    int32_t result;
    {
      HeapFailGuard fail(before);
      result = khst_TableToBreakPoints(lut.get(), 1, &err);
    }
    if (result == 0) {
      EXPECT_EQ(PointsOf(lut.get()), (Points{{0, 0}, {3, 3}, {4, 9}, {5, 5}, {9, 9}}));
      break;
    }
    SCOPED_TRACE(before);
    seen.push_back(result);
    ASSERT_TRUE(reports.count(result)) << result;
    EXPECT_EQ(Describe(err), reports.at(result));
    EXPECT_EQ(PointsOf(lut.get()), old);
    khst_BreakPointsToTable(lut.get(), nullptr);
    EXPECT_EQ(lut->table[7], 7);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen.back(), 4);
}

// ---- Standard-deviation stretch ---------------------------------------------------------

// An older-form bin function record (zero-filled, self not set): its
// limits are what it stores.
HeapPtr<Kdsc_BinFunction> OlderForm(int32_t bins, double minimum, double maximum) {
  HeapPtr<Kdsc_BinFunction> bf(static_cast<Kdsc_BinFunction *>(kmsc_HeapMalloc(sizeof(Kdsc_BinFunction))));
  bf->numBins = bins;
  bf->binFunctionType = KDSC_BIN_DIRECT;
  // The limits belong to the first and last bin, so the width of a bin is (maximum - minimum) /
  // (bins - 1): 0 .. 255 over 256 bins gives 1.
  bf->minLimit = minimum;
  bf->maxLimit = maximum;
  return bf;
}

std::vector<uint8_t> TableBytes(const Kgda_BaseData *table) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(table->numrows));
  // Rows are pitch bytes apart, which may be more than the one byte read. Widening i first keeps
  // the product from overflowing an int.
  for (int32_t i = 0; i < table->numrows; ++i) out.push_back(table->dataStart[int64_t(i) * table->pitch]);
  return out;
}

TEST(KstaLUTCreateForNStdDevStretch, TheExampleWithAndWithoutStatistics) {
  auto bf = OlderForm(256, 0, 255);
  ASSERT_EQ(kdsc_BinFunctionBinCount(bf.get()), 256);
  // The third number is the mean, 100, and the last the standard deviation, 10. Two deviations
  // either way give a ramp from 80 to 120.
  Ksta_Statistics stats{0, 255, 100, 0, 0, 10};
  double scale = 0, offset = 9;
  Slot err;
  BaseDataPtr table(ksta_LUTCreateForNStdDevStretch(&stats, bf.get(), 2, &scale, &offset, &err));
  ASSERT_TRUE(table) << Describe(err);
  EXPECT_EQ(table->datatype, KGDA_TYPE_U8);
  EXPECT_EQ(table->objecttype, KGDA_TABLE_OBJECT);
  EXPECT_EQ(scale, 1);
  EXPECT_EQ(offset, 0);
  std::vector<uint8_t> expected(256, 255);
  for (int32_t i = 0; i < 80; ++i) expected[i] = 0;
  // The ramp truncates: bin 81 gives 255 / 40 = 6.375, stored as 6. Bin 120 would reach 255 and is
  // already in the fill.
  for (int32_t i = 80; i < 120; ++i) expected[i] = uint8_t((i - 80) * 255.0 / 40);
  EXPECT_EQ(TableBytes(table.get()), expected);

  // Without statistics the ramp runs over bins 0 .. n - 1 with step 1.
  BaseDataPtr plain(ksta_LUTCreateForNStdDevStretch(nullptr, bf.get(), 2, &scale, &offset, &err));
  ASSERT_TRUE(plain);
  for (int32_t i = 0; i < 255; ++i) expected[i] = uint8_t(i);
  expected[255] = 255;
  EXPECT_EQ(TableBytes(plain.get()), expected);

  // Limits 10 .. 30 over 11 bins: width 2, scale 0.5, offset -5; mean 20,
  // stddev 3, 1 deviation: 17 .. 23 snapped to bins 16 .. 24 (bins 3 .. 7).
  auto wide = OlderForm(11, 10, 30);
  Ksta_Statistics spread{0, 100, 20, 0, 0, 3};
  BaseDataPtr snapped(ksta_LUTCreateForNStdDevStretch(&spread, wide.get(), 1, &scale, &offset, &err));
  ASSERT_TRUE(snapped);
  EXPECT_EQ(scale, 0.5);
  EXPECT_EQ(offset, -5);
  // 17 and 23 lie halfway between bins, at positions 3.5 and 6.5, and are moved outward to bins 3
  // and 7. Four steps of 255 / 4 = 63.75, truncated, then give 63, 127, 191 and 255.
  EXPECT_EQ(TableBytes(snapped.get()), (std::vector<uint8_t>{0, 0, 0, 0, 63, 127, 191, 255, 255, 255, 255}));
}

TEST(KstaLUTCreateForNStdDevStretch, OneBinAndFailures) {
  struct OneBin {
    double maximum;
    uint8_t entry;
  };
  // A single bin has no ramp. Its entry is the upper limit, truncated, when that lies in 0 .. 255,
  // so 17.9 gives 17; 300, -3 and NaN give 255 instead of an out-of-range conversion to a byte.
  for (const OneBin &c : {OneBin{17.9, 17}, OneBin{255, 255}, OneBin{300, 255}, OneBin{-3, 255}, OneBin{kNaN, 255}}) {
    auto bf = OlderForm(1, 0, c.maximum);
    double scale = 0, offset = 0;
    Slot err;
    BaseDataPtr table(ksta_LUTCreateForNStdDevStretch(nullptr, bf.get(), 2, &scale, &offset, &err));
    ASSERT_TRUE(table) << Describe(err);
    EXPECT_EQ(TableBytes(table.get()), std::vector<uint8_t>{c.entry}) << c.maximum;
    EXPECT_EQ(scale, 1);
    // Compared by bits, since the offset for a NaN limit is NaN, which equals nothing.
    EXPECT_EQ(Bits(offset), Bits(-c.maximum));
  }

  auto equal = OlderForm(256, 40, 40);
  auto infinite = OlderForm(256, 0, kInf);
  auto empty = OlderForm(0, 0, 1);
  auto one = OlderForm(1, 0, 1);
  auto many = OlderForm(256, 0, 255);
  struct Case {
    const char *name;
    Kdsc_BinFunction *bf;
    int32_t failAfter;
    const char *report;
  };
  const Case cases[] = {
      {"no bin function", nullptr, -1,
       "ksta_LUTCreateForNStdDevStretch 1 No bin function supplied to ksta_LUTCreateForNStdDevStretch"},
      {"no bins", empty.get(), -1,
       "ksta_LUTCreateForNStdDevStretch 1 No bin function supplied to ksta_LUTCreateForNStdDevStretch"},
      {"equal limits", equal.get(), -1,
       "ksta_LUTCreateForNStdDevStretch 2 Bin function has equal lowest and highest values"},
      {"infinite limit", infinite.get(), -1, "ksta_LUTCreateForNStdDevStretch 3 Bin function limits are not finite"},
      {"one-bin table", one.get(), 0, "ksta_LUTCreateForNStdDevStretch 7380 kgda_TableCreate failed"},
      {"table", many.get(), 0, "ksta_LUTCreateForNStdDevStretch 7347 kgda_TableCreate failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Even a failed call sets scale to 1 and offset to 0, so the values the caller passed in do
    // not survive.
    double scale = 7, offset = 7;
    Slot err;
    Kgda_BaseData *table;
    {
      HeapFailGuard fail(c.failAfter);
      table = ksta_LUTCreateForNStdDevStretch(nullptr, c.bf, 2, &scale, &offset, &err);
    }
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(Describe(err), c.report);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(offset, 0);
  }
}

TEST(KstaLUTCreateForNStdDevStretch, StatisticsThatGiveNoRampAreGuarded) {
  auto bf = OlderForm(256, 0, 255);
  struct Case {
    const char *name;
    Ksta_Statistics stats;
    double devs;
  };
  // With a zero deviation the ramp would begin and end at 100, so its step would be 255 / 0. NaN
  // and infinity give no usable ends at all.
  const Case cases[] = {
      {"zero deviation: step infinite", {0, 255, 100, 0, 0, 0}, 2},
      {"not a number", {kNaN, kNaN, kNaN, 0, 0, kNaN}, 2},
      {"infinite deviation", {0, 255, 100, 0, 0, kInf}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    BaseDataPtr table(ksta_LUTCreateForNStdDevStretch(&c.stats, bf.get(), c.devs, nullptr, nullptr, &err));
    ASSERT_TRUE(table) << Describe(err);
    const std::vector<uint8_t> bytes = TableBytes(table.get());
    // Whatever the statistics, the table rises from its zeros to 255.
    EXPECT_EQ(bytes.back(), 255);
    EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
  }
}

}  // namespace
