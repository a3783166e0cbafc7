// Polynomial transforms in f64 against GDAL's GCP polynomial transformer:
//   block_order<n>: kfga_PolyTransBlockCoords over a 4096 x 4096 window
//     (ours) against GDALGCPTransform over the same pixel positions row by
//     row (peer), and a plain per-pixel Horner loop over the same polynomial
//     into the same block (block_order<n>_naive/this against ours as base);
//   fit_order2_<n>: fitting forward and inverse order-2 polynomials to n
//     control points (two kfga_DerivePolyCoefs) against
//     GDALCreateGCPTransformer, which fits both directions.
// Both sides use the same control points; GDAL is a peer only.
#include "kfga_coordblock.h"
#include "kfga_polyeval.h"
#include "kfga_polynomial.h"
#include "kgda.h"

#include <benchmark/benchmark.h>
#include <gdal_alg.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Measures evaluating and fitting two-variable polynomials against GDAL. MakeControl samples Map
// at random pixels and stores the points both as library matrices and as a GDAL_GCP list, so both
// sides fit identical data. The block benchmarks fit once, then fill a coordinate block in the
// timed loop, one matrix per row with x and y interleaved; the fit benchmarks time the fitting
// itself. Register must run before the benchmarks are started, and it gives each function its
// order or point count, read back through range(0).
constexpr int kSide = 4096;

struct PolyDeleter {
  void operator()(Kfga_Polynomial *p) const { kfga_PolynomialDelete(p, nullptr); }
};
struct BlockDeleter {
  void operator()(Kfga_CoordBlock *b) const { kfga_CoordBlockDelete(b, nullptr); }
};
struct DataDeleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
using PolyPtr = std::unique_ptr<Kfga_Polynomial, PolyDeleter>;
using BlockPtr = std::unique_ptr<Kfga_CoordBlock, BlockDeleter>;
using DataPtr = std::unique_ptr<Kgda_BaseData, DataDeleter>;

// A smooth map of the pixel plane to map coordinates.
void Map(double col, double row, double *x, double *y) {
  *x = 500000.0 + 30.0 * col + 0.5 * row + 1e-4 * col * row + 2e-6 * col * col;
  *y = 4000000.0 - 30.0 * row + 0.25 * col + 3e-5 * row * row - 1e-9 * col * col * col;
}

// The same n points twice: point j is gcps[j] and also column j of the 2 x n matrices pixels and
// world.
struct Control {
  std::vector<GDAL_GCP> gcps;
  DataPtr pixels, world;
};

Control MakeControl(int n) {
  Control c;
  // A fixed seed gives every call with the same n the same points, so the block benchmarks all fit
  // the same 200.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, kSide);
  c.pixels.reset(kgda_BaseDataCreate(2, n, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, nullptr));
  c.world.reset(kgda_BaseDataCreate(2, n, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, nullptr));
  auto *p = reinterpret_cast<double *>(c.pixels->data);
  auto *w = reinterpret_cast<double *>(c.world->data);
  c.gcps.resize(size_t(n));
  for (ptrdiff_t j = 0; j < n; ++j) {
    const double col = u(rng), row = u(rng);
    double x, y;
    Map(col, row, &x, &y);
    // Point j takes elements 2j and 2j + 1, so point 3 sits at 6 and 7.
    p[2 * j] = col, p[2 * j + 1] = row, w[2 * j] = x, w[2 * j + 1] = y;
    GDAL_GCP &g = c.gcps[size_t(j)];
    // Clearing first leaves the height dfGCPZ at 0. The strings set next are literals, so these
    // records must not be passed to GDALDeinitGCPs, which would free them.
    std::memset(&g, 0, sizeof g);
    g.pszId = const_cast<char *>("");
    g.pszInfo = const_cast<char *>("");
    g.dfGCPPixel = col, g.dfGCPLine = row, g.dfGCPX = x, g.dfGCPY = y;
  }
  return c;
}

// The target comes first and the source second in the derive call, so this polynomial takes pixels
// to world coordinates.
PolyPtr Fit(const Control &c, int order) {
  PolyPtr p(kfga_BasePolynomialCreate(order, 2, 2, KGDA_TYPE_F64, nullptr));
  kfga_DerivePolyCoefs(c.world.get(), c.pixels.get(), p.get(), nullptr);
  return p;
}

