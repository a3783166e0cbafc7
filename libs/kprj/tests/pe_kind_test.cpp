// The engine kind: map projection objects over engine coordinate systems
// (the operation table, conversions to and from the native kind), engine
// strings and their per-thread cache, through the engine stand-in.
#include "pe_coordsys_test_support.h"

#include "kprj/kprj_designs.h"
#include "kprj/kprj_mifable.h"
#include "kprj/kprj_pestrings.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace pe_coordsys_test;
using kprj_projection_test::Object;
using kprj_projection_test::TextKeeper;

namespace {

// The initializer registers the database while static objects are built, before the tests run. The
// test framework then owns the environment, so it must not be deleted through this pointer.
const ::testing::Environment *const g_database = ::testing::AddGlobalTestEnvironment(new CodeTableDatabase);

// A "PE" object of an engine string (and its units text).
struct PEObject {
  Object object;
  TextKeeper units;
  PEObject(const std::string &text, ReportHolder &err) {
    // A string that cannot be parsed leaves this null and the object empty. The tests therefore
    // assert on object before they use it, and the report is in err.
    Kprj_MapProjectionEx *made = nullptr;
    kprj_MapProjectionFromPEString(T(text).c_str(), &made, &units.t, &err);
    object = made;
  }
  // The handle still belongs to object. It may be compared or cloned, but deleting it would leave
  // object with a dead one.
  Kawp_Word System() const { return reinterpret_cast<Kawp_Word>(kprj_MapProjectionCSRGet(object, kprj_KindNamePE)); }
};

TEST(PEKind, GeographicSystemsCopyPointsBothWays) {
  ReportHolder err;
  PEObject g(Predefined(4326), err);
  ASSERT_TRUE(g.object) << err.Joined();
  EXPECT_EQ(Str(g.object->kindName), "PE");
  EXPECT_EQ(g.units.Get(), "dd");
  // The last point is no real longitude and latitude. It passes unchanged because a geographic
  // system only copies: there is no range check and no wrapping.
  const std::vector<Kprj_Point> in = {{0.1, 0.2}, {-2.5, 1.1}, {1e6, -3}};
  for (int inverse = 0; inverse < 2; ++inverse) {
    // The output starts as NAN, which equals nothing, so a point that the call skips fails the
    // comparison.
    std::vector<Kprj_Point> out(in.size(), {NAN, NAN});
    (inverse ? g.object->applyInverse : g.object->apply)(in.data(), g.object->kindObject, out.data(), 3, &err);
    ASSERT_FALSE(err) << err.Joined();
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(out[i].x, in[i].x);
      EXPECT_EQ(out[i].y, in[i].y);
    }
  }
}

