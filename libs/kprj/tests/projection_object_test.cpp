// Map projection objects and the native kind: building from parameters,
// the dispatch refusals, copying, quitting and freeing, equality and names,
// conversion to a kind, projection pairs, and the native operations.
#include "kprj/kprj_datumshift.h"
#include "kprj_projection_test_support.h"

#include "kstr.h"

using namespace kprj_projection_test;

namespace {

// ---- Hand-made kinds and records that count what runs ----

int g_equalCalls = 0;
int g_quitCalls = 0;

int32_t CountingEqual(void *, void *) {
  ++g_equalCalls;
  return 1;
}
void *FailingCopy(void *) { return nullptr; }
void NoFree(void *) {}

// A table whose only operations are an equality that counts and a free
// that does nothing, under the engine kind's name.
constexpr Kprj_ProjectionMethods kCountingMethods = [] {
  Kprj_ProjectionMethods m{};
  m.equal = &CountingEqual;
  m.freeObject = &NoFree;
  return m;
}();
constexpr Kprj_ProjectionMethods kFailingCopyMethods = [] {
  Kprj_ProjectionMethods m{};
  m.copy = &FailingCopy;
  m.freeObject = &NoFree;
  return m;
}();

int g_dummy = 0;
Kprj_MapProjectionEx FakeObject(const Kprj_ProjectionMethods *methods, const Ktxt_TChar *kind) {
  Kprj_MapProjectionEx o{};
  o.methods = methods;
  o.kindName = kind;
  o.kindObject = o.projection = &g_dummy;
  return o;
}

void FailingQuit(void *, Kerr_ErrorReport **err) {
  ++g_quitCalls;
  *err = kerr_CreateErrorReport(KTXT_T("testQuit"), 7, 2, nullptr, KTXT_T("%s"), KTXT_T("quit refused"));
}

// A native object over an anchored record whose quit function fails.
Kprj_MapProjectionEx *QuittingObject() {
  Params params(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0));
  Kprj_MapProjection *record = kprj_AnchoredLSRInit(nullptr, params.p, nullptr);
  record->quit = &FailingQuit;
  return kprj_ProjectionInitInternal(kprj_KindNameNative, record, nullptr);
}

class ProjectionObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_equalCalls = 0;
    g_quitCalls = 0;
  }
  PrintedReports printed;  // keeps printed reports out of the test output
};

}  // namespace

TEST_F(ProjectionObjectTest, BuildsByTypeNumberAndEngineText){struct Case{const char * what;
int32_t type, number;
int exeName;  // 0 none, 1 a lone terminator, 2 text
int32_t count;
std::vector<std::string> report;  // empty: a native object is built
}
cases[] = {
  {"anchored, no engine text", 0, 53, 0, 8, {}},
  {"anchored, lone terminator", 0, 53, 1, 8, {}},
  {"geographic", 0, 0, 0, 0, {}},
  {"engine text", 0, 53, 2, 8, {"kprj_ProjectionInit 1602 pe_coordsys_from_string failed"}},
  {"number 72",
   0,
   72,
   0,
   8,
   {"kprj_ProjectionInit 1612 kprj_ProjectionPre842Init failed",
    "kprj_ProjectionPre842Init 1 Invalid projection number"}},
  {"number -1",
   0,
   -1,
   0,
   8,
   {"kprj_ProjectionInit 1612 kprj_ProjectionPre842Init failed",
    "kprj_ProjectionPre842Init 1 Invalid projection number"}},
  {"engine-served number on a spheroid the engine bridge cannot translate",
   0,
   34,
   0,
   8,
   {"kprj_ProjectionInit 1612 kprj_ProjectionPre842Init failed",
    "kprj_ProjectionPre842Init 2 Error returned from projection initialization",
    "kprj_PEAdditionalInit 113 No translation for spheroid/datum"}},
  {"too few parameters",
   0,
   53,
   0,
   7,
   {"kprj_ProjectionInit 1612 kprj_ProjectionPre842Init failed",
    "kprj_ProjectionPre842Init 2 Error returned from projection initialization",
    "kprj_AnchoredLSRInit 2 Insufficient projection parameters"}},
  {"external",
   1,
   0,
   2,
   8,
   {"kprj_ProjectionInit 1612 kprj_ProjectionPre842Init failed",
    "kprj_ProjectionPre842Init 3 Error returned from external projection initialization",
    "kprj_ExternalInit 307 Unable to find executable GEOGCS[\"GCS_WGS_1984\"] or dll GEOGCS[\"GCS_WGS_1984\"].so",
#if KPRJ_TEXT_WIDE
    "kprj_ExternalInit 307 External projections are not enabled: TLX_EXTERNAL_PROJECTIONS_PATH is not set"}},
#else
    "kprj_ExternalInit 307 External projections are not enabled: OSTRA_EXTERNAL_PROJECTIONS_PATH is not set"}},
