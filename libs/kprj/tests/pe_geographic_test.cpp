// Engine geographic systems from library spheroids and datums (predefined
// by the code table or built), the datum's transformation to WGS 84, the
// preference that forces engine datums, and engine systems in other units.
#include "child_test_support.h"
#include "pe_coordsys_test_support.h"

#include "kpmg.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

using namespace pe_coordsys_test;

namespace {

// Pi / 200, so 100 of these make the right angle that 90 degrees make. The gradian case compares
// the engine's unit factor with it, hence the full double precision.
constexpr double kGrad = 0.015707963267948967;  // radians

// Both results of one Make call. A transform whose w is 0 is a valid outcome, since some datums
// give none, so the tests check the two members separately.
struct Geographic {
  Engine system, transform;
};

// The geographic system of a spheroid (by name, or by axes when the name
// is empty) and a datum.
void Make(const char *spheroid, double a, double b, const char *datum, const char *units, Geographic &out,
          ReportHolder &err) {
  // Zero axes stand for "not given" and are replaced by the WGS 84 ones, which is why callers with
  // a spheroid name pass 0, 0. Real axes matter in the call with an empty name, where no lookup by
  // name follows.
  Params p(KPRJ_INTERNAL, 0, {}, a != 0.0 ? a : 6378137.0, b != 0.0 ? b : 6356752.314245179);
  // The lookups report into their own holder, so a failed setup is not mistaken for a report of
  // the call under test. The assertions on it return from Make only: the calling test runs on with
  // out unfilled and has to check w itself.
  ReportHolder setup;
  if (*spheroid) kprj_SpheroidByName(nullptr, T(spheroid).c_str(), p.p->proSpheroid, &setup);
  ASSERT_FALSE(setup) << setup.Joined();
  p.Datum(datum);
  // "Undefined" is no entry to look up. The record then keeps just the datum name that p.Datum has
  // set.
  if (std::string(datum) != "Undefined")
    kprj_DatumByName(nullptr, T(spheroid).c_str(), T(datum).c_str(), p.p->proSpheroid->datum, &setup);
  ASSERT_FALSE(setup) << setup.Joined();
  Kawp_Word system = 0, transform = 0;
  // A null units pointer is passed on as null to ask for the default unit. The temporary text
  // behind T(units).c_str() lives until the end of this full expression, so the pointer is valid
  // for the whole call; stored in a variable first, it would dangle.
  kprj_GEOGCSFromSpheroidDatum(p.p->proSpheroid, p.p->proSpheroid->datum, units ? T(units).c_str() : nullptr, &system,
                               &transform, &err);
  out.system.reset(system);
  out.transform.reset(transform);
}

std::string Name(Kawp_Word geogcs) {
  Ktxt_TChar name[80] = {};
  kawp_PE_pe_geogcs_name(geogcs, name);
  return Narrow(name);
}

// Finds a parameter by its name rather than by a fixed slot, passing over empty slots. A missing
// parameter gives NAN, which compares unequal to everything, so a check against 0.0 fails too when
// the parameter is not there.
double Parameter(Kawp_Word transform, const char *name) {
  Kawp_Word slots[KPRJ_PE_SLOTS] = {};
  kawp_PE_pe_geogtran_parameters(transform, slots);
  for (Kawp_Word p : slots) {
    if (!p) continue;
    Ktxt_TChar n[80] = {};
    kawp_PE_pe_parameter_name(p, n);
    if (Narrow(n) == name) return kawp_PE_pe_parameter_value(p);
  }
  return NAN;
}

TEST(PEGeographic, PredefinedByTheCodeTableOrBuiltFromParts) {
  PrintedReports printed;
  struct Case {
    const char *what, *spheroid, *datum, *units;
    int32_t code;  // 0: built
    const char *name;
    double unitFactor;
  };
  // The rows show when a predefined system is found. WGS 84 in degrees is 4326, but the same datum
  // in gradians matches no predefined system, so it is built: its code is 0 and its name is "GCS_"
  // plus the datum name as given, "GCS_WGS 84" with a space.
  const Case cases[] = {
      {"WGS 84 in the default unit", "WGS 84", "WGS 84", nullptr, 4326, "GCS_WGS_1984", 0.0174532925199433},
      {"WGS 84 in degrees", "WGS 84", "WGS 84", "dd", 4326, "GCS_WGS_1984", 0.0174532925199433},
      {"WGS 84 in gradians", "WGS 84", "WGS 84", "gradians", 0, "GCS_WGS 84", kGrad},
      {"NAD27", "Clarke 1866", "NAD27", nullptr, 4267, "GCS_North_American_1927", 0.0174532925199433},
      {"a datum the engine does not have", "WGS 84", "Test Shift", nullptr, 0, "GCS_Test Shift", 0.0174532925199433},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Geographic g;
    ReportHolder err;
    Make(c.spheroid, 0, 0, c.datum, c.units, g, err);
    EXPECT_FALSE(err) << err.Joined();
    ASSERT_NE(g.system.w, 0);
    EXPECT_EQ(g.system.Code(), c.code) << g.system.Text();
    EXPECT_EQ(Name(g.system.w), c.name);
    // The expected degree factor is pi / 180 rounded to 16 decimals. It is about 5e-18 off the
    // full value, far inside the tolerance of 1e-15.
    EXPECT_NEAR(kawp_PE_pe_unit_factor(kawp_PE_pe_geogcs_unit(g.system.w)), c.unitFactor, 1e-15);
    // Code 8901 is Greenwich. Built systems must refer to the predefined meridian as well, not to
    // an unnamed one at longitude 0.
    EXPECT_EQ(kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_primem(g.system.w)), 8901);
  }
}

