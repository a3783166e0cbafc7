// Projecting points between two objects and between an object and
// geographic coordinates, with units; ground sizes; unit names and default
// units; objects with their units; the Geographic projection.
#include "kprj_projection_test_support.h"

using namespace kprj_projection_test;

namespace {

// Fixture that builds one geographic object (projection 0) and two objects of projection 53 whose
// anchors lie one degree apart. A constructor cannot end a test through ASSERT, so a test that
// uses these objects starts with ASSERT_TRUE on them.
class ProjectingTest : public ::testing::Test {
 protected:
  ProjectingTest()
      : m_geographic(KPRJ_INTERNAL, 0),
        m_anchored(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0)),
        m_otherAnchor(KPRJ_INTERNAL, 53, Anchor(11, 50, 0, 0)) {
    // This holder ends with the constructor, so a failed Build shows up in a test only as an
    // object that tests false.
    ReportHolder err;
    geo = Build(m_geographic, err);
    lsr = Build(m_anchored, err);
    lsr2 = Build(m_otherAnchor, err);
  }
  // Members are constructed in declaration order and destroyed in reverse. This one is therefore
  // in place before the first Params and Build, and outlives the objects; the Params likewise
  // outlive the objects built from them.
  PrintedReports printed;
  Params m_geographic, m_anchored, m_otherAnchor;
  Object geo, lsr, lsr2;
};

// An engine-kind object that nothing may be asked of.
Kprj_MapProjectionEx EngineLookalike() {
  // Both are static because the returned object carries their addresses after this function has
  // ended. The int serves only as a non-null address, and the method table is zeroed, so a call
  // through it would go through a null pointer.
  static int object;
  static const Kprj_ProjectionMethods methods{};
  Kprj_MapProjectionEx o{};
  o.methods = &methods;
  o.kindName = kprj_KindNamePE;
  o.kindObject = o.projection = &object;
  return o;
}

}  // namespace

