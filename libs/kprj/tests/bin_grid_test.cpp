// .bin grid surfaces: values by a table of cases, the longitude
// conventions, the no-data rule, bicubic values against the spline, the
// block kept between nearby lookups and headers that do not fit the file.
#include "kprj/BinGridSurface.h"
#include "kprj_test_support.h"

#include "kfio_seam.h"

#include <spline/BiCubicSpline.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace kprj_test;
using basalt_test::EnvGuard;
using basalt_test::TempFolder;
using OstraDatum::BinGridSurface;
using OstraGeometry::Point2D;
using OstraGeometry::Point3D;

namespace {

// Degrees in one radian. Grid headers here hold degrees while lookups take radians, so test points
// are divided by this.
constexpr double kDeg = 57.29577951308232;

// The values are a plane, so bilinear interpolation gives 10 * row + column + 0.5 at fractional
// places too, and expected results can be worked out by hand. The halves are exact in a float, so
// no rounding enters.
BinGrid Linear() {  // 6 rows x 8 columns; value 10 * row + column + 0.5
  BinGrid g;
  g.lowerLeftLat = 40;
  g.lowerLeftLon = -10;
  g.latCell = 0.5;
  g.lonCell = 0.25;
  g.rows = 6;
  g.columns = 8;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c) g.values.push_back(static_cast<float>(10 * r + c + 0.5));
  return g;
}

// The point at a (fractional) column and row of a grid, in radians.
Point2D At(const BinGrid &g, double column, double row) {
  // Row 0 is the southern row and column 0 the western one. For the Linear grid, column 3 and row
  // 2 give longitude -9.25 and latitude 41 before the change to radians. Nothing is clamped, so a
  // negative or large column or row gives a point outside the grid.
  return Point2D((g.lowerLeftLon + column * g.lonCell) / kDeg, (g.lowerLeftLat + row * g.latCell) / kDeg);
}

// Each test gets its own folder, and OSTRA_DATUMS_PATH points there so that surfaces find their
// files by bare name. m_dir must stay declared before m_path, because members are initialised in
// declaration order and m_path takes its path from m_dir.
class BinGridTest : public ::testing::Test {
 protected:
  BinGridTest() : m_dir("kprj-bin"), m_path("OSTRA_DATUMS_PATH", m_dir.path()) {}
  // The file has to be written before the surface is built, as the header is expected to be loaded
  // straight after construction. The check is not fatal: on failure the surface is still returned,
  // with the chain of errors printed.
  std::unique_ptr<BinGridSurface> Make(const std::string &name, const BinGrid &g) {
    m_dir.Write(name, g.Serialize());
    auto s = std::make_unique<BinGridSurface>(T(name).c_str());
    EXPECT_TRUE(s->IsHeaderLoaded()) << ChainText(s->getDatumFileResolutionError());
    return s;
  }
  TempFolder m_dir;
  EnvGuard m_path;
};

// The extent is count times cell size, not the span of the nodes: 8 columns of 0.25 reach from -10
// to -8, although the last node is at -8.25. In the same way 6 rows of 0.5 reach from 40 to 43.
TEST_F(BinGridTest, HeaderSetsTheGridAndItsExtent) {
  const BinGrid g = Linear();
  auto s = Make("linear.bin", g);
  EXPECT_EQ(s->getNumRows(), 6);
  EXPECT_EQ(s->getNumCols(), 8);
  EXPECT_DOUBLE_EQ(s->getLatCellSize(), 0.5);
  EXPECT_DOUBLE_EQ(s->getLonCellSize(), 0.25);
  EXPECT_DOUBLE_EQ(s->getLowerLeftPoint().get_X(), -10);
  EXPECT_DOUBLE_EQ(s->getLowerLeftPoint().get_Y(), 40);
  EXPECT_DOUBLE_EQ(s->getExtent().getXMin(), -10);
  EXPECT_DOUBLE_EQ(s->getExtent().getXMax(), -8);
  EXPECT_DOUBLE_EQ(s->getExtent().getYMin(), 40);
  EXPECT_DOUBLE_EQ(s->getExtent().getYMax(), 43);
  EXPECT_EQ(s->GetDatumGridType(), DATUM_GRID_BIN);
  EXPECT_EQ(s->GetSurfaceDimension(), 1);
}

// A value read at a place of the grid, in columns and rows from the
// south-west node.
struct ValueCase {
  const char *name;
  double column, row;
  bool valid;
  double value;
};

