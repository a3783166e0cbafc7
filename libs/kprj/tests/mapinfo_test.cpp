// Map information of a raster: records, the Map_Info node, the
// self-describing form, the pixel-to-map polynomial, the transform between
// two rasters, the unit scale and the comparison of projections.
#include "kprj/kprj_mapinfo.h"
#include "kprj_projection_test_support.h"

#include "kstr.h"
#include "test_support.h"

#include <cstring>

using namespace kprj_projection_test;
using basalt_test::TempFolder;

namespace {

// An unset string, with null data or a zero count, becomes an empty std::string, so comparisons of
// names and units never narrow a null pointer.
std::string Text(const Kprj_CharStr &cs) { return cs.data && cs.count > 0 ? Narrow(cs.data) : std::string(); }

// Owns one map information record and frees it at the end of the scope. Copying is deleted because
// two holders would free the same record. The pointer constructor also takes the direct result of
// a copy or read, so m may be null after a call that is expected to fail.
struct Info {
  Kprj_MapInfo *m = nullptr;
  Info() { m = kprj_MapInfoCreate(nullptr); }
  explicit Info(Kprj_MapInfo *p) : m(p) {}
  // Builds a north-up raster of 100 by 100 pixels from the centre of its first pixel. The last
  // centre is 99 steps away, not 100: with x 1000, y 2000 and 30 by 30 pixels it lies at (3970,
  // -970). Delegating to Info() creates the record before the setters use it.
  Info(const char *name, const char *units, double x, double y, double w, double h) : Info() {
    kprj_MapInfoProjectionNameSet(m, T(name).c_str(), nullptr);
    kprj_MapInfoUnitsSet(m, T(units).c_str(), nullptr);
    kprj_MapInfoUpperLeftCenterSet(m, x, y, nullptr);
    kprj_MapInfoLowerRightCenterSet(m, x + 99 * w, y - 99 * h, nullptr);
    kprj_MapInfoPixelSizeSet(m, w, h, nullptr);
  }
  Info(const Info &) = delete;
  ~Info() { kprj_MapInfoFree(&m); }
};

// Owns a polynomial. The constructor is implicit, but wrapping the same pointer twice would delete
// it twice, so a call that returns its own argument must not have its result wrapped again.
struct Poly {
  Kfga_Polynomial *p = nullptr;
  Poly(Kfga_Polynomial *q) : p(q) {}
  Poly(const Poly &) = delete;
  ~Poly() { kfga_PolynomialDelete(p, nullptr); }
};

// Reads coefficient (row, column) of a polynomial array by the toolkit's
// storage rule (matrices column by column, tables row by row).
double Coefficient(const Kgda_BaseData *b, int32_t row, int32_t column) {
  // The pitch is the byte distance between columns in a matrix and between rows in a table. For
  // doubles in a matrix with pitch 16, element (1, 1) starts at 1 * 16 + 1 * 8 = 24. Widening to
  // ptrdiff_t first keeps the products out of 32-bit arithmetic.
  const unsigned char *at = b->objecttype == KGDA_MATRIX_OBJECT
                                ? b->dataStart + ptrdiff_t{column} * b->pitch + ptrdiff_t{row} * b->numbytes
                                : b->dataStart + ptrdiff_t{row} * b->pitch + ptrdiff_t{column} * b->numbytes;
  if (b->datatype == KGDA_TYPE_F32) {
    float f;
    std::memcpy(&f, at, sizeof f);
    return f;
  }
  // Every type other than F32 is read as a double, so this helper fits only polynomials stored as
  // F32 or F64.
  double d;
  std::memcpy(&d, at, sizeof d);
  return d;
}

// Applies the linear part of a polynomial (terms 1 and 2) and its constants.
Kprj_Point Apply(const Kfga_Polynomial *p, double column, double row) {
  // The constants live in polycoefvector, apart from the matrix. Matrix column 0 is therefore the
  // factor of the pixel column and matrix column 1 the factor of the pixel row, while the matrix
  // row selects x or y of the result.
  return {Coefficient(p->polycoefvector, 0, 0) + Coefficient(p->polycoefmtx, 0, 0) * column +
              Coefficient(p->polycoefmtx, 0, 1) * row,
          Coefficient(p->polycoefvector, 1, 0) + Coefficient(p->polycoefmtx, 1, 0) * column +
              Coefficient(p->polycoefmtx, 1, 1) * row};
}

// Meters in one foot: multiply feet by it to get meters, divide meters by it to get feet.
constexpr double kFoot = 0.3048;

}  // namespace

