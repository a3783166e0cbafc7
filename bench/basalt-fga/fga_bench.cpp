// The matrix decompositions in f64 at n = 8, 56 and 200 on one random
// matrix per size (diagonally shifted, so every factorisation runs through):
//   determinant and triangularisation against Eigen's FullPivLU,
//   Cholesky (of AᵀA + nI) against Eigen's LLT,
//   the singular value decomposition (U into A, V) against LAPACK's dgesvd
//   (U over A, Vᵀ),
// and the eigensystem's own time (a symmetric matrix, no peer). Where a call
// overwrites its input, each iteration of both sides first restores it with
// a memcpy, timed on that side.
#include "kfga.h"
#include "kgda.h"

#include <benchmark/benchmark.h>
#include <Eigen/Dense>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Times matrix routines on small dense f64 matrices, most of them beside an Eigen or LAPACK
// routine. The two sides of a pair build the same input from a fixed seed, and a library matrix
// can be laid over Eigen's column-major storage, so a memcpy into the Eigen object also refills
// the library's operand. Inputs and work space are prepared outside the timed loops. An error
// report from the library ends that benchmark through Failed. main registers the cases for each
// size before it runs them.
extern "C" void dgesvd_(const char *jobu, const char *jobvt, const int *m, const int *n, double *a, const int *lda,
                        double *s, double *u, const int *ldu, double *vt, const int *ldvt, double *work,
                        const int *lwork, int *info);

namespace {

struct Deleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
using BaseDataPtr = std::unique_ptr<Kgda_BaseData, Deleter>;

// When data is given, the callers rely on the matrix working on that buffer, so it must outlive
// the result. They declare the Eigen object first, which makes it the later one to be destroyed.
BaseDataPtr Create(int rows, int columns, void *data = nullptr) {
  return BaseDataPtr(kgda_BaseDataCreate(rows, columns, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, data, nullptr));
}

// A random n x n matrix, column by column.
Eigen::MatrixXd Input(int n) {
  // The seed is fixed, so each call with the same n returns the same matrix and both sides get
  // equal work. Diagonal entries fall in [0, 2), the others in [-1, 1).
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(-1, 1);
  Eigen::MatrixXd a(n, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a(i, j) = value(random) + (i == j ? 1.0 : 0.0);
  return a;
}
Eigen::MatrixXd PositiveDefinite(int n) {
  const Eigen::MatrixXd a = Input(n);
  // AᵀA alone has eigenvalues of zero or more; adding n to the diagonal lifts them to at least n,
  // so at least 8 for n = 8.
  return a.transpose() * a + n * Eigen::MatrixXd::Identity(n, n);
}

// Turns a non-null report into a skipped benchmark. The report is freed here and the message comes
// from what, so the caller only has to return on true.
bool Failed(benchmark::State &state, Kerr_ErrorReport *err, const char *what) {
  if (!err) return false;
  kerr_DeleteErrorReportEx(&err);
  state.SkipWithError(what);
  return true;
}

void DeterminantOurs(benchmark::State &state, int n) {
  Eigen::MatrixXd a = Input(n);
  BaseDataPtr m = Create(n, n, a.data());
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    benchmark::DoNotOptimize(kfga_MatrixDeterminant(m.get(), &err));
    if (Failed(state, err, "determinant failed")) return;
  }
}
void DeterminantPeer(benchmark::State &state, int n) {
  const Eigen::MatrixXd a = Input(n);
  // Sizing the decomposition up front keeps its allocation out of the loop; compute then copies a
  // before factoring, so a stays unchanged.
  Eigen::FullPivLU<Eigen::MatrixXd> lu(n, n);
  for (auto _ : state) {
    lu.compute(a);
    benchmark::DoNotOptimize(lu.determinant());
  }
}

void TriangularizeOurs(benchmark::State &state, int n) {
  const Eigen::MatrixXd a = Input(n);
  const Eigen::VectorXd b = Eigen::VectorXd::Ones(n);
  Eigen::MatrixXd work = a;
  Eigen::VectorXd rhs = b;
  BaseDataPtr m = Create(n, n, work.data()), v = Create(n, 1, rhs.data());
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    // Both operands are put back, or the second iteration would start from an already reduced
    // matrix and right-hand side.
    std::memcpy(work.data(), a.data(), sizeof(double) * a.size());
    std::memcpy(rhs.data(), b.data(), sizeof(double) * b.size());
    Kerr_ErrorReport *err = nullptr;
    kfga_MatrixTriangularize(m.get(), v.get(), perm.data(), &err);
    if (Failed(state, err, "triangularisation failed")) return;
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
}
void TriangularizePeer(benchmark::State &state, int n) {
  const Eigen::MatrixXd a = Input(n);
  Eigen::FullPivLU<Eigen::MatrixXd> lu(n, n);
  for (auto _ : state) {
    lu.compute(a);
    benchmark::DoNotOptimize(lu.matrixLU().data());
    benchmark::ClobberMemory();
  }
}

void CholeskyOurs(benchmark::State &state, int n) {
  Eigen::MatrixXd a = PositiveDefinite(n);
  BaseDataPtr m = Create(n, n, a.data()), r = Create(n, n);
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    kfga_MatrixCholeskyDecomposition(m.get(), r.get(), &err);
    if (Failed(state, err, "Cholesky failed")) return;
    benchmark::DoNotOptimize(r->data);
    benchmark::ClobberMemory();
  }
}
void CholeskyPeer(benchmark::State &state, int n) {
  const Eigen::MatrixXd a = PositiveDefinite(n);
  Eigen::LLT<Eigen::MatrixXd> llt(n);
  for (auto _ : state) {
    llt.compute(a);
    benchmark::DoNotOptimize(llt.matrixLLT().data());
    benchmark::ClobberMemory();
  }
}

