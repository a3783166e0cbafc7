// The conversion, operation, coordinate-system and authority-translation
// factories, and the plug-in's exports, called in the process (the module
// itself is loaded in the main-road test).
#include "crsfactory_test_support.h"

#include <meridane/AuthorityTranslationFactory.h>
#include <meridane/CoordinateFactories.h>
#include <meridane/CoordinateOperations.h>
#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/DatumFactory.h>
#include <meridane/DerivedLocalCRS.h>
#include <meridane/Ellipsoid.h>
#include <meridane/GeographicCRS.h>
#include <meridane/PluginEntryPoints.h>
#include <meridane/ProjectedCRS.h>
#include <meridane/Unit.h>

#include <datumline/DerivedCRSImpl.h>

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

namespace {

using namespace crsfactory_test;
using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
using meridane_test::HasReport;
using meridane_test::ThrownChain;

const std::u16string kCRSRoot = u"VISTERA/Predefined/Coordinate Reference Systems/2D/";
// The translation tests rely on this library item giving EPSG code 4326, and on the next one being
// found but having no EPSG code. Changing either item in the test library changes what those tests
// prove.
const std::u16string kGeoCode = kCRSRoot + u"Geographic Coordinate Systems/Test Library/Geo";
const std::u16string kTMCode = kCRSRoot + u"Projected Coordinate Systems/Test Library/TM";
const std::u16string kUnknownCode = kCRSRoot + u"Geographic Coordinate Systems/Test Library/Unknown";
const std::u16string kMeters = u"VISTERA/Predefined/Linear Units/meters";

// Gives the text of the exception, or a fixed text when nothing or something else was thrown. A
// call that wrongly succeeds then fails the comparison with a readable message. Tests that need
// report numbers use ThrownChain instead.
template <class F>
std::string Thrown(F &&f) {
  try {
    f();
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "<not a std::exception>";
  }
  return "<nothing thrown>";
}

// A missing citation becomes a text, so the comparison fails with a message instead of
// dereferencing an empty pointer.
std::string TitleOf(const boost::shared_ptr<iso::metadata::citation::Citation> &citation) {
  return citation ? N(citation->getTitle()->toString()) : "<none>";
}

// Implements the CRS interface without being of the plug-in's class. The factories have to
// recognize that and refuse it, or leave the end empty, as the tests below show.
CRSPtr ForeignCRS() { return CRSPtr(new datumline::DerivedCRSImpl(CRSPtr(), {}, {})); }

// Makes the CRS through the process-wide factory and without elevation. The holders and the text
// are local variables because the factory is given its records in that form.
CRSPtr PluginCRS(ProjectionHolder projection, const char16_t *units) {
  KtxtTextU text(units);
  ElevationHolder elevation;
  return Factory().createCRS(projection, text, elevation);
}

// ---- Exports ----

const std::vector<std::u16string> kAllOrder = {u"AuthorityTranslationFactory",
                                               u"CRSFactory",
                                               u"CRSAuthorityFactory",
                                               u"CoordinateConversionFactory",
                                               u"CoordinateConversionAuthorityFactory",
                                               u"DatumFactory",
                                               u"DatumAuthorityFactory",
                                               u"CSFactory",
                                               u"CSAuthorityFactory",
                                               u"CoordinateOperationFactory",
                                               u"CoordinateOperationAuthorityFactory"};

TEST(PluginExports, AllAppendsTheElevenIdsInOrderAfterExistingEntries) {
  // The entry put in beforehand shows that the export appends and neither clears nor reorders what
  // the caller already has.
  std::vector<std::u16string> ids = {u"kept"};
  GetAvailablePluginsOfType(u"All", ids);
  std::vector<std::u16string> expected = {u"kept"};
  expected.insert(expected.end(), kAllOrder.begin(), kAllOrder.end());
  EXPECT_EQ(ids, expected);
  // A second call appends all the ids again without looking for duplicates: 1 + 11 + 11 = 23. A
  // caller that wants each id once must start with an empty list.
  GetAvailablePluginsOfType(u"All", ids);
  EXPECT_EQ(ids.size(), 23u);
}

TEST(PluginExports, SingleIdsAppendThemselvesAndOtherNamesNothing) {
  for (const std::u16string &id : kAllOrder) {
    std::vector<std::u16string> ids = {u"first"};
    GetAvailablePluginsOfType(id, ids);
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"first", id})) << N(id);
  }
  // Case-sensitive, and unknown names neither append nor enter the map.
  for (const std::u16string name : {u"crsfactory", u"all", u"", u"CRSFactory ", u"Unknown"}) {
    std::vector<std::u16string> ids;
    GetAvailablePluginsOfType(name, ids);
    // The repeat matters: if the first call had entered the unknown name into the map, the second
    // would find it and could append something.
    GetAvailablePluginsOfType(name, ids);
    EXPECT_TRUE(ids.empty()) << N(name);
  }
}

