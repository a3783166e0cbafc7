// Spline evaluation at 10,000 points spread over the samples, after the
// coefficients are computed: "<case>/ours" the spline classes, "<case>/peer"
// GSL's cubic splines (with a lookup accelerator) on the same data.
#include <benchmark/benchmark.h>
#include <gsl/gsl_interp2d.h>
#include <gsl/gsl_spline.h>
#include <gsl/gsl_spline2d.h>

#include <cmath>
#include <random>
#include <vector>

#include "spline/BiCubicSpline.h"
#include "spline/CubicSpline.h"

namespace {

// Times evaluation at 10,000 fixed pseudo-random points for three kinds of spline: unevenly spaced
// samples, unit-spaced samples and a 100 by 100 grid. Each case builds its own copy of the input
// from a fixed seed, so both sides of a pair see identical samples and points. Setup and
// coefficient work come before the timed loop, which holds only the evaluation and a guard that
// keeps the compiler from discarding the results.
constexpr int kSamples = 1000;
constexpr int kPoints = 10000;

// Samples of a sine at uneven positions, plus the query points. Steps of at least 0.5 keep x
// strictly increasing, which GSL requires of its knots.
struct Data1D {
  std::vector<double> x, y, at;
  Data1D() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(0.5, 1.5);
    double t = 0;
    for (int i = 0; i < kSamples; ++i) {
      x.push_back(t);
      y.push_back(std::sin(0.1 * t));
      t += step(rng);
    }
    // Built only once x is filled, because its bounds are the first and last sample. Points
    // therefore stay inside the data, where gsl_spline_eval is defined.
    std::uniform_real_distribution<double> where(x.front(), x.back());
    for (int i = 0; i < kPoints; ++i) at.push_back(where(rng));
  }
};

void Variant1DOurs(benchmark::State& state) {
  Data1D d;
  OstraSpline::CubicSplineVariantInterval s(kSamples, d.x.data(), d.y.data(), 2);
  std::vector<double> out(kPoints);
  s.InterpPoints(1, d.at.data(), out.data());  // coefficients before timing
  for (auto _ : state) {
    s.InterpPoints(kPoints, d.at.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void Variant1DPeer(benchmark::State& state) {
  Data1D d;
  gsl_spline* sp = gsl_spline_alloc(gsl_interp_cspline, kSamples);
  // The accelerator remembers the last interval found. The points come in random order, so many
  // lookups still fall back to a binary search.
  gsl_interp_accel* acc = gsl_interp_accel_alloc();
  gsl_spline_init(sp, d.x.data(), d.y.data(), kSamples);
  std::vector<double> out(kPoints);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) out[i] = gsl_spline_eval(sp, d.at[i], acc);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  gsl_interp_accel_free(acc);
  gsl_spline_free(sp);
}

void Const1DOurs(benchmark::State& state) {
  Data1D d;
  OstraSpline::CubicSplineConstInterval s(kSamples, 0.0, 1.0, d.y.data(), 2);
  std::vector<double> at(kPoints), out(kPoints);
  // Rescales points from the uneven range, which starts at 0, to 0 through 999. A point halfway
  // along the old range lands at 499.5.
  for (int i = 0; i < kPoints; ++i) at[i] = d.at[i] * (kSamples - 1) / d.x.back();
  s.InterpPoints(1, at.data(), out.data());
  for (auto _ : state) {
    s.InterpPoints(kPoints, at.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void Const1DPeer(benchmark::State& state) {
  Data1D d;
  std::vector<double> x(kSamples), at(kPoints), out(kPoints);
  // Knots at 0, 1, 2 and so on replace the uneven positions while the y values are reused
  // unchanged, so the curve differs from the variant case.
  for (int i = 0; i < kSamples; ++i) x[i] = i;
  for (int i = 0; i < kPoints; ++i) at[i] = d.at[i] * (kSamples - 1) / d.x.back();
  gsl_spline* sp = gsl_spline_alloc(gsl_interp_cspline, kSamples);
  gsl_interp_accel* acc = gsl_interp_accel_alloc();
  gsl_spline_init(sp, x.data(), d.y.data(), kSamples);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) out[i] = gsl_spline_eval(sp, at[i], acc);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  gsl_interp_accel_free(acc);
  gsl_spline_free(sp);
}

constexpr int kGrid = 100;

struct Data2D {
  std::vector<double> x, y, z, px, py;
  Data2D() {
    for (int i = 0; i < kGrid; ++i) {
      x.push_back(i);
      y.push_back(i);
    }
    // x varies fastest: sample (i, j) sits at z[j * 100 + i], so (3, 2) is element 203.
    // gsl_spline2d_init expects this same layout.
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i) z.push_back(std::sin(0.1 * i) * std::cos(0.07 * j));
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> where(0, kGrid - 1);
    for (int k = 0; k < kPoints; ++k) {
      px.push_back(where(rng));
      py.push_back(where(rng));
    }
  }
};

void Grid2DOurs(benchmark::State& state) {
  Data2D d;
  OstraSpline::BiCubicSplineConstInterval s(kGrid, kGrid, d.z.data(), 1.0, 0.0, 0.0, 2);
  std::vector<double> out(kPoints);
  s.InterpPoints(1, d.px.data(), d.py.data(), out.data());
  for (auto _ : state) {
    s.InterpPoints(kPoints, d.px.data(), d.py.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void Grid2DPeer(benchmark::State& state) {
  Data2D d;
  gsl_spline2d* sp = gsl_spline2d_alloc(gsl_interp2d_bicubic, kGrid, kGrid);
  // One accelerator per axis, since each caches an interval index for a single coordinate array.
  gsl_interp_accel* ax = gsl_interp_accel_alloc();
  gsl_interp_accel* ay = gsl_interp_accel_alloc();
  gsl_spline2d_init(sp, d.x.data(), d.y.data(), d.z.data(), kGrid, kGrid);
  std::vector<double> out(kPoints);
  for (auto _ : state) {
    for (int k = 0; k < kPoints; ++k) out[k] = gsl_spline2d_eval(sp, d.px[k], d.py[k], ax, ay);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  gsl_interp_accel_free(ax);
  gsl_interp_accel_free(ay);
  gsl_spline2d_free(sp);
}

}  // namespace

// The library may call a function several times while choosing an iteration count. Setup is
// repeated on each call but stays outside the measured time.
BENCHMARK(Variant1DOurs)->Name("cubic_variant/ours");
BENCHMARK(Variant1DPeer)->Name("cubic_variant/peer");
BENCHMARK(Const1DOurs)->Name("cubic_const/ours");
BENCHMARK(Const1DPeer)->Name("cubic_const/peer");
BENCHMARK(Grid2DOurs)->Name("bicubic_grid/ours");
BENCHMARK(Grid2DPeer)->Name("bicubic_grid/peer");

BENCHMARK_MAIN();
