// Self-describing forms of projections (830, 842 and the split form),
// setting the datum of parameters, elevation infos and coordinate systems.
#include "kprj/kprj_mifable.h"
#include "kprj_projection_test_support.h"

#include "kstr.h"
#include "test_support.h"

#include <functional>

using namespace kprj_projection_test;
using basalt_test::EnvGuard;
using basalt_test::TempFolder;

namespace {

// Owns a converted record together with the design that describes it. Copying is deleted because
// two owners would free the same blocks.
struct Record {
  void *r = nullptr;
  KMIF_DESIGN *d = nullptr;
  Record() = default;
  Record(const Record &) = delete;
  ~Record() {
    // The record goes before its design, because kmif_ObjectFree needs the design to free it.
    if (r && d) kmif_ObjectFree(&r, d, nullptr);
    if (d) kmif_DesignDestroy(d);
  }
  std::string DesignName() const { return d ? Narrow(d->name) : "<none>"; }
};

// Owns the split form: a kind name, then bytes, count, dictionary and design name for the
// projection (p) and again for the earth model (e). Members left null by a conversion are passed
// on as they are.
struct Split {
  Ktxt_TChar *kind = nullptr, *pDict = nullptr, *pName = nullptr, *eDict = nullptr, *eName = nullptr;
  void *pBytes = nullptr, *eBytes = nullptr;
  int32_t pCount = 0, eCount = 0;
  Split() = default;
  Split(const Split &) = delete;
  ~Split() {
    for (Ktxt_TChar *t : {kind, pDict, pName, eDict, eName}) kmsc_HeapFree(t);
    kmsc_HeapFree(pBytes);
    kmsc_HeapFree(eBytes);
  }
  // Nothing held before is released here, so each Split should be filled only once.
  void From(const Kprj_MapProjectionEx *o, ReportHolder &err) {
    kprj_ProjectionConvertToMIF(o, &kind, &pBytes, &pCount, &pDict, &pName, &eBytes, &eCount, &eDict, &eName, &err);
  }
  Kprj_MapProjectionEx *Back(ReportHolder &err) const {
    return kprj_ProjectionConvertFromMIF(kind, pBytes, pCount, pDict, pName, eBytes, eCount, eDict, eName, &err);
  }
};

// Gives null when the projection has no native parameters or these have no spheroid. The datum
// still belongs to the projection and is not freed by the tests.
const Kprj_Datum *DatumOf(const Kprj_MapProjectionEx *o) {
  const auto *p = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(o, kprj_KindNameNative));
  return p && p->proSpheroid ? p->proSpheroid->datum : nullptr;
}

const Kprj_ProParameters *ParamsOf(const Kprj_MapProjectionEx *o) {
  return static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(o, kprj_KindNameNative));
}

// A missing string and one with count 0 both read as empty, so two unset names compare as equal.
std::string Text(const Kprj_CharStr &cs) { return cs.data && cs.count > 0 ? Narrow(cs.data) : std::string(); }

// The test folder comes first and the tables' path follows after a semicolon, so its grids win
// over files of the same name there.
std::string SearchPath(const TempFolder &folder) {
  const char *tables = std::getenv("OSTRA_DATUMS_PATH");
  return folder.path() + std::string(";") + (tables ? tables : "");
}

class FormsTest : public ::testing::Test {
 protected:
  // The grids sit in a folder of their own, searched before the tables.
  FormsTest() : m_folder("kprj-forms"), m_datums("OSTRA_DATUMS_PATH", SearchPath(m_folder).c_str()) {
    // Plain text is enough as content, since setting a datum does not open its grid file.
    m_folder.Write("conus.las", "grid A bytes");
    m_folder.Write("alaska.las", "grid B bytes");
  }
  // Must stay declared before m_datums: members are initialised in declaration order, and the
  // guard's value is built from this folder's path.
  TempFolder m_folder;
  EnvGuard m_datums;
  PrintedReports printed;
};

// One native projection per datum type.
struct RoundTripCase {
  const char *label;
  int32_t number;
  std::vector<double> values;
  const char *spheroid;
  std::function<void(Kprj_Datum *)> datum;
};

