// A large GeoTIFF without overviews opens without being read whole: the
// stretch statistics come from a bounded number of blocks.
#include <gtest/gtest.h>

#include <cpl_string.h>
#include <gdal.h>

#include <mapvale/mapvale.h>
#include <mapvale/owners.h>

#include <fstream>
#include <string>
#include <vector>

#include "grid_fixtures.h"

namespace {

// Resident memory of this process in MiB.
double ResidentMiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return -1;
}

}  // namespace

TEST(LargeImage, OpensWithoutReadingTheWholeFile) {
  // 30,000 x 30,000 cells of three bands (2.7 GB of cells), tiled, sparse:
  // only a band of tiles across the middle holds data, values 10..200.
  const std::string path = grid_test::FreshFolder("large_image") + "/large.tif";
  constexpr int kSize = 30000, kTile = 256;
  GDALAllRegister();
  CPLStringList opts;
  opts.SetNameValue("TILED", "YES");
  opts.SetNameValue("SPARSE_OK", "TRUE");
  opts.SetNameValue("BIGTIFF", "YES");
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kSize, kSize, 3, GDT_Byte, opts.List());
  ASSERT_NE(ds, nullptr);
  std::vector<uint8_t> strip(static_cast<size_t>(kSize) * kTile * 3);
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(10 + i % 191);
  ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Write, 0, 18 * kTile, kSize, kTile, strip.data(), kSize, kTile, GDT_Byte, 3,
                                nullptr, 0, 0, 0),
            CE_None);
  GDALClose(ds);
  strip = {};

  // The bound: the blocks the statistics need (16 x 16 patches, each in
  // one 256 x 256 tile of three bands: 48 MiB) and the engine's own memory.
  // Reading the whole file reduced would touch all 13,689 tiles.
  constexpr double kBoundMiB = 96.0;
  const double before = ResidentMiB();
  mvl::AlgorithmPtr alg;
  ASSERT_EQ(MVL_create_algorithm(mvl::Out(alg), path.c_str(), 100.0, 99.0), MVL_OK) << KVH_error_text();
  const double grown = ResidentMiB() - before;
  EXPECT_LT(grown, kBoundMiB) << "resident memory grew by " << grown << " MiB";
  // The sampled statistics see the data: the stretch of each band lies
  // within the values written and the zeros of the unwritten tiles.
  ASSERT_NE(alg->surfaces, nullptr);
  int layers = 0;
  for (Layer* l = alg->surfaces->layers; l; l = l->next, ++layers) {
    ASSERT_NE(l->transforms, nullptr);
    EXPECT_GE(l->transforms->in_low, 0.0);
    EXPECT_LE(l->transforms->in_high, 200.0);
    EXPECT_GT(l->transforms->in_high, 10.0) << "the data band was not sampled";
  }
  EXPECT_EQ(layers, 3);
}
