// Unit, spheroid and datum names between the library and the projection
// engine (the stand-in over PROJ), the builders of datum names, the engine
// codes of predefined objects and engine units. The library's spheroid
// table is tests/data/pebridge/spheroid.tab.
#include "kprj/kprj_datumnametable.h"
#include "kprj/kprj_pebridge.h"
#include "kprj_tables_test_support.h"
#include "kprj_test_support.h"

#include "kmsc.h"
#include "ktxt_string.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using kprj_tables_test::PrintedReports;
using kprj_test::T;
using ktxt::TString;

// A name given to a translation; nullopt is a NULL pointer.
using Name = std::optional<std::string>;

// Null gets a visible text, so a name left unset and one set to an empty string compare as
// different. Both overloads use the same text, which lets an answer pointer be compared directly
// with an expected Name.
std::string Show(const Ktxt_TChar *s) { return s ? Narrow(s) : std::string("<null>"); }
std::string Show(const Name &n) { return n ? *n : std::string("<null>"); }

// Holds the texts a case passes in, and frees what a translation built.
struct Pair {
  // The strings own the input text and a, b and c point into them, so the strings must not change
  // while a case runs. Use a Pair in place: a copy's pointers would still lead into the original,
  // and its destructor would take them for the translation's answers.
  TString first, second, third;
  const Ktxt_TChar *a = nullptr, *b = nullptr, *c = nullptr;
  // An absent name leaves its pointer null, the slot a translation may fill. An empty string is a
  // given name: its pointer is not null, as with the empty transformation passed beside
  // "D_Adindan".
  Pair(const Name &x, const Name &y, const Name &z = std::nullopt) {
    // The comma keeps both steps under the one condition. The pointer is taken after the
    // assignment because assigning can move the string's buffer.
    if (x) first = T(*x), a = first.c_str();
    if (y) second = T(*y), b = second.c_str();
    if (z) third = T(*z), c = third.c_str();
  }
  ~Pair() {
    // Answers that are not the inputs are the translation's: table strings
    // are left alone by kprj_PENameFree, built ones freed.
    if (a && a != first.c_str()) kprj_PENameFree(a);
    // For a name that was not given, second is still empty and b does not point into it, so
    // whatever the translation put there goes to kprj_PENameFree.
    if (b && b != second.c_str()) kprj_PENameFree(b);
    if (c && c != third.c_str()) kprj_PENameFree(c);
  }
};

// For text the caller owns outright: it goes straight to kmsc_HeapFree, with no check for table
// strings as in Pair. Hand &p to a call only while p is null, or the earlier text is lost.
struct Owned {
  Ktxt_TChar *p = nullptr;
  ~Owned() { kmsc_HeapFree(p); }
  std::string Get() const { return Show(p); }
};

TEST(PENameTables, RowsAsGiven) {
  int32_t units = 0, spheroids = 0, datums = 0;
  const Kprj_NamePairRow *u = kprj_PEUnitNameTable(&units);
  const Kprj_NamePairRow *s = kprj_PESpheroidNameTable(&spheroids);
  const Kprj_DatumNameRow *d = kprj_DatumNameTable(&datums);
  // The exact counts are asserted before any row is read, because the checks below index the last
  // rows, 79 of 80 units and 62 of 63 spheroids.
  ASSERT_EQ(units, 80);
  ASSERT_EQ(spheroids, 63);
  // The library's 838 rows, then the rows of the datums the generated
  // spheroid table adds for EPSG's systems (crsdata_datumnames_test).
  ASSERT_GT(datums, 838);
  EXPECT_EQ(Show(u[0].library) + "/" + Show(u[0].engine), "benoit_chains/Chain_Benoit_1895_B");
  // An empty library cell is stored as an empty string, so the joined text begins with the slash.
  // A null cell would read "<null>/Meter_German" and fail.
  EXPECT_EQ(Show(u[34].library) + "/" + Show(u[34].engine), "/Meter_German");
  EXPECT_EQ(Show(u[79].library) + "/" + Show(u[79].engine), "ds/Second");
  EXPECT_EQ(Show(s[62].library) + "/" + Show(s[62].engine), "GRS 1980/CGCS2000");
  EXPECT_EQ(Show(d[0].library) + "/" + Show(d[0].engineDatum) + "/" + Show(d[0].engineTransformation),
            "Abidjan 1987/D_Abidjan_1987/Abidjan_1987_To_WGS_1984");
  EXPECT_EQ(Show(d[837].library) + "/" + Show(d[837].engineDatum), "China 2000/D_China_2000");
  // Empty cells must be empty strings in the added rows too. The assertions stop at the first
  // null, as the fixed rows checked above cover just a few of the cells.
  for (int32_t i = 0; i < datums; ++i) {
    ASSERT_NE(d[i].library, nullptr);
    ASSERT_NE(d[i].engineDatum, nullptr);
    ASSERT_NE(d[i].engineTransformation, nullptr);
  }
}