TEST_F(BinGridTest, BilinearValuesByCase) {
  const BinGrid g = Linear();
  auto one = Make("linear.bin", g);
  // Values exist between the first and last nodes, here columns 0 to 7 and rows 0 to 5. The last
  // cell's width up to the extent has no node on its far side, so column 7.5 or row 5.5 is
  // refused. Inside, column 3.5 and row 2.25 give 22.5 + 3.5 + 0.5 = 26.5.
  const ValueCase cases[] = {
      {"on a node", 3, 2, true, 23.5},        {"inside a cell", 3.5, 2.25, true, 26.5},
      {"south-west corner", 0, 0, true, 0.5}, {"last node", 7, 5, true, 57.5},
      {"on a cell edge", 6, 4.5, true, 51.5}, {"east edge strip", 7.5, 2, false, 0},
      {"north edge strip", 3, 5.5, false, 0}, {"north-east corner of the extent", 8, 6, false, 0},
  };
  std::vector<Point2D> points;
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.name);
    double value = -1;
    EXPECT_EQ(one->GetShiftValue(At(g, c.column, c.row), value), c.valid);
    if (c.valid) {
      EXPECT_NEAR(value, c.value, 1e-9);
    }
    points.push_back(At(g, c.column, c.row));
  }
  // Points in the edge strips lie within the extent, so they count as invalid but not as errors. A
  // single lookup well outside the grid does count as an error, as OutsideTheGridInBothLookupForms
  // shows.
  EXPECT_EQ(one->getErrorCount(), 0);
  EXPECT_EQ(one->getInvalidPointCount(), 3);
  EXPECT_EQ(one->getValidPointCount(), 5);

  // The batch form runs on a surface of its own, so it cannot lean on anything the single lookups
  // left in the first one.
  auto many = Make("linear.bin", g);
  const int32_t n = static_cast<int32_t>(points.size());
  std::vector<double> values(n);
  // A plain array, because std::vector<bool> packs its elements and cannot supply the bool pointer
  // the call takes.
  std::unique_ptr<bool[]> valid(new bool[n]);
  int32_t expected = 0;
  for (const ValueCase &c : cases) expected += c.valid;
  EXPECT_EQ(many->GetShiftValues(n, points.data(), values.data(), valid.get()), expected);
  for (int32_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(valid[i], cases[i].valid);
    // With no no-data value set, the batch form writes 0 for an invalid point.
    EXPECT_NEAR(values[i], cases[i].valid ? cases[i].value : 0, 1e-9);
  }
  std::vector<Point3D> shifts(n);
  EXPECT_EQ(many->GetShiftValuesEx(n, points.data(), shifts.data(), valid.get()), expected);
  // Index 1 is the "inside a cell" case. A .bin surface has one dimension, so the shift goes into
  // X while Y and Z are zero.
  EXPECT_NEAR(shifts[1].get_X(), 26.5, 1e-9);
  EXPECT_EQ(shifts[1].get_Y(), 0);
  EXPECT_EQ(shifts[1].get_Z(), 0);
  Point3D shift;
  EXPECT_TRUE(many->GetShiftValueEx(points[0], shift));
  EXPECT_NEAR(shift.get_X(), 23.5, 1e-9);
  EXPECT_EQ(shift.get_Z(), 0);
}

TEST_F(BinGridTest, LongitudeConventions) {
  BinGrid east;  // 340 to 360.5 degrees east
  east.lowerLeftLat = -2;
  east.lowerLeftLon = 340;
  east.latCell = 1;
  east.lonCell = 0.5;
  east.rows = 5;
  east.columns = 41;
  // The copy is taken while east has no values yet. The loop below appends to both grids, and a
  // copy made after it would start with 205 values laid out for 41 columns.
  BinGrid signed180 = east;  // -175 to -164
  signed180.lowerLeftLon = -175;
  signed180.lonCell = 1;
  signed180.columns = 11;
  for (BinGrid *g : {&east, &signed180})
    for (int r = 0; r < g->rows; ++r)
      for (int c = 0; c < g->columns; ++c) g->values.push_back(static_cast<float>(100 * r + c));
  auto e = Make("east.bin", east);
  auto w = Make("signed.bin", signed180);
  double value = 0;
  // Longitude -10 is matched as 350: column (350 - 340) / 0.5 = 20 and latitude 0 is row 2, hence
  // 220.
  EXPECT_TRUE(e->GetShiftValue(Point2D(-10 / kDeg, 0), value));  // the node at 350 degrees
  EXPECT_NEAR(value, 220, 1e-9);
  // Here the shift goes the other way: 190 becomes -170, which is column 5, and latitude 1 is row
  // 3, hence 305.
  EXPECT_TRUE(w->GetShiftValue(Point2D(190 / kDeg, 1 / kDeg), value));  // -170 degrees
  EXPECT_NEAR(value, 305, 1e-9);
  EXPECT_FALSE(w->GetShiftValue(Point2D(-190 / kDeg, 0), value));  // below -180: out of range
}

