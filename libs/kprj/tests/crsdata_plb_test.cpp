// The generated EPSG projection library (data/epsg.plb): read by the
// library's own reader with no error and no warning, one item per code,
// the geographic items on PROJ's ellipsoid of the code, and the items of a
// sample of codes across the native methods, with every UTM zone of WGS 84,
// projecting a grid of points as PROJ's definition of the code does on the
// ellipsoid alone (the datum stripped); every item of a number the
// projection engine serves is checked the same way.
#include "kprj/kprj_projectionlibrary.h"
#include "native_projection_test_support.h"

#include <map>
#include <memory>
#include <set>

using namespace native_projection_test;

namespace {

constexpr const char *kFile = KPRJ_CRSDATA_FILES "/epsg.plb";

struct Library {
  Kprj_ProjectionLibraryRec *r = nullptr;
  ReportHolder err;
  Library() { r = kprj_ProjectionLibraryRead(T(kFile).c_str(), &err); }
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;
  ~Library() { kprj_ProjectionLibraryFree(r); }
};

std::string Text(const Ktxt_TChar *t) { return t ? basalt_test::Narrow(t) : std::string(); }

// The code in the item name's last parentheses.
long CodeOf(const std::string &name) {
  const size_t open = name.rfind('('), close = name.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return -1;
  return std::strtol(name.c_str() + open + 1, nullptr, 10);
}

// One PROJ context for a test, network off.
class Proj {
 public:
  Proj() : m_c(proj_context_create()) {
    proj_context_set_enable_network(m_c, 0);
    proj_log_level(m_c, PJ_LOG_NONE);
  }
  Proj(const Proj &) = delete;
  Proj &operator=(const Proj &) = delete;
  ~Proj() { proj_context_destroy(m_c); }
  PJ_CONTEXT *get() const { return m_c; }

