// The common CRS object: copies of records in and out, copy and assignment,
// names through the CRS factory's codes, equality and equivalence.
#include "meridane_test_support.h"

#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/Ellipsoid.h>

#include <datumline_test_support.h>

#include <algorithm>
#include <array>

using datumline_test::ErrorOf;
using datumline_test::ExpectNotImplemented;
using kprj::CoordinateReferenceSystem;
using meridane_test::AnchoredFrame;
using meridane_test::ElevationHolder;
using meridane_test::FakeFactoryScope;
using meridane_test::Geographic;
using meridane_test::HasReport;
using meridane_test::Heights;
using meridane_test::Parts;
using meridane_test::ProjectionHolder;
using meridane_test::ThrownChain;
using Points = CoordinateReferenceSystem::Points;

namespace {

// The array is allocated with new[] and does not carry its length, so callers pass the count
// separately: {{1, 2, 3}, {4, 5, 6}} goes with a count of 2.
Points MakePoints(std::initializer_list<std::array<double, 3>> list) {
  Points points(new OstraGeometry::Point3D[list.size()]);
  std::ptrdiff_t i = 0;
  for (const auto &p : list) points[i++] = OstraGeometry::Point3D(p[0], p[1], p[2]);
  return points;
}

// Callers hand in temporaries such as Heights(u"feet"), so the new object must hold copies of its
// records. Null units are accepted here and give an object whose parts cannot be copied out, which
// the error tests rely on. The defaults mean no points and a count of 0.
boost::shared_ptr<CoordinateReferenceSystem> Make(const ProjectionHolder &projection, const char16_t *units,
                                                  const ElevationHolder &elevation, Points points = Points(),
                                                  int count = 0) {
  return boost::shared_ptr<CoordinateReferenceSystem>(new CoordinateReferenceSystem(
      projection, KtxtTextU(static_cast<const char16_t *>(units)), elevation, std::move(points), count));
}

class CRSTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the calls recorded here are only those of
  // the running test and can be counted from zero.
  FakeFactoryScope factory;
};

}  // namespace

TEST_F(CRSTest, RecordConstructorKeepsCopiesAndAsksForATransientCode) {
  ProjectionHolder projection = AnchoredFrame(10, 50);
  ElevationHolder elevation = Heights(u"meters");
  // The raw address is kept so that it can later be told apart from the address of the object's
  // own record.
  const Kprj_MapProjectionEx *given = projection;
  CoordinateReferenceSystem crs(projection.GetData(), u"meters", elevation.GetData());
  ASSERT_EQ(factory->calls.size(), 1u);
  EXPECT_EQ(factory->calls[0].what, "transient");
  EXPECT_EQ(factory->calls[0].authority, u"KPRJ");
  EXPECT_EQ(factory->calls[0].units, u"meters");
  EXPECT_TRUE(factory->calls[0].hadProjection && factory->calls[0].hadElevation);
  EXPECT_EQ(crs.code(), u"VISTERA/Predefined/Coordinate Reference Systems/2D/255");

  // The caller's records go; the object's copies stay.
  EXPECT_NE(Parts(crs).projection.GetData(), given);
  // This copy is taken before the caller's record is freed, since the comparison below needs an
  // equal record that outlives it.
  ProjectionHolder reference(kprj_ProjectionCopy(projection, nullptr, nullptr));
  projection.Free();
  elevation.Free();
  // Taking the parts only after both frees is the point: an object that had merely kept the
  // caller's pointers would read freed memory here.
  Parts parts(crs);
  EXPECT_EQ(kprj_MapProjectionEqual(parts.projection, reference, nullptr), 1);
  EXPECT_EQ(std::u16string(parts.units), u"meters");
  ASSERT_TRUE(parts.elevation);
  EXPECT_EQ(parts.count, 0);

  // Equal records get the same code again; a null projection an empty one.
  const CoordinateReferenceSystem same(reference.GetData(), u"meters", Heights(u"meters").GetData());
  // The records of the second object lie at other addresses, so equal codes show that the code
  // follows from the contents.
  EXPECT_EQ(same.code(), crs.code());
  // A null projection does not stop the constructor from asking the factory, so this line adds a
  // recorded call.
  const CoordinateReferenceSystem none(nullptr, nullptr, nullptr);
  EXPECT_EQ(none.code(), u"");
  EXPECT_EQ(factory->calls.back().units, u"");  // no units: an empty text
  const CoordinateReferenceSystem empty;
  EXPECT_EQ(empty.code(), u"");
  // The three calls come from crs, same and none. Taking parts out of an object adds none either.
  EXPECT_EQ(factory->calls.size(), 3u);  // the default constructor asks nothing
}

