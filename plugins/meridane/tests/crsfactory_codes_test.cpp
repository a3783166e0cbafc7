// Transient, derived and standard codes of the CRS factory, and resolving
// codes to CRSs. Records are made fresh per test, so the codes of one test
// never meet another's; the first-number test runs in a fresh process.
#include "CRSFactoryServices.h"
#include "crsfactory_test_support.h"

#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/DerivedLocalCRS.h>
#include <meridane/ProjectedCRS.h>

#include <cstdio>
#include <cstdlib>

using namespace crsfactory_test;

namespace {

std::string Code(const std::u16string &code) { return N(code); }

std::string UnitsOf(const kprj::ICRSFactory::CRSPtr &crs) {
  const auto *object = kprj::CoordinateReferenceSystem::getImplementation(crs.get());
  return object && object->units() ? N(object->units()) : "<none>";
}

const std::u16string kRoot = u"VISTERA/Predefined/Coordinate Reference Systems/2D/";

}  // namespace

// In a fresh process the first code carries 255 and the next 256, plain or
// derived.
TEST(CRSFactoryCodesDeathTest, NumbersStartAt255InAFreshProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scenario = [] {
    kprj::CRSFactory &factory = Factory();
    ProjectionHolder first = TM(0.5), second = TM(0.6);
    const std::u16string a = factory.getTransientCode(first.GetData(), u"", nullptr, u"KPRJ");
    const std::u16string b =
        factory.getTransientCode(second.GetData(), u"meters", nullptr, u"KPRJ", Matrix(1, 1, {1}), Matrix(1, 1, {2}));
    const bool ok = a == kRoot + u"Projected Coordinate Systems/255" && b == kRoot + u"Derived/256/meters";
    std::fprintf(stderr, "%s %s %s\n", ok ? "numbered" : "wrong", N(a).c_str(), N(b).c_str());
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "numbered");
}

// The instance is destroyed at exit, its services taken out of the seam;
// asked for again from a later exit handler it is made anew and works.
TEST(CRSFactoryCodesDeathTest, AnInstanceAskedForAfterItsExitTimeDestructionIsMadeAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scenario = [] {
    // Registered before the instance's own handler, so it runs after it.
    std::atexit([] {
      bool seamEmpty = false;
      try {
        kprj::detail::CRSFactory();
      } catch (const std::runtime_error &) {
        seamEmpty = true;
      }
      kprj::CRSFactory &again = kprj::CRSFactory::Instance();
      ProjectionHolder projection = TM(0.7);
      const std::u16string code = again.getTransientCode(projection.GetData(), u"", nullptr, u"KPRJ");
      bool seamBack = false;
      try {
        seamBack = kprj::detail::CRSFactory() != nullptr;
      } catch (const std::runtime_error &) {
      }
      const bool ok = seamEmpty && seamBack && code.rfind(kRoot + u"Projected Coordinate Systems/", 0) == 0;
      std::fprintf(stderr, "%s %d %d %s\n", ok ? "recreated" : "wrong", seamEmpty, seamBack, N(code).c_str());
      std::fflush(stderr);
      std::_Exit(ok ? 7 : 8);
    });
    kprj::CRSFactory &factory = Factory();
    ProjectionHolder projection = TM(0.5);
    (void)factory.getTransientCode(projection.GetData(), u"", nullptr, u"KPRJ");
    std::exit(0);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(7), "recreated");
}

TEST(CRSFactoryCodes, EqualRecordsShareOneCodeAndDoNotAdvanceTheCounter) {
  kprj::CRSFactory &factory = Factory();
  ProjectionHolder projection = FreshTM();
  ElevationHolder heights = meridane_test::Heights(u"meters");
  const std::u16string withUnits = factory.getTransientCode(projection.GetData(), u"feet", nullptr, u"KPRJ");
  EXPECT_EQ(withUnits.rfind(kRoot + u"Projected Coordinate Systems/", 0), 0u) << Code(withUnits);
  EXPECT_EQ(datumline::AuthorityCode(withUnits).baseSelf(), u"feet");
  ProjectionHolder copy(kprj_ProjectionCopy(projection, nullptr, nullptr));
  EXPECT_EQ(factory.getTransientCode(copy.GetData(), u"feet", nullptr, u"KPRJ"), withUnits);
  // Other units or an elevation info are other records.
  const std::u16string meters = factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ");
  const std::u16string elevated = factory.getTransientCode(projection.GetData(), u"feet", heights, u"KPRJ");
  EXPECT_EQ(NumberOf(meters), NumberOf(withUnits) + 1);
  EXPECT_EQ(NumberOf(elevated), NumberOf(withUnits) + 2);
  EXPECT_EQ(factory.getTransientCode(projection.GetData(), u"feet", heights, u"KPRJ"), elevated);
  // An empty units text matches the first entry of equal records, whatever
  // its units component; a new one has none.
  EXPECT_EQ(factory.getTransientCode(projection.GetData(), u"", nullptr, u"KPRJ"), withUnits);
  ProjectionHolder geographic = meridane_test::Geographic();
  ProjectionHolder other = FreshTM();
  const std::u16string bare = factory.getTransientCode(other.GetData(), u"", nullptr, u"KPRJ");
  EXPECT_EQ(std::to_string(NumberOf(bare)), N(datumline::AuthorityCode(bare).baseSelf()));
  // The kind folder follows the parameters; none without native ones.
  const std::u16string geo = factory.getTransientCode(geographic.GetData(), u"degrees", nullptr, u"KPRJ");
  EXPECT_EQ(geo.rfind(kRoot + u"Geographic Coordinate Systems/", 0), 0u) << Code(geo);
  ProjectionHolder engine = Engine();
  EXPECT_EQ(factory.getTransientCode(engine.GetData(), u"meters", nullptr, u"KPRJ"), u"");
  EXPECT_EQ(factory.getTransientCode(nullptr, u"meters", nullptr, u"KPRJ"), u"");
}