void Parametric(Kprj_Datum *d) {
  // Seven different parameters, 1.5 to 7.5, so that a lost or swapped one is noticed in the
  // comparison.
  kprj_CharStrCreate(KTXT_T("Shifted"), &d->datumname, nullptr);
  d->type = KPRJ_DATUM_PARAMETRIC;
  kprj_DblArrayCreate(7, &d->params, nullptr);
  for (int i = 0; i < 7; ++i) d->params.data[i] = i + 1.5;
}
void Grid(Kprj_Datum *d) {
  kprj_CharStrCreate(KTXT_T("NAD27"), &d->datumname, nullptr);
  d->type = KPRJ_DATUM_GRID;
  kprj_CharStrCreate(KTXT_T("conus.las"), &d->gridname, nullptr);
}
void Surface(Kprj_Datum *d) {
  kprj_CharStrCreate(KTXT_T("Surface Datum"), &d->datumname, nullptr);
  // Only the type is set here; the surface itself is built when the datum goes through
  // kprj_ProParametersDatumSet.
  d->type = KPRJ_DATUM_SURFACE;
}
// Leaves the datum as it was created, for the case without one.
void Undefined(Kprj_Datum *) {}

// SplitFormIsDecodedWithinItsByteCounts takes entry 0 and searches its encoded bytes for "WGS 84",
// so the first entry has to keep that spheroid.
const RoundTripCase kRoundTrips[] = {
    {"Mercator, parametric datum", 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200}, "WGS 84", &Parametric},
    {"Albers, grid datum", 3, {0, 0, 0.5, 0.5, 0, 0.4, 0, 0}, "Clarke 1866", &Grid},
    {"Geographic, surface datum", 0, {}, "GRS 1980", &Surface},
    {"Miller, no datum", 18, {0, 0, 0, 0, 0.1, 0, 0, 0}, "Sphere", &Undefined},
};

// On failure the result is null and the reason is in err, which the callers print.
Kprj_MapProjectionEx *BuildCase(const RoundTripCase &c, ReportHolder &err) {
  Params params(KPRJ_INTERNAL, c.number, c.values);
  params.Name(c.label);
  kprj_SpheroidByName(nullptr, T(c.spheroid).c_str(), params.p->proSpheroid, nullptr);
  c.datum(params.p->proSpheroid->datum);
  if (params.p->proSpheroid->datum->type == KPRJ_DATUM_GRID ||
      params.p->proSpheroid->datum->type == KPRJ_DATUM_SURFACE) {
    // Complete the datum as a reader would, so the source holds its grid
    // file or surface like the copy will.
    Kprj_Datum *copy = kprj_DatumDuplicate(params.p->proSpheroid->datum, nullptr);
    // A duplicate is passed in, because the call replaces the very datum that would otherwise be
    // its source. It does not take the duplicate over, so that is freed whether or not an error
    // was reported.
    kprj_ProParametersDatumSet(params.p, copy, &err);
    kprj_DatumFree(&copy);
    if (err) return nullptr;
  }
  return kprj_ProjectionInit(nullptr, params.p, &err);
}

// The grid file and the surface are compared by presence only, not by address. A failing ASSERT
// leaves just this helper, and the calling test goes on.
void ExpectSameDatum(const Kprj_MapProjectionEx *a, const Kprj_MapProjectionEx *b) {
  const Kprj_Datum *da = DatumOf(a), *db = DatumOf(b);
  ASSERT_NE(da, nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(Text(da->datumname), Text(db->datumname));
  EXPECT_EQ(da->type, db->type);
  EXPECT_EQ(kprj_DblArraysEqual(&da->params, &db->params, nullptr), 1);
  EXPECT_EQ(Text(da->gridname), Text(db->gridname));
  EXPECT_EQ(da->gridFile != nullptr, db->gridFile != nullptr);
  EXPECT_EQ(da->shiftSurface != nullptr, db->shiftSurface != nullptr);
  EXPECT_EQ(Text(ParamsOf(a)->proSpheroid->sphereName), Text(ParamsOf(b)->proSpheroid->sphereName));
}

}  // namespace