TEST(MapInfoTransformTest, PixelToMapPolynomial) {
  Info a("UTM", "meters", 1000, 2000, 30, 30);
  ReportHolder err;
  // A null polynomial argument makes the call create one, which the holder then owns.
  Poly p(kprj_MapInfoToPolynomial(a.m, nullptr, &err));
  ASSERT_NE(p.p, nullptr) << err.Joined();
  EXPECT_EQ(p.p->order, 1);
  // Pixel (0, 0) must land on the upper-left centre. Pixel (10, 10) gives x = 1000 + 10 * 30 =
  // 1300 and y = 2000 - 10 * 30 = 1700, since map y falls as rows grow.
  const Kprj_Point origin = Apply(p.p, 0, 0), ten = Apply(p.p, 10, 10), row = Apply(p.p, 0, 3);
  EXPECT_DOUBLE_EQ(origin.x, 1000);
  EXPECT_DOUBLE_EQ(origin.y, 2000);
  EXPECT_DOUBLE_EQ(ten.x, 1300);
  EXPECT_DOUBLE_EQ(ten.y, 1700);
  EXPECT_DOUBLE_EQ(row.x, 1000);  // no cross terms
  // A given polynomial of higher order: the linear part is set, the rest 0.
  Poly given(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  // The matrix is filled with 7 beforehand, so the zeros checked below can only come from the
  // call. The column count is termcount - 1 because the constant term is held in polycoefvector.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < given.p->termcount - 1; ++c) {
      double v = 7;
      std::memcpy(given.p->polycoefmtx->dataStart + ptrdiff_t{c} * given.p->polycoefmtx->pitch + ptrdiff_t{r} * 8, &v,
                  8);
    }
  // The supplied polynomial is filled in place and the same pointer comes back, so ownership stays
  // with given.
  ASSERT_EQ(kprj_MapInfoToPolynomial(a.m, given.p, &err), given.p) << err.Joined();
  EXPECT_DOUBLE_EQ(Coefficient(given.p->polycoefmtx, 1, 1), -30);
  // Columns 0 and 1 hold the linear part, so the terms that must be cleared start at column 2.
  for (int c = 2; c < given.p->termcount - 1; ++c) EXPECT_EQ(Coefficient(given.p->polycoefmtx, 0, c), 0.0);
}