// One row for each exported creation function, with the exact class it must make and the texts
// that object must report.
struct Creation {
  const char *id;
  // The function returns a raw pointer that the caller owns and deletes through this interface.
  ostra::plugin::IPlugin *(*create)();
  std::function<bool(ostra::plugin::IPlugin *)> isKind;
  const char *description;
  const char *provider;
  const char *version;
};

// The test is for the exact class, so a subclass does not pass. The pointer must not be null,
// because typeid of a dereferenced null pointer throws; the caller asserts that first.
template <class T>
std::function<bool(ostra::plugin::IPlugin *)> Is() {
  return [](ostra::plugin::IPlugin *p) { return typeid(*p) == typeid(T); };
}

TEST(PluginExports, EachCreationGivesADistinctFactoryWithItsTextsDestroyedThroughIPlugin) {
  // Eleven ids share six classes: the plain and the authority variant of a factory give the same
  // class and the same texts. The translation factory stands apart, with version 14.0 and a full
  // stop at the end of its provider, and the texts are compared exactly.
  const std::vector<Creation> table = {
      {"AuthorityTranslationFactory", AuthorityTranslationFactoryCreate, Is<kprj::AuthorityTranslationFactory>(),
       "AuthorityTranslationFactory for KPRJ", "Ostra, Inc.", "14.0"},
      {"CRSFactory", CRSFactoryCreate, Is<kprj::CRSFactory>(), "Coordinate Reference System Factory for KPRJ",
       "Ostra, Inc", "9.4"},
      {"CRSAuthorityFactory", CRSAuthorityFactoryCreate, Is<kprj::CRSFactory>(),
       "Coordinate Reference System Factory for KPRJ", "Ostra, Inc", "9.4"},
      {"CSFactory", CSFactoryCreate, Is<kprj::CoordinateSystemFactory>(), "Coordinate System Factory for KPRJ",
       "Ostra, Inc", "9.4"},
      {"CSAuthorityFactory", CSAuthorityFactoryCreate, Is<kprj::CoordinateSystemFactory>(),
       "Coordinate System Factory for KPRJ", "Ostra, Inc", "9.4"},
      {"DatumFactory", DatumFactoryCreate, Is<kprj::DatumFactory>(), "Datum Factory for KPRJ", "Ostra, Inc", "9.4"},
      {"DatumAuthorityFactory", DatumAuthorityFactoryCreate, Is<kprj::DatumFactory>(), "Datum Factory for KPRJ",
       "Ostra, Inc", "9.4"},
      {"CoordinateConversionFactory", CoordinateConversionFactoryCreate, Is<kprj::CoordinateConversionFactory>(),
       "Coordinate Conversion Factory for KPRJ", "Ostra, Inc", "9.4"},
      {"CoordinateConversionAuthorityFactory", CoordinateConversionAuthorityFactoryCreate,
       Is<kprj::CoordinateConversionFactory>(), "Coordinate Conversion Factory for KPRJ", "Ostra, Inc", "9.4"},
      {"CoordinateOperationFactory", CoordinateOperationFactoryCreate, Is<kprj::CoordinateOperationFactory>(),
       "Coordinate Operation Factory for KPRJ", "Ostra, Inc", "9.4"},
      {"CoordinateOperationAuthorityFactory", CoordinateOperationAuthorityFactoryCreate,
       Is<kprj::CoordinateOperationFactory>(), "Coordinate Operation Factory for KPRJ", "Ostra, Inc", "9.4"},
  };
  for (const Creation &c : table) {
    SCOPED_TRACE(c.id);
    // The unique pointers delete through the interface, as a host does. That is defined only while
    // the interface has a virtual destructor.
    std::unique_ptr<ostra::plugin::IPlugin> first(c.create());
    std::unique_ptr<ostra::plugin::IPlugin> second(c.create());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(c.isKind(first.get()));
    // The export must make its own factory and not hand out the process-wide one: the caller
    // deletes what it gets, and the other tests still need the shared object.
    if (c.create == CRSFactoryCreate) {
      EXPECT_NE(dynamic_cast<kprj::CRSFactory *>(first.get()), &Factory());
    }
    EXPECT_EQ(N(first->GetName()), "KPRJ");
    EXPECT_EQ(N(first->GetDescription()), c.description);
    EXPECT_EQ(N(first->GetProvider()), c.provider);
    EXPECT_EQ(N(first->GetVersion()), c.version);
    EXPECT_TRUE(first->GetTypeInfo().empty());
    // The vendor: a new citation titled "KPRJ" on every call.
    auto *factory = dynamic_cast<iso::referencing::Factory *>(first.get());
    // This cast goes sideways from the plug-in interface to the factory interface, so it works
    // only if the class derives from both.
    ASSERT_NE(factory, nullptr);
    const auto a = factory->getVendor();
    const auto b = factory->getVendor();
    // Both citations are held at this point, so their addresses cannot be equal by reuse of freed
    // memory.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(TitleOf(a), "KPRJ");
    EXPECT_EQ(TitleOf(b), "KPRJ");
    // Destroying one through IPlugin leaves the other intact.
    first.reset();
    EXPECT_EQ(N(second->GetDescription()), c.description);
  }
}