// 2260 is in US survey feet: the library's side is in metres, the engine's
// in feet.
TEST(PEKind, ProjectedSystemsInFeetScaleByTheUnitFactors) {
  ReportHolder err;
  const std::string text = Predefined(2260);
  ASSERT_FALSE(text.empty());
  PEObject p(text, err);
  ASSERT_TRUE(p.object) << err.Joined();
  // The stand-in names the unit "US survey foot", which the unit table
  // does not hold: the units text is the unit's engine string.
  EXPECT_EQ(p.units.Get(), "UNIT[\"US survey foot\",0.304800609601219]") << text;
  // The US survey foot is 1200 / 3937 metres, about 0.3048006, the same factor that the units text
  // shows.
  const double foot = 1200.0 / 3937.0;
  const std::vector<Kprj_Point> geographic = {{-74.0 * kDeg, 41.0 * kDeg}, {-73.5 * kDeg, 40.5 * kDeg}};
  std::vector<double> engine;
  // The engine takes degrees, the library radians. The array is a flat run of x, y pairs, which
  // the engine call below overwrites with feet.
  for (const auto &g : geographic) engine.push_back(g.x / kDeg), engine.push_back(g.y / kDeg);
  Engine system(FromText(text));
  // The direct engine call gives the reference values. Its result is the number of points it
  // projected, so 2 means that both worked.
  ASSERT_EQ(kawp_PE_pe_geog_to_proj(system.w, 2, reinterpret_cast<Kawp_Word>(engine.data())), 2);
  std::vector<Kprj_Point> projected(2);
  p.object->apply(geographic.data(), p.object->kindObject, projected.data(), 2, &err);
  ASSERT_FALSE(err) << err.Joined();
  for (int i = 0; i < 2; ++i) {
    // The engine's feet times the foot give the library's metres. Without the factor, values would
    // be off by more than three times.
    EXPECT_NEAR(projected[i].x, engine[2 * size_t(i)] * foot, 1e-6);
    EXPECT_NEAR(projected[i].y, engine[2 * i + 1] * foot, 1e-6);
  }
  // Back in place: the same array is input and output.
  p.object->applyInverse(projected.data(), p.object->kindObject, projected.data(), 2, &err);
  ASSERT_FALSE(err) << err.Joined();
  for (int i = 0; i < 2; ++i) {
    // 1e-10 radians is about 0.6 millimetres on the ground.
    EXPECT_NEAR(projected[i].x, geographic[i].x, 1e-10);
    EXPECT_NEAR(projected[i].y, geographic[i].y, 1e-10);
  }
  // Bad arguments, by number.
  struct Bad {
    bool inverse, noSystem, noInput, noOutput;
    const char *line;
  };
  // Every row leaves out exactly one argument, so each number can be tied to one check. The
  // comparison with a single full line also shows that a call's report replaces the one before it.
  for (const Bad &b : {Bad{true, true, false, false, "peProjectionApplyInverse 16448 Invalid input parameters"},
                       Bad{true, false, true, false, "peProjectionApplyInverse 16451 Invalid input projected points"},
                       Bad{true, false, false, true, "peProjectionApplyInverse 16454 Invalid input geog points"},
                       Bad{false, true, false, false, "peProjectionApply 16531 Invalid input parameters"},
                       Bad{false, false, true, false, "peProjectionApply 16534 Invalid input geog points"},
                       Bad{false, false, false, true, "peProjectionApply 16537 Invalid input projected points"}}) {
    std::vector<Kprj_Point> out(2);
    (b.inverse ? p.object->applyInverse : p.object->apply)(b.noInput ? nullptr : geographic.data(),
                                                           b.noSystem ? nullptr : p.object->kindObject,
                                                           b.noOutput ? nullptr : out.data(), 2, &err);
    EXPECT_EQ(err.Joined(), std::string(b.line) + "\n");
  }
}

TEST(PEKind, OperationsThatAlwaysReportNamesCloneAndEquality) {
  ReportHolder err;
  PEObject p(Predefined(32632), err), g(Predefined(4326), err);
  ASSERT_TRUE(p.object && g.object) << err.Joined();
  const Kprj_ProjectionMethods *m = p.object->methods;
  // Objects share one table per kind: the lookup by title returns the very pointer that the object
  // holds.
  ASSERT_EQ(m, MapProjectionFunctionsFromTitle(KTXT_T("PE")));
  Kprj_Point point{1, 2};
  double h = 0;
  // The engine kind works in two dimensions only. Both 3D calls have to report that instead of
  // quietly ignoring the heights.
  kprj_MapProjectionApply3D(&point, &h, p.object, &point, &h, 1, &err);
  EXPECT_TRUE(err.Has("peProjectionApply3D 16625 Unimplemented")) << err.Joined();
  kprj_MapProjectionApplyInverse3D(&point, &h, p.object, &point, &h, 1, &err);
  EXPECT_TRUE(err.Has("peProjectionApplyInverse3D 16608 Unimplemented")) << err.Joined();
  // Between different datums the engine kind cannot transform; between
  // the same datum and meridian there is nothing to do.
  PEObject nad27(Predefined(4267), err);
  ASSERT_TRUE(nad27.object) << err.Joined();
  // The function expects two geographic systems, so the one inside the projected system is fetched
  // first. The two calls after this pass a projected system and a null; they get the same report
  // as differing datums do.
  m->gcsTransform(kprj_MapProjectionGCSRGet(p.object, kprj_KindNamePE), nad27.object->kindObject, 1, &point, &err);
  EXPECT_EQ(err.Joined(), "peGCSTransform 16943 Cannot do a pe based geographic transformation yet\n");
  m->gcsTransform(p.object->kindObject, nad27.object->kindObject, 1, &point, &err);
  EXPECT_EQ(err.Joined(), "peGCSTransform 16943 Cannot do a pe based geographic transformation yet\n");
  m->gcsTransform(nullptr, g.object->kindObject, 1, &point, &err);
  EXPECT_EQ(err.Joined(), "peGCSTransform 16943 Cannot do a pe based geographic transformation yet\n");
  // UTM zone 32 and 4326 share datum and meridian, so there is nothing to transform: no report,
  // and the point stays at 1, 2.
  m->gcsTransform(kprj_MapProjectionGCSRGet(p.object, kprj_KindNamePE), g.object->kindObject, 1, &point, &err);
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_EQ(point.x, 1);
  EXPECT_EQ(point.y, 2);
  // This operation gives 0 even for a handle compared with itself. Equality is asked through
  // kprj_MapProjectionEqual, which gives 1 for the copy below.
  EXPECT_EQ(m->equal2(p.object->kindObject, p.object->kindObject, 0), 0);

  TextKeeper pn{kprj_MapProjectionName(p.object)}, gn{kprj_MapProjectionName(g.object)};
  EXPECT_EQ(pn.Get(), "WGS_1984_UTM_Zone_32N");
  EXPECT_EQ(gn.Get(), "GCS_WGS_1984");
  // A null handle gets a text as well, so a caller can print the name without testing for null
  // first.
  TextKeeper unknown{m->name(nullptr)};
  EXPECT_EQ(unknown.Get(), "Unknown");

  Object copy(kprj_ProjectionCopy(p.object, nullptr, &err));
  ASSERT_TRUE(copy) << err.Joined();
  // The copy has an engine handle of its own. Sharing one would make the two objects free it
  // twice.
  EXPECT_NE(copy->kindObject, p.object->kindObject);
  EXPECT_EQ(kprj_MapProjectionEqual(copy, p.object, &err), 1);
  EXPECT_EQ(kprj_MapProjectionEqual(g.object, p.object, &err), 0);
  EXPECT_EQ(kprj_MapProjectionPCSRGet(p.object, kprj_KindNamePE), p.object->kindObject);
  // Only a projected object has a projected system. For a geographic object the geographic system
  // is the object's own handle, while for a projected one it is the part inside, which is compared
  // by value.
  EXPECT_EQ(kprj_MapProjectionPCSRGet(g.object, kprj_KindNamePE), nullptr);
  const Kawp_Word geogcs = reinterpret_cast<Kawp_Word>(kprj_MapProjectionGCSRGet(p.object, kprj_KindNamePE));
  ASSERT_NE(geogcs, 0);
  EXPECT_EQ(kawp_PE_pe_coordsys_eq(geogcs, g.System()), 1);
  EXPECT_EQ(kprj_MapProjectionGCSRGet(g.object, kprj_KindNamePE), g.object->kindObject);
}

