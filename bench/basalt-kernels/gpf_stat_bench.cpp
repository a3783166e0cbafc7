// The statistics across arguments on a 4096 x 4096 raster with 8 argument
// images, one thread each side, as "<case>/ours" and "<case>/peer" pairs
// (bench/run-all prints their ratios):
//   mean_u8   GpfMean on u8 into f64, against cv::accumulate of each image
//             into a zeroed f64 image followed by a scale by 1/8;
//   sdevi_f32 GpfSdevi on f32 into f64, against a two-pass loop, row by row:
//             the means of the row from all images, then the squared
//             deviations, then the root;
//   rank_u8   GpfRank on u8 (rank of input 3) into s32, against a loop that
//             copies the pixel's 8 values, sorts them with std::sort and
//             takes the place of the first value equal to input 3.
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_gpf_stat.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr int kArguments = 8;
constexpr int kRanked = 3;

using kernel_bench::Record;

struct Images {
  cv::Mat in[kArguments];
  cv::Mat out;
  Images(int cvType, int outType, double lo, double hi) {
    for (cv::Mat &m : in) {
      m.create(kSide, kSide, cvType);
      cv::randu(m, lo, hi);
    }
    out.create(kSide, kSide, outType);
    out.setTo(0);
  }
};

Record Wrap(const cv::Mat &m, Kgda_PixelType type, Kgda_ObjectType object = KGDA_RASTER_OBJECT) {
  return Record(kgda_BaseDataCreate(m.rows, m.cols, type, object, m.data, nullptr));
}

// ---- Mean ----

Images &MeanImages() {
  static Images images(CV_8U, CV_64F, 0, 256);
  return images;
}

void MeanOurs(benchmark::State &state) {
  Images &im = MeanImages();
  std::vector<Record> records;
  std::vector<Kgda_BaseData *> in;
  for (const cv::Mat &m : im.in) {
    records.push_back(Wrap(m, KGDA_TYPE_U8));
    in.push_back(records.back().get());
  }
  Record out = Wrap(im.out, KGDA_TYPE_F64);
  kernel_bench::Call call(out.get(), in);
  kernel_bench::TimeKernel(state, kmsc_AddressOf_kgda_GpfMean()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel, call);
}

void MeanPeer(benchmark::State &state) {
  Images &im = MeanImages();
  for (auto _ : state) {
    im.out.setTo(0);
    for (const cv::Mat &m : im.in) cv::accumulate(m, im.out);
    im.out.convertTo(im.out, CV_64F, 1.0 / kArguments);
    benchmark::ClobberMemory();
  }
}

// ---- Standard deviation ----

Images &SdeviImages() {
  static Images images(CV_32F, CV_64F, -100, 100);
  return images;
}

void SdeviOurs(benchmark::State &state) {
  Images &im = SdeviImages();
  std::vector<Record> records;
  std::vector<Kgda_BaseData *> in;
  for (const cv::Mat &m : im.in) {
    records.push_back(Wrap(m, KGDA_TYPE_F32));
    in.push_back(records.back().get());
  }
  Record out = Wrap(im.out, KGDA_TYPE_F64);
  kernel_bench::Call call(out.get(), in);
  kernel_bench::TimeKernel(state, kmsc_AddressOf_kgda_GpfSdevi()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_F32].kernel, call);
}

KERNEL_BENCH_PEER_CLONES void SdeviPeer(benchmark::State &state) {
  Images &im = SdeviImages();
  std::vector<double> mean(kSide);
  for (auto _ : state) {
    for (int r = 0; r < kSide; ++r) {
      const float *a[kArguments];
      for (int i = 0; i < kArguments; ++i) a[i] = im.in[i].ptr<float>(r);
      double *d = im.out.ptr<double>(r);
      for (int k = 0; k < kSide; ++k) mean[k] = a[0][k];
      for (int i = 1; i < kArguments; ++i)
        for (int k = 0; k < kSide; ++k) mean[k] += a[i][k];
      for (int k = 0; k < kSide; ++k) mean[k] /= kArguments;
      for (int k = 0; k < kSide; ++k) d[k] = 0;
      for (int i = 0; i < kArguments; ++i)
        for (int k = 0; k < kSide; ++k) {
          const double e = a[i][k] - mean[k];
          d[k] += e * e;
        }
      for (int k = 0; k < kSide; ++k) d[k] = std::sqrt(d[k] / (kArguments - 1));
    }
    benchmark::ClobberMemory();
  }
}

// ---- Rank ----

Images &RankImages() {
  static Images images(CV_8U, CV_32S, 0, 256);
  return images;
}

void RankOurs(benchmark::State &state) {
  Images &im = RankImages();
  cv::Mat values(1, kArguments, CV_8U), order(1, kArguments, CV_32S), e(1, 1, CV_32S);
  e.at<int32_t>(0, 0) = kRanked;
  Record workValues = Wrap(values, KGDA_TYPE_U8);
  Record workOrder = Wrap(order, KGDA_TYPE_S32);
  Record parameter = Wrap(e, KGDA_TYPE_S32, KGDA_SCALAR_OBJECT);
  std::vector<Record> records;
  std::vector<Kgda_BaseData *> in = {workValues.get(), workOrder.get(), parameter.get()};
  for (const cv::Mat &m : im.in) {
    records.push_back(Wrap(m, KGDA_TYPE_U8));
    in.push_back(records.back().get());
  }
  Record out = Wrap(im.out, KGDA_TYPE_S32);
  kernel_bench::Call call(out.get(), in);
  kernel_bench::TimeKernel(state, kmsc_AddressOf_kgda_GpfRank()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel, call);
}

KERNEL_BENCH_PEER_CLONES void RankPeer(benchmark::State &state) {
  Images &im = RankImages();
  for (auto _ : state) {
    for (int r = 0; r < kSide; ++r) {
      const uint8_t *a[kArguments];
      for (int i = 0; i < kArguments; ++i) a[i] = im.in[i].ptr<uint8_t>(r);
      int32_t *d = im.out.ptr<int32_t>(r);
      for (int k = 0; k < kSide; ++k) {
        uint8_t v[kArguments];
        for (int i = 0; i < kArguments; ++i) v[i] = a[i][k];
        std::sort(v, v + kArguments);
        d[k] = static_cast<int32_t>(std::lower_bound(v, v + kArguments, a[kRanked][k]) - v);
      }
    }
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char **argv) {
  kernel_bench::RegisterPair("mean_u8", MeanOurs, MeanPeer);
  kernel_bench::RegisterPair("sdevi_f32", SdeviOurs, SdeviPeer);
  kernel_bench::RegisterPair("rank_u8", RankOurs, RankPeer);
  return kernel_bench::RunRegistered(argc, argv);
}
