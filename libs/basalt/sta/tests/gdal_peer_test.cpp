// Block statistics and histograms against GDAL's band statistics and
// histogram on a MEM dataset of the same random pixels: moments to 1e-12
// relative, and equal counts where the bins coincide (Direct bins over
// integers). The masked form is compared with GDAL's nodata value, held by
// exactly the pixels the mask keeps out.
#include "kdsc_binfunction.h"
#include "ksta.h"
#include "ksta_aoi.h"
#include "sta_test_support.h"

#include <gdal_priv.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using gda_test::Make;
using sta_test::BaseDataPtr;
using sta_test::Slot;

using sta_test::AllStatsPtr;
using HistogramPtr = sta_test::StatsHistogramPtr;
using sta_test::BinFunctionPtr;

// Lets unique_ptr release the dataset through GDALClose, also when an assertion leaves the test
// early.
struct DatasetCloser {
  void operator()(GDALDataset *d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

constexpr int32_t kRows = 301, kColumns = 517;

struct Raster {
  BaseDataPtr block, mask;
  Dataset peer;
};

// Random pixels of type (never 0 where masked), 0 where the mask keeps them
// out; GDAL's copy has nodata 0 when masked.
Raster MakeRaster(Kgda_PixelType type, bool masked, unsigned seed) {
  Raster r;
  r.block = Make(kRows, kColumns, type, KGDA_RASTER_OBJECT);
  r.mask = Make(kRows, kColumns, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> real(-1000.0f, 1000.0f);
  for (int32_t row = 0; row < kRows; ++row)
    for (int32_t c = 0; c < kColumns; ++c) {
      // About a quarter of the pixels are masked out. Without a mask the test short-circuits and
      // draws nothing from rng.
      const bool in = !masked || rng() % 4 != 0;
      r.mask->dataStart[int64_t(row) * r.mask->pitch + c] = in ? 1 : 0;
      unsigned char *e = r.block->dataStart + int64_t(row) * r.block->pitch + int64_t(c) * r.block->numbytes;
      // With a mask, 1 + rng() % 255 gives 1 to 255, so 0 is left to the pixels kept out and
      // GDAL's nodata test picks the same set as the mask.
      if (type == KGDA_TYPE_U8) {
        *e = in ? uint8_t(masked ? 1 + rng() % 255 : rng()) : 0;
      } else if (type == KGDA_TYPE_U16) {
        const uint16_t v = in ? uint16_t(masked ? 1 + rng() % 65535 : rng()) : 0;
        std::memcpy(e, &v, 2);
      } else {
        float v = in ? real(rng) : 0.0f;
        // The real range includes 0, which GDAL would skip as nodata although the mask keeps the
        // pixel in.
        if (in && v == 0.0f) v = 1.0f;
        std::memcpy(e, &v, 4);
      }
    }
  GDALAllRegister();
  GDALDriver *mem = GetGDALDriverManager()->GetDriverByName("MEM");
  const GDALDataType t = type == KGDA_TYPE_U8 ? GDT_Byte : type == KGDA_TYPE_U16 ? GDT_UInt16 : GDT_Float32;
  r.peer.reset(mem->Create("", kColumns, kRows, 1, t, nullptr));
  GDALRasterBand *band = r.peer->GetRasterBand(1);
  // The pixel spacing of 0 means packed pixels; the line spacing is the block's own pitch, so any
  // padding at the end of a row is stepped over.
  EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, kColumns, kRows, r.block->dataStart, kColumns, kRows, t, 0, r.block->pitch,
                           nullptr),
            CE_None);
  // Set only with a mask: in the unmasked integer rasters 0 is an ordinary value that both sides
  // must count.
  if (masked) band->SetNoDataValue(0.0);
  return r;
}

TEST(GdalPeer, BlockStatisticsMatchComputeStatistics) {
  unsigned seed = 1;
  for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_U16, KGDA_TYPE_F32})
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::to_string(int(type)) + (masked ? " masked" : ""));
      Raster r = MakeRaster(type, masked, seed++);
      ASSERT_TRUE(r.peer);
      double mn = 0, mx = 0, mean = 0, sd = 0;
      // The first FALSE asks for exact statistics, not an estimate from a sample of the pixels.
      ASSERT_EQ(r.peer->GetRasterBand(1)->ComputeStatistics(FALSE, &mn, &mx, &mean, &sd, nullptr, nullptr), CE_None);
      // Ours over three horizontal blocks, as a reader hands them over.
      Slot err;
      AllStatsPtr a(ksta_AllStatsCreate(0, nullptr, &err));
      ASSERT_TRUE(a);
      // Three uneven blocks of 100, 156 and 45 rows, whose results must add up in the one
      // accumulator.
      const int32_t starts[] = {0, 100, 256, kRows};
      for (int k = 0; k < 3; ++k) {
        // These struct copies share the raster's pixels; only the start and the row count change,
        // and image and mask must move by the same rows, each by its own pitch.
        Kgda_BaseData part = *r.block, maskPart = *r.mask;
        part.dataStart += int64_t(starts[k]) * part.pitch;
        maskPart.dataStart += int64_t(starts[k]) * maskPart.pitch;
        part.numrows = maskPart.numrows = starts[k + 1] - starts[k];
        part.derivedFlag = maskPart.derivedFlag = 1;
        ksta_AoiFeatRasterAccumStats(a.get(), &part, masked ? &maskPart : nullptr, &err);
      }
      // After accumulation the mean and stddev fields hold the sum and the sum of squares. For
      // pixels 1 and 3 they are 4 and 10, so the mean is 2 and the deviation sqrt(10 / 2 - 4) = 1,
      // dividing by n as GDAL does.
      const double n = a->count, ourMean = a->statistics->mean / n;
      const double ourSd = std::sqrt(a->statistics->stddev / n - ourMean * ourMean);
      EXPECT_EQ(a->statistics->minimum, mn);
      EXPECT_EQ(a->statistics->maximum, mx);
      EXPECT_NEAR(ourMean, mean, 1e-12 * std::fabs(mean));
      EXPECT_NEAR(ourSd, sd, 1e-12 * sd);
    }
}