#endif
  {"type 2",
   2,
   53,
   0,
   8,
   {"kprj_ProjectionInit 1612 kprj_ProjectionPre842Init failed",
    "kprj_ProjectionPre842Init 4 Invalid projection type"}},
};
for (const Case &c : cases) {
  SCOPED_TRACE(c.what);
  std::vector<double> values = Anchor(10, 50, 0, 0);
  values.resize(static_cast<size_t>(c.count));
  Params params(c.type, c.number, values);
  if (c.exeName == 1) {
    kprj_CharStrFree(&params.p->proExeName);
    params.p->proExeName.count = 1;
    params.p->proExeName.data = static_cast<Ktxt_TChar *>(kmsc_HeapMalloc(sizeof(Ktxt_TChar)));
  } else if (c.exeName == 2) {
    params.ExeName("GEOGCS[\"GCS_WGS_1984\"]");
  }
  ReportHolder err;
  Object object(Build(params, err));
  EXPECT_EQ(err.Lines(), c.report);
  if (!c.report.empty()) {
    EXPECT_EQ(object.GetData(), nullptr);
    continue;
  }
  ASSERT_NE(object.GetData(), nullptr);
  EXPECT_EQ(object->kindName, kprj_KindNameNative);
  EXPECT_EQ(object->projection, object->kindObject);
  EXPECT_EQ(object->apply, object->methods->apply);
  EXPECT_EQ(object->applyInverse, object->methods->applyInverse);
  // The object holds its own copy of the parameters.
  EXPECT_NE(kprj_MapProjectionCSRGet(object, kprj_KindNameNative), params.p);
}
ReportHolder err;
EXPECT_EQ(kprj_ProjectionInit(nullptr, nullptr, &err), nullptr);
EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_ProjectionInit 1577 Args"});
}

TEST_F(ProjectionObjectTest, IgnoredEngineTextIsAWarningAndTheRecordIsBuilt) {
  Params params(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0));
  params.ExeName("PROJCS[\"ignored\"]");
  ReportHolder err;
  RecordKeeper record{kprj_ProjectionPre842Init(nullptr, params.p, &err)};
  ASSERT_NE(record.r, nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(printed.Lines(), std::vector<std::string>{"1 proExeName.data will be ignored"});
}

TEST_F(ProjectionObjectTest, CopyReplacesTheOldTargetOnlyOnSuccess) {
  Params first(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0));
  Params second(KPRJ_INTERNAL, 53, Anchor(-70, -30, 100, 0.5));
  ReportHolder err;
  Object source(Build(first, err));
  Object other(Build(second, err));
  ASSERT_TRUE(source && other);

  Object copy(kprj_ProjectionCopy(source, nullptr, &err));
  ASSERT_TRUE(copy);
  EXPECT_FALSE(err);
  EXPECT_NE(copy.GetData(), source.GetData());
  EXPECT_NE(copy->kindObject, source->kindObject);
  EXPECT_EQ(kprj_MapProjectionEqual(copy, source, &err), 1);
  EXPECT_EQ(kprj_MapProjectionEqual(copy, other, &err), 0);

  // Over an old target: the old one is freed (AddressSanitizer would see a
  // leak otherwise) and the copy returned.
  Kprj_MapProjectionEx *old = kprj_ProjectionCopy(other, nullptr, &err);
  Object replaced(kprj_ProjectionCopy(source, old, &err));
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_MapProjectionEqual(replaced, source, &err), 1);

  struct Failure {
    const char *what;
    Kprj_MapProjectionEx source;
    bool nullSource;
    std::string report;
  } failures[] = {
      {"null source", {}, true, "kprj_ProjectionCopy 1786 Args"},
      {"no copy operation", FakeObject(&kCountingMethods, KTXT_T("Mine")), false,
       "kprj_ProjectionCopy 1790 ProjectionCopy not implemented by Mine"},
      {"copy fails", FakeObject(&kFailingCopyMethods, KTXT_T("Mine")), false,
       "kprj_ProjectionCopy 1794 ProjectionCopy failed"},
  };
  for (Failure &f : failures) {
    SCOPED_TRACE(f.what);
    Kprj_MapProjectionEx *kept = copy.GetData();
    EXPECT_EQ(kprj_ProjectionCopy(f.nullSource ? nullptr : &f.source, kept, &err), kept);
    EXPECT_EQ(err.Lines(), std::vector<std::string>{f.report});
    EXPECT_EQ(kprj_MapProjectionEqual(copy, source, &err), 1);
  }
}

