// The mathematical function tables against plain loops over the same
// values, one thread each, on a 4096 x 4096 raster. Every case is a pair
// "<case>/ours" and "<case>/peer" (bench/run-all prints their ratios):
//   sin_f64, log_f64, sqrt_f64  FuncSin, FuncLog, FuncSqrt on f64 against a
//                               loop calling the same libm function over a
//                               std::vector<double>
//   sqrt_c128                   FuncSqrt on c128 against a loop over
//                               std::sqrt(std::complex<double>)
// The peer loops are compiled with the kernels' own options (no errno from
// the math calls), so the ratios compare like with like.
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_func.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr int64_t kCount = int64_t(kSide) * kSide;

using kernel_bench::Record;

// Positive values, so that log and sqrt do real work.
const std::vector<double> &Values() {
  static const std::vector<double> values = [] {
    std::vector<double> v(2 * kCount);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> d(0.01, 1000.0);
    for (double &x : v) x = d(random);
    return v;
  }();
  return values;
}

enum class Fn { Sin, Log, Sqrt };

// One loop per function (the choice is made at compile time, as each
// kernel is its own loop), so the compiler may vectorise it as it does ours.
template <Fn f>
double Apply(double x) {
  if constexpr (f == Fn::Sin) return std::sin(x);
  else if constexpr (f == Fn::Log) return std::log(x);
  else return std::sqrt(x);
}

void Ours(benchmark::State &state, const Kgda_KernelTable *(*table)(void), Kgda_PixelType type) {
  std::vector<double> in(Values().begin(), Values().begin() + (type == KGDA_TYPE_C128 ? 2 * kCount : kCount));
  std::vector<double> out(in.size());
  Record source(kgda_BaseDataCreate(kSide, kSide, type, KGDA_RASTER_OBJECT, in.data(), nullptr));
  Record result(kgda_BaseDataCreate(kSide, kSide, type, KGDA_RASTER_OBJECT, out.data(), nullptr));
  Kgda_BaseData *inLayers[1] = {source.get()};
  Kgda_BaseData *outLayers[1] = {result.get()};
  Kgda_BaseDataStack argument{1, 1, inLayers, nullptr};
  Kgda_BaseDataStack destination{1, 1, outLayers, nullptr};
  Kgda_BaseDataStack *stacks[1] = {&argument};
  Kgda_BaseDataStackArray args{1, stacks, nullptr};
  const Kgda_KernelFunction kernel = table()->rows[KGDA_RASTER_OBJECT][type].kernel;
  kernel_bench::TimeKernel(state, kernel, &destination, &args);
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <Fn f>
KERNEL_BENCH_PEER_CLONES void PeerReal(benchmark::State &state) {
  std::vector<double> in(Values().begin(), Values().begin() + kCount);
  std::vector<double> out(kCount);
  for (auto _ : state) {
    for (int64_t i = 0; i < kCount; ++i) out[i] = Apply<f>(in[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

KERNEL_BENCH_PEER_CLONES void PeerComplexSqrt(benchmark::State &state) {
  std::vector<std::complex<double>> in(kCount), out(kCount);
  for (int64_t i = 0; i < kCount; ++i) in[i] = {Values()[2 * i], Values()[2 * i + 1]};
  for (auto _ : state) {
    for (int64_t i = 0; i < kCount; ++i) out[i] = std::sqrt(in[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

int main(int argc, char **argv) {
  auto add = [](const std::string &name, auto &&...run) {
    benchmark::RegisterBenchmark(name.c_str(), run...)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  add("sin_f64/ours", Ours, kmsc_AddressOf_kgda_FuncSin, KGDA_TYPE_F64);
  add("sin_f64/peer", PeerReal<Fn::Sin>);
  add("log_f64/ours", Ours, kmsc_AddressOf_kgda_FuncLog, KGDA_TYPE_F64);
  add("log_f64/peer", PeerReal<Fn::Log>);
  add("sqrt_f64/ours", Ours, kmsc_AddressOf_kgda_FuncSqrt, KGDA_TYPE_F64);
  add("sqrt_f64/peer", PeerReal<Fn::Sqrt>);
  add("sqrt_c128/ours", Ours, kmsc_AddressOf_kgda_FuncSqrt, KGDA_TYPE_C128);
  add("sqrt_c128/peer", PeerComplexSqrt);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
