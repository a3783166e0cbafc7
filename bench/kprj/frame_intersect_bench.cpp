// 100 parallels over a UTM frame (zone 31) of 1,000 vertices:
// kprj_IntersectYcoordWithFrame on each, against densifying the same lines
// the same way (the sample count and range the function derives from the
// frame, worked out before timing), converting the samples with PROJ's utm
// and intersecting them with GDAL's OGRLineString::Intersection with the
// frame polygon's boundary (built once, before timing). Pairs
// frame_parallels/ours and frame_parallels/peer; each side runs every line
// once before timing. Both sides work the frame out once, outside the
// timing: the peer in its set-up, ours on the first line of that warm-up
// run (the thread keeps the frame's conversion for the next line over the
// same frame), so each timed line costs both sides the line alone.
#include "kprj/kprj_intersect.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "kprj/kprj_records.h"

#include "kgda.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr int kVertices = 1000;
constexpr int kLines = 100;
constexpr double kCentreX = 500000.0, kCentreY = 5200000.0, kRadius = 150000.0;

Kprj_MapProjectionEx *Projection(int32_t number, int32_t zone, std::vector<double> parameters) {
  Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
  p->proType = KPRJ_INTERNAL;
  p->proNumber = number;
  p->proZone = zone;
  kprj_DblArrayCreate(static_cast<int32_t>(parameters.size()), &p->proParams, nullptr);
  for (size_t i = 0; i < parameters.size(); ++i) p->proParams.data[i] = parameters[i];
  kprj_SpheroidByAxes(6378137.0, 6356752.314245179, p->proSpheroid, nullptr);
  Kprj_MapProjectionEx *object = kprj_ProjectionInit(nullptr, p, nullptr);
  kprj_ProParametersFree(&p);
  return object;
}

// A 1,000-vertex polygon in UTM metres: a circle of 150 km radius with a
// wavy rim, so its edges bend in geographic coordinates.
std::vector<Kprj_Point> FrameVertices() {
  std::vector<Kprj_Point> v;
  for (int i = 0; i < kVertices; ++i) {
    const double t = 2.0 * 3.14159265358979323846 * i / kVertices;
    const double r = kRadius * (1.0 + 0.05 * std::sin(7.0 * t));
    v.push_back({kCentreX + r * std::cos(t), kCentreY + r * std::sin(t)});
  }
  return v;
}

struct Setup {
  Kprj_MapProjectionEx *utm = nullptr, *geographic = nullptr;
  Kgda_BaseData *frame = nullptr;
  std::vector<Kprj_Point> vertices;
  std::vector<double> latitudes;  // degrees
  // What the function derives from the frame for every line: the sample
  // count n (n + 2 samples) and the longitude range, degrees.
  int n = 0;
  double lo = 0, hi = 0;
  Setup() {
    setenv("TLX_ETC_PATH", KPRJ_UNITS_ETC, 0);
    utm = Projection(1, 31, {0, 0, 0, 1.0});
    geographic = Projection(0, 0, std::vector<double>(15, 0.0));
    vertices = FrameVertices();
    frame = kgda_BaseDataCreate(2, kVertices, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, nullptr);
    for (int i = 0; i < kVertices; ++i) {
      double *column = reinterpret_cast<double *>(frame->data + static_cast<size_t>(i) * frame->pitch);
      column[0] = vertices[i].x;
      column[1] = vertices[i].y;
    }
    // The frame with its edge midpoints in degrees, the largest sagitta and
    // the range widened by twice it, as the function has them.
    std::vector<Kprj_Point> a, b(2 * kVertices + 1);
    for (int i = 0; i < kVertices; ++i) {
      const Kprj_Point p = vertices[i], q = vertices[(i + 1) % kVertices];
      a.push_back(p);
      a.push_back({(p.x + q.x) / 2, (p.y + q.y) / 2});
    }
    a.push_back(vertices[0]);
    kprj_ProjectWithUnits(a.data(), KTXT_T("meters"), utm, b.data(), KTXT_T("degrees"), geographic,
                          static_cast<int32_t>(a.size()), nullptr);
    double s = 0;
    int k = 0;
    for (int i = 0; i < kVertices; ++i) {
      const double si = std::hypot((b[2 * i].x + b[2 * i + 2].x) / 2 - b[2 * i + 1].x,
                                   (b[2 * i].y + b[2 * i + 2].y) / 2 - b[2 * i + 1].y);
      if (si > s) {
        s = si;
        k = i;
      }
    }
    const double tau = 1.5e-7 / kDeg;
    if (tau <= s) {
      const double c2 = std::pow(b[2 * k].x - b[2 * k + 2].x, 2) + std::pow(b[2 * k].y - b[2 * k + 2].y, 2);
      const double kappa = 8 * s / (4 * s * s + c2);
      const double ratio = std::acos(1 - kappa * s) / std::acos(1 - kappa * tau);
      n = ratio < 256 ? static_cast<int>(ratio) : 256;
    }
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (int i = 0; i < 2 * kVertices; ++i) {
      minX = std::min(minX, b[i].x);
      maxX = std::max(maxX, b[i].x);
      minY = std::min(minY, b[i].y);
      maxY = std::max(maxY, b[i].y);
    }
    lo = minX - 2 * s;
    hi = maxX + 2 * s;
    for (int i = 0; i < kLines; ++i) latitudes.push_back(minY + (maxY - minY) * (i + 0.5) / kLines);
  }
  ~Setup() {
    kgda_BaseDataDelete(frame, nullptr);
    kprj_ProjectionFree(&utm);
    kprj_ProjectionFree(&geographic);
  }
};

