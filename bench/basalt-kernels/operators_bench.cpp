// The single-argument operator tables against OpenCV's element-wise calls,
// on the same memory: an 8192 x 8192 raster and a 4096 x 4096 window into
// it, unmasked and with a mask selecting about half the pixels. Each case
// is a pair "<case>/ours" (the table's kernel, called as the dispatch calls
// it) and "<case>/peer":
//   neg_f32     SaoNeg    against cv::subtract(0, src, dst[, mask])
//   copy_f32    SaoCopy   against src.copyTo(dst[, mask])
//   fill_f32    SaoFill   against dst.setTo(value[, mask])
//   bitneg_u8   SaoBitNeg against cv::bitwise_not(src, dst[, mask])
// OpenCV runs on one thread, as the kernels do.
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_sao.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr int kSide = 8192;
constexpr int kWindow = 4096;
constexpr int kOffset = (kSide - kWindow) / 2;

enum class Op { Neg, Copy, Fill, BitNeg };
struct OpInfo {
  const char *name;
  Op op;
  const Kgda_KernelTable *(*table)(void);
  int cvType;
  Kgda_PixelType type;
};
const OpInfo kOps[] = {
    {"neg_f32", Op::Neg, kmsc_AddressOf_kgda_SaoNeg, CV_32F, KGDA_TYPE_F32},
    {"copy_f32", Op::Copy, kmsc_AddressOf_kgda_SaoCopy, CV_32F, KGDA_TYPE_F32},
    {"fill_f32", Op::Fill, kmsc_AddressOf_kgda_SaoFill, CV_32F, KGDA_TYPE_F32},
    {"bitneg_u8", Op::BitNeg, kmsc_AddressOf_kgda_SaoBitNeg, CV_8U, KGDA_TYPE_U8},
};

using kernel_bench::Record;

// The arrays of one case, made once per type and shared by both sides.
struct Scene {
  cv::Mat source, destination, mask, value;
  Scene(int cvType) {
    source.create(kSide, kSide, cvType);
    destination.create(kSide, kSide, cvType);
    mask.create(kSide, kSide, CV_8U);
    cv::randu(source, 0, 100);
    destination.setTo(1);
    // About half the pixels, in no regular pattern.
    cv::randu(mask, 0, 2);
    value.create(1, 1, cvType);
    value.setTo(3);
  }
};

Scene &SceneFor(int cvType) {
  static std::unique_ptr<Scene> f32, u8;
  std::unique_ptr<Scene> &scene = cvType == CV_32F ? f32 : u8;
  if (!scene) scene = std::make_unique<Scene>(cvType);
  return *scene;
}

// A record over a cv::Mat's block: the whole raster or the window.
Record Wrap(const cv::Mat &m, Kgda_PixelType type, bool window, Kgda_ObjectType object = KGDA_RASTER_OBJECT) {
  Record whole(kgda_BaseDataCreate(m.rows, m.cols, type, object, m.data, nullptr));
  if (!window) return whole;
  return Record(kgda_BaseDataDerived(whole.get(), kOffset, kOffset, kWindow, kWindow, nullptr));
}

void Ours(benchmark::State &state, const OpInfo *info, bool window, bool masked) {
  Scene &s = SceneFor(info->cvType);
  Record out = Wrap(s.destination, info->type, window);
  Record in =
      info->op == Op::Fill ? Wrap(s.value, info->type, false, KGDA_SCALAR_OBJECT) : Wrap(s.source, info->type, window);
  Record mask = Wrap(s.mask, KGDA_TYPE_U8, window);
  kernel_bench::Call call(out.get(), {in.get()}, masked ? mask.get() : nullptr);
  const Kgda_KernelFunction kernel = info->table()->rows[KGDA_RASTER_OBJECT][info->type].kernel;
  kernel_bench::TimeKernel(state, kernel, call);
  const int64_t side = window ? kWindow : kSide;
  state.SetItemsProcessed(state.iterations() * side * side);
}

void Peer(benchmark::State &state, const OpInfo *info, bool window, bool masked) {
  cv::setNumThreads(1);
  Scene &s = SceneFor(info->cvType);
  const cv::Rect part = window ? cv::Rect(kOffset, kOffset, kWindow, kWindow) : cv::Rect(0, 0, kSide, kSide);
  cv::Mat source = s.source(part), destination = s.destination(part);
  cv::Mat mask = masked ? s.mask(part) : cv::Mat();
  for (auto _ : state) {
    switch (info->op) {
      case Op::Neg: cv::subtract(cv::Scalar::all(0), source, destination, mask); break;
      case Op::Copy: source.copyTo(destination, mask); break;
      case Op::Fill: destination.setTo(cv::Scalar::all(3), mask); break;
      case Op::BitNeg: cv::bitwise_not(source, destination, mask); break;
    }
    benchmark::ClobberMemory();
  }
  const int64_t side = window ? kWindow : kSide;
  state.SetItemsProcessed(state.iterations() * side * side);
}

}  // namespace

int main(int argc, char **argv) {
  for (const OpInfo &info : kOps) {
    for (bool window : {false, true}) {
      for (bool masked : {false, true}) {
        const std::string base =
            std::string(info.name) + (window ? "/window4096" : "/raster8192") + (masked ? "/masked" : "/unmasked");
        kernel_bench::RegisterPair(base, Ours, Peer, &info, window, masked);
      }
    }
  }
  return kernel_bench::RunRegistered(argc, argv);
}
