/*
 * Builds the inputs that the transform tests compare: native CRS records, a synthetic NTv2 grid
 * and PROJ pipelines. A global test environment first fills one folder with the spheroid table and
 * the grid, and each PROJ context searches that folder, so a test can use the same grid through
 * both. The record helpers report failures as non-fatal expectations and still return a holder, so
 * a broken record shows up as a test failure before its caller uses it.
 */
#include "transform_test_support.h"

#include "kprj_test_support.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace meridane_test {

namespace {

struct ParametersOwner {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  ~ParametersOwner() { kprj_ProParametersFree(&p); }
};

// Rows run north from 47 and columns run west from 6 E, half a degree (1800 seconds) apart: r = 4,
// j = 4 is 49 N, 4 E, with a latitude shift of 1.5 + 0.4 + 0.2 = 2.1 seconds. Both shifts are
// linear in latitude and longitude, so bilinear interpolation gives the formula between nodes too,
// up to float rounding.
std::string GridBytes() {
  kprj_test::GsbSubGrid g;
  g.name = "MERIDANE";
  g.sLat = 47 * 3600.0;
  g.nLat = 52 * 3600.0;
  g.eLong = -6 * 3600.0;  // positive west
  g.wLong = 0;
  g.latInc = g.longInc = 1800;
  g.Fill([&](int r, int j) {
    const double lat = 47 + 0.5 * r, lon = 6 - 0.5 * j;
    return std::vector<float>{static_cast<float>(GridLatShiftSeconds(lon, lat)),
                              static_cast<float>(-3.0 + 0.25 * lon - 0.1 * (lat - 47)), 0.0f, 0.0f};
  });
  return kprj_test::GsbFile({g});
}

// Writes the folder before any test runs.
class DatumFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path folder = DatumFolder();
    fs::create_directories(folder);
    fs::copy_file(fs::path(TEST_DATA_DIR) / "transforms" / "spheroid.tab", folder / "spheroid.tab",
                  fs::copy_options::overwrite_existing);
    // The grid gets its final name only once written; the inner block closes the stream, flushing
    // it, before the rename.
    const fs::path temporary = folder / "meridane_transform.gsb.part";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      const std::string bytes = GridBytes();
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good());
    }
    fs::rename(temporary, folder / "meridane_transform.gsb");
  }
};

// Registered during static initialisation, ahead of RUN_ALL_TESTS; GoogleTest owns and deletes the
// object.
const ::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new DatumFolderEnvironment);

}  // namespace

std::string DatumFolder() { return std::string(TEST_BINARY_DIR) + "/transform-datums"; }

double GridLatShiftSeconds(double lonDeg, double latDeg) { return 1.5 + 0.2 * (latDeg - 47) + 0.05 * lonDeg; }

ProjectionHolder NativeOn(int number, const char16_t *spheroid, const char16_t *datum, int zone) {
  ParametersOwner params;
  params.p->proType = KPRJ_INTERNAL;
  params.p->proNumber = number;
  if (number == 1) {
    kprj_DblArrayCreate(4, &params.p->proParams, nullptr);
    params.p->proParams.data[3] = 1.0;  // north
    params.p->proZone = zone;
  }
  basalt_test::ReportHolder err;
  kprj_SpheroidByName(nullptr, spheroid, params.p->proSpheroid, &err);
  EXPECT_FALSE(err) << err.Joined();
  // The datum is stored inside the spheroid record, so the spheroid is looked up first.
  kprj_DatumByName(nullptr, spheroid, datum, params.p->proSpheroid->datum, &err);
  EXPECT_FALSE(err) << err.Joined();
  ProjectionHolder object(kprj_ProjectionInit(nullptr, params.p, &err));
  EXPECT_TRUE(object) << err.Joined();
  return ProjectionHolder(object.Release());
}

ElevationHolder HeightsOn(const char16_t *spheroid, const char16_t *datum, const char16_t *unit) {
  basalt_test::ReportHolder err;
  ElevationHolder info(kprj_ElevationInfoCreateByName(spheroid, datum, unit, u"height", &err));
  EXPECT_TRUE(info) << err.Joined();
  return ElevationHolder(info.Release());
}

CRSPtr MakeCRS(const ProjectionHolder &projection, const char16_t *units, const ElevationHolder &elevation) {
  return CRSPtr(new kprj::CoordinateReferenceSystem(projection, units, elevation));
}

ProjPeer::ProjPeer(const std::string &definition) : m_context(proj_context_create()) {
  // Without network access, a grid missing from the search folders fails instead of being
  // downloaded.
  proj_context_set_enable_network(m_context, 0);
  proj_log_level(m_context, PJ_LOG_NONE);
  const std::string folder = DatumFolder();
  const char *paths[] = {folder.c_str(), "/usr/share/proj"};
  proj_context_set_search_paths(m_context, 2, paths);
  m_pj = proj_create(m_context, definition.c_str());
}

ProjPeer::~ProjPeer() {
  // The transformation belongs to the context, so it goes first.
  if (m_pj) proj_destroy(m_pj);
  proj_context_destroy(m_context);
}

// Needs a non-empty vector and a peer whose ok() holds. Strides are in bytes: 1200 values of
// dimension 3 are 400 points, 24 bytes apart.
void ProjPeer::Run(std::vector<double> &values, int dimension, bool forward) const {
  const size_t stride = sizeof(double) * dimension, n = values.size() / dimension;
  proj_trans_generic(m_pj, forward ? PJ_FWD : PJ_INV, &values[0], stride, n, &values[1], stride, n,
                     dimension == 3 ? &values[2] : nullptr, dimension == 3 ? stride : 0, dimension == 3 ? n : 0,
                     nullptr, 0, 0);
}

std::vector<double> AreaValues(double lonMin, double lonMax, double latMin, double latMax, int dimension, unsigned seed,
                               int grid, int random, double hMin, double hMax) {
  std::vector<double> values;
  auto add = [&](double lon, double lat, double h) {
    values.push_back(lon);
    values.push_back(lat);
    if (dimension == 3) values.push_back(h);
  };
  for (int i = 0; i < grid; ++i)
    for (int j = 0; j < grid; ++j) {
      // A grid of one takes the centre, avoiding 0 / 0.
      const double u = grid > 1 ? double(i) / (grid - 1) : 0.5, v = grid > 1 ? double(j) / (grid - 1) : 0.5;
      add(lonMin + u * (lonMax - lonMin), latMin + v * (latMax - latMin), ((i + j) % 2) ? hMax : hMin);
    }
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < random; ++k) {
    const double lon = lonMin + unit(engine) * (lonMax - lonMin), lat = latMin + unit(engine) * (latMax - latMin);
    // The height is drawn even for dimension 2, so one seed gives the same positions in both
    // dimensions.
    add(lon, lat, hMin + unit(engine) * (hMax - hMin));
  }
  return values;
}

}  // namespace meridane_test
