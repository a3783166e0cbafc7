// Grid surfaces and NADCON grid shifts over 10^6 points, at random and
// sorted by row, against PROJ's hgridshift on the same points through
// proj_trans_generic:
//   - GsbGridSurface::GetShiftValuesEx on ntf_r93.gsb of the system's data
//     package (PROJ on the same file);
//   - kprj_ShiftForward on a NADCON test grid written here (PROJ on its
//     NTv2 twin, the same nodes).
// Both sides pass over every point once before timing.
#include "hgridshift_peer.h"
#include "kprj/GsbGridSurface.h"
#include "kprj/kprj_grids.h"
#include "kprj/kprj_nadcon.h"

#include "kmsc.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char kDataFolder[] = "/usr/share/proj";
constexpr char kSurfaceGrid[] = "ntf_r93.gsb";
// Degrees per radian, so dividing by it turns degrees into radians and multiplying does the
// reverse.
constexpr double kDeg = 57.29577951308232;
constexpr int kPoints = 1000000;

// The NADCON test grid: 125..66 W, 24..50 N at a quarter degree, smooth
// nodes with some noise.
struct TestGrid {
  float minLon = -125, minLat = 24, maxLon = -66, maxLat = 50;
  // Nodes lie on both edges, so each count is one more than the quarter-degree steps: 59 degrees *
  // 4 + 1 = 237 columns, 26 * 4 + 1 = 105 rows.
  int32_t columns = 237, rows = 105;
  // Row by row from the south-west corner: node (r, c) is at r * columns + c. Both writers below
  // rely on this order.
  std::vector<float> lon, lat;  // arc-seconds, longitude positive west
  TestGrid() {
    // The fixed seed gives the same nodes on each run, so timings stay comparable.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        // Stays within about 0.15 to 2.85 arc-seconds, and the latitude shift below within about
        // -1.35 to -0.25, so neither changes sign across the grid.
        lon.push_back(static_cast<float>(1.5 + std::sin(c * 0.05) + 0.3 * std::cos(r * 0.07)) + noise(rng));
        lat.push_back(static_cast<float>(-0.8 + 0.5 * std::sin(r * 0.04 + c * 0.01)) + noise(rng));
      }
  }
};

// Little-endian fields.
void Put32(std::string &s, uint32_t v) {
  // Lowest byte first whatever the host's byte order: 237 (0xED) becomes ED 00 00 00.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutF(std::string &s, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(s, bits);
}
void PutD(std::string &s, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  // The low half goes first, so the two 32-bit writes together form one little-endian 64-bit
  // value.
  Put32(s, static_cast<uint32_t>(bits));
  Put32(s, static_cast<uint32_t>(bits >> 32));
}
void Key(std::string &s, const std::string &key) {
  std::string k = key;
  // Pads a short key with spaces and would cut a longer one, so each field takes exactly 8 bytes.
  k.resize(8, ' ');
  s += k;
}

// Header, then one pair of floats per node in the order TestGrid stores them, longitude shift
// before latitude shift; the NTv2 twin has the pair the other way round.
std::string NadconBytes(const TestGrid &g) {
  std::string s = "BENCH           ";
  Put32(s, 45);
  PutF(s, g.minLon);
  PutF(s, g.minLat);
  PutF(s, g.maxLon);
  PutF(s, g.maxLat);
  Put32(s, static_cast<uint32_t>(g.columns));
  Put32(s, static_cast<uint32_t>(g.rows));
  for (size_t i = 0; i < g.lon.size(); ++i) {
    PutF(s, g.lon[i]);
    PutF(s, g.lat[i]);
  }
  return s;
}