TEST(PEKind, ConversionsBetweenTheKinds) {
  ReportHolder err;
  PEObject p(Predefined(32632), err);
  ASSERT_TRUE(p.object) << err.Joined();
  const Kprj_ProjectionMethods *m = p.object->methods;
  // Asks whether the conversion exists without carrying it out; p is still of the engine kind
  // afterwards.
  EXPECT_EQ(kprj_MapProjectionConvertPossible(p.object, kprj_KindNameNative), 1);
  EXPECT_EQ(kprj_MapProjectionConvertPossible(p.object, KTXT_T("Other")), 0);
  // To "PE": a clone.
  const Kawp_Word clone = reinterpret_cast<Kawp_Word>(m->convert(p.object->kindObject, kprj_KindNamePE));
  ASSERT_NE(clone, 0);
  // The clone is a separate handle that the caller owns, which is why it is deleted by hand below.
  // p.System() would not be.
  EXPECT_NE(clone, p.System());
  EXPECT_EQ(kawp_PE_pe_coordsys_eq(clone, p.System()), 1);
  kawp_PE_pe_coordsys_del(clone);
  // To another kind: nothing.
  EXPECT_EQ(m->convert(p.object->kindObject, KTXT_T("Other")), nullptr);
  // To the native kind: UTM zone 32 north.
  Object native(kprj_ProjectionCopy(p.object, nullptr, &err));
  // Converting changes the object in place. It is done on a copy so that p remains as the
  // reference for the way back.
  ASSERT_EQ(kprj_MapProjectionConvert(native, kprj_KindNameNative), 1);
  const auto *params = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(native, kprj_KindNameNative));
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->proNumber, 1);
  EXPECT_EQ(params->proZone, 32);
  // And back to "PE": the native kind's operation 9 gives an equal system.
  ASSERT_EQ(kprj_MapProjectionConvert(native, kprj_KindNamePE), 1);
  EXPECT_EQ(Str(native->kindName), "PE");
  // Equality is by value: the system has been rebuilt from number 1 and zone 32, so the handles
  // differ.
  EXPECT_EQ(kprj_MapProjectionEqual(native, p.object, &err), 1)
      << Engine(kawp_PE_pe_coordsys_clone(reinterpret_cast<Kawp_Word>(native->kindObject))).Text();
}

