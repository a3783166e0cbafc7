// NTv2 grid shift files: loading, the finest sub-grid, four-node
// interpolation, corrupt files, saving (also over the source and with a
// failing write), building from .bin grids, and the grids of the system's
// data package.
#include "NTv2GSB.h"
#include "kprj_test_support.h"

#include "kfio_seam.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

using namespace kprj_test;
using basalt_test::LogRecorder;
using basalt_test::TempFolder;
using OstraDatum::NTv2GSB;
using OstraDatum::SubGrid;
using OstraGeometry::Point2D;

namespace {

constexpr double kDeg = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;

Point2D LonLat(double lonDegrees, double latDegrees) { return Point2D(lonDegrees / kDeg, latDegrees / kDeg); }

// 0..5 E, 50..53 N at one degree; values linear in row r and column j
// (columns counted from the east).
GsbSubGrid Parent() {
  GsbSubGrid g;
  g.name = "PARENT";
  g.sLat = 50 * 3600.0;
  g.nLat = 53 * 3600.0;
  g.eLong = -5 * 3600.0;
  g.wLong = 0;
  g.latInc = g.longInc = 3600;
  g.Fill([](int r, int j) {
    return std::vector<float>{static_cast<float>(1 + 0.5 * r + 0.25 * j), static_cast<float>(2 + 0.125 * r - 0.0625 * j),
                              static_cast<float>(0.01 * r), static_cast<float>(0.02 * j)};
  });
  return g;
}

GsbSubGrid Child(const std::string &name, double east, double west, double south, double north, double inc,
                 float base) {
  GsbSubGrid g;
  g.name = name;
  g.parent = "PARENT";
  g.sLat = south * 3600;
  g.nLat = north * 3600;
  g.eLong = -east * 3600;
  g.wLong = -west * 3600;
  g.latInc = g.longInc = inc;
  g.Fill([base](int r, int j) { return std::vector<float>{base + r, base + 100 + j, 0, 0}; });
  return g;
}

// Parent, two equally fine overlapping children and a finer one last.
std::vector<GsbSubGrid> Nested() {
  return {Parent(), Child("C1", 2, 1, 51, 52, 900, 1000), Child("C2", 2.5, 1.5, 51, 52, 900, 2000),
          Child("C3", 1.25, 1, 51, 51.25, 450, 3000)};
}

struct Shift {
  bool found;
  float lat, lon, latAcc, lonAcc;
};

Shift Lookup(NTv2GSB &g, const Point2D &p) {
  SubGridNodeValues v{};
  const bool found = g.GetShiftNodeValues(p, v, nullptr);
  return {found, v.latitudeShift, v.longitudeShift, v.latitudeAccuracy, v.longitudeAccuracy};
}

class Ntv2Test : public ::testing::Test {
 protected:
  Ntv2Test() : m_dir("kprj-gsb") {}
  std::string Write(const std::string &name, const std::string &bytes) { return m_dir.Write(name, bytes); }
  TempFolder m_dir;
};

TEST_F(Ntv2Test, LoadsHeadersLazily) {
  const std::string path = Write("nested.gsb", GsbFile(Nested()));
  NTv2GSB g(T(path).c_str());
  EXPECT_EQ(g.GetLoadState(), 0);
  EXPECT_EQ(g.GetSubGrids().get_Count(), 0);
  double minLon = 0, minLat = 0, maxLon = 0, maxLat = 0;
  g.GetExtent(minLon, minLat, maxLon, maxLat, nullptr);
  EXPECT_EQ(g.GetLoadState(), 1);
  EXPECT_NEAR(minLon, 0, 1e-15);
  EXPECT_NEAR(maxLon, 5 / kDeg, 1e-15);
  EXPECT_NEAR(minLat, 50 / kDeg, 1e-15);
  EXPECT_NEAR(maxLat, 53 / kDeg, 1e-15);
  ASSERT_EQ(g.GetSubGrids().get_Count(), 4);
  const SubGrid *c3 = g.GetSubGrids().Item(3);
  EXPECT_EQ(std::string(c3->GetHeader()->SUB_NAME, 8), "C3      ");
  EXPECT_NEAR(c3->GetHeader()->LAT_INC, 450 / 3600.0 / kDeg, 1e-18);
  EXPECT_TRUE(c3->GetNodes().empty());  // nodes stay in the file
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
  auto parentAt = [](double lon, double lat) {
    const double r = lat - 50, j = 5 - lon;
    return Shift{true, static_cast<float>(-(1 + 0.5 * r + 0.25 * j)), static_cast<float>(2 + 0.125 * r - 0.0625 * j),
                 static_cast<float>(0.01 * r), static_cast<float>(0.02 * j)};
  };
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
    EXPECT_NEAR(s.lat, c.expected.lat, 2e-6);
    EXPECT_NEAR(s.lon, c.expected.lon, 2e-6);
    EXPECT_NEAR(s.latAcc, c.expected.latAcc, 2e-6);
    EXPECT_NEAR(s.lonAcc, c.expected.lonAcc, 2e-6);
  }
  EXPECT_EQ(log.Joined(), "");  // a point outside every sub-grid reports nothing
}