TEST(PluginExports, TheVerticalDatumTypeCodesAreBuiltAtLoadIntoTheirOwnList) {
  const std::vector<std::string> names = {"BAROMETRIC", "DEPTH",       "ELLIPSOIDAL",
                                          "GEOIDAL",    "ORTHOMETRIC", "OTHER_SURFACE"};
  // The index is the position in the names above, so their order is part of what is tested. The
  // names must be at least as many as the count, or the access below runs past the end.
  for (int i = 0; i < kprj::VerticalDatumTypeCount; ++i) {
    const auto code = kprj::VerticalDatumTypeAt(i);
    ASSERT_TRUE(code);
    // A repeated request gives the same object, unlike the vendor citation, which is new each
    // time. Type codes can therefore be compared by address.
    EXPECT_EQ(code.get(), kprj::VerticalDatumTypeAt(i).get());
    EXPECT_EQ(code->getKey()->toString(), names[i]);
    EXPECT_EQ(code->getValue()->toString(), names[i]);
  }
  // The valid indexes are 0 to 5; one step outside on either side gives an empty pointer and no
  // exception.
  EXPECT_FALSE(kprj::VerticalDatumTypeAt(-1));
  EXPECT_FALSE(kprj::VerticalDatumTypeAt(6));
  const auto list = kprj::VerticalDatumTypeCodeList();
  ASSERT_EQ(list.size(), 6u);
  // Every pair in the list has the same object or value in both places, so an entry can be looked
  // up by either.
  for (const auto &entry : list) EXPECT_EQ(entry.first, entry.second);
}

// ---- Conversion factory ----