 private:
  PJ_CONTEXT *m_c;
};

struct Peer {
  std::string definition;  // empty with failure set when none
  proj_harness::Area area{};
  double a = 0, b = 0;
  std::string failure;
};

// PROJ's definition of an EPSG code from its database without the datum:
// the projection step of the system's conversion as PROJ writes it (the
// conversion alone, on the code's ellipsoid; no datum, no axis order or
// unit steps), taking radians and giving metres. The area is the system's
// area of use.
// The failure of a code whose method PROJ cannot carry out (polar
// stereographic variant C, held to EPSG's example by the Codemill sweep).
const std::string kProjCannot = "PROJ cannot carry out the method of ";

Peer PeerOf(PJ_CONTEXT *c, long code) {
  Peer peer;
  const std::string name = std::to_string(code);
  PJ *crs = proj_create_from_database(c, "EPSG", name.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
  if (!crs) return peer.failure = "PROJ has no EPSG system " + name, peer;
  PJ *ellipsoid = proj_get_ellipsoid(c, crs);
  double invf = 0;
  int computed = 0;
  if (ellipsoid) proj_ellipsoid_get_parameters(c, ellipsoid, &peer.a, &peer.b, &computed, &invf);
  proj_destroy(ellipsoid);
  PJ *conversion = proj_crs_get_coordoperation(c, crs);
  const char *text = conversion ? proj_as_proj_string(c, conversion, PJ_PROJ_5, nullptr) : nullptr;
  const std::string pipeline = text ? text : "";
  proj_destroy(conversion);
  double w = 0, s = 0, e = 0, n = 0;
  const bool hasArea = proj_get_area_of_use(c, crs, &w, &s, &e, &n, nullptr);
  proj_destroy(crs);
  if (!hasArea || w < -1000) return peer.failure = "PROJ gives no area of use for " + name, peer;
  // The steps of the pipeline (or the one operation).
  std::vector<std::string> steps;
  const std::string separator = " +step ";
  size_t at = pipeline.find(separator);
  if (at == std::string::npos) {
    steps.push_back(pipeline);
  } else {
    while (at != std::string::npos) {
      const size_t next = pipeline.find(separator, at + separator.size());
      steps.push_back(
          pipeline.substr(at + separator.size(), next == std::string::npos ? next : next - at - separator.size()));
      at = next;
    }
  }
  for (const std::string &step : steps) {
    if (step.rfind("+proj=axisswap", 0) == 0 || step.rfind("+proj=unitconvert", 0) == 0 || step.empty()) continue;
    // On a prime meridian other than Greenwich the first step takes the
    // longitudes from that meridian to Greenwich; the projection's own
    // step (with the meridian's +pm) takes Greenwich longitudes, as the
    // item does.
    if (step.rfind("+inv +proj=longlat ", 0) == 0 && step.find(" +pm=") != std::string::npos) continue;
    if (!peer.definition.empty()) {
      peer.failure.assign("PROJ's conversion of ").append(name).append(" has steps: ").append(pipeline);
      return peer;
    }
    peer.definition = step;
  }
  if (!text) return peer.failure = kProjCannot + name, peer;
  if (peer.definition.empty()) return peer.failure = "PROJ gives no conversion for " + name, peer;
  if (e < w) e += 360.0;  // across the antimeridian: longitudes past 180 degrees
  peer.area = {w, e, s, n};
  return peer;
}

// The points of an area, in radians, longitudes within [-pi, pi].
std::vector<proj_harness::Point3> PointsOf(const proj_harness::Area &area, unsigned seed) {
  std::vector<proj_harness::Point3> points;
  for (proj_harness::Point3 p : proj_harness::AreaPoints(area, seed, 9, 100)) {
    if (std::fabs(p.b) > kPi / 2 - 1e-9) continue;  // a pole has any longitude
    p.a = std::remainder(p.a, 2.0 * kPi);
    if (std::fabs(p.a) > kPi - 1e-9) continue;  // the seam: either side is right
    points.push_back(p);
  }
  return points;
}

// The printed reports, one text.
std::string AllReports(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &line : lines) all += line + "\n";
  return all;
}

// The item's own record, or, for an item on a grid or surface datum (the
// NADCON grid files are not in proj-data, and the NTv2 grids are not on
// this test's datum path, so that such a record cannot be copied into a
// projection), the same projection, zone and values on the item's spheroid
// with the spheroid's own datum: the check is of the projection on the
// ellipsoid alone.
struct Checked {
  std::unique_ptr<Params> own;
  const Kprj_ProParameters *p = nullptr;
  explicit Checked(const Kprj_ProjectionItem *item) : p(kprj_ProjectionItemProParametersGet(item)) {
    const Kprj_Spheroid *s = p->proSpheroid;
    if (s->datum && (s->datum->type == KPRJ_DATUM_GRID || s->datum->type == KPRJ_DATUM_SURFACE)) {
      own = std::make_unique<Params>(KPRJ_INTERNAL, p->proNumber,
                                     std::vector<double>(p->proParams.data, p->proParams.data + p->proParams.count),
                                     s->a, s->b);
      const std::string spheroid = Text(s->sphereName.data);
      own->Zone(p->proZone).Spheroid(spheroid).Datum(spheroid);
      p = own->p;
    }
  }
};

// The native numbers the library serves through the projection engine.
bool EngineServed(int32_t number) { return number >= 34 && number <= 66 && number != 53; }

class GeneratedEpsgLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrintedReports printed;  // checked by the first test
    s_library = new Library;
  }
  static void TearDownTestSuite() {
    delete s_library;
    s_library = nullptr;
  }
  static const Kprj_ProjectionLibraryRec *library() { return s_library->r; }
  static std::vector<const Kprj_ProjectionItem *> Items() {
    std::vector<const Kprj_ProjectionItem *> items;
    for (const Kprj_ProjectionItem *i = library() ? library()->items : nullptr; i; i = i->next) items.push_back(i);
    return items;
  }
  static Library *s_library;
  Proj proj;
};
Library *GeneratedEpsgLibraryTest::s_library = nullptr;

}  // namespace

