// Feature statistics kernels against OpenCV's whole-array reductions with
// the same mask, and the median against std::nth_element on a copy. The
// kernels form their sums in long double, the peers in double.
#include "../basalt-kernels/kernel_bench_support.h"
#include "ksta_feature.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

using kernel_bench::Record;

constexpr int32_t kSide = 4096;
constexpr int32_t kMedianSide = 1024;

// Fills a square layer row by row through the pitch, so padded rows work. The same seed yields the
// same pixels, which lets Ours and Peer each build their own copy. Any type but U8 is written as
// 4-byte floats, so only U8 and F32 may be passed.
Record Layer(int32_t side, Kgda_PixelType type, unsigned seed) {
  Record r(kgda_BaseDataCreate(side, side, type, KGDA_RASTER_OBJECT, nullptr, nullptr));
  std::mt19937 rng(seed);
  for (int32_t row = 0; row < side; ++row) {
    unsigned char *line = r->dataStart + int64_t(row) * r->pitch;
    for (int32_t c = 0; c < side; ++c) {
      if (type == KGDA_TYPE_U8) {
        line[c] = uint8_t(rng());
      } else {
        const float v = float(rng() % 100000) / 7.0f;
        std::memcpy(line + int64_t(c) * 4, &v, 4);
      }
    }
  }
  return r;
}
// Every other 4-pixel run let in.
Record MaskLayer(int32_t side) {
  Record r(kgda_BaseDataCreate(side, side, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr, nullptr));
  // Row 0 lets in columns 4 to 7, 12 to 15 and so on, row 1 columns 0 to 3, 8 to 11 and so on.
  // With a side divisible by 8, exactly half the pixels are in.
  for (int32_t row = 0; row < side; ++row)
    for (int32_t c = 0; c < side; ++c) r->dataStart[int64_t(row) * r->pitch + c] = ((c / 4 + row) % 2) ? 1 : 0;
  return r;
}
// Wraps the record's pixels without copying them, with the pitch as the row step, so the record
// must outlive the Mat.
cv::Mat View(const Record &r) {
  return cv::Mat(r->numrows, r->numcolumns, r->datatype == KGDA_TYPE_U8 ? CV_8UC1 : CV_32FC1, r->dataStart,
                 size_t(r->pitch));
}
// Two cells; as F64 they take the 16 bytes that Ours clears before each kernel call.
Record Result(Kgda_PixelType type) {
  return Record(kgda_BaseDataCreate(1, 2, type, KGDA_RASTER_OBJECT, nullptr, nullptr));
}

// The order must match the families array in main, whose index is cast to this type.
enum Family { kTotal, kMaxMin, kSdeviation };

// Each kernel is looked up in a table indexed by pixel type, with separate tables for the masked
// and unmasked forms. The layer, mask and result cells are made once, ahead of the timed loop.
void Ours(benchmark::State &state, Family family, Kgda_PixelType type, bool masked) {
  // Without a mask the second Record stays null, and only the masked branches use it.
  Record layer = Layer(kSide, type, 1), mask = masked ? MaskLayer(kSide) : nullptr;
  Record a = Result(KGDA_TYPE_F64), b = Result(KGDA_TYPE_F64), hi = Result(type), lo = Result(type);
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    double count = 0;
    std::memset(a->dataStart, 0, 16);
    std::memset(b->dataStart, 0, 16);
    std::memcpy(hi->dataStart, layer->dataStart, size_t(layer->numbytes));
    std::memcpy(lo->dataStart, layer->dataStart, size_t(layer->numbytes));
    switch (family) {
      case kTotal:
        if (masked) kmsc_AddressOf_ksta_AoiFeatBaseDataTotal()[type](layer.get(), a.get(), mask.get(), &count, &err);
        else kmsc_AddressOf_ksta_FeatureBaseDataTotal()[type](layer.get(), a.get(), &err);
        break;
      case kMaxMin:
        if (masked)
          kmsc_AddressOf_ksta_AoiFeatBaseDataMaxMin()[type](layer.get(), hi.get(), lo.get(), mask.get(), &err);
        else kmsc_AddressOf_ksta_FeatureBaseDataMaxMin()[type](layer.get(), hi.get(), lo.get(), &err);
        break;
      case kSdeviation:
        if (masked)
          kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation()[type](layer.get(), a.get(), b.get(), mask.get(), &count,
                                                                &err);
        else kmsc_AddressOf_ksta_FeatureBaseDataSdeviation()[type](layer.get(), a.get(), b.get(), &err);
        break;
    }
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
}

