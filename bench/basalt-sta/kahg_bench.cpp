// kahg_HistogramAccumulateValues over a 4000 x 4000 f32 raster (16 million
// values) holding 1,000 or 1,000,000 distinct values in random order, against
// counting the same 32-bit patterns in a std::unordered_map. Each iteration
// starts from an empty histogram (or map) and counts every value once; the
// histogram is created and destroyed inside the timed loop as the map is.
#include "kahg.h"
#include "kgda.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kSide = 4000;

// The raster's values: float(k) for k drawn at random from 0 .. distinct - 1
// (exact in f32, so there are exactly `distinct` bit patterns).
const std::vector<float> &Values(int64_t distinct) {
  static std::vector<float> values;
  static int64_t made = -1;
  if (made != distinct) {
    values.resize(size_t(kSide) * kSide);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (float &v : values) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v = static_cast<float>((x >> 11) % uint64_t(distinct));
    }
    made = distinct;
  }
  return values;
}

struct BaseDataDeleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};

void Ours(benchmark::State &state) {
  const int64_t distinct = state.range(0);
  std::vector<float> &values = const_cast<std::vector<float> &>(Values(distinct));
  std::unique_ptr<Kgda_BaseData, BaseDataDeleter> data(
      kgda_BaseDataCreate(kSide, kSide, KGDA_TYPE_F32, KGDA_RASTER_OBJECT, values.data(), nullptr));
  if (!data) return state.SkipWithError("no base data");
  for (auto _ : state) {
    Kahg_Histogram *h = kahg_HistogramCreate(double(values.size()), KGDA_TYPE_F32, 4294967296.0, nullptr);
    if (!h) return state.SkipWithError("no histogram");
    Kerr_ErrorReport *err = nullptr;
    const int32_t left = kahg_HistogramAccumulateValues(h, data.get(), nullptr, &err);
    if (left != 0 || err || h->unique != uint32_t(distinct)) {
      kerr_DeleteErrorReportEx(&err);
      kahg_HistogramDestroy(&h);
      return state.SkipWithError("accumulation failed");
    }
    benchmark::DoNotOptimize(h->total);
    kahg_HistogramDestroy(&h);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

void Peer(benchmark::State &state) {
  const int64_t distinct = state.range(0);
  const std::vector<float> &values = Values(distinct);
  for (auto _ : state) {
    std::unordered_map<uint32_t, uint32_t> counts;
    for (float v : values) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      ++counts[bits];
    }
    if (counts.size() != size_t(distinct)) return state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(counts.size());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

BENCHMARK(Ours)->Name("kahg_accumulate_f32_16m/distinct_1000/ours")->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(Peer)->Name("kahg_accumulate_f32_16m/distinct_1000/peer")->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours)->Name("kahg_accumulate_f32_16m/distinct_1000000/ours")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Peer)->Name("kahg_accumulate_f32_16m/distinct_1000000/peer")->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
