// Units, unit converters and unit files over the toolkit's unit list (the
// shipped units.dat); PROJ's unit table is the reference of the factors.
#include "meridane_test_support.h"

#include <datumline/CharSequence.h>
#include <meridane/Unit.h>

#include <datumline_test_support.h>
#include <kcvt.h>

#include <proj.h>

#include <cmath>

using datumline_test::ExpectNotImplemented;
using kprj::Unit;
using kprj::UnitConverter;
using meridane_test::HasReport;
using meridane_test::kPi;
using meridane_test::ThrownChain;

namespace {

// An unknown symbol is not refused here; it surfaces when the unit is first looked up, as the
// failure cases below show for isCompatible.
boost::shared_ptr<Unit> U(const char16_t *symbol) { return boost::shared_ptr<Unit>(new Unit(symbol)); }

// Makes two fresh units for each converter. Unlike a unit, a converter looks its names up while it
// is constructed, so an unknown name throws from this helper.
boost::shared_ptr<UnitConverter> Converter(const char16_t *from, const char16_t *to, bool inverse = false) {
  return boost::shared_ptr<UnitConverter>(new UnitConverter(U(from), U(to), inverse));
}

// Whether the toolkit converts 1.0 between the two names into exactly 1.0.
bool OneConvertsToOne(const char16_t *from, const char16_t *to) {
  // The output starts at 0.0, so a conversion that writes nothing counts as not equal. The tests
  // use this to derive an expectation that depends on rounding instead of fixing it by hand.
  const double one = 1.0;
  double out = 0.0;
  kcvt_UnitsConvertByName(&one, from, &out, to, 1, nullptr);
  return out == 1.0;
}

}  // namespace

// The inverse flag converts from the second unit to the first: meters and feet with the flag set
// turn 1.0 foot into 0.3048 meters.
TEST(UnitConverter, ConvertsBothWaysThroughTheUnitList) {
  struct Case {
    const char16_t *from, *to;
    bool inverse;
    double in, out;
  } cases[] = {
      {u"meters", u"feet", false, 0.3048, 1.0},      {u"meters", u"feet", true, 1.0, 0.3048},
      {u"feet", u"meters", false, 10.0, 3.048},      {u"degrees", u"radians", false, 180.0, kPi},
      {u"radians", u"degrees", true, 90.0, kPi / 2}, {u"kilometers", u"meters", false, 1.5, 1500.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(meridane_test::Narrow16(c.from) + " -> " + meridane_test::Narrow16(c.to));
    // The tolerance is relative to the expected value, so for 1500 it is 1.5e-9.
    EXPECT_NEAR(Converter(c.from, c.to, c.inverse)->convert(c.in), c.out, 1e-12 * std::fabs(c.out));
  }
}

TEST(UnitConverter, SameUnitIsReturnedUnchanged) {
  // A value whose round trip through the standard unit is not exact shows
  // that the converter does not go through the toolkit for one unit.
  const Kcvt_Unit *feet = kcvt_UnitSetByName(u"feet", nullptr);
  ASSERT_NE(feet, nullptr);
  // Zero marks that nothing was found. The loop tries 0.1, 0.2 and so on up to 999.9 and stops at
  // the first value that changes on a trip from feet to feet through the toolkit.
  double inexact = 0.0;
  for (int i = 1; i < 10000 && inexact == 0.0; ++i) {
    const double x = i * 0.1;
    double out = 0.0;
    kcvt_UnitsConvert(&x, feet, &out, feet, 1, nullptr);
    if (out != x) inexact = x;
  }
  // Compared exactly, in both directions. A converter that went through the toolkit would change
  // the value found above and fail.
  for (const double x : {inexact, 0.1, -7.25, 1e300}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Converter(u"feet", u"feet")->convert(x), x);
    EXPECT_EQ(Converter(u"feet", u"feet", true)->convert(x), x);
  }
  // Placed after the checks so they run in any case. The skip only reports that no value was found
  // that could tell the shortcut from the toolkit's own conversion.
  if (inexact == 0.0) GTEST_SKIP() << "every round trip through the standard unit was exact";
}

