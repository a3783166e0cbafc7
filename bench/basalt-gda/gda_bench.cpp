// kgda_BaseDataCopy of a whole raster against GDALCopyWords over the same
// buffers. Both sides read the same source block and write the same
// destination block; the peer's rounding differs from ours, so only the
// times compare.
#include "kgda.h"

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int32_t kSide = 4096;

struct Deleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
using BaseDataPtr = std::unique_ptr<Kgda_BaseData, Deleter>;

struct PairInfo {
  const char *name;
  Kgda_PixelType source, destination;
  GDALDataType gdalSource, gdalDestination;
};

const PairInfo kPairs[] = {
    {"u8_f64", KGDA_TYPE_U8, KGDA_TYPE_F64, GDT_Byte, GDT_Float64},
    {"f64_u8", KGDA_TYPE_F64, KGDA_TYPE_U8, GDT_Float64, GDT_Byte},
};

// A source raster with values spread over and beyond the destination's
// range, and a destination raster of the same shape.
struct Rasters {
  BaseDataPtr source, destination;
  explicit Rasters(const PairInfo &pair)
      : source(kgda_BaseDataCreate(kSide, kSide, pair.source, KGDA_RASTER_OBJECT, nullptr, nullptr)),
        destination(kgda_BaseDataCreate(kSide, kSide, pair.destination, KGDA_RASTER_OBJECT, nullptr, nullptr)) {
    const int64_t n = int64_t(kSide) * kSide;
    for (int64_t i = 0; i < n; ++i) {
      if (pair.source == KGDA_TYPE_U8) {
        source->data[i] = static_cast<unsigned char>(i * 31);
      } else {
        const double x = static_cast<double>((i * 37) % 600) * 0.75 - 100.0;
        std::memcpy(source->data + i * 8, &x, 8);
      }
    }
  }
};

void CopyOurs(benchmark::State &state, const PairInfo *pair) {
  Rasters r(*pair);
  if (!r.source || !r.destination) return state.SkipWithError("no memory for the rasters");
  for (auto _ : state) {
    benchmark::DoNotOptimize(kgda_BaseDataCopy(r.source.get(), r.destination.get(), nullptr));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void CopyPeer(benchmark::State &state, const PairInfo *pair) {
  Rasters r(*pair);
  if (!r.source || !r.destination) return state.SkipWithError("no memory for the rasters");
  for (auto _ : state) {
    GDALCopyWords(r.source->dataStart, pair->gdalSource, r.source->numbytes, r.destination->dataStart,
                  pair->gdalDestination, r.destination->numbytes, kSide * kSide);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

}  // namespace

int main(int argc, char **argv) {
  for (const PairInfo &pair : kPairs) {
    const std::string base = std::string("basedata_copy_4096_") + pair.name + "/vs_gdal";
    benchmark::RegisterBenchmark((base + "/ours").c_str(), CopyOurs, &pair)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/peer").c_str(), CopyPeer, &pair)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