TEST_F(BinGridTest, OutsideTheGridInBothLookupForms) {
  const BinGrid g = Linear();
  auto one = Make("linear.bin", g);
  double value = 7;
  // Column -40 is longitude -20, ten degrees west of the grid. The failed lookup overwrites the 7
  // with 0 and raises both the error count and the invalid count.
  EXPECT_FALSE(one->GetShiftValue(At(g, -40, 2), value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(one->getErrorCount(), 1);
  EXPECT_EQ(one->getInvalidPointCount(), 1);

  auto many = Make("linear.bin", g);
  Point2D mixed[2] = {At(g, 3, 2), At(g, -40, 2)};
  double values[3];
  bool valid[3];
  EXPECT_EQ(many->GetShiftValues(2, mixed, values, valid), 1);
  EXPECT_TRUE(valid[0]);
  EXPECT_FALSE(valid[1]);
  EXPECT_EQ(values[1], 0);
  // The batch form reports the same outside point through its valid flag and the invalid count
  // alone, without an error.
  EXPECT_EQ(many->getErrorCount(), 0);
  EXPECT_EQ(many->getInvalidPointCount(), 1);

  // No point of this batch touches the grid: longitude -110, latitude 190, and a point near 57
  // degrees east and 86 north. The call must still clear each flag.
  Point2D outside[3] = {At(g, -400, 2), At(g, 3, 300), Point2D(1.0, 1.5)};
  EXPECT_EQ(many->GetShiftValues(3, outside, values, valid), 0);
  for (bool v : {valid[0], valid[1], valid[2]}) EXPECT_FALSE(v);
  // Comparisons with NaN are false, so a range test that looks for "less than" or "greater than"
  // would let it through. Both lookup forms have to refuse it.
  Point2D nan(std::numeric_limits<double>::quiet_NaN(), 0.7);
  EXPECT_FALSE(many->GetShiftValue(nan, value));
  EXPECT_EQ(many->GetShiftValues(1, &nan, values, valid), 0);
}

TEST_F(BinGridTest, NoDataNodesGiveTheNearestNodeInManyPointLookups) {
  BinGrid g;  // 3 rows x 4 columns, value 10 * row + column, node (1, 1) missing
  g.rows = 3;
  g.columns = 4;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) g.values.push_back(r == 1 && c == 1 ? -999.0f : static_cast<float>(10 * r + c));
  auto s = Make("nodata.bin", g);
  double noData = -999;
  s->setNoDataValue(&noData);
  // A missing corner turns interpolation off for the whole cell, and the nearest node decides.
  // Place (0.2, 0.3) takes node (0, 0), while (0.7, 0.8) takes the missing node and returns the
  // marker as invalid. At (1.5, 1.5) both halves round up to node (2, 2), value 22. Columns 2 to 3
  // of rows 0 to 1 are complete, so (2.5, 0.5) is interpolated to 7.5.
  const ValueCase cases[] = {
      {"nearest node is present", 0.2, 0.3, true, 0},
      {"nearest node is missing", 0.7, 0.8, false, -999},
      {"halfway rounds up", 1.5, 1.5, true, 22},
      {"no missing neighbour", 2.5, 0.5, true, 7.5},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.name);
    Point2D p = At(g, c.column, c.row);
    double value = 0;
    bool valid = true;
    EXPECT_EQ(s->GetShiftValues(1, &p, &value, &valid), c.valid ? 1 : 0);
    EXPECT_EQ(valid, c.valid);
    EXPECT_NEAR(value, c.value, 1e-9);
  }
  double value = 0;  // the one-point form interpolates through the marker
  EXPECT_TRUE(s->GetShiftValue(At(g, 0.5, 0.5), value));
  EXPECT_NEAR(value, (0 + 1 + 10 - 999) / 4.0, 1e-9);
}

