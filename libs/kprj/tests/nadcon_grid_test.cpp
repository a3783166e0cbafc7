// NADCON grid files: the directory and its checks against the file, the
// interpolated shifts and their cell cache, forward and inverse shifts of
// point arrays against PROJ's hgridshift on an NTv2 twin of each grid, the
// extent, the direction table and the routes of the grid datum shift.
#include "kprj/kprj_grids.h"
#include "kprj/kprj_nadcon.h"
#include "nadcon_test_support.h"
#include "proj_harness.h"

#include "kfio_seam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>

using namespace kprj_test;
using basalt_test::EnvGuard;
using basalt_test::ReportHolder;
using basalt_test::TempFolder;

namespace {

// Writes small grids with known nodes into a temporary folder, reads them through the library and
// compares the results with the test's own bilinear model, with PROJ on a twin file or with exact
// report texts. A test writes a file, opens it by its bare name through the datum search path,
// reads its directory and then asks for shifts. The list's head holds no grid, so the grids begin
// at list->next, and each entry carries its own cell cache, which several tests inspect. Single
// lookups take degrees and give arc seconds, while the point shifts take and give radians. The
// datum shift tests at the end extend the same fixture and check whole routes against single
// steps.
constexpr double kDeg = 57.29577951308232;

// The tests below rely on its south-west corner at 100 W, 30 N and on its north edge at 33 N.
NadconGrid Conus() { return ConusGrid(); }

// Overlaps the north-east of Conus: 98..94 W, 32..35 N, quarter degrees.
NadconGrid Overlap() {
  // A count is one more than the number of steps: 4 degrees over 16 steps and 3 degrees over 12
  // steps both give a quarter degree.
  NadconGrid g;
  g.name = "OVERLAP";
  g.minLon = -98;
  g.maxLon = -94;
  g.minLat = 32;
  g.maxLat = 35;
  g.columns = 17;
  g.rows = 13;
  g.FillRandom(11, 2.0f);
  return g;
}

// 120..70 W, 20..50 N: 2001 columns, 61 rows (nodes not filled).
NadconGrid Large() {
  // Steps of 50 / 2000 = 0.025 degrees in longitude and 30 / 60 = 0.5 in latitude. The 122061
  // nodes of 8 bytes take nearly a megabyte. Callers fill them before writing the file.
  return NadconGrid{.name = "LARGE",
                    .minLon = -120,
                    .minLat = 20,
                    .maxLon = -70,
                    .maxLat = 50,
                    .columns = 2001,
                    .rows = 61,
                    .nodes = {}};
}

// The bilinear value of the test's own model at a point of the grid.
void Model(const NadconGrid &g, double lon, double lat, double &lonShift, double &latShift) {
  // Position in steps from the south-west corner. The point has to lie in the grid, because the
  // casts below cut towards zero and would put a point just west or south of it into the first
  // cell.
  const double x = (lon - g.minLon) / g.LonStep(), y = (lat - g.minLat) / g.LatStep();
  // A point on the east edge belongs to the last cell with u = 1, not to a cell beyond it. In
  // Overlap longitude -94 gives x = 16, which is held to column 15. The rows work the same way.
  const int32_t c = std::min<int32_t>(static_cast<int32_t>(x), g.columns - 2);
  const int32_t r = std::min<int32_t>(static_cast<int32_t>(y), g.rows - 2);
  const double u = x - c, v = y - r;
  // The four weights add up to 1. The node reader is passed in so that both shifts use the same
  // weights.
  auto mix = [&](auto node) {
    return (1 - u) * (1 - v) * node(c, r) + u * (1 - v) * node(c + 1, r) + (1 - u) * v * node(c, r + 1) +
           u * v * node(c + 1, r + 1);
  };
  // The file counts longitude shifts positive to the west and the library answers positive to the
  // east, hence the minus. Nodes become double before they are mixed, so the model adds no float
  // rounding.
  lonShift = -mix([&](int32_t cc, int32_t rr) { return double(g.LonNode(cc, rr)); });
  latShift = mix([&](int32_t cc, int32_t rr) { return double(g.LatNode(cc, rr)); });
}

class NadconTest : public ::testing::Test {
 protected:
  // The library finds grid files through this variable, so a test can open them by name as soon as
  // they are written.
  NadconTest() : m_folder("kprj-nadcon"), m_datums("OSTRA_DATUMS_PATH", m_folder.path()) {}

  void Write(const std::string &name, const std::string &bytes) { m_folder.Write(name, bytes); }
  // The twin of the grid as name.gsb, for PROJ.
  void WriteTwin(const std::string &name, const NadconGrid &g) { Write(name, GsbFile({NTv2Twin(g)})); }

  // A failed open is recorded but does not stop the test; the returned holder is then empty.
  OpenFile Open(const std::string &name) {
    ReportHolder err;
    OpenFile f(kprj_DatumGridFileOpen(T(name).c_str(), &err));
    EXPECT_TRUE(f) << err.Joined();
    return f;
  }
  // The file stays with the caller and has to outlive the lookups that use the list. A failed read
  // gives an empty list, so tests assert on it before they follow next.
  GridList Read(_kfio_FdRec *file) {
    ReportHolder err;
    GridList list(kprj_GridHeaderRead(file, &err));
    EXPECT_TRUE(list) << err.Joined();
    return list;
  }