void BlockOurs(benchmark::State &state) {
  const int order = int(state.range(0));
  Control c = MakeControl(200);
  PolyPtr p = Fit(c, order);
  BlockPtr block(kfga_BaseCoordBlockCreate(2, kSide, kSide, KGDA_TYPE_F64, nullptr));
  Kgda_Window w{kSide, kSide, 0, 0};
  for (auto _ : state) {
    Kfga_CoordBlock *b = kfga_PolyTransBlockCoords(&w, p.get(), block.get(), nullptr);
    if (!b) state.SkipWithError("kfga_PolyTransBlockCoords failed");
    benchmark::DoNotOptimize(block->matrices[kSide - 1]->data);
  }
  // One iteration covers 4096 * 4096 = 16,777,216 pixels.
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void BlockPeer(benchmark::State &state) {
  const int order = int(state.range(0));
  Control c = MakeControl(200);
  void *t = GDALCreateGCPTransformer(int(c.gcps.size()), c.gcps.data(), order, FALSE);
  if (!t) {
    state.SkipWithError("GDALCreateGCPTransformer failed");
    return;
  }
  BlockPtr block(kfga_BaseCoordBlockCreate(2, kSide, kSide, KGDA_TYPE_F64, nullptr));
  std::vector<double> x(kSide), y(kSide), z(kSide);
  std::vector<int> ok(kSide);
  for (auto _ : state) {
    for (int r = 0; r < kSide; ++r) {
      // GDALGCPTransform works in place, so after a row x and y hold map coordinates and the pixel
      // positions must be set again. This refill and the copy into the block are part of the
      // peer's time.
      for (int i = 0; i < kSide; ++i) x[size_t(i)] = i, y[size_t(i)] = r, z[size_t(i)] = 0;
      GDALGCPTransform(t, FALSE, kSide, x.data(), y.data(), z.data(), ok.data());
      auto *out = reinterpret_cast<double *>(block->matrices[r]->data);
      for (size_t i = 0; i < size_t{kSide}; ++i) out[2 * i] = x[i], out[2 * i + 1] = y[i];
    }
    benchmark::DoNotOptimize(block->matrices[kSide - 1]->data);
  }
  GDALDestroyGCPTransformer(t);
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

// Every pixel on its own: the terms of the polynomial summed with powers
// formed by Horner-like running products along each term's exponents.
void BlockNaive(benchmark::State &state) {
  const int order = int(state.range(0));
  Control c = MakeControl(200);
  PolyPtr p = Fit(c, order);
  BlockPtr block(kfga_BaseCoordBlockCreate(2, kSide, kSide, KGDA_TYPE_F64, nullptr));
  const int terms = p->termcount;
  const auto *m = reinterpret_cast<const double *>(p->polycoefmtx->data);
  const auto *v = reinterpret_cast<const double *>(p->polycoefvector->data);
  for (auto _ : state) {
    for (int r = 0; r < kSide; ++r) {
      auto *out = reinterpret_cast<double *>(block->matrices[r]->data);
      for (int col = 0; col < kSide; ++col) {
        // The constant term lives apart in polycoefvector, so the sums start from it and k starts
        // at 1. Term k then uses column k - 1 of polycoefmtx, for example elements 4 and 5 for k =
        // 3.
        double s0 = v[0], s1 = v[1];
        for (int k = 1; k < terms; ++k) {
          double t = 1.0;
          // Each power is built up from 1 by repeated multiplication: exponents 2 and 1 at col 3,
          // r 2 give 3 * 3 * 2 = 18. An exponent of 0 leaves t unchanged.
          for (int e = 0; e < p->exponentlist[k][0]; ++e) t *= col;
          for (int e = 0; e < p->exponentlist[k][1]; ++e) t *= r;
          s0 += m[2 * size_t(k - 1)] * t;
          s1 += m[2 * size_t(k - 1) + 1] * t;
        }
        out[2 * size_t(col)] = s0, out[2 * size_t(col) + 1] = s1;
      }
    }
    benchmark::DoNotOptimize(block->matrices[kSide - 1]->data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void FitOurs(benchmark::State &state) {
  Control c = MakeControl(int(state.range(0)));
  PolyPtr fwd(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  PolyPtr inv(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  for (auto _ : state) {
    kfga_DerivePolyCoefs(c.world.get(), c.pixels.get(), fwd.get(), nullptr);
    // Swapping the arguments gives the inverse fit. Both results go into objects made before the
    // loop, so their creation is not timed.
    kfga_DerivePolyCoefs(c.pixels.get(), c.world.get(), inv.get(), nullptr);
    benchmark::DoNotOptimize(fwd->polycoefmtx->data);
  }
}

void FitPeer(benchmark::State &state) {
  Control c = MakeControl(int(state.range(0)));
  for (auto _ : state) {
    // The transformer is created and destroyed in each iteration, so its allocation counts in this
    // time. The 2 is the polynomial order.
    void *t = GDALCreateGCPTransformer(int(c.gcps.size()), c.gcps.data(), 2, FALSE);
    if (!t) state.SkipWithError("GDALCreateGCPTransformer failed");
    benchmark::DoNotOptimize(t);
    GDALDestroyGCPTransformer(t);
  }
}

void Register() {
  for (int order = 1; order <= 3; ++order) {
    const std::string base = "block_order" + std::to_string(order);
    benchmark::RegisterBenchmark((base + "/ours").c_str(), BlockOurs)->Arg(order)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "/peer").c_str(), BlockPeer)->Arg(order)->Unit(benchmark::kMillisecond);
    // BlockOurs is registered again under a second name so that the naive loop has a base in its
    // own group. The library appends the argument, as in block_order2_naive/base/2.
    benchmark::RegisterBenchmark((base + "_naive/base").c_str(), BlockOurs)->Arg(order)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "_naive/this").c_str(), BlockNaive)->Arg(order)->Unit(benchmark::kMillisecond);
  }
  for (int n : {1000, 10000, 100000}) {
    const std::string base = "fit_order2_" + std::to_string(n);
    benchmark::RegisterBenchmark((base + "/ours").c_str(), FitOurs)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((base + "/peer").c_str(), FitPeer)->Arg(n)->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char **argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