// The same nodes as one NTv2 sub-grid (rows from the south, columns from
// the east).
std::string Ntv2Bytes(const TestGrid &g) {
  // Each header record is 16 bytes, an 8-byte key and an 8-byte value. The 11 records up to
  // MINOR_T describe the file, the 11 from SUB_NAME to GS_COUNT the sub-grid, matching NUM_OREC
  // and NUM_SREC; adding a record means changing those counts.
  std::string s;
  auto count = [&](const char *key, int32_t v) {
    Key(s, key);
    Put32(s, static_cast<uint32_t>(v));
    // Fills the 4-byte integer up to the 8-byte value field; without it all later records would be
    // misaligned.
    Put32(s, 0);
  };
  auto text = [&](const char *key, const char *v) {
    Key(s, key);
    Key(s, v);
  };
  auto real = [&](const char *key, double v) {
    Key(s, key);
    PutD(s, v);
  };
  count("NUM_OREC", 11);
  count("NUM_SREC", 11);
  count("NUM_FILE", 1);
  text("GS_TYPE", "SECONDS");
  text("VERSION", "NTv2.0");
  text("SYSTEM_F", "NAD27");
  text("SYSTEM_T", "NAD83");
  real("MAJOR_F", 6378206.4);
  real("MINOR_F", 6356583.8);
  real("MAJOR_T", 6378137.0);
  real("MINOR_T", 6356752.314);
  text("SUB_NAME", "BENCH");
  text("PARENT", "NONE");
  text("CREATED", "20260101");
  text("UPDATED", "20260101");
  real("S_LAT", double(g.minLat) * 3600);
  real("N_LAT", double(g.maxLat) * 3600);
  // Longitudes are positive west here, so the signs flip and east is the smaller value: 66 * 3600
  // = 237600 against 125 * 3600 = 450000 for W_LONG.
  real("E_LONG", -double(g.maxLon) * 3600);
  real("W_LONG", -double(g.minLon) * 3600);
  // Divides by the intervals, not the nodes: 26 / 104 * 3600 = 900 arc-seconds, and likewise 59 /
  // 236 * 3600 = 900 for the longitudes.
  real("LAT_INC", (double(g.maxLat) - g.minLat) / (g.rows - 1) * 3600);
  real("LONG_INC", (double(g.maxLon) - g.minLon) / (g.columns - 1) * 3600);
  count("GS_COUNT", g.rows * g.columns);
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t j = 0; j < g.columns; ++j) {
      // Mirrors the column: in row 0, j = 0 reads node 236 (the east edge) and j = 236 reads node
      // 0 (the west edge).
      const size_t i = size_t(r) * g.columns + (g.columns - 1 - j);
      // Latitude shift first, then longitude, which is already positive west and needs no sign
      // change. The two zeros fill the accuracy fields of the 16-byte node.
      PutF(s, g.lat[i]);
      PutF(s, g.lon[i]);
      PutF(s, 0);
      PutF(s, 0);
    }
  return s;
}

// The folder of the test grid and its twin; removed at the end.
struct Folder {
  std::string path;
  Folder() {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kprj-nadcon-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    const TestGrid g;
    // The temporary stream closes at the end of the statement, so both files are complete before
    // any case opens them.
    std::ofstream(path + "/bench.las", std::ios::binary) << NadconBytes(g);
    std::ofstream(path + "/bench.gsb", std::ios::binary) << Ntv2Bytes(g);
  }
  ~Folder() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const Folder &GridFolder() {
  // Built on the first call and kept until the program exits, so the files outlast all the cases
  // that read them.
  static const Folder folder;
  return folder;
}

// 10^6 points (radians) in the box, at random and sorted by rows of 30
// arc-seconds, then longitude.
struct Points {
  std::vector<OstraGeometry::Point2D> random, sorted;
  Points(double west, double south, double east, double north) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> lon(west, east), lat(south, north);
    for (int i = 0; i < kPoints; ++i) {
      // Drawn in its own statement because the evaluation order of function arguments is
      // unspecified; this fixes which draw is the longitude.
      const double x = lon(rng);
      random.emplace_back(x, lat(rng));
    }
    sorted = random;
    const double row = 30 / 3600.0 / kDeg;
    std::sort(sorted.begin(), sorted.end(), [&](const auto &a, const auto &b) {
      // Compares whole row numbers, not latitudes: 24.105 and 24.106 degrees both fall in row 2892
      // and are then ordered by longitude.
      const double ra = std::floor(a.get_Y() / row), rb = std::floor(b.get_Y() / row);
      return ra != rb ? ra < rb : a.get_X() < b.get_X();
    });
  }
  const std::vector<OstraGeometry::Point2D> &Get(bool rows) const { return rows ? sorted : random; }
};

// Callers check that the grid file exists first, since the points are built only once, from the
// extent the grid reports. That extent is passed on unconverted, as radians.
const Points &SurfacePoints() {
  static const Points points = [] {
    OstraDatum::NTv2GSB grid(ktxt::twiden(std::string(kDataFolder) + "/" + kSurfaceGrid).c_str());
    double w = 0, s = 0, e = 0, n = 0;
    grid.GetExtent(w, s, e, n, nullptr);
    return Points(w, s, e, n);
  }();
  return points;
}

