// The engine stand-in against PROJ on the same work.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
intptr_t pe_factory_projcs(intptr_t);
intptr_t pe_coordsys_from_string(char *);
void pe_coordsys_to_string(intptr_t, char *);
void pe_coordsys_del(intptr_t);
intptr_t pe_geog_to_proj(intptr_t, intptr_t, intptr_t);
}

namespace {

constexpr int kPoints = 1000000;

// Fills a 1000 by 1000 grid as interleaved longitude, latitude pairs in degrees. The column i %
// 1000 sets the longitude and the row i / 1000 the latitude, so i = 1500 gives 3.0 and 40.02; the
// upper bounds 6 and 60 are not reached.
std::vector<double> LonLat() {
  std::vector<double> points(size_t{2} * kPoints);
  for (size_t i = 0; i < size_t{kPoints}; ++i) {
    points[2 * i] = 0.0 + 6.0 * static_cast<double>(i % 1000) / 1000.0;
    const size_t row = i / 1000;  // rows of 1000 points
    points[2 * i + 1] = 40.0 + 20.0 * static_cast<double>(row) / 1000.0;
  }
  return points;
}

// The callee gets no buffer length, so the text and its terminator must fit in these 3072
// characters. The return converts from a C string, which cuts the result at the first NUL.
std::string Definition(intptr_t system) {
  std::vector<char> text(3072);
  pe_coordsys_to_string(system, text.data());
  return text.data();
}

// UTM zone 31 north on WGS 1984.
struct System {
  System() : handle(pe_factory_projcs(32631)), text(Definition(handle)) {}
  ~System() { pe_coordsys_del(handle); }
  // Must stay declared before text: members are initialised in declaration order, and text is
  // produced from handle. The destructor deletes the handle, so a copied System would delete it
  // twice.
  intptr_t handle;
  std::string text;
};

void GeogToProjOurs(benchmark::State &state) {
  System system;
  const auto input = LonLat();
  std::vector<double> points = input;
  pe_geog_to_proj(system.handle, kPoints, reinterpret_cast<intptr_t>(points.data()));  // warm
  for (auto _ : state) {
    // Puts the degrees back, since the previous pass left its results in points. The copy is
    // timed, equally on both sides.
    std::memcpy(points.data(), input.data(), input.size() * sizeof(double));
    benchmark::DoNotOptimize(pe_geog_to_proj(system.handle, kPoints, reinterpret_cast<intptr_t>(points.data())));
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

// The same transformation as the stand-in's: from the system's geographic
// system to the system, longitude first.
void GeogToProjPeer(benchmark::State &state) {
  System system;
  PJ_CONTEXT *ctx = proj_context_create();
  // Built from the text the engine wrote, so both sides work from one definition.
  PJ *crs = proj_create_from_wkt(ctx, system.text.c_str(), nullptr, nullptr, nullptr);
  PJ *geographic = proj_crs_get_geodetic_crs(ctx, crs);
  PJ *op = proj_create_crs_to_crs_from_pj(ctx, geographic, crs, nullptr, nullptr);
  // Returns a new object with longitude first, matching the order of LonLat; op remains separately
  // owned and is destroyed on its own.
  PJ *normal = proj_normalize_for_visualization(ctx, op);
  const auto input = LonLat();
  std::vector<double> points = input;
  // Two doubles per point: x starts at element 0 and y at element 1, each stepping over the other.
  const size_t stride = 2 * sizeof(double);
  proj_trans_generic(normal, PJ_FWD, points.data(), stride, kPoints, points.data() + 1, stride, kPoints, nullptr, 0, 0,
                     nullptr, 0, 0);  // warm
  for (auto _ : state) {
    std::memcpy(points.data(), input.data(), input.size() * sizeof(double));
    benchmark::DoNotOptimize(proj_trans_generic(normal, PJ_FWD, points.data(), stride, kPoints, points.data() + 1,
                                                stride, kPoints, nullptr, 0, 0, nullptr, 0, 0));
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  proj_destroy(normal);
  proj_destroy(op);
  proj_destroy(geographic);
  proj_destroy(crs);
  proj_context_destroy(ctx);
}

void ParseOurs(benchmark::State &state) {
  System system;
  // The parser takes a non-const pointer, hence a writable copy, which every iteration parses
  // again.
  std::string text = system.text;
  pe_coordsys_del(pe_coordsys_from_string(text.data()));  // warm
  for (auto _ : state) {
    const intptr_t parsed = pe_coordsys_from_string(text.data());
    benchmark::DoNotOptimize(parsed);
    // Deletion is inside the timed loop here and in the peer, so both figures cover creating and
    // destroying.
    pe_coordsys_del(parsed);
  }
}

void ParsePeer(benchmark::State &state) {
  System system;
  PJ_CONTEXT *ctx = proj_context_create();
  proj_destroy(proj_create_from_wkt(ctx, system.text.c_str(), nullptr, nullptr, nullptr));  // warm
  for (auto _ : state) {
    PJ *parsed = proj_create_from_wkt(ctx, system.text.c_str(), nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(parsed);
    proj_destroy(parsed);
  }
  proj_context_destroy(ctx);
}

}  // namespace

BENCHMARK(GeogToProjOurs)->Name("geog_to_proj_1e6/ours")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(GeogToProjPeer)->Name("geog_to_proj_1e6/peer")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ParseOurs)->Name("projcs_from_text/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(ParsePeer)->Name("projcs_from_text/peer")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