TEST(MapInfoTransformTest, PolynomialRefusals) {
  ReportHolder err;
  // Each of these two records lacks one part the polynomial needs: the upper-left centre here, the
  // pixel size in the next one. Neither has units or a name.
  Info noCorner;
  kprj_MapInfoPixelSizeSet(noCorner.m, 1, 1, nullptr);
  Info noSize;
  kprj_MapInfoUpperLeftCenterSet(noSize.m, 1, 1, nullptr);
  // A null record and the two incomplete ones are refused with the same report number, so the
  // number alone does not tell which part is absent.
  for (const Kprj_MapInfo *m :
       {static_cast<const Kprj_MapInfo *>(nullptr), static_cast<const Kprj_MapInfo *>(noCorner.m),
        static_cast<const Kprj_MapInfo *>(noSize.m)}) {
    EXPECT_EQ(kprj_MapInfoToPolynomial(m, nullptr, &err), nullptr);
    EXPECT_NE(err.Joined().find("kprj_MapInfoToPolynomial 1 Invalid input mapInfo"), std::string::npos);
  }
  Info a("UTM", "meters", 0, 0, 1, 1);
  // A supplied polynomial needs 2 for both dimension arguments. A 1 in the second argument is
  // reported as 4, a 1 in the third as 5.
  Poly oneOut(kfga_BasePolynomialCreate(1, 1, 2, KGDA_TYPE_F64, nullptr));
  EXPECT_EQ(kprj_MapInfoToPolynomial(a.m, oneOut.p, &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_MapInfoToPolynomial 4 "), std::string::npos);
  Poly oneIn(kfga_BasePolynomialCreate(1, 2, 1, KGDA_TYPE_F64, nullptr));
  EXPECT_EQ(kprj_MapInfoToPolynomial(a.m, oneIn.p, &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_MapInfoToPolynomial 5 "), std::string::npos);
}

TEST(MapInfoTransformTest, TransformBetweenRasters) {
  ReportHolder err;
  {
    // The transform leads from pixels of the first raster to pixels of the second. The corner of a
    // lies 30 meters, one pixel, to the right of b's, so (0, 0) becomes (1, 0) and (5, 7) becomes
    // (6, 7).
    Info a("UTM", "meters", 1000, 2000, 30, 30), b("UTM", "meters", 970, 2000, 30, 30);
    Poly t(kprj_ComputeTransformBetweenMapInfos(a.m, b.m, &err));
    ASSERT_NE(t.p, nullptr) << err.Joined();
    const Kprj_Point o = Apply(t.p, 0, 0), q = Apply(t.p, 5, 7);
    EXPECT_NEAR(o.x, 1, 1e-9);
    EXPECT_NEAR(o.y, 0, 1e-9);
    EXPECT_NEAR(q.x, 6, 1e-9);
    EXPECT_NEAR(q.y, 7, 1e-9);
  }
  {
    // Equal rasters must give the identity, here with pixels that are not square so that mixing up
    // width and height would show.
    Info a("UTM", "meters", 500, 800, 10, 20), same("UTM", "meters", 500, 800, 10, 20);
    Poly t(kprj_ComputeTransformBetweenMapInfos(a.m, same.m, &err));
    ASSERT_NE(t.p, nullptr) << err.Joined();
    const Kprj_Point q = Apply(t.p, 3, 4);
    EXPECT_NEAR(q.x, 3, 1e-9);
    EXPECT_NEAR(q.y, 4, 1e-9);
  }
  {
    // The second raster in feet: its corner and pixel size are rewritten
    // in meters; its lower-right centre stays.
    Info a("UTM", "meters", 1000, 2000, 30, 30), b("UTM", "feet", 3000, 6000, 50, 50);
    // Copied by value before the call, because the call changes the second record in place and a
    // pointer would only show the state afterwards.
    const Kprj_Coordinate lowerRight = *b.m->lowerRightCenter;
    Poly t(kprj_ComputeTransformBetweenMapInfos(a.m, b.m, &err));
    ASSERT_NE(t.p, nullptr) << err.Joined();
    // The caller's record itself is converted: the corner (3000, 6000) feet becomes (914.4,
    // 1828.8) meters and the pixel size 50 becomes 15.24. A caller who still needs the values in
    // feet has to pass a copy.
    EXPECT_NEAR(b.m->upperLeftCenter->x, 3000 * kFoot, 1e-9);
    EXPECT_NEAR(b.m->upperLeftCenter->y, 6000 * kFoot, 1e-9);
    EXPECT_NEAR(b.m->pixelSize->width, 50 * kFoot, 1e-9);
    EXPECT_EQ(b.m->lowerRightCenter->x, lowerRight.x);
    // Pixel (c, r) of A at map (1000 + 30c, 2000 - 30r) meters.
    const Kprj_Point q = Apply(t.p, 4, 6);
    // Pixel (4, 6) of a lies at map (1120, 1820). In b that is column (1120 - 914.4) / 15.24,
    // about 13.49, and row (1828.8 - 1820) / 15.24, about 0.58. The row difference is reversed
    // because y falls downwards.
    EXPECT_NEAR(q.x, (1000 + 30 * 4 - 3000 * kFoot) / (50 * kFoot), 1e-9);
    EXPECT_NEAR(q.y, (6000 * kFoot - (2000 - 30 * 6)) / (50 * kFoot), 1e-9);
  }
  // A report already in the slot: nothing is done and it stays.
  Info a("UTM", "meters", 0, 0, 1, 1), b("UTM", "meters", 0, 0, 1, 1);
  Kerr_ErrorReport *held = kerr_CreateErrorReport(KTXT_T("earlier"), 9, 2, nullptr, KTXT_T("kept"));
  // A second pointer to the same report: comparing it with held afterwards shows that neither call
  // replaced the report. Only slot is used to delete it, and held must not be used after that.
  Kerr_ErrorReport *slot = held;
  EXPECT_EQ(kprj_ComputeTransformBetweenMapInfos(a.m, b.m, &slot), nullptr);
  EXPECT_EQ(kprj_MapInfoComputeUnitScale(a.m, b.m, &slot), 0.0);
  EXPECT_EQ(slot, held);
  kerr_DeleteErrorReportEx(&slot);
  // Units the toolkit does not know.
  Info odd("UTM", "furlongs-per-fortnight", 0, 0, 1, 1);
  // An unknown unit makes the whole transform fail with a null result, even though the corners and
  // pixel sizes of the two rasters are equal.
  EXPECT_EQ(kprj_ComputeTransformBetweenMapInfos(a.m, odd.m, &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_ComputeTransformBetweenMapInfos 1 Error in map info units"), std::string::npos);
}

TEST(MapInfoTransformTest, UnitScale) {
  // The scale is the factor that turns a value in the first unit into the second. From meters to
  // feet it is 1 / 0.3048, about 3.2808; swapping the records gives the reciprocal.
  struct Case {
    const char *a, *b;
    double scale;
  } cases[] = {{"meters", "meters", 1.0}, {"meters", "feet", 1 / kFoot}, {"feet", "meters", kFoot}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " to " + c.b);
    Info a("x", c.a, 0, 0, 1, 1), b("x", c.b, 0, 0, 1, 1);
    ReportHolder err;
    EXPECT_NEAR(kprj_MapInfoComputeUnitScale(a.m, b.m, &err), c.scale, 1e-9) << err.Joined();
    EXPECT_FALSE(err);
  }
  Info a("x", "meters", 0, 0, 1, 1), none;
  ReportHolder err;
  // A record without units yields 0.0 together with a report. No conversion factor is zero, so
  // callers can tell this result from a real scale.
  EXPECT_EQ(kprj_MapInfoComputeUnitScale(a.m, none.m, &err), 0.0);
  EXPECT_NE(err.Joined().find("kprj_MapInfoComputeUnitScale 1 Error in map info units"), std::string::npos);
}

TEST(MapInfoRecordTest, EqualityCopyAndSetters) {
  Info a("UTM", "meters", 1, 2, 3, 4);
  ReportHolder err;
  // With a null destination the copy is a new record, which b owns separately from a.
  Info b(kprj_MapInfoCopy(a.m, nullptr, &err));
  ASSERT_NE(b.m, nullptr) << err.Joined();
  EXPECT_EQ(kprj_MapInfosEqual(a.m, b.m, &err), 1);
  // Each entry alters one part of a fresh copy, and the corner and size entries alter just one
  // number of the pair (y from 2 to 2.5, height from 4 to 5). A part left out of the comparison
  // would show up under its label.
  struct Change {
    const char *label;
    void (*apply)(Kprj_MapInfo *);
  } changes[] = {
      {"name", [](Kprj_MapInfo *m) { kprj_MapInfoProjectionNameSet(m, KTXT_T("Other"), nullptr); }},
      {"corner", [](Kprj_MapInfo *m) { kprj_MapInfoUpperLeftCenterSet(m, 1, 2.5, nullptr); }},
      {"lower right", [](Kprj_MapInfo *m) { kprj_MapInfoLowerRightCenterSet(m, 0, 0, nullptr); }},
      {"size", [](Kprj_MapInfo *m) { kprj_MapInfoPixelSizeSet(m, 3, 5, nullptr); }},
      {"units", [](Kprj_MapInfo *m) { kprj_MapInfoUnitsSet(m, KTXT_T("feet"), nullptr); }},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.label);
    Info changed(kprj_MapInfoCopy(a.m, nullptr, nullptr));
    c.apply(changed.m);
    // A plain difference is an answer, not an error: the result is 0 and no report is made.
    EXPECT_EQ(kprj_MapInfosEqual(a.m, changed.m, &err), 0);
    EXPECT_FALSE(err);
  }
  // Two null records count as equal without a report, whereas a single null gives 0 and also a
  // report.
  EXPECT_EQ(kprj_MapInfosEqual(nullptr, nullptr, &err), 1);
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_MapInfosEqual(a.m, nullptr, &err), 0);
  EXPECT_NE(err.Joined().find("kprj_MapInfosEqual 1 One of the input mapInfo's is NULL"), std::string::npos);
  // A copy over a destination keeps the destination's parts the source lacks.
  Info partial;
  kprj_MapInfoProjectionNameSet(partial.m, KTXT_T("Partial"), nullptr);
  Info target("UTM", "meters", 7, 8, 9, 10);
  ASSERT_EQ(kprj_MapInfoCopy(partial.m, target.m, &err), target.m);
  EXPECT_EQ(Text(target.m->proName), "Partial");
  // The pixel size, reached through a pointer, is absent in the source and stays 9. The units
  // string is held by value and is overwritten with the source's empty one, so the destination
  // ends up with a size but no units.
  EXPECT_EQ(target.m->pixelSize->width, 9);
  EXPECT_EQ(target.m->units.count, 0);
  kprj_MapInfoUnitsSet(nullptr, KTXT_T("feet"), &err);
  EXPECT_NE(err.Joined().find("kprj_MapInfoUnitsSet 1 Invalid input mapInfo"), std::string::npos);
  kprj_MapInfoProjectionNameSet(a.m, nullptr, &err);
  EXPECT_NE(err.Joined().find("kprj_MapInfoProjectionNameSet 2 Invalid input projection name"), std::string::npos);
  // Asking for the unit of a record that has no units string fails with a report rather than
  // falling back to a default unit.
  EXPECT_EQ(kprj_UnitGetFromMapInfo(partial.m, &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_UnitGetFromMapInfo 2 Invalid input MapInfo units"), std::string::npos);
}

TEST(MapInfoRecordTest, ProjectionsEqualAndPairs) {
  // The two parameter sets share projection number 5 and differ in the fifth, seventh and eighth
  // values, so telling them apart needs a look at the values themselves.
  Params utm33(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.2, 0.3, 100, 200}),
      other(KPRJ_INTERNAL, 5, {0, 0, 0, 0, 0.4, 0.3, 0, 0});
  Info m("Mercator", "meters", 0, 0, 1, 1), renamed("Renamed", "meters", 0, 0, 1, 1),
      feet("Mercator", "feet", 0, 0, 1, 1);
  // The rows show the order of the rules. With parameters on both sides, parameters and units
  // decide and names are ignored. If one side lacks parameters, names decide. Two missing infos do
  // not prevent equality, but one missing info gives 0.
  struct Case {
    const char *label;
    const Kprj_MapInfo *ia;
    const Kprj_ProParameters *pa;
    const Kprj_MapInfo *ib;
    const Kprj_ProParameters *pb;
    int32_t equal;
  } cases[] = {
      {"same parameters, names differ", m.m, utm33.p, renamed.m, utm33.p, 1},
      {"same parameters, units differ", m.m, utm33.p, feet.m, utm33.p, 0},
      {"different parameters", m.m, utm33.p, m.m, other.p, 0},
      {"no parameters, names decide", m.m, nullptr, renamed.m, nullptr, 0},
      {"no parameters, same names", m.m, nullptr, m.m, utm33.p, 1},
      {"both infos missing", nullptr, utm33.p, nullptr, utm33.p, 1},
      {"first info missing", nullptr, nullptr, m.m, nullptr, 0},
      {"second info missing", m.m, nullptr, nullptr, nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ReportHolder err;
    EXPECT_EQ(kprj_ProjectionsEqual(c.ia, c.pa, c.ib, c.pb, &err), c.equal);
    // Unlike kprj_MapInfosEqual, this comparison makes no report when just one info is null.
    EXPECT_FALSE(err) << err.Joined();
  }
  ReportHolder err;
  // A null pair without a report means the projections are equal and no conversion is needed. The
  // next call also returns null but with a report, so callers must look at the report to tell the
  // two outcomes apart.
  EXPECT_EQ(kprj_ProjectionPairGet(nullptr, m.m, utm33.p, renamed.m, utm33.p, &err), nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_ProjectionPairGet(nullptr, m.m, utm33.p, renamed.m, nullptr, &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_ProjectionPairGet 2 Not enough information to do projection"), std::string::npos);
  // Differing parameters produce a pair with both sides filled in, which the caller has to free
  // with kprj_ProjectionPairFree.
  Kprj_ProjectionPair *pair = kprj_ProjectionPairGet(nullptr, m.m, utm33.p, m.m, other.p, &err);
  ASSERT_NE(pair, nullptr) << err.Joined();
  EXPECT_NE(pair->input, nullptr);
  EXPECT_NE(pair->output, nullptr);
  kprj_ProjectionPairFree(&pair);
}

TEST(MapInfoRecordTest, SelfDescribingForm) {
  Info a("UTM", "meters", 1, 2, 3, 4);
  ReportHolder err;
  void *record = nullptr;
  KMIF_DESIGN *design = nullptr;
  // The record and its design belong together: every later conversion or release of the record
  // needs the design that describes its layout.
  kprj_MapInfoConvertToMIFable(a.m, &record, &design, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Narrow(design->name), "Kprj_MapInfo");
  void *bytes = nullptr;
  Ktxt_TChar *dict = nullptr, *name = nullptr;
  // Success is a positive result here, while the conversion back below signals success with 0, so
  // the two checks cannot be written alike.
  ASSERT_GT(kmif_MIFableObjectConvertToMIF(record, design, &bytes, &dict, &name, &err), 0) << err.Joined();
  void *stored = nullptr;
  KMIF_DESIGN *storedDesign = nullptr;
  ASSERT_EQ(kmif_MIFableObjectConvertFromMIF(&stored, &storedDesign, bytes, dict, name, &err), 0) << err.Joined();
  // The new map information is a separate object, so stored and its design still have to be
  // released at the end.
  Info back(kprj_MapInfoConvertFromMIFable(stored, storedDesign, &err));
  ASSERT_NE(back.m, nullptr) << err.Joined();
  EXPECT_EQ(kprj_MapInfosEqual(a.m, back.m, nullptr), 1);
  // A null record gives null without a report, so a null result alone does not signal an error.
  EXPECT_EQ(kprj_MapInfoConvertFromMIFable(nullptr, storedDesign, &err), nullptr);
  EXPECT_FALSE(err);
  // The design is checked against the expected type, so a record described as another type is
  // refused with a report naming both types.
  EXPECT_EQ(kprj_MapInfoConvertFromMIFable(stored, Kprj_MapProjection830_Design(nullptr), &err), nullptr);
  EXPECT_NE(err.Joined().find("1246 Can't create an Kprj_MapInfo from a Kprj_MapProjection830 object"),
            std::string::npos);
  kprj_MapInfoConvertToMIFable(a.m, nullptr, &design, &err);
  EXPECT_NE(err.Joined().find("1268 Args!"), std::string::npos);
  // Objects go before their designs, because kmif_ObjectFree takes the design as an argument;
  // destroying the design first would leave it a dangling pointer.
  kmif_ObjectFree(&stored, storedDesign, nullptr);
  kmif_DesignDestroy(storedDesign);
  kmif_ObjectFree(&record, design, nullptr);
  kmif_DesignDestroy(design);
  for (void *b : {bytes, static_cast<void *>(dict), static_cast<void *>(name)}) kmsc_HeapFree(b);
}

// ---- The Map_Info node ----

namespace {

// Gives each test a fresh file with two empty layers, ":layer" and ":other", directly under the
// root. Tests write nodes below them and call Reopen when the result has to come from the stored
// file.
class MapInfoNodeTest : public ::testing::Test {
 protected:
  MapInfoNodeTest() : m_folder("kprj-mapinfo") {
    m_name = T(m_folder.path() + "/m.img");
    ReportHolder err;
    f = khfa_FileCreate(m_name.c_str(), kint_GetInit(), &err);
    // A fatal assertion returns from its function and cannot be used in a constructor, so a failed
    // creation is recorded here and the constructor goes on.
    EXPECT_NE(f, nullptr) << err.Joined();
    for (const char *n : {"layer", "other"}) {
      // The new entry is placed relative to the current position. Going back to the root before
      // each write makes the two layers siblings instead of relying on where the last write left
      // the file.
      khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, nullptr);
      khfa_EntryWrite(f, KHFA_WRITE_LAST_CHILD, T(n).c_str(), KTXT_T("Eimg_Layer"), nullptr);
    }
  }
  ~MapInfoNodeTest() override {
    // The file pointer is null if creating or reopening the file failed, and then there is nothing
    // to close.
    if (f) khfa_FileClose(f, nullptr);
  }
  // Closes and reopens the file so that later reads do not rely on the state of the old handle. A
  // failed assertion leaves only this method, not the calling test.
  void Reopen() {
    ASSERT_EQ(khfa_FileClose(f, nullptr), 0);
    ReportHolder err;
    f = khfa_FileOpen(m_name.c_str(), KTXT_T("r+b"), kint_GetInit(), &err);
    ASSERT_NE(f, nullptr) << err.Joined();
  }
  int Count(const char *path) {
    _kstr_StringList *list = khfa_ObjectList(f, T(path).c_str(), nullptr, KTXT_T("Kprj_MapInfo"), nullptr);
    // A missing list becomes -1, distinct from an empty one with 0. The count is taken before the
    // list is deleted.
    const int n = list ? list->count : -1;
    kstr_StringListDelete(list, nullptr);
    return n;
  }
  // The folder is declared first, so it exists before the file is created and is destroyed last,
  // after the destructor body has closed the file.
  TempFolder m_folder;
  KprjString m_name;
  Khfa_File *f = nullptr;
  PrintedReports printed;
};

}  // namespace

TEST_F(MapInfoNodeTest, WrittenTwiceReadsBack) {
  Info a("UTM", "meters", 1000, 2000, 30, 30);
  ReportHolder err;
  kprj_MapInfoWrite(f, KTXT_T(":layer"), a.m, &err);
  ASSERT_FALSE(err) << err.Joined();
  // The size changes between the writes, so reading back 15 shows that the second write replaced
  // the node's content, and the count of 1 shows that no second node was added.
  kprj_MapInfoPixelSizeSet(a.m, 15, 15, nullptr);
  kprj_MapInfoWrite(f, KTXT_T(":layer"), a.m, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Count(":layer"), 1);
  Reopen();
  Info back(kprj_MapInfoRead(f, KTXT_T(":layer"), nullptr, 0, &err));
  ASSERT_NE(back.m, nullptr) << err.Joined();
  EXPECT_EQ(kprj_MapInfosEqual(a.m, back.m, nullptr), 1);
  // Into a caller's record whose parts exist already.
  Info mine("x", "feet", 0, 0, 1, 1);
  ASSERT_EQ(kprj_MapInfoRead(f, KTXT_T(":layer"), mine.m, 0, &err), mine.m) << err.Joined();
  EXPECT_EQ(kprj_MapInfosEqual(a.m, mine.m, nullptr), 1);
  // The simple writer always adds one.
  kprj_MapInfoWriteSimple(f, KTXT_T(":layer"), a.m, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(Count(":layer"), 2);
}

TEST_F(MapInfoNodeTest, NameAndUnitRules) {
  // The two readers normalise differently. Both turn the names "none" and "Other" and an unset
  // name into "Unknown". kprj_MapInfoRead returns units as stored, while kprj_MapInfoReadIfPresent
  // gives "other" for unset units and for the stored names "none" and "Other". With an unset name,
  // "meters" is kept.
  struct Case {
    const char *stored, *units;
    const char *readName, *presentName, *presentUnits;
  } cases[] = {
      {"none", "meters", "Unknown", "Unknown", "other"}, {"Other", "feet", "Unknown", "Unknown", "other"},
      {"", "meters", "Unknown", "Unknown", "meters"},    {"UTM", "", "UTM", "UTM", "other"},
      {"UTM", "Unknown", "UTM", "UTM", "Unknown"},       {"UTM", "feet", "UTM", "UTM", "feet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.stored) + "/" + c.units);
    Info a;
    // An empty table entry skips the setter, so the part stays unset instead of being set to an
    // empty string.
    if (*c.stored) kprj_MapInfoProjectionNameSet(a.m, T(c.stored).c_str(), nullptr);
    if (*c.units) kprj_MapInfoUnitsSet(a.m, T(c.units).c_str(), nullptr);
    kprj_MapInfoUpperLeftCenterSet(a.m, 1, 2, nullptr);
    ReportHolder err;
    kprj_MapInfoWrite(f, KTXT_T(":layer"), a.m, &err);
    ASSERT_FALSE(err) << err.Joined();
    Info read(kprj_MapInfoRead(f, KTXT_T(":layer"), nullptr, 0, &err));
    ASSERT_NE(read.m, nullptr) << err.Joined();
    EXPECT_EQ(Text(read.m->proName), c.readName);
    EXPECT_EQ(Text(read.m->units), c.units);
    Info present(kprj_MapInfoReadIfPresent(f, KTXT_T(":layer"), &err));
    ASSERT_NE(present.m, nullptr) << err.Joined();
    EXPECT_EQ(Text(present.m->proName), c.presentName);
    EXPECT_EQ(Text(present.m->units), c.presentUnits);
  }
  ReportHolder err;
  // An existing layer without the node gives null and no report, so absence can be told from a
  // failed read.
  EXPECT_EQ(kprj_MapInfoReadIfPresent(f, KTXT_T(":other"), &err), nullptr);
  EXPECT_FALSE(err);
}

TEST_F(MapInfoNodeTest, SimpleReaderReadsAtTheFilePosition) {
  Info a("UTM", "meters", 1, 2, 3, 4);
  ReportHolder err;
  kprj_MapInfoWriteSimple(f, KTXT_T(":other"), a.m, &err);
  ASSERT_FALSE(err) << err.Joined();
  Reopen();
  // Reading the layer's own entry leaves the file at the entry written
  // right after it.
  ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, KTXT_T(":other"), &err), nullptr);
  // No path is passed: the reader depends on the seek just before it, and any file access in
  // between could move the position.
  Info back(kprj_MapInfoReadSimple(f, nullptr, &err));
  ASSERT_NE(back.m, nullptr) << err.Joined();
  EXPECT_EQ(kprj_MapInfosEqual(back.m, a.m, nullptr), 1);
  ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_ROOT, nullptr, &err), nullptr);
  // The same call made from the root fails, which shows that the result depends on the file
  // position and not on the node existing somewhere.
  Info none(kprj_MapInfoReadSimple(f, nullptr, &err));
  EXPECT_EQ(none.m, nullptr);
  EXPECT_NE(err.Joined().find("kprj_MapInfoReadSimple 3 Error returned from khfa_EntryPeek"), std::string::npos);
}

TEST_F(MapInfoNodeTest, SiblingsOwnerlessWritesAndReports) {
  Info a("UTM", "meters", 1, 2, 3, 4);
  ReportHolder err;
  kprj_MapInfoWrite(f, KTXT_T(":"), a.m, &err);  // beside ":layer"
  ASSERT_FALSE(err) << err.Joined();
  // The fourth argument widens the search: with 1 the node beside ":layer" is found, with 0 only a
  // child of ":layer" counts and the next read fails.
  Info found(kprj_MapInfoRead(f, KTXT_T(":layer"), nullptr, 1, &err));
  EXPECT_NE(found.m, nullptr) << err.Joined();
  Info missing(kprj_MapInfoRead(f, KTXT_T(":layer"), nullptr, 0, &err));
  EXPECT_EQ(missing.m, nullptr);
  EXPECT_NE(err.Joined().find("kprj_MapInfoRead 5 Error returned from khfa_ObjectRead for child"), std::string::npos);
  // With no owner path the probed node of the current entry is rewritten,
  // not the root's.
  Info b("Other UTM", "feet", 5, 6, 7, 8);
  // The first round adds a node below ":layer" and the second must rewrite it, hence the count of
  // 1. The seek is repeated because a write without an owner path works from the current entry,
  // which earlier calls may have moved.
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, KTXT_T(":layer"), &err), nullptr);
    kprj_MapInfoWrite(f, nullptr, b.m, &err);
    ASSERT_FALSE(err) << err.Joined();
  }
  EXPECT_EQ(Count(":layer"), 1);
  Info root(kprj_MapInfoRead(f, KTXT_T(":"), nullptr, 0, &err));
  ASSERT_NE(root.m, nullptr) << err.Joined();
  // The root's node was written from a and the loop wrote b, so equality with a shows that the
  // loop left the root's node alone.
  EXPECT_EQ(kprj_MapInfosEqual(root.m, a.m, nullptr), 1);
  // Reports.
  kprj_MapInfoWrite(f, KTXT_T(":layer"), nullptr, &err);
  EXPECT_NE(err.Joined().find("kprj_MapInfoWrite 3 Invalid input MapInfo"), std::string::npos);
  kprj_MapInfoWrite(f, KTXT_T(":nowhere"), a.m, &err);
  EXPECT_NE(err.Joined().find("kprj_MapInfoWrite 11 Error returned from khfa_ObjectWrite"), std::string::npos)
      << err.Joined();
  kprj_MapInfoWriteSimple(f, KTXT_T(":nowhere"), a.m, &err);
  EXPECT_NE(err.Joined().find("kprj_MapInfoWriteSimple 9 Error returned from khfa_ObjectWrite"), std::string::npos);
  // Clearing the file's toolkit pointer provokes the initialization checks. It is saved and put
  // back because the remaining calls and the closing of the file use the same handle.
  void *context = f->init;
  f->init = nullptr;
  kprj_MapInfoWrite(f, KTXT_T(":layer"), a.m, &err);
  EXPECT_NE(err.Joined().find("kprj_MapInfoWrite 1 Toolkit has not been initialized"), std::string::npos);
  EXPECT_EQ(kprj_MapInfoReadIfPresent(f, KTXT_T(":layer"), &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_MapInfoReadIfPresent 965 Toolkit has not been initialized"), std::string::npos);
  f->init = context;
  // A node that does not hold a map information.
  ASSERT_NE(khfa_EntrySeek(f, KHFA_SEEK_PATH, KTXT_T(":other"), &err), nullptr);
  // The node has the expected name and type but only four bytes of content, so it is found and
  // then fails while being read. That separates this case from an absent node, which gives no
  // report.
  khfa_ObjectDataWrite(f, nullptr, KTXT_T("Map_Info"), KTXT_T("Kprj_MapInfo"), KHFA_WRITE_FIRST_CHILD,
                       "\xff\xff\xff\x7f", 4, &err);
  ASSERT_FALSE(err) << err.Joined();
  EXPECT_EQ(kprj_MapInfoReadIfPresent(f, KTXT_T(":other"), &err), nullptr);
  EXPECT_NE(err.Joined().find("kprj_MapInfoReadIfPresent 991 khfa_ObjectReadIfPresent failed"), std::string::npos);
  // The writer first reads any existing node, so one that cannot be read stops the write with a
  // report instead of being silently replaced.
  kprj_MapInfoWrite(f, KTXT_T(":other"), a.m, &err);
  EXPECT_NE(err.Joined().find("kprj_MapInfoWrite 448 kprj_MapInfoReadIfPresent failed"), std::string::npos);
}