TEST(PEGeographic, TheDatumsTransformationToWgs84) {
  PrintedReports printed;
  {
    SCOPED_TRACE("three translations: built and named after the system");
    Geographic g;
    ReportHolder err;
    // "Test Shift" is a datum the engine does not know, so both the system and its transformation
    // have to be built from the record.
    Make("WGS 84", 0, 0, "Test Shift", nullptr, g, err);
    ASSERT_NE(g.transform.w, 0) << err.Joined();
    Ktxt_TChar name[80] = {};
    kawp_PE_pe_geogtran_name(g.transform.w, name);
    EXPECT_EQ(Narrow(name), Name(g.system.w) + "_to_WGS84");
    // The three translations differ in size and sign, so swapped axes or a lost sign would show.
    // They are compared exactly because they should be handed through without arithmetic.
    EXPECT_EQ(Parameter(g.transform.w, "X_Axis_Translation"), 100.0);
    EXPECT_EQ(Parameter(g.transform.w, "Y_Axis_Translation"), -200.0);
    EXPECT_EQ(Parameter(g.transform.w, "Z_Axis_Translation"), 300.0);
    // The target has to be the predefined WGS 84 and the method the predefined three-translation
    // one, 9603. The source is compared by value with the system, whose own code is 0 and could
    // not identify it.
    EXPECT_EQ(kawp_PE_pe_factory_code(kawp_PE_pe_geogtran_geogcs2(g.transform.w)), 4326);
    EXPECT_EQ(kawp_PE_pe_factory_code(kawp_PE_pe_geogtran_method(g.transform.w)), 9603);
    EXPECT_EQ(kawp_PE_pe_geogcs_eq(kawp_PE_pe_geogtran_geogcs1(g.transform.w), g.system.w), 1);
    // The way back knows the transformation as the system's own.
    Native back;
    Back(g.system.w, back, err, g.transform.w);
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_EQ(back.Datum(), "Test Shift");
  }
  {
    SCOPED_TRACE("seven parameters: none");
    Geographic g;
    ReportHolder err;
    Make("WGS 84", 0, 0, "Test Seven", nullptr, g, err);
    // The system is still made. A transform of 0 means here that there is none to give, not that
    // the call failed.
    ASSERT_NE(g.system.w, 0) << err.Joined();
    EXPECT_EQ(g.transform.w, 0);
  }
  {
    SCOPED_TRACE("the datum name table's transformation");
    Geographic g;
    ReportHolder err;
    Make("Clarke 1880 (RGS)", 0, 0, "Adindan", nullptr, g, err);
    ASSERT_NE(g.transform.w, 0) << err.Joined();
    Ktxt_TChar name[80] = {};
    kawp_PE_pe_geogtran_name(g.transform.w, name);
    // The engine's own spelling, "_To_WGS_1984_1", tells a predefined transformation from a built
    // one, which ends in "_to_WGS84". The code 1100 confirms it, since built objects have code 0.
    EXPECT_EQ(Narrow(name), "Adindan_To_WGS_1984_1");
    EXPECT_EQ(g.transform.Code(), 1100);
  }
  {
    SCOPED_TRACE("a transformation the engine lacks: the datum's translations");
    Geographic g;
    ReportHolder err;
    Make("Clarke 1866", 0, 0, "NAD27", nullptr, g, err);
    ASSERT_NE(g.transform.w, 0) << err.Joined();
    // Confirms the premise of this case: the name has no code in this engine. The translations
    // checked next can therefore not come from a predefined transformation of that name.
    EXPECT_EQ(kprj_PEGeogtranCode(T("NAD_1927_To_WGS_1984_1").c_str()), 0);
    EXPECT_EQ(Parameter(g.transform.w, "X_Axis_Translation"), -8.0);
    EXPECT_EQ(Parameter(g.transform.w, "Z_Axis_Translation"), 176.0);
  }
  {
    SCOPED_TRACE("WGS 84 itself: no shift");
    Geographic g;
    ReportHolder err;
    Make("WGS 84", 0, 0, "WGS 84", nullptr, g, err);
    ASSERT_NE(g.system.w, 0);
    // Two results are accepted: no transformation at all, or one that shifts nothing along X.
    if (g.transform.w) {
      EXPECT_EQ(Parameter(g.transform.w, "X_Axis_Translation"), 0.0);
    }
  }
}