TEST(ConversionFactory, ConversionsOfACRSHoldThatVeryCRSAndRefuseForeignOnes) {
  kprj::CoordinateConversionFactory factory;
  const CRSPtr crs = PluginCRS(meridane_test::Geographic(), u"degrees");
  const auto geodetic = factory.createGeodeticConversion(crs);
  EXPECT_NE(dynamic_cast<kprj::GeodeticCoordinateOperation *>(geodetic.get()), nullptr);
  // The operation refers to the CRS it was given, not to a copy, so source ends can be compared by
  // address.
  EXPECT_EQ(geodetic->getSourceCRS().get(), crs.get());
  const auto geocentric = factory.createGeocentricConversion(crs);
  EXPECT_NE(dynamic_cast<kprj::GeocentricCoordinateOperation *>(geocentric.get()), nullptr);
  EXPECT_EQ(geocentric->getSourceCRS().get(), crs.get());

  // The two methods share their kind of refusal but not the number: 106 belongs to the geodetic
  // and 128 to the geocentric one. An object of another class and an empty pointer are both tried
  // as bad input.
  auto chain = ThrownChain([&] { factory.createGeodeticConversion(ForeignCRS()); });
  EXPECT_TRUE(HasReport(chain, "CoordinateConversionFactory::createGeodeticConversion 106")) << chain.front();
  EXPECT_NE(chain.front().find("Invalid CoordinateReferenceSystem"), std::string::npos);
  chain = ThrownChain([&] { factory.createGeocentricConversion(CRSPtr()); });
  EXPECT_TRUE(HasReport(chain, "CoordinateConversionFactory::createGeocentricConversion 128")) << chain.front();
}

TEST(ConversionFactory, ConversionsOfACodeHoldAPlainCRSOfTheCodesRecords) {
  kprj::CoordinateConversionFactory factory;
  // One geographic and one projected code, each through both methods, so four operations have to
  // give the same kind of source.
  for (const std::u16string &code : {kGeoCode, kTMCode}) {
    SCOPED_TRACE(N(code));
    // Resolving the code a second time, apart from the conversion factory, gives the records that
    // the operation's source is measured against.
    const CRSPtr resolved = Factory().createCoordinateReferenceSystem(code);
    for (bool geodetic : {true, false}) {
      const auto operation =
          geodetic ? factory.createGeodeticConversion(code) : factory.createGeocentricConversion(code);
      const CRSPtr source = operation->getSourceCRS();
      ASSERT_TRUE(source);
      EXPECT_NE(source.get(), resolved.get());
      // A plain plug-in CRS, not a geographic or projected object.
      EXPECT_EQ(typeid(*source), typeid(kprj::CoordinateReferenceSystem));
      // The objects differ, so their contents are compared. The library returns 1 for equal
      // projections, and getImplementation reaches the plug-in object behind the interface.
      EXPECT_EQ(kprj_MapProjectionEqual(
                    kprj::CoordinateReferenceSystem::getImplementation(source.get())->projection(),
                    kprj::CoordinateReferenceSystem::getImplementation(resolved.get())->projection(), nullptr),
                1);
      // N makes narrow strings of both, so the texts are compared and a failure prints them
      // readably.
      EXPECT_EQ(N(kprj::CoordinateReferenceSystem::getImplementation(source.get())->units()),
                N(kprj::CoordinateReferenceSystem::getImplementation(resolved.get())->units()));
    }
  }
}

TEST(ConversionFactory, CodeConversionErrorNumbers) {
  kprj::CoordinateConversionFactory factory;
  // A library item named "Unknown" resolves to a plug-in CRS without map
  // projection. (Every code the CRS factory resolves gives a plug-in CRS,
  // so 191 and 220 cannot be reached through it.)
  struct Case {
    const char *name;
    std::u16string code;
    bool geodetic;
    std::string report;
    std::string message;
  };
  // Both rows expect the same message, so only the method name and number in the report tell which
  // conversion refused: 200 for geodetic, 229 for geocentric.
  const std::vector<Case> cases = {
      {"geodetic, no projection", kUnknownCode, true, "CoordinateConversionFactory::createGeodeticConversion 200",
       "Invalid kprj::CoordinateReferenceSystem"},
      {"geocentric, no projection", kUnknownCode, false, "CoordinateConversionFactory::createGeocentricConversion 229",
       "Invalid kprj::CoordinateReferenceSystem"},
  };
  for (const Case &c : cases) {
    const auto chain = ThrownChain([&] {
      if (c.geodetic) factory.createGeodeticConversion(c.code);
      else factory.createGeocentricConversion(c.code);
    });
    // The report is searched for in the whole chain, while the message below must stand in its
    // first entry.
    EXPECT_TRUE(HasReport(chain, c.report)) << c.name << ": " << chain.front();
    EXPECT_NE(chain.front().find(c.message), std::string::npos) << c.name << ": " << chain.front();
  }
  // The CRS factory's own errors pass through.
  EXPECT_EQ(Thrown([&] { factory.createGeodeticConversion(kCRSRoot + u"Geographic Coordinate Systems/Nowhere/X"); }),
            "Failed to recognize Authority Code");
}