TEST_F(Ntv2Test, LongitudesBeyondHalfATurnWrap) {
  GsbSubGrid g = Child("DATELINE", -165, -175, -10, 10, 3600, 10);  // 165 to 175 degrees west
  const std::string path = Write("dateline.gsb", GsbFile({g}));
  NTv2GSB grid(T(path).c_str());
  const Shift east = Lookup(grid, LonLat(190, 0));  // the same place as 170 west
  const Shift west = Lookup(grid, LonLat(-170, 0));
  ASSERT_TRUE(east.found);
  ASSERT_TRUE(west.found);
  EXPECT_EQ(east.lat, west.lat);
  EXPECT_EQ(east.lon, west.lon);
  EXPECT_NEAR(west.lon, 10 + 100 + 5, 1e-5);
  EXPECT_FALSE(Lookup(grid, LonLat(std::nan(""), 0)).found);
  EXPECT_FALSE(Lookup(grid, LonLat(INFINITY, 0)).found);
}

TEST_F(Ntv2Test, KeysInAnyCaseAndOrderAndTheOtherDatumKeys) {
  const GsbSubGrid p = Parent();
  std::string file = Record("num_orec", 11) + Record("minor_t", 1.0) + Record("major_t", 2.0) +
                     Record("DATUM_T", "TO") + Record("datum_f", "FROM") + Record("gs_type", "seconds") +
                     Record("version", "v") + Record("num_file", 1) + Record("Num_Srec", 11) + Record("MAJOR_F", 3.0) +
                     Record("MINOR_F", 4.0);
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
  auto replaceRecord = [&](int index, const std::string &record) {
    std::string s = good;
    s.replace(static_cast<size_t>(index) * 16, 16, record);
    return s;
  };
  GsbSubGrid flat = p;
  flat.latInc = 0;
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
      {"second header cut short", GsbFile({p, p}).substr(0, good.size() + 5 * 16), "ends inside the header of sub-grid 2"},
      {"zero spacing", GsbFile({flat}), "not valid"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("bad.gsb", c.bytes);
    NTv2GSB g(T(path).c_str());
    LogRecorder log;
    EXPECT_FALSE(Lookup(g, LonLat(3, 52)).found);
    EXPECT_EQ(g.GetLoadState(), -1);
    EXPECT_EQ(g.GetSubGrids().get_Count(), 0);
    EXPECT_EQ(g.GetFileOverViewInfo(), nullptr);
    const std::string first = log.Joined();
    EXPECT_NE(first.find(c.message), std::string::npos) << first;
    log.Clear();
    EXPECT_FALSE(Lookup(g, LonLat(3, 52)).found);
    EXPECT_NE(log.Joined().find("File has not been loaded"), std::string::npos) << log.Joined();
    EXPECT_EQ(log.Joined().find(c.message), std::string::npos);  // the load is not retried
    double a, b, cc, d;
    try {
      g.GetExtent(a, b, cc, d, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (KerrException &e) {
      EXPECT_NE(Take(e).find("File has not been loaded"), std::string::npos);
    }
  }
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
  ASSERT_TRUE(Lookup(g, LonLat(1, 51)).found);
  const std::string target = m_dir.path() + "/copy.gsb";
  ASSERT_TRUE(g.SaveGridToFile(T(target).c_str()));
  const std::string saved = ReadAll(target);
  ASSERT_EQ(saved.size(), original.size());  // no end record
  EXPECT_EQ(saved.substr(0, 11 * 16), original.substr(0, 11 * 16));
  // Node records are copied byte for byte; header doubles pass through radians.
  size_t position = 11 * 16;
  for (const GsbSubGrid &sub : Nested()) {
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
    kfio_SystemCallsGet(&calls);
    calls.pwrite = [](int, const void *, size_t, int64_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
    kfio_SystemCallsSet(&calls);
  }
  ~FailingWrites() { kfio_SystemCallsSet(nullptr); }
};

TEST_F(Ntv2Test, AFailedSaveLeavesTheOldFile) {
  const std::string bytes = GsbFile(Nested());
  const std::string source = Write("keep.gsb", bytes);
  const std::string other = Write("other.gsb", GsbFile({Parent()}));
  for (const std::string &target : {source, other}) {
    SCOPED_TRACE(target);
    const std::string before = ReadAll(target);
    NTv2GSB g(T(source).c_str());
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
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      lat.values.push_back(static_cast<float>(10 * r + c));
      lon.values.push_back(static_cast<float>(100 + 10 * r + c));
    }
  const std::string latPath = m_dir.Write("lat.bin", lat.Serialize());
  const std::string lonPath = m_dir.Write("lon.bin", lon.Serialize());
  NTv2GSB built;
  auto *overview = new FileOverViewInfo{};
  OstraDatum::NTv2SetCount(overview->NUM_OREC, 11);
  OstraDatum::NTv2SetCount(overview->NUM_SREC, 11);
  std::memcpy(overview->GS_TYPE, "SECONDS ", 8);
  std::memcpy(overview->VERSION, "NTv2.0  ", 8);
  built.SetFileOverViewInfoPtr(overview);
  ASSERT_TRUE(built.AddSubGridFromBINFile(T("NONE").c_str(), T("BUILTGRIDX").c_str(), T(latPath).c_str(),
                                          T(lonPath).c_str(), 0.5, 0.25));
  EXPECT_EQ(OstraDatum::NTv2Count(built.GetFileOverViewInfo()->NUM_FILE), 1);
  const SubGrid *sub = built.GetSubGrids().Item(0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(OstraDatum::NTv2Count(sub->GetHeader()->GS_COUNT), 12);
  EXPECT_EQ(std::string(sub->GetHeader()->SUB_NAME, 8), "BUILTGRI");
  EXPECT_EQ(std::string(sub->GetHeader()->PARENT, 8), std::string("NONE\0\0\0\0", 8));
  EXPECT_EQ(std::string(sub->GetHeader()->CREATED, 8), "10012004");
  ASSERT_EQ(sub->GetNodes().size(), 48u);
  EXPECT_EQ(sub->GetNodes()[0], 3.0f);     // the south-east cell's latitude value
  EXPECT_EQ(sub->GetNodes()[1], -103.0f);  // and its longitude value, positive west
  EXPECT_EQ(sub->GetNodes()[2], 0.5f);
  EXPECT_EQ(sub->GetNodes()[3], 0.25f);
  EXPECT_NEAR(sub->GetHeader()->E_LONG, -1.75 / kDeg, 1e-15);
  EXPECT_NEAR(sub->GetHeader()->N_LAT, 51 / kDeg, 1e-15);
  EXPECT_FALSE(Lookup(built, LonLat(1.5, 50.5)).found);  // built in memory: nothing to load

  NTv2GSB copy(built);  // a copy keeps the nodes and can be saved
  const std::string target = m_dir.path() + "/built.gsb";
  ASSERT_TRUE(copy.SaveGridToFile(T(target).c_str()));
  EXPECT_EQ(ReadAll(target).size(), 11u * 16 + 11 * 16 + 12 * 16);
  NTv2GSB reread(T(target).c_str());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(::testing::Message() << r << ", " << c);
      const Shift s = Lookup(reread, LonLat(1 + 0.25 * c, 50 + 0.5 * r));
      ASSERT_TRUE(s.found);
      EXPECT_NEAR(s.lat, -(10 * r + c), 1e-5);
      EXPECT_NEAR(s.lon, -(100 + 10 * r + c), 1e-5);
      EXPECT_NEAR(s.latAcc, 0.5, 1e-6);
    }
  const Shift mid = Lookup(reread, LonLat(1.125, 50.75));
  ASSERT_TRUE(mid.found);
  EXPECT_NEAR(mid.lat, -(10 * 1.5 + 0.5), 1e-5);
}

TEST_F(Ntv2Test, BuildingAndSavingFailures) {
  BinGrid small;
  small.rows = 3;
  small.columns = 4;
  small.values.assign(12, 1.0f);
  BinGrid wide = small;
  wide.columns = 5;
  wide.values.assign(15, 1.0f);
  const std::string a = m_dir.Write("a.bin", small.Serialize());
  const std::string b = m_dir.Write("b.bin", wide.Serialize());
  LogRecorder log;
  NTv2GSB noOverview;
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
  EXPECT_FALSE(g.AddSubGridFromBINFile(nullptr, T("X").c_str(), T(a).c_str(), T(m_dir.path() + "/none.bin").c_str(),
                                       0, 0));
  EXPECT_NE(log.Joined().find("Failed to open input file"), std::string::npos);
  EXPECT_EQ(g.GetSubGrids().get_Count(), 0);
  const std::string empty = m_dir.path() + "/empty.gsb";
  EXPECT_FALSE(g.SaveGridToFile(T(empty).c_str()));
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_FALSE(g.SaveGridToFile(nullptr));
  NTv2GSB named(T(a).c_str());
  EXPECT_THROW(named.SetFileOverViewInfoPtr(new FileOverViewInfo{}), KerrException);
}

// ---- The grids of the system's data package ----

// An independent reading of a grid file for the comparison: every sub-grid
// with its header in arc-seconds and its node bytes.
struct RefSubGrid {
  double s, n, e, w, latInc, lonInc;
  int32_t count;
  size_t nodes;  // byte position of the first node
};

std::vector<RefSubGrid> RefRead(const std::string &bytes) {
  auto i32 = [&](size_t p) {
    int32_t v;
    std::memcpy(&v, bytes.data() + p, 4);
    return v;
  };
  auto f64 = [&](size_t p) {
    double v;
    std::memcpy(&v, bytes.data() + p, 8);
    return v;
  };
  const int32_t orec = i32(8);
  int32_t files = 0;
  for (int32_t i = 0; i < orec; ++i)
    if (bytes.compare(i * 16, 8, "NUM_FILE") == 0) files = i32(i * 16 + 8);
  std::vector<RefSubGrid> out;
  size_t p = static_cast<size_t>(orec) * 16;
  for (int32_t k = 0; k < files; ++k) {
    std::map<std::string, size_t> at;
    for (int i = 0; i < 11; ++i) at[bytes.substr(p + i * 16, 8)] = p + i * 16 + 8;
    RefSubGrid g{f64(at["S_LAT   "]), f64(at["N_LAT   "]), f64(at["E_LONG  "]), f64(at["W_LONG  "]),
                 f64(at["LAT_INC "]), f64(at["LONG_INC"]), i32(at["GS_COUNT"]), p + 176};
    out.push_back(g);
    p += 176 + static_cast<size_t>(g.count) * 16;
  }
  return out;
}

// The shift at (lon, lat) in arc-seconds, longitude positive east, from the
// finest sub-grid holding it, computed in arc-seconds throughout.
bool RefShift(const std::string &bytes, const std::vector<RefSubGrid> &grids, double lonSec, double latSec,
              double out[4]) {
  const RefSubGrid *best = nullptr;
  const double w = -lonSec;
  for (const auto &g : grids)
    if (g.e <= w && w <= g.w && g.s <= latSec && latSec <= g.n &&
        (!best || best->latInc + best->lonInc > g.latInc + g.lonInc))
      best = &g;
  if (!best) return false;
  const double col = (w - best->e) / best->lonInc, row = (latSec - best->s) / best->latInc;
  const int cols = static_cast<int>((best->w - best->e) / best->lonInc + 1.5);
  const int c0 = static_cast<int>(std::floor(col)), r0 = static_cast<int>(std::floor(row));
  const int c1 = std::min(c0 + 1, cols - 1), r1 = r0 + 1;
  auto node = [&](int c, int r, int k) {
    float v;
    std::memcpy(&v, bytes.data() + best->nodes + (static_cast<size_t>(r) * cols + c) * 16 + 4 * k, 4);
    return static_cast<double>(v);
  };
  const double u = col - c0, v = row - r0;
  for (int k = 0; k < 4; ++k) {
    const double a = node(c0, r0, k) + u * (node(c1, r0, k) - node(c0, r0, k));
    const double b = node(c0, r1, k) + u * (node(c1, r1, k) - node(c0, r1, k));
    out[k] = a + v * (b - a);
  }
  out[0] = -out[0];
  return true;
}

class DataPackageGrid : public ::testing::TestWithParam<const char *> {};

TEST_P(DataPackageGrid, RandomPointsMatchTheNodesAndSavingKeepsThem) {
  const std::string path = std::string("/usr/share/proj/") + GetParam();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  const std::string bytes = ReadAll(path);
  const auto ref = RefRead(bytes);
  ASSERT_FALSE(ref.empty());
  NTv2GSB g(T(path).c_str());
  std::mt19937 rng(12345);
  for (const RefSubGrid &sub : ref) {
    std::uniform_real_distribution<double> lonSec(-sub.w + sub.lonInc / 2, -sub.e - sub.lonInc / 2);
    std::uniform_real_distribution<double> latSec(sub.s + sub.latInc / 2, sub.n - sub.latInc / 2);
    int mismatches = 0;
    for (int i = 0; i < 100000; ++i) {
      const double lon = lonSec(rng), lat = latSec(rng);
      double want[4];
      ASSERT_TRUE(RefShift(bytes, ref, lon, lat, want));
      SubGridNodeValues got{};
      ASSERT_TRUE(g.GetShiftNodeValues(Point2D(lon / 3600 / kDeg, lat / 3600 / kDeg), got, nullptr));
      const float values[4] = {got.latitudeShift, got.longitudeShift, got.latitudeAccuracy, got.longitudeAccuracy};
      for (int k = 0; k < 4; ++k) {
        // within 1e-6 arc-seconds, or the rounding of the value to a float
        const double tolerance = std::max(1e-6, std::fabs(want[k]) * 1.2e-7);
        if (std::fabs(values[k] - want[k]) > tolerance && ++mismatches < 5)
          ADD_FAILURE() << "component " << k << " at " << lon << ", " << lat << ": " << values[k] << " vs " << want[k];
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
  // Nodes and the corners of the first sub-grid (a hair inside: the edges
  // pass through radians), and points outside it.
  const RefSubGrid &first = ref.front();
  const double hair = 1e-7;
  for (double lat : {first.s + hair, first.n - hair, (first.s + first.n) / 2})
    for (double lon : {-first.w + hair, -first.e - hair, (-first.w - first.e) / 2}) {
      double want[4];
      ASSERT_TRUE(RefShift(bytes, ref, lon, lat, want));
      SubGridNodeValues got{};
      ASSERT_TRUE(g.GetShiftNodeValues(Point2D(lon / 3600 / kDeg, lat / 3600 / kDeg), got, nullptr));
      EXPECT_NEAR(got.latitudeShift, want[0], std::max(1e-6, std::fabs(want[0]) * 1.2e-7));
    }
  {  // a longitude beyond 180 degrees east: the same point one turn on
    const double lon = (-first.w - first.e) / 2, lat = (first.s + first.n) / 2;
    SubGridNodeValues a{}, b{};
    ASSERT_TRUE(g.GetShiftNodeValues(Point2D(lon / 3600 / kDeg, lat / 3600 / kDeg), a, nullptr));
    ASSERT_TRUE(g.GetShiftNodeValues(Point2D(lon / 3600 / kDeg + 2 * kPi, lat / 3600 / kDeg), b, nullptr));
    EXPECT_NEAR(a.latitudeShift, b.latitudeShift, 1e-6);
    EXPECT_NEAR(a.longitudeShift, b.longitudeShift, 1e-6);
  }
  SubGridNodeValues none{};
  EXPECT_FALSE(g.GetShiftNodeValues(Point2D((-first.e + first.lonInc) / 3600 / kDeg, first.s / 3600 / kDeg), none,
                                    nullptr));
  EXPECT_FALSE(g.GetShiftNodeValues(Point2D(-first.w / 3600 / kDeg, (first.s - first.latInc) / 3600 / kDeg), none,
                                    nullptr));

  TempFolder dir("kprj-data");
  const std::string target = dir.path() + "/saved.gsb";
  ASSERT_TRUE(g.SaveGridToFile(T(target).c_str()));
  const std::string saved = ReadAll(target);
  EXPECT_LE(saved.size(), bytes.size());  // without the end record
  NTv2GSB reread(T(target).c_str());
  std::uniform_real_distribution<double> lonSec(-first.w, -first.e), latSec(first.s, first.n);
  for (int i = 0; i < 2000; ++i) {
    const Point2D p(lonSec(rng) / 3600 / kDeg, latSec(rng) / 3600 / kDeg);
    SubGridNodeValues a{}, b{};
    ASSERT_EQ(g.GetShiftNodeValues(p, a, nullptr), reread.GetShiftNodeValues(p, b, nullptr));
    EXPECT_NEAR(a.latitudeShift, b.latitudeShift, 1e-6);
    EXPECT_NEAR(a.longitudeShift, b.longitudeShift, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, DataPackageGrid,
                         ::testing::Values("ntf_r93.gsb", "nzgd2kgrid0005.gsb", "BETA2007.gsb", "CHENYX06.gsb"),
                         [](const auto &info) {
                           std::string name = info.param;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