// ---- units ----------------------------------------------------------------------

struct TranslateCase {
  Name library, engine;  // given (one of them)
  // Two kinds of nothing are kept apart: an empty string means a row was found whose cell is
  // empty, nullopt means no row was found and the pointer stayed null.
  Name expected;         // the other one after the call
};

TEST(PEUnitNames, TranslateBothWays) {
  // Row order decides where names repeat. The library's "grad" gives "Gon" from the first of its
  // rows, while the engine's "Grad" still leads back to "grad", so the two directions are not
  // inverses of each other.
  const TranslateCase cases[] = {
      {"FEET", {}, "Foot_US"},  // case ignored
      {"us_survey_feet", {}, "Foot_US"},
      {"meters", {}, "Meter"},
      {"grad", {}, "Gon"},  // first of the two "grad" rows
      {"dd", {}, "Degree"},
      {"other", {}, ""},  // empty engine cell
      {"centimeters", {}, ""},
      {"parsecs", {}, {}},                // no row: untouched
      {{}, "Foot_US", "us_survey_feet"},  // first row with that engine name
      {{}, "Meter", "meters"},
      {{}, "meter", "meters"},
      {{}, "Degree", "dd"},
      {{}, "Grad", "grad"},
      {{}, "Meter_German", ""},  // empty library cell
      {{}, "Microradian", ""},
      {{}, "Chain_Benoit_1895_A", "benoit_chain"},
      {{}, "Furlong", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Show(c.library) + " | " + Show(c.engine));
    Pair p(c.library, c.engine);
    // Addresses are passed because the call writes its answer into the null side. The side that is
    // set tells it the direction.
    UnitTranslate(&p.a, &p.b);
    if (c.library) {
      EXPECT_EQ(Show(p.b), Show(c.expected));
    } else {
      EXPECT_EQ(Show(p.a), Show(c.expected));
    }
  }
  // Both unset: nothing happens; NULL addresses are refused quietly.
  const Ktxt_TChar *a = nullptr, *b = nullptr;
  UnitTranslate(&a, &b);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  // There is no result to check here; the case passes if the call returns.
  UnitTranslate(nullptr, &b);
}