TEST(PEGeographic, SpheroidsWithoutANameAreBuiltOnTheirAxes) {
  PrintedReports printed;
  Geographic g;
  ReportHolder err;
  // The empty name and "Undefined" make Make skip both lookups, so the axes passed here are all
  // that describes the spheroid.
  Make("", 6378000.0, 6357000.0, "Undefined", "dd", g, err);
  ASSERT_NE(g.system.w, 0) << err.Joined();
  const Kawp_Word spheroid = kawp_PE_pe_datum_spheroid(kawp_PE_pe_geogcs_datum(g.system.w));
  EXPECT_EQ(kawp_PE_pe_spheroid_axis(spheroid), 6378000.0);
  // The engine holds a flattening instead of the second axis: 21000 / 6378000, about 0.0032926. It
  // is derived by a division, hence a tolerance, while the first axis must come back exactly.
  EXPECT_NEAR(kawp_PE_pe_spheroid_flattening(spheroid), (6378000.0 - 6357000.0) / 6378000.0, 1e-15);
  Ktxt_TChar name[80] = {};
  kawp_PE_pe_datum_name(kawp_PE_pe_geogcs_datum(g.system.w), name);
  EXPECT_EQ(Narrow(name), "Undefined");
}

// ---- the preference "force_ESRI_format" ----

using kprj_child_test::InChild;

