// The bin and lookup-table kernels against plain peers, one thread each, on
// 16 Mi elements (a 4096 x 4096 raster). Every case is a pair
// "<case>/ours" "<case>/peer" (bench/run-all prints their ratios):
//   lut_u16_256, lut_u16_65536  SaoLUTtransformation of s32 indices into a
//                               u16 table of 256 or 65,536 entries against a
//                               plain indexed loop (indices valid, no check)
//   bin_linear_f64              SaoConvertToBinValue of f64 values with a
//                               Linear bin function of 256 bins against
//                               Boost.Histogram's regular axis, clamped to
//                               the first and last bin as the kernel does
#include "kdsc_binfunction.h"
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_sao_bin.h"

#include <benchmark/benchmark.h>
#include <boost/histogram/axis/regular.hpp>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr int64_t kCount = int64_t(kSide) * kSide;

using kernel_bench::Call;
using kernel_bench::Record;

std::vector<int32_t> Indices(int32_t entries) {
  std::vector<int32_t> v(kCount);
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> d(0, entries - 1);
  for (int32_t &x : v) x = d(random);
  return v;
}

std::vector<uint16_t> Entries(int32_t entries) {
  std::vector<uint16_t> v(entries);
  for (int32_t k = 0; k < entries; ++k) v[k] = static_cast<uint16_t>(k * 2654435761u >> 16);
  return v;
}

void LutOurs(benchmark::State &state, int32_t entries) {
  std::vector<int32_t> index = Indices(entries);
  std::vector<uint16_t> table = Entries(entries);
  std::vector<uint16_t> out(kCount);
  Record t(kgda_BaseDataCreate(entries, 1, KGDA_TYPE_U16, KGDA_TABLE_OBJECT, table.data(), nullptr));
  Record x(kgda_BaseDataCreate(kSide, kSide, KGDA_TYPE_S32, KGDA_RASTER_OBJECT, index.data(), nullptr));
  Record o(kgda_BaseDataCreate(kSide, kSide, KGDA_TYPE_U16, KGDA_RASTER_OBJECT, out.data(), nullptr));
  Call call(o.get(), {t.get(), x.get()});
  kernel_bench::TimeKernel(
      state, kmsc_AddressOf_kgda_SaoLUTtransformation()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_S32].kernel, call);
}

void LutPeer(benchmark::State &state, int32_t entries) {
  std::vector<int32_t> index = Indices(entries);
  std::vector<uint16_t> table = Entries(entries);
  std::vector<uint16_t> out(kCount);
  for (auto _ : state) {
    const int32_t *in = index.data();
    const uint16_t *entry = table.data();
    uint16_t *o = out.data();
    for (int64_t i = 0; i < kCount; ++i) o[i] = entry[in[i]];
    benchmark::ClobberMemory();
  }
}

constexpr int kBins = 256;
constexpr double kLow = 0, kHigh = 1000;

std::vector<double> Values() {
  std::vector<double> v(kCount);
  std::mt19937 random(13);
  std::uniform_real_distribution<double> d(-50, 1050);
  for (double &x : v) x = d(random);
  return v;
}

void BinOurs(benchmark::State &state) {
  std::vector<double> values = Values();
  std::vector<int32_t> out(kCount);
  Kdsc_BinFunction *bf = kdsc_BinFunctionCreateLinear(kLow, kHigh, kBins, nullptr);
  Record carrier(kgda_BaseDataCreate(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT, nullptr, nullptr));
  carrier->binFunction = bf;
  Record s(kgda_BaseDataCreate(kSide, kSide, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, values.data(), nullptr));
  Record o(kgda_BaseDataCreate(kSide, kSide, KGDA_TYPE_S32, KGDA_RASTER_OBJECT, out.data(), nullptr));
  Call call(o.get(), {carrier.get(), s.get()});
  kernel_bench::TimeKernel(
      state, kmsc_AddressOf_kgda_SaoConvertToBinValue()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_F64].kernel, call);
  kdsc_BinFunctionDelete(bf, nullptr);
}

void BinPeer(benchmark::State &state) {
  std::vector<double> values = Values();
  std::vector<int32_t> out(kCount);
  const boost::histogram::axis::regular<> axis(kBins, kLow, kHigh);
  for (auto _ : state) {
    for (int64_t i = 0; i < kCount; ++i) {
      int32_t k = axis.index(values[i]);
      out[i] = k < 0 ? 0 : (k >= kBins ? kBins - 1 : k);
    }
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char **argv) {
  kernel_bench::RegisterPair("lut_u16_256", LutOurs, LutPeer, 256);
  kernel_bench::RegisterPair("lut_u16_65536", LutOurs, LutPeer, 65536);
  kernel_bench::RegisterPair("bin_linear_f64", BinOurs, BinPeer);
  return kernel_bench::RunRegistered(argc, argv);
}
