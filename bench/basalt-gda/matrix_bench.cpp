// kgda_MatrixDivide in f64 against LAPACK's dgesv on the same random,
// diagonally dominant n x n system with one right-hand side, for n = 8, 64
// and 256. Each iteration of both sides solves from the original matrix
// (dgesv overwrites its inputs, so its copies are restored first; the
// restore is a memcpy of the inputs and is timed on that side only).
#include "kgda.h"
#include "kgda_operator.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b, const int *ldb,
                       int *info);

namespace {

struct Deleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
using BaseDataPtr = std::unique_ptr<Kgda_BaseData, Deleter>;

struct System {
  int n;
  std::vector<double> a, b;  // column by column
  explicit System(int size) : n(size), a(std::size_t(size) * size), b(size) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) a[std::size_t(c) * n + r] = value(random) + (r == c ? 2.0 * n : 0.0);
    for (double &v : b) v = value(random);
  }
};

void DivideOurs(benchmark::State &state, int n) {
  System s(n);
  BaseDataPtr a(kgda_BaseDataCreate(s.n, s.n, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, s.a.data(), nullptr));
  BaseDataPtr b(kgda_BaseDataCreate(s.n, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, s.b.data(), nullptr));
  BaseDataPtr x(kgda_BaseDataCreate(s.n, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, nullptr));
  if (!a || !b || !x) return state.SkipWithError("no memory for the arrays");
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    kgda_MatrixDivide(a.get(), x.get(), b.get(), &err);
    if (err) {
      kerr_DeleteErrorReportEx(&err);
      return state.SkipWithError("kgda_MatrixDivide failed");
    }
    benchmark::DoNotOptimize(x->data);
    benchmark::ClobberMemory();
  }
}

void DividePeer(benchmark::State &state, int n) {
  System s(n);
  std::vector<double> a(s.a.size()), b(s.b.size());
  std::vector<int> pivots(s.n);
  const int one = 1;
  for (auto _ : state) {
    std::memcpy(a.data(), s.a.data(), a.size() * sizeof(double));
    std::memcpy(b.data(), s.b.data(), b.size() * sizeof(double));
    int info = 0;
    dgesv_(&s.n, &one, a.data(), &s.n, pivots.data(), b.data(), &s.n, &info);
    if (info != 0) return state.SkipWithError("dgesv failed");
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char **argv) {
  for (int n : {8, 64, 256}) {
    const std::string base = "matrix_divide_f64_" + std::to_string(n) + "/vs_dgesv";
    benchmark::RegisterBenchmark((base + "/ours").c_str(), DivideOurs, n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((base + "/peer").c_str(), DividePeer, n)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
