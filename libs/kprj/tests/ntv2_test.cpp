// NTv2 grid shift files: loading, the finest sub-grid, four-node
// interpolation, corrupt files, saving (also over the source and with a
// failing write), building from .bin grids, and the grids of the system's
// data package and grids saved or built here against PROJ's hgridshift.
#include "kprj/NTv2GSB.h"
#include "kprj_test_support.h"

#include "kfio_seam.h"

#include <proj.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace kprj_test;
using basalt_test::LogRecorder;
using basalt_test::TempFolder;
using OstraDatum::NTv2GSB;
using OstraDatum::SubGrid;
using OstraGeometry::Point2D;

namespace {

// Degrees per radian: dividing degrees by it gives radians and multiplying radians by it gives
// degrees, so 180 / kDeg is pi.
constexpr double kDeg = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;

// Longitude comes first, as X and positive east, and both arguments are in degrees. The grid's
// lookups take radians, so the tests pass their degree positions through here.
Point2D LonLat(double lonDegrees, double latDegrees) { return Point2D(lonDegrees / kDeg, latDegrees / kDeg); }

// 0..5 E, 50..53 N at one degree; values linear in row r and column j
// (columns counted from the east).
GsbSubGrid Parent() {
  GsbSubGrid g;
  g.name = "PARENT";
  g.sLat = 50 * 3600.0;
  g.nLat = 53 * 3600.0;
  // NTv2 longitudes are positive west, so 5 degrees east is -5 * 3600 = -18000 and the east limit
  // is the smaller number. With both edges counted, the grid has 4 rows and 6 columns, 24 nodes.
  g.eLong = -5 * 3600.0;
  g.wLong = 0;
  g.latInc = g.longInc = 3600;
  // Each of the four values has its own base and slopes, so a swapped field or a row taken for a
  // column changes the result. The steps of the two shifts are sums of powers of two, which a
  // float holds exactly.
  g.Fill([](int r, int j) {
    return std::vector<float>{static_cast<float>(1 + 0.5 * r + 0.25 * j),
                              static_cast<float>(2 + 0.125 * r - 0.0625 * j), static_cast<float>(0.01 * r),
                              static_cast<float>(0.02 * j)};
  });
  return g;
}

// Takes the edges in degrees positive east, the east one first, but the spacing in arc-seconds.
// Child("C1", 2, 1, 51, 52, 900, 1000) spans 1 to 2 E in quarter degrees, five rows by five
// columns.
GsbSubGrid Child(const std::string &name, double east, double west, double south, double north, double inc,
                 float base) {
  GsbSubGrid g;
  g.name = name;
  // The name must equal the one Parent() gives for the child to nest in it. A child written alone
  // names a parent its file does not hold, and the tests still expect such a file to load.
  g.parent = "PARENT";
  g.sLat = south * 3600;
  g.nLat = north * 3600;
  g.eLong = -east * 3600;
  g.wLong = -west * 3600;
  g.latInc = g.longInc = inc;
  // The latitude shift grows with the row alone and the longitude shift with the column alone. The
  // base tells which sub-grid answered: in a child with base 2000, row 2 and column 1 hold 2002
  // and 2101.
  g.Fill([base](int r, int j) {
    return std::vector<float>{base + static_cast<float>(r), base + 100 + static_cast<float>(j), 0, 0};
  });
  return g;
}

// Parent, two equally fine overlapping children and a finer one last.
std::vector<GsbSubGrid> Nested() {
  // C1 and C2 overlap from 1.5 to 2 E at the same 900 arc-seconds, so there only their order can
  // decide. C3 lies inside C1 at 450 arc-seconds and comes last, so taking the first sub-grid that
  // covers a point would miss it.
  return {Parent(), Child("C1", 2, 1, 51, 52, 900, 1000), Child("C2", 2.5, 1.5, 51, 52, 900, 2000),
          Child("C3", 1.25, 1, 51, 51.25, 450, 3000)};
}

// The four values mean something only when found is true. They are kept as the lookup gives them,
// where the latitude shift has the opposite sign to the one in the file.
struct Shift {
  bool found;
  float lat, lon, latAcc, lonAcc;
};

// The null last argument passes no open file, so the grid uses its own path or the nodes it
// already holds. The values start at zero, so two misses that leave them alone compare equal.
Shift Lookup(NTv2GSB &g, const Point2D &p) {
  SubGridNodeValues v{};
  const bool found = g.GetShiftNodeValues(p, v, nullptr);
  return {found, v.latitudeShift, v.longitudeShift, v.latitudeAccuracy, v.longitudeAccuracy};
}

constexpr char kProjData[] = "/usr/share/proj";

// PROJ's hgridshift on one grid file found in folder (and nowhere else;
// never on the network).
class ProjShift {
 public:
  // The order matters: the network setting and the search paths belong to the context and must be
  // in place before proj_create looks for the grid. If the grid can't be used the operation stays
  // null, which ok() tells the caller, and Shifts must not be called then.
  ProjShift(const std::string &folder, const std::string &file) : m_ctx(proj_context_create()) {
    proj_context_set_enable_network(m_ctx, 0);
    proj_log_level(m_ctx, PJ_LOG_NONE);
    // PROJ's own data folder comes second, for its database only: the grid
    // files' names are not in it.
    const char *paths[] = {folder.c_str(), kProjData};
    // When the grid lies in PROJ's own folder, both entries would be the same, so only the first
    // is passed. The comparison is of text, because folder is a std::string.
    proj_context_set_search_paths(m_ctx, folder == kProjData ? 1 : 2, paths);
    m_op = proj_create(m_ctx, ("+proj=hgridshift +grids=" + file).c_str());
  }
  ~ProjShift() {
    // The operation belongs to the context, so it goes first. It is null when creation failed.
    if (m_op) proj_destroy(m_op);
    proj_context_destroy(m_ctx);
  }
  // Two copies would destroy the same context and operation twice.
  ProjShift(const ProjShift &) = delete;
  ProjShift &operator=(const ProjShift &) = delete;
  bool ok() const { return m_op != nullptr; }