TEST_F(CRSTest, PartsAreIndependentCopiesInEveryDestructionOrder) {
  // Three owners: the object and two sets of parts taken from it. Each is
  // destroyed in every order; the survivors stay readable (AddressSanitizer
  // checks the frees).
  const ProjectionHolder reference = AnchoredFrame(-70, -30);
  // std::next_permutation visits all 3! = 6 orders only when it starts from the ascending one, so
  // the array must begin as 0, 1, 2.
  std::array<int, 3> order{0, 1, 2};
  do {
    SCOPED_TRACE(testing::PrintToString(order));
    // Every round needs fresh owners because the round before has destroyed all three.
    auto crs = Make(reference, u"feet", Heights(u"feet"), MakePoints({{1, 2, 3}, {4, 5, 6}}), 2);
    std::unique_ptr<Parts> first(new Parts(*crs)), second(new Parts(*crs));
    EXPECT_NE(first->projection.GetData(), second->projection.GetData());
    EXPECT_NE(first->units.GetData(), second->units.GetData());
    EXPECT_NE(first->elevation.GetData(), second->elevation.GetData());
    EXPECT_NE(first->points.get(), second->points.get());
    // The lambda captures by reference, so it sees each reset at once and skips the owners that
    // are already gone.
    auto check = [&] {
      if (crs) {
        // While the object lives, each check takes one more temporary set of parts from it, which
        // shows that it can still be copied after other sets were freed.
        EXPECT_EQ(kprj_MapProjectionEqual(Parts(*crs).projection, reference, nullptr), 1);
      }
      for (Parts *p : {first.get(), second.get()}) {
        if (!p) continue;
        EXPECT_EQ(kprj_MapProjectionEqual(p->projection, reference, nullptr), 1);
        EXPECT_EQ(std::u16string(p->units), u"feet");
        EXPECT_EQ(p->elevation->elevationType, KPRJ_ELEVATION_TYPE_HEIGHT);
        EXPECT_EQ(p->count, 2);
        // The Z of the second point is the last value in the array, so reading 6.0 shows that both
        // points were copied.
        EXPECT_EQ(p->points[1].get_Z(), 6.0);
      }
    };
    // With the order 1, 0, 2 the first parts go and the object and second parts are checked, then
    // the object goes and the second parts are checked. After the last reset nothing is left and
    // the check does nothing.
    for (int who : order) {
      if (who == 0) crs.reset();
      if (who == 1) first.reset();
      if (who == 2) second.reset();
      check();
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(CRSTest, PartsLeaveAbsentMembersAlone) {
  // No projection, no elevation info, no points: the caller's holders keep
  // what they held, the count becomes 0.
  const auto crs = Make(ProjectionHolder(), u"other", ElevationHolder());
  ProjectionHolder projection = AnchoredFrame(1, 2);
  // The held addresses are noted because equality of contents would not reveal a record that was
  // freed and replaced by an equal one.
  const Kprj_MapProjectionEx *heldProjection = projection;
  KtxtTextU units(static_cast<const char16_t *>(u"old"));
  ElevationHolder elevation = Heights(u"meters");
  const Kprj_ElevationInfo *heldElevation = elevation;
  Points points = MakePoints({{7, 8, 9}});
  int count = 5;
  // Every holder goes in filled with something the source does not have, so each one shows whether
  // it was overwritten or left alone.
  crs->getKPRJParts(projection, units, elevation, points, count);
  EXPECT_EQ(projection.GetData(), heldProjection);
  EXPECT_EQ(elevation.GetData(), heldElevation);
  EXPECT_EQ(std::u16string(units), u"other");
  // The count drops to 0 while the old point array stays, so a caller has to go by the count and
  // not by whether the pointer is set.
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(points);
  EXPECT_EQ(points[0].get_Z(), 9.0);

  // Without units the copy fails and nothing of the caller's changes.
  const auto noUnits = Make(AnchoredFrame(3, 4), nullptr, ElevationHolder());
  const auto chain = ThrownChain([&] { noUnits->getKPRJParts(projection, units, elevation, points, count); });
  EXPECT_TRUE(HasReport(chain, "CoordinateReferenceSystem::getKPRJParts")) << testing::PrintToString(chain);
  ASSERT_FALSE(chain.empty());
  // The first entry of the chain names the failed duplication of the text, which is the root
  // cause; the report of getKPRJParts is looked for anywhere in the chain.
  EXPECT_NE(chain[0].find("kstr_Duplicate failed"), std::string::npos);
  // This source does have a projection, so the unchanged pointer shows that the failure comes
  // before any part reaches the caller.
  EXPECT_EQ(projection.GetData(), heldProjection);
  // The expected text is the one left by the successful call above, not the initial "old".
  EXPECT_EQ(std::u16string(units), u"other");
}

TEST_F(CRSTest, CopyAndAssignmentKeepTheirPointRules) {
  const auto source = Make(AnchoredFrame(10, 50), u"meters", Heights(u"meters"), MakePoints({{1, 1, 1}}), 1);
  const CoordinateReferenceSystem copy(*source);
  EXPECT_EQ(copy.code(), source->code());
  // The source has one point, so a count of 0 cannot come from copying it.
  EXPECT_EQ(Parts(copy).count, 0);  // a copy has no points
  EXPECT_EQ(kprj_MapProjectionEqual(Parts(copy).projection, Parts(*source).projection, nullptr), 1);
  EXPECT_TRUE(Parts(copy).elevation);

  // Assignment takes the records and the code and keeps its own points.
  auto target = Make(AnchoredFrame(-1, -2), u"feet", ElevationHolder(), MakePoints({{5, 5, 5}, {6, 6, 6}}), 2);
  // The result is bound to a reference so that the next line can check that the assignment returns
  // the target itself and not a copy. The target differs from the source in projection, units,
  // heights and points, which makes each rule visible.
  const CoordinateReferenceSystem &assigned = (*target = *source);
  EXPECT_EQ(&assigned, target.get());
  EXPECT_EQ(target->code(), source->code());
  const Parts after(*target);
  EXPECT_EQ(std::u16string(after.units), u"meters");
  EXPECT_EQ(kprj_MapProjectionEqual(after.projection, Parts(*source).projection, nullptr), 1);
  EXPECT_TRUE(after.elevation);
  // The source has one point and the target had two, so a count of 2 and a last Z of 6.0 can only
  // be the target's own points.
  EXPECT_EQ(after.count, 2);
  EXPECT_EQ(after.points[1].get_Z(), 6.0);
  *target = *target;  // self-assignment changes nothing
  EXPECT_EQ(Parts(*target).count, 2);

  // Assignment through an interface copies nothing.
  iso::referencing::crs::CoordinateReferenceSystem &asInterface = *target;
  const auto other = Make(AnchoredFrame(20, 20), u"yards", ElevationHolder());
  // The static type on the left is the interface, so the interface's own assignment operator is
  // chosen and the one of the implementation class does not run.
  asInterface = static_cast<const iso::referencing::crs::CoordinateReferenceSystem &>(*other);
  EXPECT_EQ(target->code(), source->code());
}

TEST_F(CRSTest, CopyingWithoutProjectionFails) {
  const auto none = Make(ProjectionHolder(), u"other", ElevationHolder());
  const auto chain = ThrownChain([&] { CoordinateReferenceSystem copy(*none); });
  // An object without a projection can be built, but copying one duplicates the record through
  // kprj_ProjectionCopy, and that is where the null is reported.
  EXPECT_TRUE(HasReport(chain, "kprj_ProjectionCopy 1786")) << testing::PrintToString(chain);
  // Assignment from it fails the same way and leaves the target whole.
  auto target = Make(AnchoredFrame(10, 50), u"meters", ElevationHolder());
  // The code is saved before the failing assignment, to be compared with what the target holds
  // afterwards.
  const std::u16string code = target->code();
  EXPECT_TRUE(HasReport(ThrownChain([&] { *target = *none; }), "kprj_ProjectionCopy 1786"));
  EXPECT_EQ(target->code(), code);
  // The source holds "other", so finding "meters" shows that the failed assignment did not take
  // the units either.
  EXPECT_EQ(std::u16string(Parts(*target).units), u"meters");
}

TEST_F(CRSTest, NameIsTheStandardCodeElseTheOwnCode) {
  const auto crs = Make(AnchoredFrame(10, 50), u"meters", ElevationHolder());
  const std::u16string own = crs->code();
  auto name = crs->getName();
  ASSERT_TRUE(name && name->authority);
  // The fake factory has no standard code filed yet, so the name falls back to the object's own
  // code.
  EXPECT_EQ(name->code, own);
  EXPECT_EQ(name->authority->getTitle()->toString(), u"KPRJ");
  EXPECT_EQ(factory->calls.back().what, "standard");
  EXPECT_EQ(factory->calls.back().code, own);

  const std::u16string library =
      u"VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems/Local/Frame 1";
  // The table is keyed by the object's own code. The next getName finds the entry without the
  // object being rebuilt, so the lookup is made again on each call.
  factory->standard[own] = library;
  EXPECT_EQ(crs->getName()->code, library);
  // Both name operations are one.
  const boost::shared_ptr<iso::metadata::referencing::ReferenceSystem> asSystem = crs;
  EXPECT_EQ(asSystem->getName()->code, library);

  const CoordinateReferenceSystem empty;
  // Even an object without a code returns a name object, one that holds an empty code.
  EXPECT_EQ(empty.getName()->code, u"");
}

namespace {

// The two frames differ only in their first argument, 10 against 11, which is enough to make the
// projections unequal.
enum Proj { kNone, kGeo, kFrameA, kFrameB };
// One side of a comparison, kept as plain data from which Build makes the object. An empty point
// list means a null array and a count of 0.
struct Side {
  Proj projection;
  const char16_t *units;
  const char16_t *heights;  // elevation unit, or nullptr for none
  std::vector<std::array<double, 3>> points;
  const char16_t *code;  // forced code, or nullptr for the factory's own
};
struct CompareCase {
  const char *name;
  Side a, b;
  // The two expected answers are stated separately because neither follows from the other: the
  // table has cases where only one of them is true.
  bool equal, equivalent;
};

boost::shared_ptr<CoordinateReferenceSystem> Build(meridane_test::FakeCRSFactory &factory, const Side &s) {
  // The forced code must be set before the object is made, because the constructor is what asks
  // the factory for the code.
  factory.forcedCode = s.code ? s.code : u"";
  ProjectionHolder projection = s.projection == kGeo      ? Geographic()
                                : s.projection == kFrameA ? AnchoredFrame(10, 50)
                                : s.projection == kFrameB ? AnchoredFrame(11, 50)
                                                          : ProjectionHolder();
  Points points;
  if (!s.points.empty()) {
    points.reset(new OstraGeometry::Point3D[s.points.size()]);
    for (size_t i = 0; i < s.points.size(); ++i)
      points[static_cast<std::ptrdiff_t>(i)] = OstraGeometry::Point3D(s.points[i][0], s.points[i][1], s.points[i][2]);
  }
  auto crs = Make(projection, s.units, s.heights ? Heights(s.heights) : ElevationHolder(), points,
                  static_cast<int>(s.points.size()));
  // Clearing it keeps the forced code of this side from reaching the next object built.
  factory.forcedCode.clear();
  return crs;
}

}  // namespace

TEST_F(CRSTest, EqualAndEquivalentCases) {
  // The first two lists share their first two points. The third differs from the first in a single
  // value, the last Z, 7 instead of 6.
  const std::vector<std::array<double, 3>> two{{1, 2, 3}, {4, 5, 6}}, three{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
      otherTwo{{1, 2, 3}, {4, 5, 7}};
  // Read together, the cases fix these rules. One shared code makes two objects equal whatever
  // their parts, even kFrameA against kFrameB under C1. With different codes the parts decide,
  // points included. Equivalence looks past codes and points to the projection, the units and the
  // heights, and is expected to be false when neither side has heights. Units count by what they
  // measure, so "meter" matches "meters", while "other" matches nothing, not even itself.
  const CompareCase cases[] = {
      {"same code, different projections",
       {kFrameA, u"meters", u"meters", {}, u"C1"},
       {kFrameB, u"meters", u"meters", {}, u"C1"},
       true,
       false},
      {"different codes, equal parts",
       {kFrameA, u"meters", nullptr, {}, u"C1"},
       {kFrameA, u"meters", nullptr, {}, u"C2"},
       true,
       false},
      {"equal parts with heights",
       {kFrameA, u"meters", u"meters", {}, nullptr},
       {kFrameA, u"meters", u"meters", {}, u"C2"},
       true,
       true},
      {"geographic with heights",
       {kGeo, u"degrees", u"meters", {}, nullptr},
       {kGeo, u"dd", u"meters", {}, nullptr},
       true,
       true},
      {"one unit under two names",
       {kFrameA, u"meters", u"meters", {}, nullptr},
       {kFrameA, u"meter", u"meters", {}, nullptr},
       true,
       true},
      {"feet against meters",
       {kFrameA, u"feet", u"meters", {}, nullptr},
       {kFrameA, u"meters", u"meters", {}, nullptr},
       false,
       false},
      {"units that do not convert",
       {kFrameA, u"meters", u"meters", {}, nullptr},
       {kFrameA, u"degrees", u"meters", {}, nullptr},
       false,
       false},
      {"different projections",
       {kFrameA, u"meters", u"meters", {}, nullptr},
       {kFrameB, u"meters", u"meters", {}, nullptr},
       false,
       false},
      {"one without heights",
       {kFrameA, u"meters", u"meters", {}, nullptr},
       {kFrameA, u"meters", nullptr, {}, nullptr},
       false,
       false},
      {"heights in other units",
       {kFrameA, u"meters", u"meters", {}, nullptr},
       {kFrameA, u"meters", u"feet", {}, nullptr},
       false,
       false},
      {"point lists sharing their prefix",
       {kFrameA, u"meters", u"meters", two, nullptr},
       {kFrameA, u"meters", u"meters", three, nullptr},
       true,
       true},
      {"points that differ",
       {kFrameA, u"meters", u"meters", two, u"C1"},
       {kFrameA, u"meters", u"meters", otherTwo, u"C2"},
       false,
       true},
      {"points that differ, one code",
       {kFrameA, u"meters", u"meters", two, nullptr},
       {kFrameA, u"meters", u"meters", otherTwo, nullptr},
       true,
       true},
      {"points against none",
       {kFrameA, u"meters", u"meters", two, nullptr},
       {kFrameA, u"meters", u"meters", {}, nullptr},
       true,
       true},
      {"both without projection",
       {kNone, u"meters", nullptr, {}, nullptr},
       {kNone, u"meters", nullptr, {}, nullptr},
       true,
       false},
      {"one without projection",
       {kFrameA, u"meters", nullptr, {}, nullptr},
       {kNone, u"meters", nullptr, {}, nullptr},
       false,
       false},
      {"units other",
       {kFrameA, u"other", u"meters", {}, u"C1"},
       {kFrameA, u"other", u"meters", {}, u"C2"},
       false,
       false},
  };
  for (const CompareCase &c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = Build(*factory, c.a);
    const auto b = Build(*factory, c.b);
    // The snapshot is taken before the comparisons, since it is the only record of what the object
    // held.
    const Parts before(*a);
    const auto equal = a->equal(b);
    const auto equivalent = a->equivalent(b);
    // Both answers come back as pointers that the next lines dereference, so a null one has to end
    // the test here.
    ASSERT_TRUE(equal && equivalent);
    EXPECT_EQ(equal->booleanValue(), c.equal);
    EXPECT_EQ(equivalent->booleanValue(), c.equivalent);
    EXPECT_EQ(equal->charValue(), c.equal ? 1 : 0);
    // Comparing changes neither object.
    const Parts after(*a);
    // For the case in which both sides lack a projection this compares two null records, which
    // also has to give 1.
    EXPECT_EQ(kprj_MapProjectionEqual(before.projection, after.projection, nullptr), 1);
    // Building the same side again must yield the code the compared object still has.
    EXPECT_EQ(a->code(), Build(*factory, c.a)->code());
  }
}

TEST_F(CRSTest, ComparingWithOtherObjects) {
  const auto crs = Make(AnchoredFrame(10, 50), u"meters", Heights(u"meters"));
  const boost::shared_ptr<iso::referencing::IdentifiedObject> ellipsoid(
      new kprj::Ellipsoid(iso::referencing::Properties(), 2.0, 1.0, {}));
  // An ellipsoid is an identified object but not a CRS. It is answered with false, as is the empty
  // pointer below, and not with an exception.
  EXPECT_FALSE(crs->equal(ellipsoid)->booleanValue());
  EXPECT_FALSE(crs->equivalent(ellipsoid)->booleanValue());
  EXPECT_FALSE(crs->equal({})->booleanValue());
  EXPECT_FALSE(crs->equivalent({})->booleanValue());
  // An object without units cannot hand out its parts: the error escapes.
  const auto noUnits = Make(AnchoredFrame(10, 50), nullptr, ElevationHolder());
  // The unary plus turns each captureless lambda into a plain function pointer. Without it the two
  // would have different types and could not stand in one braced list.
  for (auto call :
       {+[](const CoordinateReferenceSystem &a, const boost::shared_ptr<CoordinateReferenceSystem> &b) { a.equal(b); },
        +[](const CoordinateReferenceSystem &a, const boost::shared_ptr<CoordinateReferenceSystem> &b) {
          a.equivalent(b);
        }}) {
    // The left object is complete, so the error can only come from taking the parts of the
    // argument.
    const auto chain = ThrownChain([&] { call(*crs, noUnits); });
    ASSERT_FALSE(chain.empty());
    EXPECT_NE(chain[0].find("kstr_Duplicate failed"), std::string::npos) << testing::PrintToString(chain);
  }
}

TEST_F(CRSTest, ImplementationCastAndUnsupportedOperations) {
  const auto crs = Make(AnchoredFrame(10, 50), u"meters", ElevationHolder());
  iso::referencing::crs::CoordinateReferenceSystem *asInterface = crs.get();
  // The cast leads back to the very object behind the interface pointer, and a null pointer gives
  // null.
  EXPECT_EQ(CoordinateReferenceSystem::getImplementation(asInterface), crs.get());
  EXPECT_EQ(CoordinateReferenceSystem::getImplementation(nullptr), nullptr);
  ExpectNotImplemented([&] { crs->getDomainOfValidity(); }, "getDomainOfValidity");
  ExpectNotImplemented([&] { crs->getAlias(); }, "getAlias");
  ExpectNotImplemented([&] { crs->getIdentifiers(); }, "getIdentifiers");
  ExpectNotImplemented([&] { crs->getRemarks(); }, "getRemarks");
  ExpectNotImplemented([&] { crs->toWKT(); }, "toWKT");
  ExpectNotImplemented([&] { crs->getCoordinateSystem(); }, "getCoordinateSystem");
}

TEST(CRSFactorySeam, WithoutAFactoryCodesCannotBeMade) {
  // Installing returns the services that were in place. They are kept because other tests in this
  // process need them again.
  const auto previous = kprj::detail::InstallCRSFactoryServices({});
  // The projection is null here too, so the request to the factory is made even when there is no
  // record to describe.
  EXPECT_EQ(ErrorOf([] { CoordinateReferenceSystem crs(nullptr, u"meters", nullptr); }),
            "The CRS factory is not available");
  // The default constructor works without a factory; it is the name lookup that needs one.
  EXPECT_EQ(ErrorOf([] { CoordinateReferenceSystem().getName(); }), "The CRS factory is not available");
  // The checks above are EXPECT and not ASSERT, so a failure still reaches this line and the
  // factory is put back.
  kprj::detail::InstallCRSFactoryServices(previous);
}
