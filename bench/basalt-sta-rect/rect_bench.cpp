// Block statistics and histograms through the area-of-interest entry points
// against GDAL's band statistics and histogram on a MEM dataset holding the
// same pixels. The masked cases let every other run of four pixels in; the
// peer skips the same pixels by its nodata value, which they hold. Both
// sides start every iteration from empty accumulators or counts.
#include "../basalt-kernels/kernel_bench_support.h"
#include "kdsc_binfunction.h"
#include "ksta.h"
#include "ksta_aoi.h"

#include <gdal_priv.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using kernel_bench::Record;

constexpr int32_t kSide = 4096;
constexpr double kNoData = 0.0;  // the value of the pixels kept out

bool KeptOut(int32_t row, int32_t column) { return ((column / 4 + row) % 2) == 0; }

// Random pixels (never kNoData), or kNoData where the mask keeps them out.
Record Block(Kgda_PixelType type, bool masked) {
  Record r(kgda_BaseDataCreate(kSide, kSide, type, KGDA_RASTER_OBJECT, nullptr, nullptr));
  std::mt19937 rng(7);
  for (int32_t row = 0; row < kSide; ++row) {
    unsigned char *line = r->dataStart + int64_t(row) * r->pitch;
    for (int32_t c = 0; c < kSide; ++c) {
      const bool out = masked && KeptOut(row, c);
      if (type == KGDA_TYPE_U8) {
        line[c] = out ? 0 : uint8_t(1 + rng() % 255);
      } else if (type == KGDA_TYPE_U16) {
        const uint16_t v = out ? 0 : uint16_t(1 + rng() % 65535);
        std::memcpy(line + 2 * int64_t(c), &v, 2);
      } else {
        const float v = out ? 0.0f : float(1 + rng() % 1000000) / 7.0f;
        std::memcpy(line + 4 * int64_t(c), &v, 4);
      }
    }
  }
  return r;
}
Record MaskOf() {
  Record r(kgda_BaseDataCreate(kSide, kSide, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr, nullptr));
  for (int32_t row = 0; row < kSide; ++row)
    for (int32_t c = 0; c < kSide; ++c) r->dataStart[int64_t(row) * r->pitch + c] = KeptOut(row, c) ? 0 : 1;
  return r;
}

struct DatasetCloser {
  void operator()(GDALDataset *d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// A MEM dataset of one band holding a copy of the block.
Dataset MemOf(const Record &block, bool masked) {
  GDALAllRegister();
  GDALDriver *mem = GetGDALDriverManager()->GetDriverByName("MEM");
  const GDALDataType type = block->datatype == KGDA_TYPE_U8    ? GDT_Byte
                            : block->datatype == KGDA_TYPE_U16 ? GDT_UInt16
                                                               : GDT_Float32;
  Dataset d(mem->Create("", kSide, kSide, 1, type, nullptr));
  GDALRasterBand *band = d->GetRasterBand(1);
  if (band->RasterIO(GF_Write, 0, 0, kSide, kSide, block->dataStart, kSide, kSide, type, 0, block->pitch, nullptr) !=
      CE_None)
    return nullptr;
  if (masked) band->SetNoDataValue(kNoData);
  return d;
}

enum Work { kStats, kHistogram };

Kdsc_BinFunction *BinFunctionFor(Kgda_PixelType type, const Record &block) {
  if (type == KGDA_TYPE_U8) return kdsc_BinFunctionCreateDirect(0, 256, nullptr);
  if (type == KGDA_TYPE_U16) return kdsc_BinFunctionCreateDirect(0, 65536, nullptr);
  double lo = 0, hi = 0;
  kgda_BaseDataStats(block.get(), kSide, kSide, &lo, &hi);
  return kdsc_BinFunctionCreateLinear(lo, hi, 256, nullptr);
}

void Ours(benchmark::State &state, Work work, Kgda_PixelType type, bool masked) {
  Record block = Block(type, masked), mask = masked ? MaskOf() : nullptr;
  Kdsc_BinFunction *bf = BinFunctionFor(type, block);
  Ksta_AllStats *a = ksta_AllStatsCreate(0, nullptr, nullptr);
  Ksta_Histogram *h = ksta_HistogramCreate(kdsc_BinFunctionBinCount(bf), bf, nullptr);
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    if (work == kStats) {
      ksta_AllStatsInit(a, nullptr);
      ksta_AoiFeatRasterAccumStats(a, block.get(), mask.get(), &err);
      benchmark::DoNotOptimize(a->statistics->mean);
    } else {
      std::memset(h->dataStart, 0, size_t(h->numrows) * sizeof(double));
      ksta_AoiFeatRasterAccumHistogram(h, block.get(), mask.get(), &err);
    }
    kerr_DeleteErrorReportEx(&err);
    benchmark::ClobberMemory();
  }
  ksta_HistogramDelete(h, nullptr);
  ksta_AllStatsDelete(a, nullptr);
  kdsc_BinFunctionDelete(bf, nullptr);
}

void Peer(benchmark::State &state, Work work, Kgda_PixelType type, bool masked) {
  Record block = Block(type, masked);
  Dataset d = MemOf(block, masked);
  if (!d) return state.SkipWithError("no MEM dataset");
  GDALRasterBand *band = d->GetRasterBand(1);
  double lo = 0, hi = 0;
  kgda_BaseDataStats(block.get(), kSide, kSide, &lo, &hi);
  const int buckets = type == KGDA_TYPE_U16 ? 65536 : 256;
  const double low = type == KGDA_TYPE_F32 ? lo : -0.5, high = type == KGDA_TYPE_F32 ? hi : buckets - 0.5;
  std::vector<GUIntBig> counts(size_t(buckets), 0);
  // The MEM band keeps the histograms it has made (its persistent metadata)
  // and hands a kept one back, so the peer calls the counting itself; it
  // must count every pixel it takes.
  if (work == kHistogram) {
    if (band->GDALRasterBand::GetHistogram(low, high, buckets, counts.data(), FALSE, FALSE, nullptr, nullptr) !=
        CE_None)
      return state.SkipWithError("GetHistogram failed");
    GUIntBig total = 0;
    for (GUIntBig n : counts) total += n;
    state.counters["counted"] = double(total);
  }
  for (auto _ : state) {
    if (work == kStats) {
      double mn = 0, mx = 0, mean = 0, sd = 0;
      band->GDALRasterBand::ComputeStatistics(FALSE, &mn, &mx, &mean, &sd, nullptr, nullptr);
      benchmark::DoNotOptimize(mean);
    } else {
      band->GDALRasterBand::GetHistogram(low, high, buckets, counts.data(), FALSE, FALSE, nullptr, nullptr);
    }
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char **argv) {
  for (Work work : {kStats, kHistogram})
    for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_U16, KGDA_TYPE_F32})
      for (bool masked : {false, true}) {
        const std::string base = std::string(work == kStats ? "Stats" : "Histogram") +
                                 (type == KGDA_TYPE_U8    ? "/u8"
                                  : type == KGDA_TYPE_U16 ? "/u16"
                                                          : "/f32") +
                                 (work == kHistogram ? (type == KGDA_TYPE_F32 ? "/linear" : "/direct") : "") +
                                 (masked ? "/masked" : "/unmasked");
        kernel_bench::RegisterPair(
            base, [=](benchmark::State &s) { Ours(s, work, type, masked); },
            [=](benchmark::State &s) { Peer(s, work, type, masked); });
      }
  return kernel_bench::RunRegistered(argc, argv);
}
