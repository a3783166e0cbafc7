// The arithmetic operators over several arguments against OpenCV, and the
// index sort against std::sort, on the same memory, one thread each. Every
// case is a pair "<case>/ours" and "<case>/peer" (bench/run-all prints their
// ratios).
//   add_u8, add_f32  MaoAdd against cv::add (with the mask when masked)
//   mul_u8, mul_f32  MaoMul against cv::multiply (masked: into a scratch
//                    image, then copyTo through the mask; cv::multiply
//                    takes no mask)
// on a 4096 x 4096 raster, with 2 arguments and with a fold of 8 (the peer
// folds the same way: dst = a0 op a1, then dst = dst op aj), unmasked and
// with a mask selecting about half the pixels; and
//   order_f32        kgda_GpfOrder's f32 function on 1 Mi random values
//                    against std::sort of an index array by value.
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_gpf_order.h"
#include "kgda_mao.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr int kDistinct = 4;  // distinct argument images; a fold of 8 uses each twice

enum class Op { Add, Mul };
struct OpInfo {
  const char *name;
  Op op;
  const Kgda_KernelTable *(*table)(void);
  int cvType;
  Kgda_PixelType type;
};
const OpInfo kOps[] = {
    {"add_u8", Op::Add, kmsc_AddressOf_kgda_MaoAdd, CV_8U, KGDA_TYPE_U8},
    {"add_f32", Op::Add, kmsc_AddressOf_kgda_MaoAdd, CV_32F, KGDA_TYPE_F32},
    {"mul_u8", Op::Mul, kmsc_AddressOf_kgda_MaoMul, CV_8U, KGDA_TYPE_U8},
    {"mul_f32", Op::Mul, kmsc_AddressOf_kgda_MaoMul, CV_32F, KGDA_TYPE_F32},
};

using kernel_bench::Record;

struct Scene {
  cv::Mat arguments[kDistinct], destination, scratch, mask;
  explicit Scene(int cvType) {
    for (cv::Mat &a : arguments) {
      a.create(kSide, kSide, cvType);
      // Small values keep f32 products finite over a fold of 8.
      if (cvType == CV_32F) cv::randu(a, 0.5, 1.5);
      else cv::randu(a, 0, 6);
    }
    destination.create(kSide, kSide, cvType);
    destination.setTo(1);
    scratch.create(kSide, kSide, cvType);
    mask.create(kSide, kSide, CV_8U);
    cv::randu(mask, 0, 2);
  }
};

Scene &SceneFor(int cvType) {
  static std::map<int, std::unique_ptr<Scene>> scenes;
  std::unique_ptr<Scene> &scene = scenes[cvType];
  if (!scene) scene = std::make_unique<Scene>(cvType);
  return *scene;
}

Record Wrap(const cv::Mat &m, Kgda_PixelType type) {
  return Record(kgda_BaseDataCreate(m.rows, m.cols, type, KGDA_RASTER_OBJECT, m.data, nullptr));
}

void Ours(benchmark::State &state, const OpInfo *info, int count, bool masked) {
  Scene &s = SceneFor(info->cvType);
  Record out = Wrap(s.destination, info->type);
  Record mask = Wrap(s.mask, KGDA_TYPE_U8);
  std::vector<Record> in;
  for (const cv::Mat &a : s.arguments) in.push_back(Wrap(a, info->type));
  std::vector<Kgda_BaseData *> inLayers;
  inLayers.reserve(static_cast<size_t>(count));
  for (int j = 0; j < count; ++j) inLayers.push_back(in[j % kDistinct].get());
  kernel_bench::Call call(out.get(), inLayers, masked ? mask.get() : nullptr);
  const Kgda_KernelFunction kernel = info->table()->rows[KGDA_RASTER_OBJECT][info->type].kernel;
  kernel_bench::TimeKernel(state, kernel, call);
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * (count - 1));
}

void Peer(benchmark::State &state, const OpInfo *info, int count, bool masked) {
  cv::setNumThreads(1);
  Scene &s = SceneFor(info->cvType);
  cv::Mat &d = s.destination;
  auto pass = [&](const cv::Mat &l, const cv::Mat &r) {
    if (info->op == Op::Add) {
      if (masked) cv::add(l, r, d, s.mask);
      else cv::add(l, r, d);
    } else if (masked) {
      cv::multiply(l, r, s.scratch);
      s.scratch.copyTo(d, s.mask);
    } else {
      cv::multiply(l, r, d);
    }
  };
  for (auto _ : state) {
    pass(s.arguments[0], s.arguments[1]);
    for (int j = 2; j < count; ++j) pass(d, s.arguments[j % kDistinct]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide * (count - 1));
}

constexpr int32_t kOrderCount = 1 << 20;

const std::vector<float> &OrderValues() {
  static const std::vector<float> values = [] {
    std::vector<float> v(kOrderCount);
    std::mt19937 random(42);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    for (float &x : v) x = d(random);
    return v;
  }();
  return values;
}

void OrderOurs(benchmark::State &state) {
  const std::vector<float> &values = OrderValues();
  std::vector<int32_t> index(kOrderCount);
  const Kgda_OrderFunction order = kmsc_AddressOf_kgda_GpfOrder()[KGDA_TYPE_F32];
  for (auto _ : state) {
    order(index.data(), kOrderCount, values.data());
    benchmark::DoNotOptimize(index.data());
  }
  state.SetItemsProcessed(state.iterations() * kOrderCount);
}

void OrderPeer(benchmark::State &state) {
  const std::vector<float> &values = OrderValues();
  std::vector<int32_t> index(kOrderCount);
  for (auto _ : state) {
    std::iota(index.begin(), index.end(), 0);
    std::sort(index.begin(), index.end(), [&](int32_t a, int32_t b) { return values[a] < values[b]; });
    benchmark::DoNotOptimize(index.data());
  }
  state.SetItemsProcessed(state.iterations() * kOrderCount);
}

}  // namespace

int main(int argc, char **argv) {
  for (const OpInfo &info : kOps) {
    for (int count : {2, 8}) {
      for (bool masked : {false, true}) {
        const std::string base =
            std::string(info.name) + "/args" + std::to_string(count) + (masked ? "/masked" : "/unmasked");
        kernel_bench::RegisterPair(base, Ours, Peer, &info, count, masked);
      }
    }
  }
  kernel_bench::RegisterPair("order_f32/1Mi", OrderOurs, OrderPeer);
  return kernel_bench::RunRegistered(argc, argv);
}