TEST(PEGeographic, ThePreferenceForcesEngineDatums) {
  // The definition file declares the preference and the stored line turns it on. The check for 1
  // inside the child proves that both were read before any of the cases runs.
  TempFolder folder("kprj-force");
  folder.Write("pdf/filepref.pdf", "force_ESRI_format : \"off\" \"Force\" boolean \"on\" \"off\";");
  folder.Write("store/v8preference", "filepref.force_ESRI_format : \"on\";");
  struct Case {
    const char *what, *spheroid;
    double a, b;
    const char *datum;
    const char *expected;  // the record's datum afterwards
    bool parametric;
  };
  const Case cases[] = {
      {"a named spheroid", "WGS 84", 0, 0, "Undefined", "WGS 84", true},
      {"a spheroid the datum table lacks", "Test Spheroid", 0, 0, "Undefined", "Clarke 1866", true},
      {"no name, no axes", "", 0, 0, "Undefined", "Clarke 1866", true},
      {"no name, odd axes", "", 6378000.0, 6357000.0, "Undefined", "Undefined", true},
      {"no name, a below 0", "", -1.0, -1.0, "Undefined", "Undefined", false},
      {"a named datum keeps its name", "WGS 84", 0, 0, "Test Shift", "Test Shift", true},
  };
  // The environment variables and the database start change the state of the whole process. In a
  // child they end with it, so the other tests do not run with the preference on.
  EXPECT_EQ(InChild([&] {
              for (const char *v : {"TLX_PDF_PATH", "OSTRA_PDF_PATH"}) ::setenv(v, (folder.path() + "/pdf").c_str(), 1);
              for (const char *v : {"TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH"})
                ::setenv(v, (folder.path() + "/store").c_str(), 1);
              kpmg_FreeCatList(nullptr);
              ReportHolder err;
              kprf_DefaultDatabaseInitialize(&err);
              ASSERT_FALSE(err) << err.Joined();
              ASSERT_EQ(kpmg_GetBooleanPreference(T("filepref").c_str(), T("force_ESRI_format").c_str(), 0, nullptr),
                        1);
              PrintedReports printed;
              for (const auto &c : cases) {
                SCOPED_TRACE(c.what);
                Params p(KPRJ_INTERNAL, 0, {}, c.a, c.b);
                // The name is written straight into the record, with no lookup, so that "Test
                // Spheroid", which the datum table lacks, can reach the conversion.
                kprj_CharStrCreate(T(c.spheroid).c_str(), &p.p->proSpheroid->sphereName, nullptr);
                // This runs after the constructor, so that the negative axis stands in the record
                // exactly as given. The row with neither name nor axes likewise gets both axes set
                // to 0 on the next line.
                if (c.a < 0) p.p->proSpheroid->a = c.a, p.p->proSpheroid->eSquared = 0.0;
                if (!*c.spheroid && c.a == 0) p.p->proSpheroid->a = 0, p.p->proSpheroid->b = 0;
                p.Datum(c.datum, std::string(c.datum) == "Undefined" ? KPRJ_DATUM_NONE : KPRJ_DATUM_PARAMETRIC);
                // The parameters are dropped before the object is made. The 7 parameters counted
                // below can then only have been filled in later, not left over from the setup.
                kprj_DblArrayFree(&p.p->proSpheroid->datum->params);
                kprj_projection_test::Object object(kprj_ProjectionInit(nullptr, p.p, &err));
                ASSERT_TRUE(object) << err.Joined();
                Kawp_Word system = 0;
                kprj_MapProjectionToCOORDSYS(object, nullptr, &system, nullptr, &err);
                Engine made(system);
                // What counts is the object's own record after the conversion, because the forced
                // datum is written there. The engine system is not examined; it is only handed to
                // its holder.
                const auto *record =
                    static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(object, kprj_KindNameNative));
                const Kprj_Datum *datum = record->proSpheroid->datum;
                EXPECT_EQ(Str(datum->datumname.data), c.expected);
                if (c.parametric) {
                  EXPECT_EQ(datum->type, KPRJ_DATUM_PARAMETRIC);
                  EXPECT_EQ(datum->params.count, 7);
                }
              }
            }),
            0);
}

// ---- other units ----