TEST(PEUnitNames, TranslateExAsksTheUnitListAndReports) {
  ReportHolder err;
  const Ktxt_TChar *library = nullptr, *engine = nullptr;
  UnitTranslateEx(nullptr, &engine, &err);
  EXPECT_NE(err.Joined().find("3279 Invalid arguments to UnitTranslateEx"), std::string::npos) << err.Joined();
  // With both addresses valid but both names null the report number is 3280, where a null address
  // gave 3279, so the two refusals can be told apart.
  UnitTranslateEx(&library, &engine, &err);
  EXPECT_NE(err.Joined().find("3280 Invalid arguments to UnitTranslateEx"), std::string::npos) << err.Joined();

  // The text is held in a named string because engine keeps pointing into it. A temporary would be
  // gone before the call on a later line.
  const TString gradian = T("gradian");
  engine = gradian.c_str();
  UnitTranslateEx(&library, &engine, &err);
  // The same holder took the 3280 report just before, so this also requires that no earlier report
  // is left after a call that succeeds.
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_EQ(Show(library), "gradian");  // the unit list's own name

  const TString meter = T("Meter");
  // library still holds the answer of the call before. Without the reset both names would be set
  // and this would no longer be a request for the library name.
  library = nullptr;
  engine = meter.c_str();
  UnitTranslateEx(&library, &engine, &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(Show(library), "meters");

  const TString furlong = T("Furlong_Of_Nowhere");
  library = nullptr;
  engine = furlong.c_str();
  UnitTranslateEx(&library, &engine, &err);
  // A failed lookup must leave the null in place as well as report, so a caller can test either.
  EXPECT_EQ(library, nullptr);
  EXPECT_NE(err.Joined().find("3293 UnitTranslateEx: kcvt_UnitSetByName failed"), std::string::npos) << err.Joined();
}

// The factor PROJ's unit table gives a unit of its database.
double ProjFactor(const char *category, const char *code) {
  int count = 0;
  // A null context is PROJ's default one, and the 0 leaves deprecated units out of the list.
  PROJ_UNIT_INFO **units = proj_get_units_from_database(nullptr, "EPSG", category, 0, &count);
  // Zero is the answer when the list is null or the code is not in it. No real unit has that size,
  // so callers can test for it.
  double factor = 0.0;
  for (int i = 0; units && i < count; ++i)
    if (std::string(units[i]->code) == code) factor = units[i]->conv_factor;
  proj_unit_list_destroy(units);
  return factor;
}

struct UnitCase {
  const char *what;
  const char *name;
  int32_t kind;
  double factor;  // 0: no unit
};

TEST(PEUnits, UnitObjectsFromDefinitionsTablesAndConversions) {
  const double grad = ProjFactor("angular", "9105");
  const double usFoot = ProjFactor("linear", "9003");
  const double foot = ProjFactor("linear", "9002");
  // A code PROJ does not know would give 0.0, which the case table reads as "no unit expected".
  // Stopping here keeps a failed lookup from turning into a passing case.
  ASSERT_GT(grad, 0.0);
  ASSERT_GT(usFoot, 0.0);
  // The stand-in names most predefined units by their EPSG names, so the
  // table's engine names "Foot_US", "Gon" and the like find no code there
  // and those units come from the toolkit's conversion.
  const UnitCase cases[] = {
      {"engine definition", "UNIT[\"Foot\",0.3048]", KPRJ_PE_UNIT_LINEAR, 0.3048},
      {"table unit with a predefined code: metres", "meters", KPRJ_PE_UNIT_LINEAR, 1.0},
      {"table unit with a predefined code: degrees", "degrees", KPRJ_PE_UNIT_ANGULAR, M_PI / 180.0},
      {"no name: metres", nullptr, KPRJ_PE_UNIT_LINEAR, 1.0},
      {"no name: degrees", nullptr, KPRJ_PE_UNIT_ANGULAR, M_PI / 180.0},
      {"converted angle in radians, not degrees", "gradians", KPRJ_PE_UNIT_ANGULAR, grad},
      {"converted angle: gons", "gon", KPRJ_PE_UNIT_ANGULAR, grad},
      {"converted angle: microradians", "microradians", KPRJ_PE_UNIT_ANGULAR, 1e-6},
      {"converted length: feet (the toolkit's feet are international feet)", "feet", KPRJ_PE_UNIT_LINEAR, foot},
      {"converted length: US survey feet", "us_survey_feet", KPRJ_PE_UNIT_LINEAR, usFoot},
      {"converted length: US survey miles", "us_survey_miles", KPRJ_PE_UNIT_LINEAR, 5280 * usFoot},
      {"unknown", "parsecs", KPRJ_PE_UNIT_LINEAR, 0.0},
  };

  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The string must outlive the call below. A case without a name passes a null pointer, not the
    // empty string made here, and the kind then chooses metres or degrees.
    const TString name = c.name ? T(c.name) : TString();
    const Kawp_Word unit = kprj_UNITFromUnit(c.name ? name.c_str() : nullptr, c.kind);
    if (c.factor == 0.0) {
      EXPECT_EQ(unit, 0);
      // Zero is no unit handle, so the factor and delete calls below must be skipped.
      continue;
    }
    ASSERT_NE(unit, 0);
    // The tolerance is relative because the sizes differ so widely: about 1.6e-9 for the US survey
    // mile of some 1609.35 metres, but 1e-18 for the microradian.
    EXPECT_NEAR(kawp_PE_pe_unit_factor(unit), c.factor, c.factor * 1e-12);  // PROJ writes pi/200 to 17 places
    kawp_PE_pe_unit_del(unit);
  }
  // The converted unit keeps the library name.
  const Kawp_Word converted = kprj_PEUnitFromConversion(T("gradians").c_str(), KPRJ_PE_UNIT_ANGULAR);
  ASSERT_NE(converted, 0);
  Ktxt_TChar name[80] = {};
  kawp_PE_pe_unit_name(converted, name);
  EXPECT_EQ(Show(name), "gradians");
  // This bound is absolute and far tighter than the one in the loop. Doubles near pi/200 lie about
  // 3.5e-18 apart, so the factor may be off by no more than two steps.
  EXPECT_NEAR(kawp_PE_pe_unit_factor(converted), M_PI / 200.0, 1e-17);
  kawp_PE_pe_unit_del(converted);
  EXPECT_EQ(kprj_PEUnitFromConversion(T("parsecs").c_str(), KPRJ_PE_UNIT_LINEAR), 0);
  EXPECT_EQ(kprj_PEUnitFromConversion(T("dd").c_str(), KPRJ_PE_UNIT_LINEAR), 0);  // not a length
}