// Follows points through the chain inverse, datum shift, forward, and breaks one step at a time.
// Err.Lines() lists the outermost report first, so front() names the function called and the
// entries after it name the cause.
TEST_F(ProjectingTest, ProjectCopiesBetweenEqualObjectsAndChainsOtherwise) {
  ASSERT_TRUE(geo && lsr && lsr2);
  // Longitude is x and latitude is y, both in radians: 10.2 degrees is about 0.178.
  const std::vector<Kprj_Point> ll{{10.2 * kDeg, 50.1 * kDeg}, {9.7 * kDeg, 49.8 * kDeg}};
  ReportHolder err;
  // Equal objects: a copy, into a new array when none is given.
  PointsKeeper copied{kprj_Project(ll.data(), lsr, nullptr, lsr, 2, &err)};
  ASSERT_NE(copied.p, nullptr);
  // Exact equality is right for a copy, while a trip through inverse and forward could change the
  // last bits. It also means that radians may stand in here for projected coordinates.
  EXPECT_EQ(copied.p[1].x, ll[1].x);

  // Geographic to anchored, then anchored to anchored, then back.
  PointsKeeper local{kprj_Project(ll.data(), geo, nullptr, lsr, 2, &err)};
  ASSERT_NE(local.p, nullptr);
  EXPECT_FALSE(err);
  std::vector<Kprj_Point> direct(2);
  kprj_ProjectFromLatLon(lsr, ll.data(), direct.data(), 2, &err);
  // No tolerance: with a geographic source the chain must reach the same forward computation, on
  // the same radians, as the direct call.
  EXPECT_EQ(local.p[0].x, direct[0].x);
  std::vector<Kprj_Point> moved(2), back(2);
  // An array given by the caller is filled and also returned, so the result must be the same
  // pointer and nothing new has to be freed.
  EXPECT_EQ(kprj_Project(local.p, lsr, moved.data(), lsr2, 2, &err), moved.data());
  // A degree between the anchors is tens of kilometres on the ground, so even a bound of 1000
  // metres shows that the points were converted and not merely copied.
  EXPECT_GT(std::fabs(moved[0].x - local.p[0].x), 1000.0);
  kprj_Project(moved.data(), lsr2, back.data(), geo, 2, &err);
  // 1e-11 radians is about 0.06 millimetres on the ground, which leaves room for the rounding of
  // two forward and two inverse steps.
  EXPECT_NEAR(back[0].x, ll[0].x, 1e-11);
  EXPECT_NEAR(back[1].y, ll[1].y, 1e-11);

  // Mixed kinds: "Unimplemented"; nothing made for the caller is left.
  Kprj_MapProjectionEx engine = EngineLookalike();
  EXPECT_EQ(kprj_Project(ll.data(), lsr, nullptr, &engine, 2, &err), nullptr);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_Project 10200 Unimplemented"});
  // A failing step frees the array it made and returns the caller's.
  EXPECT_EQ(kprj_Project(nullptr, geo, nullptr, lsr, 2, &err), nullptr);
  // A null input is noticed only in the inverse step, which runs for a geographic source too.
  EXPECT_EQ(err.Lines().front(), "kprj_Project 10218 ProjectionApplyInverse failed");
  std::vector<Kprj_Point> given(2);
  // With a caller's array the return value is the same on failure as on success, so only the
  // report tells them apart.
  EXPECT_EQ(kprj_Project(nullptr, lsr, given.data(), geo, 2, &err), given.data());
  EXPECT_EQ(err.Lines().front(), "kprj_Project 10218 ProjectionApplyInverse failed");
  // A datum shift that fails (a regression datum of no known name) fails
  // the projection.
  Params shifted(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0));
  // The anchor is that of the fixture's object. The two records must differ in datum, because that
  // is what brings the shift between inverse and forward into play.
  shifted.Spheroid("WGS 84").Datum("WGS 84");
  Params nad27(KPRJ_INTERNAL, 0);
  nad27.Spheroid("Clarke 1866").Datum("NAD27", KPRJ_DATUM_REGRESSION);
  Object a(Build(shifted, err)), b(Build(nad27, err));
  EXPECT_EQ(kprj_Project(ll.data(), b, nullptr, a, 2, &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kprj_Project 10225 GCSTransform failed");

  // The pair is source first, target second, and holds plain pointers; the fixture goes on owning
  // both objects.
  Kprj_ProjectionPair pair{geo, lsr};
  PointsKeeper viaPair{kprj_ProjectPair(&pair, ll.data(), nullptr, 2, &err)};
  ASSERT_NE(viaPair.p, nullptr);
  EXPECT_EQ(viaPair.p[0].x, direct[0].x);
  Kprj_ProjectionPair mixed{lsr, &engine};
  EXPECT_EQ(kprj_ProjectPair(&mixed, ll.data(), nullptr, 2, &err), nullptr);
  // The whole list is compared, so the wrapper must add exactly one report above that of
  // kprj_Project, and the reports of the earlier failures must be gone by now.
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kprj_ProjectPair 1 Error returned from kprj_Project",
                                                   "kprj_Project 10200 Unimplemented"}));
}

