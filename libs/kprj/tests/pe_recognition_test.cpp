// The recognitions of the way back from engine systems (UTM, State Plane,
// HARN, stereographic, units and meridians without a native form), the
// zone hints of the predefined systems the engine keeps twice, the UTM
// zone rule and the projection of a native number's failures.
#include "pe_coordsys_test_support.h"

#include "engine/kprj_pecoordsys_internal.h"  // the zone hints

#include <cmath>
#include <limits>
#include <vector>

using namespace pe_coordsys_test;

namespace {

// These three texts are complete clauses without a trailing comma, because Tm and Stereographic
// put them whole into a PROJCS text and add the comma themselves.
const char kGcsWgs84[] =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
const char kGcsNad83[] =
    "GEOGCS[\"GCS_North_American_1983\",DATUM[\"D_North_American_1983\",SPHEROID[\"GRS_1980\",6378137.0,"
    "298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
// Spheroid, meridian and unit are the same as in kGcsNad83, so the names alone separate the two.
// The cases below rest on that: native index 0 must be 2 for the plain system and 3 for this one.
const char kGcsHarn[] =
    "GEOGCS[\"GCS_North_American_1983_HARN\",DATUM[\"D_North_American_1983_HARN\",SPHEROID[\"GRS_1980\","
    "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// The arguments come in the order scale, longitude, latitude, easting, northing, while the text
// wants easting, northing, longitude, scale, latitude. The snprintf call reorders them, so a new
// parameter has to be added in both places.
std::string Tm(const char *gcs, double k, double lon0, double lat0, double fe, double fn,
               const char *unit = "UNIT[\"Meter\",1.0]") {
  char text[1024];
  // 17 significant digits bring a double back unchanged from its text. With fewer, the case with
  // central meridian 8.999999999999998 would be written as 9 and would no longer test the
  // rounding.
  std::snprintf(text, sizeof text,
                "PROJCS[\"Test_TM\",%s,PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",%.17g],"
                "PARAMETER[\"False_Northing\",%.17g],PARAMETER[\"Central_Meridian\",%.17g],"
                "PARAMETER[\"Scale_Factor\",%.17g],PARAMETER[\"Latitude_Of_Origin\",%.17g],%s]",
                gcs, fe, fn, lon0, k, lat0, unit);
  return text;
}

// Only the scale varies. The fixed central meridian 5 and latitude of origin 45 are expected back
// in radians at native indexes 4 and 5, so changing them here means changing the case table too.
std::string Stereographic(double k) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "PROJCS[\"Test_Stereographic\",%s,PROJECTION[\"Stereographic\"],PARAMETER[\"False_Easting\",10.0],"
                "PARAMETER[\"False_Northing\",20.0],PARAMETER[\"Central_Meridian\",5.0],"
                "PARAMETER[\"Scale_Factor\",%.17g],PARAMETER[\"Latitude_Of_Origin\",45.0],UNIT[\"Meter\",1.0]]",
                kGcsWgs84, k);
  return text;
}

// A case gives either a text or a code, and code 0 means that the text is used. With number -1 the
// zone and the values are not looked at.
struct Recognition {
  const char *what;
  std::string text;  // an engine text, or empty for a predefined code
  int32_t code;
  int32_t number;  // -1: no native form
  int32_t zone;
  // Just the listed indexes are compared; the rest of the native array goes unchecked. Angles are
  // in radians, hence the kDeg factors in the table.
  std::vector<std::pair<int, double>> values;  // native index, value
};