// The code of the first entry of that name in the engine's own array.
int32_t FirstCode(Kawp_Word (*table)(Kawp_Word), const char *name) {
  // This mirrors the engine's record, a 4-byte code followed by 80 bytes of narrow text, 84 bytes
  // in all. A different size would put each entry after the first at the wrong address.
  struct Entry {
    int32_t code;
    char name[80];
  };
  int32_t count = 0;
  // The engine takes addresses as plain words, hence the cast of &count, and returns the array's
  // address the same way. The array belongs to this function until pe_table_del.
  const Kawp_Word array = table(reinterpret_cast<Kawp_Word>(&count));
  int32_t code = 0;
  // A code that is not zero ends the loop, which is what makes the first entry of a repeated name
  // win. A null array skips it and gives 0.
  for (int32_t i = 0; array && i < count && !code; ++i)
    if (std::string(reinterpret_cast<const Entry *>(array)[i].name) == name)
      code = reinterpret_cast<const Entry *>(array)[i].code;
  // The code was copied out of the array before this, so nothing refers to the released entries.
  kawp_PE_pe_table_del(array);
  return code;
}

TEST(PECodes, CaseSensitiveLookupsOverPredefinedArrays) {
  EXPECT_EQ(kprj_PELinearUnitCode(T("Meter").c_str()), 9001);
  EXPECT_EQ(kprj_PELinearUnitCode(T("meter").c_str()), 0);
  EXPECT_EQ(kprj_PELinearUnitCode(T("").c_str()), 0);
  EXPECT_EQ(kprj_PELinearUnitCode(nullptr), 0);
  EXPECT_EQ(kprj_PEAngularUnitCode(T("Degree").c_str()), 9102);
  EXPECT_EQ(kprj_PEAngularUnitCode(T("degree").c_str()), 0);
  // With kprj_PEUnitCode a null or empty name stands for the default unit of the kind. The linear
  // lookup above gives 0 for both.
  EXPECT_EQ(kprj_PEUnitCode(nullptr, KPRJ_PE_UNIT_LINEAR), 9001);
  EXPECT_EQ(kprj_PEUnitCode(T("").c_str(), KPRJ_PE_UNIT_ANGULAR), 9102);
  // kprj_PEUnitCode takes library names, in which case does not matter, and finds the engine's
  // name first. That is why "M" gives 9001 here while "meter" gave 0 in the direct lookup.
  EXPECT_EQ(kprj_PEUnitCode(T("M").c_str(), KPRJ_PE_UNIT_LINEAR), 9001);
  EXPECT_EQ(kprj_PEUnitCode(T("Degrees").c_str(), KPRJ_PE_UNIT_ANGULAR), 9102);
  EXPECT_EQ(kprj_PEUnitCode(T("other").c_str(), KPRJ_PE_UNIT_LINEAR), 0);  // empty engine cell
  EXPECT_EQ(kprj_PEUnitCode(T("parsecs").c_str(), KPRJ_PE_UNIT_LINEAR), 0);
  EXPECT_EQ(kprj_PEProjectionCode(T("Transverse_Mercator").c_str()), 43006);
  EXPECT_EQ(kprj_PEProjectionCode(T("transverse_mercator").c_str()), 0);
  EXPECT_EQ(kprj_PESpheroidCode(T("WGS_1984").c_str()), 7030);
  // Several predefined datums carry one name: the first in the engine's
  // order answers.
  EXPECT_EQ(kprj_PEDatumCode(T("D_WGS_1984").c_str()), FirstCode(&kawp_PE_pe_predefined_datum, "D_WGS_1984"));
  // FirstCode also gives 0 for a name it cannot find, so the equality above would hold if both
  // sides failed. This line rules that out.
  EXPECT_NE(kprj_PEDatumCode(T("D_WGS_1984").c_str()), 0);
  // The comparison is exact to the last character: a trailing blank is not trimmed.
  EXPECT_EQ(kprj_PEDatumCode(T("D_WGS_1984 ").c_str()), 0);
  EXPECT_EQ(kprj_PEVDatumCode(T("No_Such_Vertical_Datum").c_str()), 0);
}

