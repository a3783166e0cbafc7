// Helpers of the transform tests: CRSs built from native records of the
// transform tables (tests/data/transforms/spheroid.tab), the NTv2 grid the
// tests write next to the table, and PROJ transformations over the same
// grid folder.
#ifndef MERIDANE_TRANSFORM_TEST_SUPPORT_H
#define MERIDANE_TRANSFORM_TEST_SUPPORT_H

#include "meridane_test_support.h"

#include <meridane/CoordinateReferenceSystem.h>

#include <proj.h>

#include <string>
#include <vector>

namespace meridane_test {

using CRSPtr = boost::shared_ptr<kprj::CoordinateReferenceSystem>;

// The folder of the datum catalogue: the spheroid table and the grid
// "meridane_transform.gsb" (written once per process, before any test).
std::string DatumFolder();

// A native projection on a spheroid and datum of the tables: number 0
// geographic, 1 UTM (zone given).
ProjectionHolder NativeOn(int number, const char16_t *spheroid, const char16_t *datum, int zone = 0);
// An elevation info: heights in the unit above the datum of the spheroid.
ElevationHolder HeightsOn(const char16_t *spheroid, const char16_t *datum, const char16_t *unit);
// A plug-in CRS of the records (a fake CRS factory must be installed).
CRSPtr MakeCRS(const ProjectionHolder &projection, const char16_t *units,
               const ElevationHolder &elevation = ElevationHolder());

// The grid: 0..6 E, 47..52 N at half a degree, shifts smooth in latitude
// and longitude of a few arc-seconds.
double GridLatShiftSeconds(double lonDeg, double latDeg);

// A PROJ transformation of one definition, grids from DatumFolder only.
class ProjPeer {
 public:
  explicit ProjPeer(const std::string &definition);
  ProjPeer(const ProjPeer &) = delete;
  ProjPeer &operator=(const ProjPeer &) = delete;
  ~ProjPeer();
  bool ok() const { return m_pj != nullptr; }
  PJ *get() const { return m_pj; }
  // Points of dimension 2 or 3 in place (HUGE_VAL where PROJ fails).
  void Run(std::vector<double> &values, int dimension, bool forward) const;

 private:
  PJ_CONTEXT *m_context;
  PJ *m_pj = nullptr;
};

// A fixed grid of grid x grid points over the area plus `random` points
// from the seed, as consecutive values of the dimension (heights from
// hMin to hMax for dimension 3).
std::vector<double> AreaValues(double lonMin, double lonMax, double latMin, double latMax, int dimension, unsigned seed,
                               int grid = 9, int random = 400, double hMin = 0, double hMax = 0);

}  // namespace meridane_test

#endif
