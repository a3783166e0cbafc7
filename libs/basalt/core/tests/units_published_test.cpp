// Every unit of the shipped units.dat, and of the copies the tests of other
// libraries read, against its published factor in PROJ's unit tables
// (proj.db: the EPSG units and PROJ's own). A unit that neither table
// holds is defined here as a multiple or power of one that a table holds,
// the way its legal definition reads (a megametre is 1000 kilometres, a
// point 1/72 inch, an acre 4840 square yards), so the oracle stays PROJ's
// number. A unit without a row here fails: a new line of a units file
// needs its reference first.
#include "kcvt.h"
#include "test_support.h"
#include "units_test_support.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using basalt_test::TString;
using units_test::Chain;
using units_test::Offset;
using units_test::Scale;
using units_test::T;

namespace {

// A unit as multiple × reference^power, the reference a unit of proj.db
// by authority and code; type is the section the unit must stand in.
struct Reference {
  const char *name;
  int type;
  const char *authority, *code;
  double multiple = 1.0;
  int power = 1;
};

constexpr int kAngle = 0, kDistance = 1, kTime = 2, kVolume = 3, kArea = 4;

const Reference kReferences[] = {
    // angles
    {"radians", kAngle, "EPSG", "9101"},
    {"radian", kAngle, "EPSG", "9101"},
    {"rad", kAngle, "EPSG", "9101"},
    {"microradians", kAngle, "EPSG", "9109"},
    {"dd", kAngle, "EPSG", "9102"},
    {"degrees", kAngle, "EPSG", "9102"},
    {"degree", kAngle, "EPSG", "9102"},
    {"deg", kAngle, "EPSG", "9102"},
    {"dg", kAngle, "EPSG", "9102"},
    {"gradians", kAngle, "EPSG", "9105"},
    {"gradian", kAngle, "EPSG", "9105"},
    {"grads", kAngle, "EPSG", "9105"},
    {"grad", kAngle, "EPSG", "9105"},
    {"gon", kAngle, "EPSG", "9105"},
    {"arcminutes", kAngle, "EPSG", "9103"},
    {"dm", kAngle, "EPSG", "9103"},
    {"arcseconds", kAngle, "EPSG", "9104"},
    {"ds", kAngle, "EPSG", "9104"},
    {"mils", kAngle, "EPSG", "9114"},
    // metric lengths
    {"meters", kDistance, "EPSG", "9001"},
    {"meter", kDistance, "EPSG", "9001"},
    {"metres", kDistance, "EPSG", "9001"},
    {"metre", kDistance, "EPSG", "9001"},
    {"m", kDistance, "EPSG", "9001"},
    {"Mm", kDistance, "EPSG", "9036", 1000.0},
    {"kilometers", kDistance, "EPSG", "9036"},
    {"kilometer", kDistance, "EPSG", "9036"},
    {"km", kDistance, "EPSG", "9036"},
    {"centimeters", kDistance, "EPSG", "1033"},
    {"centimeter", kDistance, "EPSG", "1033"},
    {"cm", kDistance, "EPSG", "1033"},
    {"millimeters", kDistance, "EPSG", "1025"},
    {"millimeter", kDistance, "EPSG", "1025"},
    {"mm", kDistance, "EPSG", "1025"},
    {"nautical_miles", kDistance, "EPSG", "9030"},
    {"nmi", kDistance, "EPSG", "9030"},
    {"international_nautical_miles", kDistance, "EPSG", "9030"},
    {"international_nautical_mile", kDistance, "EPSG", "9030"},
    {"nautical_mile_international", kDistance, "EPSG", "9030"},
    // international and US survey units
    {"feet", kDistance, "EPSG", "9002"},
    {"foot", kDistance, "EPSG", "9002"},
    {"ft", kDistance, "EPSG", "9002"},
    {"international_feet", kDistance, "EPSG", "9002"},
    {"international_foot", kDistance, "EPSG", "9002"},
    {"us_survey_feet", kDistance, "EPSG", "9003"},
    {"us_survey_foot", kDistance, "EPSG", "9003"},
    {"survey_feet", kDistance, "EPSG", "9003"},
    {"us_survey_miles", kDistance, "EPSG", "9035"},
    {"inches", kDistance, "PROJ", "IN"},
    {"inch", kDistance, "PROJ", "IN"},
    {"in", kDistance, "PROJ", "IN"},
    {"points", kDistance, "PROJ", "IN", 1.0 / 72.0},
    {"point", kDistance, "PROJ", "IN", 1.0 / 72.0},
    {"pt", kDistance, "PROJ", "IN", 1.0 / 72.0},
    {"cubits", kDistance, "PROJ", "IN", 18.0},
    {"yards", kDistance, "EPSG", "9096"},
    {"yard", kDistance, "EPSG", "9096"},
    {"yd", kDistance, "EPSG", "9096"},
    {"miles", kDistance, "EPSG", "9093"},
    {"mile", kDistance, "EPSG", "9093"},
    {"mi", kDistance, "EPSG", "9093"},
    {"chains", kDistance, "EPSG", "9097"},
    {"links", kDistance, "EPSG", "9098"},
    {"link", kDistance, "EPSG", "9098"},
    {"fathoms", kDistance, "EPSG", "9014"},
    {"fathom", kDistance, "EPSG", "9014"},
    // The modified American foot: 12.0004584 US survey inches, which is
    // 1.0000382 US survey feet. Neither table holds the foot itself.
    {"modified_american_feet", kDistance, "EPSG", "9003", 1.0000382},
    {"modified_american_foot", kDistance, "EPSG", "9003", 1.0000382},
    // the historical national units
    {"clarke_feet", kDistance, "EPSG", "9005"},
    {"clarke_foot", kDistance, "EPSG", "9005"},
    {"clarke_link", kDistance, "EPSG", "9039"},
    {"indian_feet", kDistance, "EPSG", "9080"},
    {"indian_foot", kDistance, "EPSG", "9080"},
    {"indian_yards", kDistance, "EPSG", "9084"},
    {"indian_yard", kDistance, "EPSG", "9084"},
    {"indian_yd", kDistance, "EPSG", "9084"},
    {"sears_foot", kDistance, "EPSG", "9041"},
    {"sears_yards", kDistance, "EPSG", "9040"},
    {"sears_yard", kDistance, "EPSG", "9040"},
    {"sears_yd", kDistance, "EPSG", "9040"},
    {"sears_chain", kDistance, "EPSG", "9042"},
    {"sears_chains", kDistance, "EPSG", "9042"},
    {"sears_links", kDistance, "EPSG", "9043"},
    {"sears_link", kDistance, "EPSG", "9043"},
    {"sears_chain_truncated", kDistance, "EPSG", "9301"},
    {"gold_coast_foot", kDistance, "EPSG", "9094"},
    {"benoit_chain", kDistance, "EPSG", "9052"},
    {"benoit_chain_1895_a", kDistance, "EPSG", "9052"},
    {"benoit_chains", kDistance, "EPSG", "9062"},
    {"benoit_chain_1895_b", kDistance, "EPSG", "9062"},
    {"benoit_links", kDistance, "EPSG", "9063"},
    {"benoit_link", kDistance, "EPSG", "9063"},
    // time: SI multiples of the second
    {"seconds", kTime, "EPSG", "1040"},
    {"second", kTime, "EPSG", "1040"},
    {"sec", kTime, "EPSG", "1040"},
    {"milliseconds", kTime, "EPSG", "1040", 0.001},
    {"minutes", kTime, "EPSG", "1040", 60.0},
    {"minute", kTime, "EPSG", "1040", 60.0},
    {"min", kTime, "EPSG", "1040", 60.0},
    {"hours", kTime, "EPSG", "1040", 3600.0},
    {"hour", kTime, "EPSG", "1040", 3600.0},
    {"hr", kTime, "EPSG", "1040", 3600.0},
    {"days", kTime, "EPSG", "1040", 86400.0},
    {"day", kTime, "EPSG", "1040", 86400.0},
    {"weeks", kTime, "EPSG", "1040", 604800.0},
    // volumes: cubes of lengths (a litre is 1000 cubic centimetres, the
    // US gallon 231 cubic inches, the imperial gallon 4.54609 litres;
    // proj.db's own decimetre, PROJ:DM, is given as 0.01 m and not used)
    {"cubic_meters", kVolume, "EPSG", "9001", 1.0, 3},
    {"cubic_metres", kVolume, "EPSG", "9001", 1.0, 3},
    {"liters", kVolume, "EPSG", "1033", 1000.0, 3},
    {"litres", kVolume, "EPSG", "1033", 1000.0, 3},
    {"milliliters", kVolume, "EPSG", "1033", 1.0, 3},
    {"cubic_feet", kVolume, "EPSG", "9002", 1.0, 3},
    {"cubic_yards", kVolume, "EPSG", "9096", 1.0, 3},
    {"us_gallons", kVolume, "PROJ", "IN", 231.0, 3},
    {"imperial_gallons", kVolume, "EPSG", "1033", 4546.09, 3},
    // areas: squares of lengths (an acre is 4840 square yards)
    {"square_meters", kArea, "EPSG", "9001", 1.0, 2},
    {"square_metres", kArea, "EPSG", "9001", 1.0, 2},
    {"square_kilometers", kArea, "EPSG", "9036", 1.0, 2},
    {"hectares", kArea, "EPSG", "9001", 10000.0, 2},
    {"ares", kArea, "EPSG", "9001", 100.0, 2},
    {"acres", kArea, "EPSG", "9096", 4840.0, 2},
    {"square_feet", kArea, "EPSG", "9002", 1.0, 2},
    {"square_yards", kArea, "EPSG", "9096", 1.0, 2},
    {"square_miles", kArea, "EPSG", "9093", 1.0, 2},
};

// The acre-foot is an area times a length: checked from the two rows.
struct Product {
  const char *name;
  int type;
  const char *area, *length;
};
const Product kProducts[] = {{"acre_feet", kVolume, "acres", "feet"}};

// Units the test fixtures make up on purpose, with the reason; they have
// no published factor to hold.
struct MadeUp {
  const char *name;
  const char *reason;
};
const MadeUp kMadeUp[] = {{"shifted", "an offset unit, which a selection criterion must refuse"}};

// proj.db's factors by authority and code.
class Factors {
 public:
  Factors() {
    PJ_CONTEXT *ctx = proj_context_create();
    for (const char *category : {"linear", "angular", "time"}) {
      int count = 0;
      PROJ_UNIT_INFO **list = proj_get_units_from_database(ctx, nullptr, category, 1, &count);
      for (int i = 0; list && i < count; ++i)
        m_factors[std::string(list[i]->auth_name) + ":" + list[i]->code] = list[i]->conv_factor;
      proj_unit_list_destroy(list);
    }
    proj_context_destroy(ctx);
  }
  // 0 when the table lacks the unit.
  double Of(const std::string &authority, const std::string &code) const {
    const auto it = m_factors.find(authority + ":" + code);
    return it == m_factors.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> m_factors;
};

const Reference *FindReference(const std::string &name) {
  for (const auto &r : kReferences)
    if (name == r.name) return &r;
  return nullptr;
}

// The factor a row gives, or 0 when proj.db lacks its reference.
double Expected(const Factors &factors, const Reference &r) {
  const double base = factors.Of(r.authority, r.code);
  return base > 0.0 ? r.multiple * std::pow(base, r.power) : 0.0;
}

// Factors printed to 15 significant digits in the file, and proj.db's
// own printed factors (its degree and grad are a few parts in 10^15 off
// pi/180 and pi/200), agree to 1e-14; a unit mistaken for another of its
// family (the feet differ by a part in 10^5 or more) lies far outside.
constexpr double kRelative = 1e-14;

struct UnitsFile {
  const char *what;
  const char *path;
};
const UnitsFile kFiles[] = {
    {"shipped", BASALT_UNITS_SHIPPED},
    {"plug-in catalogue fixture", BASALT_UNITS_CATALOGUE_COPY},
    {"selection fixture", BASALT_UNITS_SELECTION_COPY},
};

TEST(PublishedUnits, EveryUnitOfEveryFileHasItsPublishedFactor) {
  const Factors factors;
  ASSERT_GT(factors.Of("EPSG", "9003"), 0.0) << "proj.db has no EPSG units";
  for (const auto &file : kFiles) {
    SCOPED_TRACE(std::string(file.what) + ": " + file.path);
    ReportHolder err;
    const TString path = T(file.path);
    Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_FILE, path.c_str(), &err)};
    ASSERT_NE(chain.head, nullptr) << err.Joined();
    int checked = 0, madeUp = 0;
    for (const Kcvt_Unit *u = chain.head; u; u = u->next) {
      const std::string name = Narrow(u->name);
      SCOPED_TRACE(name);
      bool fixture = false;
      for (const auto &m : kMadeUp) fixture = fixture || name == m.name;
      if (fixture) {
        ++madeUp;
        continue;
      }
      EXPECT_EQ(Offset(u), 0.0);
      double expected = 0.0;
      int type = -1;
      if (const Reference *r = FindReference(name)) {
        expected = Expected(factors, *r);
        type = r->type;
        EXPECT_GT(expected, 0.0) << "proj.db lacks " << r->authority << ":" << r->code;
      } else {
        const Product *p = nullptr;
        for (const auto &q : kProducts)
          if (name == q.name) p = &q;
        ASSERT_NE(p, nullptr) << "no published reference for this unit: add a row";
        expected = Expected(factors, *FindReference(p->area)) * Expected(factors, *FindReference(p->length));
        type = p->type;
      }
      EXPECT_EQ(u->type, type);
      EXPECT_NEAR(Scale(u), expected, kRelative * expected) << "file " << Scale(u) << ", published " << expected;
      ++checked;
    }
    EXPECT_GT(checked, 0);
    // Only the selection fixture makes a unit up.
    EXPECT_EQ(madeUp, std::string(file.what) == "selection fixture" ? 1 : 0);
  }
}

// The lookup's answer for the names a US survey foot and the modified
// American foot go by: neither gives the other's size.
TEST(PublishedUnits, SurveyAndModifiedAmericanFeetDiffer) {
  ReportHolder err;
  const TString survey = T("us_survey_feet"), modified = T("modified_american_feet");
  const Kcvt_Unit *a = kcvt_UnitSetByName(survey.c_str(), &err);
  const Kcvt_Unit *b = kcvt_UnitSetByName(modified.c_str(), &err);
  ASSERT_TRUE(a && b) << err.Joined();
  EXPECT_NEAR(Scale(a), 1200.0 / 3937.0, 1e-16);
  EXPECT_NEAR(Scale(b), 0.3048122530, 1e-10);  // the factor engines print
  EXPECT_EQ(kcvt_UnitsCompare(a, b, &err), 0);
}

}  // namespace