TEST(PECodes, GeogtranCodes) {
  const int32_t code = kprj_PEGeogtranCode(T("Adindan_To_WGS_1984_3").c_str());
  EXPECT_NE(code, 0);
  EXPECT_EQ(code, FirstCode(&kawp_PE_pe_predefined_geogtran, "Adindan_To_WGS_1984_3"));
  EXPECT_EQ(kprj_PEGeogtranCode(T("adindan_to_wgs_1984_3").c_str()), 0);
}

// ---- spheroids ----------------------------------------------------------------------

TEST(PESpheroidNames, TranslateBothWaysWithFallBacks) {
  struct Case {
    Name library, engine;
    // The flag decides whether a name without a row may be built by respelling and offered to the
    // engine. "Bessel 1841 Modified" appears with both values: 1 gives the built name, 0 leaves
    // null.
    int32_t fallBack;
    Name expected;
  };
  const Case cases[] = {
      {"WGS 84", {}, 1, "WGS_1984"},
      {"wgs 84", {}, 1, "WGS_1984"},
      {"Modified Everest", {}, 1, "Everest_1830_Modified"},     // first of two rows
      {"New International 1967", {}, 1, ""},                    // empty engine cell
      {"Bessel 1841 Modified", {}, 1, "Bessel_1841_Modified"},  // built, accepted by the engine
      {"Bessel 1841 Modified", {}, 0, {}},                      // no fall-back: untouched
      {"Not A Spheroid", {}, 1, {}},
      {{}, "Sphere_ARC_INFO", 1, "Sphere of Radius 6370997m"},  // first row
      {{}, "Everest_Modified", 1, "Modified Everest"},
      {{}, "CGCS2000", 1, "GRS 1980"},
      {{}, "S_Bessel_1841_Modified", 0, "Bessel 1841 Modified"},  // the library's table, whatever the flag
      {{}, "Bessel_1841_Modified", 1, "Bessel 1841 Modified"},
      {{}, "S_No_Such_Spheroid", 1, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Show(c.library) + " | " + Show(c.engine) + " | " + std::to_string(c.fallBack));
    Pair p(c.library, c.engine);
    // The two calls differ in the fall-back: kprj_SpheroidTranslate takes no flag and is expected
    // to use it, while the name translation is told not to by its last argument.
    if (c.fallBack) kprj_SpheroidTranslate(&p.a, &p.b);
    else kprj_SpheroidNameTranslate(&p.a, &p.b, 0);
    EXPECT_EQ(Show(c.library ? p.b : p.a), Show(c.expected));
  }
}