TEST_F(FormsTest, NativeObjectsSurviveThe830AndSplitForms) {
  for (const RoundTripCase &c : kRoundTrips) {
    SCOPED_TRACE(c.label);
    ReportHolder err;
    Object source(BuildCase(c, err));
    ASSERT_TRUE(source) << err.Joined();

    Record form;
    // First route: one record with one design. The split form below is the second route, and both
    // must lead back to a projection equal to the source.
    kprj_ProjectionConvertToMIFable(source, &form.r, &form.d, &err);
    ASSERT_FALSE(err) << err.Joined();
    EXPECT_EQ(form.DesignName(), "Kprj_MapProjection830");
    Object back(kprj_ProjectionConvertFromMIFable(form.r, form.d, &err));
    ASSERT_TRUE(back) << err.Joined();
    EXPECT_EQ(kprj_MapProjectionEqual(source, back, nullptr), 1);
    // The datum is checked field by field as well, so the test does not depend on how much of it
    // kprj_MapProjectionEqual looks at.
    ExpectSameDatum(source, back);

    Split split;
    split.From(source, err);
    ASSERT_FALSE(err) << err.Joined();
    EXPECT_EQ(Narrow(split.kind), "Kprj_ProParameters");
    // The split form stores the projection and its earth model as two records, each with its own
    // design name, count and dictionary.
    EXPECT_EQ(Narrow(split.pName), "Kprj_ProjectionObject830");
    EXPECT_EQ(Narrow(split.eName), "Kprj_EarthModel830");
    EXPECT_GT(split.pCount, 0);
    EXPECT_GT(split.eCount, 0);
    Object again(split.Back(err));
    ASSERT_TRUE(again) << err.Joined();
    EXPECT_EQ(kprj_MapProjectionEqual(source, again, nullptr), 1);
    EXPECT_EQ(again->kindName, kprj_KindNameNative);
    ExpectSameDatum(source, again);
  }
}

