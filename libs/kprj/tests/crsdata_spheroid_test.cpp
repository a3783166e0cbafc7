// The generated spheroid table (data/spheroid.tab): read by the library's
// reader with no report and no dropped datum; each spheroid's axes are
// those of its ellipsoid in PROJ's database, the GCTP-numbered ones those
// GDAL gives for the same USGS spheroid codes; and the datums the datum
// routes name are there with their kinds.
#include "kprj_tables_test_support.h"

#include "kprj_tables.h"

#include <gtest/gtest.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <map>
#include <optional>
#include <set>

using namespace kprj_tables_test;

namespace {

struct Table {
  Kprj_SpheroidTableEntry *head = nullptr;
  Report err;
  PrintedReports printed;
  Table() { head = kprj_SpheroidTableParse(nullptr, T(std::string(KPRJ_CRSDATA_FILES) + "/spheroid.tab").c_str(), &err); }
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;
  ~Table() { kprj_SpheroidTableEntryFree(&head); }
};

std::vector<std::string> Aliases(const Kprj_SpheroidTableEntry &e) {
  std::vector<std::string> names;
  if (e.aliases)
    for (int32_t i = 0; i < e.aliases->count; ++i)
      if (e.aliases->strings[i]) names.push_back(S(e.aliases->strings[i]));
  return names;
}

struct Axes {
  double a, b;
};

// PROJ's ellipsoid of an object code, or of the first of the names that
// PROJ's database knows as an ellipsoid.
std::optional<Axes> ProjAxes(PJ_CONTEXT *c, const char *auth, const char *code) {
  PJ *e = proj_create_from_database(c, auth, code, PJ_CATEGORY_ELLIPSOID, 0, nullptr);
  if (!e) return std::nullopt;
  double a = 0, b = 0, invf = 0;
  int computed = 0;
  proj_ellipsoid_get_parameters(c, e, &a, &b, &computed, &invf);
  proj_destroy(e);
  return Axes{a, b};
}

std::optional<Axes> ProjAxesByName(PJ_CONTEXT *c, const std::vector<std::string> &names) {
  const PJ_TYPE types[] = {PJ_TYPE_ELLIPSOID};
  for (const std::string &name : names) {
    PJ_OBJ_LIST *found = proj_create_from_name(c, nullptr, name.c_str(), types, 1, 1, 0, nullptr);
    if (!found) continue;
    std::optional<Axes> axes;
    for (int i = 0; i < proj_list_get_count(found) && !axes; ++i) {
      PJ *e = proj_list_get(c, found, i);
      if (e && !proj_is_deprecated(e)) {
        double a = 0, b = 0, invf = 0;
        int computed = 0;
        proj_ellipsoid_get_parameters(c, e, &a, &b, &computed, &invf);
        axes = Axes{a, b};
      }
      proj_destroy(e);
    }
    proj_list_destroy(found);
    if (axes) return axes;
  }
  return std::nullopt;
}

class GeneratedSpheroidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_context = proj_context_create();
    proj_context_set_enable_network(m_context, 0);
  }
  void TearDown() override { proj_context_destroy(m_context); }
  PJ_CONTEXT *m_context = nullptr;
};

}  // namespace

// The reader takes the whole file: no report, no datum dropped as a
// repeat; names and numbers are unique.
TEST_F(GeneratedSpheroidTest, ReadsWithoutReportsOrRepeats) {
  Table table;
  ASSERT_NE(table.head, nullptr) << table.err.Text();
  EXPECT_EQ(table.err.r, nullptr) << table.err.Text();
  EXPECT_EQ(table.printed.Joined(), "");
  std::set<std::string> names, datums;
  std::set<int32_t> numbers;
  for (const Kprj_SpheroidTableEntry *e = table.head; e; e = e->next) {
    SCOPED_TRACE(S(e->name));
    EXPECT_TRUE(names.insert(S(e->name)).second);
    EXPECT_TRUE(numbers.insert(e->number).second) << e->number;
    EXPECT_GT(e->a, 0.0);
    EXPECT_LE(e->b, e->a);
    // Every spheroid has the datum of itself alone.
    bool own = false;
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
      EXPECT_TRUE(datums.insert(S(d->name)).second) << "datum " << S(d->name) << " twice";
      if (S(d->name) == S(e->name)) {
        own = true;
        ASSERT_EQ(d->type, KPRJ_DATUM_PARAMETRIC);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(d->params[i], 0.0) << i;
      }
    }
    EXPECT_TRUE(own);
  }
}