TEST_F(ProjectionObjectTest, EqualityNamesAndConversion) {
  Params params(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0));
  params.Name("Local frame");
  ReportHolder err;
  Object object(Build(params, err));
  ASSERT_TRUE(object);
  Kprj_MapProjectionEx engine = FakeObject(&kCountingMethods, kprj_KindNamePE);

  EXPECT_EQ(kprj_MapProjectionEqual(nullptr, nullptr, &err), 1);
  EXPECT_EQ(kprj_MapProjectionEqual(object, object, &err), 1);
  EXPECT_EQ(kprj_MapProjectionEqual(object, nullptr, &err), 0);
  EXPECT_EQ(kprj_MapProjectionEqual(object, &engine, &err), 0);
  EXPECT_EQ(kprj_MapProjectionEqual(&engine, object, &err), 0);
  EXPECT_EQ(g_equalCalls, 0);
  EXPECT_FALSE(err);
  // The same kind by text, not by pointer, reaches the operation.
  Kprj_MapProjectionEx engineToo = FakeObject(&kCountingMethods, KTXT_T("PE"));
  EXPECT_EQ(kprj_MapProjectionEqual(&engine, &engineToo, &err), 1);
  EXPECT_EQ(g_equalCalls, 1);

  TextKeeper name{kprj_MapProjectionName(object)}, unknown{kprj_MapProjectionName(nullptr)};
  EXPECT_EQ(name.Get(), "Local frame");
  EXPECT_EQ(unknown.Get(), "Unknown");

  void *before = object->kindObject;
  EXPECT_EQ(kprj_MapProjectionConvert(object, KTXT_T("Kprj_ProParameters")), 1);
  EXPECT_EQ(kprj_MapProjectionConvert(object, KTXT_T("Elsewhere")), 0);
  EXPECT_EQ(kprj_MapProjectionConvert(nullptr, kprj_KindNamePE), 0);
  EXPECT_EQ(kprj_MapProjectionConvertPossible(object, kprj_KindNamePE), 1);
  EXPECT_EQ(kprj_MapProjectionConvertPossible(object, KTXT_T("Elsewhere")), 0);
  // An anchored local frame has no engine system: the object stays as it was.
  EXPECT_EQ(kprj_MapProjectionConvert(object, kprj_KindNamePE), 0);
  EXPECT_EQ(kprj_MapProjectionConvertWithUnits(object, kprj_KindNamePE, KTXT_T("meters")), 0);
  EXPECT_EQ(object->kindObject, before);
  EXPECT_EQ(object->kindName, kprj_KindNameNative);

  EXPECT_EQ(kprj_MapProjectionCSRGet(object, kprj_KindNamePE), nullptr);
  EXPECT_EQ(kprj_MapProjectionCSRGet(nullptr, kprj_KindNameNative), nullptr);
  EXPECT_EQ(kprj_MapProjectionIsAnchoredLSR(object), 1);
  EXPECT_EQ(kprj_MapProjectionIsAnchoredLSR(&engine), 0);
  EXPECT_EQ(kprj_ProParametersIsAnchoredLSR(nullptr), 0);
}