TEST(UnitConverter, InverseSwapsTheDirectionOnly) {
  const auto forward = Converter(u"meters", u"feet");
  const auto inverse = boost::dynamic_pointer_cast<UnitConverter>(forward->inverse());
  ASSERT_TRUE(inverse);
  EXPECT_TRUE(inverse->isInverse());
  // Source and target keep their places in the inverse and only the flag changes, so code that
  // reads source() and target() must also look at isInverse() to know the direction.
  EXPECT_EQ(inverse->source()->getSymbol(), u"meters");
  EXPECT_EQ(inverse->target()->getSymbol(), u"feet");
  EXPECT_NEAR(inverse->convert(1.0), 0.3048, 1e-15);  // feet to meters
  const auto again = boost::dynamic_pointer_cast<UnitConverter>(inverse->inverse());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->isInverse());
  EXPECT_NEAR(again->convert(0.3048), 1.0, 1e-15);
  // isLinear answers false even for plain scalings such as meters to feet or to kilometers, so it
  // says nothing about the kind of conversion.
  EXPECT_FALSE(forward->isLinear());
  EXPECT_FALSE(Converter(u"meters", u"kilometers")->isLinear());
}

// Two converters count as equal when they perform the same conversion, however it is written:
// meters to feet equals feet to meters with the inverse flag set.
TEST(UnitConverter, EqualityAllowsSwappedUnitsWithOppositeDirections) {
  struct Case {
    const char *name;
    boost::shared_ptr<UnitConverter> a, b;
    bool equal;
  } cases[] = {
      {"same units, same direction", Converter(u"meters", u"feet"), Converter(u"meters", u"feet"), true},
      {"same units, opposite directions", Converter(u"meters", u"feet"), Converter(u"meters", u"feet", true), false},
      {"swapped units, opposite directions", Converter(u"meters", u"feet"), Converter(u"feet", u"meters", true), true},
      {"swapped units, same direction", Converter(u"meters", u"feet"), Converter(u"feet", u"meters"), false},
      {"equal units under other names", Converter(u"meters", u"degrees"), Converter(u"meter", u"deg"), true},
      // 1.0 feet is not exactly 1.0 foot after the trip through meters.
      {"names whose round trip may be inexact", Converter(u"meters", u"feet"), Converter(u"meters", u"foot"),
       OneConvertsToOne(u"feet", u"foot") && OneConvertsToOne(u"foot", u"feet")},
      {"other target", Converter(u"meters", u"feet"), Converter(u"meters", u"yards"), false},
  };
  // Each pair is compared both ways, which is why the case with feet and foot asks for an exact
  // conversion in both directions. Meters to degrees also compares equal to its other spelling,
  // although neither converter could convert a value.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a->equals(c.b), c.equal);
    EXPECT_EQ(c.b->equals(c.a), c.equal);
  }
  // An object of another class and a null pointer both give false and do not throw.
  EXPECT_FALSE(Converter(u"meters", u"feet")->equals(U(u"meters")));
  EXPECT_FALSE(Converter(u"meters", u"feet")->equals(boost::shared_ptr<java::lang::Object>()));
}