TEST(PEKind, ConvertWithUnitsOnlyWhenTheRoundTripIsExact) {
  ReportHolder err;
  // A native UTM object converts to "PE" and back to an equal record.
  Params utm(KPRJ_INTERNAL, 1, {0, 0, 0, 1}, kprj_projection_test::kWgsA, kprj_projection_test::kWgsB);
  utm.Spheroid("WGS 84").Datum("WGS 84").Zone(32);
  Object native(kprj_ProjectionInit(nullptr, utm.p, &err));
  ASSERT_TRUE(native) << err.Joined();
  // Unlike the plain conversion, this one goes through only if converting back gives the same
  // system. UTM on WGS 84 has an exact counterpart in both kinds, so both directions return 1.
  ASSERT_EQ(kprj_MapProjectionConvertWithUnits(native, kprj_KindNamePE, nullptr), 1);
  EXPECT_EQ(Str(native->kindName), "PE");
  ASSERT_EQ(kprj_MapProjectionConvertWithUnits(native, kprj_KindNameNative, nullptr), 1);
  EXPECT_EQ(Str(native->kindName), "Kprj_ProParameters");
  // A system whose native form is not the same system (a geographic
  // system in grads comes back moved to degrees... here: a projected one
  // off Greenwich has no native form) stays as it was.
  PEObject paris(Predefined(27572), err);
  ASSERT_TRUE(paris.object) << err.Joined();
  // A refusal gives 0 and must leave the object usable, so its kind is checked to be the old one.
  EXPECT_EQ(kprj_MapProjectionConvertWithUnits(paris.object, kprj_KindNameNative, nullptr), 0);
  EXPECT_EQ(Str(paris.object->kindName), "PE");
}

TEST(PEKind, ProjectionInitWithAnEngineStringGivesAnEngineObject) {
  ReportHolder err;
  Params p(KPRJ_INTERNAL, 1, {0, 0, 0, 1});
  // The record also says UTM through its number 1, but no zone is set. The name ending in 33N
  // shows that the engine string decides, not the number beside it.
  p.ExeName(Predefined(32633));
  Object object(kprj_ProjectionInit(nullptr, p.p, &err));
  ASSERT_TRUE(object) << err.Joined();
  EXPECT_EQ(Str(object->kindName), "PE");
  TextKeeper name{kprj_MapProjectionName(object)};
  EXPECT_EQ(name.Get(), "WGS_1984_UTM_Zone_33N");
}

// The self-describing forms: the 842 record and the split form of a "PE"
// object come back as an equal "PE" object; the kind's own record is the
// engine string under the "PE_COORDSYS" design.
TEST(PEKind, SelfDescribingFormsRoundTrip) {
  ReportHolder err;
  PEObject p(Predefined(32632), err);
  ASSERT_TRUE(p.object) << err.Joined();
  void *record = nullptr;
  KMIF_DESIGN *design = nullptr;
  // The call gives out both a record and the design that describes it. Each belongs to the caller.
  kprj_ProjectionConvertToMIFable(p.object, &record, &design, &err);
  ASSERT_FALSE(err) << err.Joined();
  ASSERT_NE(design, nullptr);
  EXPECT_EQ(Str(design->name), "Kprj_MapProjection842");
  Object back(kprj_ProjectionConvertFromMIFable(record, design, &err));
  ASSERT_TRUE(back) << err.Joined();
  EXPECT_EQ(Str(back->kindName), "PE");
  EXPECT_EQ(kprj_MapProjectionEqual(back, p.object, &err), 1);
  // The record goes first, because freeing it needs the design to know its layout. Destroying the
  // design before it would leave nothing to walk the record with.
  kmif_ObjectFree(&record, design, nullptr);
  kmif_DesignDestroy(design);

  // The kind's own record.
  void *data = nullptr, *own = nullptr;
  // These are the methods that the 842 record relies on for its inner part. They return 0 on
  // success and -1 on refusal, and hand out the design as a plain pointer, hence the casts.
  ASSERT_EQ(p.object->methods->convertToMIFable(p.object->kindObject, &data, &own), 0);
  const auto *text = static_cast<const Kmif_String *>(data);
  EXPECT_EQ(Str(static_cast<KMIF_DESIGN *>(own)->name), "PE_COORDSYS");
  EXPECT_EQ(Str(text->string), Predefined(32632));
  // The count includes the terminating zero, so it is one more than the length of the text.
  EXPECT_EQ(text->count, Predefined(32632).size() + 1);
  void *made = nullptr;
  ASSERT_EQ(p.object->methods->convertFromMIFable(&made, data, own), 0);
  EXPECT_EQ(kawp_PE_pe_coordsys_eq(reinterpret_cast<Kawp_Word>(made), p.System()), 1);
  // The handle made from the record is new and is released through the kind's own method, which
  // knows what a plain pointer of this kind is.
  p.object->methods->freeObject(made);
  kmif_ObjectFree(&data, static_cast<KMIF_DESIGN *>(own), nullptr);
  kmif_DesignDestroy(static_cast<KMIF_DESIGN *>(own));
  // Another design is refused.
  PrintedReports printed;
  KMIF_DESIGN *other = Kprj_MapProjection842_Design(nullptr);
  EXPECT_EQ(p.object->methods->convertFromMIFable(&made, data, other), -1);
  // Before this call made still held the handle that was freed above. Null therefore proves that a
  // refusal clears the output rather than leaving it alone.
  EXPECT_EQ(made, nullptr);
  EXPECT_NE(printed.Joined().find("Unrecognized design name"), std::string::npos);
}