// Checks the unit conversion before and after the projection against a plain conversion in radians
// and metres, then the report of each stage that can fail.
TEST_F(ProjectingTest, UnitForms) {
  ASSERT_TRUE(geo && lsr);
  ReportHolder err;
  const std::vector<Kprj_Point> degrees{{10.2, 50.1}, {9.7, 49.8}};
  std::vector<Kprj_Point> radians{{10.2 * kDeg, 50.1 * kDeg}, {9.7 * kDeg, 49.8 * kDeg}};
  std::vector<Kprj_Point> metres(2), feet(2);
  kprj_ProjectFromLatLon(lsr, radians.data(), metres.data(), 2, &err);

  PointsKeeper out{
      kprj_ProjectWithUnits(degrees.data(), KTXT_T("degrees"), geo, nullptr, KTXT_T("feet"), lsr, 2, &err)};
  ASSERT_NE(out.p, nullptr);
  EXPECT_FALSE(err);
  // The foot meant is 0.3048 metres exactly. The US survey foot is longer by two parts in a
  // million, which at 14 km makes about 0.09 feet, far beyond this tolerance.
  EXPECT_NEAR(out.p[0].x, metres[0].x / 0.3048, 1e-6);
  // Feet in, degrees out, for a projected source.
  std::vector<Kprj_Point> back(2);
  kprj_ProjectWithUnits(out.p, KTXT_T("feet"), lsr, back.data(), KTXT_T("degrees"), geo, 2, &err);
  // 1e-9 degrees is about 0.1 millimetres on the ground.
  EXPECT_NEAR(back[1].x, 9.7, 1e-9);
  EXPECT_NEAR(back[1].y, 49.8, 1e-9);

  Kprj_MapProjectionEx engine = EngineLookalike();
  // A null unit name is no error: the rows with a bad output unit leave the input unit null and
  // still reach the output stage. The report numbers 3 and 4 stand for the input side, 6 and 7 for
  // the output side, geographic before projected.
  struct Case {
    const char *what;
    const Kprj_MapProjectionEx *source, *target;
    const Ktxt_TChar *in, *out;
    std::string report;
  } cases[] = {
      {"no source", nullptr, lsr, nullptr, nullptr, "kprj_ProjectWithUnits 1 Invalid input projection"},
      {"engine source", &engine, lsr, nullptr, nullptr, "kprj_ProjectWithUnits 10388 KPRJ_PROPARAMETERS_GET failed"},
      {"engine target", lsr, &engine, nullptr, nullptr, "kprj_ProjectWithUnits 10392 KPRJ_PROPARAMETERS_GET failed"},
      {"bad geographic input unit", geo, lsr, KTXT_T("parsecs?"), nullptr,
       "kprj_ProjectWithUnits 3 Error returned from kprj_PointsConvertByUnitName for input LL"},
      {"bad projected input unit", lsr, geo, KTXT_T("parsecs?"), nullptr,
       "kprj_ProjectWithUnits 4 Error returned from kprj_PointsConvertByUnitName for input projected points"},
      {"bad geographic output unit", lsr, geo, nullptr, KTXT_T("parsecs?"),
       "kprj_ProjectWithUnits 6 Error returned from kprj_PointsConvertByUnitName for output LL"},
      {"bad projected output unit", geo, lsr, nullptr, KTXT_T("parsecs?"),
       "kprj_ProjectWithUnits 7 Error returned from kprj_PointsConvertByUnitName for output projected points"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Kprj_Point> target(2);
    // The same radians go in even where the source is projected. They are then just points very
    // near the origin, which is enough because only the report is checked.
    kprj_ProjectWithUnits(radians.data(), c.in, c.source, target.data(), c.out, c.target, 2, &err);
    EXPECT_EQ(err.Lines().front(), c.report);
  }
  Kprj_ProjectionPair mixed{lsr, &engine};
  EXPECT_EQ(kprj_ProjectPairWithUnits(&mixed, radians.data(), nullptr, nullptr, nullptr, 2, &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kprj_ProjectPairWithUnits 1 Error returned from kprj_Project");
}

// Covers the four functions between one object and geographic coordinates: first round trips with
// and without units, then each refusal in turn.
TEST_F(ProjectingTest, LatLonFunctionsReportThroughTheirFrames) {
  ASSERT_TRUE(lsr);
  ReportHolder err;
  const Kprj_Point ll{10.1 * kDeg, 50.2 * kDeg};
  PointsKeeper xy{kprj_ProjectFromLatLon(lsr, &ll, nullptr, 1, &err)};
  ASSERT_NE(xy.p, nullptr);
  PointsKeeper back{kprj_ProjectToLatLon(lsr, xy.p, nullptr, 1, &err)};
  ASSERT_NE(back.p, nullptr);
  EXPECT_NEAR(back.p->x, ll.x, 1e-12);
  PointsKeeper feet{kprj_ProjectFromLatLonWithUnits(lsr, &ll, KTXT_T("radians"), nullptr, KTXT_T("feet"), 1, &err)};
  ASSERT_NE(feet.p, nullptr);
  // Here the feet are turned back into metres, so the tolerance is a micrometre.
  EXPECT_NEAR(feet.p->x * 0.3048, xy.p->x, 1e-6);
  PointsKeeper degrees{kprj_ProjectToLatLonWithUnits(lsr, feet.p, KTXT_T("feet"), nullptr, KTXT_T("degrees"), 1, &err)};
  ASSERT_NE(degrees.p, nullptr);
  EXPECT_NEAR(degrees.p->y, 50.2, 1e-9);

  // A zeroed object passes the check for a null object and so reaches the later check for a
  // missing conversion function.
  Kprj_MapProjectionEx bare{};
  struct Case {
    const char *what;
    // Both directions share this signature, which lets one table drive them through a pointer.
    Kprj_Point *(*f)(const Kprj_MapProjectionEx *, const Kprj_Point *, Kprj_Point *, int32_t, Kerr_ErrorReport **);
    const Kprj_MapProjectionEx *object;
    const Kprj_Point *in;
    int32_t count;
    std::string report;
  } cases[] = {
      {"from, no object", &kprj_ProjectFromLatLon, nullptr, &ll, 1,
       "kprj_ProjectFromLatLon 19949 Invalid input Map Projection"},
      {"from, count 0", &kprj_ProjectFromLatLon, lsr, &ll, 0,
       "kprj_ProjectFromLatLon 19952 Invalid number of input points"},
      {"from, no input", &kprj_ProjectFromLatLon, lsr, nullptr, 1,
       "kprj_ProjectFromLatLon 19952 Invalid number of input points"},
      {"from, no function", &kprj_ProjectFromLatLon, &bare, &ll, 1,
       "kprj_ProjectFromLatLon 19955 Invalid input projection"},
      {"to, no object", &kprj_ProjectToLatLon, nullptr, &ll, 1,
       "kprj_ProjectToLatLon 20038 Invalid input Map Projection"},
      {"to, count -1", &kprj_ProjectToLatLon, lsr, &ll, -1,
       "kprj_ProjectToLatLon 20041 Invalid number of input points"},
      {"to, no function", &kprj_ProjectToLatLon, &bare, &ll, 1, "kprj_ProjectToLatLon 20044 Invalid input projection"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.f(c.object, c.in, nullptr, c.count, &err), nullptr);
    // The boundary's report of the caught frame comes first.
    EXPECT_TRUE(err.Has(c.report)) << err.Joined();
  }
  // A failing conversion: the frame's check; the array made is freed
  // (AddressSanitizer).
  Params anchored(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0));
  Object emptied(Build(anchored, err));
  ASSERT_TRUE(emptied);
  // Taking the parameters away leaves the conversion functions in place. The call thus passes the
  // argument checks and fails only in the conversion itself.
  kprj_ProjectionParametersFree(emptied);
  EXPECT_EQ(kprj_ProjectToLatLon(emptied, &ll, nullptr, 1, &err), nullptr);
  EXPECT_TRUE(err.Has("kprj_ProjectToLatLon 20059 nativeProjectionApplyInverse failed")) << err.Joined();
  // NaN counts as data: the point comes out as NaN, and neither a null result nor a report
  // follows.
  Kprj_Point nanPoint{std::nan(""), 0.0};
  PointsKeeper nanOut{kprj_ProjectFromLatLon(lsr, &nanPoint, nullptr, 1, &err)};
  ASSERT_NE(nanOut.p, nullptr);
  EXPECT_TRUE(IsNaNPoint(*nanOut.p));
  EXPECT_FALSE(err);
  struct UnitCase {
    const char *what;
    bool to;
    const Kprj_MapProjectionEx *object;
    int32_t count;
    const Ktxt_TChar *in;
    std::string report;
  } unitCases[] = {
      {"to, no object", true, nullptr, 1, nullptr, "kprj_ProjectToLatLonWithUnits 20133 Invalid input map projection"},
      {"to, count 0", true, lsr, 0, nullptr, "kprj_ProjectToLatLonWithUnits 20136 Invalid input [number] of points"},
      {"to, no function", true, &bare, 1, nullptr,
       "kprj_ProjectToLatLonWithUnits 20139 Input Map projection has NULL toLL"},
      {"to, bad unit", true, lsr, 1, KTXT_T("parsecs?"),
       "kprj_ProjectToLatLonWithUnits 20163 kprj_PointsConvertByUnitName failed"},
      {"from, no object", false, nullptr, 1, nullptr,
       "kprj_ProjectFromLatLonWithUnits 20264 Invalid input map projection"},
      {"from, no function", false, &bare, 1, nullptr,
       "kprj_ProjectFromLatLonWithUnits 20270 Input Map projection has NULL fromLL"},
      {"from, bad unit", false, lsr, 1, KTXT_T("parsecs?"),
       "kprj_ProjectFromLatLonWithUnits 20294 kprj_PointsConvertByUnitName failed"},
  };
  for (const UnitCase &c : unitCases) {
    SCOPED_TRACE(c.what);
    // The two functions have the same type, so the conditional can pick either; the flag in each
    // row must agree with the function named in its report.
    auto f = c.to ? &kprj_ProjectToLatLonWithUnits : &kprj_ProjectFromLatLonWithUnits;
    EXPECT_EQ(f(c.object, &ll, c.in, nullptr, nullptr, c.count, &err), nullptr);
    EXPECT_TRUE(err.Has(c.report)) << err.Joined();
  }
}

// Works on parameter records and unit names alone, so it needs none of the fixture's objects.
TEST_F(ProjectingTest, OKToProjectSizesUnitNamesAndDefaultUnits) {
  ReportHolder err;
  Params a(KPRJ_INTERNAL, 0), b(KPRJ_INTERNAL, 0), undefinedOther(KPRJ_INTERNAL, 0), undefinedSame(KPRJ_INTERNAL, 0);
  a.Spheroid("Clarke 1866").Datum("NAD27");
  b.Spheroid("WGS 84").Datum("WGS 84");
  undefinedOther.Spheroid("GRS 1980").Datum("Undefined", KPRJ_DATUM_NONE);
  undefinedSame.Spheroid("Clarke 1866").Datum("Undefined", KPRJ_DATUM_NONE);
  // Differing spheroids are fine as long as both datums are defined; an undefined datum is
  // accepted only when the spheroids agree, as the next call shows.
  EXPECT_EQ(kprj_ProjectionsOKToProject(a.p, b.p, &err), 1);
  EXPECT_EQ(kprj_ProjectionsOKToProject(a.p, undefinedSame.p, &err), 1);
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_ProjectionsOKToProject(a.p, undefinedOther.p, &err), 0);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{
                             "kprj_ProjectionsOKToProject 3 Spheroid difference ignored due to undefined datum!"});
  // The result is 0 although the report has only severity 1, so callers cannot judge by the
  // severity alone.
  EXPECT_EQ(err.get()->severity, 1);
  EXPECT_EQ(kprj_ProjectionsOKToProject(nullptr, b.p, &err), 0);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_ProjectionsOKToProject 1 Invalid input parmArray"});
  // Must stay after the other uses of this record, which has no spheroid from here on.
  kprj_SpheroidFree(&a.p->proSpheroid);
  EXPECT_EQ(kprj_ProjectionsOKToProject(a.p, b.p, &err), 0);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_ProjectionsOKToProject 2 Empty spheroid."});

  // Equal axes make a sphere, so the expected sizes are plain arcs: with a radius of 6000000 one
  // degree of latitude is about 104719.76 metres.
  Params sphere(KPRJ_INTERNAL, 0, {}, 6000000.0, 6000000.0);
  const double r = sphere.p->proSpheroid->radius;
  EXPECT_DOUBLE_EQ(kprj_ConvertLatSizeToMeters(nullptr, sphere.p, 1.0, &err), r * 6.283185307179586 / 360);
  // The cosine of 60 degrees is one half, hence 720 in place of 360. A computed cosine may miss
  // 0.5 by a rounding step, so a tolerance is used.
  EXPECT_NEAR(kprj_ConvertLonSizeToMeters(nullptr, sphere.p, 1.0, 60.0, &err), r * 6.283185307179586 / 720, 1e-6);
  EXPECT_NEAR(kprj_ConvertMetersToLatSize(nullptr, sphere.p, r * 6.283185307179586 / 360, &err), 1.0, 1e-12);
  EXPECT_NEAR(kprj_ConvertMetersToLonSize(nullptr, sphere.p, r * 6.283185307179586 / 720, 60.0, &err), 1.0, 1e-12);
  // Without parameters: the nominal sphere of the spheroid table.
  EXPECT_NEAR(kprj_ConvertLatSizeToMeters(nullptr, nullptr, 1.0, &err), 6370997.0 * 6.283185307179586 / 360, 1e-6);
  EXPECT_FALSE(err);

  // In these rows class 0 takes names of degrees, 1 of radians, 2 of feet and 3 of metres, while 4
  // and -1 match nothing, not even the "m" that class 3 accepts. Case does not matter in "DEG" and
  // "Radian".
  struct Name {
    int32_t unitClass;
    const char *name;
    int32_t loose;
  } names[] = {{0, "DEG", 1},
               {0, "dd", 1},
               {0, "radians", 0},
               {1, "Radian", 1},
               {2, "International_Foot", 1},
               {2, "us_survey_feet", 1},
               {2, "meters", 0},
               {3, "m", 1},
               {4, "m", 0},
               {-1, "m", 0},
               {3, "", 0}};
  for (const Name &n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(kprj_IsLooseUnitName(n.unitClass, T(n.name).c_str()), n.loose);
  }
  EXPECT_EQ(kprj_IsLooseUnitName(3, nullptr), 0);
  EXPECT_EQ(kprj_IsGeographic(sphere.p), 1);
  EXPECT_EQ(kprj_IsGeographic(nullptr), 0);

  // For projection 2 a first parameter of 1 gives feet. With 0 the datum's name decides: "nad83",
  // here in lower case, gives meters and "NAD27" gives feet.
  Params statePlaneFeet(KPRJ_INTERNAL, 2, {1.0}), statePlane83(KPRJ_INTERNAL, 2, {0.0}), utm(KPRJ_INTERNAL, 1);
  statePlane83.Datum("nad83");
  Params statePlane27(KPRJ_INTERNAL, 2, {0.0});
  statePlane27.Datum("NAD27");
  struct Default {
    const char *what;
    const Kprj_ProParameters *p;
    const char *units;
  } defaults[] = {{"none", nullptr, "other"},
                  {"geographic", sphere.p, "degrees"},
                  {"State Plane NAD 1", statePlaneFeet.p, "feet"},
                  {"State Plane nad83", statePlane83.p, "meters"},
                  {"State Plane NAD27", statePlane27.p, "feet"},
                  {"UTM", utm.p, "meters"}};
  for (const Default &d : defaults) {
    SCOPED_TRACE(d.what);
    EXPECT_EQ(Narrow(kprj::GetDefaultUnits(d.p)), d.units);
  }
}