  // The forward shift at each point (radians, longitude positive east) in
  // arc-seconds, latitude north and longitude east; NaN where PROJ finds
  // no grid.
  struct Delta {
    double lat, lon;
    bool found() const { return std::isfinite(lat) && std::isfinite(lon); }
  };
  // PROJ overwrites the coordinates it is given, so the points are copied into x and y and the
  // shift is the result less the original. The answer has one entry for each point, in the same
  // order.
  std::vector<Delta> Shifts(const std::vector<Point2D> &points) const {
    std::vector<double> x, y;
    for (const Point2D &p : points) {
      x.push_back(p.get_X());
      y.push_back(p.get_Y());
    }
    // The strides are one double because x and y are separate packed arrays. Height and time are
    // passed as absent, with null pointers and zero counts.
    proj_trans_generic(m_op, PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(), nullptr, 0,
                       0, nullptr, 0, 0);
    std::vector<Delta> out;
    for (size_t i = 0; i < points.size(); ++i) {
      // PROJ marks a point it can't convert with HUGE_VAL. A NaN pair goes in its place instead of
      // leaving it out, because callers match shifts to points by index.
      if (x[i] == HUGE_VAL || y[i] == HUGE_VAL || !std::isfinite(x[i]) || !std::isfinite(y[i])) {
        out.push_back({std::nan(""), std::nan("")});
        continue;
      }
      // Latitude comes first in Delta, although the points hold longitude first. Doubles near 1
      // radian are about 2.2e-16 apart, which is 5e-11 arc-seconds, so the subtraction loses far
      // less than the 1e-6 the comparison allows.
      out.push_back(
          {(y[i] - points[i].get_Y()) / kRadiansPerArcSecond, (x[i] - points[i].get_X()) / kRadiansPerArcSecond});
    }
    return out;
  }

 private:
  static constexpr double kRadiansPerArcSecond = kPi / 180 / 3600;
  PJ_CONTEXT *m_ctx;
  PJ *m_op = nullptr;
};

// Our shifts at the points against PROJ's: the same points found, and the
// latitude shift negated, the longitude shift positive west, within 1e-6
// arc-seconds. Counts the points that differ (reporting the first few).
int CountMismatches(NTv2GSB &grid, const ProjShift &proj, const std::vector<Point2D> &points) {
  const auto want = proj.Shifts(points);
  int mismatches = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    // Each point is looked up without an open file, so the first one that falls in a sub-grid may
    // make the grid read that sub-grid's nodes.
    SubGridNodeValues got{};
    const bool found = grid.GetShiftNodeValues(points[i], got, nullptr);
    // The two shifts have opposite signs, so they agree when their sum is near zero: -2.5 of ours
    // and 2.5 of PROJ's add to 0. Ours is a float, whose steps between 4 and 8 are about 4.8e-7,
    // so the limit leaves room for little more than rounding.
    auto off = [](float ours, double theirs) { return std::fabs(ours + theirs) > 1e-6; };
    // The found flags must be compared as well as the values, because a NaN from PROJ makes each
    // test in off false and a point only we found would pass. When neither side finds the point,
    // the values are not looked at.
    const bool bad = found != want[i].found() ||
                     (found && (off(got.latitudeShift, want[i].lat) || off(got.longitudeShift, want[i].lon)));
    // Each mismatch is counted but only the first five are printed, since one wrong sub-grid could
    // fail at 100000 points. The count rises only when bad is true, as the right side of && is
    // skipped otherwise.
    if (bad && ++mismatches <= 5)
      ADD_FAILURE() << "at " << points[i].get_X() * kDeg << ", " << points[i].get_Y() * kDeg << ": found " << found
                    << " (" << got.latitudeShift << ", " << got.longitudeShift << ") against PROJ's " << want[i].found()
                    << " (" << -want[i].lat << ", " << -want[i].lon << ")";
  }
  return mismatches;
}

// Points (radians, longitude positive east) at random in a sub-grid, half a
// cell in from its edges.
std::vector<Point2D> RandomPointsIn(const SubGridViewInfo &h, int count, std::mt19937 &rng) {
  // Header longitudes are positive west, so the negated W_LONG is the lower bound. For 0 to 5 E at
  // one degree the range is 0.5 to 4.5. The sub-grid must be at least one cell wide and high, or
  // the bounds would cross.
  std::uniform_real_distribution<double> lon(-h.W_LONG + h.LONG_INC / 2, -h.E_LONG - h.LONG_INC / 2);
  std::uniform_real_distribution<double> lat(h.S_LAT + h.LAT_INC / 2, h.N_LAT - h.LAT_INC / 2);
  std::vector<Point2D> points;
  for (int i = 0; i < count; ++i) {
    // Drawn before the call because C++ leaves the order of evaluating arguments open. With both
    // draws inside it, the same seed could give different points under another compiler.
    const double x = lon(rng);
    points.emplace_back(x, lat(rng));
  }
  return points;
}

// GoogleTest makes a new fixture for each test, so each test writes into its own temporary folder.
// The failed-save test counts the files there and relies on finding only its own.
class Ntv2Test : public ::testing::Test {
 protected:
  Ntv2Test() : m_dir("kprj-gsb") {}
  std::string Write(const std::string &name, const std::string &bytes) { return m_dir.Write(name, bytes); }
  TempFolder m_dir;
};

TEST_F(Ntv2Test, LoadsHeadersLazily) {
  const std::string path = Write("nested.gsb", GsbFile(Nested()));
  // The constructor only takes the path. The load state is 0 until something needs the headers, 1
  // after a good load and -1 after a failed one.
  NTv2GSB g(T(path).c_str());
  EXPECT_EQ(g.GetLoadState(), 0);
  EXPECT_EQ(g.GetSubGrids().get_Count(), 0);
  double minLon = 0, minLat = 0, maxLon = 0, maxLat = 0;
  // This is the call that loads the headers. It gives the limits in radians with longitude
  // positive east, so the file's east limit of -18000 arc-seconds comes back as a maximum of 5
  // degrees.
  g.GetExtent(minLon, minLat, maxLon, maxLat, nullptr);
  EXPECT_EQ(g.GetLoadState(), 1);
  EXPECT_NEAR(minLon, 0, 1e-15);
  EXPECT_NEAR(maxLon, 5 / kDeg, 1e-15);
  EXPECT_NEAR(minLat, 50 / kDeg, 1e-15);
  EXPECT_NEAR(maxLat, 53 / kDeg, 1e-15);
  ASSERT_EQ(g.GetSubGrids().get_Count(), 4);
  const SubGrid *c3 = g.GetSubGrids().Item(3);
  // The header's names are eight bytes filled with blanks and have no terminating zero, so the
  // length has to be given.
  EXPECT_EQ(std::string(c3->GetHeader()->SUB_NAME, 8), "C3      ");
  EXPECT_NEAR(c3->GetHeader()->LAT_INC, 450 / 3600.0 / kDeg, 1e-18);
  EXPECT_TRUE(c3->GetNodes().empty());  // nodes stay in the file
  // An index one past the last sub-grid gives null, not an exception.
  EXPECT_EQ(g.GetSubGrids().Item(4), nullptr);
  const FileOverViewInfo *o = g.GetFileOverViewInfo();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(OstraDatum::NTv2Count(o->NUM_FILE), 4);
  EXPECT_EQ(std::string(o->SYSTEM_F, 8), "FROMDAT ");
  EXPECT_DOUBLE_EQ(o->MAJOR_T, 6378388.0);
  EXPECT_DOUBLE_EQ(o->unitFactor, kPi / 180 / 3600);
}

