// Shift-surface records of surface datums, regression tables and the valid
// dimensions of a datum.
#include "kprj/kprj_records.h"
#include "kprj_test_support.h"

#include "kmsc.h"

#include <gtest/gtest.h>

#include <vector>

using basalt_test::Narrow;
using basalt_test::ReportHolder;

namespace {

// Checks how shift surfaces and their term lists are deep-copied, how the copier reports failures,
// and which dimensions a datum can serve. The copy tests build source records from literals and
// stack objects, duplicate them through the library, then compare values and pointers. Failure
// tests set a countdown with kmsc_HeapFailAfter, run a duplicate and compare the text collected in
// the ReportHolder; the countdown is global state, so it has to be switched off again afterwards.
// The dimension test runs a table of datum and surface combinations through three query functions
// that must agree.
Ktxt_TChar *Str(const Ktxt_TChar *s) { return const_cast<Ktxt_TChar *>(s); }

// Owns a duplicated surface, so an ASSERT that returns early from the test still releases it. The
// sources in these tests live on the stack or are literals and must not be put in s. If the
// duplicate fails, the destructor runs with s still null.
struct SurfaceKeeper {
  Kprj_ShiftSurface *s = nullptr;
  ~SurfaceKeeper() { kprj_ShiftSurfaceFree(s, nullptr); }
};

// Passing -1 switches the failure countdown off on every exit from the scope, so it cannot leak
// into later tests. Declared after the ReportHolder in both tests, it is destroyed first, and the
// report is released with the countdown already off.
struct HeapFailGuard {
  ~HeapFailGuard() { kmsc_HeapFailAfter(-1); }
};

// A three-term table on the stack (copies are on the heap).
struct Table {
  // The entries link to their neighbours inside this same array, so a copied Table would still
  // point into the original. Use it in place and keep it alive as long as a surface refers to it.
  Kprj_MreTableEntry e[3];
  Table() {
    e[0] = {&e[1], 0, 1, 1.5};
    e[1] = {&e[2], 2, 0, -2.5};
    e[2] = {nullptr, 1, 1, 0.25};
  }
};

}  // namespace

TEST(MreTable, DuplicateKeepsTheOrderOfTheTerms) {
  Table t;
  ReportHolder err;
  Kprj_MreTableEntry *copy = kprj_MreTableEntryDuplicate(t.e, &err);
  ASSERT_NE(copy, nullptr);
  std::vector<double> coefficients;
  std::vector<int32_t> powers;
  for (const Kprj_MreTableEntry *e = copy; e; e = e->next) {
    coefficients.push_back(e->coefficient);
    // Packs both powers into one number so that a swap shows up: powers 2 and 0 give 20, whereas 0
    // and 2 would give 2.
    powers.push_back(e->firstPower * 10 + e->secondPower);
  }
  // Exact comparison works because 1.5, -2.5 and 0.25 have exact binary representations.
  EXPECT_EQ(coefficients, (std::vector<double>{1.5, -2.5, 0.25}));
  EXPECT_EQ(powers, (std::vector<int32_t>{1, 20, 11}));
  EXPECT_EQ(kprj_MreTableEntryFree(copy), nullptr);
  // A null list is a valid empty list: the result is null, yet no error is reported, so callers
  // cannot take null alone as failure.
  EXPECT_EQ(kprj_MreTableEntryDuplicate(nullptr, &err), nullptr);
  EXPECT_FALSE(err);

  HeapFailGuard guard;
  // The count is the number of allocations that succeed before one fails. With one allocation per
  // term, 0 fails on the first term and 2 on the third, when two copied terms already exist.
  for (int32_t after : {0, 2}) {
    SCOPED_TRACE(after);
    kmsc_HeapFailAfter(after);
    EXPECT_EQ(kprj_MreTableEntryDuplicate(t.e, &err), nullptr);
    EXPECT_EQ(err.Root(), "kprj_MreTableEntryDuplicate 17797 Not enough memory");
  }
}

