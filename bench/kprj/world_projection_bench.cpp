// The world-map projections against PROJ on the same 10^6 points of each
// projection's area, forward and inverse: the object's conversion
// (operations 1 and 0 of the native kind) against proj_trans_generic with
// the matching definition on the same sphere (the authalic sphere of WGS
// 84). Pairs <case>/ours and <case>/peer; the inverse starts from the
// forward's projected points.
#include "projection_pair_bench.h"

#include <vector>

namespace {

const std::vector<kprj_bench::ProjectionCase> &Cases() {
  // PROJ on the authalic sphere of WGS 84, the radius our projections use.
  static const std::vector<kprj_bench::ProjectionCase> cases = {
      {"mollweide",
       28,
       0,
       {0, 0, 0, 0, 10, 0, 0, 0},
       {4},
       "+proj=moll +lon_0=10 +R=6371007.1809184756",
       -170,
       190,
       -85,
       85},
      {"sinusoidal",
       16,
       0,
       {0, 0, 0, 0, 10, 0, 0, 0},
       {4},
       "+proj=sinu +lon_0=10 +R=6371007.1809184756",
       -170,
       190,
       -85,
       85},
      {"hammer",
       30,
       0,
       {0, 0, 0, 0, 10, 0, 0, 0},
       {4},
       "+proj=hammer +lon_0=10 +R=6371007.1809184756",
       -170,
       190,
       -85,
       85},
      {"goode", 27, 0, {}, {}, "+proj=igh +R=6371007.1809184756", -180, 180, -85, 85},
      // PROJ has no interrupted Mollweide: its moll on the same points.
      {"interrupted_mollweide_vs_moll", 29, 0, {}, {}, "+proj=moll +R=6371007.1809184756", -180, 180, -85, 85},
      {"oblated_equal_area",
       33,
       0,
       {0, 0, 1, 2, 10, 30, 0, 0, 30},
       {4, 5, 8},
       "+proj=oea +m=1 +n=2 +theta=30 +lon_0=10 +lat_0=30 +R=6371007.1809184756",
       -30,
       50,
       -10,
       70},
      {"robinson",
       24,
       0,
       {0, 0, 0, 0, 10, 0, 0, 0},
       {4},
       "+proj=robin +lon_0=10 +R=6371007.1809184756",
       -170,
       190,
       -85,
       85},
      {"van_der_grinten",
       19,
       0,
       {0, 0, 0, 0, 10, 0, 0, 0},
       {4},
       "+proj=vandg +lon_0=10 +R=6371007.1809184756",
       -170,
       190,
       -85,
       85},
      {"wagner_iv",
       31,
       0,
       {0, 0, 0, 0, 10, 0, 0, 0},
       {4},
       "+proj=wag4 +lon_0=10 +R=6371007.1809184756",
       -170,
       190,
       -85,
       85},
      // PROJ's wag7 has no inverse: only the forward is paired.
      {"wagner_vii",
       32,
       0,
       {0, 0, 0, 0, 10, 0, 0, 0},
       {4},
       "+proj=wag7 +lon_0=10 +R=6371007.1809184756",
       -170,
       190,
       -85,
       85},
  };
  return cases;
}

}  // namespace

int main(int argc, char **argv) {
  return kprj_bench::RunProjectionBenchmarks(
      argc, argv, Cases(),
      // PROJ's wag7 has no inverse: only the forward is paired.
      [](const kprj_bench::ProjectionCase &c, bool forward) { return forward || c.number != 32; });
}