TEST_F(Ntv2Test, InterpolationAndTheChoiceOfSubGrid) {
  const std::string path = Write("nested.gsb", GsbFile(Nested()));
  NTv2GSB g(T(path).c_str());
  // The node values are linear in row and column, so four-node interpolation must give the same
  // formula inside a cell. At 3.5 E, 50.25 N, r is 0.25 and j is 1.5: the latitude shift is -(1 +
  // 0.125 + 0.375) = -1.5 and the longitude shift 2 + 0.03125 - 0.09375 = 1.9375.
  auto parentAt = [](double lon, double lat) {
    const double r = lat - 50, j = 5 - lon;
    return Shift{true, static_cast<float>(-(1 + 0.5 * r + 0.25 * j)), static_cast<float>(2 + 0.125 * r - 0.0625 * j),
                 static_cast<float>(0.01 * r), static_cast<float>(0.02 * j)};
  };
  // Turns the position into rows from the south and columns from the east. For C1 at 1.4 E, 51.6 N
  // both are 0.6 * 3600 / 900 = 2.4, so the shifts are -1002.4 and 1102.4.
  auto childAt = [](float base, double east, double south, double inc, double lon, double lat) {
    const double r = (lat - south) * 3600 / inc, j = (east - lon) * 3600 / inc;
    return Shift{true, static_cast<float>(-(base + r)), static_cast<float>(base + 100 + j), 0, 0};
  };
  struct Case {
    const char *name;
    double lon, lat;
    Shift expected;
  } cases[] = {
      {"parent node", 3, 52, parentAt(3, 52)},
      {"parent cell", 3.5, 50.25, parentAt(3.5, 50.25)},
      {"parent south-east corner", 5, 50, parentAt(5, 50)},
      {"parent north-west corner", 0, 53, parentAt(0, 53)},
      {"parent east edge", 5, 51.5, parentAt(5, 51.5)},
      {"finer child wins", 1.4, 51.6, childAt(1000, 2, 51, 900, 1.4, 51.6)},
      {"first of two equally fine children", 1.75, 51.5, childAt(1000, 2, 51, 900, 1.75, 51.5)},
      {"second child where the first is absent", 2.25, 51.5, childAt(2000, 2.5, 51, 900, 2.25, 51.5)},
      {"finest child although last in the file", 1.1, 51.1, childAt(3000, 1.25, 51, 450, 1.1, 51.1)},
      {"child boundary belongs to the child", 1.0, 51.5, childAt(1000, 2, 51, 900, 1.0, 51.5)},
      {"outside every sub-grid", 7, 51, Shift{false, 0, 0, 0, 0}},
      {"north of every sub-grid", 2, 53.5, Shift{false, 0, 0, 0, 0}},
  };
  LogRecorder log;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Shift s = Lookup(g, LonLat(c.lon, c.lat));
    ASSERT_EQ(s.found, c.expected.found);
    if (!s.found) continue;
    // Near 1000 neighbouring floats are about 6e-5 apart, so for the children this limit accepts
    // only the very same float. The parent's small values get a few rounding steps.
    EXPECT_NEAR(s.lat, c.expected.lat, 2e-6);
    EXPECT_NEAR(s.lon, c.expected.lon, 2e-6);
    EXPECT_NEAR(s.latAcc, c.expected.latAcc, 2e-6);
    EXPECT_NEAR(s.lonAcc, c.expected.lonAcc, 2e-6);
  }
  EXPECT_EQ(log.Joined(), "");  // a point outside every sub-grid reports nothing
}

TEST_F(Ntv2Test, LongitudesBeyondHalfATurnWrap) {
  // West of Greenwich the file's longitudes are positive: 594000 arc-seconds at the east edge and
  // 630000 at the west edge. At one degree that makes 11 columns.
  GsbSubGrid g = Child("DATELINE", -165, -175, -10, 10, 3600, 10);  // 165 to 175 degrees west
  const std::string path = Write("dateline.gsb", GsbFile({g}));
  NTv2GSB grid(T(path).c_str());
  // 190 less a full turn is -170, so both lookups must reach the same column, five from the east
  // edge at -165. That gives the longitude shift 10 + 100 + 5 checked below.
  const Shift east = Lookup(grid, LonLat(190, 0));  // the same place as 170 west
  const Shift west = Lookup(grid, LonLat(-170, 0));
  ASSERT_TRUE(east.found);
  ASSERT_TRUE(west.found);
  EXPECT_EQ(east.lat, west.lat);
  EXPECT_EQ(east.lon, west.lon);
  EXPECT_NEAR(west.lon, 10 + 100 + 5, 1e-5);
  // No number of turns brings NaN or infinity into range, so these must end as plain misses.
  EXPECT_FALSE(Lookup(grid, LonLat(std::nan(""), 0)).found);
  EXPECT_FALSE(Lookup(grid, LonLat(INFINITY, 0)).found);
}

TEST_F(Ntv2Test, KeysInAnyCaseAndOrderAndTheOtherDatumKeys) {
  const GsbSubGrid p = Parent();
  // The eleven overview records come in an unusual order, but NUM_OREC stays first because the
  // loader requires that. DATUM_F and DATUM_T fill the same fields as SYSTEM_F and SYSTEM_T, and
  // the unit is accepted in small letters.
  std::string file = Record("num_orec", 11) + Record("minor_t", 1.0) + Record("major_t", 2.0) +
                     Record("DATUM_T", "TO") + Record("datum_f", "FROM") + Record("gs_type", "seconds") +
                     Record("version", "v") + Record("num_file", 1) + Record("Num_Srec", 11) + Record("MAJOR_F", 3.0) +
                     Record("MINOR_F", 4.0);
  // The sub-grid header is written backwards, with the node count first and the name last, so the
  // reader can't go by position. The count is in nodes of four floats, 24 here.
  file += Record("gs_count", static_cast<int32_t>(p.nodes.size() / 4)) + Record("long_inc", p.longInc) +
          Record("lat_inc", p.latInc) + Record("w_long", p.wLong) + Record("e_long", p.eLong) +
          Record("n_lat", p.nLat) + Record("s_lat", p.sLat) + Record("updated", "u") + Record("created", "c") +
          Record("parent", "NONE") + Record("sub_name", "ANY");
  for (float v : p.nodes) file += Bytes().F32(v).str();
  NTv2GSB g(T(Write("odd.gsb", file)).c_str());
  const Shift s = Lookup(g, LonLat(3, 52));
  ASSERT_TRUE(s.found);
  EXPECT_NEAR(s.lat, -(1 + 0.5 * 2 + 0.25 * 2), 1e-6);
  EXPECT_EQ(std::string(g.GetFileOverViewInfo()->SYSTEM_F, 4), "FROM");
  EXPECT_EQ(std::string(g.GetFileOverViewInfo()->SYSTEM_T, 2), "TO");
}