void SvdOurs(benchmark::State &state, int n) {
  const Eigen::MatrixXd a = Input(n);
  Eigen::MatrixXd work = a;
  // u is the input on entry and holds U afterwards, which is why work is refilled in the loop.
  BaseDataPtr u = Create(n, n, work.data()), w = Create(n, 1), v = Create(n, n);
  for (auto _ : state) {
    std::memcpy(work.data(), a.data(), sizeof(double) * a.size());
    Kerr_ErrorReport *err = nullptr;
    kfga_MatrixSVDF64(u.get(), w.get(), v.get(), &err);
    if (Failed(state, err, "SVD failed")) return;
    benchmark::DoNotOptimize(w->data);
    benchmark::ClobberMemory();
  }
}
void SvdPeer(benchmark::State &state, int n) {
  const Eigen::MatrixXd a = Input(n);
  Eigen::MatrixXd work = a, vt(n, n);
  Eigen::VectorXd s(n);
  const char jobu = 'O', jobvt = 'A';
  int lwork = -1, info = 0;
  double query = 0;
  // lwork = -1 makes this a workspace query: the best size comes back in query and nothing is
  // decomposed. With jobu 'O' the columns of U replace A, so the null u is not referenced, though
  // ldu must still be at least 1.
  dgesvd_(&jobu, &jobvt, &n, &n, work.data(), &n, s.data(), nullptr, &n, vt.data(), &n, &query, &lwork, &info);
  lwork = int(query);
  std::vector<double> scratch(lwork);
  for (auto _ : state) {
    std::memcpy(work.data(), a.data(), sizeof(double) * a.size());
    dgesvd_(&jobu, &jobvt, &n, &n, work.data(), &n, s.data(), nullptr, &n, vt.data(), &n, scratch.data(), &lwork,
            &info);
    if (info != 0) return state.SkipWithError("dgesvd failed");
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
}

void Eigensystem(benchmark::State &state, int n) {
  Eigen::MatrixXd a = Input(n);
  // eval() forms the sum in a temporary. Without it the assignment could read entries it had
  // already changed: with 0.4 below and 0.2 above the diagonal, the lower becomes 0.6 and the
  // upper could then become 0.8.
  a = (a + a.transpose()).eval();
  BaseDataPtr m = Create(n, n, a.data()), values = Create(n, 1), v = Create(n, n);
  int32_t iterations = 0;
  double off = 0;
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    kfga_MatrixEigensystem(m.get(), values.get(), v.get(), &iterations, &off, &err);
    if (Failed(state, err, "eigensystem failed")) return;
    benchmark::ClobberMemory();
  }
  // The counter shows the count from the last call, not a sum over iterations.
  state.counters["steps"] = iterations;
}

}  // namespace

int main(int argc, char **argv) {
  using Case = void (*)(benchmark::State &, int);
  struct Pair {
    const char *name;
    Case ours, peer;
  };
  // Each name serves as a printf format and needs exactly one %d for n; n = 56 gives
  // svd_f64_56/vs_dgesvd.
  const Pair pairs[] = {
      {"determinant_f64_%d/vs_fullpivlu", DeterminantOurs, DeterminantPeer},
      {"triangularize_f64_%d/vs_fullpivlu", TriangularizeOurs, TriangularizePeer},
      {"cholesky_f64_%d/vs_llt", CholeskyOurs, CholeskyPeer},
      {"svd_f64_%d/vs_dgesvd", SvdOurs, SvdPeer},
  };
  for (int n : {8, 56, 200}) {
    for (const Pair &p : pairs) {
      char base[96];
      std::snprintf(base, sizeof base, p.name, n);
      benchmark::RegisterBenchmark((std::string(base) + "/ours").c_str(), p.ours, n)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((std::string(base) + "/peer").c_str(), p.peer, n)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("eigensystem_f64_" + std::to_string(n)).c_str(), Eigensystem, n)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