// Shows ownership by changing or deleting each source before the copy made from it is read.
TEST_F(ProjectingTest, MapProjectionWithUnitsOwnsCopies) {
  ASSERT_TRUE(lsr);
  KprjString units = T("feet");
  auto *held = new ostra::kprj::MapProjectionWithUnits(lsr, units.c_str());
  // Changes the caller's text after construction. Had only the pointer been kept, the text read at
  // the end would be "Xeet".
  units[0] = 'X';
  EXPECT_NE(held->Projection(), lsr.GetData());
  ReportHolder err;
  EXPECT_EQ(kprj_MapProjectionEqual(held->Projection(), lsr, &err), 1);
  ostra::kprj::MapProjectionWithUnits copy(*held);
  // The copy must have its own projection and text, or GetParts below would read freed memory.
  delete held;
  // The holder starts out with a geographic object, so GetParts has to replace what is already
  // there and not just fill an empty holder.
  LegacyHelperTemplate<Kprj_MapProjectionEx> holder(kprj_ProjectionCopy(geo, nullptr, &err));
  KprjText text;
  copy.GetParts(holder, text);
  EXPECT_EQ(kprj_MapProjectionEqual(holder, lsr, &err), 1);
  // The caller gets an object of its own, so the holder and the copy can each free theirs.
  EXPECT_NE(holder.GetData(), copy.Projection());
  EXPECT_EQ(Narrow(static_cast<const Ktxt_TChar *>(text)), "feet");
}