TEST_F(ProjectionObjectTest, QuitRunsOnceAndFreeingNullsThePointer) {
  Kprj_MapProjectionEx *object = QuittingObject();
  ASSERT_NE(object, nullptr);
  ReportHolder err;
  kprj_ProjectionQuit(object, &err);
  EXPECT_EQ(err.Lines(),
            (std::vector<std::string>{"kprj_ProjectionQuit 1890 kprj_ProjectionPre842Quit failed",
                                      "kprj_ProjectionPre842Quit 1 Error returned from the projection quit function",
                                      "testQuit 7 quit refused"}));
  kprj_ProjectionQuit(object, &err);
  EXPECT_FALSE(err);
  kprj_ProjectionFree(&object);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(g_quitCalls, 1);
  kprj_ProjectionFree(&object);
  kprj_ProjectionFree(nullptr);

  // Freeing a record whose quit fails still frees everything.
  Kprj_MapProjectionEx *unquit = QuittingObject();
  kprj_ProjectionFree(&unquit);
  EXPECT_EQ(unquit, nullptr);
  EXPECT_EQ(g_quitCalls, 2);

  // Freeing the parameter block empties it and the first field only.
  Object emptied(QuittingObject());
  kprj_ProjectionParametersFree(emptied);
  EXPECT_EQ(emptied->projection, nullptr);
  EXPECT_EQ(static_cast<Kprj_MapProjection *>(emptied->kindObject)->parameters, nullptr);
  kprj_ProjectionParametersFree(nullptr);
}