const Points &NadconPoints() {
  // Kept 0.1 degree inside the test grid's edges, so each point lies within a cell.
  static const Points points(-124.9 / kDeg, 24.1 / kDeg, -66.1 / kDeg, 49.9 / kDeg);
  return points;
}

void Peer(benchmark::State &state, const std::string &folder, const std::string &file, const Points &points,
          bool rows) {
  // The temporary ProjGrid lives until RunPeer returns, which covers the warm pass and all the
  // timed ones.
  kprj_bench::RunPeer(state, kprj_bench::ProjGrid({folder, kDataFolder}, file), points.Get(rows));
}

void SurfaceOurs(benchmark::State &state, bool rows) {
  const std::string path = std::string(kDataFolder) + "/" + kSurfaceGrid;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("grid not installed");
    return;
  }
  std::vector<OstraGeometry::Point2D> list = SurfacePoints().Get(rows);
  OstraDatum::GsbGridSurface surface(ktxt::twiden(path).c_str());
  surface.setGridBasedOnFromDatum(false);
  std::vector<OstraGeometry::Point3D> shifts(list.size());
  // A plain bool array, because std::vector<bool> packs its bits and cannot supply a bool pointer.
  std::unique_ptr<bool[]> valid(new bool[list.size()]);
  const int32_t n = static_cast<int32_t>(list.size());
  surface.GetShiftValuesEx(n, list.data(), shifts.data(), valid.get());  // warm
  for (auto _ : state) {
    benchmark::DoNotOptimize(surface.GetShiftValuesEx(n, list.data(), shifts.data(), valid.get()));
    benchmark::DoNotOptimize(shifts.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}

void SurfacePeer(benchmark::State &state, bool rows) {
  if (!std::filesystem::exists(std::string(kDataFolder) + "/" + kSurfaceGrid)) {
    state.SkipWithError("grid not installed");
    return;
  }
  Peer(state, kDataFolder, kSurfaceGrid, SurfacePoints(), rows);
}

void NadconOurs(benchmark::State &state, bool rows) {
  const std::string folder = GridFolder().path;
  std::vector<Kprj_Point> input;
  for (const auto &p : NadconPoints().Get(rows)) input.push_back({p.get_X(), p.get_Y()});
  std::vector<Kprj_Point> output(input.size());
  // Stays open through the timed loop, as each kprj_ShiftForward call is given the file along with
  // the grid record.
  _kfio_FdRec *file = kfio_Open(ktxt::twiden(folder + "/bench.las").c_str(), KTXT_T("rb"), nullptr);
  Kprj_GridInfo *head = file ? kprj_GridHeaderRead(file, nullptr) : nullptr;
  // The shift works on the record after the head, so a list with only a head is refused too. This
  // branch does not return early: the clean-up below must still release whatever was opened or
  // read.
  if (!head || !head->next) {
    state.SkipWithError("cannot read the test grid");
  } else {
    const int32_t n = static_cast<int32_t>(input.size());
    kprj_ShiftForward(head->next, file, input.data(), output.data(), n, nullptr);  // warm
    for (auto _ : state) {
      benchmark::DoNotOptimize(kprj_ShiftForward(head->next, file, input.data(), output.data(), n, nullptr));
      benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.size()));
  }
  if (head) {
    // The order matters: kprj_GridInfoFree still needs the head, whose own block is released only
    // afterwards.
    kprj_GridInfoFree(head);
    kmsc_HeapFree(head);
  }
  if (file) kfio_Close(file, nullptr);
}

void NadconPeer(benchmark::State &state, bool rows) {
  Peer(state, GridFolder().path, "bench.gsb", NadconPoints(), rows);
}

}  // namespace

// Each case's two sides share one name, "<case>/ours" and "<case>/peer".
int main(int argc, char **argv) {
  // Only names and functions are registered here; grids and points are built when a case first
  // runs, so cases left out by a filter cost no set-up. The library keeps its own copy of each
  // name, so the temporary strings may go.
  for (const bool rows : {true, false}) {
    const std::string order = rows ? "_rows" : "_random";
    benchmark::RegisterBenchmark(("gsb_surface_ntf_r93" + order + "/ours").c_str(), SurfaceOurs, rows)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gsb_surface_ntf_r93" + order + "/peer").c_str(), SurfacePeer, rows)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("nadcon_forward" + order + "/ours").c_str(), NadconOurs, rows)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("nadcon_forward" + order + "/peer").c_str(), NadconPeer, rows)
        ->Unit(benchmark::kMillisecond);
  }
  // Removes the flags it knows from argv, so whatever remains is reported as unrecognized and ends
  // the run with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