// Read by the library's own reader with no error, no warning and nothing
// printed; the
// title; one item per code, each name ending in its code, the projection
// native, the units named.
TEST_F(GeneratedEpsgLibraryTest, ReadsWithoutReportsOneItemPerCode) {
  PrintedReports printed;
  Library fresh;
  ASSERT_TRUE(fresh.r) << fresh.err.Joined();
  EXPECT_FALSE(fresh.err) << fresh.err.Joined();
  EXPECT_EQ(AllReports(printed.Lines()), "");
  EXPECT_EQ(Text(kprj_ProjectionLibraryGetTitle(fresh.r)), "EPSG");
  std::set<long> codes;
  int count = 0;
  for (const Kprj_ProjectionItem *i = fresh.r->items; i; i = i->next, ++count) {
    const std::string name = Text(i->name);
    SCOPED_TRACE(name);
    const long code = CodeOf(name);
    EXPECT_GT(code, 0);
    EXPECT_TRUE(codes.insert(code).second) << "code twice";
    ASSERT_TRUE(i->parameters);
    EXPECT_EQ(i->parameters->proType, KPRJ_INTERNAL);
    EXPECT_FALSE(Text(i->units).empty());
    EXPECT_EQ(Text(i->category), "EPSG");
    // No item rests on a NADCON grid datum: PROJ takes none of them to
    // WGS 84 through a grid proj-data does not ship, and reading the
    // library opens no grid file.
    const Kprj_Datum *datum = i->parameters->proSpheroid ? i->parameters->proSpheroid->datum : nullptr;
    EXPECT_TRUE(!datum || datum->type != KPRJ_DATUM_GRID) << Text(datum->datumname.data);
  }
  EXPECT_GT(count, 5000);
  // The systems everyone asks for are there.
  for (long code : {4326L, 4269L, 4267L, 3857L, 27700L, 2193L, 3031L, 32633L, 32733L, 26915L, 2263L})
    EXPECT_TRUE(codes.count(code)) << code;
}

// Geographic items: number 0, degrees, on a spheroid whose axes are PROJ's
// ellipsoid of that code.
TEST_F(GeneratedEpsgLibraryTest, GeographicItemsAreOnTheirEllipsoid) {
  ASSERT_TRUE(library()) << s_library->err.Joined();
  int checked = 0;
  for (const Kprj_ProjectionItem *i : Items()) {
    if (i->parameters->proNumber != 0) continue;
    const std::string name = Text(i->name);
    SCOPED_TRACE(name);
    PJ *crs = proj_create_from_database(proj.get(), "EPSG", std::to_string(CodeOf(name)).c_str(), PJ_CATEGORY_CRS, 0,
                                        nullptr);
    ASSERT_TRUE(crs);
    EXPECT_EQ(proj_get_type(crs), PJ_TYPE_GEOGRAPHIC_2D_CRS);
    PJ *ellipsoid = proj_get_ellipsoid(proj.get(), crs);
    double a = 0, b = 0, invf = 0;
    int computed = 0;
    proj_ellipsoid_get_parameters(proj.get(), ellipsoid, &a, &b, &computed, &invf);
    proj_destroy(ellipsoid);
    proj_destroy(crs);
    const Kprj_Spheroid *s = kprj_ProjectionItemProParametersGet(i)->proSpheroid;
    EXPECT_NEAR(s->a, a, 1e-6);
    EXPECT_NEAR(s->b, b, 1e-6);
    EXPECT_EQ(Text(i->units), "degrees");
    ++checked;
  }
  EXPECT_GT(checked, 400);
}

