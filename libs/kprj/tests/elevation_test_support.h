// Helpers of the elevation info and pair tests: the spheroid table of the
// scenarios (run in child processes, as every catalogue scenario is),
// catalogue datums by name and elevation records by name.
#pragma once

#include "catalogue_test_support.h"
#include "kprj/DatumManager.h"
#include "kprj/ElevationInfo.h"
#include "kprj/kprj_lookups.h"
#include "kprj_test_support.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace elevation_test {

using catalogue_test::InChild;
using catalogue_test::TableFolder;
using kprj_test::T;

// "Up 100" and "East 100" sit on the WGS 84 ellipsoid, moved 100 m along
// the geocentric Z and X axes: at the pole, and at (0, 0), a point of
// height h on them is at h + 100 above the WGS 84 ellipsoid. "Flat" is a
// surface datum over "Up 100" without a height surface (its heights come
// from the substitute, the datum "WGS 84" named after its spheroid);
// "Raised" adds a 5 m height shift over "Up 100" inside 30..33 N,
// 100..96 W only; "NTF (grid)" is the grid datum of the NTv2 test file.
inline const char kTables[] = R"tab("WGS 84" { 12 6378137 6356752.314245179
  "WGS 84" 0 0 0 0 0 0 0
  "Up 100" 0 0 100 0 0 0 0
  "East 100" 100 0 0 0 0 0 0
  "Flat" surface basedatum = "Up 100" { raster latitude = "ntf_r93.gsb" longitude = "ntf_r93.gsb" gridbasedatum = "TODATUM" }
  "Raised" surface basedatum = "Up 100" { constant 30 -100 33 -96 0 0 5 }
}
"Clarke 1880 (IGN)" { 30 6378249.2 6356515.0
  "NTF (grid)" surface basedatum = "RGF93" { raster latitude = "ntf_r93.gsb" longitude = "ntf_r93.gsb" gridbasedatum = "TODATUM" }
  "NTF" -168 -60 320 0 0 0 0
}
"GRS 1980" { 8 6378137 6356752.31414036
  "RGF93" 0 0 0 0 0 0 0
}
"Bessel 1841" { 2 6377397.155 6356078.962818189
  "Seven" 582 105 414 5.0420e-06 1.6968e-06 -1.4932e-05 8.3e-6
}
"Clarke 1866" { 5 6378206.4 6356583.8
  "NAD27" -8 160 176 0 0 0 0
}
)tab";

inline const char kProjData[] = "/usr/share/proj";

// Runs body in a child whose catalogue is built from kTables; the system's
// PROJ data folder (with ntf_r93.gsb) is on the datum search path.
inline void WithCatalogue(const std::function<void()> &body) {
  const TableFolder folder(kTables);
  InChild(folder.path(), folder.path() + ";" + kProjData, body);
}

inline std::unique_ptr<OstraDatum::Datum> Catalogue(const std::string &name) {
  return std::unique_ptr<OstraDatum::Datum>(OstraDatum::DatumManager::GetInstance().GetDatum(T(name).c_str()));
}

// An owned elevation record of the tables (kprj_ElevationInfoCreateByName).
struct Record {
  Record(const std::string &spheroid, const std::string &datum, const std::string &unit, const std::string &type) {
    Kerr_ErrorReport *err = nullptr;
    r = kprj_ElevationInfoCreateByName(T(spheroid).c_str(), T(datum).c_str(), T(unit).c_str(), T(type).c_str(), &err);
    EXPECT_EQ(err, nullptr) << spheroid << " / " << datum << " / " << unit;
    kerr_DeleteErrorReportEx(&err);
  }
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  ~Record() { kprj_ElevationInfoFree(&r); }
  Kprj_ElevationInfo *r = nullptr;
};

}  // namespace elevation_test
