// The PROJ harness of the native projections: a parameter record's
// conversion and the matching PROJ definition run over the same points (a
// fixed grid plus seeded random points over the projection's area) through
// both, forward and inverse, and the largest differences are reported, to
// be held against a stated tolerance.
//
// PROJ takes and gives geographic coordinates in radians here (a proj
// string without unit conversion), heights and projected coordinates in
// metres. Network access is off, so only local data is used.
#pragma once

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace proj_harness {

// Longitudes and latitudes in degrees, heights in metres.
struct Area {
  double lonMin, lonMax, latMin, latMax, hMin = 0.0, hMax = 0.0;
};

struct Point3 {
  double a, b, h;  // (longitude, latitude, height) or (x, y, z)
};

// The largest differences found.
struct Differences {
  double forwardMetres = 0.0;   // projected x, y and z
  double inverseRadians = 0.0;  // longitude and latitude
  double inverseMetres = 0.0;   // height
  // Our inverse of PROJ's projected points against the geographic points
  // they came from (PROJ's own inverse carries an error of its own: its
  // closed-form height is off by up to a few micrometres 10 km up).
  double roundTripRadians = 0.0;
  double roundTripMetres = 0.0;
  size_t points = 0;
  std::string failure;  // PROJ could not be set up
};

// Our conversion of points in place: forward takes geographic points in
// radians to projected ones, inverse the other way.
using Ours = std::function<void(std::vector<Point3> &points, bool forward)>;

// A grid of grid x grid points over the area (heights alternating over
// the height range) plus `random` points drawn with the seed.
inline std::vector<Point3> AreaPoints(const Area &area, unsigned seed, int grid = 9, int random = 400) {
  constexpr double kDeg = 3.14159265358979323846 / 180.0;
  std::vector<Point3> points;
  for (int i = 0; i < grid; ++i)
    for (int j = 0; j < grid; ++j) {
      const double u = grid > 1 ? double(i) / (grid - 1) : 0.5, v = grid > 1 ? double(j) / (grid - 1) : 0.5;
      const double h = ((i + j) % 2) ? area.hMax : area.hMin;
      points.push_back({(area.lonMin + u * (area.lonMax - area.lonMin)) * kDeg,
                        (area.latMin + v * (area.latMax - area.latMin)) * kDeg, h});
    }
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < random; ++k)
    points.push_back({(area.lonMin + unit(engine) * (area.lonMax - area.lonMin)) * kDeg,
                      (area.latMin + unit(engine) * (area.latMax - area.latMin)) * kDeg,
                      area.hMin + unit(engine) * (area.hMax - area.hMin)});
  return points;
}

// A PROJ transformation of one definition, freed with the harness.
class Peer {
 public:
  explicit Peer(const std::string &definition) {
    m_context = proj_context_create();
    proj_context_set_enable_network(m_context, 0);
    m_pj = proj_create(m_context, definition.c_str());
  }
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;
  ~Peer() {
    if (m_pj) proj_destroy(m_pj);
    proj_context_destroy(m_context);
  }
  bool ok() const { return m_pj != nullptr; }
  // Converts points in place through proj_trans_generic.
  void Run(std::vector<Point3> &points, bool forward) const {
    const size_t stride = sizeof(Point3);
    proj_trans_generic(m_pj, forward ? PJ_FWD : PJ_INV, &points[0].a, stride, points.size(), &points[0].b, stride,
                       points.size(), &points[0].h, stride, points.size(), nullptr, 0, 0);
  }
  PJ *get() const { return m_pj; }

 private:
  PJ_CONTEXT *m_context = nullptr;
  PJ *m_pj = nullptr;
};