TEST_F(BinGridTest, BicubicMatchesTheSplineOverTheBlock) {
  BinGrid g;
  g.lowerLeftLat = -5;
  g.lowerLeftLon = 20;
  g.latCell = 0.1;
  g.lonCell = 0.2;
  g.rows = 12;
  g.columns = 15;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c)
      g.values.push_back(static_cast<float>(10 * std::sin(r * 0.4) * std::cos(c * 0.3) + r));
  // The spline is fed the stored floats, not the formula, so rounding to float is the same on both
  // sides and the 1e-9 tolerance can hold.
  std::vector<double> z(g.values.begin(), g.values.end());
  // With step 1 and origin 0, the spline takes columns and rows directly, the same units as the
  // spots below.
  OstraSpline::BiCubicSplineConstInterval spline(g.columns, g.rows, z.data(), 1.0, 0.0, 0.0);
  auto one = Make("smooth.bin", g);
  auto many = Make("smooth.bin", g);
  one->setResampleMethod(RESAMPLE_BICUBIC);
  many->setResampleMethod(RESAMPLE_BICUBIC);
  // The spots include the first node, the last node (14, 11) and places in border cells, where a
  // bicubic value has fewer neighbours to draw on.
  const double spots[][2] = {{0, 0}, {3.3, 4.7}, {7.5, 0.25}, {13.9, 10.1}, {14, 11}, {0.01, 11}, {6, 6}};
  std::vector<Point2D> points;
  std::vector<double> expected;
  for (const auto &spot : spots) {
    SCOPED_TRACE(::testing::Message() << spot[0] << ", " << spot[1]);
    double want = 0;
    ASSERT_TRUE(spline.InterpPoint(spot[0], spot[1], &want));
    double value = 0;
    EXPECT_TRUE(one->GetShiftValue(At(g, spot[0], spot[1]), value));
    EXPECT_NEAR(value, want, 1e-9);
    points.push_back(At(g, spot[0], spot[1]));
    expected.push_back(want);
  }
  const int32_t n = static_cast<int32_t>(points.size());
  std::vector<double> values(n);
  std::unique_ptr<bool[]> valid(new bool[n]);
  EXPECT_EQ(many->GetShiftValues(n, points.data(), values.data(), valid.get()), n);
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(values[i], expected[i], 1e-9);
  // The value 3 is a resample method neither lookup form accepts. The points are the ones that
  // just succeeded, so the method is what makes them fail.
  many->setResampleMethod(static_cast<ResampleMethodType>(3));
  EXPECT_EQ(many->GetShiftValues(n, points.data(), values.data(), valid.get()), 0);
  double value = 0;
  EXPECT_FALSE(many->GetShiftValue(points[1], value));
}

// Counts the reads that reach the operating system while it lives.
class ReadCounter {
 public:
  // The original table must be saved before the replacement is installed, because Pread forwards
  // through it. Only the local copy is changed: with the hook in Real(), Pread would call itself.
  // The saved table and the count are static, shared by all instances, so use one counter at a
  // time.
  ReadCounter() {
    kfio_SystemCallsGet(&Real());
    Kfio_SystemCalls calls = Real();
    calls.pread = &Pread;
    kfio_SystemCallsSet(&calls);
    Count() = 0;
  }
  ~ReadCounter() { kfio_SystemCallsSet(nullptr); }
  int reads() const { return Count(); }

 private:
  static Kfio_SystemCalls &Real() {
    static Kfio_SystemCalls calls;
    return calls;
  }
  // Atomic, so that reads made on several threads are counted correctly.
  static std::atomic<int> &Count() {
    static std::atomic<int> count{0};
    return count;
  }
  static ssize_t Pread(int fd, void *buffer, size_t count, int64_t offset) {
    ++Count();
    return Real().pread(fd, buffer, count, offset);
  }
};

TEST_F(BinGridTest, NearbyLookupsReuseTheBlock) {
  BinGrid g;
  g.latCell = g.lonCell = 0.01;
  g.rows = g.columns = 300;
  // The largest value, 299299, is well below 2^24, so each one is exact in a float. Column and row
  // can both be read off a result: 150150 is column 150, row 150.
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c) g.values.push_back(static_cast<float>(r + 1000 * c));
  auto s = Make("large.bin", g);
  // Created after Make, so that reading the header is not counted.
  ReadCounter counter;
  double value = 0;
  ASSERT_TRUE(s->GetShiftValue(At(g, 150, 150), value));
  EXPECT_NEAR(value, 150150, 1e-6);
  const int first = counter.reads();
  EXPECT_GT(first, 0);
  ASSERT_TRUE(s->GetShiftValue(At(g, 160.5, 141), value));
  EXPECT_NEAR(value, 141 + 160500, 1e-6);
  Point2D near[2] = {At(g, 140, 155), At(g, 170, 170)};
  double values[2];
  bool valid[2];
  EXPECT_EQ(s->GetShiftValues(2, near, values, valid), 2);
  // The single lookup and the batch, both within about 20 nodes of the first point, were served
  // without another read. The values were checked too, so the kept block was indexed correctly.
  EXPECT_EQ(counter.reads(), first);
  // Node (20, 20) is 130 rows and columns from the first point, so this lookup has to go back to
  // the file.
  ASSERT_TRUE(s->GetShiftValue(At(g, 20, 20), value));
  EXPECT_NEAR(value, 20020, 1e-6);
  EXPECT_GT(counter.reads(), first);
}

