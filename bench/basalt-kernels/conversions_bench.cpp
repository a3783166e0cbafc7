// The conversion operators against GDAL's GDALCopyWords, on the same memory:
// an 8192 x 8192 f64 raster and a 4096 x 4096 window into it, converted to
// u8. Each case is a pair "<case>/ours" (the table's kernel, called as the
// dispatch calls it: one call for the whole layer) and "<case>/peer"
// (GDALCopyWords once per line of the same lines):
//   to_u8        ConvertToU8      (truncating; inline member)
//   round_to_u8  ConvertRoundToU8 (rounding; through the converter table)
// GDAL rounds to nearest and clamps, so only the times compare.
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_conversions.h"

#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 8192;
constexpr int kWindow = 4096;
constexpr int kOffset = (kSide - kWindow) / 2;

struct OpInfo {
  const char *name;
  const Kgda_KernelTable *(*table)(void);
};
const OpInfo kOps[] = {
    {"to_u8", kmsc_AddressOf_kgda_ConvertToU8},
    {"round_to_u8", kmsc_AddressOf_kgda_ConvertRoundToU8},
};

using kernel_bench::Record;

// The arrays, made once and shared by every case and both sides.
struct Scene {
  std::vector<double> source;
  std::vector<uint8_t> destination;
  Scene() : source(static_cast<size_t>(kSide) * kSide), destination(static_cast<size_t>(kSide) * kSide, 1) {
    // Values over and beyond the u8 range, with fractions.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<double>((i * 37) % 600) * 0.75 - 100.0;
  }
};

Scene &TheScene() {
  static Scene scene;
  return scene;
}

Record Wrap(void *data, Kgda_PixelType type, bool window) {
  Record whole(
      kgda_BaseDataCreate(kSide, kSide, type, KGDA_RASTER_OBJECT, static_cast<unsigned char *>(data), nullptr));
  if (!window) return whole;
  return Record(kgda_BaseDataDerived(whole.get(), kOffset, kOffset, kWindow, kWindow, nullptr));
}

void Ours(benchmark::State &state, const OpInfo *info, bool window) {
  Scene &s = TheScene();
  Record out = Wrap(s.destination.data(), KGDA_TYPE_U8, window);
  Record in = Wrap(s.source.data(), KGDA_TYPE_F64, window);
  kernel_bench::Call call(out.get(), {in.get()});
  const Kgda_KernelFunction kernel = info->table()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_F64].kernel;
  kernel_bench::TimeKernel(state, kernel, call);
  const int64_t side = window ? kWindow : kSide;
  state.SetItemsProcessed(state.iterations() * side * side);
}

void Peer(benchmark::State &state, const OpInfo *, bool window) {
  Scene &s = TheScene();
  const int side = window ? kWindow : kSide;
  const size_t first = window ? static_cast<size_t>(kOffset) * kSide + kOffset : 0;
  for (auto _ : state) {
    for (int r = 0; r < side; ++r) {
      const size_t at = first + static_cast<size_t>(r) * kSide;
      GDALCopyWords(s.source.data() + at, GDT_Float64, 8, s.destination.data() + at, GDT_Byte, 1, side);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(side) * side);
}

}  // namespace

int main(int argc, char **argv) {
  for (const OpInfo &info : kOps) {
    for (bool window : {false, true}) {
      const std::string base = std::string(info.name) + (window ? "/window4096" : "/raster8192");
      kernel_bench::RegisterPair(base, Ours, Peer, &info, window);
    }
  }
  return kernel_bench::RunRegistered(argc, argv);
}
