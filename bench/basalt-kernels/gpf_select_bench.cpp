// The if-or and the incremental fill on a 4096 x 4096 raster, one thread
// each side, as "<case>/ours" and "<case>/peer" pairs (bench/run-all prints
// their ratios):
//   ifor_u8, ifor_f32  GpfIfOr (a u8 condition, true and false values),
//                      against OpenCV: a copy of the false value into the
//                      destination, then Mat::copyTo of the true value
//                      with the condition as mask;
//   incfill_f32        GpfIncFill (s + a * row + b * column) on f32,
//                      against a plain loop forming the same value per
//                      element (the row part once per row, in double).
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_gpf_select.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace {

constexpr int kSide = 4096;

using kernel_bench::Record;

Record Wrap(const cv::Mat &m, Kgda_PixelType type, Kgda_ObjectType object = KGDA_RASTER_OBJECT) {
  return Record(kgda_BaseDataCreate(m.rows, m.cols, type, object, m.data, nullptr));
}

// ---- If-or ----

struct IfOrImages {
  cv::Mat condition, yes, no, out;
  explicit IfOrImages(int cvType) {
    condition.create(kSide, kSide, CV_8U);
    cv::randu(condition, 0, 2);
    yes.create(kSide, kSide, cvType);
    no.create(kSide, kSide, cvType);
    cv::randu(yes, 0, 100);
    cv::randu(no, 100, 200);
    out.create(kSide, kSide, cvType);
    out.setTo(0);
  }
};

IfOrImages &ImagesOf(int cvType) {
  static IfOrImages u8(CV_8U);
  static IfOrImages f32(CV_32F);
  return cvType == CV_8U ? u8 : f32;
}

template <int kCvType, Kgda_PixelType kType>
void IfOrOurs(benchmark::State &state) {
  IfOrImages &im = ImagesOf(kCvType);
  Record condition = Wrap(im.condition, KGDA_TYPE_U8);
  Record yes = Wrap(im.yes, kType);
  Record no = Wrap(im.no, kType);
  Record out = Wrap(im.out, kType);
  kernel_bench::Call call(out.get(), {condition.get(), yes.get(), no.get()});
  kernel_bench::TimeKernel(state, kmsc_AddressOf_kgda_GpfIfOr()->rows[KGDA_RASTER_OBJECT][kType].kernel, call);
}

template <int kCvType>
void IfOrPeer(benchmark::State &state) {
  IfOrImages &im = ImagesOf(kCvType);
  for (auto _ : state) {
    im.no.copyTo(im.out);
    im.yes.copyTo(im.out, im.condition);
    benchmark::ClobberMemory();
  }
}

// ---- Incremental fill ----

struct RampValues {
  float s = 0.5f, a = 3.25f, b = -0.125f;
  cv::Mat out{kSide, kSide, CV_32F, cv::Scalar(0)};
  cv::Mat sm{1, 1, CV_32F, cv::Scalar(s)}, am{1, 1, CV_32F, cv::Scalar(a)}, bm{1, 1, CV_32F, cv::Scalar(b)};
};

RampValues &Ramp() {
  static RampValues ramp;
  return ramp;
}

void IncFillOurs(benchmark::State &state) {
  RampValues &r = Ramp();
  Record s = Wrap(r.sm, KGDA_TYPE_F32, KGDA_SCALAR_OBJECT);
  Record a = Wrap(r.am, KGDA_TYPE_F32, KGDA_SCALAR_OBJECT);
  Record b = Wrap(r.bm, KGDA_TYPE_F32, KGDA_SCALAR_OBJECT);
  Record out = Wrap(r.out, KGDA_TYPE_F32);
  kernel_bench::Call call(out.get(), {s.get(), a.get(), b.get()});
  kernel_bench::TimeKernel(state, kmsc_AddressOf_kgda_GpfIncFill()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_F32].kernel,
                           call);
}

KERNEL_BENCH_PEER_CLONES void IncFillPeer(benchmark::State &state) {
  RampValues &r = Ramp();
  for (auto _ : state) {
    for (int row = 0; row < kSide; ++row) {
      const double line = double(r.s) + double(r.a) * row;
      const double step = r.b;
      float *d = r.out.ptr<float>(row);
      for (int c = 0; c < kSide; ++c) d[c] = static_cast<float>(line + step * c);
    }
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char **argv) {
  kernel_bench::RegisterPair("ifor_u8", IfOrOurs<CV_8U, KGDA_TYPE_U8>, IfOrPeer<CV_8U>);
  kernel_bench::RegisterPair("ifor_f32", IfOrOurs<CV_32F, KGDA_TYPE_F32>, IfOrPeer<CV_32F>);
  kernel_bench::RegisterPair("incfill_f32", IncFillOurs, IncFillPeer);
  return kernel_bench::RunRegistered(argc, argv);
}