TEST_F(ProjectingTest, GeographicCopiesComparesAndShifts) {
  ASSERT_TRUE(geo);
  ReportHolder err;
  // Without a meridian block: copied and equal.
  Object copy(kprj_ProjectionCopy(geo, nullptr, &err));
  ASSERT_TRUE(copy);
  EXPECT_EQ(kprj_MapProjectionEqual(copy, geo, &err), 1);
  // With one (a meridian 2.33722917 degrees east) it has no copy function.
  RecordKeeper shifted{kprj_GeographicInit(nullptr, m_geographic.p, &err)};
  ASSERT_NE(shifted.r, nullptr);
  // The block is a single double, the meridian in radians, here about 0.0408. It is put in by hand
  // because the record was initialised from parameters that ask for no meridian.
  shifted.r->parameters = kmsc_HeapMalloc(sizeof(double));
  *static_cast<double *>(shifted.r->parameters) = 2.33722917 * kDeg;
  std::vector<Kprj_Point> in{{0.1, 0.7}, {std::nan(""), 0.2}}, out(2);
  shifted.r->toLL(in.data(), shifted.r->parameters, out.data(), 2, nullptr);
  // To geographic adds the meridian, 0.1 + 0.0408 = 0.1408, and from geographic subtracts it
  // again; latitude passes through untouched.
  EXPECT_DOUBLE_EQ(out[0].x, 0.1 + 2.33722917 * kDeg);
  EXPECT_EQ(out[0].y, 0.7);
  EXPECT_TRUE(std::isnan(out[1].x));
  // Input and output are the same array, so the conversion must also work in place.
  shifted.r->fromLL(out.data(), shifted.r->parameters, out.data(), 2, nullptr);
  EXPECT_NEAR(out[0].x, 0.1, 1e-15);
  // Without a function to duplicate the block the copy is refused, so two records never come to
  // share one block.
  EXPECT_EQ(kprj_ProjectionPre842Copy(shifted.r, &err), nullptr);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_ProjectionPre842Copy 4 Invalid copyParameters function"});
  // Without a block points pass unchanged.
  std::vector<Kprj_Point> plain(2);
  kprj_GeographicFromLL(in.data(), nullptr, plain.data(), 1, nullptr);
  EXPECT_EQ(plain[0].x, 0.1);
  kprj_GeographicFromLL(in.data(), nullptr, nullptr, 1, &err);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_GeographicFromLL 297 kprj_PointsCopy failed"});

  Params named(KPRJ_INTERNAL, 0), zoned(KPRJ_INTERNAL, 0), undefinedDatum(KPRJ_INTERNAL, 0), nad27(KPRJ_INTERNAL, 0);
  named.Name("Other name");
  zoned.Zone(3);
  undefinedDatum.Datum("Undefined", KPRJ_DATUM_NONE);
  nad27.Datum("NAD27");
  // The name takes no part in the comparison, but the zone does.
  EXPECT_EQ(kprj_GeographicProParametersEqual(m_geographic.p, named.p, &err), 1);
  EXPECT_EQ(kprj_GeographicProParametersEqual(m_geographic.p, zoned.p, &err), 0);
  EXPECT_EQ(kprj_GeographicProParametersEqual(nullptr, zoned.p, &err), 0);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_GeographicProParametersEqual 343 Invalid input parmArray"});
  // The third argument decides whether an undefined datum may match a defined one: 1 allows it, 0
  // does not.
  EXPECT_EQ(kprj_GeographicProParametersEqual2(undefinedDatum.p, nad27.p, 1, &err), 1);
  EXPECT_EQ(kprj_GeographicProParametersEqual2(undefinedDatum.p, nad27.p, 0, &err), 0);
  EXPECT_EQ(kprj_GeographicProParametersEqual2(nullptr, nullptr, 1, &err), 0);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_GeographicProParametersEqual2 407 Invalid input parmArray"});
  // One missing record is simply unequal and leaves no report, whereas two missing records are
  // reported as invalid input.
  EXPECT_EQ(kprj_GeographicProParametersEqual2(nullptr, nad27.p, 1, &err), 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_GeographicProParametersEqual2(nullptr, nad27.p, 1, nullptr), 0);

  // An engine text the engine does not take fails the initialiser.
  Params withText(KPRJ_INTERNAL, 0);
  withText.ExeName("not a coordinate system");
  EXPECT_EQ(kprj_GeographicInit(nullptr, withText.p, &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kprj_GeographicInit 166 kprj_GEOGCSToGreenwich failed");
  // Null parameters with nowhere to put a report must still come back as a plain null result.
  EXPECT_EQ(kprj_GeographicInit(nullptr, nullptr, nullptr), nullptr);
}