// One projection for both kinds. Angles in values are in radians, but lon0 and lat0, the centre of
// the test grid, are in degrees and converted where the grid is made.
struct ProjectCase {
  const char *what;
  int32_t number, zone;
  std::vector<double> values;
  const char *spheroid, *datum;
  double a, b, lon0, lat0;
};

// kprj_Project from geographic to a native projection and to the same
// system converted to "PE" gives the same points.
TEST(PEKind, EngineObjectsProjectAsTheNativeOnes) {
  // Semi-axes in metres: ga and gb for the GRS 1980 rows, ca and cb for the Clarke 1866 row.
  const double ga = 6378137, gb = 6356752.314140356, ca = 6378206.4, cb = 6356583.8;
  const std::vector<ProjectCase> cases = {
      {"UTM",
       1,
       17,
       {0, 0, 0, 1},
       "WGS 84",
       "WGS 84",
       kprj_projection_test::kWgsA,
       kprj_projection_test::kWgsB,
       -81,
       35},
      {"State Plane, Lambert, NAD27", 2, 4701, {1}, "Clarke 1866", "NAD27", ca, cb, -80, 39},
      {"Lambert",
       4,
       0,
       {0, 0, 33 * kDeg, 45 * kDeg, -97 * kDeg, 40 * kDeg, 100, 200},
       "GRS 1980",
       "NAD83",
       ga,
       gb,
       -97,
       40},
      {"Albers",
       3,
       0,
       {0, 0, 29.5 * kDeg, 45.5 * kDeg, -96 * kDeg, 23 * kDeg, 1000, 2000},
       "GRS 1980",
       "NAD83",
       ga,
       gb,
       -96,
       35},
      {"transverse Mercator",
       9,
       0,
       {0, 0, 0.9999, 0, 10 * kDeg, 5 * kDeg, 100000, 200000},
       "WGS 84",
       "WGS 84",
       kprj_projection_test::kWgsA,
       kprj_projection_test::kWgsB,
       10,
       5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ReportHolder err;
    std::vector<double> values = c.values;
    // The rows list just their leading values. The record needs all 15, and the rest must be 0.
    values.resize(15, 0.0);
    Params params(KPRJ_INTERNAL, c.number, values, c.a, c.b);
    // State Plane zones are passed with a minus sign, so 4701 goes in as -4701. The other rows
    // keep their zone, which is 0 where the projection has none.
    params.Spheroid(c.spheroid).Datum(c.datum).Zone(c.number == 2 ? -c.zone : c.zone);
    // The source system has the same spheroid and datum as the projection. No datum shift enters
    // the result, so only the projection formulas are compared.
    Params geographicParams(KPRJ_INTERNAL, 0, std::vector<double>(15, 0.0), c.a, c.b);
    geographicParams.Spheroid(c.spheroid).Datum(c.datum);
    Object native(kprj_ProjectionInit(nullptr, params.p, &err));
    ASSERT_TRUE(native) << err.Joined();
    // The engine object is made from a copy of the native one, not from parameters of its own. A
    // mistake in translating the parameters thus shows up as a difference in the points.
    Object engine(kprj_ProjectionCopy(native, nullptr, &err));
    ASSERT_EQ(kprj_MapProjectionConvert(engine, kprj_KindNamePE), 1);
    Object geographic(kprj_ProjectionInit(nullptr, geographicParams.p, &err));
    ASSERT_TRUE(geographic) << err.Joined();
    Object geographicPE(kprj_ProjectionCopy(geographic, nullptr, &err));
    ASSERT_EQ(kprj_MapProjectionConvert(geographicPE, kprj_KindNamePE), 1);
    std::vector<Kprj_Point> grid;
    // Five by five points one degree apart, up to two degrees on each side of the centre. Points
    // on both sides reveal a wrong sign that the centre alone would hide.
    for (int i = -2; i <= 2; ++i)
      for (int j = -2; j <= 2; ++j) grid.push_back({(c.lon0 + 1.0 * i) * kDeg, (c.lat0 + 1.0 * j) * kDeg});
    const int32_t n = static_cast<int32_t>(grid.size());
    std::vector<Kprj_Point> ours(grid.size()), theirs(grid.size());
    kprj_Project(grid.data(), geographic, ours.data(), native, n, &err);
    ASSERT_FALSE(err) << err.Joined();
    // Source and target are both of the engine kind here and both native in the call above, so the
    // two runs share just the input points.
    kprj_Project(grid.data(), geographicPE, theirs.data(), engine, n, &err);
    ASSERT_FALSE(err) << err.Joined();
    for (int32_t k = 0; k < n; ++k) {
      // The results are in metres, so the two kinds may differ by a millimetre.
      EXPECT_NEAR(theirs[k].x, ours[k].x, 1e-3) << k;
      EXPECT_NEAR(theirs[k].y, ours[k].y, 1e-3) << k;
    }
  }
}

TEST(PEStrings, ObjectsUnitsAndParameterRecords) {
  PrintedReports printed;
  ReportHolder err;
  // Without a units out-parameter.
  Kprj_MapProjectionEx *made = nullptr;
  // The units output is optional; the output for the object is not, as the failure with number
  // 17024 below shows.
  kprj_MapProjectionFromPEString(T(Predefined(32632)).c_str(), &made, nullptr, &err);
  Object plain(made);
  ASSERT_TRUE(plain) << err.Joined();
  // A unit the translation table does not know: the unit's engine string.
  const std::string odd =
      "PROJCS[\"Odd\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
      "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
      "PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",9.0],"
      "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Odd_Unit\",0.25]]";
  PEObject oddObject(odd, err);
  ASSERT_TRUE(oddObject.object) << err.Joined();
  // The unit's own string keeps the factor 0.25, which a bare name unknown to the table would
  // lose.
  EXPECT_EQ(oddObject.units.Get(), "UNIT[\"Odd_Unit\",0.25]");
  // Failures.
  kprj_MapProjectionFromPEString(KTXT_T("PROJCS[nonsense"), &made, nullptr, &err);
  EXPECT_EQ(err.Joined(), "kprj_MapProjectionInitFromPEString 17028 KAWP_FCLL_PE(pe_coordsys_from_string) failed\n");
  kprj_MapProjectionFromPEString(KTXT_T("x"), nullptr, nullptr, &err);
  EXPECT_EQ(err.Joined(), "kprj_MapProjectionInitFromPEString 17024 Args\n");

  // Back to strings, in other units.
  TextKeeper text;
  kprj_MapProjectionToPEString(&text.t, plain, KTXT_T("feet"), &err);
  ASSERT_FALSE(err) << err.Joined();
  ASSERT_NE(text.t, nullptr);
  // The text is parsed again and its unit read, so the check does not depend on how the engine
  // formats numbers.
  Engine inFeet(kawp_PE_pe_coordsys_from_string(text.t));
  ASSERT_NE(inFeet.w, 0) << text.Get();
  // The factor has been written to text and read back, so the tolerance is wider than where the
  // unit is asked directly.
  EXPECT_NEAR(kawp_PE_pe_unit_factor(kawp_PE_pe_projcs_unit(inFeet.w)), 0.3048, 1e-9) << text.Get();
  kprj_MapProjectionToPEString(nullptr, plain, nullptr, &err);
  EXPECT_EQ(err.Joined(), "kprj_MapProjectionInitFromPEString 17096 Args\n");

  // Parameter records from and to strings.
  TextKeeper units;
  // The caller owns the returned record and frees it below through its address. The units come
  // back as a toolkit name here, because the table knows the metre.
  Kprj_ProParameters *p = kprj_ProParametersFromPEString(T(Predefined(32632)).c_str(), &units.t, &err);
  ASSERT_NE(p, nullptr) << err.Joined();
  EXPECT_EQ(p->proNumber, 1);
  EXPECT_EQ(p->proZone, 32);
  EXPECT_EQ(units.Get(), "meters");
  TextKeeper again;
  // No units are given, so the system is written in its own metres and can equal the original.
  kprj_ProParametersToPEString(&again.t, p, nullptr, &err);
  ASSERT_FALSE(err) << err.Joined();
  Engine back(kawp_PE_pe_coordsys_from_string(again.t)), original(FromText(Predefined(32632)));
  EXPECT_EQ(kawp_PE_pe_coordsys_eq(back.w, original.w), 1) << again.Get();
  kprj_ProParametersFree(&p);
  // Both failures give a null record and a report, the first for a missing string and the second
  // for one that the engine cannot parse.
  EXPECT_EQ(kprj_ProParametersFromPEString(nullptr, nullptr, &err), nullptr);
  EXPECT_NE(err.Joined().find("17193 Invalid argument"), std::string::npos) << err.Joined();
  EXPECT_EQ(kprj_ProParametersFromPEString(KTXT_T("GEOGCS["), nullptr, &err), nullptr);
  EXPECT_NE(err.Joined().find("17196 pe_coordsys_from_string failed"), std::string::npos) << err.Joined();
}