TEST(ConversionFactory, UnitConversionKeepsTheRecordsInTheUnitsSymbol) {
  kprj::CoordinateConversionFactory factory;
  // The source is in metres, so the conversion changes the units alone and the projection of the
  // target can be compared with it directly.
  const CRSPtr source = PluginCRS(TM(0.05), u"meters");
  const boost::shared_ptr<javax::units::Unit> feet(new kprj::Unit(u"feet"));
  const auto operation = factory.createUnitConversion(source, feet);
  EXPECT_NE(dynamic_cast<kprj::GenericCoordinateOperation *>(operation.get()), nullptr);
  EXPECT_EQ(operation->getSourceCRS().get(), source.get());
  const auto *target = kprj::CoordinateReferenceSystem::getImplementation(operation->getTargetCRS().get());
  ASSERT_NE(target, nullptr);
  // The expected symbol is asked of a unit object and not written out, because the factory stores
  // the unit's own symbol and that need not be the text the unit was made from.
  EXPECT_EQ(N(target->units()), N(kprj::Unit(u"feet").getSymbol()));
  EXPECT_EQ(
      kprj_MapProjectionEqual(target->projection(),
                              kprj::CoordinateReferenceSystem::getImplementation(source.get())->projection(), nullptr),
      1);
  // A point moves from metres to feet.
  double point[2] = {500000.0 + 304.8, 1000.0};
  // The same array is input and output, so the transform has to work in place. The zeros are
  // offsets into it and the 1 is the number of points.
  operation->getMathTransform()->transform(point, 0, point, 0, 1);
  // With 0.3048 m to the foot, the extra 304.8 m are exactly 1000 feet: 500304.8 m become about
  // 1641419.948 feet, and 1000 m about 3280.840.
  EXPECT_NEAR(point[0], (500000.0 + 304.8) / 0.3048, 1e-6);
  EXPECT_NEAR(point[1], 1000.0 / 0.3048, 1e-6);

  // Each call has one bad argument and one good one, so each message can come only from its own
  // check.
  EXPECT_EQ(Thrown([&] { factory.createUnitConversion(ForeignCRS(), feet); }), "Source CRS not recognized");
  EXPECT_EQ(Thrown([&] { factory.createUnitConversion(source, boost::shared_ptr<javax::units::Unit>()); }),
            "Unit not recognized");
}

TEST(ConversionFactory, ConversionBetweenCodesResolvesBothThenIsNotImplemented) {
  kprj::CoordinateConversionFactory factory;
  // Both codes are good here, and the refusal comes only after they are resolved. The next two
  // calls prove it: with either code bad, the lookup error comes first.
  EXPECT_EQ(Thrown([&] { factory.createConversion(kGeoCode, kTMCode); }), "Not Implemented");
  EXPECT_EQ(Thrown([&] { factory.createConversion(kCRSRoot + u"Nowhere", kTMCode); }),
            "Failed to recognize Authority Code");
  EXPECT_EQ(Thrown([&] { factory.createConversion(kGeoCode, kCRSRoot + u"Nowhere"); }),
            "Failed to recognize Authority Code");
  const CRSPtr crs = PluginCRS(meridane_test::Geographic(), u"degrees");
  EXPECT_EQ(Thrown([&] { factory.createConversion(crs, crs); }), "Not Implemented");
  EXPECT_EQ(Thrown([&] { factory.createUnitConversion(kGeoCode, kMeters); }), "Not Implemented");
  EXPECT_EQ(Thrown([&] { factory.getAuthority(); }), "Not Implemented");
  EXPECT_EQ(Thrown([&] { factory.createObject(kGeoCode); }), "Not Implemented");
}

