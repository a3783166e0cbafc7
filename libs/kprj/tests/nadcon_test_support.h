// Writers of small NADCON grid files and of their NTv2 twins (the same
// nodes in an NTv2 file, for PROJ's hgridshift), and keepers of grid lists
// and open files.
#pragma once

#include "kprj/kprj_nadcon.h"
#include "kprj_report.h"
#include "kprj_test_support.h"

#include "kmsc.h"

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kprj_test {

// One grid: nodes row by row from the south-west, each the longitude shift
// (arc-seconds, positive west) and the latitude shift (positive north).
struct NadconGrid {
  std::string name = "GRID";
  float minLon = 0, minLat = 0, maxLon = 1, maxLat = 1;
  int32_t columns = 2, rows = 2;
  std::vector<float> nodes;  // rows x columns x 2

  double LonStep() const { return (double(maxLon) - minLon) / (columns - 1); }
  double LatStep() const { return (double(maxLat) - minLat) / (rows - 1); }
  float LonNode(int32_t c, int32_t r) const { return nodes[2 * (size_t(r) * columns + c)]; }
  float LatNode(int32_t c, int32_t r) const { return nodes[2 * (size_t(r) * columns + c) + 1]; }
  // node(c, r) -> {longitude shift, latitude shift}.
  void Fill(const std::function<std::pair<float, float>(int32_t, int32_t)> &node) {
    nodes.clear();
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        const auto v = node(c, r);
        nodes.push_back(v.first);
        nodes.push_back(v.second);
      }
  }
  // Values drawn at random within +-limit arc-seconds.
  void FillRandom(unsigned seed, float limit) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-limit, limit);
    Fill([&](int32_t, int32_t) { return std::pair<float, float>(value(rng), value(rng)); });
  }
};

// 100..96 W, 30..33 N at half a degree, random nodes (seed) within
// +-limit arc-seconds.
inline NadconGrid ConusGrid(unsigned seed = 7, float limit = 4.0f) {
  NadconGrid g;
  g.name = "CONUS";
  g.minLon = -100;
  g.maxLon = -96;
  g.minLat = 30;
  g.maxLat = 33;
  g.columns = 9;
  g.rows = 7;
  g.FillRandom(seed, limit);
  return g;
}

// The directory record of a grid at data position `position` (from 1).
inline std::string DirectoryRecord(const NadconGrid &g, int32_t position) {
  Bytes b;
  std::string name = g.name.substr(0, 16);
  name.resize(16, ' ');
  b.Raw(name).I32(position).F32(g.minLon).F32(g.minLat).F32(g.maxLon).F32(g.maxLat).I32(g.columns).I32(g.rows);
  return b.str();
}

// A grid file: the directory, then each grid's nodes in order.
inline std::string NadconFile(const std::vector<NadconGrid> &grids) {
  std::string directory, data;
  const int32_t start = static_cast<int32_t>(44 * grids.size()) + 1;
  for (const NadconGrid &g : grids) {
    directory += DirectoryRecord(g, start + static_cast<int32_t>(data.size()));
    Bytes b;
    for (float v : g.nodes) b.F32(v);
    data += b.str();
  }
  return directory + data;
}

// The same nodes as one NTv2 sub-grid (columns counted from the east).
inline GsbSubGrid NTv2Twin(const NadconGrid &g) {
  GsbSubGrid s;
  s.name = g.name.substr(0, 8);
  s.sLat = double(g.minLat) * 3600;
  s.nLat = double(g.maxLat) * 3600;
  s.eLong = -double(g.maxLon) * 3600;
  s.wLong = -double(g.minLon) * 3600;
  s.latInc = g.LatStep() * 3600;
  s.longInc = g.LonStep() * 3600;
  s.Fill([&](int r, int j) {
    const int32_t c = g.columns - 1 - j;
    return std::vector<float>{g.LatNode(c, r), g.LonNode(c, r), 0.0f, 0.0f};
  });
  return s;
}

// A grid list from kprj_GridHeaderRead, freed with its head.
struct GridListFree {
  void operator()(Kprj_GridInfo *head) const {
    kprj_GridInfoFree(head);
    kmsc_HeapFree(head);
  }
};
using GridList = std::unique_ptr<Kprj_GridInfo, GridListFree>;

struct FileClose {
  void operator()(_kfio_FdRec *f) const { kprj_report::CloseQuietly(f); }
};
using OpenFile = std::unique_ptr<_kfio_FdRec, FileClose>;

struct PointsFree {
  void operator()(Kprj_Point *p) const { kprj_PointsFree(&p); }
};
using PointArray = std::unique_ptr<Kprj_Point, PointsFree>;

}  // namespace kprj_test