TEST(PEStrings, ANativeObjectWithoutAnEngineFormGivesNoStringAndNoReport) {
  PrintedReports printed;
  ReportHolder err;
  // Number 53 (anchored local frame) has no engine form.
  Params anchored(KPRJ_INTERNAL, 53, kprj_projection_test::Anchor(10, 50, 100, 0.1));
  anchored.Spheroid("WGS 84").Datum("WGS 84");
  Object object(kprj_ProjectionInit(nullptr, anchored.p, &err));
  ASSERT_TRUE(object) << err.Joined();
  // The output starts with a text so that a call which does not touch it can be told from one that
  // sets it to null.
  TextKeeper text{kstr_Duplicate(KTXT_T("left"))};
  Ktxt_TChar *old = text.t;
  kprj_MapProjectionToPEString(&text.t, object, nullptr, &err);
  // Having no engine form is an ordinary answer and not an error: nothing is reported, and the
  // null text is the only sign.
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_EQ(text.t, nullptr);
  // The function overwrote the pointer without freeing what it pointed to. The text is therefore
  // still the caller's and is freed through the kept copy.
  kmsc_HeapFree(old);
}

TEST(PEStrings, CompoundStringsWithElevationInfos) {
  // The compound text as the engine writes it: UTM 32 north with a
  // vertical system on the WGS 84 ellipsoid, positive down.
  const Kawp_Word h = FromText(Predefined(32632));
  // Direction -1 makes the vertical system count downwards. It has to arrive as the depth type in
  // the elevation info checked below.
  const Kawp_Word v = kawp_PE_pe_vertcs_from_string(
      T("VERTCS[\"Test_Vertical\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
        "PARAMETER[\"Vertical_Shift\",0.0],PARAMETER[\"Direction\",-1.0],UNIT[\"Meter\",1.0]]")
          .c_str());
  ASSERT_NE(v, 0);
  Engine compound(kawp_PE_pe_hvcoordsys_new(h, v));
  ASSERT_NE(compound.w, 0);
  const std::string text = compound.Text();
  Kprj_MapProjectionEx *projection = nullptr;
  Kprj_ElevationInfo *info = nullptr;
  Ktxt_TChar *units = nullptr;
  // One string yields three results: the projection from the horizontal part, the elevation info
  // from the vertical part, and the units text. There is no report argument, so success is seen
  // from the outputs.
  kprj_MapProjectionElevationInfoFromPEString(T(text).c_str(), &projection, &info, &units);
  Object object(projection);
  TextKeeper u{units};
  ASSERT_TRUE(object) << text;
  // The projection is asked for as a native record, and UTM zone 32 must be recognised inside the
  // compound text as it is in a plain one.
  const auto *p = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(object, kprj_KindNameNative));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->proNumber, 1);
  EXPECT_EQ(p->proZone, 32);
  EXPECT_EQ(u.Get(), "meters");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->elevationType, KPRJ_ELEVATION_TYPE_DEPTH);
  kprj_ElevationInfoFree(&info);
  // A string that is no compound system leaves the outputs, silently.
  PrintedReports printed;
  // An address that is only compared, never followed. A null would not do, since a call that
  // clears the output would look the same as one that leaves it.
  Kprj_MapProjectionEx *const marker = reinterpret_cast<Kprj_MapProjectionEx *>(0x10);
  projection = marker;
  kprj_MapProjectionElevationInfoFromPEString(KTXT_T("COMPD_CS[nonsense"), &projection, &info, &units);
  EXPECT_EQ(projection, marker);
  EXPECT_EQ(info, nullptr);
  EXPECT_TRUE(printed.Lines().empty()) << printed.Joined();
}

