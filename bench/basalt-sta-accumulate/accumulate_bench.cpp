// The statistics accumulation of a three-layer image in blocks against
// GDAL's band statistics and histograms on a MEM dataset holding the same
// pixels. Both sides start every iteration from empty accumulators or
// counts and produce per band the minimum, maximum, mean, standard
// deviation and a histogram of one bin per u16 value.
#include "../basalt-kernels/kernel_bench_support.h"
#include "kdsc_binfunction.h"
#include "ksta.h"
#include "ksta_accumulate.h"

#include <gdal_priv.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using kernel_bench::Record;

constexpr int32_t kSide = 8192, kBlock = 512, kLayers = 3;

// Random u16 pixels, a different stream per layer.
const std::vector<Record> &Layers() {
  static const std::vector<Record> layers = [] {
    std::vector<Record> out;
    for (int32_t i = 0; i < kLayers; ++i) {
      Record r(kgda_BaseDataCreate(kSide, kSide, KGDA_TYPE_U16, KGDA_RASTER_OBJECT, nullptr, nullptr));
      std::mt19937 rng(11 + i);
      for (int32_t row = 0; row < kSide; ++row) {
        auto *line = reinterpret_cast<uint16_t *>(r->dataStart + int64_t(row) * r->pitch);
        for (int32_t c = 0; c < kSide; ++c) line[c] = uint16_t(rng());
      }
      out.push_back(std::move(r));
    }
    return out;
  }();
  return layers;
}

struct StackDeleter {
  void operator()(Ksta_AllStatsStack *s) const { ksta_AllStatsStackDelete(s, nullptr); }
};

void Ours(benchmark::State &state, bool covariance) {
  const std::vector<Record> &layers = Layers();
  Kdsc_BinFunction *bf = kdsc_BinFunctionCreateDirect(0, 65536, nullptr);
  std::unique_ptr<Ksta_AllStatsStack, StackDeleter> stack(ksta_AllStatsStackCreate(kLayers, 65536, bf, nullptr));
  if (!covariance) {
    ksta_CovarianceDelete(stack->covariance, nullptr);
    stack->covariance = nullptr;
  }
  // The block windows, made once: a host reads its blocks into buffers of
  // its own.
  std::vector<Record> windows;
  std::vector<std::vector<Kgda_BaseData *>> blocks;
  for (int32_t r = 0; r < kSide; r += kBlock)
    for (int32_t c = 0; c < kSide; c += kBlock) {
      blocks.emplace_back();
      for (const Record &l : layers) {
        windows.emplace_back(kgda_BaseDataDerived(l.get(), r, c, kBlock, kBlock, nullptr));
        blocks.back().push_back(windows.back().get());
      }
    }
  for (auto _ : state) {
    ksta_AllStatsStackInit(stack.get(), nullptr);
    for (std::vector<Kgda_BaseData *> &b : blocks) {
      Kgda_BaseDataStack s{kLayers, 1, b.data(), nullptr};
      Kerr_ErrorReport *err = nullptr;
      ksta_AllStatsAccumulate(stack.get(), &s, &err);
      if (err) {
        kerr_DeleteErrorReportEx(&err);
        return state.SkipWithError("ksta_AllStatsAccumulate failed");
      }
    }
    Kerr_ErrorReport *err = nullptr;
    ksta_AllStatsStackFinish(stack.get(), &err);
    kerr_DeleteErrorReportEx(&err);
    benchmark::DoNotOptimize(stack->allStats[0]->statistics->stddev);
    benchmark::ClobberMemory();
  }
  state.counters["count"] = stack->allStats[0]->count;
  kdsc_BinFunctionDelete(bf, nullptr);
}

struct DatasetCloser {
  void operator()(GDALDataset *d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

void Peer(benchmark::State &state) {
  const std::vector<Record> &layers = Layers();
  GDALAllRegister();
  GDALDriver *mem = GetGDALDriverManager()->GetDriverByName("MEM");
  Dataset d(mem->Create("", kSide, kSide, kLayers, GDT_UInt16, nullptr));
  for (int32_t i = 0; i < kLayers; ++i)
    if (d->GetRasterBand(i + 1)->RasterIO(GF_Write, 0, 0, kSide, kSide, layers[size_t(i)]->dataStart, kSide, kSide,
                                          GDT_UInt16, 0, layers[size_t(i)]->pitch, nullptr) != CE_None)
      return state.SkipWithError("RasterIO failed");
  std::vector<GUIntBig> counts(65536, 0);
  for (auto _ : state) {
    for (int32_t i = 0; i < kLayers; ++i) {
      GDALRasterBand *band = d->GetRasterBand(i + 1);
      double mn = 0, mx = 0, mean = 0, sd = 0;
      // The base class members: the MEM band keeps what it computed and
      // would hand a kept result back.
      band->GDALRasterBand::ComputeStatistics(FALSE, &mn, &mx, &mean, &sd, nullptr, nullptr);
      band->GDALRasterBand::GetHistogram(-0.5, 65535.5, 65536, counts.data(), FALSE, FALSE, nullptr, nullptr);
      benchmark::DoNotOptimize(sd);
    }
    benchmark::ClobberMemory();
  }
  GUIntBig total = 0;
  for (GUIntBig n : counts) total += n;
  state.counters["count"] = double(total);
}

}  // namespace

int main(int argc, char **argv) {
  kernel_bench::RegisterPair(
      "Accumulate/u16", [](benchmark::State &s) { Ours(s, false); }, [](benchmark::State &s) { Peer(s); });
  benchmark::RegisterBenchmark("Covariance/u16/this", [](benchmark::State &s) { Ours(s, true); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Covariance/u16/base", [](benchmark::State &s) { Ours(s, false); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return kernel_bench::RunRegistered(argc, argv);
}