// Runs geographic points (radians) through ours and PROJ, forward from
// them and inverse from PROJ's projected points. With threeD false heights
// are neither compared nor carried.
inline Differences ComparePoints(const std::string &definition, std::vector<Point3> geographic, const Ours &ours,
                                 bool threeD) {
  Differences d;
  Peer peer(definition);
  if (!peer.ok()) {
    d.failure = "PROJ refused: " + definition;
    return d;
  }
  if (!threeD)
    for (Point3 &p : geographic) p.h = 0.0;
  d.points = geographic.size();
  std::vector<Point3> theirs = geographic, mine = geographic;
  peer.Run(theirs, true);
  ours(mine, true);
  for (size_t i = 0; i < mine.size(); ++i) {
    d.forwardMetres = std::max({d.forwardMetres, std::fabs(mine[i].a - theirs[i].a), std::fabs(mine[i].b - theirs[i].b),
                                threeD ? std::fabs(mine[i].h - theirs[i].h) : 0.0});
    if (std::isnan(mine[i].a) != std::isnan(theirs[i].a)) d.forwardMetres = INFINITY;
  }
  // Inverse from the same projected points.
  std::vector<Point3> back = theirs, backMine = theirs;
  peer.Run(back, false);
  ours(backMine, false);
  for (size_t i = 0; i < back.size(); ++i) {
    const double dLon = std::remainder(backMine[i].a - back[i].a, 2.0 * 3.14159265358979323846);
    d.inverseRadians = std::max({d.inverseRadians, std::fabs(dLon), std::fabs(backMine[i].b - back[i].b)});
    if (threeD) d.inverseMetres = std::max(d.inverseMetres, std::fabs(backMine[i].h - back[i].h));
    if (std::isnan(backMine[i].a) != std::isnan(back[i].a)) d.inverseRadians = INFINITY;
    const double rLon = std::remainder(backMine[i].a - geographic[i].a, 2.0 * 3.14159265358979323846);
    d.roundTripRadians = std::max({d.roundTripRadians, std::fabs(rLon), std::fabs(backMine[i].b - geographic[i].b)});
    if (threeD) d.roundTripMetres = std::max(d.roundTripMetres, std::fabs(backMine[i].h - geographic[i].h));
  }
  return d;
}

// The same over the points of an area (AreaPoints with the seed).
inline Differences Compare(const std::string &definition, const Area &area, unsigned seed, const Ours &ours,
                           bool threeD) {
  return ComparePoints(definition, AreaPoints(area, seed), ours, threeD);
}

}  // namespace proj_harness

namespace proj_harness {

// PROJ's hgridshift over one grid file found in folder (PROJ's own data
// folder serves only its database; never the network). Points are
// (longitude, latitude) in radians; shifts in arc-seconds, longitude
// positive east, latitude positive north.
class GridShift {
 public:
  static constexpr double kRadiansPerArcSecond = 3.14159265358979323846 / 180.0 / 3600.0;

  GridShift(const std::string &folder, const std::string &file) : m_context(proj_context_create()) {
    proj_context_set_enable_network(m_context, 0);
    proj_log_level(m_context, PJ_LOG_NONE);
    const char *paths[] = {folder.c_str(), "/usr/share/proj"};
    proj_context_set_search_paths(m_context, 2, paths);
    m_pj = proj_create(m_context, ("+proj=hgridshift +grids=" + file).c_str());
  }
  GridShift(const GridShift &) = delete;
  GridShift &operator=(const GridShift &) = delete;
  ~GridShift() {
    if (m_pj) proj_destroy(m_pj);
    proj_context_destroy(m_context);
  }
  bool ok() const { return m_pj != nullptr; }
  PJ *get() const { return m_pj; }

  // The points moved forward or inverse, in place (HUGE_VAL where PROJ
  // finds no grid).
  void Run(std::vector<double> &lon, std::vector<double> &lat, bool forward) const {
    proj_trans_generic(m_pj, forward ? PJ_FWD : PJ_INV, lon.data(), sizeof(double), lon.size(), lat.data(),
                       sizeof(double), lat.size(), nullptr, 0, 0, nullptr, 0, 0);
  }
  // The forward shift at one point; false where PROJ finds no grid.
  bool Shift(double lon, double lat, double &lonShift, double &latShift) const {
    PJ_COORD out = proj_trans(m_pj, PJ_FWD, proj_coord(lon, lat, 0, 0));
    if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || out.xy.x == HUGE_VAL) return false;
    lonShift = (out.xy.x - lon) / kRadiansPerArcSecond;
    latShift = (out.xy.y - lat) / kRadiansPerArcSecond;
    return true;
  }

 private:
  PJ_CONTEXT *m_context;
  PJ *m_pj = nullptr;
};

}  // namespace proj_harness