TEST(PECache, CopiesPerKindBoundAndThreads) {
  using ostra::kprj::CachingPEProjectionConverter;
  const std::string text = Predefined(32632);
  // Every run makes its own converter, so the counts start at 0 and do not depend on what other
  // tests have parsed.
  auto run = [&] {
    CachingPEProjectionConverter converter;
    LegacyHelperTemplate<Kprj_MapProjectionEx> a, b, c;
    KprjText ua, ub, uc;
    converter.ToMapProjection(T(text).c_str(), a, ua, kprj_KindNamePE);
    converter.ToMapProjection(T(text).c_str(), b, ub, kprj_KindNamePE);
    // The second request is served from the cache, so the string has been parsed once for two
    // results.
    EXPECT_EQ(converter.Parses(), 1u);
    ASSERT_TRUE(a && b);
    // Each caller gets its own copy. If both held the cached object, changing or freeing one would
    // damage the other and the cache.
    EXPECT_NE(static_cast<Kprj_MapProjectionEx *>(a), static_cast<Kprj_MapProjectionEx *>(b));
    Kerr_ErrorReport *err = nullptr;
    EXPECT_EQ(kprj_MapProjectionEqual(a, b, &err), 1);
    EXPECT_EQ(Str(ua), Str(ub));
    converter.ToMapProjection(T(text).c_str(), c, uc, kprj_KindNameNative);
    // The kind is part of the key. The same text for another kind is parsed again and kept as a
    // second entry beside the first.
    EXPECT_EQ(converter.Parses(), 2u);
    EXPECT_EQ(Str(c->kindName), "Kprj_ProParameters");
    EXPECT_EQ(converter.Size(), 2u);
  };
  run();
  std::thread other(run);
  // The thread uses run and text by reference, so it must end before they go out of scope.
  other.join();
  // Threads have their own converters.
  LegacyHelperTemplate<Kprj_MapProjectionEx> h;
  KprjText u;
  // The free function goes through the converter of the calling thread, which therefore holds at
  // least this entry afterwards. It may hold more from earlier calls, hence the check for 1 or
  // more.
  ostra::kprj::MapProjectionFromPEString(T(text).c_str(), h, u, kprj_KindNamePE);
  const size_t mine = CachingPEProjectionConverter::ForThisThread().Size();
  // A new thread starts with an empty converter although this one's is filled. Because nothing is
  // shared, a lookup needs no lock.
  std::thread([&] { EXPECT_EQ(CachingPEProjectionConverter::ForThisThread().Size(), 0u); }).join();
  EXPECT_GE(mine, 1u);
  // A failure throws and leaves the holder and text empty.
  EXPECT_THROW(ostra::kprj::MapProjectionFromPEString(KTXT_T("nonsense"), h, u, kprj_KindNamePE), KerrException);
  // h held a projection from the call above, so this shows that a failure clears the old result
  // and does not leave it to be taken for the new one.
  EXPECT_FALSE(h);
}

