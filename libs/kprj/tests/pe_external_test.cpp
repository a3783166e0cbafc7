// The seven predefined engine systems that are the library's external
// projections, both ways. The external projection fixture program stands
// in for the two programs, installed under their names in an enabled
// folder.
#include "pe_coordsys_test_support.h"
#include "xproj_test_support.h"

#include <cstring>

using namespace pe_coordsys_test;

namespace {

struct Row {
  int32_t code;
  const char *program, *spheroid, *datum;
  double p0, p1, p2;
  const char *units;
  bool forward;  // whether the way to the engine reaches the code again
};

// The datum name table gives "Kertau 1948" and "Geodetic Datum 1949" no
// engine datum, and the stand-in spells the chains and the Sears foot
// otherwise than the unit name table: those systems have no way back to
// the engine (no system, no report).
const Row kRows[] = {
    {24571, "kprj_rso", "Modified Everest", "Kertau 1948", 40000, 0, 1, "benoit_chain", false},
    {27200, "nzmg", "International 1909", "Geodetic Datum 1949", 0, 0, 0, "meters", false},
    {29871, "kprj_rso", "Everest (Sabah & Sarawak)", "Timbalai 1948", 0, 0, 0, "sears_chain", false},
    {29872, "kprj_rso", "Everest (Sabah & Sarawak)", "Timbalai 1948", 0, 0, 0, "sears_foot", false},
    {29873, "kprj_rso", "Everest (Sabah & Sarawak)", "Timbalai 1948", 0, 0, 0, "meters", true},
    {102061, "kprj_rso", "Everest 1969", "Everest 1969", 0, 0, 1, "meters", true},
    {102062, "kprj_rso", "Modified Everest", "Kertau 1948", 804671.299775, 0, 1, "meters", false},
};

class PEExternal : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.Program("kprj_rso");
    folder.Program("nzmg");
  }
  kprj_xproj_test::FixtureFolder folder;
  basalt_test::EnvGuard enable{kprj_xproj_test::kFoldersVariable, folder.path().c_str()};
  PrintedReports printed;
};

TEST_F(PEExternal, PredefinedSystemsBecomeExternalProjectionsAndBack) {
  for (const Row &r : kRows) {
    SCOPED_TRACE(r.code);
    Engine system(kawp_PE_pe_factory_projcs(r.code));
    ASSERT_NE(system.w, 0);
    Native back;
    ReportHolder err;
    Back(system.w, back, err);
    ASSERT_FALSE(err) << err.Joined();
    ASSERT_NE(back.p(), nullptr);
    const Kprj_ProParameters *p = back.p();
    EXPECT_EQ(p->proType, KPRJ_EXTERNAL);
    EXPECT_EQ(Str(p->proExeName.data), r.program);
    EXPECT_EQ(back.Spheroid(), r.spheroid);
    EXPECT_EQ(back.Datum(), r.datum);
    EXPECT_EQ(back.Units(), r.units);
    if (r.code != 27200) {
      EXPECT_EQ(back.Param(0), r.p0);
      EXPECT_EQ(back.Param(1), r.p1);
    }
    EXPECT_EQ(back.Param(2), r.p2);

    Kawp_Word again = 0;
    kprj_MapProjectionToCOORDSYS(back.object, back.units, &again, nullptr, &err);
    Engine forward(again);
    EXPECT_FALSE(err) << err.Joined();
    if (r.forward)
      EXPECT_EQ(forward.Code(), r.code) << forward.Text();
    else
      EXPECT_EQ(forward.w, 0) << forward.Text();
  }
}

// The table of the way to the engine by program, parameter 2, unit and
// datum, on external records made here.
TEST_F(PEExternal, ExternalRecordsByProgramUnitAndDatum) {
  struct Case {
    const char *program;
    double p2;
    const char *spheroid, *datum, *units;
    int32_t code;
  };
  const Case cases[] = {
      {"kprj_rso", 0, "WGS 84", "WGS 84", "meters", 29873},
      {"KPRJ_RSO", 0, "Everest 1969", "Everest 1969", "meters", 29873},
      {"kprj_rso", 1, "Everest 1969", "Everest 1969", "meters", 102061},
      {"kprj_rso", 1, "WGS 84", "WGS 84", "meters", 0},
      {"kprj_rso", 2, "Everest 1969", "Everest 1969", "meters", 0},
      {"nzmg", 0, "WGS 84", "WGS 84", "meters", 0},
      {"other", 0, "WGS 84", "WGS 84", "meters", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.program << " " << c.p2 << " " << c.datum);
    Params params(KPRJ_EXTERNAL, 0, {0, 0, c.p2});
    params.ExeName(c.program).Name("RSO");
    ReportHolder err;
    kprj_SpheroidByName(nullptr, T(c.spheroid).c_str(), params.p->proSpheroid, &err);
    kprj_DatumByName(nullptr, T(c.spheroid).c_str(), T(c.datum).c_str(), params.p->proSpheroid->datum, &err);
    ASSERT_FALSE(err);
    // The conversion needs the record only: the object is the native one
    // made without starting a program.
    Kprj_MapProjection *record = kprj_ProjectionCreate(&err);
    ASSERT_NE(record, nullptr);
    record->proParameters = kprj_ProParametersCopy(params.p, nullptr, &err);
    kprj_projection_test::Object object(kprj_ProjectionInitInternal(kprj_KindNameNative, record, &err));
    ASSERT_TRUE(object) << err.Joined();
    Kawp_Word system = 0;
    kprj_MapProjectionToCOORDSYS(object, T(c.units).c_str(), &system, nullptr, &err);
    Engine made(system);
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_EQ(made.Code(), c.code) << made.Text();
  }
  {
    SCOPED_TRACE("no program name");
    Params params(KPRJ_EXTERNAL, 0, {0, 0, 0});
    ReportHolder err;
    Kprj_MapProjection *record = kprj_ProjectionCreate(&err);
    record->proParameters = kprj_ProParametersCopy(params.p, nullptr, &err);
    kprj_projection_test::Object object(kprj_ProjectionInitInternal(kprj_KindNameNative, record, &err));
    Kawp_Word system = 0;
    kprj_MapProjectionToCOORDSYS(object, nullptr, &system, nullptr, &err);
    ASSERT_EQ(err.Lines().size(), 2u);
    EXPECT_EQ(err.Lines()[0], "kprj_MapProjectionToCOORDSYS 846 kprj_ExternalMapProjectionToCOORDSYS failed");
    EXPECT_EQ(err.Lines()[1], "kprj_ExternalMapProjectionToCOORDSYS 4255 Invalid proExeName");
    EXPECT_EQ(system, 0);
  }
}

}  // namespace
