// Clipping two overlapping polygons of n vertices each: "<case>/<n>/ours"
// runs the polygon clipper, "<case>/<n>/peer" GEOS on the same rings (both
// prepared outside the timed loop).
//
// clip_<op>: smooth closed outlines (radius varying slowly with the angle),
// the usual shape of map polygons. spiky_int: every vertex at a random
// radius, so that a scanline crosses a fixed share of all edges; the
// scanbeam sweep's work grows with edges x active edges there (and so does
// the size of the result), which is why it is measured only up to 10,000
// vertices.
//
// Both sides run with the C library's allocator thresholds fixed from the
// start (see kAllocatorFixed).
#include <benchmark/benchmark.h>
#include <geos_c.h>
#include <malloc.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "shapekit/gpc.h"

namespace {

std::vector<gpc_vertex> Outline(int n, double cx, double cy, unsigned seed, bool spiky) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> radius(0.6, 1.0), phase(0, 2 * M_PI);
  const double p1 = phase(rng), p2 = phase(rng), p3 = phase(rng);
  std::vector<gpc_vertex> v;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double r = spiky
                         ? radius(rng)
                         : 1 + 0.1 * std::sin(3 * a + p1) + 0.05 * std::sin(7 * a + p2) + 0.02 * std::sin(13 * a + p3);
    v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return v;
}

struct Inputs {
  std::vector<gpc_vertex> a, b;
  Inputs(int n, bool spiky) : a(Outline(n, 0, 0, 1, spiky)), b(Outline(n, 0.5, 0.3, 2, spiky)) {}
};

void Ours(benchmark::State& state, int op, int n, bool spiky) {
  Inputs in(n, spiky);
  gpc_vertex_list la{n, in.a.data()}, lb{n, in.b.data()};
  int hole = 0;
  gpc_polygon s{1, &hole, &la}, c{1, &hole, &lb};
  for (auto _ : state) {
    gpc_polygon r;
    gpc_polygon_clip(op, &s, &c, &r);
    benchmark::DoNotOptimize(r.num_contours);
    gpc_free_polygon(&r);
  }
}

GEOSGeometry* ToGeos(GEOSContextHandle_t h, const std::vector<gpc_vertex>& v) {
  GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, v.size() + 1, 2);
  for (size_t i = 0; i <= v.size(); ++i) GEOSCoordSeq_setXY_r(h, s, i, v[i % v.size()].x, v[i % v.size()].y);
  return GEOSGeom_createPolygon_r(h, GEOSGeom_createLinearRing_r(h, s), nullptr, 0);
}

void Peer(benchmark::State& state, int op, int n, bool spiky) {
  Inputs in(n, spiky);
  GEOSContextHandle_t h = GEOS_init_r();
  GEOSGeometry* a = ToGeos(h, in.a);
  GEOSGeometry* b = ToGeos(h, in.b);
  for (auto _ : state) {
    GEOSGeometry* r = nullptr;
    switch (op) {
      case GPC_DIFF: r = GEOSDifference_r(h, a, b); break;
      case GPC_INT: r = GEOSIntersection_r(h, a, b); break;
      case GPC_XOR: r = GEOSSymDifference_r(h, a, b); break;
      default: r = GEOSUnion_r(h, a, b); break;
    }
    benchmark::DoNotOptimize(r);
    GEOSGeom_destroy_r(h, r);
  }
  GEOSGeom_destroy_r(h, a);
  GEOSGeom_destroy_r(h, b);
  GEOS_finish_r(h);
}

// The C library raises its trimming and mapping thresholds the first time
// a large block is freed. Until then a case that frees much memory per
// iteration gives it back to the system and faults it in again on the next
// one (GEOS at 100,000 vertices spends half its time so when it runs in a
// process of its own, and none after a case that freed a large block), so
// the order of the cases would decide who pays that. Fixing the thresholds
// before any case runs spares both sides alike, in any order.
const int kAllocatorFixed = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return 0;
}();

const int kRegistered = [] {
  const char* names[] = {"diff", "int", "xor", "union"};
  struct Case {
    std::string name;
    int op, n;
    bool spiky;
  };
  std::vector<Case> cases;
  for (int n : {10, 1000, 10000, 100000})
    for (int op = 0; op < 4; ++op) cases.push_back({std::string("clip_") + names[op], op, n, false});
  for (int n : {10, 1000, 10000}) cases.push_back({"spiky_int", GPC_INT, n, true});
  for (const Case& c : cases) {
    const int n = c.n;
    {
      const std::string base = c.name + "/" + std::to_string(n);
      auto* o = benchmark::RegisterBenchmark((base + "/ours").c_str(), Ours, c.op, n, c.spiky);
      auto* p = benchmark::RegisterBenchmark((base + "/peer").c_str(), Peer, c.op, n, c.spiky);
      if (n >= 10000) {
        o->Unit(benchmark::kMillisecond);
        p->Unit(benchmark::kMillisecond);
      } else {
        o->Unit(benchmark::kMicrosecond);
        p->Unit(benchmark::kMicrosecond);
      }
    }
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