TEST(PECache, TheBoundDropsTheLeastRecentlyUsed) {
  using ostra::kprj::CachingPEProjectionConverter;
  CachingPEProjectionConverter converter;
  const std::string base = Predefined(4326);
  LegacyHelperTemplate<Kprj_MapProjectionEx> h;
  KprjText u;
  // Distinct keys of one system: the kind name part differs.
  const size_t total = CachingPEProjectionConverter::Capacity + 5;
  for (size_t i = 0; i < total; ++i) {
    converter.ToMapProjection(T(base).c_str(), h, u, T("kind" + std::to_string(i)).c_str());
    // Key 0 has just been put in by the line above, so the first round needs no further use of it.
    if (i == 0) continue;
    // Key 0 is used again each time, so it stays.
    converter.ToMapProjection(T(base).c_str(), h, u, KTXT_T("kind0"));
  }
  EXPECT_EQ(converter.Size(), CachingPEProjectionConverter::Capacity);
  const size_t parses = converter.Parses();
  // Every key was parsed once, when it was new. The repeated requests for kind0 added nothing, so
  // it was never dropped in between.
  EXPECT_EQ(parses, total);
  converter.ToMapProjection(T(base).c_str(), h, u, KTXT_T("kind0"));
  EXPECT_EQ(converter.Parses(), parses);
  // With kind0 always fresh, the five oldest others, kind1 to kind5, were pushed out. Asking for
  // kind1 must parse again; had the cache dropped by age of entry alone, kind0 would have gone
  // first.
  converter.ToMapProjection(T(base).c_str(), h, u, KTXT_T("kind1"));  // dropped first
  EXPECT_EQ(converter.Parses(), parses + 1);
}

}  // namespace