TEST(PERecognition, TheWayBackRecognisesNativeForms) {
  PrintedReports printed;
  // A UTM zone has its central meridian at zone * 6 - 183, so 9 gives zone 32 and -177 gives zone
  // 1. Index 3 holds the hemisphere: 1 for false northing 0, -1 for 10000000. The "not UTM" rows
  // each spoil one parameter and must fall back to number 9 with that parameter kept. A meridian
  // about 2e-15 off still counts as the zone's, one 2e-6 off does not, so the library's tolerance
  // has to stay between the two.
  const Recognition cases[] = {
      {"UTM north", Tm(kGcsWgs84, 0.9996, 9, 0, 500000, 0), 0, 1, 32, {{3, 1.0}}},
      {"UTM south", Tm(kGcsWgs84, 0.9996, 9, 0, 500000, 10000000), 0, 1, 32, {{3, -1.0}}},
      {"UTM, central meridian a rounding below the zone's",
       Tm(kGcsWgs84, 0.9996, 8.999999999999998, 0, 500000, 0),
       0,
       1,
       32,
       {{3, 1.0}}},
      {"UTM far west", Tm(kGcsWgs84, 0.9996, -177, 0, 500000, 0), 0, 1, 1, {{3, 1.0}}},
      {"not UTM: central meridian 10", Tm(kGcsWgs84, 0.9996, 10, 0, 500000, 0), 0, 9, 0, {{2, 0.9996}}},
      {"not UTM: meridian 2e-6 off", Tm(kGcsWgs84, 0.9996, 9.000002, 0, 500000, 0), 0, 9, 0, {{2, 0.9996}}},
      {"not UTM: false northing 5", Tm(kGcsWgs84, 0.9996, 9, 0, 500000, 5), 0, 9, 0, {{7, 5.0}}},
      {"not UTM: scale 0.9995", Tm(kGcsWgs84, 0.9995, 9, 0, 500000, 0), 0, 9, 0, {{2, 0.9995}}},
      {"not UTM: latitude of origin", Tm(kGcsWgs84, 0.9996, 9, 1, 500000, 0), 0, 9, 0, {{5, 1.0 * kDeg}}},
      {"State Plane by parameters, NAD83",
       Tm(kGcsNad83, 0.9999, -74.5, 38.83333333333333, 150000, 0),
       0,
       2,
       -2900,
       {{0, 2.0}}},
      {"State Plane by parameters on HARN",
       Tm(kGcsHarn, 0.9999, -74.5, 38.83333333333333, 150000, 0),
       0,
       2,
       -2900,
       {{0, 3.0}}},
      {"HARN, not State Plane", Tm(kGcsHarn, 0.9999, -70, 40, 1000, 0), 0, 9, 0, {{0, 3.0}}},
      {"New York East, feet (2260)", "", 2260, 2, kprj_pecs::kZoneNewYorkEast, {{0, 2.0}}},
      {"New Jersey, feet (3424)", "", 3424, 2, kprj_pecs::kZoneNewJersey, {{0, 2.0}}},
      {"New Jersey, metres (32111)", "", 32111, 2, kprj_pecs::kZoneNewJersey, {{0, 2.0}}},
      {"New York East, metres (32115)", "", 32115, 2, kprj_pecs::kZoneNewYorkEast, {{0, 2.0}}},
      {"stereographic with scale 1", Stereographic(1.0), 0, 10, 0, {{2, 0.0}, {4, 5 * kDeg}, {5, 45 * kDeg}}},
      {"stereographic with another scale", Stereographic(0.9999), 0, -1, 0, {}},
      {"a unit the unit name table lacks",
       Tm(kGcsWgs84, 0.9999, 10, 0, 0, 0, "UNIT[\"Test_Furlong\",201.168]"),
       0,
       -1,
       0,
       {}},
      {"a geographic unit other than the degree",
       Tm("GEOGCS[\"GCS_WGS_1984_Grad\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
          "PRIMEM[\"Greenwich\",0.0],UNIT[\"Grad\",0.01570796326794897]]",
          0.9999, 10, 0, 0, 0),
       0,
       -1,
       0,
       {}},
      {"a geographic system off Greenwich",
       "GEOGCS[\"GCS_NTF_Paris\",DATUM[\"D_NTF\",SPHEROID[\"Clarke_1880_IGN\",6378249.2,293.466021293627]],"
       "PRIMEM[\"Paris\",2.33722917],UNIT[\"Degree\",0.0174532925199433]]",
       0,
       -1,
       0,
       {}},
      {"a projected system off Greenwich", "", 27572, -1, 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Predefined systems are fetched by code and the others are parsed from their text; a system
    // that cannot be made stops the test at the next line.
    Engine system(c.code ? kawp_PE_pe_factory_projcs(c.code) : FromText(c.text));
    ASSERT_NE(system.w, 0);
    Native back;
    ReportHolder err;
    Back(system.w, back, err);
    // This is checked before the split on the number, because a system without a native form is an
    // ordinary answer: the result is null and no error is reported.
    EXPECT_FALSE(err) << err.Joined();
    if (c.number < 0) {
      EXPECT_EQ(back.p(), nullptr) << system.Text();
      EXPECT_EQ(back.units, nullptr);
      continue;
    }
    // A plain ADD_FAILURE with continue lets the remaining cases run, where an ASSERT would leave
    // the whole test at the first missing form.
    if (!back.p()) {
      ADD_FAILURE() << "no native form: " << system.Text();
      continue;
    }
    EXPECT_EQ(back.p()->proNumber, c.number) << system.Text();
    EXPECT_EQ(back.p()->proZone, c.zone);
    for (const auto &[index, value] : c.values) EXPECT_NEAR(back.Param(index), value, 1e-12) << "index " << index;
  }
}

// The move of a geographic system to Greenwich, from the engine's side:
// predefined and text systems off Greenwich, the name's length limit, and
// a Greenwich system left alone.
TEST(PERecognition, GeographicSystemsMoveToGreenwich) {
  PrintedReports printed;
  struct Case {
    const char *what;
    Kawp_Word system;
    std::string name;
    double longitude;
  };
  // Names are read into buffers of 80 characters, which leaves 79 and the terminator. The prefix
  // PM_GREENWICH_ takes 13 of them, so a source name of 79 N must come back as the prefix and 66
  // N.
  const std::string longName(90, 'N');
  // The longitude is expected in the system's own angular unit. Paris is 2.5969213 grads, which is
  // 2.33722917 degrees (times 0.9), and the value in grads is the one that must come back.
  const Case cases[] = {
      {"predefined, Paris in grads", kawp_PE_pe_factory_geogcs(4807), "PM_GREENWICH_GCS_NTF_Paris", 2.5969213},
      {"text, Ferro in degrees",
       FromText("GEOGCS[\"GCS_MGI_Ferro\",DATUM[\"D_MGI\",SPHEROID[\"Bessel_1841\",6377397.155,299.1528128]],"
                "PRIMEM[\"Ferro\",-17.66666666666667],UNIT[\"Degree\",0.0174532925199433]]"),
       "PM_GREENWICH_GCS_MGI_Ferro", -17.66666666666667},
      {"a name cut to 79 characters",
       FromText("GEOGCS[\"" + longName.substr(0, 79) +
                "\",DATUM[\"D_MGI\",SPHEROID[\"Bessel_1841\",6377397.155,299.1528128]],"
                "PRIMEM[\"Ferro\",-17.66666666666667],UNIT[\"Degree\",0.0174532925199433]]"),
       ("PM_GREENWICH_" + longName).substr(0, 79), -17.66666666666667},
      {"Greenwich", kawp_PE_pe_factory_geogcs(4326), "", 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Engine system(c.system);
    ASSERT_NE(system.w, 0);
    Kawp_Word greenwich = 0;
    // Starting from -1 shows that the call writes the longitude in the Greenwich case too, where 0
    // is expected although no new system is made.
    double longitude = -1.0;
    ReportHolder err;
    kprj_GEOGCSToGreenwich(system.w, &greenwich, &longitude, &err);
    EXPECT_FALSE(err) << err.Joined();
    Engine made(greenwich);
    EXPECT_NEAR(longitude, c.longitude, 1e-7);
    // An empty name marks the system that is on Greenwich already: the handle must stay 0, and
    // there is nothing further to compare.
    if (c.name.empty()) {
      EXPECT_EQ(greenwich, 0);
      continue;
    }
    ASSERT_NE(greenwich, 0);
    Ktxt_TChar name[80] = {};
    kawp_PE_pe_geogcs_name(greenwich, name);
    EXPECT_EQ(Narrow(name), c.name);
    // 8901 is the EPSG code of the Greenwich prime meridian. Together with the next two checks it
    // shows that the meridian was exchanged while datum and angular unit stayed those of the
    // source.
    EXPECT_EQ(kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_primem(greenwich)), 8901);
    EXPECT_EQ(kawp_PE_pe_datum_eq(kawp_PE_pe_geogcs_datum(greenwich), kawp_PE_pe_geogcs_datum(system.w)), 1);
    EXPECT_EQ(kawp_PE_pe_unit_eq(kawp_PE_pe_geogcs_unit(greenwich), kawp_PE_pe_geogcs_unit(system.w)), 1);
    // The native side has no form for the system itself.
    Native back;
    // The source system is still off Greenwich after the call, so the way back must give null for
    // it, again without a report.
    Back(system.w, back, err);
    EXPECT_FALSE(err);
    EXPECT_EQ(back.p(), nullptr);
  }
}

// A predefined projected system found by the concordance is adjusted by
// the zone hint to the one of the two systems the engine keeps twice.
TEST(PERecognition, ZoneHintsPickThePredefinedSystem) {
  PrintedReports printed;
  struct Case {
    int32_t source, zone, expected;
  };
  // The New York and New Jersey pairs are tried from both members with both hints, so the expected
  // code follows the hint and not the source: 3424 with the New York hint gives 2260, and 2260
  // with the same hint stays 2260. The South Pole pair has one hint, which leads to 102019 from
  // either side.
  const Case cases[] = {
      {3424, kprj_pecs::kZoneNewYorkEast, 2260},   {2260, kprj_pecs::kZoneNewYorkEast, 2260},
      {2260, kprj_pecs::kZoneNewJersey, 3424},     {3424, kprj_pecs::kZoneNewJersey, 3424},
      {32111, kprj_pecs::kZoneNewYorkEast, 32115}, {32115, kprj_pecs::kZoneNewYorkEast, 32115},
      {32115, kprj_pecs::kZoneNewJersey, 32111},   {32111, kprj_pecs::kZoneNewJersey, 32111},
      {102438, kprj_pecs::kZoneSouthPole, 102019}, {102019, kprj_pecs::kZoneSouthPole, 102019},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " hint " << c.zone);
    Engine source(kawp_PE_pe_factory_projcs(c.source));
    ASSERT_NE(source.w, 0);
    Kawp_Word given[KPRJ_PE_SLOTS] = {}, parameters[KPRJ_PE_SLOTS] = {};
    kawp_PE_pe_projcs_parameters(source.w, given);
    // The parameters are cloned because the call below takes over what it is given and sets the
    // slots to 0, while source keeps its own. Geographic system, projection and unit are cloned
    // for the call in the same way. Empty slots stay 0.
    for (int s = 0; s < KPRJ_PE_SLOTS; ++s)
      if (given[s]) parameters[s] = kawp_PE_pe_parameter_clone(given[s]);
    ReportHolder err;
    Engine made(
        kprj_PCSFromComponentsAndZone(T("Test").c_str(), kawp_PE_pe_geogcs_clone(kawp_PE_pe_projcs_geogcs(source.w)),
                                      kawp_PE_pe_projection_clone(kawp_PE_pe_projcs_projection(source.w)), parameters,
                                      kawp_PE_pe_unit_clone(kawp_PE_pe_projcs_unit(source.w)), c.zone, &err));
    EXPECT_FALSE(err) << err.Joined();
    // The system was built under the name "Test", so a predefined code here means that it was
    // found by its components and not by its name.
    EXPECT_EQ(made.Code(), c.expected) << made.Text();
    for (Kawp_Word p : parameters) EXPECT_EQ(p, 0);  // taken over
  }
}