TEST(ShiftSurface, DuplicateEachKind) {
  Table lat, height;
  double noData = -99;
  struct Case {
    const char *name;
    Kprj_ShiftSurface surface;
  };
  // Value-initialisation zeroes the surfaces, so members not set below start out as null or 0.
  std::vector<Case> cases(5);
  cases[0].name = "constant";
  cases[0].surface.kind = KPRJ_SURFACE_CONSTANT;
  cases[0].surface.u.constant = {{1, 2, 3, 4}, 0.5, 0.25, 2};
  cases[1].name = "regression";
  cases[1].surface.kind = KPRJ_SURFACE_REGRESSION;
  // The null longitude table sits between two filled ones, which shows that a missing table stays
  // null and does not stop the height table from being copied.
  cases[1].surface.u.regression = {{1, 2, 3, 4}, {5, 6, 7, 8}, lat.e, nullptr, height.e};
  cases[2].name = "grid";
  cases[2].surface.kind = KPRJ_SURFACE_GRID;
  cases[2].surface.u.grid = {Str(KTXT_T("bicubic")), &noData, Str(KTXT_T("lat.bin")),
                             Str(KTXT_T("lon.bin")), nullptr, Str(KTXT_T("fromdatum"))};
  cases[3].name = "vector";
  cases[3].surface.kind = KPRJ_SURFACE_VECTOR;
  cases[3].surface.u.vector = {Str(KTXT_T("IDW")), Str(KTXT_T("a")), nullptr, Str(KTXT_T("c"))};
  cases[4].name = "external";
  cases[4].surface.kind = KPRJ_SURFACE_EXTERNAL;
  cases[4].surface.u.external = {Str(KTXT_T("ext")), Str(KTXT_T("lat.so")), Str(KTXT_T("lon.so")), nullptr,
                                 Str(KTXT_T("fromdatum"))};
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.surface.name = Str(KTXT_T("Sample Datum"));
    ReportHolder err;
    SurfaceKeeper copy;
    // Stored in the keeper before any check, so the copy is freed even when a later ASSERT leaves
    // the test.
    copy.s = kprj_ShiftSurfaceDuplicate(&c.surface, &err);
    ASSERT_NE(copy.s, nullptr) << err.Joined();
    EXPECT_EQ(copy.s->kind, c.surface.kind);
    // A different address with equal text proves the name was duplicated and not shared with the
    // source.
    EXPECT_NE(copy.s->name, c.surface.name);
    EXPECT_EQ(Narrow(copy.s->name), "Sample Datum");
    switch (c.surface.kind) {
      case KPRJ_SURFACE_CONSTANT:
        EXPECT_EQ(copy.s->u.constant.extent[3], 4);
        EXPECT_EQ(copy.s->u.constant.heightShift, 2);
        break;
      case KPRJ_SURFACE_REGRESSION:
        EXPECT_EQ(copy.s->u.regression.normalisation[0], 5);
        ASSERT_NE(copy.s->u.regression.latTable, nullptr);
        EXPECT_NE(copy.s->u.regression.latTable, lat.e);
        EXPECT_EQ(copy.s->u.regression.lonTable, nullptr);
        // Reads the second term through next, so the copy must hold the linked list and not just
        // its head.
        EXPECT_EQ(copy.s->u.regression.heightTable->next->coefficient, -2.5);
        break;
      case KPRJ_SURFACE_GRID:
        ASSERT_NE(copy.s->u.grid.noData, nullptr);
        EXPECT_NE(copy.s->u.grid.noData, &noData);
        // noData is an optional value held by pointer; the copy needs its own storage with the
        // same number in it.
        EXPECT_EQ(*copy.s->u.grid.noData, -99);
        EXPECT_EQ(Narrow(copy.s->u.grid.resample), "bicubic");
        EXPECT_EQ(Narrow(copy.s->u.grid.lonGrid), "lon.bin");
        EXPECT_EQ(copy.s->u.grid.heightGrid, nullptr);
        EXPECT_EQ(Narrow(copy.s->u.grid.gridBaseDatum), "fromdatum");
        break;
      case KPRJ_SURFACE_VECTOR:
        EXPECT_EQ(Narrow(copy.s->u.vector.heightFile), "c");
        EXPECT_EQ(copy.s->u.vector.lonFile, nullptr);
        break;
      case KPRJ_SURFACE_EXTERNAL:
        EXPECT_EQ(Narrow(copy.s->u.external.surfaceName), "ext");
        EXPECT_EQ(Narrow(copy.s->u.external.lonDll), "lon.so");
        break;
    }
  }
}