TEST_F(FormsTest, NullProjectionGivesOnlyThe830Design) {
  ReportHolder err;
  Record form;
  // A null projection is not an error: the caller still gets the design but no record.
  kprj_ProjectionConvertToMIFable(nullptr, &form.r, &form.d, &err);
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_EQ(form.r, nullptr);
  EXPECT_EQ(form.DesignName(), "Kprj_MapProjection830");

  Split split;
  split.From(nullptr, err);
  EXPECT_FALSE(err);
  EXPECT_EQ(split.kind, nullptr);
  EXPECT_EQ(split.pBytes, nullptr);
  EXPECT_EQ(split.eCount, 0);
  // A null record with a valid design reads back as null without a report, as does an empty split
  // form. A null design with a record is refused, as WrongDesignsAreRefused shows.
  EXPECT_EQ(kprj_ProjectionConvertFromMIFable(nullptr, form.d, &err), nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(split.Back(err), nullptr);
  EXPECT_FALSE(err);
}

TEST_F(FormsTest, WrongDesignsAreRefused) {
  ReportHolder err;
  // Despite the variable's name this is the elevation-info design, a well-formed design that is
  // not one for projections.
  KMIF_DESIGN *datum = kmif_DesignCopy(Kprj_ElevationInfo_Design(nullptr), nullptr);
  ASSERT_NE(datum, nullptr);
  // Serves only as a non-null record address. An int is far too small to be a real record, so the
  // refusal has to come from the design before the record is read.
  int dummy = 0;
  EXPECT_EQ(kprj_ProjectionConvertFromMIFable(&dummy, datum, &err), nullptr);
  EXPECT_NE(
      err.Joined().find("kprj_ProjectionConvertFromMIFable 15182 Don't know how to convert from Kprj_ElevationInfo"),
      std::string::npos)
      << err.Joined();
  EXPECT_EQ(kprj_ProjectionConvertFromMIFable(&dummy, nullptr, &err), nullptr);
  EXPECT_NE(err.Joined().find("15136 NULL design"), std::string::npos) << err.Joined();
  kmif_DesignDestroy(datum);
  // The native operation 6 takes only its own design.
  void *kindObject = nullptr;
  // No report holder is passed, so the reason is looked for in the printed reports. The result is
  // -1 and the output pointer keeps its null.
  EXPECT_EQ(kprj_NativeProjectionConvertFromMIFable(&kindObject, &dummy, Kprj_MapProjection842_Design(nullptr)), -1);
  EXPECT_EQ(kindObject, nullptr);
  EXPECT_NE(printed.Joined().find("Unrecognized design name"), std::string::npos);
}

namespace {

// A kind whose self-describing record is a Kprj_Coordinate.
int32_t CoordinateToMIFable(void *, void **record, void **design) {
  KMIF_DICTIONARY *dictionary = kmif_DictionaryCreate(nullptr);
  // The design is copied because the dictionary it was defined in is destroyed on the next line,
  // while the caller keeps the design.
  KMIF_DESIGN *d = kmif_DesignCopy(kprj_CoordinateDesignDefine(dictionary, nullptr), nullptr);
  kmif_DictionaryDestroy(dictionary);
  // The record comes from the toolkit heap because it is handed over to the caller, who frees it.
  // Both values, 12.5 and -3.25, are exact in binary, so the test can compare them with ==.
  auto *c = static_cast<Kprj_Coordinate *>(kmsc_HeapMalloc(sizeof(Kprj_Coordinate)));
  c->x = 12.5;
  c->y = -3.25;
  *record = c;
  *design = d;
  return 0;
}
// The kind object in the test is a local variable, so there is nothing to release.
void NoFree(void *) {}
constexpr Kprj_ProjectionMethods kCoordinateKind = [] {
  // Value initialisation leaves the remaining method pointers null; only the two set below may be
  // called through this table.
  Kprj_ProjectionMethods m{};
  m.freeObject = &NoFree;
  m.convertToMIFable = &CoordinateToMIFable;
  return m;
}();

}  // namespace

TEST_F(FormsTest, OtherKindsTravelInThe842Form) {
  int dummy = 0;
  // The projection is put together by hand on the stack, so the test must not pass it to a
  // function that frees projections.
  Kprj_MapProjectionEx fake{};
  fake.methods = &kCoordinateKind;
  fake.kindName = kprj_KindNamePE;
  fake.kindObject = fake.projection = &dummy;
  ReportHolder err;
  Record form;
  kprj_ProjectionConvertToMIFable(&fake, &form.r, &form.d, &err);
  ASSERT_FALSE(err) << err.Joined();
  ASSERT_EQ(form.DesignName(), "Kprj_MapProjection842");
  const auto *w = static_cast<const Kprj_MapProjection842 *>(form.r);
  EXPECT_EQ(Narrow(w->title.string), "PE");
  // The count includes the terminator: two letters and a zero make 3.
  EXPECT_EQ(w->title.count, 3u);
  EXPECT_EQ(Narrow(w->projection.type.string), "Kprj_Coordinate");
  EXPECT_NE(Narrow(w->projection.MIFDictionary.string).find("Kprj_Coordinate"), std::string::npos);
  // Two doubles of 8 bytes each, with no padding.
  ASSERT_EQ(w->projection.MIFObject.count, 16u);
  double xy[2];
  // Copied out because a block of raw bytes need not be aligned for a double.
  std::memcpy(xy, w->projection.MIFObject.pointer, 16);
  EXPECT_EQ(xy[0], 12.5);
  EXPECT_EQ(xy[1], -3.25);

  // Reading it back decodes the inner record and hands it to the engine
  // kind, which takes only its own design.
  EXPECT_EQ(kprj_ProjectionConvertFromMIFable(form.r, form.d, &err), nullptr);
  // The outer failure arrives in err, while the engine kind's own reason is found among the
  // printed reports.
  EXPECT_NE(err.Joined().find("15192 ProjectionConvertFromMIFable failed"), std::string::npos) << err.Joined();
  EXPECT_NE(printed.Joined().find("Unrecognized design name"), std::string::npos) << printed.Joined();

  // The split form of another kind has its own design and no earth model.
  Split split;
  split.From(&fake, err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Narrow(split.kind), "PE");
  EXPECT_EQ(Narrow(split.pName), "Kprj_Coordinate");
  EXPECT_EQ(split.pCount, 16);
  EXPECT_EQ(split.eBytes, nullptr);
  EXPECT_EQ(split.eDict, nullptr);
}

TEST_F(FormsTest, SplitFormIsDecodedWithinItsByteCounts) {
  ReportHolder err;
  Object source(BuildCase(kRoundTrips[0], err));
  ASSERT_TRUE(source) << err.Joined();
  Split split;
  split.From(source, err);
  ASSERT_FALSE(err) << err.Joined();
  // Every count short of the whole record is refused, in either part.
  for (int32_t cut : {0, 1, split.pCount / 2, split.pCount - 1}) {
    SCOPED_TRACE(cut);
    Object none(kprj_ProjectionConvertFromMIF(split.kind, split.pBytes, cut, split.pDict, split.pName, split.eBytes,
                                              split.eCount, split.eDict, split.eName, &err));
    EXPECT_FALSE(none);
    EXPECT_NE(err.Joined().find("kprj_ProjectionConvertFromMIF 14532 kmif_ConvertToHost failed"), std::string::npos)
        << err.Joined();
  }
  for (int32_t cut : {0, split.eCount - 1}) {
    Object none(kprj_ProjectionConvertFromMIF(split.kind, split.pBytes, split.pCount, split.pDict, split.pName,
                                              split.eBytes, cut, split.eDict, split.eName, &err));
    EXPECT_FALSE(none);
    EXPECT_NE(err.Joined().find("14581 kmif_ConvertToHost failed"), std::string::npos) << err.Joined();
  }
  // With bytes and counts intact, a design name that the dictionary lacks is refused by name.
  Object none(kprj_ProjectionConvertFromMIF(split.kind, split.pBytes, split.pCount, split.pDict, KTXT_T("Kprj_Nothing"),
                                            split.eBytes, split.eCount, split.eDict, split.eName, &err));
  EXPECT_FALSE(none);
  EXPECT_NE(err.Joined().find("14525 Design Kprj_Nothing not found in dictionary"), std::string::npos) << err.Joined();
  // Text fields are bounded by their counts too: a spheroid name of 7
  // characters without a terminator ("WGS 84X") was read on past its block.
  // The fuzz corpus holds the same record (split-corpus/spheroid-name-unterminated.bin).
  auto *bytes = static_cast<unsigned char *>(split.eBytes);
  const std::string name = "WGS 84";
  // Built with an explicit length because the record contains zero bytes, at which a plain C
  // string would end.
  const std::string whole(reinterpret_cast<const char *>(bytes), static_cast<size_t>(split.eCount));
  // Searching with the terminator included makes sure that the position six bytes after the hit is
  // the terminator, the byte overwritten with X below.
  const size_t at = whole.find(name + '\0');
  ASSERT_NE(at, std::string::npos);
  bytes[at + name.size()] = 'X';
  Object back(split.Back(err));
  ASSERT_TRUE(back) << err.Joined();
  const Kprj_ProParameters *p = ParamsOf(back);
  ASSERT_TRUE(p && p->proSpheroid);
  EXPECT_EQ(Text(p->proSpheroid->sphereName), "WGS 84X");
}

TEST_F(FormsTest, StatePlaneWithoutStoredDatumTakesItsNadDefaults) {
  // For projection number 2 the first value picks the defaults: 1 gives NAD27, 2 gives NAD83, 3
  // gives HARN, and no value at all gives NAD27. The last case has code 2 but projection number 5,
  // so nothing is filled in.
  struct Case {
    std::vector<double> values;
    int32_t number;
    const char *spheroid, *datum;
  } cases[] = {
      {{2}, 2, "GRS 1980", "NAD83"},   {{3}, 2, "GRS 1980", "HARN"}, {{1}, 2, "Clarke 1866", "NAD27"},
      {{}, 2, "Clarke 1866", "NAD27"}, {{2}, 5, "", "Undefined"},  // not State Plane: left as created
  };
  for (const Case &c : cases) {
    // An empty list has no element 0 to show, so -1 stands for it in the trace.
    SCOPED_TRACE(c.values.empty() ? -1 : c.values[0]);
    Params p(KPRJ_INTERNAL, c.number, c.values);
    // The spheroid name is cleared first, so a name found afterwards was set by the call.
    kprj_CharStrFree(&p.p->proSpheroid->sphereName);
    ReportHolder err;
    // A null datum asks for the defaults instead of a given one.
    kprj_ProParametersDatumSet(p.p, nullptr, &err);
    ASSERT_FALSE(err) << err.Joined();
    EXPECT_EQ(Text(p.p->proSpheroid->sphereName), c.spheroid);
    EXPECT_EQ(Text(p.p->proSpheroid->datum->datumname), c.datum);
  }
  // A NAD code read from a file that is no number of int range is refused
  // (it was converted to int as it stood: undefined for NaN and 1e10).
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e10, -3e9}) {
    SCOPED_TRACE(bad);
    Params p(KPRJ_INTERNAL, 2, {bad});
    ReportHolder err;
    kprj_ProParametersDatumSet(p.p, nullptr, &err);
    // The whole text is compared, so exactly one report is allowed. The values cover NaN, both
    // infinities, and two finite numbers outside the range of a 32-bit int, which ends at
    // 2147483647.
    EXPECT_EQ(err.Joined(), "kprj_ProParametersDatumSet 14776 The State Plane NAD code is not a number\n");
  }
}