TEST(CRSFactoryCodes, TransientCodesResolveToTheirCRSWithTheCodesUnits) {
  kprj::CRSFactory &factory = Factory();
  ProjectionHolder projection = FreshTM();
  const std::u16string feet = factory.getTransientCode(projection.GetData(), u"feet", nullptr, u"KPRJ");
  ProjectionHolder other = FreshTM();
  const std::u16string bare = factory.getTransientCode(other.GetData(), u"", nullptr, u"KPRJ");
  const auto inFeet = factory.createCoordinateReferenceSystem(feet);
  ASSERT_TRUE(boost::dynamic_pointer_cast<kprj::ProjectedCRS>(inFeet));
  EXPECT_EQ(UnitsOf(inFeet), "feet");
  EXPECT_EQ(factory.createCoordinateReferenceSystem(bare) ? UnitsOf(factory.createCoordinateReferenceSystem(bare)) : "",
            "meters");  // the default units of the parameters
  const meridane_test::Parts parts(*kprj::CoordinateReferenceSystem::getImplementation(inFeet.get()));
  EXPECT_EQ(kprj_ProParametersEqual(Native(parts.projection), Native(projection), nullptr), 1);
  // The CRS object's own code is the code it was resolved from.
  EXPECT_EQ(kprj::CoordinateReferenceSystem::getImplementation(inFeet.get())->code(), feet);
}