// Each spheroid's axes equal PROJ's for its ellipsoid: found by the
// spheroid's aliases (its engine and database names) or, for the spheroids
// without an engine name, by the ellipsoid they stand for.
TEST_F(GeneratedSpheroidTest, AxesAreThoseOfPROJsDatabase) {
  const std::map<std::string, std::pair<const char *, const char *>> byCode = {
      {"Modified Airy", {"EPSG", "7002"}},
      {"New International 1967", {"PROJ", "NEW_INTL"}},
      {"Sphere", {"EPSG", "7035"}},
      // Names PROJ finds more than one ellipsoid by (the German legal
      // metre variant first), or only among deprecated ones.
      {"Bessel (Namibia)", {"EPSG", "7006"}},
      {"Clarke 1866 Michigan", {"EPSG", "7009"}},
      {"Walbeck", {"ESRI", "107007"}},
      {"WGS 66", {"ESRI", "107001"}},
      {"WGS 1984 Major Auxiliary Sphere", {"EPSG", "7059"}},
      {"WGS 84", {"EPSG", "7030"}},
      {"GRS 1980", {"EPSG", "7019"}},
      {"Clarke 1866", {"EPSG", "7008"}},
      {"Everest 1830", {"EPSG", "7042"}},
      {"Sphere of Radius 6370997m", {"ESRI", "107008"}},
  };
  Table table;
  ASSERT_NE(table.head, nullptr) << table.err.Text();
  for (const Kprj_SpheroidTableEntry *e = table.head; e; e = e->next) {
    const std::string name = S(e->name);
    SCOPED_TRACE(name);
    const auto code = byCode.find(name);
    std::vector<std::string> names = Aliases(*e);
    names.push_back(name);
    const std::optional<Axes> axes = code != byCode.end()
                                         ? ProjAxes(m_context, code->second.first, code->second.second)
                                         : ProjAxesByName(m_context, names);
    EXPECT_TRUE(axes) << "PROJ knows no ellipsoid of this spheroid";
    if (!axes) continue;
    // 1e-8 m is a few units of the last place at the Earth's radius: the
    // database's feet and inverse flattenings reach metres by other roundings.
    EXPECT_NEAR(e->a, axes->a, 1e-8);
    EXPECT_NEAR(e->b, axes->b, 1e-8);
  }
}

// The spheroids numbered 0 to 19 have GDAL's axes for those USGS codes
// (GDAL knows no spheroid 3, New International 1967, and falls back to
// WGS 84: that code is checked against PROJ above only).
TEST_F(GeneratedSpheroidTest, GctpCodesGiveGDALsAxes) {
  Table table;
  ASSERT_NE(table.head, nullptr) << table.err.Text();
  std::map<int32_t, const Kprj_SpheroidTableEntry *> byNumber;
  for (const Kprj_SpheroidTableEntry *e = table.head; e; e = e->next) byNumber[e->number] = e;
  const struct {
    int32_t code;
    const char *name;
  } expected[] = {{0, "Clarke 1866"},  {1, "Clarke 1880"},   {2, "Bessel"},         {3, "New International 1967"},
                  {4, "International 1924"}, {5, "WGS 72"}, {6, "Everest 1830"},   {7, "WGS 66"},
                  {8, "GRS 1980"},    {9, "Airy"},          {10, "Modified Everest"}, {11, "Modified Airy"},
                  {12, "WGS 84"},     {14, "Australian National"}, {15, "Krasovsky"}, {16, "Hough"},
                  {19, "Sphere of Radius 6370997m"}};
  CPLPushErrorHandler(CPLQuietErrorHandler);
  for (const auto &x : expected) {
    SCOPED_TRACE(x.name);
    ASSERT_TRUE(byNumber.count(x.code)) << x.code;
    const Kprj_SpheroidTableEntry *e = byNumber[x.code];
    EXPECT_EQ(S(e->name), x.name);
    if (x.code == 3) continue;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    double params[15] = {};
    ASSERT_EQ(OSRImportFromUSGS(srs, 0, 0, params, x.code), OGRERR_NONE);
    OGRErr error = OGRERR_NONE;
    EXPECT_NEAR(e->a, OSRGetSemiMajor(srs, &error), 1e-8);
    EXPECT_NEAR(e->b, OSRGetSemiMinor(srs, &error), 1e-8);
    OSRDestroySpatialReference(srs);
  }
  CPLPopErrorHandler();
  for (int32_t unused : {13, 17, 18}) EXPECT_EQ(byNumber.count(unused), 0u) << unused;
}

// The datums of the datum routes: WGS 84 and NAD83 (DMA) as zero shifts,
// the NADCON grid datums on their spheroids, NAD27 and NAD83 over one file.
TEST_F(GeneratedSpheroidTest, DatumsOfTheDatumRoutes) {
  Table table;
  ASSERT_NE(table.head, nullptr) << table.err.Text();
  struct Case {
    const char *datum, *spheroid;
    int32_t type;
    const char *grid;
  } cases[] = {
      {"WGS 84", "WGS 84", KPRJ_DATUM_PARAMETRIC, nullptr},
      {"NAD83 (DMA)", "GRS 1980", KPRJ_DATUM_PARAMETRIC, nullptr},
      {"NAD27", "Clarke 1866", KPRJ_DATUM_GRID, "nad27_nad83.grd"},
      {"NAD83", "GRS 1980", KPRJ_DATUM_GRID, "nad27_nad83.grd"},
      {"HARN", "GRS 1980", KPRJ_DATUM_GRID, "nad83_harn.grd"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.datum);
    const Kprj_DatumTableEntry *found = nullptr;
    std::string owner;
    for (const Kprj_SpheroidTableEntry *e = table.head; e; e = e->next)
      for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next)
        if (S(d->name) == c.datum) found = d, owner = S(e->name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(owner, c.spheroid);
    ASSERT_EQ(found->type, c.type);
    if (c.grid) {
      EXPECT_EQ(S(found->gridname), c.grid);
    } else {
      for (int i = 0; i < 7; ++i) EXPECT_EQ(found->params[i], 0.0) << i;
    }
  }
}
