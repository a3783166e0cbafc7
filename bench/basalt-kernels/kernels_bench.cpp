// Lines converted by the converter table against the same lines converted
// by a peer. The peers' rules differ from ours (their rounding, and no
// modulus for a complex source), so only the times compare.
#include "kgda_convert.h"

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Times entries of the converter table against GDAL, OpenCV and memcpy on one line of packed
// elements. main walks kPairs and registers an ours/peer couple for each comparison, handing the
// benchmark a pointer to the table row that names the types and sizes. Conversion runs build their
// own source and destination lines from that row before the timed loop, while the plain f32 copy
// runs share buffers kept per length. Throughput is reported in elements, not bytes.
struct PairInfo {
  const char *name;
  Kgda_PixelType source, destination;
  GDALDataType gdalSource, gdalDestination;
  int cvSource, cvDestination;  // -1: no single-call OpenCV peer
  // Bytes per element. They size the buffers and also serve as GDAL's strides, so they must agree
  // with the types in the same row.
  int sourceSize, destinationSize;
};

const PairInfo kPairs[] = {
    {"u8_f64", KGDA_TYPE_U8, KGDA_TYPE_F64, GDT_Byte, GDT_Float64, CV_8U, CV_64F, 1, 8},
    {"f64_u8", KGDA_TYPE_F64, KGDA_TYPE_U8, GDT_Float64, GDT_Byte, CV_64F, CV_8U, 8, 1},
    {"s16_f32", KGDA_TYPE_S16, KGDA_TYPE_F32, GDT_Int16, GDT_Float32, CV_16S, CV_32F, 2, 4},
    {"c64_u8", KGDA_TYPE_C64, KGDA_TYPE_U8, GDT_CFloat32, GDT_Byte, -1, -1, 8, 1},
};

// A source line with values spread over and beyond the destination's range.
std::vector<unsigned char> SourceLine(Kgda_PixelType type, int64_t n, int size) {
  std::vector<unsigned char> line(static_cast<size_t>(n) * size);
  for (int64_t i = 0; i < n; ++i) {
    unsigned char *p = &line[static_cast<size_t>(i) * size];
    // Steps through all multiples of 0.75 from -100 to 349.25 and repeats after 600 elements, so a
    // u8 destination meets values below 0 and above 255. For example, i = 1 gives 37 * 0.75 - 100
    // = -72.25.
    const double x = static_cast<double>((i * 37) % 600) * 0.75 - 100.0;
    switch (type) {
      case KGDA_TYPE_U8: {
        uint8_t v = static_cast<uint8_t>(i * 31);
        std::memcpy(p, &v, 1);
        break;
      }
      case KGDA_TYPE_S16: {
        // Wraps around the 16-bit range: i = 250 gives 32750, i = 251 gives 32881, stored as
        // -32655.
        int16_t v = static_cast<int16_t>(i * 131);
        std::memcpy(p, &v, 2);
        break;
      }
      case KGDA_TYPE_F64: std::memcpy(p, &x, 8); break;
      // Writes 8 bytes, a real part and an imaginary part of half its value, so a type that lands
      // here needs a sourceSize of 8.
      default: {
        float v[2] = {static_cast<float>(x), static_cast<float>(x * 0.5)};
        std::memcpy(p, v, 8);
        break;
      }
    }
  }
  return line;
}

enum class Peer { Gdal, OpenCv };

void ConvertOurs(benchmark::State &state, const PairInfo *pair) {
  const int64_t n = state.range(0);
  const auto source = SourceLine(pair->source, n, pair->sourceSize);
  std::vector<unsigned char> destination(static_cast<size_t>(n) * pair->destinationSize);
  // Looked up before the loop, so that only the conversion itself is timed.
  const Kgda_ConvertFunction convert = kmsc_AddressOf_kgda_Convert()[pair->source][pair->destination];
  for (auto _ : state) {
    convert(source.data(), destination.data(), static_cast<int>(n));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void ConvertPeer(benchmark::State &state, const PairInfo *pair, Peer peer) {
  const int64_t n = state.range(0);
  const auto source = SourceLine(pair->source, n, pair->sourceSize);
  std::vector<unsigned char> destination(static_cast<size_t>(n) * pair->destinationSize);
  if (peer == Peer::Gdal) {
    for (auto _ : state) {
      GDALCopyWords(source.data(), pair->gdalSource, pair->sourceSize, destination.data(), pair->gdalDestination,
                    pair->destinationSize, static_cast<int>(n));
      benchmark::ClobberMemory();
    }
  } else {
    // The Mat is only a header over the vector's memory. Its constructor takes a non-const
    // pointer, hence the cast, but the source is only read.
    const cv::Mat from(1, static_cast<int>(n), pair->cvSource, const_cast<unsigned char *>(source.data()));
    cv::Mat to(1, static_cast<int>(n), pair->cvDestination, destination.data());
    for (auto _ : state) {
      // The destination already has this size and type, so convertTo writes into the vector's
      // memory and allocates nothing while timed.
      from.convertTo(to, pair->cvDestination);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The copy pair works on one source and one destination per size, shared
// by both sides, so that neither side gets better aligned or better placed
// memory than the other; each side's warm-up run touches them alike.
struct CopyBuffers {
  std::vector<float> source, destination;
};
CopyBuffers &CopyBuffersOf(int64_t n) {
  static std::map<int64_t, CopyBuffers> buffers;
  // References into a std::map stay valid when other lengths are added later.
  CopyBuffers &b = buffers[n];
  if (b.source.empty()) {
    b.source.assign(static_cast<size_t>(n), 1.25f);
    b.destination.assign(static_cast<size_t>(n), 0.0f);
  }
  return b;
}

void CopyOurs(benchmark::State &state) {
  const int64_t n = state.range(0);
  CopyBuffers &b = CopyBuffersOf(n);
  const Kgda_ConvertFunction copy = kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F32][KGDA_TYPE_F32];
  for (auto _ : state) {
    copy(b.source.data(), b.destination.data(), static_cast<int>(n));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void CopyPeer(benchmark::State &state) {
  const int64_t n = state.range(0);
  CopyBuffers &b = CopyBuffersOf(n);
  for (auto _ : state) {
    std::memcpy(b.destination.data(), b.source.data(), static_cast<size_t>(n) * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Gives five lengths: 4096, 32768, 262144, 2097152 and 16777216 elements.
void Sizes(benchmark::internal::Benchmark *b) { b->RangeMultiplier(8)->Range(4 << 10, 16 << 20); }

}  // namespace

int main(int argc, char **argv) {
  for (const PairInfo &pair : kPairs) {
    const std::string base = std::string("convert_") + pair.name;
    Sizes(benchmark::RegisterBenchmark((base + "/vs_gdal/ours").c_str(), ConvertOurs, &pair));
    Sizes(benchmark::RegisterBenchmark((base + "/vs_gdal/peer").c_str(), ConvertPeer, &pair, Peer::Gdal));
    // CV_8U is 0, so the test has to be against negative values; c64_u8 with its -1 gets the GDAL
    // couple only.
    if (pair.cvSource >= 0) {
      Sizes(benchmark::RegisterBenchmark((base + "/vs_opencv/ours").c_str(), ConvertOurs, &pair));
      Sizes(benchmark::RegisterBenchmark((base + "/vs_opencv/peer").c_str(), ConvertPeer, &pair, Peer::OpenCv));
    }
  }
  Sizes(benchmark::RegisterBenchmark("copy_f32/vs_memcpy/ours", CopyOurs));
  Sizes(benchmark::RegisterBenchmark("copy_f32/vs_memcpy/peer", CopyPeer));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
