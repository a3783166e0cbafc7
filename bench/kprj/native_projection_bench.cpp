// The native projections against PROJ on the same 10^6 points of each
// projection's area, forward and inverse: the object's conversion
// (operations 1 and 0 of the native kind) against proj_trans_generic with
// the matching definition on the same figure (WGS 84). Pairs <case>/ours and
// <case>/peer; the inverse starts from the forward's projected points.
#include "projection_pair_bench.h"

#include <vector>

namespace {

const std::vector<kprj_bench::ProjectionCase> &Cases() {
  static const std::vector<kprj_bench::ProjectionCase> cases = {
      {"tmerc", 9, 0, {0, 0, 0.9996, 0, -75, 0, 500000, 0}, {4, 5},
       "+proj=tmerc +approx +k_0=0.9996 +lon_0=-75 +x_0=500000 +ellps=WGS84", -79, -71, -80, 80},
      {"utm", 1, 32, {0, 0, 0, 1}, {}, "+proj=utm +approx +zone=32 +ellps=WGS84", 5, 13, -80, 80},
      {"tmerc_south_facing", 71, 0, {0, 0, 1, 0, 25, 0, 0, 0}, {4, 5},
       "+proj=pipeline +step +proj=tmerc +approx +lon_0=25 +ellps=WGS84 +step +proj=axisswap +order=-1,-2", 21, 29,
       -80, 80},
      {"polar_stereographic", 6, 0, {0, 0, 0, 0, -45, 70, 0, 0}, {4, 5},
       "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +ellps=WGS84", -180, 180, 50, 89.9},
      {"stereographic", 10, 0, {0, 0, 0, 0, 5, 52, 155000, 463000, 0, 1}, {4, 5},
       "+proj=stere +k_0=1 +lat_0=52 +lon_0=5 +x_0=155000 +y_0=463000 +R=6378137", -35, 45, 12, 89.9},
      {"polyconic", 7, 0, {0, 0, 0, 0, -96, 30, 0, 0}, {4, 5}, "+proj=poly +lat_0=30 +lon_0=-96 +ellps=WGS84", -106,
       -86, -70, 70},
      {"albers", 3, 0, {0, 0, 29.5, 45.5, -96, 23, 0, 0}, {2, 3, 4, 5},
       "+proj=aea +lat_1=29.5 +lat_2=45.5 +lon_0=-96 +lat_0=23 +ellps=WGS84", -126, -66, 20, 55},
      {"lambert", 4, 0, {0, 0, 33, 45, 10, 40, 0, 0}, {2, 3, 4, 5},
       "+proj=lcc +lat_1=33 +lat_2=45 +lon_0=10 +lat_0=40 +ellps=WGS84", -20, 40, 25, 65},
      {"equidistant_conic", 8, 0, {0, 0, 20, 60, 0, 30, 0, 0, 1}, {2, 3, 4, 5},
       "+proj=eqdc +lat_1=20 +lat_2=60 +lon_0=0 +lat_0=30 +ellps=WGS84", -30, 30, 15, 70},
      {"lambert_ssp", 67, 0, {0, 0, 46.8, 2.337, 0.99987742, 600000, 2200000}, {2, 3},
       "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=2.337 +k_0=0.99987742 +x_0=600000 +y_0=2200000 +ellps=WGS84", -10,
       14, 38, 55},
      {"mercator", 5, 0, {0, 0, 0, 0, 10, 20, 0, 0}, {4, 5}, "+proj=merc +lat_ts=20 +lon_0=10 +ellps=WGS84", -170,
       190, -80, 80},
      {"equirectangular", 17, 0, {0, 0, 0, 0, 10, 20, 0, 0}, {4, 5},
       "+proj=eqc +lat_ts=20 +lon_0=10 +R=6371007.1809184756", -170, 190, -80, 80},
      {"miller", 18, 0, {0, 0, 0, 0, 10, 0, 0, 0}, {4}, "+proj=mill +lon_0=10 +R=6371007.1809184756", -170, 190, -80,
       80},
      {"oblique_mercator", 20, 0, {0, 0, 0.9996, 30, 10, 45, 0, 0, 0, 0, 0, 0, 1}, {3, 4, 5},
       "+proj=omerc +no_uoff +lat_0=45 +lonc=10 +alpha=30 +k_0=0.9996 +ellps=WGS84", 0, 20, 35, 55},
      {"pseudo_mercator", 68, 0, {0, 0, 0, 0, 10, 0, 0, 0}, {4, 5}, "+proj=webmerc +over +lon_0=10 +ellps=WGS84", -170,
       190, -85, 85},
      {"mercator_variant_a", 69, 0, {0, 0, 0.9996, 0, 10, 0, 0, 0}, {4, 5},
       "+proj=merc +k_0=0.9996 +lon_0=10 +ellps=WGS84", -170, 190, -85, 85},
      {"hotine_variant_a", 70, 0, {0, 0, 0.99984, 323.0257905, 115, 4, 590476.87, 442857.65, 323.1301023}, {3, 4, 5, 8},
       "+proj=omerc +no_uoff +lat_0=4 +lonc=115 +alpha=323.0257905 +gamma=323.1301023 +k_0=0.99984 +x_0=590476.87 "
       "+y_0=442857.65 +ellps=WGS84",
       105, 125, -6, 14},
      // The space oblique Mercators of Landsat 5, path 39, over its scenes;
      // ESOM (the same work with another reference longitude and the axes
      // swapped) against the same lsat.
      {"som_generic", 25, 0, {0, 0, 5, 39, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {},
       "+proj=lsat +lsat=5 +path=39 +ellps=WGS84", -120, -100, 25, 45},
      {"som_landsat", 21, 0, {0, 0, 0, 0, 5, 39}, {}, "+proj=lsat +lsat=5 +path=39 +ellps=WGS84", -120, -100, 25, 45},
      {"esom", 23, 0, {0, 0, 0, 0, 5, 39, 0, 0}, {}, "+proj=lsat +lsat=5 +path=39 +ellps=WGS84", -120, -100, 25, 45},
      // PROJ's alsk fixes its own figure (Clarke 1866); ours reads WGS 84's
      // semi-major axis: the same work on axes 68 m apart.
      {"alaska_conformal", 26, 0, {0, 0, 0, 0, 0, 0, 0, 0}, {}, "+proj=alsk +ellps=clrk66", -170, -130, 52, 72},
      {"lambert_azimuthal", 11, 0, {0, 0, 0, 0, 10, 52, 4321000, 3210000, 2}, {4, 5},
       "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +ellps=WGS84", -30, 50, 20, 80},
      {"azimuthal_equidistant", 12, 0, {0, 0, 0, 0, 10, 52, 0, 0}, {4, 5},
       "+proj=aeqd +lat_0=52 +lon_0=10 +R=6371007.1809184756", -30, 50, 20, 80},
      {"gnomonic", 13, 0, {0, 0, 0, 0, 10, 52, 0, 0}, {4, 5},
       "+proj=gnom +lat_0=52 +lon_0=10 +R=6371007.1809184756", -20, 40, 25, 80},
      {"orthographic", 14, 0, {0, 0, 0, 0, 10, 52, 0, 0}, {4, 5},
       "+proj=ortho +lat_0=52 +lon_0=10 +R=6371007.1809184756", -20, 40, 25, 80},
      {"perspective", 15, 0, {0, 0, 35786000, 0, 10, 52, 0, 0}, {4, 5},
       "+proj=nsper +h=35786000 +lat_0=52 +lon_0=10 +R=6371007.1809184756", -20, 40, 25, 80},
      // MTM has no peer: PROJ's lcc, a conic of like cost, on the same points.
      {"mtm_vs_lcc", 22, 0, {0, 0, 0, 0, 0, 0, 304800, 0}, {},
       "+proj=lcc +lat_1=33 +lat_2=45 +lon_0=-79.5 +lat_0=40 +ellps=WGS84", -84, -75, 42, 52},
  };
  return cases;
}

}  // namespace

int main(int argc, char **argv) {
  return kprj_bench::RunProjectionBenchmarks(argc, argv, Cases(),
      [](const kprj_bench::ProjectionCase &, bool) { return true; });
}