TEST_F(FormsTest, DatumSetGivesBackWhatTheOldDatumHeld) {
  Params p(KPRJ_INTERNAL, 0, {});
  kprj_SpheroidByName(nullptr, KTXT_T("GRS 1980"), p.p->proSpheroid, nullptr);
  Kprj_Datum *a = kprj_DatumCreate(nullptr);
  Grid(a);
  ReportHolder err;
  // The datum passed in stays with the test, which changes it, passes it again and frees it at the
  // end.
  kprj_ProParametersDatumSet(p.p, a, &err);
  ASSERT_FALSE(err) << err.Joined();
  // The grid file is opened by the shift that needs it.
  EXPECT_EQ(p.p->proSpheroid->datum->gridFile, nullptr);
  // Another grid: the datum now names that one.
  kprj_CharStrCreate(KTXT_T("alaska.las"), &a->gridname, nullptr);
  kprj_ProParametersDatumSet(p.p, a, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Text(p.p->proSpheroid->datum->gridname), "alaska.las");
  EXPECT_EQ(p.p->proSpheroid->datum->gridFile, nullptr);
  // A surface datum after the grid: no grid file left, a surface built.
  Kprj_Datum *s = kprj_DatumCreate(nullptr);
  Surface(s);
  kprj_ProParametersDatumSet(p.p, s, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(p.p->proSpheroid->datum->gridFile, nullptr);
  EXPECT_NE(p.p->proSpheroid->datum->shiftSurface, nullptr);
  // Nothing of the earlier grid datum may remain when the type changes, not even its name.
  EXPECT_EQ(p.p->proSpheroid->datum->gridname.count, 0);
  // And again (the old surface is freed first; the sanitizer build checks).
  kprj_ProParametersDatumSet(p.p, s, &err);
  EXPECT_NE(p.p->proSpheroid->datum->shiftSurface, nullptr);
  // A grid that is missing is set all the same.
  kprj_CharStrCreate(KTXT_T("missing.las"), &a->gridname, nullptr);
  kprj_ProParametersDatumSet(p.p, a, &err);
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_EQ(Text(p.p->proSpheroid->datum->gridname), "missing.las");
  EXPECT_EQ(p.p->proSpheroid->datum->type, KPRJ_DATUM_GRID);
  // Going back from a surface to a grid must drop the surface in the same way.
  EXPECT_EQ(p.p->proSpheroid->datum->shiftSurface, nullptr);
  kprj_DatumFree(&a);
  kprj_DatumFree(&s);
}

TEST_F(FormsTest, ParametersInMIFForm) {
  Params p(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200});
  ReportHolder err;
  void *bytes = nullptr;
  Ktxt_TChar *dict = nullptr, *name = nullptr;
  // This form is the whole 830 record in one block with its dictionary and name. Unlike the split
  // form it reports no byte count.
  kprj_ProParametersConvertToMIFProjection(p.p, &bytes, &dict, &name, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Narrow(name), "Kprj_MapProjection830");
  void *record = nullptr;
  KMIF_DESIGN *design = nullptr;
  // Decoded with the general converter, which gets the layout from the dictionary and the name;
  // the result then takes the ordinary way back to a projection.
  ASSERT_EQ(kmif_MIFableObjectConvertFromMIF(&record, &design, bytes, dict, name, &err), 0) << err.Joined();
  Object back(kprj_ProjectionConvertFromMIFable(record, design, &err));
  ASSERT_TRUE(back) << err.Joined();
  // The expected projection is built directly from the same parameters, without passing through
  // any stored form.
  Object source(kprj_ProjectionInit(nullptr, p.p, nullptr));
  EXPECT_EQ(kprj_MapProjectionEqual(source, back, nullptr), 1);
  kmif_ObjectFree(&record, design, nullptr);
  kmif_DesignDestroy(design);
  // The casts give the list a single element type, void pointer, which the loop needs.
  for (void *b : {bytes, static_cast<void *>(dict), static_cast<void *>(name)}) kmsc_HeapFree(b);
}