TEST_F(ProjectionObjectTest, PairsWithEveryReport) {
  Params input(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0));
  Params output(KPRJ_INTERNAL, 0);
  Params bad(KPRJ_INTERNAL, 72);
  ReportHolder err;

  Kprj_ProjectionPair *pair = kprj_ProjectionPairInit(nullptr, input.p, output.p, &err);
  ASSERT_NE(pair, nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_ProjectionPairInit(nullptr, bad.p, output.p, &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kprj_ProjectionPairInit 2 Error returned from kprj_ProjectionInit");
  EXPECT_EQ(kprj_ProjectionPairInit(nullptr, input.p, bad.p, &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kprj_ProjectionPairInit 3 Error returned from kprj_ProjectionInit");

  Kprj_ProjectionPair *copy = kprj_ProjectionPairCopy(pair, nullptr, &err);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(kprj_MapProjectionEqual(copy->input, pair->input, &err), 1);
  EXPECT_EQ(kprj_MapProjectionEqual(copy->output, pair->output, &err), 1);
  EXPECT_EQ(kprj_ProjectionPairCopy(nullptr, copy, &err), copy);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_ProjectionPairCopy 1 Invalid input Projection Pair structure"});

  // A projection that cannot be copied fails the pair copy: a created
  // target is freed, a given one is kept as far as it was copied.
  Kprj_MapProjectionEx uncopyable = FakeObject(&kCountingMethods, KTXT_T("Mine"));
  Kprj_ProjectionPair half{&uncopyable, nullptr};
  EXPECT_EQ(kprj_ProjectionPairCopy(&half, nullptr, &err), nullptr);
  EXPECT_EQ(err.Lines().front(),
            "kprj_ProjectionPairCopy 3 Error returned from kprj_ProjectionCopy for input projection");
  Kprj_ProjectionPair otherHalf{pair->input, &uncopyable};
  EXPECT_EQ(kprj_ProjectionPairCopy(&otherHalf, copy, &err), copy);
  EXPECT_EQ(err.Lines().front(),
            "kprj_ProjectionPairCopy 4 Error returned from kprj_ProjectionCopy for output projection");

  // Quit: both run, the output's failure replaces the input's.
  Kprj_ProjectionPair *quitting = kprj_ProjectionPairCreate(&err);
  quitting->input = QuittingObject();
  quitting->output = QuittingObject();
  kprj_ProjectionPairQuit(quitting, &err);
  EXPECT_EQ(err.Lines().front(),
            "kprj_ProjectionPairQuit 2 Error returned from kprj_ProjectionQuit for the output projection");
  EXPECT_EQ(err.Lines().size(), 4u);
  EXPECT_EQ(g_quitCalls, 2);
  kprj_ProjectionPairFree(&quitting);
  EXPECT_EQ(quitting, nullptr);
  EXPECT_EQ(g_quitCalls, 2);

  // Out of memory for the pair itself.
  struct FailGuard {
    ~FailGuard() { kmsc_HeapFailAfter(-1); }
  } guard;
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_ProjectionPairCreate(&err), nullptr);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_ProjectionPairCreate 1 Error allocating Projection Pair"});
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_ProjectionPairInit(nullptr, input.p, output.p, &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kprj_ProjectionPairInit 1 Error returned from kprj_ProjectionPairCreate");
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_ProjectionPairCopy(pair, nullptr, &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kprj_ProjectionPairCopy 2 Error returned from kprj_ProjectionPairCreate");
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_ProjectionInitInternal(kprj_KindNameNative, nullptr, &err), nullptr);
  EXPECT_EQ(err.Lines(), std::vector<std::string>{"kprj_ProjectionInitInternal 1520 Insufficient memory"});
  EXPECT_EQ(kprj_ProjectionInitInternal(KTXT_T("Elsewhere"), nullptr, &err), nullptr);
  EXPECT_EQ(err.Lines(),
            (std::vector<std::string>{"kprj_ProjectionInitInternal 1523 kprj_ProjectionSet failed",
                                      "kprj_ProjectionSet 1503 Cannot initialize projection of type Elsewhere"}));

  kprj_ProjectionPairFree(&pair);
  kprj_ProjectionPairFree(&copy);
  EXPECT_EQ(pair, nullptr);
  kprj_ProjectionPairFree(&pair);
}

TEST_F(ProjectionObjectTest, NativeOperationsTwelveSixteenSeventeen) {
  Params geographic(KPRJ_INTERNAL, 0);
  Params anchored(KPRJ_INTERNAL, 53, Anchor(10, 50, 0, 0));
  ReportHolder err;
  Object geo(Build(geographic, err)), lsr(Build(anchored, err));
  ASSERT_TRUE(geo && lsr);
  EXPECT_EQ(kprj_MapProjectionPCSRGet(geo, kprj_KindNameNative), nullptr);
  EXPECT_EQ(kprj_MapProjectionPCSRGet(lsr, kprj_KindNameNative), kprj_MapProjectionCSRGet(lsr, kprj_KindNameNative));
  EXPECT_EQ(kprj_MapProjectionGCSRGet(lsr, kprj_KindNameNative),
            static_cast<Kprj_ProParameters *>(kprj_MapProjectionCSRGet(lsr, kprj_KindNameNative))->proSpheroid);
  // An external record is projected: operation 12 gives its parameters.
  Params external(KPRJ_EXTERNAL, 0);
  Kprj_MapProjection record{};
  record.proParameters = external.p;
  EXPECT_EQ(kprj_NativeProjectionMethods()->pcsrGet(&record), external.p);

  Kprj_Point in{10 * kDeg, 50 * kDeg}, out{};
  double h = 5.0, hout = -1.0;
  kprj_MapProjectionApply3D(&in, &h, geo, &out, &hout, 1, &err);
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kprj_MapProjectionApply3D 15400 ProjectionApply3D failed",
                                                   "nativeProjectionApply 15883 conversion not supported"}));
  kprj_MapProjectionApplyInverse3D(&in, &h, geo, &out, &hout, 1, &err);
  EXPECT_EQ(err.Lines(),
            (std::vector<std::string>{"kprj_MapProjectionApplyInverse3D 15379 ProjectionApplyInverse3D failed",
                                      "nativeProjectionApplyInverse 15858 conversion not supported"}));
  kprj_MapProjectionApply3D(&in, &h, lsr, &out, &hout, 1, &err);
  EXPECT_FALSE(err);
  EXPECT_NEAR(out.x, 0.0, 1e-6);
  EXPECT_NEAR(out.y, 0.0, 1e-6);
  EXPECT_NEAR(hout, 5.0, 1e-6);
  // A failing 3D conversion is wrapped.
  kprj_MapProjectionApply3D(nullptr, &h, lsr, &out, &hout, 1, &err);
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kprj_MapProjectionApply3D 15400 ProjectionApply3D failed",
                                                   "nativeProjectionApply 15889 fromLL3D failed",
                                                   "kprj_AnchoredLSRFromLL 2 Invalid input geog points"}));
}