TEST(ShiftSurface, DuplicateFailures) {
  ReportHolder err;
  Kprj_ShiftSurface unknown{};
  // Not one of the surface kinds, so the duplicate must return null and report the type.
  unknown.kind = 7;
  EXPECT_EQ(kprj_ShiftSurfaceDuplicate(&unknown, &err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_ShiftSurfaceDuplicate 17649 Unexpected surface type");
  EXPECT_EQ(kprj_ShiftSurfaceDuplicate(&unknown, nullptr), nullptr);  // no slot: nothing leaks
  EXPECT_EQ(kprj_ShiftSurfaceDuplicate(nullptr, &err), nullptr);
  // The slot held the unknown-type error from the first call; after duplicating null it is empty,
  // so a null source is not an error.
  EXPECT_FALSE(err);

  // Zero is still a present value: the pointer decides whether it is copied. The grid therefore
  // needs eight allocations: the surface, its name and six members, matching counts 0 to 7 below.
  double noData = 0;
  Table t;
  Kprj_ShiftSurface grid{};
  grid.kind = KPRJ_SURFACE_GRID;
  grid.name = Str(KTXT_T("n"));
  grid.u.grid = {Str(KTXT_T("r")), &noData, Str(KTXT_T("a")), Str(KTXT_T("b")), Str(KTXT_T("c")), Str(KTXT_T("d"))};
  // The name stays null and costs no allocation. After one for the surface, each three-term table
  // takes three, so counts 1, 4 and 7 fail on the first term of the first, second and third table.
  Kprj_ShiftSurface regression{};
  regression.kind = KPRJ_SURFACE_REGRESSION;
  regression.u.regression.latTable = t.e;
  regression.u.regression.lonTable = t.e;
  regression.u.regression.heightTable = t.e;
  Kprj_ShiftSurface vector{};
  vector.kind = KPRJ_SURFACE_VECTOR;
  vector.u.vector = {Str(KTXT_T("a")), Str(KTXT_T("b")), Str(KTXT_T("c")), Str(KTXT_T("d"))};
  Kprj_ShiftSurface external{};
  external.kind = KPRJ_SURFACE_EXTERNAL;
  external.u.external = {Str(KTXT_T("a")), Str(KTXT_T("b")), Str(KTXT_T("c")), Str(KTXT_T("d")), Str(KTXT_T("e"))};
  struct Case {
    const Kprj_ShiftSurface *surface;
    int32_t after;
    std::string first;
  } cases[] = {
      {&grid, 0, "kprj_ShiftSurfaceDuplicate 17525 Not enough memory"},
      {&grid, 1, "kprj_ShiftSurfaceDuplicate 17533 Not enough memory"},
      {&grid, 2, "kprj_ShiftSurfaceDuplicate 17592 Not enough memory"},
      {&grid, 3, "kprj_ShiftSurfaceDuplicate 17597 Not enough memory"},
      {&grid, 4, "kprj_ShiftSurfaceDuplicate 17603 Not enough memory"},
      {&grid, 5, "kprj_ShiftSurfaceDuplicate 17608 Not enough memory"},
      {&grid, 6, "kprj_ShiftSurfaceDuplicate 17613 Not enough memory"},
      {&grid, 7, "kprj_ShiftSurfaceDuplicate 17618 Not enough memory"},
      {&regression, 1, "kprj_ShiftSurfaceDuplicate 17560 Error from kprj_MreTableEntryDuplicate"},
      {&regression, 4, "kprj_ShiftSurfaceDuplicate 17562 Error from kprj_MreTableEntryDuplicate"},
      {&regression, 7, "kprj_ShiftSurfaceDuplicate 17564 Error from kprj_MreTableEntryDuplicate"},
      {&vector, 1, "kprj_ShiftSurfaceDuplicate 17570 Not enough memory"},
      {&vector, 4, "kprj_ShiftSurfaceDuplicate 17585 Not enough memory"},
      {&external, 1, "kprj_ShiftSurfaceDuplicate 17625 Not enough memory"},
      {&external, 5, "kprj_ShiftSurfaceDuplicate 17645 Not enough memory"},
  };
  HeapFailGuard guard;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first);
    kmsc_HeapFailAfter(c.after);
    EXPECT_EQ(kprj_ShiftSurfaceDuplicate(c.surface, &err), nullptr);
    // Switched off before the report is examined, so the failure applies to the duplicate call
    // alone.
    kmsc_HeapFailAfter(-1);
    ASSERT_FALSE(err.Lines().empty());
    // The front line is the outermost report. For regression tables that is the surface function
    // wrapping the table error, whereas Root gives the innermost one.
    EXPECT_EQ(err.Lines().front(), c.first);
  }
}