TEST(UnitConverter, FailuresCarryTheirReportNumbers) {
  // The expected report holds the function's name and a number, so renumbering a report in the
  // library means updating this table. Mixing length and angle passes construction and fails only
  // in convert; equals between units of different kinds ends in that same report, because it
  // compares by converting.
  struct Case {
    const char *name;
    std::function<void()> call;
    std::string report;
  } cases[] = {
      {"unknown source", [] { Converter(u"furlongs-ish", u"meters"); },
       "kprj::UnitConverter::cacheUnitDefinitions 157"},
      {"unknown target", [] { Converter(u"meters", u"furlongs-ish"); },
       "kprj::UnitConverter::cacheUnitDefinitions 160"},
      {"length to angle", [] { Converter(u"meters", u"degrees")->convert(1.0); }, "kprj::UnitConverter::convert 116"},
      {"angle to length, inverse", [] { Converter(u"meters", u"degrees", true)->convert(1.0); },
       "kprj::UnitConverter::convert 116"},
      {"search unknown",
       [] {
         Unit::searchSymbol(boost::shared_ptr<java::lang::CharSequence>(new datumline::CharSequence("no such unit")));
       },
       "Unit::searchSymbol 67"},
      {"compatibility with unknown", [] { U(u"meters")->isCompatible(U(u"no such unit")); }, "Unit::isCompatible 100"},
      {"equals across kinds", [] { U(u"meters")->equals(U(u"degrees")); }, "kprj::UnitConverter::convert 116"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> chain = ThrownChain(c.call);
    EXPECT_TRUE(HasReport(chain, c.report)) << testing::PrintToString(chain);
  }
  // The kinds' report reaches the caller with the toolkit's text.
  const auto chain = ThrownChain([] { Converter(u"meters", u"degrees")->convert(1.0); });
  // Looks through the whole chain, since the toolkit's message may stand at any depth below the
  // converter's own report.
  bool sameType = false;
  for (const auto &line : chain) sameType = sameType || line.find("Units are not of same type") != std::string::npos;
  EXPECT_TRUE(sameType) << testing::PrintToString(chain);
}

// Two names are equal when 1.0 converts to exactly 1.0. A survey foot is 1200/3937 m, so it
// becomes about 1.000002 international feet and the two stay different. Names whose factors differ
// only by rounding would be unequal as well, hence the computed expectation for feet and foot.
TEST(Unit, EqualityIsAnExactConversionOfOne) {
  struct Case {
    const char *name;
    const char16_t *a, *b;
    bool equal;
  } cases[] = {
      {"same name", u"meters", u"meters", true},
      {"two names of one unit", u"meters", u"meter", true},
      {"metres", u"metre", u"m", true},
      {"feet and meters", u"feet", u"meters", false},
      {"survey and international feet", u"us_survey_feet", u"feet", false},
      {"degrees and dd", u"degrees", u"dd", true},
      {"feet and foot", u"feet", u"foot", OneConvertsToOne(u"feet", u"foot")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(U(c.a)->equals(U(c.b)), c.equal);
  }
  EXPECT_FALSE(U(u"meters")->equals(Converter(u"meters", u"feet")));
  EXPECT_FALSE(U(u"meters")->equals(boost::shared_ptr<java::lang::Object>()));
}

// Units of different kinds simply give false here, whereas equals raises a report for them. Code
// that may meet mixed kinds can ask this first.
TEST(Unit, CompatibilityFollowsTheUnitKinds) {
  EXPECT_TRUE(U(u"meters")->isCompatible(U(u"feet")));
  EXPECT_TRUE(U(u"degrees")->isCompatible(U(u"radians")));
  EXPECT_FALSE(U(u"meters")->isCompatible(U(u"degrees")));
  EXPECT_FALSE(U(u"seconds")->isCompatible(U(u"meters")));
}

TEST(Unit, SearchSymbolAnswersTheListsFormOfTheName) {
  struct Case {
    const char *text;
    std::u16string symbol;
  } cases[] = {
      {"meters", u"meters"}, {"METERS", u"meters"}, {"Degrees", u"degrees"}, {"us_survey_feet", u"us_survey_feet"}};
  // The search ignores case and answers with the list's spelling, so METERS comes back as meters.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const auto unit =
        Unit::searchSymbol(boost::shared_ptr<java::lang::CharSequence>(new datumline::CharSequence(c.text)));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->getSymbol(), c.symbol);
    EXPECT_TRUE(boost::dynamic_pointer_cast<Unit>(unit));
  }
}

TEST(Unit, ConverterToAForeignOrOwnUnit) {
  const auto unit = U(u"meters");
  const auto converter = boost::dynamic_pointer_cast<UnitConverter>(unit->getConverterTo(U(u"feet")));
  ASSERT_TRUE(converter);
  EXPECT_FALSE(converter->isInverse());
  // Both pointers are alive at this point, so different addresses do mean different objects.
  EXPECT_NE(converter->source().get(), unit.get());  // a new unit of the same symbol
  EXPECT_EQ(converter->source()->getSymbol(), u"meters");
  EXPECT_NEAR(converter->convert(0.3048), 1.0, 1e-15);
}

// The refused inverse here is the unit's own; the inverse of a converter works, as tested above.
TEST(Unit, UnsupportedOperationsAreNotImplemented) {
  const auto u = U(u"meters");
  ExpectNotImplemented([&] { u->alternate(u"m"); }, "alternate");
  ExpectNotImplemented([&] { u->getDimension(); }, "getDimension");
  ExpectNotImplemented([&] { u->getSystemUnit(); }, "getSystemUnit");
  ExpectNotImplemented([&] { u->inverse(); }, "inverse");
  ExpectNotImplemented([&] { u->plus(1); }, "plus");
  ExpectNotImplemented([&] { u->pow(2); }, "pow");
  ExpectNotImplemented([&] { u->times(2); }, "times");
  ExpectNotImplemented([&] { u->getAlias(); }, "getAlias");
  ExpectNotImplemented([&] { u->getIdentifiers(); }, "getIdentifiers");
  ExpectNotImplemented([&] { u->getName(); }, "getName");
  ExpectNotImplemented([&] { u->getRemarks(); }, "getRemarks");
  ExpectNotImplemented([&] { u->toWKT(); }, "toWKT");
  ExpectNotImplemented([&] { u->equal(u); }, "equal");
  ExpectNotImplemented([&] { u->equivalent(u); }, "equivalent");
}