void Peer(benchmark::State &state, Family family, Kgda_PixelType type, bool masked) {
  Record layer = Layer(kSide, type, 1), mask = masked ? MaskLayer(kSide) : nullptr;
  const cv::Mat m = View(layer);
  // An empty Mat means no mask to minMaxLoc and meanStdDev, so only the total needs two branches.
  const cv::Mat k = masked ? View(mask) : cv::Mat();
  for (auto _ : state) {
    switch (family) {
      case kTotal: {
        // cv::sum takes no mask; the masked peer is cv::mean times the count.
        if (masked) {
          cv::Scalar mean = cv::mean(m, k);
          benchmark::DoNotOptimize(mean);
        } else {
          cv::Scalar s = cv::sum(m);
          benchmark::DoNotOptimize(s);
        }
        break;
      }
      case kMaxMin: {
        double lo = 0, hi = 0;
        cv::minMaxLoc(m, &lo, &hi, nullptr, nullptr, k);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
        break;
      }
      case kSdeviation: {
        cv::Scalar mean, sd;
        cv::meanStdDev(m, mean, sd, k);
        benchmark::DoNotOptimize(sd);
        break;
      }
    }
    benchmark::ClobberMemory();
  }
}

void MedianOurs(benchmark::State &state, Kgda_PixelType type) {
  Record layer = Layer(kMedianSide, type, 2), out = Result(type);
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian()[type](layer.get(), out.get(), &err);
    if (err) {
      state.SkipWithError("the kernel failed");
      kerr_DeleteErrorReportEx(&err);
      break;
    }
    benchmark::ClobberMemory();
  }
}
template <class V>
void MedianPeer(benchmark::State &state, Kgda_PixelType type) {
  Record layer = Layer(kMedianSide, type, 2);
  // Reads all rows as one run, which requires rows without padding: the pitch must equal 1024 *
  // sizeof(V), 4096 bytes for float. V must be the C++ type that matches the pixel type.
  const V *begin = reinterpret_cast<const V *>(layer->dataStart);
  const size_t n = size_t(layer->numelements);
  for (auto _ : state) {
    // nth_element reorders its input, so each pass needs a fresh copy, and making it is part of
    // the timing.
    std::vector<V> copy(begin, begin + n);
    // For an even n this picks the upper of the two middle values: with 4 elements, index 2, the
    // third smallest.
    std::nth_element(copy.begin(), copy.begin() + n / 2, copy.end());
    benchmark::DoNotOptimize(copy[n / 2]);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const char *families[] = {"Total", "MaxMin", "Sdeviation"};
  for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_F32})
    for (int f = 0; f < 3; ++f)
      for (bool masked : {false, true}) {
        // For example, f = 1 with F32 and a mask gives "MaxMin/f32/masked".
        const std::string base =
            std::string(families[f]) + (type == KGDA_TYPE_U8 ? "/u8" : "/f32") + (masked ? "/masked" : "/unmasked");
        // Captures by value, since the functions run after the loop variables are gone.
        kernel_bench::RegisterPair(
            base, [=](benchmark::State &s) { Ours(s, Family(f), type, masked); },
            [=](benchmark::State &s) { Peer(s, Family(f), type, masked); });
      }
  kernel_bench::RegisterPair(
      "ComparedMedian/u8", [](benchmark::State &s) { MedianOurs(s, KGDA_TYPE_U8); },
      [](benchmark::State &s) { MedianPeer<uint8_t>(s, KGDA_TYPE_U8); });
  kernel_bench::RegisterPair(
      "ComparedMedian/f32", [](benchmark::State &s) { MedianOurs(s, KGDA_TYPE_F32); },
      [](benchmark::State &s) { MedianPeer<float>(s, KGDA_TYPE_F32); });
  return kernel_bench::RunRegistered(argc, argv);
}
