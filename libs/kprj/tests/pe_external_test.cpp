// The seven predefined engine systems that are the library's external
// projections, both ways. The external projection fixture program stands
// in for the two programs, installed under their names in an enabled
// folder.
#include "pe_coordsys_test_support.h"
#include "xproj_test_support.h"

#include <cstring>

using namespace pe_coordsys_test;

namespace {

// The parameters, names and unit expected after the way back from the engine system with this
// code.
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

// The order of the members matters: enable reads folder.path() when it is built, so folder must
// come first. Destruction runs the other way, so enable goes while the folder still stands.
class PEExternal : public ::testing::Test {
 protected:
  // Both programs that kRows names must be in the folder before the test body converts a system.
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
    // Asserted, not expected, because the record is dereferenced next.
    ASSERT_FALSE(err) << err.Joined();
    ASSERT_NE(back.p(), nullptr);
    const Kprj_ProParameters *p = back.p();
    EXPECT_EQ(p->proType, KPRJ_EXTERNAL);
    EXPECT_EQ(Str(p->proExeName.data), r.program);
    EXPECT_EQ(back.Spheroid(), r.spheroid);
    EXPECT_EQ(back.Datum(), r.datum);
    EXPECT_EQ(back.Units(), r.units);
    // For 27200 the first two parameters are not compared, so the zeros in its row say nothing
    // about them; the third is checked for every row.
    if (r.code != 27200) {
      EXPECT_EQ(back.Param(0), r.p0);
      EXPECT_EQ(back.Param(1), r.p1);
    }
    EXPECT_EQ(back.Param(2), r.p2);

    // Starts at 0, which is also the value expected after the call for rows whose forward is
    // false. Those rows must still leave err empty: having no counterpart in the engine is not an
    // error.
    Kawp_Word again = 0;
    kprj_MapProjectionToCOORDSYS(back.object, back.units, &again, nullptr, &err);
    Engine forward(again);
    EXPECT_FALSE(err) << err.Joined();
    if (r.forward) EXPECT_EQ(forward.Code(), r.code) << forward.Text();
    else EXPECT_EQ(forward.w, 0) << forward.Text();
  }
}

// The table of the way to the engine by program, parameter 2, unit and
// datum, on external records made here.
TEST_F(PEExternal, ExternalRecordsByProgramUnitAndDatum) {
  // The input of one record and the engine code expected from it, with 0 for no system.
  struct Case {
    const char *program;
    double p2;
    const char *spheroid, *datum, *units;
    int32_t code;
  };
  // In metres, parameter 2 picks the system. With 0 the answer is 29873 for both datums tried;
  // with 1 it is 102061 for Everest 1969 but nothing for WGS 84; with 2 there is none. The
  // upper-case row shows that the program's name is matched without regard to case.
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
    // The value under test is the third parameter, index 2; the first two stay 0.
    Params params(KPRJ_EXTERNAL, 0, {0, 0, c.p2});
    params.ExeName(c.program).Name("RSO");
    ReportHolder err;
    // The spheroid comes first: the datum is looked up under the spheroid's name and written into
    // the datum held by this same spheroid record.
    kprj_SpheroidByName(nullptr, T(c.spheroid).c_str(), params.p->proSpheroid, &err);
    kprj_DatumByName(nullptr, T(c.spheroid).c_str(), T(c.datum).c_str(), params.p->proSpheroid->datum, &err);
    ASSERT_FALSE(err);
    // The conversion needs the record only: the object is the native one
    // made without starting a program.
    Kprj_MapProjection *record = kprj_ProjectionCreate(&err);
    ASSERT_NE(record, nullptr);
    // The record gets a copy, so params stays a separate set of parameters.
    record->proParameters = kprj_ProParametersCopy(params.p, nullptr, &err);
    kprj_projection_test::Object object(kprj_ProjectionInitInternal(kprj_KindNameNative, record, &err));
    ASSERT_TRUE(object) << err.Joined();
    Kawp_Word system = 0;
    kprj_MapProjectionToCOORDSYS(object, T(c.units).c_str(), &system, nullptr, &err);
    Engine made(system);
    // Rows with code 0 also pass through here: an unmatched program, parameter or datum gives no
    // system and no report.
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_EQ(made.Code(), c.code) << made.Text();
  }
  {
    SCOPED_TRACE("no program name");
    // ExeName is not called here, so the record is external but names no program. Unlike an
    // unknown program, this must be reported.
    Params params(KPRJ_EXTERNAL, 0, {0, 0, 0});
    ReportHolder err;
    Kprj_MapProjection *record = kprj_ProjectionCreate(&err);
    record->proParameters = kprj_ProParametersCopy(params.p, nullptr, &err);
    kprj_projection_test::Object object(kprj_ProjectionInitInternal(kprj_KindNameNative, record, &err));
    Kawp_Word system = 0;
    kprj_MapProjectionToCOORDSYS(object, nullptr, &system, nullptr, &err);
    // Asserted before the two lines are indexed. The outer function's line comes first and the
    // cause beneath it second.
    ASSERT_EQ(err.Lines().size(), 2u);
    EXPECT_EQ(err.Lines()[0], "kprj_MapProjectionToCOORDSYS 846 kprj_ExternalMapProjectionToCOORDSYS failed");
    EXPECT_EQ(err.Lines()[1], "kprj_ExternalMapProjectionToCOORDSYS 4255 Invalid proExeName");
    EXPECT_EQ(system, 0);
  }
}

}  // namespace