TEST(Units, ListsAngularAndLinearUnitsInFileOrder) {
  basalt_test::TempFolder folder("meridane-units");
  // Distance and angle groups are split and interleaved with other kinds, so the lists must be
  // gathered across groups: cubits follows meters although three groups lie between them. Time,
  // area and volume units must appear in neither list.
  const std::string path = folder.Write("fixture-units.dat",
                                        "distance { leagues 4828.032; meters 1; }\n"
                                        "angle { turns 2 * pi; radians 1; }\n"
                                        "time { fortnights 1209600; }\n"
                                        "distance { cubits 0.4572; }\n"
                                        "area { acres 4046.8564224; }\n"
                                        "volume { litres 0.001; }\n"
                                        "angle { quadrants pi / 2; }\n");
  // Widens the path one byte at a time, which gives the right UTF-16 text for an ASCII path.
  const std::u16string name(path.begin(), path.end());
  const kprj::Units units(name);
  EXPECT_EQ(units.getLinearUnits(), (std::vector<std::u16string>{u"leagues", u"meters", u"cubits"}));
  EXPECT_EQ(units.getAngularUnits(), (std::vector<std::u16string>{u"turns", u"radians", u"quadrants"}));
}

TEST(Units, MissingOrBrokenFileRaisesReport46) {
  basalt_test::TempFolder folder("meridane-units");
  // The unit meters has no factor, which makes the file unreadable to the parser. It is expected
  // to end in the same reports as a file that does not exist.
  const std::string broken = folder.Write("broken.dat", "distance { meters ; }\n");
  for (const std::string &path : {folder.path() + "/missing.dat", broken}) {
    SCOPED_TRACE(path);
    const std::u16string name(path.begin(), path.end());
    const auto chain = ThrownChain([&] { kprj::Units units(name); });
    // The frame has no names: its report is " 46 <callee> failed" around
    // the unit file's own reports.
    ASSERT_GE(chain.size(), 2u) << testing::PrintToString(chain);
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // outermost report begins with the number.
    EXPECT_EQ(chain[0].rfind(" 46 ", 0), 0u) << testing::PrintToString(chain);
    EXPECT_TRUE(HasReport(chain, "kcvt_UnitsFileParse 2")) << testing::PrintToString(chain);
  }
}

// The factors of the unit file agree with PROJ's unit table.
TEST(Unit, FactorsAgreeWithProjUnitTable) {
  struct Pair {
    const char16_t *ours;
    const char *proj;
    const char *category;
    const char16_t *standard;
  } pairs[] = {
      {u"meters", "metre", "linear", u"meters"},
      {u"feet", "foot", "linear", u"meters"},
      {u"us_survey_feet", "US survey foot", "linear", u"meters"},
      {u"degrees", "degree", "angular", u"radians"},
      {u"radians", "radian", "angular", u"radians"},
      {u"gradians", "grad", "angular", u"radians"},
  };
  // Network access is turned off so that the factors come from the local database alone.
  PJ_CONTEXT *ctx = proj_context_create();
  proj_context_set_enable_network(ctx, 0);
  std::map<std::string, double> factors;
  for (const char *category : {"linear", "angular"}) {
    int count = 0;
    PROJ_UNIT_INFO **list = proj_get_units_from_database(ctx, "EPSG", category, 0, &count);
    // Keyed by category and name together, so a linear and an angular unit of the same name cannot
    // overwrite each other. The factors are copied out, which lets the list and the context be
    // destroyed before the comparison.
    for (int i = 0; i < count; ++i) factors[std::string(category) + "/" + list[i]->name] = list[i]->conv_factor;
    proj_unit_list_destroy(list);
  }
  proj_context_destroy(ctx);
  for (const Pair &a : pairs) {
    const auto found = factors.find(std::string(a.category) + "/" + a.proj);
    ASSERT_NE(found, factors.end()) << a.proj;
    SCOPED_TRACE(a.proj);
    // To the standard unit, then to every other unit of the same kind.
    const double toStandard = Converter(a.ours, a.standard)->convert(1.0);
    // PROJ gives each factor relative to the metre or the radian, the same standard units the
    // table names, so the two numbers can be compared directly.
    EXPECT_NEAR(toStandard, found->second, 1e-12 * found->second);
    for (const Pair &b : pairs) {
      // The categories are C strings, so one side is made a std::string to compare the text and
      // not the addresses.
      if (std::string(a.category) != b.category) continue;
      // Dividing the two factors gives the direct conversion: one degree is 0.0174533 rad and one
      // grad 0.0157080 rad, so 1 degree is 1.1111 gradians. A unit paired with itself gives 1.
      const double expected = found->second / factors[std::string(b.category) + "/" + b.proj];
      EXPECT_NEAR(Converter(a.ours, b.ours)->convert(1.0), expected, 1e-12 * expected) << a.proj << " -> " << b.proj;
    }
  }
}