std::string Fixed(double v) {
  char buffer[64];
  // Six decimals, as in the definitions compared below, where the text must match digit for digit.
  std::snprintf(buffer, sizeof buffer, "%f", v);
  return buffer;
}

TEST(PESpheroidNames, DefinitionsTheEngineAccepts) {
  struct Case {
    const char *name;
    Name engine;
    std::string definition;
  };
  // Inverse flattening from the two axes, a / (a - b): 6378206.4 / 21622.6 is about 294.9787. A
  // sphere has a equal to b, which would divide by zero here, so its definition carries 0.
  const double clarkeInverse = 1.0 / (1.0 - 6356583.8 / 6378206.4);
  const Case cases[] = {
      {"Clarke 1866", "Clarke_1866", "SPHEROID[\"Clarke_1866\",6378206.400000," + Fixed(clarkeInverse) + "]"},
      // A sphere: the engine's inverse flattening 0, not an infinite one.
      {"Sphere of Radius 6370997m", "Sphere_ARC_INFO", "SPHEROID[\"Sphere_ARC_INFO\",6370997.000000,0.000000]"},
      {"Round Planet", "Round_Planet", "SPHEROID[\"Round_Planet\",6371000.000000,0.000000]"},
      {"Not A Spheroid", {}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Owned definition;
    // One call gives two texts to free: the engine name is returned and the definition is written
    // through the pointer. The definition's holder therefore has to exist first.
    Owned engine{kprj_PESpheroidDefinition(T(c.name).c_str(), &definition.p)};
    EXPECT_EQ(engine.Get(), Show(c.engine));
    if (!c.engine) {
      EXPECT_EQ(definition.p, nullptr);
      continue;
    }
    EXPECT_EQ(definition.Get(), c.definition);
    // Matching text is not enough, so the engine itself parses the definition. The handle is
    // deleted only if it is not zero, because the expectation does not stop the loop.
    const Kawp_Word parsed = kawp_PE_pe_spheroid_from_string(definition.p);
    EXPECT_NE(parsed, 0);
    if (parsed) kawp_PE_pe_spheroid_del(parsed);
  }
}

// ---- spelling and builders ------------------------------------------------------------

TEST(PEDatumNames, SpellingsAndBuilders) {
  // These inputs probe where a prefix ends. "S_Clarke_1866" loses its letter and underscore;
  // "AB_C" has two letters before the underscore and "_x_y" has none, so both keep their
  // characters and just turn underscores into blanks.
  const std::pair<const char *, const char *> toNative[] = {
      {"S_Clarke_1866", "Clarke 1866"},
      {"D_Adindan", "Adindan"},
      {"Clarke_1866", "Clarke 1866"},
      {"_x_y", " x y"},
      {"AB_C", "AB C"},
      {"", ""},
  };
  for (const auto &[in, out] : toNative) {
    Owned o{kprj_PENameToNativeSpelling(T(in).c_str())};
    EXPECT_EQ(o.Get(), out) << in;
  }
  // The way back adds no prefix: the caller gets "Clarke_1880_IGN", with neither "D_" nor "S_".
  Owned spelled{kprj_NativeNameToPESpelling(T("Clarke 1880 IGN").c_str())};
  EXPECT_EQ(spelled.Get(), "Clarke_1880_IGN");
  EXPECT_EQ(kprj_PENameToNativeSpelling(nullptr), nullptr);

  struct Builder {
    const char *library, *datum, *transformation;
  };
  // The bracketed part of a library name becomes the end of the transformation and is dropped from
  // the datum. Its words are kept as they stand: "[To WGS 84 6]" builds "_To_WGS_84_6", not the
  // 1984 spelling. Without brackets the ending is "_To_WGS_1984".
  const Builder builders[] = {
      {"Abidjan 1987", "D_Abidjan_1987", "Abidjan_1987_To_WGS_1984"},
      {"Beijing 1954 [To WGS 84 6]", "D_Beijing_1954", "Beijing_1954_To_WGS_84_6"},
      {"Lisbon 1890 [To WGS 1984 1]]", "D_Lisbon_1890]", "Lisbon_1890]_To_WGS_1984_1]"},
      {"Local", "D_Local", "Local_To_WGS_1984"},
  };
  for (const auto &b : builders) {
    SCOPED_TRACE(b.library);
    Owned datum;
    Owned transformation{kprj_PENamesFromDatumName(T(b.library).c_str(), &datum.p)};
    EXPECT_EQ(datum.Get(), b.datum);
    EXPECT_EQ(transformation.Get(), b.transformation);
  }
  // The name comes from the datum, the bracket from the transformation's "To" onwards. What
  // precedes that is ignored, so "NAD_1927_To_WGS_1984_4" with "D_North_American_1927" gives
  // "North American 1927 [To WGS 1984 4]". An empty transformation gives no bracket.
  const std::tuple<const char *, const char *, const char *> back[] = {
      {"D_Beijing_1954", "Beijing_1954_To_WGS_1984_6", "Beijing 1954 [To WGS 1984 6]"},
      {"D_Adindan", "", "Adindan"},
      {"D_North_American_1927", "NAD_1927_To_WGS_1984_4", "North American 1927 [To WGS 1984 4]"},
  };
  for (const auto &[datum, transformation, library] : back) {
    Owned o{kprj_DatumNameFromPENames(T(datum).c_str(), T(transformation).c_str())};
    EXPECT_EQ(o.Get(), library) << datum;
  }
}

// ---- datums --------------------------------------------------------------------------

TEST(PEDatumNames, TranslateRowsAndFallBacks) {
  struct Case {
    Name library, datum, transformation;
    // All three names are checked, including those passed in, because a given name must come back
    // as it was typed: "d_adindan" stays in lower case although its row was found.
    Name expectedLibrary, expectedDatum, expectedTransformation;
  };
  // A transformation that is given must match. "D_Adindan" with an empty one finds "Adindan", but
  // with "Adindan_To_WGS_1984_9" the library name stays null instead of falling back to another
  // row of that datum.
  const Case cases[] = {
      // Library to engine: rows from the top, case ignored.
      {"Adindan (Ethiopia)", {}, {}, "Adindan (Ethiopia)", "D_Adindan", "Adindan_To_WGS_1984_4"},
      {"adindan", {}, {}, "adindan", "D_Adindan", "Adindan_To_WGS_1984_1"},
      {"Clarke 1880 IGN", {}, {}, "Clarke 1880 IGN", "D_Agadez", ""},  // the first of four rows
      {"Beijing 1954 [To WGS 84 6]",
       {},
       {},
       "Beijing 1954 [To WGS 84 6]",
       "D_Beijing_1954",
       "Beijing_1954_To_WGS_1984_6"},
      {"Antigua Island Astro 1943", {}, {}, "Antigua Island Astro 1943", "", ""},  // empty cells
      {"Undefined", {}, {}, "Undefined", {}, {}},
      {"UNDEFINED", {}, {}, "UNDEFINED", {}, {}},
      // No row: names built and accepted by the engine with the spheroid.
      {"Local Grid Datum", {}, {}, "Local Grid Datum", "D_Local_Grid_Datum", "Local_Grid_Datum_To_WGS_1984"},
      {"Sphere Local", {}, {}, "Sphere Local", "D_Sphere_Local", "Sphere_Local_To_WGS_1984"},
      {"Round Planet Datum", {}, {}, "Round Planet Datum", "D_Round_Planet_Datum", "Round_Planet_Datum_To_WGS_1984"},
      // Engine to library: the transformation picks the row.
      {{}, "D_Adindan", "", "Adindan", "D_Adindan", ""},
      {{}, "D_Adindan", "Adindan_To_WGS_1984_3", "Adindan (Cameroon)", "D_Adindan", "Adindan_To_WGS_1984_3"},
      {{}, "d_adindan", "adindan_to_wgs_1984_7", "Adindan (Sudan)", "d_adindan", "adindan_to_wgs_1984_7"},
      {{}, "D_Adindan", "Adindan_To_WGS_1984_9", {}, "D_Adindan", "Adindan_To_WGS_1984_9"},
      {{}, "D_Agadez", "", "Clarke 1880 IGN", "D_Agadez", ""},
      // No row: the built name when the library's spheroid table knows it.
      {{},
       "D_Local_Grid",
       "Local_Grid_To_WGS_1984_2",
       "Local Grid [To WGS 1984 2]",
       "D_Local_Grid",
       "Local_Grid_To_WGS_1984_2"},
      {{}, "D_Local_Grid_Datum", "", "Local Grid Datum", "D_Local_Grid_Datum", ""},
      {{}, "D_Nowhere", "", {}, "D_Nowhere", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Show(c.library) + " | " + Show(c.datum) + " | " + Show(c.transformation));
    // The catcher is created before the call and anew for each case, so a printed line is charged
    // to the case that caused it.
    PrintedReports printed;
    Pair p(c.library, c.datum, c.transformation);
    kprj_DatumTranslate(&p.a, &p.b, &p.c);
    EXPECT_EQ(Show(p.a), Show(c.expectedLibrary));
    EXPECT_EQ(Show(p.b), Show(c.expectedDatum));
    EXPECT_EQ(Show(p.c), Show(c.expectedTransformation));
    // Finding nothing is silent in these cases, for "Undefined" as well as for the engine's
    // "D_Nowhere". The next test has the library name that does print.
    EXPECT_TRUE(printed.Lines().empty()) << printed.Joined();
  }
}

TEST(PEDatumNames, UnknownLibraryDatumIsPrintedAndLeavesNothing) {
  PrintedReports printed;
  Pair p(std::string("Not A Datum"), std::nullopt, std::nullopt);
  kprj_DatumTranslate(&p.a, &p.b, &p.c);
  // Both answers must be null, not empty strings, since empty is what a row with empty cells
  // gives.
  EXPECT_EQ(p.b, nullptr);
  EXPECT_EQ(p.c, nullptr);
  const std::string text = printed.Joined();
  EXPECT_NE(text.find("kprj_GetSpheroidNameByDatumName failed"), std::string::npos) << text;
}

TEST(PEDatumNames, LookupDefaults) {
  // Unlike kprj_DatumTranslate, this lookup answers unknown names with a default: "Not A Datum"
  // becomes "D_Clarke_1866" and "D_Nowhere" becomes "Undefined". A caller cannot tell from the
  // answer alone that the name was not found.
  const TranslateCase cases[] = {
      {"Adindan", {}, "D_Adindan"}, {"ADINDAN (MALI)", {}, "D_Adindan"}, {"Not A Datum", {}, "D_Clarke_1866"},
      {{}, "D_Adindan", "Adindan"}, {{}, "d_airy_1830", "Airy"},         {{}, "D_Nowhere", "Undefined"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Show(c.library) + " | " + Show(c.engine));
    Pair p(c.library, c.engine);
    kprj_PEDatumNameLookup(&p.a, &p.b);
    // The answer is on the side that was not given, so the checked pointer depends on the case's
    // direction.
    EXPECT_EQ(Show(c.library ? p.b : p.a), Show(c.expected));
  }
}

}  // namespace
