// The CRS factory's CRS objects from records and back, its image CRSs, the
// process-wide instance and its ISO and plug-in faces.
#include "crsfactory_test_support.h"

#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/DerivedLocalCRS.h>
#include <meridane/GeographicCRS.h>
#include <meridane/ImageCRS.h>
#include <meridane/ProjectedCRS.h>

#include <datumline/DerivedCRSImpl.h>

#include <regex>
#include <set>

using namespace crsfactory_test;
using meridane_test::HasReport;
using meridane_test::ThrownChain;

namespace {

// General is the catch-all here: it stands for whatever is neither geographic nor projected, not
// for one particular class.
enum class Kind { Geographic, Projected, General };

// Tries one downcast after the other on the shared pointer. An empty pointer fails both casts and
// so also comes out as General, which is why the callers assert that the CRS is set before they
// compare its kind.
Kind KindOf(const kprj::ICRSFactory::CRSPtr &crs) {
  if (boost::dynamic_pointer_cast<kprj::GeographicCRS>(crs)) return Kind::Geographic;
  if (boost::dynamic_pointer_cast<kprj::ProjectedCRS>(crs)) return Kind::Projected;
  return Kind::General;
}

}  // namespace

// Round trip: each record set goes through createCRS, and unwrapCRS then fills empty holders from
// the result. Comparing those holders with the inputs shows that neither the choice of class nor
// the wrapping loses projection, units or elevation.
TEST(CRSFactoryRecords, CreateCRSPicksTheClassByTheProjectionAndUnwrapsToEqualRecords) {
  struct Case {
    const char *what;
    // A plain function pointer, which the captureless lambdas below convert to. The table
    // therefore holds no records; each projection is made in its own pass of the loop, after the
    // factory has been fetched.
    ProjectionHolder (*make)();
    Kind kind;
  };
  const Case cases[] = {
      {"native geographic", [] { return meridane_test::Geographic(); }, Kind::Geographic},
      {"native projected", [] { return TM(0.3); }, Kind::Projected},
      {"external", [] { return External(); }, Kind::General},
  };
  kprj::CRSFactory &factory = Factory();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProjectionHolder projection = c.make();
    ASSERT_TRUE(projection);
    KtxtTextU units(u"meters");
    // The heights are in feet while the CRS is in meters, so taking the elevation's units for
    // those of the CRS would show in the units check below.
    ElevationHolder elevation = meridane_test::Heights(u"feet");
    const kprj::ICRSFactory::CRSPtr crs = factory.createCRS(projection, units, elevation);
    ASSERT_TRUE(crs);
    EXPECT_EQ(KindOf(crs), c.kind);
    ASSERT_NE(kprj::CoordinateReferenceSystem::getImplementation(crs.get()), nullptr);

    ProjectionHolder backProjection;
    KtxtTextU backUnits;
    ElevationHolder backElevation;
    factory.unwrapCRS(crs, backProjection, backUnits, backElevation);
    ASSERT_TRUE(backProjection);
    EXPECT_NE(backProjection.GetData(), projection.GetData());  // a copy
    // Equality is by content. Together with the differing pointers above it shows a separate
    // record with the same values.
    EXPECT_EQ(kprj_MapProjectionEqual(backProjection, projection, nullptr), 1);
    EXPECT_EQ(N(backUnits.GetData()), "meters");
    ASSERT_TRUE(backElevation);
    EXPECT_EQ(kprj_ElevationInfosEqual(backElevation, elevation, nullptr), 1);
  }
}

// The engine kind takes the general path, where copying the projection
// (which the CRS library cannot do for that kind yet) fails.
TEST(CRSFactoryRecords, CreateCRSOfAnEngineKindProjectionTakesTheGeneralPath) {
  ProjectionHolder projection = Engine();
  KtxtTextU units(u"meters");
  ElevationHolder elevation;
  // The failure is looked for anywhere in the chain of reports, since what matters is that the
  // projection copy was reached; the front entry only serves as the message when the check fails.
  const auto chain = ThrownChain([&] { Factory().createCRS(projection, units, elevation); });
  EXPECT_TRUE(HasReport(chain, "kprj_ProjectionCopy 1790")) << chain.front();
}

TEST(CRSFactoryRecords, CreateCRSWithoutUnitsFailsWith175) {
  ProjectionHolder projection = TM(0.31);
  // Left without text on purpose: projection and elevation are as in calls that succeed, so the
  // missing units alone cause the failure.
  KtxtTextU units;
  ElevationHolder elevation;
  const auto chain = ThrownChain([&] { Factory().createCRS(projection, units, elevation); });
  EXPECT_TRUE(HasReport(chain, "CRSFactory::createCRS 175")) << chain.front();
  EXPECT_NE(chain.front().find("Invalid units"), std::string::npos) << chain.front();
}

// A geographic projection is used because without points it would give a GeographicCRS, as in the
// round-trip test. Getting General here shows that the points override the choice by projection.
TEST(CRSFactoryRecords, CreateCRSWithPointsIsAlwaysTheGeneralObjectWithThePoints) {
  ProjectionHolder projection = meridane_test::Geographic();
  KtxtTextU units(u"degrees");
  ElevationHolder elevation;
  // The array does not carry its own length, so the count goes to createCRS as a separate argument
  // and must match the allocation, here 2.
  kprj::ICRSFactory::Points points(new OstraGeometry::Point3D[2]);
  points[0] = OstraGeometry::Point3D(1, 2, 3);
  points[1] = OstraGeometry::Point3D(4, 5, 6);
  const auto crs = Factory().createCRS(projection, units, elevation, points, 2);
  ASSERT_TRUE(crs);
  EXPECT_EQ(KindOf(crs), Kind::General);
  const meridane_test::Parts parts(*kprj::CoordinateReferenceSystem::getImplementation(crs.get()));
  EXPECT_EQ(parts.count, 2);
  ASSERT_TRUE(parts.points);
  // Reads the last coordinate of the second point, so a CRS that kept only the first point would
  // not pass.
  EXPECT_EQ(parts.points[1].get_Z(), 6);
}