TEST(PEGeographic, UnitChangesScaleOnlyLengthsOrTheMeridian) {
  PrintedReports printed;
  {
    SCOPED_TRACE("a projected system from metres to feet");
    Engine system(kawp_PE_pe_factory_projcs(32632));
    ReportHolder err;
    Engine feet(kprj_COORDSYSUnitChange(system.w, T("feet").c_str(), &err));
    ASSERT_NE(feet.w, 0) << err.Joined();
    const double foot = 0.3048;  // the toolkit's "feet"
    EXPECT_NEAR(kawp_PE_pe_unit_factor(kawp_PE_pe_projcs_unit(feet.w)), foot, 1e-15);
    Kawp_Word before[KPRJ_PE_SLOTS] = {}, after[KPRJ_PE_SLOTS] = {};
    kawp_PE_pe_projcs_parameters(system.w, before);
    kawp_PE_pe_projcs_parameters(feet.w, after);
    for (int s = 0; s < KPRJ_PE_SLOTS; ++s) {
      // Both systems must fill the same slots. This also guarantees that a slot filled in before
      // is never read as 0 from after.
      ASSERT_EQ(before[s] != 0, after[s] != 0) << s;
      if (!before[s]) continue;
      // The slots 0, 1 and 15 are the lengths; angles and the scale factor keep their values.
      // UTM's false easting of 500000 metres, for example, becomes 500000 / 0.3048, about
      // 1640419.95 feet.
      const double ratio = (s == 0 || s == 1 || s == 15) ? 1.0 / foot : 1.0;
      EXPECT_NEAR(kawp_PE_pe_parameter_value(after[s]), kawp_PE_pe_parameter_value(before[s]) * ratio, 1e-6) << s;
    }
    EXPECT_EQ(kawp_PE_pe_geogcs_eq(kawp_PE_pe_projcs_geogcs(feet.w), kawp_PE_pe_projcs_geogcs(system.w)), 1);
  }
  {
    SCOPED_TRACE("the same unit: a copy");
    Engine system(kawp_PE_pe_factory_projcs(32632));
    ReportHolder err;
    Engine same(kprj_COORDSYSUnitChange(system.w, T("meters").c_str(), &err));
    ASSERT_NE(same.w, 0);
    // Even with nothing to change the result is a new handle, so the caller can delete it
    // independently of the input.
    EXPECT_NE(same.w, system.w);
    EXPECT_EQ(kawp_PE_pe_projcs_eq(same.w, system.w), 1);
  }
  {
    SCOPED_TRACE("a geographic system on Paris from grads to degrees");
    Engine system(kawp_PE_pe_factory_geogcs(4807));
    ReportHolder err;
    Engine degrees(kprj_COORDSYSUnitChange(system.w, T("dd").c_str(), &err));
    ASSERT_NE(degrees.w, 0) << err.Joined();
    // The meridian's longitude is held in the system's own unit, so it has to be converted along
    // with it: 2.5969213 grads * 0.9 = 2.33722917 degrees. Left as it was, the number would move
    // the meridian by a quarter of a degree.
    EXPECT_NEAR(kawp_PE_pe_primem_longitude(kawp_PE_pe_geogcs_primem(degrees.w)), 2.33722917, 1e-8);
    EXPECT_NEAR(kawp_PE_pe_unit_factor(kawp_PE_pe_geogcs_unit(degrees.w)), 0.0174532925199433, 1e-15);
    EXPECT_EQ(kawp_PE_pe_datum_eq(kawp_PE_pe_geogcs_datum(degrees.w), kawp_PE_pe_geogcs_datum(system.w)), 1);
  }
  {
    SCOPED_TRACE("refusals");
    Engine system(kawp_PE_pe_factory_geogcs(4326));
    ReportHolder err;
    EXPECT_EQ(kprj_COORDSYSUnitChange(system.w, nullptr, &err), 0);
    EXPECT_EQ(err.Lines().at(0), "kprj_COORDSYSUnitChange 4091 Args");
    const Kawp_Word unit = kawp_PE_pe_factory_unit(9001);
    EXPECT_EQ(kprj_COORDSYSUnitChange(unit, T("feet").c_str(), &err), 0);
    EXPECT_EQ(err.Lines().at(0), "kprj_COORDSYSUnitChange 4221 Args");
    kawp_PE_pe_unit_del(unit);
  }
}

// Arguments and records the forward direction refuses.
TEST(PEGeographic, MapProjectionArgumentsAndStoredEngineStrings) {
  PrintedReports printed;
  ReportHolder err;
  Kawp_Word system = 0;
  kprj_MapProjectionToCOORDSYS(nullptr, nullptr, &system, nullptr, &err);
  EXPECT_EQ(err.Lines().at(0), "kprj_MapProjectionToCOORDSYS 791 Args");
  EXPECT_EQ(system, 0);

  std::vector<double> conic(15, 0.0);
  // The two standard parallels are in radians, as angles in parameter records are. Index 8 stays
  // at its 0 from the vector's constructor, which selects the mode.
  conic[2] = 20 * kDeg, conic[3] = 60 * kDeg;  // mode 0 at index 8
  Params eight(KPRJ_INTERNAL, 8, conic);
  eight.Spheroid("WGS 84").Datum("WGS 84");
  // This refusal is silent: the result is 0 and err stays empty, unlike the null object above,
  // which is reported. Callers must test the handle, not just the report.
  EXPECT_EQ(ToEngine(eight, nullptr, err), 0);  // the equidistant conic in mode 0
  EXPECT_FALSE(err) << err.Joined();
}

}  // namespace