// Every UTM zone of WGS 84 is a UTM item of its zone and hemisphere, and
// projects within 1 mm of PROJ's definition of the code.
TEST_F(GeneratedEpsgLibraryTest, WgsUtmZonesAreUtmItemsProjectingAsPROJ) {
  ASSERT_TRUE(library()) << s_library->err.Joined();
  std::map<long, const Kprj_ProjectionItem *> byCode;
  for (const Kprj_ProjectionItem *i : Items()) byCode.emplace(CodeOf(Text(i->name)), i);
  unsigned seed = 326;
  for (long first : {32601L, 32701L})
    for (long zone = 1; zone <= 60; ++zone) {
      const long code = first + zone - 1;
      SCOPED_TRACE(code);
      const auto found = byCode.find(code);
      ASSERT_NE(found, byCode.end());
      const Kprj_ProParameters *p = kprj_ProjectionItemProParametersGet(found->second);
      EXPECT_EQ(p->proNumber, 1);
      EXPECT_EQ(p->proZone, zone);
      ASSERT_GE(p->proParams.count, 4);
      EXPECT_EQ(p->proParams.data[3], first == 32601L ? 1.0 : -1.0);
      EXPECT_EQ(Text(found->second->units), "meters");
      const Peer peer = PeerOf(proj.get(), code);
      ASSERT_TRUE(peer.failure.empty()) << peer.failure;
      SCOPED_TRACE(peer.definition);
      Built built(p);
      ASSERT_TRUE(built.r) << built.err.Joined();
      const auto d = proj_harness::ComparePoints(peer.definition, PointsOf(peer.area, ++seed), OursOf(built.r), false);
      ASSERT_TRUE(d.failure.empty()) << d.failure;
      EXPECT_LE(d.forwardMetres, 1e-3);
      EXPECT_LE(d.roundTripRadians, 2e-10);
    }
}

// The grid of an item's check: the code's area of use; for the Transverse
// Mercator kinds (UTM zones among them) no more than 3.5 degrees either side of the central
// meridian, where the library's series formulas keep to 1 mm (PROJ's are
// exact further out: at 5 degrees they differ by about 0.1 m).
proj_harness::Area CheckedArea(const Peer &peer, const Kprj_ProParameters *p) {
  proj_harness::Area area = peer.area;
  if (p->proNumber == 1 || p->proNumber == 9 || p->proNumber == 71) {
    const double centre = p->proNumber == 1 ? -183.0 + 6.0 * p->proZone : p->proParams.data[4] / kDeg;
    double c = centre;
    while (c < area.lonMin - 180.0) c += 360.0;
    while (c > area.lonMax + 180.0) c -= 360.0;
    area.lonMin = std::max(area.lonMin, c - 3.5);
    area.lonMax = std::min(area.lonMax, c + 3.5);
  }
  return area;
}

// A sample of 500 projected codes across the native methods (every item
// of a method with few items, an even spread of the others), each item
// built through the dispatch against PROJ's definition of its code over a
// grid of the code's area of use: 1 mm forward; our inverse of PROJ's
// points within 1e-8 rad of where they came from.
TEST_F(GeneratedEpsgLibraryTest, SampleOfCodesProjectsAsPROJ) {
  ASSERT_TRUE(library()) << s_library->err.Joined();
  std::map<int32_t, std::vector<const Kprj_ProjectionItem *>> byNumber;
  for (const Kprj_ProjectionItem *i : Items())
    if (i->parameters->proNumber != 0 && !EngineServed(i->parameters->proNumber))
      byNumber[i->parameters->proNumber].push_back(i);
  constexpr size_t kSample = 500, kSmall = 40;
  size_t small = 0, large = 0;
  for (const auto &[number, items] : byNumber) (items.size() <= kSmall ? small : large) += items.size();
  std::vector<const Kprj_ProjectionItem *> sample;
  for (const auto &[number, items] : byNumber) {
    const size_t take = items.size() <= kSmall
                            ? items.size()
                            : std::max<size_t>(1, (kSample - small) * items.size() / std::max<size_t>(large, 1));
    for (size_t k = 0; k < take; ++k) sample.push_back(items[k * items.size() / take]);
  }
  EXPECT_GE(sample.size(), kSample - byNumber.size());
  std::map<int32_t, int> counts;
  std::map<long, int> withoutOracle;
  unsigned seed = 500;
  for (const Kprj_ProjectionItem *i : sample) {
    const std::string name = Text(i->name);
    const Peer peer = PeerOf(proj.get(), CodeOf(name));
    SCOPED_TRACE(name + ": " + peer.definition);
    if (peer.failure.rfind(kProjCannot, 0) == 0) {
      ++withoutOracle[CodeOf(name)];
      continue;
    }
    if (!peer.failure.empty()) {
      ADD_FAILURE() << peer.failure;
      continue;
    }
    const Checked checked(i);
    const Kprj_ProParameters *p = checked.p;
    EXPECT_NEAR(p->proSpheroid->a, peer.a, 1e-6);
    EXPECT_NEAR(p->proSpheroid->b, peer.b, 1e-6);
    Built built(p);
    if (!built.r) {
      ADD_FAILURE() << built.err.Joined();
      continue;
    }
    const auto d =
        proj_harness::ComparePoints(peer.definition, PointsOf(CheckedArea(peer, p), ++seed), OursOf(built.r), false);
    if (!d.failure.empty()) {
      ADD_FAILURE() << d.failure;
      continue;
    }
    EXPECT_LE(d.forwardMetres, 1e-3) << "number " << p->proNumber;
    EXPECT_LE(d.roundTripRadians, 1e-8) << "number " << p->proNumber;
    ++counts[p->proNumber];
  }
  // Every native number of the file was checked; PROJ cannot carry out
  // only the two polar stereographic variant C systems.
  for (const auto &[number, items] : byNumber) EXPECT_GT(counts[number], 0) << number;
  for (const auto &[code, n] : withoutOracle) EXPECT_TRUE(code == 2985 || code == 2986) << code;
}