TEST(CRSFactoryRecords, UnwrapRefusesCRSsThatAreNotThePluginsWith228) {
  // One object of a class from outside the plug-in and one empty pointer; both must end in the
  // same report instead of an empty result.
  const kprj::ICRSFactory::CRSPtr foreign[] = {
      kprj::ICRSFactory::CRSPtr(new datumline::DerivedCRSImpl(kprj::ICRSFactory::CRSPtr(), {}, {})),
      kprj::ICRSFactory::CRSPtr()};
  for (const auto &crs : foreign) {
    ProjectionHolder projection;
    KtxtTextU units;
    ElevationHolder elevation;
    const auto chain = ThrownChain([&] { Factory().unwrapCRS(crs, projection, units, elevation); });
    EXPECT_TRUE(HasReport(chain, "CRSFactory::unwrapCRS 228")) << chain.front();
    EXPECT_NE(chain.front().find("Invalid CoordinateReferenceSystem for unwrap operation"), std::string::npos);
  }
}

TEST(CRSFactoryRecords, DerivedLocalCRSWrapsTheBase) {
  ProjectionHolder projection = TM(0.32);
  KtxtTextU units(u"meters");
  ElevationHolder elevation;
  const auto base = Factory().createCRS(projection, units, elevation);
  const auto derived = Factory().createDerivedLocalCRS(base, Matrix(2, 2, {1, 0, 0, 1}), Matrix(2, 1, {5, 6}));
  const auto local = boost::dynamic_pointer_cast<kprj::DerivedLocalCRS>(derived);
  ASSERT_TRUE(local);
  const auto name = local->getName();
  // Only the folder is checked, because the number in a derived code depends on how many codes the
  // process has handed out before.
  EXPECT_NE(N(static_cast<const iso::metadata::Identifier &>(*name).code).find("/Derived/"), std::string::npos);
}

TEST(CRSFactoryImageCRS, EmptyCodesGiveDistinctWellFormedNamesAndOtherCodesAreRefused) {
  const iso::referencing::crs::CRSAuthorityFactory &authority = Factory();
  // The shape of a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const auto image = authority.createImageCRS(std::u16string());
    ASSERT_TRUE(image);
    const iso::metadata::referencing::ReferenceSystem &system = *image;
    const std::string name = N(static_cast<const iso::metadata::Identifier &>(*system.getName()).code);
    EXPECT_TRUE(std::regex_match(name, uuid)) << name;
    names.insert(name);
  }
  // The set drops duplicates, so three entries after three calls mean that no name was repeated.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(ThrownText([&] { authority.createImageCRS(u"some code"); }), "Not Implemented");
}

TEST(CRSFactoryInstance, InstanceIsOneObjectAndNewFactoriesAreIndependent) {
  kprj::CRSFactory &first = kprj::CRSFactory::Instance();
  EXPECT_EQ(&first, &kprj::CRSFactory::Instance());
  // Built directly, not through Instance(), and destroyed with the test; the process-wide object
  // stays as it was.
  kprj::CRSFactory other;
  EXPECT_NE(&other, &first);
  const ostra::plugin::IPlugin &plugin = other;
  EXPECT_EQ(N(plugin.GetName()), "KPRJ");
  EXPECT_EQ(N(plugin.GetDescription()), "Coordinate Reference System Factory for KPRJ");
  EXPECT_EQ(N(plugin.GetProvider()), "Ostra, Inc");
  EXPECT_EQ(N(plugin.GetVersion()), "9.4");
  EXPECT_TRUE(plugin.GetTypeInfo().empty());
  EXPECT_EQ(N(other.getVendor()->getTitle()->toString()), "KPRJ");
  EXPECT_FALSE(other.getAuthority());
  EXPECT_FALSE(other.getLinearUnits().empty());
  EXPECT_FALSE(other.getAngularUnits().empty());
  EXPECT_FALSE(other.getEllipsoids().empty());
}

TEST(CRSFactoryInstance, UnsupportedISOOperationsSayNotImplemented) {
  const kprj::CRSFactory &factory = Factory();
  // Both ISO interfaces declare a createProjectedCRS, one taking parts and one taking a code.
  // Calling through a reference to each interface settles which of them is meant.
  const iso::referencing::crs::CRSFactory &objects = factory;
  const iso::referencing::crs::CRSAuthorityFactory &codes = factory;
  const std::function<void()> calls[] = {
      [&] { objects.createFromWKT(u"x"); },
      [&] { objects.createCompoundCRS({}, {}); },
      [&] { objects.createProjectedCRS({}, {}, {}, {}); },
      [&] { codes.createGeographicCRS(u"x"); },
      [&] { codes.createProjectedCRS(u"x"); },
      [&] { factory.createObject(u"x"); },
      [&] { factory.getAuthorityCodes(u"x"); },
  };
  for (const auto &call : calls) EXPECT_EQ(ThrownText(call), "Not Implemented");
}