// The UTM zone of a native description: the given zone, or the zone of
// the longitude at native index 2, seen in the central meridian it gives.
TEST(PERecognition, UtmZonesOfLongitudes) {
  PrintedReports printed;
  struct Case {
    int32_t zone;
    double degrees;
    int32_t expected;  // 0: refused
  };
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Zone 0 asks for the zone of the longitude, which agrees with floor((degrees + 180) / 6) + 1: 3
  // gives 183 / 6 = 30.5 and so zone 31, -3 gives 29.5 and so zone 30. 180 and 540 wrap round to
  // -180 and give zone 1. A given zone from 1 to 60 wins over the longitude, as 17 does over 100
  // degrees. Zones 61 and -1 are refused, and so are longitudes that are not finite.
  const Case cases[] = {
      {0, 3, 31},    {0, -3, 30}, {0, -180, 1}, {0, 179, 60}, {0, 0, 31},  {0, 180, 1}, {0, 540, 1},  {0, -0.0, 31},
      {17, 100, 17}, {60, 0, 60}, {61, 0, 0},   {-1, 0, 0},   {0, nan, 0}, {0, inf, 0}, {0, -inf, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.degrees);
    // The longitude goes in as radians at index 2, and the 1 at index 3 asks for the northern
    // hemisphere.
    std::vector<double> values = {0, 0, c.degrees * kDeg, 1};
    values.resize(15, 0.0);
    // The array borrows the vector's buffer, so the resize has to come first: it may move the
    // values and leave an earlier pointer dangling.
    Kprj_DblArray native{static_cast<int32_t>(values.size()), values.data()};
    Kawp_Word projection = 0, slots[KPRJ_PE_SLOTS] = {};
    ReportHolder err;
    kprj_PROJECTIONFromProNumber(1, &native, c.zone, &projection, slots, 0.0174532925199433, 1.0, &err);
    // NaN fails the comparison below, so a missing Central_Meridian cannot pass unnoticed.
    double meridian = NAN;
    // The parameters belong to the test after the call. Each is read and then deleted in the same
    // pass, since name and value are out of reach once it is gone.
    for (Kawp_Word &p : slots) {
      if (!p) continue;
      Ktxt_TChar n[80] = {};
      kawp_PE_pe_parameter_name(p, n);
      if (Narrow(n) == "Central_Meridian") meridian = kawp_PE_pe_parameter_value(p);
      kawp_PE_pe_parameter_del(p);
    }
    if (projection) kawp_PE_pe_projection_del(projection);
    if (c.expected) {
      EXPECT_FALSE(err) << err.Joined();
      // The zone's meridian in degrees: zone 31 gives 31 * 6 - 183 = 3, zone 1 gives -177 and zone
      // 60 gives 177.
      EXPECT_NEAR(meridian, c.expected * 6.0 - 183.0, 1e-9);
    } else {
      EXPECT_EQ(projection, 0);
      // The calling function's line comes first and the cause second. The size is asserted because
      // the next lines index both, and the texts are compared whole, including the numbers in
      // them.
      ASSERT_EQ(err.Lines().size(), 2u);
      EXPECT_EQ(err.Lines()[0], "kprj_PROJECTIONFromProNumber 1291 figureUTMzone failed");
      EXPECT_EQ(err.Lines()[1], "figureUTMzone 1540 Invalid UTM zone number");
    }
  }
}

