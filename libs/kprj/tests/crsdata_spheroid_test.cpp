// The generated spheroid table (data/spheroid.tab): read by the library's
// reader with no report and no dropped datum; each spheroid's axes are
// those of its ellipsoid in PROJ's database, the GCTP-numbered ones those
// GDAL gives for the same USGS spheroid codes; and the datums the datum
// routes name are there with their kinds.
#include "kprj_tables_test_support.h"

#include "kprj/kprj_datumshift.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_tables.h"
#include "proj_harness.h"

#include <cpl_error.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <map>
#include <optional>
#include <random>
#include <set>

using namespace kprj_tables_test;

namespace {

struct Table {
  Kprj_SpheroidTableEntry *head = nullptr;
  Report err;
  PrintedReports printed;
  Table() {
    head = kprj_SpheroidTableParse(nullptr, T(std::string(KPRJ_CRSDATA_FILES) + "/spheroid.tab").c_str(), &err);
  }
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

// A spheroid record of the given axes and datum, freed with the holder.
struct Record {
  Kprj_Spheroid *s = kprj_SpheroidCreate(nullptr);
  Record(double a, double b, const std::string &datum, const double *seven) {
    kprj_SpheroidByAxes(a, b, s, nullptr);
    kprj_CharStrCreate(T(datum).c_str(), &s->datum->datumname, nullptr);
    s->datum->type = KPRJ_DATUM_PARAMETRIC;
    kprj_DblArrayCreate(7, &s->datum->params, nullptr);
    for (int i = 0; i < 7; ++i) s->datum->params.data[i] = seven ? seven[i] : 0.0;
  }
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  ~Record() { kprj_SpheroidFree(&s); }
};

// PROJ's definition of an EPSG transformation to WGS 84 from a figure, made
// from the operation's own method and parameters as PROJ reads them:
// molodensky for geocentric translations, cart, helmert and cart back for
// the seven-parameter methods.
// What PeerOf gives for a concatenated EPSG operation: the sweep test
// (crsdata_sweep_test) runs those through PROJ by their code.
constexpr const char *kConcatenated = "concatenated";

std::string PeerOf(PJ_CONTEXT *c, const std::string &code, double a, double b, std::string &failure) {
  constexpr double kWgsA = 6378137.0, kWgsB = 6356752.314245179;
  PJ *op = proj_create_from_database(c, "EPSG", code.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr);
  if (!op) return failure = "PROJ has no EPSG operation " + code, "";
  if (proj_get_type(op) == PJ_TYPE_CONCATENATED_OPERATION) {
    proj_destroy(op);
    return kConcatenated;
  }
  const char *methodCode = nullptr;
  proj_coordoperation_get_method_info(c, op, nullptr, nullptr, &methodCode);
  const std::string method = methodCode ? methodCode : "";
  std::map<std::string, double> values;  // metres, radians, plain fraction
  for (int i = 0; i < proj_coordoperation_get_param_count(c, op); ++i) {
    const char *paramCode = nullptr;
    double value = 0, factor = 1;
    proj_coordoperation_get_param(c, op, i, nullptr, nullptr, &paramCode, &value, nullptr, &factor, nullptr, nullptr,
                                  nullptr, nullptr);
    if (paramCode) values[paramCode] = value * factor;
  }
  proj_destroy(op);
  auto v = [&](const char *k) { return values.count(k) ? values[k] : 0.0; };
  constexpr double kArcSecond = 3.14159265358979323846 / 648000.0;
  char text[900];
  const bool translations =
      method == "9603" || method == "1031" || method == "1035" || method == "9604" || method == "9605";
  const bool positionVector = method == "9606" || method == "1033" || method == "1037";
  const bool coordinateFrame = method == "9607" || method == "1032" || method == "1038";
  // Molodensky-Badekas: the seven parameters about an evaluation point.
  const bool badekasFrame = method == "9636" || method == "1034" || method == "1039";
  const bool badekasVector = method == "1061" || method == "1062" || method == "1063";
  if (translations) {
    std::snprintf(text, sizeof text,
                  "+proj=molodensky +a=%.17g +b=%.17g +dx=%.17g +dy=%.17g +dz=%.17g +da=%.17g +df=%.17g", a, b,
                  v("8605"), v("8606"), v("8607"), kWgsA - a, (kWgsA - kWgsB) / kWgsA - (a - b) / a);
  } else if (positionVector || coordinateFrame || badekasFrame || badekasVector) {
    std::snprintf(text, sizeof text,
                  "+proj=pipeline +step +proj=cart +a=%.17g +b=%.17g +step +proj=%s +x=%.17g +y=%.17g "
                  "+z=%.17g +rx=%.17g +ry=%.17g +rz=%.17g +s=%.17g +px=%.17g +py=%.17g +pz=%.17g +convention=%s "
                  "+step +inv +proj=cart +a=%.17g +b=%.17g",
                  a, b, badekasFrame || badekasVector ? "molobadekas" : "helmert", v("8605"), v("8606"), v("8607"),
                  v("8608") / kArcSecond, v("8609") / kArcSecond, v("8610") / kArcSecond, v("8611") * 1e6, v("8617"),
                  v("8618"), v("8667"), positionVector || badekasVector ? "position_vector" : "coordinate_frame", kWgsA,
                  kWgsB);
  } else {
    return failure = "EPSG operation " + code + " has the method " + method, "";
  }
  return text;
}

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
    const std::optional<Axes> axes = code != byCode.end() ? ProjAxes(m_context, code->second.first, code->second.second)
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
  } expected[] = {{0, "Clarke 1866"},
                  {1, "Clarke 1880"},
                  {2, "Bessel"},
                  {3, "New International 1967"},
                  {4, "International 1924"},
                  {5, "WGS 72"},
                  {6, "Everest 1830"},
                  {7, "WGS 66"},
                  {8, "GRS 1980"},
                  {9, "Airy"},
                  {10, "Modified Everest"},
                  {11, "Modified Airy"},
                  {12, "WGS 84"},
                  {14, "Australian National"},
                  {15, "Krasovsky"},
                  {16, "Hough"},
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

// Every parametric datum that names its EPSG transformation shifts points
// to WGS 84 as PROJ's molodensky or helmert with that transformation does,
// within 1 mm at height 0 (the polar caps, where the library blends in the
// geocentric form, are left out as the datum shift tests do).
TEST_F(GeneratedSpheroidTest, ParametricDatumsShiftAsPROJ) {
  Table table;
  ASSERT_NE(table.head, nullptr) << table.err.Text();
  Record wgs84(6378137.0, 6356752.314245179, "WGS 84", nullptr);
  std::mt19937 rng(81);
  std::uniform_real_distribution<double> lon(-3.14, 3.14), lat(-1.55, 1.55);
  std::vector<Kprj_Point> in;
  in.reserve(400);
  for (int i = 0; i < 400; ++i) in.push_back({lon(rng), lat(rng)});
  int checked = 0, concatenated = 0;
  for (const Kprj_SpheroidTableEntry *e = table.head; e; e = e->next)
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
      const std::string description = d->description ? S(d->description) : "";
      if (d->type != KPRJ_DATUM_PARAMETRIC || description.rfind("EPSG:", 0) != 0) continue;
      SCOPED_TRACE(S(d->name) + ": " + description);
      std::string failure;
      const std::string definition =
          PeerOf(m_context, description.substr(5, description.find(' ') - 5), e->a, e->b, failure);
      ASSERT_TRUE(failure.empty()) << failure;
      if (definition == kConcatenated) {
        ++concatenated;  // held by the sweep test, which runs the operation by its code
        continue;
      }
      const proj_harness::Peer peer(definition);
      ASSERT_TRUE(peer.ok()) << definition;
      std::vector<proj_harness::Point3> theirs;
      theirs.reserve(in.size());
      for (const Kprj_Point &p : in) theirs.push_back({p.x, p.y, 0.0});
      peer.Run(theirs, true);
      Record from(e->a, e->b, S(d->name), d->params);
      std::vector<Kprj_Point> out(in.size());
      Report err;
      kprj_DatumShiftParametric(in.data(), from.s, out.data(), wgs84.s, static_cast<int32_t>(in.size()), &err);
      ASSERT_EQ(err.r, nullptr) << err.Text();
      double worst = 0;
      for (size_t i = 0; i < in.size(); ++i)
        worst = std::max({worst, std::fabs(std::remainder(out[i].x - theirs[i].a, 2 * M_PI)) * std::cos(out[i].y),
                          std::fabs(out[i].y - theirs[i].b)});
      EXPECT_LE(worst * 6378137.0, 1e-3) << definition;
      ++checked;
    }
  EXPECT_GT(checked, 0);
  EXPECT_LT(concatenated, checked);
}
