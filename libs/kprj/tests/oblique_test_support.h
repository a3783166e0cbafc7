// Helpers of the oblique projection tests: a side-by-side comparison with
// PROJ over a given list of geographic points (where a longitude and
// latitude box does not fit the projection's area), and points along a
// central line or a ground track.
#pragma once

#include "native_projection_test_support.h"

namespace oblique_test {

using namespace native_projection_test;
using proj_harness::Point3;

// Ours against PROJ's definition over the geographic points (radians):
// forward differences in metres, inverse differences (from PROJ's projected
// points) in radians, and our inverse of PROJ's points against the points.
inline proj_harness::Differences CompareAt(const std::string &definition, const Kprj_MapProjection *record,
                                           const std::vector<Point3> &geographic) {
  proj_harness::Differences d;
  proj_harness::Peer peer(definition);
  if (!peer.ok()) {
    d.failure = "PROJ refused: " + definition;
    return d;
  }
  const auto ours = OursOf(record);
  d.points = geographic.size();
  std::vector<Point3> theirs = geographic, mine = geographic;
  peer.Run(theirs, true);
  ours(mine, true);
  for (size_t i = 0; i < mine.size(); ++i) {
    d.forwardMetres =
        std::max({d.forwardMetres, std::fabs(mine[i].a - theirs[i].a), std::fabs(mine[i].b - theirs[i].b)});
    if (std::isnan(mine[i].a) || std::isnan(theirs[i].a)) d.forwardMetres = INFINITY;
  }
  std::vector<Point3> back = theirs, backMine = theirs;
  peer.Run(back, false);
  ours(backMine, false);
  for (size_t i = 0; i < back.size(); ++i) {
    const double dLon = std::remainder(backMine[i].a - back[i].a, 2.0 * kPi);
    d.inverseRadians = std::max({d.inverseRadians, std::fabs(dLon), std::fabs(backMine[i].b - back[i].b)});
    if (std::isnan(backMine[i].a) || std::isnan(back[i].a)) d.inverseRadians = INFINITY;
    const double rLon = std::remainder(backMine[i].a - geographic[i].a, 2.0 * kPi);
    d.roundTripRadians = std::max({d.roundTripRadians, std::fabs(rLon), std::fabs(backMine[i].b - geographic[i].b)});
  }
  return d;
}

// The point reached from (lat, lon) (radians) by going `distance` (radians
// of arc) along the great circle of azimuth `azimuth` on the sphere, and
// the azimuth of that circle there.
inline Point3 Destination(double lat, double lon, double azimuth, double distance, double *azimuthThere = nullptr) {
  const double sinLat = std::sin(lat), cosLat = std::cos(lat);
  const double lat2 = std::asin(sinLat * std::cos(distance) + cosLat * std::sin(distance) * std::cos(azimuth));
  const double lon2 =
      lon + std::atan2(std::sin(azimuth) * std::sin(distance) * cosLat, std::cos(distance) - sinLat * std::sin(lat2));
  if (azimuthThere)
    *azimuthThere = std::atan2(std::sin(azimuth) * cosLat,
                               cosLat * std::cos(distance) * std::cos(azimuth) - sinLat * std::sin(distance));
  return {lon2, lat2, 0.0};
}

// Points within `across` degrees of the central line through (latC, lonC)
// (degrees) with azimuth `alpha` (degrees), up to `along` degrees along it
// each way: a grid plus seeded random points.
inline std::vector<Point3> CentralLinePoints(double latC, double lonC, double alpha, double along, double across,
                                             unsigned seed) {
  std::vector<Point3> points;
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  auto add = [&](double s, double o) {
    double azimuth = 0.0;
    const Point3 onLine = Destination(latC * kDeg, lonC * kDeg, alpha * kDeg, s * kDeg, &azimuth);
    points.push_back(Destination(onLine.b, onLine.a, azimuth + kPi / 2.0, o * kDeg));
  };
  for (int i = -4; i <= 4; ++i)
    for (int j = -4; j <= 4; ++j) add(along * i / 4.0, across * j / 4.0);
  for (int k = 0; k < 300; ++k) add(along * unit(engine), across * unit(engine));
  return points;
}

}  // namespace oblique_test

namespace oblique_test {

// A record's copy (its block through the record's copy operation) converts
// the points as the record does, both ways.
inline void ExpectCopyConvertsAlike(const Kprj_MapProjection *record, const std::vector<Kprj_Point> &geographic) {
  ReportHolder err;
  Kprj_MapProjection *copy = kprj_ProjectionPre842Copy(record, &err);
  ASSERT_TRUE(copy) << err.Joined();
  EXPECT_NE(copy->parameters, record->parameters);
  const auto projected = Convert(record, true, geographic, err);
  const auto copied = Convert(copy, true, geographic, err);
  const auto back = Convert(record, false, projected, err), copiedBack = Convert(copy, false, projected, err);
  for (size_t i = 0; i < geographic.size(); ++i) {
    EXPECT_EQ(copied[i].x, projected[i].x);
    EXPECT_EQ(copied[i].y, projected[i].y);
    EXPECT_EQ(copiedBack[i].x, back[i].x);
    EXPECT_EQ(copiedBack[i].y, back[i].y);
  }
  kprj_ProjectionPre842Free(&copy);
}

}  // namespace oblique_test