// ---- Operation factory ----

TEST(OperationFactory, ADerivedLocalCRSAtEitherEndGivesTheMatrixOperation) {
  kprj::CoordinateOperationFactory factory;
  const CRSPtr plain = PluginCRS(TM(0.07), u"meters");
  // The rotation is the identity and the offset is small. Their values play no part here, as no
  // point is transformed; what counts is that the CRS is a derived one.
  const CRSPtr derived =
      Factory().createDerivedLocalCRS(plain, Matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), Matrix(3, 1, {1, 2, 3}));
  const CRSPtr other = PluginCRS(meridane_test::Geographic(), u"degrees");
  struct Case {
    const char *name;
    CRSPtr source, target;
    bool matrix;
  };
  // A derived CRS at one end is enough, whichever end it is. The third row has the same object at
  // both ends, and the last shows that without a derived CRS the generic operation is made.
  for (const Case &c : std::vector<Case>{{"derived source", derived, plain, true},
                                         {"derived target", other, derived, true},
                                         {"both derived", derived, derived, true},
                                         {"plain", plain, other, false}}) {
    const auto operation = factory.createOperation(c.source, c.target);
    // The two casts are checked against opposite answers, so exactly one of the two classes must
    // match.
    EXPECT_EQ(dynamic_cast<kprj::MatrixOperation *>(operation.get()) != nullptr, c.matrix) << c.name;
    EXPECT_EQ(dynamic_cast<kprj::GenericCoordinateOperation *>(operation.get()) != nullptr, !c.matrix) << c.name;
    // Both ends are the objects passed in, derived or not, compared by address.
    EXPECT_EQ(operation->getSourceCRS().get(), c.source.get()) << c.name;
    EXPECT_EQ(operation->getTargetCRS().get(), c.target.get()) << c.name;
  }
  // A CRS of another kind becomes an empty end: the transform refuses it.
  const auto foreign = factory.createOperation(ForeignCRS(), plain);
  EXPECT_FALSE(foreign->getSourceCRS());
  // Creation does not fail for such a CRS; the error appears only when the transform is asked for.
  // An operation that was returned is therefore no proof that it can be carried out.
  EXPECT_EQ(Thrown([&] { foreign->getMathTransform(); }), "Could not recognize CRS");
  EXPECT_EQ(Thrown([&] { factory.createCoordinateOperation(kGeoCode); }), "Not Implemented");
  EXPECT_EQ(Thrown([&] { factory.createFromCoordinateReferenceSystemCodes(kGeoCode, kTMCode); }), "Not Implemented");
  EXPECT_EQ(Thrown([&] { factory.createOperationWithMethod(plain, other, {}); }), "Not Implemented");
}

// ---- Coordinate-system factory ----

TEST(CoordinateSystemFactory, UnitsByCodeAndEllipsoidalSystemsWhateverTheCode) {
  kprj::CoordinateSystemFactory factory;
  const auto meters = factory.createUnit(kMeters);
  ASSERT_NE(dynamic_cast<kprj::Unit *>(meters.get()), nullptr);
  EXPECT_EQ(N(meters->getSymbol()), N(kprj::Unit(u"meters").getSymbol()));
  // Angular and linear units go through the same method; the category in the code decides which is
  // meant.
  const auto degrees = factory.createUnit(u"VISTERA/Predefined/Angular Units/degrees");
  ASSERT_TRUE(degrees);
  EXPECT_EQ(N(degrees->getSymbol()), N(kprj::Unit(u"degrees").getSymbol()));
  // This code is valid but names an ellipsoid, so the error is about its kind. The next one has a
  // category that does not exist and fails earlier, when the code is looked up.
  EXPECT_EQ(Thrown([&] { factory.createUnit(u"VISTERA/Predefined/Ellipsoids/WGS 84"); }),
            "Authority Code is not for a Unit");
  EXPECT_EQ(Thrown([&] { factory.createUnit(u"VISTERA/Predefined/Nowhere/meters"); }),
            "Failed to recognize Authority Code");
  // The braced list needs one element type, so the string is passed as a pointer beside the
  // literals, and each round makes a new string from it.
  for (const std::u16string code : {u"", u"anything", kMeters.c_str()}) {
    const auto a = factory.createEllipsoidalCS(code);
    const auto b = factory.createEllipsoidalCS(code);
    EXPECT_NE(dynamic_cast<kprj::EllipsoidalCS *>(a.get()), nullptr);
    // Nothing is shared between calls: the same code gives a new coordinate system each time, even
    // though the code has no influence on it.
    EXPECT_NE(a.get(), b.get());
  }
  EXPECT_EQ(Thrown([&] { factory.createCartesianCS(kMeters); }), "Not Implemented");
  EXPECT_EQ(Thrown([&] { factory.createVerticalCS(kMeters); }), "Not Implemented");
  EXPECT_EQ(Thrown([&] { factory.createLinearCS({}, {}); }), "Not Implemented");
  EXPECT_EQ(Thrown([&] { factory.createEllipsoidalCS2({}, {}, {}); }), "Not Implemented");
}