TEST_F(Ntv2Test, CorruptFilesFailTheLoadWithAClearReport) {
  const GsbSubGrid p = Parent();
  const std::string good = GsbFile({p});
  // The index counts 16-byte records from the start of the file: 0 to 10 are the overview and 11
  // to 21 the sub-grid header, so 11 + 10 is GS_COUNT. The new record must be 16 bytes long too,
  // or everything after it would move.
  auto replaceRecord = [&](int index, const std::string &record) {
    std::string s = good;
    s.replace(static_cast<size_t>(index) * 16, 16, record);
    return s;
  };
  GsbSubGrid flat = p;
  // Set after Parent() has filled the nodes, so the file keeps all 24 of them and only the spacing
  // in the header is wrong.
  flat.latInc = 0;
  // The message is a part of the report that must appear. A GS_COUNT of 1 << 30 at 16 bytes a node
  // is 2 to the power 34, which would wrap to 0 in 32 bits, so the size check has to be wider. A
  // count of 20 fits in the file but is below the 4 x 6 nodes the limits and spacing call for.
  struct Case {
    const char *name;
    std::string bytes;
    const char *message;
  } cases[] = {
      {"empty file", "", "Read 0 bytes"},
      {"first record not NUM_OREC", good.substr(16, 16) + good.substr(0, 16) + good.substr(32),
       "first record is not NUM_OREC in the GSB file"},
      {"unknown overview key", replaceRecord(4, Record("VERZION", "x")), "Unexpected data"},
      {"unknown header key", replaceRecord(11 + 2, Record("CREATD", "x")), "Unexpected data"},
      {"NUM_SREC not eleven", replaceRecord(1, Record("NUM_SREC", 10)), "NUM_SREC is 10"},
      {"GS_TYPE in minutes", replaceRecord(3, Record("GS_TYPE", "MINUTES")), "is not supported"},
      {"no GS_TYPE", replaceRecord(3, Record("VERSION", "x")), "no GS_TYPE record"},
      {"NUM_OREC beyond the file", replaceRecord(0, Record("NUM_OREC", 1000000)), "NUM_OREC 1000000 does not fit"},
      {"NUM_OREC zero", replaceRecord(0, Record("NUM_OREC", 0)), "NUM_OREC 0 does not fit"},
      {"NUM_FILE beyond the file", replaceRecord(2, Record("NUM_FILE", 1000)), "NUM_FILE 1000 does not fit"},
      {"negative NUM_FILE", replaceRecord(2, Record("NUM_FILE", -1)), "NUM_FILE -1 does not fit"},
      {"GS_COUNT beyond the file", replaceRecord(11 + 10, Record("GS_COUNT", 1 << 30)), "goes past the end"},
      {"negative GS_COUNT", replaceRecord(11 + 10, Record("GS_COUNT", -24)), "goes past the end"},
      {"nodes cut short", good.substr(0, good.size() - 16), "goes past the end"},
      {"GS_COUNT below the rows and columns", replaceRecord(11 + 10, Record("GS_COUNT", 20)), "does not cover"},
      {"second header cut short", GsbFile({p, p}).substr(0, good.size() + 5 * size_t{16}),
       "ends inside the header of sub-grid 2"},
      {"zero spacing", GsbFile({flat}), "not valid"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("bad.gsb", c.bytes);
    NTv2GSB g(T(path).c_str());
    LogRecorder log;
    // The lookup sets off the load and returns false when it fails. Afterwards no sub-grid and no
    // overview may remain, even where the fault lies in a later header.
    EXPECT_FALSE(Lookup(g, LonLat(3, 52)).found);
    EXPECT_EQ(g.GetLoadState(), -1);
    EXPECT_EQ(g.GetSubGrids().get_Count(), 0);
    EXPECT_EQ(g.GetFileOverViewInfo(), nullptr);
    const std::string first = log.Joined();
    EXPECT_NE(first.find(c.message), std::string::npos) << first;
    // Cleared so that the next lookup's report stands alone. A failed load is final for the
    // object, and only a new one would read the file again.
    log.Clear();
    EXPECT_FALSE(Lookup(g, LonLat(3, 52)).found);
    EXPECT_NE(log.Joined().find("File has not been loaded"), std::string::npos) << log.Joined();
    EXPECT_EQ(log.Joined().find(c.message), std::string::npos);  // the load is not retried
    double a, b, cc, d;
    // After a failed load GetExtent throws, where the lookup returns false and writes to the log.
    try {
      g.GetExtent(a, b, cc, d, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (KerrException &e) {
      EXPECT_NE(Take(e).find("File has not been loaded"), std::string::npos);
    }
  }
}

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string, so
// callers also compare sizes or the contents read before.
std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes degrees. The callers' ranges reach half a degree past the grid, so misses are compared as
// well as hits. The values must be equal exactly, not just close. The ASSERT leaves only this
// helper, and the calling test goes on.
void ExpectSameShifts(NTv2GSB &a, NTv2GSB &b, double lonMin, double lonMax, double latMin, double latMax) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lon(lonMin, lonMax), lat(latMin, latMax);
  for (int i = 0; i < 500; ++i) {
    const Point2D p = LonLat(lon(rng), lat(rng));
    const Shift x = Lookup(a, p), y = Lookup(b, p);
    ASSERT_EQ(x.found, y.found);
    EXPECT_EQ(x.lat, y.lat);
    EXPECT_EQ(x.lon, y.lon);
    EXPECT_EQ(x.latAcc, y.latAcc);
    EXPECT_EQ(x.lonAcc, y.lonAcc);
  }
}

TEST_F(Ntv2Test, SaveElsewhereReproducesTheGrid) {
  const std::string original = GsbFile(Nested());
  const std::string source = Write("source.gsb", original);
  NTv2GSB g(T(source).c_str());
  // Saving writes what has been loaded, so a lookup must come first to read the headers.
  ASSERT_TRUE(Lookup(g, LonLat(1, 51)).found);
  const std::string target = m_dir.path() + "/copy.gsb";
  ASSERT_TRUE(g.SaveGridToFile(T(target).c_str()));
  const std::string saved = ReadAll(target);
  ASSERT_EQ(saved.size(), original.size());  // no end record
  EXPECT_EQ(saved.substr(0, 11 * size_t{16}), original.substr(0, 11 * size_t{16}));
  // Node records are copied byte for byte; header doubles pass through radians.
  size_t position = 11 * size_t{16};
  for (const GsbSubGrid &sub : Nested()) {
    // The vector counts floats, so the bytes are four times its size: 96 floats, or 384 bytes, for
    // the parent. They follow a header of 11 records, the 176 bytes skipped here.
    const size_t nodes = sub.nodes.size() * 4;
    EXPECT_EQ(saved.substr(position + 176, nodes), original.substr(position + 176, nodes));
    EXPECT_EQ(saved.substr(position, 64), original.substr(position, 64));  // names and dates
    position += 176 + nodes;
  }
  NTv2GSB reread(T(target).c_str());
  ExpectSameShifts(g, reread, -0.5, 5.5, 49.5, 53.5);
}

TEST_F(Ntv2Test, SaveOverTheSourceFile) {
  const std::string source = Write("self.gsb", GsbFile(Nested()));
  // A second copy of the same bytes, because the source is about to be overwritten and could no
  // longer serve as the measure.
  const std::string reference = Write("reference.gsb", GsbFile(Nested()));
  NTv2GSB g(T(source).c_str());
  ASSERT_TRUE(Lookup(g, LonLat(1, 51)).found);
  ASSERT_TRUE(g.SaveGridToFile(T(source).c_str()));
  NTv2GSB reread(T(source).c_str()), expected(T(reference).c_str());
  ExpectSameShifts(expected, reread, -0.5, 5.5, 49.5, 53.5);
  ExpectSameShifts(expected, g, -0.5, 5.5, 49.5, 53.5);  // still reading its own file
}

// Makes every write fail while it lives.
class FailingWrites {
 public:
  FailingWrites() {
    Kfio_SystemCalls calls;
    // Starting from the current table keeps the other system calls working, and only pwrite is
    // replaced. The lambda captures nothing, so it can be stored as a plain function pointer.
    kfio_SystemCallsGet(&calls);
    calls.pwrite = [](int, const void *, size_t, int64_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
    kfio_SystemCallsSet(&calls);
  }
  // Null puts the normal calls back for the whole process. The table is shared, so if two of these
  // objects overlapped, the first to go would also end the other's failures.
  ~FailingWrites() { kfio_SystemCallsSet(nullptr); }
};

// Makes every read fail while it lives.
class FailingReads {
 public:
  FailingReads() {
    Kfio_SystemCalls calls;
    kfio_SystemCallsGet(&calls);
    // Files that are already open are affected too, so while this lives a lookup can succeed only
    // with nodes held in memory.
    calls.pread = [](int, void *, size_t, int64_t) -> ssize_t {
      errno = EIO;
      return -1;
    };
    kfio_SystemCallsSet(&calls);
  }
  ~FailingReads() { kfio_SystemCallsSet(nullptr); }
};

TEST_F(Ntv2Test, ASubGridsNodesAreReadOnceForLaterLookups) {
  // A fine child first in the file, then a parent far larger than the file
  // layer's buffer: reading the parent leaves nothing of the child buffered.
  GsbSubGrid big;
  big.name = "BIG";
  big.sLat = 40 * 3600.0;
  big.nLat = 60 * 3600.0;
  big.eLong = -50 * 3600.0;
  big.wLong = 0;
  // At a quarter degree, 20 by 50 degrees make 81 rows and 201 columns: 16281 nodes, about 260 kB.
  big.latInc = big.longInc = 900;
  big.Fill([](int r, int j) {
    return std::vector<float>{static_cast<float>(0.001 * r), static_cast<float>(0.002 * j), 0.1f, 0.2f};
  });
  const std::string path = Write("big.gsb", GsbFile({Child("CHILD", 2, 1, 51, 52, 450, 1000), big}));
  NTv2GSB g(T(path).c_str());
  const Point2D inParent = LonLat(30.3, 45.7), inChild = LonLat(1.1, 51.1);
  ASSERT_TRUE(Lookup(g, inParent).found);
  EXPECT_EQ(g.GetSubGrids().Item(1)->GetNodes().size(), big.nodes.size());  // the parent, in full
  EXPECT_TRUE(g.GetSubGrids().Item(0)->GetNodes().empty());                 // the child, not looked into yet
  LogRecorder log;
  {
    FailingReads failing;
    // The points lie in the middle and near two opposite corners, so they pass only if the whole
    // sub-grid was kept and not just the cells around the first lookup.
    for (const Point2D &p : {inParent, LonLat(49.9, 59.9), LonLat(0.1, 40.1)}) EXPECT_TRUE(Lookup(g, p).found);
    // The child's nodes are still in the file: the failing read is reported.
    EXPECT_FALSE(Lookup(g, inChild).found);
    EXPECT_NE(log.Joined().find("SubGrid::LoadNodes"), std::string::npos) << log.Joined();
  }
  // Values from memory equal those read from the file at each lookup (a
  // caller's handle makes a grid read the four nodes from it).
  Kerr_ErrorReport *err = nullptr;
  // The open file is given to the reference grid's lookups, so that grid reads each set of four
  // nodes from it and never stores them, which the check after the loop confirms.
  _kfio_FdRec *file = kfio_Open(T(path).c_str(), KTXT_T("rb"), &err);
  ASSERT_NE(file, nullptr);
  NTv2GSB reference(T(path).c_str());
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> lon(0.5, 49.5), lat(40.5, 59.5), near(0, 1);
  for (int i = 0; i < 2000; ++i) {
    // Odd rounds draw from nearly the whole parent and even rounds from the child's 1 to 2 E and
    // 51 to 52 N, so both sub-grids are compared.
    const Point2D p = i % 2 ? LonLat(lon(rng), lat(rng)) : LonLat(1 + near(rng), 51 + near(rng));
    SubGridNodeValues a{}, b{};
    // The child's failed read above must not be remembered: with reads working again, the same
    // object has to find these points. A failed load of the headers, in contrast, is final.
    ASSERT_TRUE(g.GetShiftNodeValues(p, a, nullptr));
    ASSERT_TRUE(reference.GetShiftNodeValues(p, b, file));
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bit for bit is the point; both zero-filled first
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  }
  EXPECT_TRUE(reference.GetSubGrids().Item(1)->GetNodes().empty());
  kfio_Close(file, &err);
  kerr_DeleteErrorReportEx(&err);
}

TEST_F(Ntv2Test, AFailedSaveLeavesTheOldFile) {
  const std::string bytes = GsbFile(Nested());
  const std::string source = Write("keep.gsb", bytes);
  const std::string other = Write("other.gsb", GsbFile({Parent()}));
  // One target is the file the grid was read from and the other a different file that already
  // exists. Neither may change when the write fails.
  for (const std::string &target : {source, other}) {
    SCOPED_TRACE(target);
    const std::string before = ReadAll(target);
    NTv2GSB g(T(source).c_str());
    // Loads the headers while the system calls still work, so the failure below comes from saving.
    ASSERT_TRUE(Lookup(g, LonLat(1, 51)).found);
    {
      FailingWrites failing;
      LogRecorder log;
      EXPECT_FALSE(g.SaveGridToFile(T(target).c_str()));
      EXPECT_NE(log.Joined().find("NTv2GSB::SaveGridToFile"), std::string::npos) << log.Joined();
    }
    EXPECT_EQ(ReadAll(target), before);
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(m_dir.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2);  // no partial file left beside it
  }
}

// A fresh file overview for a grid built in memory: 11 overview and
// sub-grid records, shifts in seconds.
FileOverViewInfo *NewOverview() {
  // The braces set every field to zero, so NUM_FILE starts at 0 and becomes 1 when a sub-grid is
  // added. The grid takes the raw pointer through SetFileOverViewInfoPtr, and the tests don't
  // delete it.
  auto *overview = new FileOverViewInfo{};
  OstraDatum::NTv2SetCount(overview->NUM_OREC, 11);
  OstraDatum::NTv2SetCount(overview->NUM_SREC, 11);
  // The fields are exactly eight bytes, filled with blanks. A string copy would write its
  // terminating zero into the next field.
  std::memcpy(overview->GS_TYPE, "SECONDS ", 8);
  std::memcpy(overview->VERSION, "NTv2.0  ", 8);
  return overview;
}

TEST_F(Ntv2Test, BuildFromBinGridsAndReadBack) {
  BinGrid lat, lon;
  for (BinGrid *g : {&lat, &lon}) {
    g->lowerLeftLat = 50;
    g->lowerLeftLon = 1;
    g->latCell = 0.5;
    g->lonCell = 0.25;
    g->rows = 3;
    g->columns = 4;
  }
  // The .bin values run by rows from the south and by columns from the west, while NTv2 counts
  // columns from the east. The first node of the built grid is therefore row 0, column 3, with the
  // values 3 and 103.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      lat.values.push_back(static_cast<float>(10 * r + c));
      lon.values.push_back(static_cast<float>(100 + 10 * r + c));
    }
  const std::string latPath = m_dir.Write("lat.bin", lat.Serialize());
  const std::string lonPath = m_dir.Write("lon.bin", lon.Serialize());
  NTv2GSB built;
  built.SetFileOverViewInfoPtr(NewOverview());
  // The two last numbers are the accuracies, latitude first, and each node gets the same pair. The
  // name has ten letters and is cut to the eight the header holds.
  ASSERT_TRUE(built.AddSubGridFromBINFile(T("NONE").c_str(), T("BUILTGRIDX").c_str(), T(latPath).c_str(),
                                          T(lonPath).c_str(), 0.5, 0.25));
  EXPECT_EQ(OstraDatum::NTv2Count(built.GetFileOverViewInfo()->NUM_FILE), 1);
  const SubGrid *sub = built.GetSubGrids().Item(0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(OstraDatum::NTv2Count(sub->GetHeader()->GS_COUNT), 12);
  EXPECT_EQ(std::string(sub->GetHeader()->SUB_NAME, 8), "BUILTGRI");
  // A short name given here is filled with zero bytes, not with blanks.
  EXPECT_EQ(std::string(sub->GetHeader()->PARENT, 8), std::string("NONE\0\0\0\0", 8));
  EXPECT_EQ(std::string(sub->GetHeader()->CREATED, 8), "10012004");
  ASSERT_EQ(sub->GetNodes().size(), 48u);
  EXPECT_EQ(sub->GetNodes()[0], 3.0f);     // the south-east cell's latitude value
  EXPECT_EQ(sub->GetNodes()[1], -103.0f);  // and its longitude value, positive west
  EXPECT_EQ(sub->GetNodes()[2], 0.5f);
  EXPECT_EQ(sub->GetNodes()[3], 0.25f);
  // The .bin corner is itself a node, with no half cell added: the east edge is 1 + 3 * 0.25 =
  // 1.75 degrees and the north edge 50 + 2 * 0.5 = 51.
  EXPECT_NEAR(sub->GetHeader()->E_LONG, -1.75 / kDeg, 1e-15);
  EXPECT_NEAR(sub->GetHeader()->N_LAT, 51 / kDeg, 1e-15);
  // Lookups go through a load from a file, and this grid has no path, so they miss even though the
  // nodes are in memory. It has to be saved and reopened before it can be used for lookups.
  EXPECT_FALSE(Lookup(built, LonLat(1.5, 50.5)).found);  // built in memory: nothing to load

  NTv2GSB copy(built);  // a copy keeps the nodes and can be saved
  const std::string target = m_dir.path() + "/built.gsb";
  ASSERT_TRUE(copy.SaveGridToFile(T(target).c_str()));
  // 176 bytes of overview, 176 of header and 12 nodes of 16 bytes make 544, with no end record.
  EXPECT_EQ(ReadAll(target).size(), 11u * 16 + 11 * 16 + 12 * 16);
  NTv2GSB reread(T(target).c_str());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(::testing::Message() << r << ", " << c);
      const Shift s = Lookup(reread, LonLat(1 + 0.25 * c, 50 + 0.5 * r));
      ASSERT_TRUE(s.found);
      // Both shifts come back negated, by different routes: the longitude changes sign when the
      // grid is built, the latitude when it is looked up.
      EXPECT_NEAR(s.lat, -(10 * r + c), 1e-5);
      EXPECT_NEAR(s.lon, -(100 + 10 * r + c), 1e-5);
      EXPECT_NEAR(s.latAcc, 0.5, 1e-6);
    }
  // Half a column and one and a half rows in, so the interpolated value is 10 * 1.5 + 0.5 = 15.5.
  const Shift mid = Lookup(reread, LonLat(1.125, 50.75));
  ASSERT_TRUE(mid.found);
  EXPECT_NEAR(mid.lat, -(10 * 1.5 + 0.5), 1e-5);
}

TEST_F(Ntv2Test, AGridBuiltFromBinGridsReadsTheSameInOursAndInProj) {
  // Shifts of a few arc-seconds, as real grids hold, at 2' by 3' cells.
  BinGrid lat, lon;
  for (BinGrid *g : {&lat, &lon}) {
    g->lowerLeftLat = 46.5;
    g->lowerLeftLon = 6.25;
    g->latCell = 2 / 60.0;
    g->lonCell = 3 / 60.0;
    g->rows = 6;
    g->columns = 7;
  }
  // The r * c term keeps the surface from being a plane, so an interpolation that used only three
  // of a cell's nodes would give other values.
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 7; ++c) {
      lat.values.push_back(static_cast<float>(2.5 + 0.011 * r - 0.023 * c + 0.001 * r * c));
      lon.values.push_back(static_cast<float>(-3.1 + 0.031 * r + 0.017 * c - 0.002 * r * c));
    }
  const std::string latPath = m_dir.Write("lat.bin", lat.Serialize());
  const std::string lonPath = m_dir.Write("lon.bin", lon.Serialize());
  NTv2GSB built;
  built.SetFileOverViewInfoPtr(NewOverview());
  ASSERT_TRUE(built.AddSubGridFromBINFile(T("NONE").c_str(), T("BUILT").c_str(), T(latPath).c_str(), T(lonPath).c_str(),
                                          0.05, 0.07));
  ASSERT_TRUE(built.SaveGridToFile(T(m_dir.path() + "/built.gsb").c_str()));
  NTv2GSB reread(T(m_dir.path() + "/built.gsb").c_str());
  ProjShift proj(m_dir.path(), "built.gsb");  // PROJ reads a file without an end record
  ASSERT_TRUE(proj.ok());
  double a, b, c, d;
  // Called to load the headers, since GetSubGrids alone does not and would give an empty list to
  // the next line. The limits themselves are not used.
  reread.GetExtent(a, b, c, d, nullptr);
  std::mt19937 rng(5);
  std::vector<Point2D> points = RandomPointsIn(*reread.GetSubGrids().Item(0)->GetHeader(), 5000, rng);
  points.push_back(LonLat(6.25 + 3 / 60.0, 46.5 + 2 / 60.0));  // nodes inside the grid
  // 9 minutes east and 6 north are three cells each way, the node at row 3, column 3, whose values
  // are checked below at index 3 * 7 + 3 = 24.
  points.push_back(LonLat(6.25 + 9 / 60.0, 46.5 + 6 / 60.0));
  points.push_back(LonLat(7, 46.6));  // outside it
  EXPECT_EQ(CountMismatches(reread, proj, points), 0);
  // The .bin values at a node, with the reader's signs.
  const Shift node = Lookup(reread, LonLat(6.25 + 9 / 60.0, 46.5 + 6 / 60.0));
  ASSERT_TRUE(node.found);
  EXPECT_NEAR(node.lat, -lat.values[3 * 7 + 3], 1e-6);
  EXPECT_NEAR(node.lon, -lon.values[3 * 7 + 3], 1e-6);
}

TEST_F(Ntv2Test, BuildingAndSavingFailures) {
  BinGrid small;
  small.rows = 3;
  small.columns = 4;
  small.values.assign(12, 1.0f);
  // Differs from the first file only in having five columns instead of four, so the pair can't
  // describe the same nodes.
  BinGrid wide = small;
  wide.columns = 5;
  wide.values.assign(15, 1.0f);
  const std::string a = m_dir.Write("a.bin", small.Serialize());
  const std::string b = m_dir.Write("b.bin", wide.Serialize());
  LogRecorder log;
  NTv2GSB noOverview;
  // The overview has to be set before a sub-grid is added, even when both .bin files are good.
  EXPECT_FALSE(noOverview.AddSubGridFromBINFile(nullptr, T("X").c_str(), T(a).c_str(), T(a).c_str(), 0, 0));
  EXPECT_NE(log.Joined().find("m_pFileOverViewHeaderis NULL"), std::string::npos);
  NTv2GSB g;
  auto *overview = new FileOverViewInfo{};
  OstraDatum::NTv2SetCount(overview->NUM_OREC, 11);
  g.SetFileOverViewInfoPtr(overview);
  log.Clear();
  EXPECT_FALSE(g.AddSubGridFromBINFile(nullptr, T("X").c_str(), T(a).c_str(), T(b).c_str(), 0, 0));
  EXPECT_NE(log.Joined().find("Lon and Lat BIN files are not the same type"), std::string::npos);
  log.Clear();
  EXPECT_FALSE(
      g.AddSubGridFromBINFile(nullptr, T("X").c_str(), T(a).c_str(), T(m_dir.path() + "/none.bin").c_str(), 0, 0));
  EXPECT_NE(log.Joined().find("Failed to open input file"), std::string::npos);
  // Neither failed call may leave a partly built sub-grid behind.
  EXPECT_EQ(g.GetSubGrids().get_Count(), 0);
  const std::string empty = m_dir.path() + "/empty.gsb";
  // A grid without sub-grids is refused, and no empty file may be left at the target.
  EXPECT_FALSE(g.SaveGridToFile(T(empty).c_str()));
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_FALSE(g.SaveGridToFile(nullptr));
  NTv2GSB named(T(a).c_str());
  // A grid opened by path takes its overview from that file, so setting another one is refused
  // with an exception.
  EXPECT_THROW(named.SetFileOverViewInfoPtr(new FileOverViewInfo{}), KerrException);
}

// ---- The grids of the system's data package, against PROJ ----

class DataPackageGrid : public ::testing::TestWithParam<const char *> {};

TEST_P(DataPackageGrid, RandomPointsInEverySubGridMatchProj) {
  const std::string path = std::string(kProjData) + "/" + GetParam();
  // The grids come from a package that may not be installed, so a missing one skips the test
  // instead of failing it.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  ProjShift proj(kProjData, GetParam());
  ASSERT_TRUE(proj.ok());
  NTv2GSB g(T(path).c_str());
  double a, b, c, d;
  g.GetExtent(a, b, c, d, nullptr);
  ASSERT_GT(g.GetSubGrids().get_Count(), 0);
  std::mt19937 rng(12345);
  for (int i = 0; i < g.GetSubGrids().get_Count(); ++i) {
    SCOPED_TRACE(::testing::Message() << "sub-grid " << i + 1);
    // The points are drawn in one sub-grid but looked up in the whole file. Where a finer sub-grid
    // covers part of it, both sides must pick the same one for the shifts to agree.
    const auto points = RandomPointsIn(*g.GetSubGrids().Item(i)->GetHeader(), 100000, rng);
    EXPECT_EQ(CountMismatches(g, proj, points), 0);
  }
}

TEST_P(DataPackageGrid, NodesEdgesAndOutsideMatchProj) {
  const std::string path = std::string(kProjData) + "/" + GetParam();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  ProjShift proj(kProjData, GetParam());
  ASSERT_TRUE(proj.ok());
  NTv2GSB g(T(path).c_str());
  double a, b, c, d;
  g.GetExtent(a, b, c, d, nullptr);
  ASSERT_GT(g.GetSubGrids().get_Count(), 0);
  // The first sub-grid (the root of the file) in radians, longitude
  // positive east; a hair (a millionth of a cell) keeps edge points inside
  // after the trip of the edges through radians.
  const SubGridViewInfo &h = *g.GetSubGrids().Item(0)->GetHeader();
  const double west = -h.W_LONG, east = -h.E_LONG, south = h.S_LAT, north = h.N_LAT;
  const double hairX = h.LONG_INC * 1e-6, hairY = h.LAT_INC * 1e-6;
  // Half the number of cells, rounded down, keeps this on a node. With 5 cells it is 2 cells from
  // the west edge, not the middle of the third cell.
  const double midX = west + std::floor((east - west) / h.LONG_INC / 2) * h.LONG_INC;
  const double midY = south + std::floor((north - south) / h.LAT_INC / 2) * h.LAT_INC;
  struct Case {
    const char *name;
    double x, y;
  } cases[] = {
      {"node in the middle", midX, midY},
      {"node next to it", midX + h.LONG_INC, midY + h.LAT_INC},
      {"middle of a cell", midX + h.LONG_INC / 2, midY + h.LAT_INC / 2},
      {"south-west corner", west + hairX, south + hairY},
      {"north-east corner", east - hairX, north - hairY},
      {"south-east corner", east - hairX, south + hairY},
      {"north-west corner", west + hairX, north - hairY},
      {"on the west edge", west + hairX, midY + h.LAT_INC / 3},
      {"on the north edge", midX + h.LONG_INC / 3, north - hairY},
      {"a cell east of the grid", east + h.LONG_INC, midY},
      {"a cell south of the grid", midX, south - h.LAT_INC},
      {"far away", east + 1, north + 0.5},
  };
  for (const Case &c : cases) {
    // Each point gets its own call, so a failure carries the name of its case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountMismatches(g, proj, {Point2D(c.x, c.y)}), 0);
  }
  // A longitude beyond 180 degrees east is the same place one turn on.
  SubGridNodeValues once{}, turned{};
  ASSERT_TRUE(g.GetShiftNodeValues(Point2D(midX, midY), once, nullptr));
  ASSERT_TRUE(g.GetShiftNodeValues(Point2D(midX + 2 * kPi, midY), turned, nullptr));
  EXPECT_EQ(once.latitudeShift, turned.latitudeShift);
  EXPECT_EQ(once.longitudeShift, turned.longitudeShift);
  SubGridNodeValues none{};
  // Wrapping must not turn a miss into a hit: a cell east of the grid is still outside after a
  // full turn.
  EXPECT_FALSE(g.GetShiftNodeValues(Point2D(east + h.LONG_INC + 2 * kPi, midY), none, nullptr));
}

TEST_P(DataPackageGrid, SavedElsewhereReadsTheSameInOursAndInProj) {
  const std::string path = std::string(kProjData) + "/" + GetParam();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  NTv2GSB g(T(path).c_str());
  double a, b, c, d;
  g.GetExtent(a, b, c, d, nullptr);  // saving keeps what is loaded
  TempFolder dir("kprj-data");
  const std::string target = dir.path() + "/saved.gsb";
  ASSERT_TRUE(g.SaveGridToFile(T(target).c_str()));
  EXPECT_LE(std::filesystem::file_size(target), std::filesystem::file_size(path));  // without the end record
  NTv2GSB reread(T(target).c_str());
  // Each has its own context and search path, so the saved file is looked for only in the
  // temporary folder ahead of PROJ's own.
  ProjShift original(kProjData, GetParam()), saved(dir.path(), "saved.gsb");
  ASSERT_TRUE(original.ok());
  ASSERT_TRUE(saved.ok());
  std::mt19937 rng(99);
  for (int i = 0; i < g.GetSubGrids().get_Count(); ++i) {
    SCOPED_TRACE(::testing::Message() << "sub-grid " << i + 1);
    const auto points = RandomPointsIn(*g.GetSubGrids().Item(i)->GetHeader(), 2000, rng);
    // The reopened grid is checked against PROJ's reading of the saved file, then of the original.
    // The first alone would pass if saving had changed the shifts, because both sides would read
    // the same changed file.
    EXPECT_EQ(CountMismatches(reread, saved, points), 0);
    EXPECT_EQ(CountMismatches(reread, original, points), 0);
    // PROJ reads the same shifts from both files (the extents pass through
    // radians, so the positions may differ in their last bits).
    const auto x = original.Shifts(points), y = saved.Shifts(points);
    for (size_t k = 0; k < points.size(); ++k) {
      ASSERT_EQ(x[k].found(), y[k].found());
      // The points must lie inside the grid: for one missed in both files the flags would agree,
      // but NaN is near nothing and this would fail.
      EXPECT_NEAR(x[k].lat, y[k].lat, 1e-9);
      EXPECT_NEAR(x[k].lon, y[k].lon, 1e-9);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, DataPackageGrid,
                         ::testing::Values("ntf_r93.gsb", "nzgd2kgrid0005.gsb", "BETA2007.gsb", "CHENYX06.gsb"),
                         [](const auto &info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so ntf_r93.gsb becomes ntf_r93_gsb. The cast to unsigned char
                           // is needed because isalnum is undefined for negative values.
                           std::string name = info.param;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
