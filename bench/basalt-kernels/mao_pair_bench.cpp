// Comparison, maximum and distance operators against OpenCV on the same
// memory, one thread each, on a 4096 x 4096 raster. Every case is a pair
// "<case>/ours" and "<case>/peer" (bench/run-all prints their ratios).
//   gt_f32    MaoGt f32 -> u8 1/0    against cv::compare(CMP_GT) (255/0)
//   eq_u8     MaoEq u8 -> u8 1/0     against cv::compare(CMP_EQ) (255/0)
//   max_f32   MaoMax f32             against cv::max
//   dist_f32  MaoDist f32 -> f64     against cv::magnitude (f32 -> f32;
//             ours writes twice the bytes, in double)
// Times only: the results differ in value encoding or width.
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_mao_elementwise.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <memory>
#include <string>

namespace {

constexpr int kSide = 4096;

enum class Op { Gt, Eq, Max, Dist };
struct OpInfo {
  const char *name;
  Op op;
  const Kgda_KernelTable *(*table)(void);
  int cvIn;
  Kgda_PixelType in;
  int cvOut;
  Kgda_PixelType out;
};
const OpInfo kOps[] = {
    {"gt_f32", Op::Gt, kmsc_AddressOf_kgda_MaoGt, CV_32F, KGDA_TYPE_F32, CV_8U, KGDA_TYPE_U8},
    {"eq_u8", Op::Eq, kmsc_AddressOf_kgda_MaoEq, CV_8U, KGDA_TYPE_U8, CV_8U, KGDA_TYPE_U8},
    {"max_f32", Op::Max, kmsc_AddressOf_kgda_MaoMax, CV_32F, KGDA_TYPE_F32, CV_32F, KGDA_TYPE_F32},
    {"dist_f32", Op::Dist, kmsc_AddressOf_kgda_MaoDist, CV_32F, KGDA_TYPE_F32, CV_64F, KGDA_TYPE_F64},
};

using kernel_bench::Record;

Record Wrap(const cv::Mat &m, Kgda_PixelType type) {
  return Record(kgda_BaseDataCreate(m.rows, m.cols, type, KGDA_RASTER_OBJECT, m.data, nullptr));
}

struct Scene {
  cv::Mat a, b, out, peerOut;
  explicit Scene(const OpInfo &info) {
    a.create(kSide, kSide, info.cvIn);
    b.create(kSide, kSide, info.cvIn);
    // u8 values in 0..3 make about a quarter of the pairs equal.
    cv::randu(a, 0, info.cvIn == CV_8U ? 4 : 100);
    cv::randu(b, 0, info.cvIn == CV_8U ? 4 : 100);
    out.create(kSide, kSide, info.cvOut);
    peerOut.create(kSide, kSide, info.op == Op::Dist ? CV_32F : info.cvOut);
  }
};

void Ours(benchmark::State &state, const OpInfo *info) {
  Scene s(*info);
  Record out = Wrap(s.out, info->out), a = Wrap(s.a, info->in), b = Wrap(s.b, info->in);
  Kgda_BaseData *outLayers[1] = {out.get()};
  Kgda_BaseData *aLayers[1] = {a.get()};
  Kgda_BaseData *bLayers[1] = {b.get()};
  Kgda_BaseDataStack destination{1, 1, outLayers, nullptr};
  Kgda_BaseDataStack sa{1, 1, aLayers, nullptr}, sb{1, 1, bLayers, nullptr};
  Kgda_BaseDataStack *stacks[2] = {&sa, &sb};
  Kgda_BaseDataStackArray args{2, stacks, nullptr};
  const Kgda_KernelFunction kernel = info->table()->rows[KGDA_RASTER_OBJECT][info->in].kernel;
  kernel_bench::TimeKernel(state, kernel, &destination, &args);
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void Peer(benchmark::State &state, const OpInfo *info) {
  cv::setNumThreads(1);
  Scene s(*info);
  for (auto _ : state) {
    switch (info->op) {
      case Op::Gt: cv::compare(s.a, s.b, s.peerOut, cv::CMP_GT); break;
      case Op::Eq: cv::compare(s.a, s.b, s.peerOut, cv::CMP_EQ); break;
      case Op::Max: cv::max(s.a, s.b, s.peerOut); break;
      case Op::Dist: cv::magnitude(s.a, s.b, s.peerOut); break;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

}  // namespace

int main(int argc, char **argv) {
  for (const OpInfo &info : kOps) {
    const std::string base = std::string(info.name) + "/4096";
    benchmark::RegisterBenchmark((base + "/ours").c_str(), Ours, &info)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark((base + "/peer").c_str(), Peer, &info)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