// In a fresh process, a unit, a datum or an ellipsoid by code is a valid
// first request: the catalogue needs the process-wide CRS factory, made on
// demand.
TEST(CoordinateSystemFactoryDeathTest, CodesResolveAsTheFirstRequestOfAProcess) {
  // In this style the test program is started again for each death test. A plain fork would
  // inherit a factory that earlier tests have already made, and the request would not be the first
  // of its process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must end with exit code 0, so a crash, an uncaught exception or an empty unit all
  // fail the test.
  EXPECT_EXIT(
      {
        const bool unit = bool(kprj::CoordinateSystemFactory().createUnit(kMeters));
        std::exit(unit ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The datum factory gets a child process of its own, so it cannot profit from a catalogue that
  // the unit request above has set up.
  EXPECT_EXIT(
      {
        const bool datum = bool(kprj::DatumFactory().createEllipsoid(u"VISTERA/Predefined/Ellipsoids/WGS 84"));
        std::exit(datum ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- Authority translation ----

std::vector<std::u16string> Elements(const boost::shared_ptr<datumline::AuthorityTranslationFactory::NameSet> &set) {
  // The names are collected in the order of iteration and not sorted, so the tests below also fix
  // the order of the set.
  std::vector<std::u16string> names;
  for (auto it = set->iterator(); it->hasNext();) names.push_back(it->next());
  return names;
}

TEST(AuthorityTranslation, SetsOfAuthorities) {
  kprj::AuthorityTranslationFactory factory;
  // KPRJ comes before EPSG. Each of the two has the other as its only target, so an authority is
  // not listed as a target of itself.
  EXPECT_EQ(Elements(factory.getSourceAuthorities()), (std::vector<std::u16string>{u"KPRJ", u"EPSG"}));
  EXPECT_EQ(Elements(factory.getTargetAuthorities(u"KPRJ")), (std::vector<std::u16string>{u"EPSG"}));
  EXPECT_EQ(Elements(factory.getTargetAuthorities(u"EPSG")), (std::vector<std::u16string>{u"KPRJ"}));
  // Both temporaries live until the end of the full expression, so unequal addresses mean two
  // separate sets.
  EXPECT_EQ(factory.getSourceAuthorities().get() == factory.getSourceAuthorities().get(), false);
  // Names are matched exactly: a difference in case alone is enough to make an authority unknown.
  for (const std::u16string name : {u"epsg", u"Kprj", u"", u"OGC"})
    EXPECT_EQ(Thrown([&] { factory.getTargetAuthorities(name); }), "Unknown source authority") << N(name);
}

TEST(AuthorityTranslation, BothDirectionsThroughTheEpsgLibrary) {
  kprj::AuthorityTranslationFactory factory;
  // The same string receives every result, so each translation has to replace the former text and
  // not add to it.
  std::u16string result;
  factory.translate(u"EPSG", u"4326", u"KPRJ", result);
  EXPECT_EQ(N(result), N(kCRSRoot + u"Geographic Coordinate Systems/EPSG/WGS 84 (4326)"));
  factory.translate(u"EPSG", u"32631", u"KPRJ", result);
  // The slash inside the system's name is escaped with a backslash, since a bare slash separates
  // the elements of a code. Without the escape the name would be split in two.
  EXPECT_EQ(N(result), N(kCRSRoot + u"Projected Coordinate Systems/EPSG/WGS 84 \\/ UTM zone 31N (32631)"));
  // The code's text holds no number, so 4326 has to come from the library item it leads to.
  factory.translate(u"KPRJ", kGeoCode, u"EPSG", result);
  EXPECT_EQ(N(result), "4326");
  // Equal authorities copy any text, unchecked.
  for (const std::u16string code : {u"not a number", u"", u"4326"}) {
    factory.translate(u"EPSG", code, u"EPSG", result);
    EXPECT_EQ(result, code);
    factory.translate(u"KPRJ", code, u"KPRJ", result);
    EXPECT_EQ(result, code);
  }
}

TEST(AuthorityTranslation, FailuresLeaveTheResultUntouched) {
  kprj::AuthorityTranslationFactory factory;
  ProjectionHolder projection = FreshTM();
  // A code made for records that no library item matches. The factory can resolve it, but there is
  // no EPSG number to find.
  const std::u16string unmatched = Factory().getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ");
  // The same records with matrices give the code of a derived CRS, which is refused for its kind
  // and not for lack of a match.
  const std::u16string derived = Factory().getTransientCode(projection.GetData(), u"meters", nullptr, u"KPRJ",
                                                            Matrix(2, 2, {1, 0, 0, 1}), Matrix(2, 1, {0, 0}));
  struct Case {
    const char *name;
    std::u16string source, code, target;
    std::string message;
  };
  // The rows also fix the order of the checks. With the code "letters" and the target "kprj" the
  // answer is the unknown target, so authorities are checked before the number is parsed. The last
  // code, 99999999999, is above 2147483647 and must end as not found, not be cut down to some
  // other number.
  const std::vector<Case> cases = {
      {"lower-case source", u"epsg", u"4326", u"KPRJ", "Unknown source authority"},
      {"unknown target from KPRJ", u"KPRJ", kGeoCode, u"OGC", "Unknown target authority"},
      {"unknown target before the parse", u"EPSG", u"letters", u"kprj", "Unknown target authority"},
      {"no matching item", u"KPRJ", unmatched, u"EPSG", "No EPSG code for this coordinate reference system"},
      {"matching item without code", u"KPRJ", kTMCode, u"EPSG", "No EPSG code for this coordinate reference system"},
      {"derived code", u"KPRJ", derived, u"EPSG", "Authority Code is not for a Coordinate Reference System"},
      {"unknown KPRJ code", u"KPRJ", kCRSRoot + u"Nowhere", u"EPSG", "Failed to recognize Authority Code"},
      {"EPSG code not in the library", u"EPSG", u"9999", u"KPRJ", "Failed to recognize Authority Code"},
      {"EPSG code beyond the range", u"EPSG", u"99999999999", u"KPRJ", "Failed to recognize Authority Code"},
  };
  for (const Case &c : cases) {
    // The string is set anew in each round, so a translation that wrote anything before it failed
    // would be seen.
    std::u16string result = u"untouched";
    EXPECT_EQ(Thrown([&] { factory.translate(c.source, c.code, c.target, result); }), c.message) << c.name;
    EXPECT_EQ(result, u"untouched") << c.name;
  }
  // The whole text has to be a number: "43a6" must not be read as 43, and a leading blank or a
  // trailing letter outside ASCII is not skipped.
  for (const std::u16string code : {u"43a6", u"", u" 4326", u"4326\u00e9"}) {
    std::u16string result = u"untouched";
    // Text that is no number throws a different type from a number that is not held, so a caller
    // that tells them apart has to catch both.
    EXPECT_THROW(factory.translate(u"EPSG", code, u"KPRJ", result), boost::bad_lexical_cast) << N(code);
    EXPECT_EQ(result, u"untouched");
  }
}

}  // namespace
