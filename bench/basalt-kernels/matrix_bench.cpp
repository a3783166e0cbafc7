// The matrix operators against their peers, one thread each. Every case is a
// pair "<case>/ours" and "<case>/peer" (bench/run-all prints their ratios):
//   trraster_f32_6      MaoMatrixTrRaster of 6 f32 raster layers of
//                       4096 x 4096 by a 6 x 6 matrix, against OpenCV's
//                       cv::transform of one 6-channel image of the same size
//                       (the same values, held pixel by pixel);
//   matmul_f64_512      MaoMatrixMul of two 512 x 512 f64 matrices against a
//                       plain triple loop with the same order of terms (per
//                       element the terms k = 0, 1, ... summed in double),
//                       walking A down its columns as the kernel does;
//   matmul_f64_512_eigen the same product against Eigen's (which may sum in
//                       another order; for information).
// The plain loop is compiled with the kernel's own options (see
// CMakeLists.txt).
#include "kernel_bench_support.h"
#include "kgda.h"
#include "kgda_mao_matrix.h"

#include <benchmark/benchmark.h>
#include <Eigen/Dense>
#include <opencv2/core.hpp>

#include <cstring>
#include <random>
#include <vector>

namespace {

using kernel_bench::Record;

constexpr int kSide = 4096;
constexpr int kLayers = 6;
constexpr int kOrder = 512;

Record Create(int32_t rows, int32_t columns, Kgda_PixelType type, Kgda_ObjectType object) {
  Kerr_ErrorReport *err = nullptr;
  Record r(kgda_BaseDataCreate(rows, columns, type, object, nullptr, &err));
  kerr_DeleteErrorReportEx(&err);
  return r;
}

// ---- The transform across layers ----

struct TransformScene {
  std::vector<Record> in, out;
  Record matrix;
  cv::Mat pixels, transformed, m;
  TransformScene() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    matrix = Create(kLayers, kLayers, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT);
    m.create(kLayers, kLayers, CV_32F);
    for (int i = 0; i < kLayers; ++i)
      for (int l = 0; l < kLayers; ++l) {
        const float v = u(rng);
        std::memcpy(matrix->data + ptrdiff_t{l} * matrix->pitch + ptrdiff_t{i} * 4, &v, 4);
        m.at<float>(i, l) = v;
      }
    pixels.create(kSide, kSide, CV_32FC(kLayers));
    for (int l = 0; l < kLayers; ++l) {
      in.push_back(Create(kSide, kSide, KGDA_TYPE_F32, KGDA_RASTER_OBJECT));
      out.push_back(Create(kSide, kSide, KGDA_TYPE_F32, KGDA_RASTER_OBJECT));
    }
    for (int r = 0; r < kSide; ++r) {
      float *p = pixels.ptr<float>(r);
      for (int c = 0; c < kSide; ++c)
        for (int l = 0; l < kLayers; ++l) {
          const float v = u(rng);
          p[c * kLayers + l] = v;
          std::memcpy(in[l]->data + int64_t(r) * in[l]->pitch + ptrdiff_t{c} * 4, &v, 4);
        }
    }
    transformed.create(kSide, kSide, CV_32FC(kLayers));
  }
};

TransformScene &Transform() {
  static TransformScene scene;
  return scene;
}

void TrRasterOurs(benchmark::State &state) {
  TransformScene &s = Transform();
  std::vector<Kgda_BaseData *> in, out;
  for (int l = 0; l < kLayers; ++l) {
    in.push_back(s.in[l].get());
    out.push_back(s.out[l].get());
  }
  Kgda_BaseData *matrix = s.matrix.get();
  Kgda_BaseDataStack sm{1, 1, &matrix, nullptr}, sr{kLayers, 1, in.data(), nullptr},
      destination{kLayers, 1, out.data(), nullptr};
  Kgda_BaseDataStack *stacks[2] = {&sm, &sr};
  Kgda_BaseDataStackArray args{2, stacks, nullptr};
  const Kgda_KernelFunction kernel =
      kmsc_AddressOf_kgda_MaoMatrixTrRaster()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_F32].kernel;
  kernel_bench::TimeKernel(state, kernel, &destination, &args);
}

void TrRasterPeer(benchmark::State &state) {
  TransformScene &s = Transform();
  for (auto _ : state) {
    cv::transform(s.pixels, s.transformed, s.m);
    benchmark::ClobberMemory();
  }
}

// ---- The product ----

struct ProductScene {
  Record a, b, c;
  std::vector<double> pa, pb, pc;  // column by column
  Eigen::MatrixXd ea, eb, ec;
  ProductScene() : pa(size_t{kOrder} * kOrder), pb(size_t{kOrder} * kOrder), pc(size_t{kOrder} * kOrder) {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> u(-1, 1);
    a = Create(kOrder, kOrder, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
    b = Create(kOrder, kOrder, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
    c = Create(kOrder, kOrder, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
    for (double &v : pa) v = u(rng);
    for (double &v : pb) v = u(rng);
    std::memcpy(a->data, pa.data(), pa.size() * 8);
    std::memcpy(b->data, pb.data(), pb.size() * 8);
    ea = Eigen::Map<Eigen::MatrixXd>(pa.data(), kOrder, kOrder);
    eb = Eigen::Map<Eigen::MatrixXd>(pb.data(), kOrder, kOrder);
    ec.resize(kOrder, kOrder);
  }
};

ProductScene &Product() {
  static ProductScene scene;
  return scene;
}

void MatMulOurs(benchmark::State &state) {
  ProductScene &s = Product();
  kernel_bench::Call call(s.c.get(), {s.a.get(), s.b.get()});
  kernel_bench::TimeKernel(state, kmsc_AddressOf_kgda_MaoMatrixMul()->rows[KGDA_MATRIX_OBJECT][KGDA_TYPE_F64].kernel,
                           call);
}

// C(r, c) = sum over k of A(r, k) B(k, c), k in order, column-major: each
// column of C gathers the columns of A scaled by B(k, c), k = 0, 1, ..., so
// every element takes its terms in the same order as the dot-product form
// (the same bits) while A is read down its columns.
__attribute__((noinline)) KERNEL_BENCH_PEER_CLONES void PlainProduct(const double *a, const double *b, double *c,
                                                                     int n) {
  for (int j = 0; j < n; ++j) {
    double *__restrict out = c + int64_t(j) * n;
    for (int r = 0; r < n; ++r) out[r] = 0;
    for (int k = 0; k < n; ++k) {
      const double *__restrict column = a + int64_t(k) * n;
      const double factor = b[int64_t(j) * n + k];
      for (int r = 0; r < n; ++r) out[r] = out[r] + column[r] * factor;
    }
  }
}

void MatMulPeer(benchmark::State &state) {
  ProductScene &s = Product();
  for (auto _ : state) {
    PlainProduct(s.pa.data(), s.pb.data(), s.pc.data(), kOrder);
    benchmark::ClobberMemory();
  }
}

void MatMulEigen(benchmark::State &state) {
  ProductScene &s = Product();
  for (auto _ : state) {
    s.ec.noalias() = s.ea * s.eb;
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char **argv) {
  kernel_bench::RegisterPair("trraster_f32_6", TrRasterOurs, TrRasterPeer);
  kernel_bench::RegisterPair("matmul_f64_512", MatMulOurs, MatMulPeer);
  kernel_bench::RegisterPair("matmul_f64_512_eigen", MatMulOurs, MatMulEigen);
  return kernel_bench::RunRegistered(argc, argv);
}