TEST_F(BinGridTest, HeadersThatDoNotFitTheFileAreResolutionErrors) {
  const BinGrid good = Linear();
  // Each change is made to a copy, and the 48 values stay as they were, so a changed count
  // disagrees with the data that follows the header.
  auto with = [&](auto change) {
    BinGrid g = good;
    change(g);
    return g.Serialize();
  };
  const std::string full = good.Serialize();
  // In the last case, four bytes for each of 2147483647 squared values is 2^64 - 2^34 + 4. A
  // signed 64-bit count would hold that as -17179869180, which is less than any file size, so a
  // plain comparison would accept it.
  struct Case {
    const char *name;
    std::string bytes;
    const char *message;
  } cases[] = {
      {"shorter than the header", full.substr(0, 40), "a .bin grid has a 48-byte header"},
      {"no rows", with([](BinGrid &g) { g.rows = 0; }), "rows"},
      {"negative columns", with([](BinGrid &g) { g.columns = -5; }), "columns"},
      {"zero cell size", with([](BinGrid &g) { g.lonCell = 0; }), "cell sizes"},
      {"negative cell size", with([](BinGrid &g) { g.latCell = -0.5; }), "cell sizes"},
      {"cell size not a number", with([](BinGrid &g) { g.latCell = std::nan(""); }), "cell sizes"},
      {"origin not a number", with([](BinGrid &g) { g.lowerLeftLon = std::nan(""); }), "origin"},
      {"counts far beyond the file", with([](BinGrid &g) { g.rows = g.columns = 100000; }), "need more"},
      {"last value cut off", full.substr(0, full.size() - 1), "need more"},
      // Their bytes overflowed a 64-bit count and wrapped below the file size.
      {"counts whose bytes overflow", with([](BinGrid &g) { g.rows = g.columns = 2147483647; }), "need more"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    m_dir.Write("bad.bin", c.bytes);
    BinGridSurface s(T("bad.bin").c_str());
    EXPECT_FALSE(s.IsHeaderLoaded());
    const std::string text = ChainText(s.getDatumFileResolutionError());
    EXPECT_NE(text.find("Cannot load the header of the .bin grid bad.bin"), std::string::npos) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // Recording starts after construction, so the message found below comes from the lookup. The
    // point is valid in the intact grid, which leaves the header as the reason for the failure.
    basalt_test::LogRecorder log;
    double value = 1;
    EXPECT_FALSE(s.GetShiftValue(At(good, 1, 1), value));
    EXPECT_NE(log.Joined().find("Datum file resolution error detected"), std::string::npos);
  }
}

TEST_F(BinGridTest, CopiesAndRenamedSurfacesReadTheirOwnFiles) {
  const BinGrid g = Linear();
  BinGrid other = g;
  // Negated values make the sign of a result tell which of the two files it was read from.
  for (float &v : other.values) v = -v;
  m_dir.Write("other.bin", other.Serialize());
  auto s = Make("linear.bin", g);
  double value = 0;
  // This lookup comes before the copy so that the source already has a count and loaded data. The
  // copy's count of 1 after its own lookup then shows that it started from zero.
  ASSERT_TRUE(s->GetShiftValue(At(g, 1, 1), value));
  BinGridSurface copy(*s);
  EXPECT_TRUE(copy.GetShiftValue(At(g, 2, 1), value));
  EXPECT_NEAR(value, 12.5, 1e-9);
  EXPECT_EQ(copy.getValidPointCount(), 1);
  copy.SetBinFileName(T("other.bin").c_str());
  // The same point is asked again after the rename. Data kept from linear.bin would give 12.5
  // instead of -12.5.
  EXPECT_TRUE(copy.GetShiftValue(At(g, 2, 1), value));
  EXPECT_NEAR(value, -12.5, 1e-9);
  EXPECT_EQ(Narrow(copy.GetBinFileName()), "other.bin");
  BinGridSurface assigned;
  assigned = *s;
  EXPECT_TRUE(assigned.GetShiftValue(At(g, 2, 2), value));
  EXPECT_NEAR(value, 22.5, 1e-9);
  // A surface with no file name can be built, but a lookup on it fails and counts as an error.
  BinGridSurface empty;
  EXPECT_FALSE(empty.GetShiftValue(At(g, 2, 2), value));
  EXPECT_EQ(empty.getErrorCount(), 1);
}

}  // namespace