TEST(CRSFactoryCodes, DerivedCodesNeedBothMatricesAndResolveToADerivedLocalCRS) {
  kprj::CRSFactory &factory = Factory();
  ProjectionHolder projection = FreshTM();
  const auto rotation = Matrix(2, 2, {0, -1, 1, 0});
  const auto offset = Matrix(2, 1, {10, 20});
  const std::u16string plain = factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ");
  const std::u16string derived =
      factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ", rotation, offset);
  EXPECT_EQ(derived, kRoot + u"Derived/" + U(std::to_string(NumberOf(plain) + 1)) + u"/meters");
  // Equal matrices (other objects) give the code again; other matrices a new one.
  EXPECT_EQ(factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ", Matrix(2, 2, {0, -1, 1, 0}),
                                     Matrix(2, 1, {10, 20})),
            derived);
  const std::u16string moved =
      factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ", rotation, Matrix(2, 1, {10, 21}));
  EXPECT_EQ(NumberOf(moved), NumberOf(derived) + 1);
  // A plain request never answers a derived code, nor a derived request a plain one.
  EXPECT_EQ(factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ"), plain);
  EXPECT_EQ(factory.getTransientCode(projection.GetData(), u"", nullptr, u"KPRJ", rotation, offset), derived);
  // Without matrices the derived operation is the plain one; with one only it refuses.
  EXPECT_EQ(factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ", {}, {}), plain);
  EXPECT_EQ(
      ThrownText([&] { factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ", rotation, {}); }),
      "Rotation and offset are both required");

  const auto crs = boost::dynamic_pointer_cast<kprj::DerivedLocalCRS>(factory.createCoordinateReferenceSystem(derived));
  ASSERT_TRUE(crs);
  EXPECT_EQ(crs->getRotation()->getElement(0, 1), -1);
  EXPECT_EQ(crs->getOffset()->getElement(1, 0), 20);
  const auto *base = kprj::CoordinateReferenceSystem::getImplementation(crs->getBaseCRS().get());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(kprj_ProParametersEqual(Native(base->projection()), Native(projection), nullptr), 1);
}

TEST(CRSFactoryCodes, FlushEmptiesTheTransientTableSoOldCodesGoToTheCatalogue) {
  kprj::CRSFactory &factory = Factory();
  ProjectionHolder projection = FreshTM();
  const std::u16string code = factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ");
  ASSERT_TRUE(factory.createCoordinateReferenceSystem(code));
  EXPECT_EQ(factory.getTransientCode(nullptr, u"", nullptr, u"flush"), u"");
  EXPECT_EQ(ThrownText([&] { factory.createCoordinateReferenceSystem(code); }), "Failed to recognize Authority Code");
  // The records now get a new number.
  EXPECT_GT(NumberOf(factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ")), NumberOf(code));
  // "flush" needs all other arguments empty.
  ProjectionHolder other = FreshTM();
  EXPECT_NE(factory.getTransientCode(other.GetData(), u"", nullptr, u"flush"), u"");
}

TEST(CRSFactoryCodes, GetCodeBuildsItemCodesOrFallsBackToTheTransientCode) {
  kprj::CRSFactory &factory = Factory();
  struct Case {
    const char *what;
    ProjectionHolder projection;
    std::u16string expected;
  };
  Case cases[] = {
      {"no projection", ProjectionHolder(), u"Cat/Item"},
      {"geographic", meridane_test::Geographic(), kRoot + u"Geographic Coordinate Systems/Cat/Item"},
      {"projected", TM(0.2), kRoot + u"Projected Coordinate Systems/Cat/Item"},
      {"engine kind", Engine(), kRoot + u"Projected Coordinate Systems/Cat/Item"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    ElevationHolder none;
    EXPECT_EQ(Code(factory.getCode(c.projection, u"meters", none, u"Cat", u"Item")), Code(c.expected));
  }
  ProjectionHolder projection = FreshTM();
  ElevationHolder none;
  const std::u16string transient = factory.getCode(projection, u"meters", none, u"", u"Item");
  EXPECT_EQ(transient, factory.getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ"));
  EXPECT_EQ(factory.getCode(projection.GetData(), u"meters", nullptr, u"Cat", u""), transient);
  EXPECT_TRUE(projection);  // the lent record is still the caller's
}

TEST(CRSFactoryCodes, StandardCodesComeFromMatchingLibraryItems) {
  kprj::CRSFactory &factory = Factory();
  // The fixture library's "TM" item, in its own units and with the default ones.
  const std::u16string item = U(kProjectedRoot) + u"/Test Library/TM";
  const auto library = factory.createCoordinateReferenceSystem(item);
  ASSERT_TRUE(boost::dynamic_pointer_cast<kprj::ProjectedCRS>(library));
  EXPECT_EQ(UnitsOf(library), "feet");
  meridane_test::Parts parts(*kprj::CoordinateReferenceSystem::getImplementation(library.get()));
  const std::u16string inFeet = factory.getTransientCode(parts.projection.GetData(), u"feet", nullptr, u"KPRJ");
  EXPECT_EQ(factory.findStandardCode(inFeet), item);
  EXPECT_EQ(factory.findStandardCode(inFeet), item);  // from the cache
  // The CRS object names itself by the standard code.
  KtxtTextU feet(u"feet");
  ElevationHolder none;
  const auto crs = factory.createCRS(parts.projection, feet, none);
  EXPECT_EQ(Code(static_cast<const iso::metadata::Identifier &>(
                     *kprj::CoordinateReferenceSystem::getImplementation(crs.get())->getName())
                     .code),
            Code(item));
  // Records with an elevation info, other records and unknown codes have none.
  ElevationHolder heights = meridane_test::Heights(u"meters");
  const std::u16string elevated = factory.getTransientCode(parts.projection.GetData(), u"feet", heights, u"KPRJ");
  EXPECT_EQ(factory.findStandardCode(elevated), u"");
  ProjectionHolder other = FreshTM();
  EXPECT_EQ(factory.findStandardCode(factory.getTransientCode(other.GetData(), u"", nullptr, u"KPRJ")), u"");
  EXPECT_EQ(factory.findStandardCode(u"VISTERA/Predefined/Nothing/1"), u"");
}

TEST(CRSFactoryCodes, StandardCodesResolveThroughTheCatalogueAndOtherCodesAreRefused) {
  const iso::referencing::crs::CRSAuthorityFactory &authority = Factory();
  const auto geo = authority.createCoordinateReferenceSystem(U(kGeographicRoot) + u"/Test Library/Geo");
  ASSERT_TRUE(geo);
  EXPECT_EQ(UnitsOf(geo), "degrees");
  EXPECT_EQ(ThrownText([&] { authority.createCoordinateReferenceSystem(u"VISTERA/Predefined/No Such/Thing"); }),
            "Failed to recognize Authority Code");
  EXPECT_EQ(ThrownText([&] { authority.createCoordinateReferenceSystem(u"VISTERA/Predefined/Linear Units/meters"); }),
            "Authority Code is not for a Coordinate Reference System");
}