// The native numbers' preparation: the UTM zone's failure, the State
// Plane NAD selector, the extra parameters and numbers without an engine
// form.
TEST(PERecognition, ProjectionsOfNativeNumbers) {
  PrintedReports printed;
  // Owns the parameters that a projection call puts into the slots and deletes the filled ones at
  // the end of the block. Each call below gets a fresh one, as a second call on the same slots
  // would overwrite handles still to be deleted.
  struct Slots {
    Kawp_Word w[KPRJ_PE_SLOTS] = {};
    ~Slots() {
      for (Kawp_Word p : w)
        if (p) kawp_PE_pe_parameter_del(p);
    }
    // Finds a parameter by its engine name, whatever slot it is in, and returns the first match.
    // An absent one gives NaN, which compares unequal to everything, so the checks on it fail.
    double Named(const char *name) const {
      for (Kawp_Word p : w) {
        if (!p) continue;
        Ktxt_TChar n[80] = {};
        kawp_PE_pe_parameter_name(p, n);
        if (Narrow(n) == name) return kawp_PE_pe_parameter_value(p);
      }
      return NAN;
    }
  };
  // Returns whether a projection was made and writes the name only then. The projection is deleted
  // here, while the parameters stay in the caller's slots for the checks.
  auto project = [](int32_t number, std::vector<double> values, int32_t zone, Slots &slots, ReportHolder &err,
                    std::string *name) {
    // A case lists just the leading values and the rest become 0: {3} means 3 at index 0 and zeros
    // up to index 14.
    values.resize(15, 0.0);
    Kprj_DblArray native{static_cast<int32_t>(values.size()), values.data()};
    Kawp_Word projection = 0;
    kprj_PROJECTIONFromProNumber(number, &native, zone, &projection, slots.w, 0.0174532925199433, 1.0, &err);
    if (projection) {
      Ktxt_TChar n[80] = {};
      kawp_PE_pe_projection_name(projection, n);
      *name = Narrow(n);
      kawp_PE_pe_projection_del(projection);
      return true;
    }
    return false;
  };
  {
    SCOPED_TRACE("UTM south");
    Slots slots;
    ReportHolder err;
    std::string name;
    // Zone 30 gives the central meridian 30 * 6 - 183 = -3, and the -1 at index 3 turns into the
    // southern false northing of 10000000.
    EXPECT_TRUE(project(1, {0, 0, 0, -1}, 30, slots, err, &name));
    EXPECT_EQ(name, "Transverse_Mercator");
    EXPECT_NEAR(slots.Named("Central_Meridian"), -3.0, 1e-12);
    EXPECT_EQ(slots.Named("False_Northing"), 10000000.0);
    EXPECT_EQ(slots.Named("Scale_Factor"), 0.9996);
  }
  {
    SCOPED_TRACE("State Plane, native 3 looks among the NAD83 zones");
    Slots nad83, nad27;
    ReportHolder err;
    std::string name;
    // The same zone number is looked up twice with a different selector at index 0. The false
    // easting tells the tables apart: 150000 metres for 3, and 500000 US survey feet, which is
    // 152400.3048006096 metres, for 0.
    ASSERT_TRUE(project(2, {3}, 3101, nad83, err, &name)) << err.Joined();
    ASSERT_TRUE(project(2, {0}, 3101, nad27, err, &name)) << err.Joined();
    EXPECT_EQ(nad83.Named("False_Easting"), 150000.0);
    EXPECT_NEAR(nad27.Named("False_Easting"), 152400.3048006096, 1e-9);
  }
  {
    SCOPED_TRACE("a State Plane zone the table lacks");
    Slots slots;
    ReportHolder err;
    std::string name;
    // Unlike the numbers without an engine form at the end of this test, a zone missing from the
    // table is an error and has to leave a report.
    EXPECT_FALSE(project(2, {2}, 4242, slots, err, &name));
    EXPECT_EQ(err.Lines().at(0), "kprj_PROJECTIONFromProNumber 1316 kprj_SPEntryByZoneNumber failed");
  }
  {
    SCOPED_TRACE("stereographic: scale 1 and the sphere approximation");
    Slots slots;
    ReportHolder err;
    std::string name;
    ASSERT_TRUE(project(10, {0, 0, 0.5, 0, 0, 0, 0, 0, 0, 1}, 0, slots, err, &name));
    EXPECT_EQ(name, "Stereographic");
    // The scale must be 1, in line with the recognition above, where a stereographic system with
    // scale 0.9999 has no native form.
    EXPECT_EQ(slots.Named("Scale_Factor"), 1.0);
    EXPECT_EQ(slots.Named("Sphere_Approximation"), 1.0);
  }
  {
    SCOPED_TRACE("Lambert azimuthal: calculation method");
    Slots slots;
    ReportHolder err;
    std::string name;
    // The method is the ninth native value, index 8, and reaches the engine as a parameter of its
    // own.
    ASSERT_TRUE(project(11, {0, 0, 0, 0, 0, 0, 0, 0, 2}, 0, slots, err, &name));
    EXPECT_EQ(slots.Named("Calculation_Method"), 2.0);
  }
  {
    SCOPED_TRACE("polar stereographic south");
    Slots slots;
    ReportHolder err;
    std::string name;
    // Number 6 serves both polar projections, so the number does not settle the choice; the
    // negative latitude at index 5 leads to the southern one.
    ASSERT_TRUE(project(6, {0, 0, 0, 0, 0, -70 * kDeg}, 0, slots, err, &name));
    EXPECT_EQ(name, "Stereographic_South_Pole");
  }
  {
    SCOPED_TRACE("Lambert with a scale factor keeps one Scale_Factor");
    Slots slots;
    ReportHolder err;
    std::string name;
    ASSERT_TRUE(project(67, {0, 0, 40 * kDeg, -90 * kDeg, 0.9996}, 0, slots, err, &name));
    // Named stops at the first match and would hide a second Scale_Factor, so the matches are
    // counted over all slots.
    int scales = 0;
    for (Kawp_Word p : slots.w) {
      if (!p) continue;
      Ktxt_TChar n[80] = {};
      kawp_PE_pe_parameter_name(p, n);
      scales += Narrow(n) == "Scale_Factor";
    }
    EXPECT_EQ(scales, 1);
    EXPECT_EQ(slots.Named("Scale_Factor"), 0.9996);
  }
  // These numbers give no projection, no report and no parameters. The caller sees the difference
  // from a failure only in the empty report.
  for (const auto &[number, values] : std::vector<std::pair<int32_t, std::vector<double>>>{
           {8, {0, 0, 20 * kDeg, 60 * kDeg, 0, 0, 0, 0, 0}}, {-1, {}}, {99, {}}}) {
    SCOPED_TRACE(testing::Message() << "no engine form: " << number);
    Slots slots;
    ReportHolder err;
    std::string name;
    EXPECT_FALSE(project(number, values, 0, slots, err, &name));
    EXPECT_FALSE(err);
    for (Kawp_Word p : slots.w) EXPECT_EQ(p, 0);
  }
}

}  // namespace
