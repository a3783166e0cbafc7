// The RGB to IHS conversion against OpenCV, on the same image content, one
// thread each, as the pair "rgb_to_ihs_u8/4096/ours" and ".../peer"
// (bench/run-all prints the ratio):
//   ours  GpfRgbToIhs (code 100) on three u8 layers of 4096 x 4096 with
//         full-scale values 255, into three f64 layers (intensity, hue,
//         saturation);
//   peer  cv::cvtColor RGB to HLS on the same pixels as one interleaved
//         three-channel f32 image in 0..1, into a three-channel f32 image
//         (the peer's nearest conversion: the same double hexcone, a
//         different hue origin).
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_colour.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

namespace {

constexpr int kSide = 4096;

using kernel_bench::Record;

struct Scene {
  cv::Mat red, green, blue;      // u8 planes
  cv::Mat interleaved, peerOut;  // f32, three channels
  cv::Mat out[3];                // f64 planes
  Scene() {
    for (cv::Mat *m : {&red, &green, &blue}) {
      m->create(kSide, kSide, CV_8U);
      cv::randu(*m, 0, 256);
    }
    cv::Mat planes[3];
    red.convertTo(planes[0], CV_32F, 1.0 / 255.0);
    green.convertTo(planes[1], CV_32F, 1.0 / 255.0);
    blue.convertTo(planes[2], CV_32F, 1.0 / 255.0);
    cv::merge(planes, 3, interleaved);
    peerOut.create(kSide, kSide, CV_32FC3);
    for (cv::Mat &o : out) o.create(kSide, kSide, CV_64F);
  }
};

Scene &TheScene() {
  static std::unique_ptr<Scene> scene = std::make_unique<Scene>();
  return *scene;
}

Record Wrap(const cv::Mat &m, Kgda_PixelType type) {
  return Record(kgda_BaseDataCreate(m.rows, m.cols, type, KGDA_RASTER_OBJECT, m.data, nullptr));
}

void Ours(benchmark::State &state) {
  Scene &s = TheScene();
  double full = 255.0;
  Record scale = Record(kgda_BaseDataCreate(1, 1, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, &full, nullptr));
  Record red = Wrap(s.red, KGDA_TYPE_U8), green = Wrap(s.green, KGDA_TYPE_U8), blue = Wrap(s.blue, KGDA_TYPE_U8);
  Record out[3] = {Wrap(s.out[0], KGDA_TYPE_F64), Wrap(s.out[1], KGDA_TYPE_F64), Wrap(s.out[2], KGDA_TYPE_F64)};
  Kgda_BaseData *scaleLayers[3] = {scale.get(), scale.get(), scale.get()};
  Kgda_BaseData *colourLayers[3] = {red.get(), green.get(), blue.get()};
  Kgda_BaseData *outLayers[3] = {out[0].get(), out[1].get(), out[2].get()};
  Kgda_BaseDataStack scaleStack{3, 1, scaleLayers, nullptr}, colourStack{3, 1, colourLayers, nullptr};
  Kgda_BaseDataStack destination{3, 1, outLayers, nullptr};
  Kgda_BaseDataStack *stacks[2] = {&scaleStack, &colourStack};
  Kgda_BaseDataStackArray args{2, stacks, nullptr};
  const Kgda_KernelFunction kernel = kmsc_AddressOf_kgda_GpfRgbToIhs()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel;
  kernel_bench::TimeKernel(state, kernel, &destination, &args);
}

void Peer(benchmark::State &state) {
  Scene &s = TheScene();
  for (auto _ : state) {
    cv::cvtColor(s.interleaved, s.peerOut, cv::COLOR_RGB2HLS);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char **argv) {
  cv::setNumThreads(1);
  kernel_bench::RegisterPair("rgb_to_ihs_u8/4096", Ours, Peer);
  return kernel_bench::RunRegistered(argc, argv);
}