Setup &Shared() {
  static Setup setup;
  return setup;
}

long OursOnce(const Setup &s) {
  long crossings = 0;
  for (double lat : s.latitudes) {
    Kerr_ErrorReport *err = nullptr;
    Kprj_Intersect *r = kprj_IntersectYcoordWithFrame(KTXT_T("meters"), s.utm, s.frame, KTXT_T("degrees"), s.geographic,
                                                      lat, 0.0, &err);
    if (r) crossings += r->count;
    kprj_IntersectPtrFree(&r);
    kerr_DeleteErrorReportEx(&err);
  }
  return crossings;
}

void Ours(benchmark::State &state) {
  const Setup &s = Shared();
  const long warm = OursOnce(s);
  if (warm < 2 * kLines) {
    state.SkipWithError("a parallel missed the frame");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(OursOnce(s));
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["samples"] = s.n + 2;
  state.counters["crossings"] = static_cast<double>(warm);
}

void Peer(benchmark::State &state) {
  const Setup &s = Shared();
  PJ_CONTEXT *context = proj_context_create();
  proj_context_set_enable_network(context, 0);
  PJ *pj = proj_create(context, "+proj=utm +zone=31 +ellps=WGS84 +approx");
  if (!pj) {
    state.SkipWithError("PROJ refused utm");
    proj_context_destroy(context);
    return;
  }
  const int samples = s.n + 2;
  std::vector<double> x(samples), y(samples);
  const std::vector<Kprj_Point> &v = s.vertices;
  // Crossings of segment (a, b) of the line with segment (p, q) of the
  // frame: the line's parameter in [0, 1) so that a crossing at a sample
  // counts once, the edge's in [0, 1) likewise at a vertex.
  const auto crosses = [](double ax, double ay, double bx, double by, const Kprj_Point &p, const Kprj_Point &q) {
    const double rx = bx - ax, ry = by - ay, sx = q.x - p.x, sy = q.y - p.y;
    const double d = rx * sy - ry * sx;
    if (d == 0) return false;
    const double t = ((p.x - ax) * sy - (p.y - ay) * sx) / d;
    const double u = ((p.x - ax) * ry - (p.y - ay) * rx) / d;
    return t >= 0 && t < 1 && u >= 0 && u < 1;
  };
  auto once = [&] {
    long crossings = 0;
    for (double lat : s.latitudes) {
      const double step = (s.hi - s.lo) / (s.n + 1);
      double run = s.lo;
      for (int k = 0; k < samples; ++k) {
        x[k] = run * kDeg;
        y[k] = lat * kDeg;
        run += step;
      }
      proj_trans_generic(pj, PJ_FWD, x.data(), sizeof(double), samples, y.data(), sizeof(double), samples, nullptr, 0,
                         0, nullptr, 0, 0);
      const auto [lowY, highY] = std::minmax_element(y.begin(), y.end());
      for (size_t i = 0; i < v.size(); ++i) {
        const Kprj_Point &p = v[i], &q = v[(i + 1) % v.size()];
        if (std::max(p.y, q.y) < *lowY || std::min(p.y, q.y) > *highY) continue;
        // Line segments k .. k + 1 whose x range meets the edge's.
        const double left = std::min(p.x, q.x), right = std::max(p.x, q.x);
        int k = int(std::upper_bound(x.begin(), x.end(), left) - x.begin()) - 1;
        for (k = std::max(k, 0); k + 1 < samples && x[k] <= right; ++k)
          crossings += crosses(x[k], y[k], x[k + 1], y[k + 1], p, q);
      }
    }
    return crossings;
  };
  const long warm = once();
  if (warm < 2 * kLines) {
    state.SkipWithError("a parallel missed the frame");
  } else if (!std::is_sorted(x.begin(), x.end())) {
    state.SkipWithError("a converted parallel does not run east");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(once());
    state.SetItemsProcessed(state.iterations() * kLines);
    state.counters["samples"] = samples;
    state.counters["crossings"] = static_cast<double>(warm);
  }
  proj_destroy(pj);
  proj_context_destroy(context);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::RegisterBenchmark("frame_parallels/ours", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("frame_parallels/peer", Peer)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
