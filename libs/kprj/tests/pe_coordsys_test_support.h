// Helpers of the engine coordinate system bridge tests: a test database
// for the geographic system code table, owners of engine objects, and the
// two directions in one call each.
#pragma once

#include "kprj/kprj_mapinfo.h"
#include "kprj/kprj_pebridge.h"
#include "kprj/kprj_pecoordsys.h"
#include "kprj_projection_test_support.h"
#include "kprj_test_support.h"

#include "kawp.h"
#include "kmsc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pe_coordsys_test {

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using basalt_test::TempFolder;
using kprj_projection_test::kDeg;
using kprj_projection_test::Params;
using kprj_tables_test::PrintedReports;
using kprj_test::T;

// A configuration database of the test's own, where the first lookup of
// the geographic system code table builds the table from the engine.
class CodeTableDatabase : public ::testing::Environment {
 public:
  void SetUp() override {
    m_folder = std::make_unique<TempFolder>("kprj-pecoordsys");
    m_folder->Write("devices/GCSCodes/GCSCodes.pdf",
                    "gcscode : 0 \"GCS\"; datumcode : 0 \"Datum\"; primemcode : 0 \"Meridian\"; unitcode : 0 "
                    "\"Unit\";");
    const std::string devices = m_folder->path() + "/devices", databases = m_folder->path() + "/db";
    std::filesystem::create_directories(databases);
    for (const char *v : {"TLX_DEVICES_PATH", "OSTRA_DEVICES_PATH"}) ::setenv(v, devices.c_str(), 1);
    for (const char *v : {"TLX_CFG_PATH", "OSTRA_CFG_PATH"}) ::setenv(v, databases.c_str(), 1);
    for (const char *v : {"TLX_CFG_DATABASES", "OSTRA_CFG_DATABASES"}) ::unsetenv(v);
  }
  void TearDown() override { m_folder.reset(); }

 private:
  std::unique_ptr<TempFolder> m_folder;
};

inline std::string Str(const Ktxt_TChar *s) { return s ? Narrow(s) : std::string("<null>"); }

// One engine coordinate system (projected, geographic or compound) or
// transformation, deleted at the end.
struct Engine {
  Kawp_Word w = 0;
  Engine() = default;
  explicit Engine(Kawp_Word v) : w(v) {}
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;
  ~Engine() { reset(); }
  void reset(Kawp_Word v = 0) {
    if (w) {
      if (kawp_PE_pe_geogtran_p(w)) kawp_PE_pe_geogtran_del(w);
      else if (kawp_PE_pe_hvcoordsys_p(w)) kawp_PE_pe_hvcoordsys_del(w);
      else if (kawp_PE_pe_vertcs_p(w)) kawp_PE_pe_vertcs_del(w);
      else kawp_PE_pe_coordsys_del(w);
    }
    w = v;
  }
  std::string Text() const {
    Ktxt_TChar text[3072] = {};
    if (kawp_PE_pe_geogtran_p(w)) kawp_PE_pe_geogtran_to_string(w, text);
    else if (kawp_PE_pe_vertcs_p(w)) kawp_PE_pe_vertcs_to_string(w, text);
    else if (kawp_PE_pe_hvcoordsys_p(w)) kawp_PE_pe_hvcoordsys_to_string(w, text);
    else kawp_PE_pe_coordsys_to_string(w, text);
    return Narrow(text);
  }
  int32_t Code() const { return static_cast<int32_t>(kawp_PE_pe_factory_code(w)); }
};

inline Kawp_Word FromText(const std::string &text) { return kawp_PE_pe_coordsys_from_string(T(text).c_str()); }

// The engine text of a predefined projected or geographic system (empty
// when the engine has neither for the code).
inline std::string Predefined(int32_t code) {
  Engine e(kawp_PE_pe_factory_projcs(code));
  if (!e.w) e.reset(kawp_PE_pe_factory_geogcs(code));
  return e.w ? e.Text() : std::string();
}

// The native side of a conversion back: the object, its record and units.
// A map information record of a PRJ file read, freed at the end.
struct MapInfoHolder {
  Kprj_MapInfo *p = kprj_MapInfoCreate(nullptr);
  MapInfoHolder() = default;
  MapInfoHolder(const MapInfoHolder &) = delete;
  MapInfoHolder &operator=(const MapInfoHolder &) = delete;
  ~MapInfoHolder() { kprj_MapInfoFree(&p); }
  std::string Units() const { return p->units.data ? Narrow(p->units.data) : ""; }
};

struct Native {
  kprj_projection_test::Object object;
  Ktxt_TChar *units = nullptr;
  Native() = default;
  Native(const Native &) = delete;
  Native &operator=(const Native &) = delete;
  ~Native() { kmsc_HeapFree(units); }
  const Kprj_ProParameters *p() const {
    return static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(object, kprj_KindNameNative));
  }
  std::string Units() const { return Str(units); }
  std::string Datum() const {
    if (!p() || !p()->proSpheroid || !p()->proSpheroid->datum) return "<none>";
    return Str(p()->proSpheroid->datum->datumname.data);
  }
  std::string Spheroid() const { return p() && p()->proSpheroid ? Str(p()->proSpheroid->sphereName.data) : "<none>"; }
  double Param(int i) const { return p() && i < p()->proParams.count ? p()->proParams.data[i] : NAN; }
};

// The native record's engine system (no transformation asked for).
inline Kawp_Word ToEngine(const Params &params, const char *units, ReportHolder &err, Kawp_Word *transform = nullptr) {
  kprj_projection_test::Object object(kprj_ProjectionInit(nullptr, params.p, &err));
  if (!object) return 0;
  Kawp_Word system = 0;
  kprj_MapProjectionToCOORDSYS(object, units ? T(units).c_str() : nullptr, &system, transform, &err);
  return system;
}

inline void Back(Kawp_Word system, Native &out, ReportHolder &err, Kawp_Word transform = 0) {
  Kprj_MapProjectionEx *object = nullptr;
  kprj_COORDSYSToMapProjection(system, transform, &object, &out.units, &err);
  out.object = object;
}

}  // namespace pe_coordsys_test