  // Declared before the guard because members are initialised in this order and the guard needs
  // the folder's path.
  TempFolder m_folder;
  EnvGuard m_datums;
};

TEST_F(NadconTest, TheDirectoryReadsEveryGridInFileOrder) {
  const NadconGrid a = Conus(), b = Overlap();
  Write("two.las", NadconFile({a, b}));
  OpenFile f = Open("two.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->gridName, nullptr);  // the head is a zeroed record
  const Kprj_GridInfo *g = list->next;
  // Positions count from 1, and the two directory records take 44 bytes each, so the first node
  // area begins at 2 * 44 + 1 = 89.
  int32_t position = 89;
  for (const NadconGrid *want : {&a, &b}) {
    SCOPED_TRACE(want->name);
    ASSERT_NE(g, nullptr);
    std::string name = want->name;
    // The name keeps the blanks that fill its 16 bytes; the reader does not trim it.
    name.resize(16, ' ');
    EXPECT_EQ(Narrow(g->gridName), name);
    EXPECT_EQ(g->minLongitude, want->minLon);
    EXPECT_EQ(g->maxLongitude, want->maxLon);
    EXPECT_EQ(g->minLatitude, want->minLat);
    EXPECT_EQ(g->maxLatitude, want->maxLat);
    EXPECT_EQ(g->columns, want->columns);
    EXPECT_EQ(g->rows, want->rows);
    // The scale is cells per degree, the reciprocal of the step: 4 for a grid of quarter degrees.
    EXPECT_DOUBLE_EQ(g->longitudeScale, 1 / want->LonStep());
    EXPECT_DOUBLE_EQ(g->latitudeScale, 1 / want->LatStep());
    EXPECT_EQ(g->dataPosition, position);
    ASSERT_NE(g->cache, nullptr);
    // Minus one marks an empty cache. Zero could not, since column 0 and row 0 name a real cell.
    EXPECT_EQ(g->cache->column, -1);
    EXPECT_EQ(g->cache->row, -1);
    // A node is two floats of four bytes. Overlap's area is 17 * 13 * 8 = 1768 bytes.
    position += want->columns * want->rows * 8;
    g = g->next;
  }
  EXPECT_EQ(g, nullptr);
}

TEST_F(NadconTest, AFreshEntryAndFreeingAList) {
  ReportHolder err;
  Kprj_GridInfo *e = kprj_GridInfoCreate(&err);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->minLongitude, 0);
  EXPECT_EQ(e->maxLatitude, 0);
  // The scales start at 1, unlike the counts and limits, which start at 0.
  EXPECT_EQ(e->longitudeScale, 1.0);
  EXPECT_EQ(e->latitudeScale, 1.0);
  EXPECT_EQ(e->rows, 0);
  EXPECT_EQ(e->dataPosition, 0);
  ASSERT_NE(e->cache, nullptr);
  EXPECT_EQ(e->cache->column, -1);
  // A second entry behind the first, so that the free below has something to release.
  e->next = kprj_GridInfoCreate(&err);
  kprj_GridInfoFree(e);  // frees what follows and clears the link
  EXPECT_EQ(e->next, nullptr);
  // With nothing behind the entry this call has nothing to release, and a null entry is accepted
  // too. The entry and its cache still belong to the caller.
  kprj_GridInfoFree(e);
  kprj_GridInfoFree(nullptr);
  // The cache goes first, because its address is stored in the entry freed next.
  kmsc_HeapFree(e->cache);
  kmsc_HeapFree(e);
}

TEST_F(NadconTest, AFirstPositionBelowOneRecordGivesAnEmptyListAndNoShift) {
  NadconGrid g = Conus();
  std::string bytes = NadconFile({g});
  // The position follows the 16 bytes of the name, low byte first. The number of records comes
  // from the first one: 45 means one, 89 means two, and 43 leaves room for none.
  bytes[16] = 43;  // data position 43: no record
  bytes[17] = bytes[18] = bytes[19] = 0;
  Write("empty.las", bytes);
  OpenFile f = Open("empty.las");
  ReportHolder err;
  GridList list(kprj_GridHeaderRead(f.get(), &err));
  ASSERT_TRUE(list);
  EXPECT_FALSE(err);
  EXPECT_EQ(list->next, nullptr);
  // Shifts take radians; dividing degrees by kDeg gives them, so -98 becomes about -1.710.
  Kprj_Point p{-98 / kDeg, 31 / kDeg}, out{};
  // The empty list has no next entry, so the shift receives a null grid. It returns null although
  // the caller supplied an output.
  EXPECT_EQ(kprj_ShiftForward(list->next, f.get(), &p, &out, 1, &err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_ShiftForward 3 No proper input grids");
}

// Directories that do not fit their files.
struct BadDirectory {
  const char *name;
  // std::function because one case captures a value. This change is made to the grids before they
  // are written, the next one to the finished bytes.
  std::function<void(std::vector<NadconGrid> &)> grids;  // changes to the grids
  std::function<void(std::string &)> bytes;              // changes to the file
  // Number in the expected report: 3 for a file too short to hold the first position, 4 for the
  // other mismatches.
  int32_t number;
};

void SetI32(std::string &s, size_t at, int32_t v) {
  // Low byte first. The cast to unsigned gives a negative number a defined bit pattern to shift:
  // -7 becomes f9 ff ff ff.
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
}

TEST_F(NadconTest, DirectoriesThatDoNotFitTheFileCannotFindTheData) {
  auto none = [](std::vector<NadconGrid> &) {};
  auto same = [](std::string &) {};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Offset 16 is the first record's data position and 44 + 16 the second's. The value 44 * 1000 +
  // 1 claims a thousand records, and 80 points into the 88 bytes of the directory itself.
  const BadDirectory cases[] = {
      {"under 20 bytes", none, [](std::string &s) { s.resize(19); }, 3},
      {"shorter than its directory claims", none, [](std::string &s) { s.resize(s.size() - 1); }, 4},
      {"directory cut in its second record", none, [](std::string &s) { s.resize(60); }, 4},
      {"more records than the file holds", none, [](std::string &s) { SetI32(s, 16, 44 * 1000 + 1); }, 4},
      {"data inside the directory", none, [](std::string &s) { SetI32(s, 44 + 16, 80); }, 4},
      {"data before the file", none, [](std::string &s) { SetI32(s, 44 + 16, -7); }, 4},
      {"one column", [](auto &g) { g[1].columns = 1; }, same, 4},
      {"one row", [](auto &g) { g[0].rows = 1; }, same, 4},
      {"negative columns", [](auto &g) { g[1].columns = -9; }, same, 4},
      {"columns overflowing the node area",
       [](auto &g) {
         // Two such counts times 8 bytes is about 2 to the 65th, more than 64 bits hold. The size
         // check has to refuse them without being misled by a wrapped product.
         g[1].columns = 0x7fffffff;
         g[1].rows = 0x7fffffff;
       },
       same, 4},
      {"maximum longitude at the minimum", [](auto &g) { g[0].maxLon = g[0].minLon; }, same, 4},
      {"maximum latitude below the minimum", [](auto &g) { g[1].maxLat = g[1].minLat - 1; }, same, 4},
      {"NaN extent", [nan](auto &g) { g[1].minLat = nan; }, same, 4},
      {"infinite extent", [](auto &g) { g[0].maxLon = INFINITY; }, same, 4},
  };
  for (const BadDirectory &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NadconGrid> grids{Conus(), Overlap()};
    // Copied before the case changes the grids, so that the node area can be written from the
    // unchanged counts.
    const std::vector<NadconGrid> original = grids;
    c.grids(grids);
    // The nodes stay as many as the counts first gave.
    std::string bytes = NadconFile(original);
    const std::string changed = NadconFile(grids);
    // Takes just the two directory records from the changed grids, so the file keeps its length
    // and the claims in it are what is wrong.
    bytes.replace(0, 88, changed.substr(0, 88));
    // After the replacement, which would otherwise undo an edit made inside the directory.
    c.bytes(bytes);
    Write("bad.las", bytes);
    OpenFile f = Open("bad.las");
    ReportHolder err;
    EXPECT_EQ(kprj_GridHeaderRead(f.get(), &err), nullptr);
    const std::string root = "kprj_GridHeaderRead " + std::to_string(c.number) + " Cannot find the data";
    // The choice avoids calling front() on an empty vector and lets a missing report fail as an
    // ordinary mismatch.
    EXPECT_EQ(err.Lines().empty() ? "" : err.Lines().front(), root);
  }
  ReportHolder err;
  EXPECT_EQ(kprj_GridHeaderRead(nullptr, &err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_GridHeaderRead 1 File not opened yet");
}

// Random points half a node step in from the grid's edges, in degrees.
std::vector<std::pair<double, double>> InteriorPoints(const NadconGrid &g, int n, unsigned seed) {
  // A fixed seed, so a failure shows up again at the same points on the next run.
  std::mt19937 rng(seed);
  // The margin keeps rounding at an edge from deciding whether a point is inside.
  std::uniform_real_distribution<double> lon(g.minLon + g.LonStep() / 2, g.maxLon - g.LonStep() / 2);
  std::uniform_real_distribution<double> lat(g.minLat + g.LatStep() / 2, g.maxLat - g.LatStep() / 2);
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < n; ++i) {
    // Drawn in a statement of its own, because the order in which function arguments are evaluated
    // is not fixed and the two draws could change places.
    const double x = lon(rng);
    points.emplace_back(x, lat(rng));
  }
  return points;
}

TEST_F(NadconTest, ShiftsEqualProjsForwardShiftOnTheNTv2Twin) {
  for (const NadconGrid &g : {Conus(), Overlap()}) {
    SCOPED_TRACE(g.name);
    Write("one.las", NadconFile({g}));
    // The same nodes in the format PROJ reads, so a difference comes from the interpolation and
    // not from the data.
    WriteTwin(g.name + ".gsb", g);
    proj_harness::GridShift proj(m_folder.path(), g.name + ".gsb");
    ASSERT_TRUE(proj.ok());
    OpenFile f = Open("one.las");
    GridList list = Read(f.get());
    ASSERT_TRUE(list);
    // Counts the mismatches; details are printed for the first five, so a general error does not
    // flood the log.
    int bad = 0;
    for (const auto &[lon, lat] : InteriorPoints(g, 500, 3)) {
      double ourLon = NAN, ourLat = NAN, theirLon = NAN, theirLat = NAN;
      ReportHolder err;
      // Degrees go in and arc seconds come out, while PROJ below is given radians.
      kprj_GetShifts(list->next, f.get(), lon, lat, &ourLon, &ourLat, &err);
      ASSERT_FALSE(err) << err.Joined();
      ASSERT_TRUE(proj.Shift(lon / kDeg, lat / kDeg, theirLon, theirLat));
      if ((std::fabs(ourLon - theirLon) > 1e-6 || std::fabs(ourLat - theirLat) > 1e-6) && ++bad <= 5)
        ADD_FAILURE() << "at " << lon << ", " << lat << ": (" << ourLon << ", " << ourLat << ") against PROJ's ("
                      << theirLon << ", " << theirLat << ")";
    }
    EXPECT_EQ(bad, 0);
  }
}

// Where grids overlap, the file's order decides and not the finer grid. A point outside all of
// them is no error: both shifts are zero. The edges belong to the grid.
TEST_F(NadconTest, TheFirstGridHoldingThePointAnswersOutsideEveryGridNothing) {
  const NadconGrid a = Conus(), b = Overlap();
  Write("two.las", NadconFile({a, b}));
  OpenFile f = Open("two.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  struct Case {
    const char *name;
    double lon, lat;
    const NadconGrid *grid;  // null: outside every grid
  } cases[] = {
      {"overlap, first grid", -97.3, 32.6, &a},
      {"second grid only", -95.2, 34.1, &b},
      {"first grid only", -99.1, 30.7, &a},
      {"outside, west", -100.01, 31, nullptr},
      {"outside, north of both", -97, 35.01, nullptr},
      {"between, outside both", -95, 31, nullptr},
      {"NaN", NAN, 31, nullptr},
      {"south-west corner", -100, 30, &a},
      {"north-east corner of the last grid", -94, 35, &b},
      {"east edge of the last grid", -94, 33.3, &b},
      {"north edge of the first grid", -99.2, 33, &a},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Not zero, so that the zeros expected outside the grids must have been written by the call.
    double lon = 99, lat = 99, wantLon = 0, wantLat = 0;
    if (c.grid) Model(*c.grid, c.lon, c.lat, wantLon, wantLat);
    ReportHolder err;
    kprj_GetShifts(list->next, f.get(), c.lon, c.lat, &lon, &lat, &err);
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_NEAR(lon, wantLon, 1e-9);
    EXPECT_NEAR(lat, wantLat, 1e-9);
  }
  // The last node of the last grid: the corner node itself.
  double lon = 0, lat = 0;
  kprj_GetShifts(list->next, f.get(), -94, 35, &lon, &lat, nullptr);
  // Exact, because in the corner the weight of this node is 1 and the other three are 0. Indices
  // 16 and 12 are the last of 17 columns and 13 rows.
  EXPECT_EQ(lon, -double(b.LonNode(16, 12)));
  EXPECT_EQ(lat, double(b.LatNode(16, 12)));
}

// Counts the file layer's reads from the operating system.
std::atomic<int> g_reads{0};
// The file layer's own function, which the counting one passes each read on to.
ssize_t (*g_pread)(int, void *, size_t, int64_t) = nullptr;
ssize_t CountingRead(int fd, void *buffer, size_t count, int64_t offset) {
  ++g_reads;
  return g_pread(fd, buffer, count, offset);
}

// Puts the counting function into the file layer for a scope. It does not reset the count, so a
// test sets g_reads to zero right before the calls it measures.
struct ReadCounter {
  ReadCounter() {
    kfio_SystemCallsGet(&m_saved);
    // Set before the new table is installed, because the counting function calls through this
    // pointer.
    g_pread = m_saved.pread;
    // Starts from the saved table so that the other system calls stay as they were.
    Kfio_SystemCalls calls = m_saved;
    calls.pread = &CountingRead;
    kfio_SystemCallsSet(&calls);
  }
  ~ReadCounter() { kfio_SystemCallsSet(&m_saved); }
  Kfio_SystemCalls m_saved;
};

TEST_F(NadconTest, PointsInTheCellReadLastReadNothing) {
  // A large grid, so that far cells lie outside any buffer of the handle.
  NadconGrid g = Large();
  // Both shifts are plain slopes, one along the columns and one along the rows, so a value taken
  // from a wrong cell differs clearly from the model.
  g.Fill([](int32_t c, int32_t r) {
    return std::pair<float, float>(0.001f * static_cast<float>(c), 0.01f * static_cast<float>(r));
  });
  Write("large.las", NadconFile({g}));
  OpenFile f = Open("large.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  const double step = g.LonStep();
  ReadCounter counter;
  double lon = 0, lat = 0;
  g_reads = 0;
  // Longitude -110 is 400 steps from the west edge and latitude 21.1 is 2.2 steps from the south,
  // so this loads column 400, row 2.
  kprj_GetShifts(list->next, f.get(), -110 + 0.1 * step, 21.1, &lon, &lat, nullptr);
  // Shows that the counter is in place; without this a count of zero below would prove nothing.
  EXPECT_GT(g_reads.load(), 0);
  const int32_t column = list->next->cache->column, row = list->next->cache->row;
  g_reads = 0;
  // Nine points of the same cell: u stays below one column step, and v below the row step of half
  // a degree.
  for (double u : {0.2, 0.5, 0.9})
    for (double v : {0.05, 0.3, 0.45}) {
      double l2 = 0, p2 = 0;
      kprj_GetShifts(list->next, f.get(), -110 + u * step, 21 + v, &l2, &p2, nullptr);
      double wantLon = 0, wantLat = 0;
      Model(g, -110 + u * step, 21 + v, wantLon, wantLat);
      EXPECT_NEAR(l2, wantLon, 1e-9);
      EXPECT_NEAR(p2, wantLat, 1e-9);
    }
  // The nine answers came from the cached nodes, and the cache still names the same cell.
  EXPECT_EQ(g_reads.load(), 0);
  EXPECT_EQ(list->next->cache->column, column);
  EXPECT_EQ(list->next->cache->row, row);
  // A cell far away reads its nodes.
  kprj_GetShifts(list->next, f.get(), -75, 48, &lon, &lat, nullptr);
  // The far point is in column 1800, row 56, and has to replace the cached cell with its own
  // nodes.
  EXPECT_GT(g_reads.load(), 0);
  double wantLon = 0, wantLat = 0;
  Model(g, -75, 48, wantLon, wantLat);
  EXPECT_NEAR(lon, wantLon, 1e-9);
  EXPECT_NEAR(lat, wantLat, 1e-9);
}

TEST_F(NadconTest, AFailingReadIsReportedAndLeavesZeroShifts) {
  Write("one.las", NadconFile({Conus()}));
  OpenFile f = Open("one.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  // The nodes of a hand-made record that claims more rows than the file.
  list->next->rows = 7000;
  // Keeps the span at 3 degrees for the new count, so latitude 32.9 falls in row 6765, far past
  // the end of the file.
  list->next->latitudeScale = (7000 - 1) / 3.0;
  double lon = 5, lat = 5;
  ReportHolder err;
  // The shifts start at 5, so the zeros checked below show that a failed lookup clears them
  // instead of leaving old values.
  kprj_GetShifts(list->next, f.get(), -98, 32.9, &lon, &lat, &err);
  ASSERT_FALSE(err.Lines().empty());
  EXPECT_EQ(err.Lines().front(), "kprj_GetShifts 1 Cannot read the grid nodes");
  EXPECT_EQ(lon, 0);
  EXPECT_EQ(lat, 0);
  // A cell remembered after a failed read would be served to the next lookup without nodes behind
  // it.
  EXPECT_EQ(list->next->cache->column, -1);  // nothing cached
  // A cell outside the grid's counts is never read.
  list->next->rows = 7;
  // Latitude 32.9 now gives a row of 2.9 billion, beyond the seven rows and also beyond a 32-bit
  // integer.
  list->next->latitudeScale = 1e9;
  kprj_GetShifts(list->next, f.get(), -98, 32.9, &lon, &lat, &err);
  EXPECT_EQ(err.Root(), "kprj_GetShifts 1 Cannot read the grid nodes");
}

// Points in radians from degree pairs.
std::vector<Kprj_Point> Radians(const std::vector<std::pair<double, double>> &degrees) {
  std::vector<Kprj_Point> points;
  points.reserve(degrees.size());
  // Longitude goes to x and latitude to y.
  for (const auto &[lon, lat] : degrees) points.push_back({lon / kDeg, lat / kDeg});
  return points;
}

// A call with many points reads each grid's nodes whole, once: its shifts
// are the one-point calls' bit for bit, forward and inverse, over two
// grids of one file, and the cell cache ends on the last point's cell.
TEST_F(NadconTest, AManyPointCallReadsEachGridOnceWithTheSameShifts) {
  NadconGrid large = Large();
  large.FillRandom(5, 3.0f);
  NadconGrid east = Overlap();
  // Moves the grid east of Large, whose edge is at 70 W. The gap of one degree lets the longitude
  // alone tell later which grid a point belongs to.
  east.minLon = -69;
  east.maxLon = -65;
  Write("two.las", NadconFile({large, east}));
  OpenFile f = Open("two.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  std::vector<std::pair<double, double>> degrees = InteriorPoints(large, 40000, 21);
  for (const auto &p : InteriorPoints(east, 2000, 22)) degrees.push_back(p);
  // Mixes the points of both grids, so one call has to switch between them again and again and
  // still read each just once.
  std::shuffle(degrees.begin(), degrees.end(), std::mt19937(23));
  const std::vector<Kprj_Point> input = Radians(degrees);
  const int32_t n = static_cast<int32_t>(input.size());
  using Shift =
      Kprj_Point *(*)(Kprj_GridInfo *, _kfio_FdRec *, const Kprj_Point *, Kprj_Point *, int32_t, Kerr_ErrorReport **);
  // Runs the same comparison for both directions, since the inverse does several lookups per
  // point.
  for (const Shift shift : {kprj_ShiftForward, kprj_ShiftInverse}) {
    std::vector<Kprj_Point> many(input.size()), single(input.size());
    ReportHolder err;
    int manyReads = 0;
    {
      // The block ends the counting before the one-point calls, which read far more often.
      ReadCounter counter;
      g_reads = 0;
      shift(list->next, f.get(), input.data(), many.data(), n, &err);
      manyReads = g_reads.load();
    }
    ASSERT_FALSE(err) << err.Joined();
    // Leaves room for reading the large node area in several pieces, yet is far below one read per
    // cell for 42000 points.
    EXPECT_LE(manyReads, 16);
    for (int32_t i = 0; i < n; ++i) {
      shift(list->next, f.get(), &input[i], &single[i], 1, &err);
      ASSERT_FALSE(err) << err.Joined();
      // Compared without tolerance: whether nodes come from the whole read or from the cell cache
      // must not change a single bit. The assertion stops at the first difference instead of
      // printing thousands.
      ASSERT_EQ(many[i].x, single[i].x) << i;
      ASSERT_EQ(many[i].y, single[i].y) << i;
    }
  }
  // The cache holds the cell of the last point's forward lookup.
  std::vector<Kprj_Point> out(input.size());
  // Repeated because the loop ended with inverse shifts, whose last lookup is at an estimate and
  // not at the input point.
  kprj_ShiftForward(list->next, f.get(), input.data(), out.data(), n, nullptr);
  const double lonDeg = input.back().x * kDeg, latDeg = input.back().y * kDeg;
  const Kprj_GridInfo *g = lonDeg < -69.5 ? list->next : list->next->next;
  // The same cut towards zero as in the lookup. The points are inside the edges, so no clamp to
  // the last cell is needed.
  EXPECT_EQ(g->cache->column, static_cast<int32_t>((lonDeg - g->minLongitude) * g->longitudeScale));
  EXPECT_EQ(g->cache->row, static_cast<int32_t>((latDeg - g->minLatitude) * g->latitudeScale));
  // A record claiming more nodes than the file holds: the whole read fails,
  // and the cell's own read reports as with few points.
  Kprj_GridInfo *claim = list->next->next;
  claim->rows = 7000;
  claim->latitudeScale = (7000 - 1) / 3.0;
  // 29751 points, just over a quarter of the 119000 nodes now claimed; the 40000 points above are
  // likewise more than a quarter of Large's nodes. Latitude 34.9 lies in a row past the end of the
  // file.
  std::vector<Kprj_Point> far(7000 * 17 / 4 + 1, Kprj_Point{-67 / kDeg, 34.9 / kDeg});
  ReportHolder err;
  kprj_ShiftForward(list->next, f.get(), far.data(), far.data(), static_cast<int32_t>(far.size()), &err);
  ASSERT_FALSE(err.Lines().empty());
  EXPECT_EQ(err.Lines().front(), "kprj_ShiftForward 4 Error reported by kprj_GetShifts");
  EXPECT_TRUE(err.Has("kprj_GetShifts 1 Cannot read the grid nodes")) << err.Joined();
}

TEST_F(NadconTest, ForwardAndInverseAgainstProj) {
  const NadconGrid g = Conus();
  Write("one.las", NadconFile({g}));
  WriteTwin("conus.gsb", g);
  proj_harness::GridShift proj(m_folder.path(), "conus.gsb");
  ASSERT_TRUE(proj.ok());
  OpenFile f = Open("one.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  const std::vector<Kprj_Point> input = Radians(InteriorPoints(g, 500, 5));
  const int32_t n = static_cast<int32_t>(input.size());
  std::vector<double> lon, lat;
  for (const Kprj_Point &p : input) {
    lon.push_back(p.x);
    lat.push_back(p.y);
  }
  // Differences below are in radians, and dividing by this expresses them in arc seconds.
  const double arcSecond = proj_harness::GridShift::kRadiansPerArcSecond;
  // Forward.
  std::vector<Kprj_Point> forward(n);
  ReportHolder err;
  // On success the function returns the output array it was given.
  EXPECT_EQ(kprj_ShiftForward(list->next, f.get(), input.data(), forward.data(), n, &err), forward.data());
  EXPECT_FALSE(err) << err.Joined();
  // Copies, because PROJ writes its results over the arrays it is given and the inputs are needed
  // again for the inverse.
  std::vector<double> fLon = lon, fLat = lat;
  proj.Run(fLon, fLat, true);
  double worst = 0;
  for (int32_t i = 0; i < n; ++i)
    worst = std::max({worst, std::fabs(forward[i].x - fLon[i]), std::fabs(forward[i].y - fLat[i])});
  EXPECT_LT(worst / arcSecond, 1e-6);
  // Inverse: the forward shift of the result gives the input back.
  PointArray inverse(kprj_ShiftInverse(list->next, f.get(), input.data(), nullptr, n, &err));
  // Called without an output, the shift returns a new array that belongs to the caller.
  ASSERT_TRUE(inverse);
  EXPECT_FALSE(err) << err.Joined();
  std::vector<Kprj_Point> back(n);
  kprj_ShiftForward(list->next, f.get(), inverse.get(), back.data(), n, &err);
  std::vector<double> iLon = lon, iLat = lat;
  proj.Run(iLon, iLat, false);
  double roundTrip = 0, againstProj = 0;
  for (int32_t i = 0; i < n; ++i) {
    roundTrip = std::max({roundTrip, std::fabs(back[i].x - input[i].x), std::fabs(back[i].y - input[i].y)});
    againstProj =
        std::max({againstProj, std::fabs(inverse.get()[i].x - iLon[i]), std::fabs(inverse.get()[i].y - iLat[i])});
  }
  // The round trip may be off by the inverse's stopping limit in degrees plus a little rounding.
  EXPECT_LT(roundTrip * kDeg, 1e-9 + 1e-12);
  // Wider than for the forward shift, since two iterations need not stop at the same estimate.
  EXPECT_LT(againstProj / arcSecond, 1e-5);
  // In place.
  std::vector<Kprj_Point> inPlace = input;
  // Output and input are the same array here. The results must match bit for bit, so a point has
  // to be read completely before its place is written.
  kprj_ShiftForward(list->next, f.get(), inPlace.data(), inPlace.data(), n, &err);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(inPlace[i].x, forward[i].x);
    EXPECT_EQ(inPlace[i].y, forward[i].y);
  }
}

TEST_F(NadconTest, LongitudesWrapAndLatitudesFoldOverThePole) {
  NadconGrid g;
  g.name = "POLE";
  g.minLon = -180;
  g.maxLon = 180;
  g.minLat = 89;
  g.maxLat = 90;
  // Three columns 180 degrees apart span the whole circle, and two rows cover the last degree
  // before the pole. All nodes are equal, so position does not affect the shift.
  g.columns = 3;
  g.rows = 2;
  g.Fill([](int32_t, int32_t) { return std::pair<float, float>(-7200.0f, 720.0f); });  // 2 deg east, 0.2 deg north
  Write("pole.las", NadconFile({g}));
  OpenFile f = Open("pole.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  struct Case {
    const char *name;
    // Latitude 89.9 plus 0.2 is 90.1, which folds to 89.9 on the opposite meridian: 10 + 2 + 180 =
    // 192, that is -168. An input of 190 is first taken as -170 and then moved to -168. Outside
    // the grid the shift is zero, but the longitude is still wrapped.
    double lon, lat, wantLon, wantLat;  // degrees
  } cases[] = {
      {"over the pole", 10, 89.9, -168, 89.9},
      {"east beyond half a turn", 179, 89.5, -179, 89.7},
      {"input beyond half a turn", 190, 89.5, -168, 89.7},
      {"outside every grid, wrapped", 200, 10, -160, 10},
      {"outside every grid, below -180", -185, 10, 175, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Kprj_Point p{c.lon / kDeg, c.lat / kDeg}, out{};
    ReportHolder err;
    kprj_ShiftForward(list->next, f.get(), &p, &out, 1, &err);
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_NEAR(out.x * kDeg, c.wantLon, 1e-9);
    EXPECT_NEAR(out.y * kDeg, c.wantLat, 1e-9);
  }
}

TEST_F(NadconTest, AnInverseThatDoesNotConvergeStopsAtTheTenthEstimate) {
  // The latitude shift falls by two degrees per degree of latitude away
  // from 31 N: each estimate doubles its distance from there.
  NadconGrid g;
  g.name = "STEEP";
  g.minLon = -100;
  g.maxLon = -96;
  g.minLat = 29;
  g.maxLat = 33;
  g.columns = 3;
  g.rows = 9;
  // The factor 3600 turns degrees into the arc seconds stored in the file.
  g.Fill([&](int32_t, int32_t r) {
    const double lat = 29 + 0.5 * r;
    return std::pair<float, float>(0.0f, static_cast<float>(-2.0 * (lat - 31) * 3600));
  });
  Write("steep.las", NadconFile({g}));
  OpenFile f = Open("steep.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  const double target = 31.001;
  // The estimates of the iteration: e1 = target, e(k+1) = target + 2 (e(k) - 31).
  std::vector<double> estimates{target};
  // The inverse looks for the point whose forward shift gives the target, so the next estimate is
  // the target less the shift at the last one. The series runs 31.001, 31.003, 31.007 and reaches
  // 32.023 at the tenth.
  for (int k = 1; k < 12; ++k) estimates.push_back(target + 2 * (estimates.back() - 31));
  Kprj_Point p{-98 / kDeg, target / kDeg}, out{};
  ReportHolder err;
  kprj_ShiftInverse(list->next, f.get(), &p, &out, 1, &err);
  // Reaching the limit is not reported; the caller receives the last estimate without a notice.
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_NEAR(out.y * kDeg, estimates[9], 1e-9);  // the tenth
  // The ninth estimate is 31.511 and the eleventh 33.047, so the result can be told from both
  // neighbours and the limit is exactly ten.
  EXPECT_GT(std::fabs(out.y * kDeg - estimates[8]), 0.1);
  EXPECT_GT(std::fabs(out.y * kDeg - estimates[10]), 0.1);
  EXPECT_NEAR(out.x * kDeg, -98, 1e-12);
}

TEST_F(NadconTest, ShiftFailures) {
  Write("one.las", NadconFile({Conus()}));
  OpenFile f = Open("one.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  Kprj_Point p{-98 / kDeg, 31 / kDeg}, out{};
  using Shift =
      Kprj_Point *(*)(Kprj_GridInfo *, _kfio_FdRec *, const Kprj_Point *, Kprj_Point *, int32_t, Kerr_ErrorReport **);
  // Both directions check their arguments alike, so one loop covers them with the function's name
  // put in front of the report.
  const std::pair<const char *, Shift> functions[] = {{"kprj_ShiftForward", kprj_ShiftForward},
                                                      {"kprj_ShiftInverse", kprj_ShiftInverse}};
  for (const auto &[name, shift] : functions) {
    SCOPED_TRACE(name);
    const std::string fn = name;
    ReportHolder err;
    EXPECT_EQ(shift(list->next, f.get(), nullptr, &out, 1, &err), nullptr);
    EXPECT_EQ(err.Root(), fn + " 1 No proper input point");
    // A count of zero is refused with the same report as a missing input.
    EXPECT_EQ(shift(list->next, f.get(), &p, &out, 0, &err), nullptr);
    EXPECT_EQ(err.Root(), fn + " 1 No proper input point");
    // A missing grid and, two calls further on, a missing file share report number 3.
    EXPECT_EQ(shift(nullptr, f.get(), &p, &out, 1, &err), nullptr);
    EXPECT_EQ(err.Root(), fn + " 3 No proper input grids");
    EXPECT_EQ(shift(list->next, nullptr, &p, nullptr, 1, &err), nullptr);  // the new array is not kept
    EXPECT_EQ(err.Root(), fn + " 3 No proper input grids");
  }
  // A failing lookup stops the loop; the output is returned.
  list->next->rows = 7000;
  list->next->latitudeScale = (7000 - 1) / 3.0;
  // Both points would fail, so an untouched second result shows that the loop ended at the first.
  Kprj_Point two[2] = {{-98 / kDeg, 32.9 / kDeg}, {-98 / kDeg, 32.9 / kDeg}};
  // Values no shift here would give, which makes an unwritten element visible.
  Kprj_Point result[2] = {{1, 1}, {2, 2}};
  ReportHolder err;
  EXPECT_EQ(kprj_ShiftForward(list->next, f.get(), two, result, 2, &err), result);
  EXPECT_EQ(err.Lines().front(), "kprj_ShiftForward 4 Error reported by kprj_GetShifts");
  EXPECT_TRUE(err.Has("kprj_GetShifts 1 Cannot read the grid nodes")) << err.Joined();
  // The second element keeps its old value. A caller cannot tell from the returned pointer that
  // points are missing and has to look at the report.
  EXPECT_EQ(result[1].x, 2);
  EXPECT_EQ(kprj_ShiftInverse(list->next, f.get(), two, result, 2, &err), result);
  // The same failure has number 5 in the inverse and 4 in the forward shift.
  EXPECT_EQ(err.Lines().front(), "kprj_ShiftInverse 5 Error reported by kprj_GetShifts");
}

TEST_F(NadconTest, TheExtentOfAList) {
  Write("two.las", NadconFile({Conus(), Overlap()}));
  OpenFile f = Open("two.las");
  GridList list = Read(f.get());
  ASSERT_TRUE(list);
  double w = 0, s = 0, e = 0, n = 0;
  ReportHolder err;
  kprj_GetDatumGridExtent(list->next, &w, &s, &e, &n, &err);
  EXPECT_FALSE(err);
  // The smallest west and south and the largest east and north over both grids. The box also
  // covers places that lie in neither of them.
  EXPECT_EQ(w, -100);
  EXPECT_EQ(s, 30);
  EXPECT_EQ(e, -94);
  EXPECT_EQ(n, 35);
  kprj_GetDatumGridExtent(list->next->next, &w, &s, &e, &n, &err);  // from the given grid on
  EXPECT_EQ(w, -98);
  EXPECT_EQ(s, 32);
  // Shows that a null list leaves the outputs alone.
  w = 7;
  kprj_GetDatumGridExtent(nullptr, &w, &s, &e, &n, &err);
  EXPECT_EQ(w, 7);
  // The function's general failure line comes first and its cause last.
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kprj_GetDatumGridExtent 3254 kprj_GetDatumGridExtent failed",
                                                   "kprj_GetDatumGridExtent 3227 gridInfo is NULL"}));
}

TEST(NadconDirection, TheDirectionTable) {
  struct Case {
    const char *source, *target;
    // Code 6 means no direction, and then the number tells how far the match went: 1, 2 and 3 for
    // a target that does not suit NAD27, NAD83 or HARN, 4 for an unknown source. Letter case
    // counts, and a null name is treated as unknown.
    int32_t code, number;
  } cases[] = {
      {"NAD27", "NAD83", 0, 0}, {"NAD83", "NAD27", 1, 0}, {"NAD83", "HARN", 2, 0},  {"HARN", "NAD83", 3, 0},
      {"NAD27", "HARN", 4, 0},  {"HARN", "NAD27", 5, 0},  {"NAD27", "NAD27", 6, 1}, {"NAD27", "nad83", 6, 1},
      {"NAD83", "WGS84", 6, 2}, {"HARN", "HARN", 6, 3},   {"WGS84", "NAD27", 6, 4}, {"harn", "NAD83", 6, 4},
      {nullptr, "NAD83", 6, 4}, {"NAD27", nullptr, 6, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.source ? c.source : "NULL") + " to " + (c.target ? c.target : "NULL"));
    ReportHolder err;
    // Kept in variables so that the text behind c_str() lives through the call.
    const KprjString s = T(c.source ? c.source : ""), t = T(c.target ? c.target : "");
    EXPECT_EQ(kprj_GetDatumShiftDirection(c.source ? s.c_str() : nullptr, c.target ? t.c_str() : nullptr, &err),
              c.code);
    if (c.number)
      EXPECT_EQ(err.Root(), "kprj_GetDatumShiftDirection " + std::to_string(c.number) + " Invalid datum shift");
    else EXPECT_FALSE(err);
  }
}

// Grid datums over the test folder: NAD27 and NAD83 name the NAD27-to-NAD83
// file, HARN the NAD83-to-HARN file. Their open files belong to the fixture.
struct DatumFree {
  void operator()(Kprj_Datum *d) const {
    // Cleared before the datum is freed, so that the file is left to the fixture, which closes it
    // once.
    d->gridFile = nullptr;
    kprj_DatumFree(&d);
  }
};
using Datum = std::unique_ptr<Kprj_Datum, DatumFree>;

class DatumShiftGridTest : public NadconTest {
 protected:
  DatumShiftGridTest() {
    m_nad = Conus();
    // The same area as the first grid but other nodes, so one set of points suits both files while
    // a route that takes the wrong file gives other results.
    m_harn = Conus();
    m_harn.name = "HARN";
    m_harn.FillRandom(23, 0.5f);
    Write("nad.las", NadconFile({m_nad}));
    Write("harn.las", NadconFile({m_harn}));
    // A record of zeros is long enough to be read, but its data position of 0 allows no grids. The
    // directory is accepted and the shift after it fails.
    Write("empty.las", std::string(44, '\0'));
  }
  // Runs after the test body, when the datums that borrowed these files are gone.
  ~DatumShiftGridTest() override {
    for (_kfio_FdRec *f : m_files) FileClose()(f);
  }
  // A grid datum whose open file is `file` (not opened: empty name).
  Datum Make(const char *name, const std::string &grid, const std::string &file, int32_t type = KPRJ_DATUM_GRID) {
    // The grid name and the opened file are given apart, so a test can build a datum that names a
    // file without holding it open.
    Datum d(kprj_DatumCreate(nullptr));
    kprj_CharStrCreate(T(name).c_str(), &d->datumname, nullptr);
    d->type = type;
    if (!grid.empty()) kprj_CharStrCreate(T(grid).c_str(), &d->gridname, nullptr);
    if (!file.empty()) {
      d->gridFile = kprj_DatumGridFileOpen(T(file).c_str(), nullptr);
      m_files.push_back(d->gridFile);
    }
    return d;
  }
  // The points through one shift over file's grids.
  std::vector<Kprj_Point> Step(const std::string &file, bool forward, std::vector<Kprj_Point> points) {
    // Opens the file anew, so the reference result has its own list and cell cache and shares
    // nothing with the datums under test. The points are passed by value and shifted in place.
    OpenFile f = Open(file);
    GridList list = Read(f.get());
    (forward ? kprj_ShiftForward : kprj_ShiftInverse)(list->next, f.get(), points.data(), points.data(),
                                                      static_cast<int32_t>(points.size()), nullptr);
    return points;
  }

  NadconGrid m_nad, m_harn;
  std::vector<_kfio_FdRec *> m_files;
};

TEST_F(DatumShiftGridTest, TheSixRoutes) {
  const std::vector<Kprj_Point> input = Radians(InteriorPoints(m_nad, 50, 9));
  const int32_t n = static_cast<int32_t>(input.size());
  struct Route {
    const char *source, *target;
    // Steps in the order they are applied. From HARN to NAD27 the later shift is undone first.
    std::vector<std::pair<std::string, bool>> steps;  // file, forward
  } routes[] = {
      {"NAD27", "NAD83", {{"nad.las", true}}},
      {"NAD83", "NAD27", {{"nad.las", false}}},
      {"NAD83", "HARN", {{"harn.las", true}}},
      {"HARN", "NAD83", {{"harn.las", false}}},
      {"NAD27", "HARN", {{"nad.las", true}, {"harn.las", true}}},
      {"HARN", "NAD27", {{"harn.las", false}, {"nad.las", false}}},
  };
  auto fileOf = [](const std::string &datum) { return datum == "HARN" ? "harn.las" : "nad.las"; };
  for (const Route &r : routes) {
    SCOPED_TRACE(std::string(r.source) + " to " + r.target);
    Datum source = Make(r.source, fileOf(r.source), fileOf(r.source));
    Datum target = Make(r.target, fileOf(r.target), fileOf(r.target));
    std::vector<Kprj_Point> want = input;
    // The result of one step is the input of the next, as in the library's route over NAD83.
    for (const auto &[file, forward] : r.steps) want = Step(file, forward, want);
    std::vector<Kprj_Point> got(n);
    ReportHolder err;
    kprj_DatumShiftGrid(input.data(), source.get(), got.data(), target.get(), n, &err);
    EXPECT_FALSE(err) << err.Joined();
    for (int32_t i = 0; i < n; ++i) {
      // Exact, because both sides go through the same shift functions.
      EXPECT_EQ(got[i].x, want[i].x);
      EXPECT_EQ(got[i].y, want[i].y);
      // Shows that the points moved at all; a shift that merely copied would otherwise need an
      // equal mistake in the reference to pass unseen.
      EXPECT_NE(got[i].y, input[i].y);
    }
  }
}

TEST_F(DatumShiftGridTest, BothDatumsNamingOneFileShareItsGrids) {
  // The target's own file is never opened: the source's list serves.
  Write("both.las", NadconFile({m_harn}));
  Datum source = Make("NAD83", "both.las", "both.las");
  // The target names the file but holds none. This direction reads the target's grids, so it works
  // here just because the names are equal.
  Datum target = Make("HARN", "both.las", "");
  const std::vector<Kprj_Point> input = Radians(InteriorPoints(m_nad, 20, 4));
  const int32_t n = static_cast<int32_t>(input.size());
  std::vector<Kprj_Point> got(n);
  ReportHolder err;
  kprj_DatumShiftGrid(input.data(), source.get(), got.data(), target.get(), n, &err);
  EXPECT_FALSE(err) << err.Joined();
  const std::vector<Kprj_Point> want = Step("both.las", true, input);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(got[i].y, want[i].y);
  // Different names read the target's file, which the shift opens for the
  // call when the datum holds none.
  Datum other = Make("HARN", "harn.las", "");
  // The source still names both.las, so the target's grids have to come from its own file.
  kprj_DatumShiftGrid(input.data(), source.get(), got.data(), other.get(), n, &err);
  EXPECT_FALSE(err) << err.Joined();
  const std::vector<Kprj_Point> viaHarn = Step("harn.las", true, input);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(got[i].y, viaHarn[i].y);
  // The file opened for the call is not stored in the datum.
  EXPECT_EQ(other->gridFile, nullptr);
  // A file that is not on the datum search path fails the shift.
  Datum absent = Make("HARN", "absent.las", "");
  kprj_DatumShiftGrid(input.data(), source.get(), got.data(), absent.get(), n, &err);
  // The check that follows compares the beginning of the line alone, since the search path at its
  // end varies with the folder: rfind from position 0 finds a prefix or nothing.
  ASSERT_FALSE(err.Lines().empty());
  EXPECT_EQ(err.Lines().front().rfind("kprj_DatumShiftGrid 9 Cannot open the grid file absent.las of datum HARN on "
                                      "the datum search path ",
                                      0),
            0u)
      << err.Joined();
}

TEST_F(DatumShiftGridTest, EqualNamesCopyAndEachFailure) {
  const std::vector<Kprj_Point> input = Radians({{-98, 31}, {-97, 32}});
  std::vector<Kprj_Point> out(2, Kprj_Point{9, 9});
  {
    // Equal names copy before any other check.
    Datum a = Make("NAD27", "", "", KPRJ_DATUM_PARAMETRIC), b = Make("NAD27", "", "", KPRJ_DATUM_SURFACE);
    ReportHolder err;
    kprj_DatumShiftGrid(input.data(), a.get(), out.data(), b.get(), 2, &err);
    EXPECT_FALSE(err);
    EXPECT_EQ(out[1].x, input[1].x);
    EXPECT_EQ(out[1].y, input[1].y);
  }
  Datum nad27 = Make("NAD27", "nad.las", "nad.las"), nad83 = Make("NAD83", "nad.las", "nad.las");
  Datum harn = Make("HARN", "harn.las", "harn.las"), wgs = Make("WGS84", "nad.las", "nad.las");
  // Named NAD83 so that the direction would be valid and the type is the one thing to refuse.
  Datum parametric = Make("NAD83", "", "", KPRJ_DATUM_PARAMETRIC);
  // Datums whose grid file is not on the datum search path.
  Datum absent27 = Make("NAD27", "absent.las", ""), absentHarn = Make("HARN", "absent.las", "");
  const std::string onPath = " on the datum search path " + m_folder.path();
  // Three bytes are too few for a directory, so the file opens but reading its grids fails.
  Write("bad.las", "xyz");
  Datum bad27 = Make("NAD27", "bad.las", "bad.las"), badHarn = Make("HARN", "bad.las", "bad.las");
  // These get past the directory read with no grids in it, which moves the failure on to the shift
  // itself.
  Datum empty27 = Make("NAD27", "empty.las", "empty.las"), emptyHarn = Make("HARN", "empty.las", "empty.las");
  struct Case {
    const char *name;
    const Kprj_Point *input;
    const Kprj_Datum *source, *target;
    // The numbers follow the stages: 1 arguments, 2 types, 3 direction, 9 opening a file, 4 and 5
    // the source's and the target's directory, 6 and 7 the first of two steps forward and inverse,
    // 8 the last or single step.
    int32_t count, number;
    std::string message;
  } cases[] = {
      {"no input", nullptr, nad27.get(), nad83.get(), 2, 1, "Empty argument(s)."},
      {"no source", input.data(), nullptr, nad83.get(), 2, 1, "Empty argument(s)."},
      {"no target", input.data(), nad27.get(), nullptr, 2, 1, "Empty argument(s)."},
      {"no points", input.data(), nad27.get(), nad83.get(), 0, 1, "Empty argument(s)."},
      {"not a grid datum", input.data(), nad27.get(), parametric.get(), 2, 2, "Wrong datum types."},
      {"no direction", input.data(), nad27.get(), wgs.get(), 2, 3, "Invalid name for datum shift"},
      {"source file missing", input.data(), absent27.get(), nad83.get(), 2, 9,
       "Cannot open the grid file absent.las of datum NAD27" + onPath},
      {"target file missing", input.data(), nad83.get(), absentHarn.get(), 2, 9,
       "Cannot open the grid file absent.las of datum HARN" + onPath},
      {"source grids unreadable", input.data(), bad27.get(), nad83.get(), 2, 4, "Failed to get grid info"},
      {"target grids unreadable", input.data(), nad83.get(), badHarn.get(), 2, 5, "Failed to get grid info"},
      {"first of two steps, forward", input.data(), empty27.get(), harn.get(), 2, 6, "Cannot do datum shift"},
      {"first of two steps, inverse", input.data(), emptyHarn.get(), nad27.get(), 2, 7, "Cannot do datum shift"},
      {"the one step", input.data(), empty27.get(), nad83.get(), 2, 8, "Cannot do datum shift with NADCON"},
      {"the second step", input.data(), nad27.get(), emptyHarn.get(), 2, 8, "Cannot do datum shift with NADCON"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    kprj_DatumShiftGrid(c.input, c.source, out.data(), c.target, c.count, &err);
    ASSERT_FALSE(err.Lines().empty());
    // The front line is the datum shift's own; reports from the functions below it may follow.
    EXPECT_EQ(err.Lines().front(), "kprj_DatumShiftGrid " + std::to_string(c.number) + " " + c.message);
  }
  ReportHolder err;
  // Stands apart from the table because its cases all share one output array.
  kprj_DatumShiftGrid(input.data(), nad27.get(), nullptr, nad83.get(), 2, &err);
  EXPECT_EQ(err.Root(), "kprj_DatumShiftGrid 1 Empty argument(s).");
}

}  // namespace