TEST(GdalPeer, DirectHistogramsOfIntegersMatchGetHistogram) {
  unsigned seed = 11;
  for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_U16})
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::to_string(int(type)) + (masked ? " masked" : ""));
      Raster r = MakeRaster(type, masked, seed++);
      ASSERT_TRUE(r.peer);
      const int buckets = type == KGDA_TYPE_U8 ? 256 : 65536;
      std::vector<GUIntBig> peer(size_t(buckets), 0);
      // Limits of -0.5 and buckets - 0.5 make each bucket one wide and centred on an integer: 7
      // falls in 6.5 to 7.5, bucket 7, as in the Direct bins.
      ASSERT_EQ(r.peer->GetRasterBand(1)->GetHistogram(-0.5, buckets - 0.5, buckets, peer.data(), FALSE, FALSE, nullptr,
                                                       nullptr),
                CE_None);
      Slot err;
      BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(0, buckets, &err));
      HistogramPtr h(ksta_HistogramCreate(buckets, bf.get(), &err));
      ASSERT_TRUE(h);
      ASSERT_EQ(ksta_AoiFeatRasterAccumHistogram(h.get(), r.block.get(), masked ? r.mask.get() : nullptr, &err),
                h.get());
      std::vector<GUIntBig> ours;
      ours.reserve(static_cast<size_t>(buckets));
      // The counts are held as doubles; with 301 * 517 = 155617 pixels they are exact, so the
      // conversion to integers loses nothing.
      for (int i = 0; i < buckets; ++i) ours.push_back(GUIntBig(gda_test::Get<double>(h.get(), i, 0)));
      EXPECT_EQ(ours, peer);
    }
}

}  // namespace
