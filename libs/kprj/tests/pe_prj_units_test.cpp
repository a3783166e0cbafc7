// The unit a PRJ file names, read back as the library's unit name: an
// engine name or a library name that spells the unit exactly wins over a
// unit of the same size.
#include "pe_coordsys_test_support.h"

#include "kprj/kprj_peprj.h"

#include <proj.h>

#include <string>
#include <vector>

using namespace pe_coordsys_test;

namespace {

const ::testing::Environment *const g_database = ::testing::AddGlobalTestEnvironment(new CodeTableDatabase);

TEST(PEPrjUnits, ProjsFilesReadWithTheirUnitsName) {
  TempFolder folder("kprj-prj-units");
  PrintedReports printed;
  PJ_CONTEXT *ctx = proj_context_create();
  proj_context_set_enable_network(ctx, 0);
  // unit: the UNIT clause put in place of the file's own, "" to keep it.
  struct Case {
    const char *code;
    std::string unit;
    const char *units;
  };
  const Case cases[] = {
      // PROJ names the unit "US survey foot", which the engine name table
      // lacks: the name spells the library's us_survey_foot. By size alone
      // the modified American foot used to answer.
      {"2227", "", "us_survey_foot"},
      {"32631", "", "meters"},
      {"32631", "UNIT[\"Foot_US\",0.3048006096012192]", "us_survey_feet"},
      {"32631", "UNIT[\"Foot\",0.3048]", "international_feet"},
      // Units that share a size with another of the library's: the name
      // picks, where the size alone gives the first of them.
      {"32631", "UNIT[\"Benoit_Chain_1895_A\",20.1167824]", "benoit_chain_1895_a"},
      {"32631", "UNIT[\"US survey foot\",0.3048006096012192]", "us_survey_foot"},
      {"32631", "UNIT[\"Modified American foot\",0.3048122529845]", "modified_american_foot"},
      // No name of the library's: the size finds the unit.
      {"32631", "UNIT[\"Foot_Sears\",0.3047994715386762]", "sears_foot"},
  };
  const char *wktOptions[] = {nullptr};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("EPSG:") + c.code + " " + c.unit);
    PJ *crs = proj_create_from_database(ctx, "EPSG", c.code, PJ_CATEGORY_CRS, 0, nullptr);
    ASSERT_NE(crs, nullptr);
    const char *made = proj_as_wkt(ctx, crs, PJ_WKT1_ESRI, wktOptions);
    ASSERT_NE(made, nullptr);
    std::string wkt = made;
    proj_destroy(crs);
    if (!c.unit.empty()) {
      const size_t at = wkt.rfind("UNIT[");
      ASSERT_NE(at, std::string::npos);
      wkt = wkt.substr(0, at) + c.unit + "]";
    }
    const std::string path = folder.Write("p.prj", wkt);
    ReportHolder err;
    MapInfoHolder info;
    Kprj_ProParameters *p = kprj_PEPrjRead(T(path).c_str(), info.p, &err);
    EXPECT_NE(p, nullptr) << err.Joined();
    kprj_ProParametersFree(&p);
    EXPECT_EQ(info.Units(), c.units) << wkt;
  }
  proj_context_destroy(ctx);
}

}  // namespace
