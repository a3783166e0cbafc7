// Coordinates and distances, checked against PROJ directly.
#include <geodesic.h>
#include <proj.h>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "mapvale/CAlgorithm.h"
#include "mapvale/owners.h"

using mvtest::ScratchDir;

namespace {

// Longitude/latitude of an easting/northing through PROJ.
void ToLonLat(const char *crs, double x, double y, double *lon, double *lat) {
  PJ_CONTEXT *ctx = proj_context_create();
  // EPSG:4326 puts latitude first by its own definition. The normalised copy made next puts
  // longitude in x and latitude in y, which the results below rely on.
  PJ *p = proj_create_crs_to_crs(ctx, crs, "EPSG:4326", nullptr);
  PJ *n = proj_normalize_for_visualization(ctx, p);
  PJ_COORD r = proj_trans(n, PJ_FWD, proj_coord(x, y, 0, 0));
  *lon = r.xy.x;
  *lat = r.xy.y;
  // Normalising returns a second object, so both are destroyed, and the context goes last because
  // they were created in it.
  proj_destroy(n);
  proj_destroy(p);
  proj_context_destroy(ctx);
}

// Takes longitude first, like the rest of this code, whereas geod_inverse wants latitude first,
// hence the swapped arguments. The ellipsoid is that of WGS84, the datum of the datasets measured
// here.
double Geodesic(double lon1, double lat1, double lon2, double lat2) {
  geod_geodesic g;
  geod_init(&g, 6378137.0, 1 / 298.257223563);
  double s, a1, a2;
  geod_inverse(&g, lat1, lon1, lat2, lon2, &s, &a1, &a2);
  return s;
}

// A constant is enough, since these tests look at positions and not at cell values.
int Flat(int, int, int) { return 128; }

}  // namespace

TEST(Coords, EastingsNorthingsGiveGeodesicMetresThroughProj) {
  ScratchDir dir;
  std::string path =
      mvtest::WriteKvh(dir, "utm", 100, 100, 1, Flat,
                       "CoordType: EN\nProjection: SUTM55\nDatum: WGS84\nUnits: meters\n"
                       "OriginX: 300000\nOriginY: 6250000\nCellSizeX: 250\nCellSizeY: 250\n");
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  EXPECT_EQ(alg.GetCoordSysType(), MVL_COORD_EN);
  DSCoord a, b;
  // Points are given as fractions of the dataset's extent. At (1, 1) that is 100 cells of 250 m
  // each way: easting grows to 325000 and northing falls to 6225000.
  ASSERT_EQ(alg.GetCoordOfPoint(0.0, 0.0, &a), MVL_OK);
  ASSERT_EQ(alg.GetCoordOfPoint(1.0, 1.0, &b), MVL_OK);
  EXPECT_DOUBLE_EQ(a.x, 300000);
  EXPECT_DOUBLE_EQ(a.y, 6250000);
  EXPECT_DOUBLE_EQ(b.x, 325000);
  EXPECT_DOUBLE_EQ(b.y, 6225000);
  int unit = 0;
  double d = alg.DistanceInMeters(a, b, &unit);
  EXPECT_EQ(unit, 1);
  double lon1, lat1, lon2, lat2;
  ToLonLat("EPSG:32755", a.x, a.y, &lon1, &lat1);
  ToLonLat("EPSG:32755", b.x, b.y, &lon2, &lat2);
  // The engine's result is held to a micrometre against PROJ's own conversion and geodesic. The
  // plain grid distance would be about 35355.34 m.
  EXPECT_NEAR(d, Geodesic(lon1, lat1, lon2, lat2), 1e-6);
  EXPECT_GT(std::fabs(d - std::hypot(25000.0, 25000.0)), 1.0);  // not the grid distance

  // The same point in latitude/longitude.
  mvl::CoordSpacePtr cs(ka_coordspace());
  ASSERT_EQ(alg.GetCoordSpace(cs.get()), MVL_OK);
  EXPECT_STREQ(cs->projection, "SUTM55");
  // This space lives on the stack and points at string literals, so it must not go to a call that
  // frees or changes its strings. cs, in contrast, is allocated by the engine and released by its
  // owner type.
  CoordSpace geo{MVL_COORD_LL, 0.0, const_cast<char *>("GEODETIC"), const_cast<char *>("natural"),
                 const_cast<char *>("WGS84")};
  DSCoord ll;
  ASSERT_EQ(cvt_any_coord_to_coord(cs.get(), &a, &geo, &ll), MVL_OK) << KVH_error_text();
  EXPECT_NEAR(ll.x, lon1, 1e-9);
  EXPECT_NEAR(ll.y, lat1, 1e-9);
  mvl::EngineText epsg, desc;
  ASSERT_EQ(mvl_get_epsg_and_description(cs->datum, cs->projection, mvl::Out(epsg), mvl::Out(desc)),
            MVL_OK);
  EXPECT_STREQ(epsg.get(), "32755");
  EXPECT_NE(std::string(desc.get()).find("55S"), std::string::npos) << desc.get();
}

