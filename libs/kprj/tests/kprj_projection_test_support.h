// Helpers of the projection tests: parameter records built in one call,
// owners of objects, records and point arrays, and a collector of the
// reports printed while a case runs.
#pragma once

#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "kprj_tables_test_support.h"

#include "kmsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kprj_projection_test {

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using kprj_tables_test::PrintedReports;
using kprj_test::T;

constexpr double kPi = 3.14159265358979323846;
// Multiplying by this turns degrees into radians: 180 * kDeg is kPi.
constexpr double kDeg = kPi / 180.0;
constexpr double kWgsA = 6378137.0;
constexpr double kWgsB = 6356752.314245179;  // a (1 - 1/298.257223563)

// An owned Kprj_ProParameters.
class Params {
 public:
  // proParams gets exactly as many entries as values has, so an empty list leaves nothing for Set
  // to write to. The axes default to WGS 84.
  Params(int32_t type, int32_t number, std::vector<double> values = {}, double a = kWgsA, double b = kWgsB) {
    p = kprj_ProParametersCreate(nullptr);
    p->proType = type;
    p->proNumber = number;
    kprj_DblArrayCreate(static_cast<int32_t>(values.size()), &p->proParams, nullptr);
    for (size_t i = 0; i < values.size(); ++i) p->proParams.data[i] = values[i];
    kprj_SpheroidByAxes(a, b, p->proSpheroid, nullptr);
  }
  // The destructor frees p, so a copy would free the same record twice.
  Params(const Params &) = delete;
  Params &operator=(const Params &) = delete;
  ~Params() { kprj_ProParametersFree(&p); }
  Params &Name(const std::string &name) {
    kprj_CharStrCreate(T(name).c_str(), &p->proName, nullptr);
    return *this;
  }
  Params &ExeName(const std::string &name) {
    kprj_CharStrCreate(T(name).c_str(), &p->proExeName, nullptr);
    return *this;
  }
  // Changes the name only. The axes stay as the constructor set them, so the two can disagree if
  // the caller does not pass matching axes.
  Params &Spheroid(const std::string &name) {
    kprj_CharStrCreate(T(name).c_str(), &p->proSpheroid->sphereName, nullptr);
    return *this;
  }
  // Writes into the datum record of the spheroid, which must still exist: call it before anything
  // frees that datum.
  Params &Datum(const std::string &name, int32_t type = KPRJ_DATUM_PARAMETRIC) {
    kprj_CharStrCreate(T(name).c_str(), &p->proSpheroid->datum->datumname, nullptr);
    p->proSpheroid->datum->type = type;
    return *this;
  }
  Params &Zone(int32_t zone) {
    p->proZone = zone;
    return *this;
  }
  // The index must be below the number of values given to the constructor, as the array does not
  // grow.
  Params &Set(int32_t index, double value) {
    p->proParams.data[index] = value;
    return *this;
  }
  // Public, so that tests can pass it to the library and edit fields that have no setter here. The
  // record stays owned by this object.
  Kprj_ProParameters *p = nullptr;
};

// Anchored frame parameters: anchor longitude, latitude (degrees), height
// and rotation (radians).
inline std::vector<double> Anchor(double lonDeg, double latDeg, double h, double theta) {
  // Angles go in at index 4 and 5 as radians, height at 6 and rotation at 7. Anchor(90, 0, 100, 0)
  // puts about 1.5708 at index 4 and 100 at index 6.
  return {0, 0, 0, 0, lonDeg * kDeg, latDeg * kDeg, h, theta};
}

using Object = LegacyHelperTemplate<Kprj_MapProjectionEx>;

// The caller owns the returned object, and params keeps its own record.
inline Kprj_MapProjectionEx *Build(const Params &params, ReportHolder &err) {
  return kprj_ProjectionInit(nullptr, params.p, &err);
}

struct RecordKeeper {
  Kprj_MapProjection *r = nullptr;
  ~RecordKeeper() { kprj_ProjectionPre842Free(&r); }
};

struct PointsKeeper {
  Kprj_Point *p = nullptr;
  ~PointsKeeper() { kprj_PointsFree(&p); }
};

// Get returns "<null>" for a missing text, so a failed comparison tells it apart from an empty
// one.
struct TextKeeper {
  Ktxt_TChar *t = nullptr;
  ~TextKeeper() { kmsc_HeapFree(t); }
  std::string Get() const { return t ? Narrow(t) : std::string("<null>"); }
};

// An owned map projection object on WGS 84: geographic for zone 0,
// otherwise that UTM zone.
struct Wgs84Projection {
  // Zone 17 gives projection number 1 with four values and proZone 17, while zone 0 gives number 0
  // with fifteen zeros and leaves proZone alone. The parameter record is freed when the
  // constructor ends, so the object outlives it.
  explicit Wgs84Projection(int zone) {
    Params params(KPRJ_INTERNAL, zone ? 1 : 0, zone ? std::vector<double>{0, 0, 0, 1.0} : std::vector<double>(15, 0.0),
                  6378137, 6356752.314245179);
    params.Spheroid("WGS 84").Datum("WGS 84");
    if (zone) params.Zone(zone);
    Kerr_ErrorReport *err = nullptr;
    object = kprj_ProjectionInit(nullptr, params.p, &err);
    EXPECT_EQ(err, nullptr);
    kerr_DeleteErrorReportEx(&err);
  }
  Wgs84Projection(const Wgs84Projection &) = delete;
  Wgs84Projection &operator=(const Wgs84Projection &) = delete;
  ~Wgs84Projection() { kprj_ProjectionFree(&object); }
  Kprj_MapProjectionEx *object = nullptr;
};

// Both coordinates must be NaN; a point with only one of them is not counted.
inline bool IsNaNPoint(const Kprj_Point &p) { return std::isnan(p.x) && std::isnan(p.y); }

}  // namespace kprj_projection_test