TEST_F(ProjectionObjectTest, DatumShiftBetweenGeographicSystems) {
  struct Case {
    const char *what;
    std::string fromSpheroid, fromDatum, toSpheroid, toDatum;
    int32_t fromType, toType;
    std::vector<std::string> report;
  } cases[] = {
      {"equal datum names", "Clarke 1866", "NAD27", "GRS 1980", "NAD27", 0, 0, {}},
      {"undefined source datum", "Clarke 1866", "Undefined", "WGS 84", "WGS 84", KPRJ_DATUM_NONE, 0, {}},
      {"undefined target datum", "Clarke 1866", "NAD27", "WGS 84", "Undefined", 0, KPRJ_DATUM_NONE, {}},
      {"unnamed source datum", "Clarke 1866", "", "WGS 84", "WGS 84", 0, 0, {}},
      {"unnamed target spheroid", "Clarke 1866", "NAD27", "", "WGS 84", 0, 0, {}},
      // Two datums of no kind the point datum shift knows: a clear
      // failure, the points as they were.
      {"two regression datums of unknown names",
       "Clarke 1866",
       "NAD27",
       "WGS 84",
       "WGS 84",
       KPRJ_DATUM_REGRESSION,
       KPRJ_DATUM_REGRESSION,
       {"nativeGCSTransform 16363 kprj_DatumShift failed", "kprj_DatumShift 32 Cannot do forward regression",
        "kprj_DatumShiftRegression 2 Unknown regression datum NAD27"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params from(KPRJ_INTERNAL, 0), to(KPRJ_INTERNAL, 0);
    if (!c.fromSpheroid.empty()) from.Spheroid(c.fromSpheroid);
    if (!c.fromDatum.empty()) from.Datum(c.fromDatum, c.fromType);
    if (!c.toSpheroid.empty()) to.Spheroid(c.toSpheroid);
    if (!c.toDatum.empty()) to.Datum(c.toDatum, c.toType);
    std::vector<Kprj_Point> points{{0.1, 0.7}, {-1.2, 0.3}};
    const std::vector<Kprj_Point> before = points;
    ReportHolder err;
    kprj_NativeProjectionMethods()->gcsTransform(from.p->proSpheroid, to.p->proSpheroid, 2, points.data(), &err);
    EXPECT_EQ(err.Lines(), c.report);
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].x, before[i].x);
      EXPECT_EQ(points[i].y, before[i].y);
    }
  }
}

TEST_F(ProjectionObjectTest, TwoParametricDatumsAreShiftedByThePointDatumShift) {
  Params from(KPRJ_INTERNAL, 0), to(KPRJ_INTERNAL, 0);
  from.Spheroid("Clarke 1866");
  from.Datum("NAD27", 0);
  to.Spheroid("WGS 84");
  to.Datum("WGS 84", 0);
  kprj_SpheroidByAxes(6378206.4, 6356583.8, from.p->proSpheroid, nullptr);
  kprj_SpheroidByAxes(6378137.0, 6356752.314245179, to.p->proSpheroid, nullptr);
  Kprj_DblArray &seven = from.p->proSpheroid->datum->params;
  kprj_DblArrayCreate(7, &seven, nullptr);
  seven.data[0] = -8, seven.data[1] = 160, seven.data[2] = 176;
  std::vector<Kprj_Point> points{{0.1, 0.7}, {-1.2, 0.3}};
  const std::vector<Kprj_Point> before = points;
  std::vector<Kprj_Point> expected(points.size());
  ReportHolder direct;
  kprj_DatumShift(points.data(), from.p->proSpheroid, expected.data(), to.p->proSpheroid, 2, &direct);
  ASSERT_FALSE(direct) << direct.Joined();
  ReportHolder err;
  kprj_NativeProjectionMethods()->gcsTransform(from.p->proSpheroid, to.p->proSpheroid, 2, points.data(), &err);
  EXPECT_FALSE(err) << err.Joined();
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].x, expected[i].x);
    EXPECT_EQ(points[i].y, expected[i].y);
    EXPECT_NE(points[i].y, before[i].y);
  }
}