// Every item of a number the projection engine serves, built through the
// dispatch (kprj_PEAdditionalInit), against PROJ's definition of its code
// over a grid of the code's area of use: 1 mm forward, our inverse of
// PROJ's points within 1e-9 rad. The entries are where the engine's table
// maps them, and the numbers that compare 12 entries have 12.
TEST_F(GeneratedEpsgLibraryTest, EngineServedItemsProjectAsPROJ) {
  ASSERT_TRUE(library()) << s_library->err.Joined();
  std::map<int32_t, int> counts;
  unsigned seed = 3400;
  for (const Kprj_ProjectionItem *i : Items()) {
    if (!EngineServed(i->parameters->proNumber)) continue;
    const std::string name = Text(i->name);
    const Peer peer = PeerOf(proj.get(), CodeOf(name));
    SCOPED_TRACE(name + ": " + peer.definition);
    if (!peer.failure.empty()) {
      ADD_FAILURE() << peer.failure;
      continue;
    }
    const Checked checked(i);
    const Kprj_ProParameters *p = checked.p;
    const int32_t number = p->proNumber;
    EXPECT_GE(p->proParams.count, number == 52 || number == 54 || number == 65 || number == 66 ? 12 : 8);
    EXPECT_NEAR(p->proSpheroid->a, peer.a, 1e-6);
    EXPECT_NEAR(p->proSpheroid->b, peer.b, 1e-6);
    Built built(p);
    if (!built.r) {
      ADD_FAILURE() << built.err.Joined() << " spheroid " << Text(p->proSpheroid->sphereName.data) << " datum "
                    << (p->proSpheroid->datum ? Text(p->proSpheroid->datum->datumname.data) : std::string());
      continue;
    }
    const auto d = proj_harness::ComparePoints(peer.definition, PointsOf(peer.area, ++seed), OursOf(built.r), false);
    if (!d.failure.empty()) {
      ADD_FAILURE() << d.failure;
      continue;
    }
    EXPECT_LE(d.forwardMetres, 1e-3) << "number " << number;
    EXPECT_LE(d.roundTripRadians, 1e-9) << "number " << number;
    ++counts[number];
  }
  // The EPSG methods the engine serves here: Cassini-Soldner (51), oblique
  // stereographic (55), Krovak in both orientations (54), equidistant
  // cylindrical (35), Lambert cylindrical equal area (58) and Hotine
  // variant B (64).
  for (int32_t number : {35, 51, 54, 55, 58, 64}) EXPECT_GT(counts[number], 0) << number;
}