TEST(Coords, LatitudeLongitudeAndRawSpaces) {
  ScratchDir dir;
  std::string ll =
      mvtest::WriteKvh(dir, "geo", 10, 10, 1, Flat,
                       "CoordType: LL\nProjection: GEODETIC\nDatum: WGS84\n"
                       "OriginX: 151.0\nOriginY: -33.5\nCellSizeX: 0.1\nCellSizeY: 0.1\n");
  CAlgorithm geo;
  ASSERT_EQ(geo.Create(ll.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  EXPECT_EQ(geo.GetCoordSysType(), MVL_COORD_LL);
  // x is longitude and y is latitude, the same order as in the Geodesic calls.
  DSCoord a{151.2, -33.9}, b{151.8, -33.6};
  int unit = 0;
  EXPECT_NEAR(geo.DistanceInMeters(a, b, &unit), Geodesic(151.2, -33.9, 151.8, -33.6), 1e-6);

  std::string raw = mvtest::WriteKvh(dir, "raw", 10, 10, 1, Flat);
  CAlgorithm cells;
  ASSERT_EQ(cells.Create(raw.c_str(), 0.0, 0.0), MVL_OK);
  EXPECT_EQ(cells.GetCoordSysType(), MVL_COORD_RAW);
  DSCoord p;
  // A quarter of 10 cells is 2.5 and half of 10 lines is 5.
  ASSERT_EQ(cells.GetCoordOfPoint(0.25, 0.5, &p), MVL_OK);
  EXPECT_DOUBLE_EQ(p.x, 2.5);
  EXPECT_DOUBLE_EQ(p.y, 5.0);  // raw lines count downwards
  // In a raw space the distance is plain Pythagoras on cell coordinates, and the unit flag is
  // still set to 1.
  EXPECT_DOUBLE_EQ(cells.DistanceInMeters(DSCoord{0, 0}, DSCoord{3, 4}, &unit), 5.0);
  EXPECT_EQ(unit, 1);
}

TEST(Coords, EngineNamesAndTransforms) {
  mvl::EngineText proj, datum;
  ASSERT_EQ(mvl_get_ProjDatum_from_epsg_code(32605, mvl::Out(proj), mvl::Out(datum)), MVL_OK);
  EXPECT_STREQ(proj.get(), "NUTM 5");
  EXPECT_STREQ(datum.get(), "WGS84");
  ASSERT_EQ(mvl_get_ProjDatum_from_epsg_code(4283, mvl::Out(proj), mvl::Out(datum)), MVL_OK);
  EXPECT_STREQ(proj.get(), "GEODETIC");
  EXPECT_STREQ(datum.get(), "GDA94");
  EXPECT_NE(mvl_get_ProjDatum_from_epsg_code(999999, mvl::Out(proj), mvl::Out(datum)), MVL_OK);

  PJ_CONTEXT *ctx = proj_context_create();
  PJ *crs = proj_create(ctx, "EPSG:32755");
  // The text belongs to crs, so it has to be used before proj_destroy.
  const char *wkt = proj_as_wkt(ctx, crs, PJ_WKT1_GDAL, nullptr);
  EXPECT_EQ(mvl_get_epsg_code_from_wkt(wkt), 32755);
  proj_destroy(crs);
  proj_context_destroy(ctx);
  // Text that is not a coordinate system yields 0, not an error code.
  EXPECT_EQ(mvl_get_epsg_code_from_wkt("not a crs"), 0);

  // The order is false northing, false easting, scale, central meridian in radians, latitude of
  // origin. Zone 55 has its meridian at 55 * 6 - 183 = 147 degrees, and the false northing of
  // 10000000 marks the southern half.
  const double utm[] = {10000000.0, 500000.0, 0.9996, 147.0 * M_PI / 180.0, 0.0};
  mvl::EngineText name(mvl_find_projection("tranmerc", 1, utm, 5));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name.get(), "SUTM55");

  // Each row is an origin followed by its column and row steps. Cell sizes come out positive, so
  // the -10 of a north-up image is reported as 10.
  const double north_up[6] = {1000, 10, 0, 2000, 0, -10};
  EXPECT_EQ(MVL_get_transform_type(north_up), 1);
  double cx, cy, tx, ty, rot;
  ASSERT_EQ(MVL_decompose_affine_transform(north_up, &cx, &cy, &tx, &ty, &rot), MVL_OK);
  EXPECT_DOUBLE_EQ(cx, 10);
  EXPECT_DOUBLE_EQ(cy, 10);
  EXPECT_DOUBLE_EQ(tx, 1000);
  EXPECT_DOUBLE_EQ(rot, 0);
  // The 0.5 shifts x with each row while y has no matching term, so this is no longer a plain
  // north-up grid, though it can still be inverted.
  const double sheared[6] = {0, 1, 0.5, 0, 0, -1};
  EXPECT_EQ(MVL_get_transform_type(sheared), 2);
  // With all steps zero every cell falls on one point, which is reported as type 0.
  const double flat[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(MVL_get_transform_type(flat), 0);
}