TEST(DatumDimensions, ValidDimensionRules) {
  Table t;
  struct Case {
    const char *name;
    int32_t datumType;
    Kprj_ShiftSurface surface;
    // The surface is stored by value and cannot be null itself, so this flag asks for a datum with
    // a null surface pointer.
    bool noSurface;
    // Expected result as a bit set: 1 is horizontal, 2 is vertical, 3 is both and 0 is neither.
    int32_t dims;
  };
  auto constant = [](double lat, double lon, double h) {
    Kprj_ShiftSurface s{};
    s.kind = KPRJ_SURFACE_CONSTANT;
    s.u.constant.latShift = lat;
    s.u.constant.lonShift = lon;
    s.u.constant.heightShift = h;
    return s;
  };
  // Captures t by reference because the returned surfaces keep pointers into it; t outlives the
  // case table.
  auto regression = [&t](bool lat, bool lon, bool h) {
    Kprj_ShiftSurface s{};
    s.kind = KPRJ_SURFACE_REGRESSION;
    s.u.regression.latTable = lat ? t.e : nullptr;
    s.u.regression.lonTable = lon ? t.e : nullptr;
    s.u.regression.heightTable = h ? t.e : nullptr;
    return s;
  };
  auto grid = [](const Ktxt_TChar *lat, const Ktxt_TChar *lon, const Ktxt_TChar *h) {
    Kprj_ShiftSurface s{};
    s.kind = KPRJ_SURFACE_GRID;
    s.u.grid.latGrid = Str(lat);
    s.u.grid.lonGrid = Str(lon);
    s.u.grid.heightGrid = Str(h);
    return s;
  };
  auto external = [](const Ktxt_TChar *lat, const Ktxt_TChar *lon, const Ktxt_TChar *h) {
    Kprj_ShiftSurface s{};
    s.kind = KPRJ_SURFACE_EXTERNAL;
    s.u.external.latDll = Str(lat);
    s.u.external.lonDll = Str(lon);
    s.u.external.heightDll = Str(h);
    return s;
  };
  Kprj_ShiftSurface vector{};
  vector.kind = KPRJ_SURFACE_VECTOR;
  Kprj_ShiftSurface other{};
  other.kind = 9;
  // Horizontal normally needs latitude and longitude together, so a constant shift of (1, 0, 0)
  // gives 0. A grid name ending in .gsb, in either case, is enough alone in either slot: a.gsb
  // with h.bin gives 1 + 2 = 3. Empty grid names count as absent, leaving 2 when just the height
  // is named.
  const Case cases[] = {
      {"parametric", KPRJ_DATUM_PARAMETRIC, {}, true, 3},
      {"grid datum", KPRJ_DATUM_GRID, {}, true, 1},
      {"regression datum", KPRJ_DATUM_REGRESSION, {}, true, 0},
      {"no datum", KPRJ_DATUM_NONE, {}, true, 0},
      {"surface datum without surface", KPRJ_DATUM_SURFACE, {}, true, 0},
      {"constant, all three", KPRJ_DATUM_SURFACE, constant(1, 2, 3), false, 3},
      {"constant, horizontal", KPRJ_DATUM_SURFACE, constant(1, 2, 0), false, 1},
      {"constant, height only", KPRJ_DATUM_SURFACE, constant(0, 0, 3), false, 2},
      {"constant, latitude only", KPRJ_DATUM_SURFACE, constant(1, 0, 0), false, 0},
      {"regression, all three", KPRJ_DATUM_SURFACE, regression(true, true, true), false, 3},
      {"regression, horizontal", KPRJ_DATUM_SURFACE, regression(true, true, false), false, 1},
      {"regression, height", KPRJ_DATUM_SURFACE, regression(false, false, true), false, 2},
      {"regression, longitude only", KPRJ_DATUM_SURFACE, regression(false, true, false), false, 0},
      {"grid .GSB longitude, no latitude", KPRJ_DATUM_SURFACE, grid(nullptr, KTXT_T("NTV2.GSB"), nullptr), false, 1},
      {"grid .gsb latitude with height", KPRJ_DATUM_SURFACE, grid(KTXT_T("a.gsb"), nullptr, KTXT_T("h.bin")), false, 3},
      {"grid, three .bin", KPRJ_DATUM_SURFACE, grid(KTXT_T("a.bin"), KTXT_T("b.bin"), KTXT_T("c.bin")), false, 3},
      {"grid, two .bin", KPRJ_DATUM_SURFACE, grid(KTXT_T("a.bin"), KTXT_T("b.bin"), nullptr), false, 1},
      {"grid, empty names", KPRJ_DATUM_SURFACE, grid(KTXT_T(""), KTXT_T(""), KTXT_T("c.bin")), false, 2},
      {"grid, latitude only", KPRJ_DATUM_SURFACE, grid(KTXT_T("a.bin"), nullptr, nullptr), false, 0},
      {"external, all three", KPRJ_DATUM_SURFACE, external(KTXT_T("a"), KTXT_T("b"), KTXT_T("c")), false, 3},
      {"external, horizontal", KPRJ_DATUM_SURFACE, external(KTXT_T("a"), KTXT_T("b"), nullptr), false, 1},
      {"external, height", KPRJ_DATUM_SURFACE, external(nullptr, nullptr, KTXT_T("c")), false, 2},
      {"vector", KPRJ_DATUM_SURFACE, vector, false, 0},
      {"unknown kind", KPRJ_DATUM_SURFACE, other, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so a local copy supplies the non-const pointer stored in the datum and
    // lives through the three calls.
    Kprj_ShiftSurface surface = c.surface;
    Kprj_Datum d{};
    d.type = c.datumType;
    d.shiftSurface = c.noSurface ? nullptr : &surface;
    EXPECT_EQ(kprj_GetDatumValidDimensions(&d), c.dims);
    // Both predicates must follow from the same bits: 3 makes both true, and 0 makes both false.
    EXPECT_EQ(kprj_IsDatumHorizontal(&d), c.dims == 1 || c.dims == 3);
    EXPECT_EQ(kprj_IsDatumVertical(&d), c.dims == 2 || c.dims == 3);
  }
  EXPECT_EQ(kprj_GetDatumValidDimensions(nullptr), 0);
}