namespace {

// The engine codes the bridge relies on exist in the stand-in with the
// meaning the bridge gives them (102438 is the ARC system's south polar
// zone, an azimuthal equidistant of the same content as 102019).
TEST(PECodes, TheBridgesCodesMeanWhatTheBridgeTakesThemFor) {
  // The kind selects the engine functions used below, and nameHolds is a part of the name the
  // engine must give, not the whole.
  struct Case {
    const char *kind;
    int32_t code;
    const char *nameHolds;
  };
  const Case cases[] = {
      {"projcs", 2260, "New_York_East"}, {"projcs", 3424, "New_Jersey"},
      {"projcs", 32111, "New_Jersey"},   {"projcs", 32115, "New_York_East"},
      {"projcs", 102019, "South_Pole"},  {"projcs", 102438, "ARC_System_Zone_18"},
      {"projcs", 102766, "Guam"},        {"projcs", 24571, "Kertau"},
      {"projcs", 27200, "New_Zealand"},  {"projcs", 29871, "Borneo"},
      {"projcs", 29872, "Borneo"},       {"projcs", 29873, "Borneo"},
      {"projcs", 102061, "Everest"},     {"projcs", 102062, "Kertau"},
      {"geogcs", 104000, "Assumed"},     {"geogcs", 4326, "WGS_1984"},
      {"unit", 9102, "Degree"},          {"unit", 9001, "Meter"},
      {"primem", 8901, "Greenwich"},     {"method", 9603, "Geocentric_Translation"},
      {"spheroid", 7008, "Clarke_1866"}, {"datum", 6272, "New_Zealand_1949"},
      {"datum", 6245, "Kertau"},         {"datum", 106006, "Everest"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.code);
    const std::string kind = c.kind;
    Kawp_Word w = 0;
    Ktxt_TChar name[80] = {};
    // In each of these lines the comma operator assigns w first, then asks for the name only if an
    // object was made; void() gives both arms of the conditional the same type. The kinds exclude
    // each other, so one line acts per case. A kind spelled otherwise would leave w at 0 and fail
    // the assertion below.
    if (kind == "projcs") w = kawp_PE_pe_factory_projcs(c.code), w ? kawp_PE_pe_projcs_name(w, name) : void();
    if (kind == "geogcs") w = kawp_PE_pe_factory_geogcs(c.code), w ? kawp_PE_pe_geogcs_name(w, name) : void();
    if (kind == "unit") w = kawp_PE_pe_factory_unit(c.code), w ? kawp_PE_pe_unit_name(w, name) : void();
    if (kind == "primem") w = kawp_PE_pe_factory_primem(c.code), w ? kawp_PE_pe_primem_name(w, name) : void();
    if (kind == "method") w = kawp_PE_pe_factory_method(c.code), w ? kawp_PE_pe_method_name(w, name) : void();
    if (kind == "spheroid") w = kawp_PE_pe_factory_spheroid(c.code), w ? kawp_PE_pe_spheroid_name(w, name) : void();
    if (kind == "datum") w = kawp_PE_pe_factory_datum(c.code), w ? kawp_PE_pe_datum_name(w, name) : void();
    ASSERT_NE(w, 0);
    EXPECT_NE(Narrow(name).find(c.nameHolds), std::string::npos) << Narrow(name);
    // The object must also give back the code it was made from.
    EXPECT_EQ(kawp_PE_pe_factory_code(w), c.code);
    // Projected and geographic systems share one delete function; each other kind has its own. A
    // new kind needs a line here as well as one above.
    if (kind == "projcs" || kind == "geogcs") kawp_PE_pe_coordsys_del(w);
    if (kind == "unit") kawp_PE_pe_unit_del(w);
    if (kind == "primem") kawp_PE_pe_primem_del(w);
    if (kind == "method") kawp_PE_pe_method_del(w);
    if (kind == "spheroid") kawp_PE_pe_spheroid_del(w);
    if (kind == "datum") kawp_PE_pe_datum_del(w);
  }
}

// The holder form of an engine datum's library spheroid and datum.
TEST(PECodes, EngineDatumsToSpheroidAndDatumHolders) {
  PrintedReports printed;
  // An empty error means success. Where an error is given, the two names are null and are not
  // read.
  struct Case {
    Kawp_Word datum;
    const char *spheroid, *libraryDatum, *error;
  };
  // The spheroid's name is made up, so the failure must be reported for the spheroid. The
  // D_Nowhere_At_All case pairs an unknown datum with spheroid 7030 to reach the datum's own error
  // instead.
  const Kawp_Word unknownSpheroid =
      kawp_PE_pe_datum_new(T("D_Test").c_str(), kawp_PE_pe_spheroid_new(T("Test_Spheroid_X").c_str(), 6000000, 0.01));
  // The engine objects are made while this array is filled, and the loop deletes each one at its
  // end. The name "Undefined" is accepted as a datum, whereas another unknown name is an error.
  const Case cases[] = {
      {kawp_PE_pe_factory_datum(6326), "WGS 84", "WGS 84", ""},
      {kawp_PE_pe_factory_datum(6267), "Clarke 1866", "NAD27", ""},
      {kawp_PE_pe_datum_new(T("Undefined").c_str(), kawp_PE_pe_factory_spheroid(7030)), "WGS 84", "Undefined", ""},
      {kawp_PE_pe_datum_new(T("D_Nowhere_At_All").c_str(), kawp_PE_pe_factory_spheroid(7030)), nullptr, nullptr,
       "Unable to determine Datum Name"},
      {unknownSpheroid, nullptr, nullptr, "Unable to determine Spheroid Name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_NE(c.datum, 0);
    // The spheroid holder starts filled and the datum holder empty, so a failed call can be shown
    // to change neither.
    LegacyHelperTemplate<Kprj_Spheroid> spheroid(kprj_SpheroidCreate(nullptr));
    LegacyHelperTemplate<Kprj_Datum> datum;
    // The address is kept to show that the holder still has the same object after an error, not
    // merely an equal one.
    const Kprj_Spheroid *before = spheroid;
    KerrException frame;
    kprj_PEDatumToSpheroidDatum(c.datum, spheroid, datum, frame);
    const std::string text = kprj_test::Take(frame);
    // True when the expected text is not empty, that is, for the failing cases.
    if (*c.error) {
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      EXPECT_EQ(static_cast<const Kprj_Spheroid *>(spheroid), before);  // untouched
      EXPECT_FALSE(datum);
    } else {
      EXPECT_EQ(text, "");
      ASSERT_TRUE(spheroid);
      ASSERT_TRUE(datum);
      EXPECT_EQ(Str(spheroid->sphereName.data), c.spheroid);
      EXPECT_EQ(Str(datum->datumname.data), c.libraryDatum);
    }
    kawp_PE_pe_datum_del(c.datum);
  }
}

}  // namespace
