// State Plane (2): zones of tests/data/stateplane/sptable.tab, taken from
// the NAD27 and NAD83 zone definitions PROJ installs, projected side by
// side with those definitions (on the zone's ellipsoid, without the
// datum); the derived parameters of Init and of the details; the datum
// code and zone table rules, negative zones, short and unknown entries,
// and the comparison, which ignores spheroids.
#include "native_projection_test_support.h"

#include "kprj/kprj_tables.h"

#include <fstream>
#include <optional>
#include <sstream>

using namespace native_projection_test;

namespace {

constexpr double kClarkeA = 6378206.4, kClarkeB = 6356583.8;
constexpr double kGrsA = 6378137.0, kGrsB = 6356752.314140356;

double Dms(double degrees, double minutes = 0, double seconds = 0) {
  const double sign = degrees < 0 ? -1.0 : 1.0;
  return sign * (std::fabs(degrees) + minutes / 60.0 + seconds / 3600.0) * kDeg;
}

// PROJ's definition of a zone in its file for the datum ("nad27" or
// "nad83"): the tokens between "<zone>" and "<>", without the datum and
// "no_defs", each with a "+"; empty when the zone is not there.
std::string ZoneDefinition(const std::string &file, int32_t zone) {
  std::ifstream in(std::string(KPRJ_PROJ_ZONE_FILES) + "/" + file);
  std::stringstream words;
  std::string line, definition;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream tokens(line);
    std::string token;
    while (tokens >> token) {
      if (!inside) {
        inside = token == "<" + std::to_string(zone) + ">";
        continue;
      }
      if (token == "<>") return definition;
      if (token.rfind("datum=", 0) == 0 || token == "no_defs") continue;
      definition += (definition.empty() ? "+" : " +") + token;
    }
  }
  return {};
}

// A State Plane description: the datum code in entry 0 (empty: no array).
struct Description {
  Params params;
  Description(std::vector<double> values, int32_t zone, double a = kWgsA, double b = kWgsB)
      : params(KPRJ_INTERNAL, 2, std::move(values), a, b) {
    params.Zone(zone);
  }
};

struct ZoneCase {
  const char *what;
  const char *file;  // PROJ's zone file
  int32_t code;      // datum code in entry 0
  int32_t zone;
  double a, b;                  // the zone's axes
  int32_t number;               // the projection it stands for
  std::vector<double> derived;  // its 15 parameters
  proj_harness::Area area;
  const char *projName;  // query table name of the details
  // PROJ's oblique Mercator measures u from the projection centre unless
  // told not to; the zone's false origin is the natural origin's.
  const char *projExtra = "";
};

std::vector<double> Derived(std::initializer_list<std::pair<int, double>> entries) {
  std::vector<double> v(15, 0.0);
  for (const auto &[i, value] : entries) v[i] = value;
  return v;
}

const std::vector<ZoneCase> &Zones() {
  static const std::vector<ZoneCase> zones = {
      {"NAD27 Alabama East (Transverse Mercator)",
       "nad27",
       1,
       101,
       kClarkeA,
       kClarkeB,
       9,
       Derived({{2, 0.99996}, {4, Dms(-85, 50)}, {5, Dms(30, 30)}, {6, 152400.3048006096}}),
       {-87.6, -84.2, 30, 35.2},
       "Transverse Mercator"},
      {"NAD27 Oregon North (Lambert)",
       "nad27",
       1,
       3601,
       kClarkeA,
       kClarkeB,
       4,
       Derived({{2, Dms(46)}, {3, Dms(44, 20)}, {4, Dms(-120, 30)}, {5, Dms(43, 40)}, {6, 609601.2192024384}}),
       {-124.6, -116.4, 43.6, 46.4},
       "Lambert Conformal Conic"},
      {"NAD27 American Samoa (Lambert on one parallel, south)",
       "nad27",
       1,
       5300,
       kClarkeA,
       kClarkeB,
       4,
       Derived({{2, Dms(-14, 16)},
                {3, Dms(-14, 16)},
                {4, Dms(-170)},
                {5, Dms(-14, 16)},
                {6, 152400.3048006096},
                {7, 95169.31165862332}}),
       {-171.2, -168.8, -14.6, -13.9},
       "Lambert Conformal Conic"},
      {"NAD27 Guam (polyconic)",
       "nad27",
       1,
       5400,
       kClarkeA,
       kClarkeB,
       7,
       Derived({{4, Dms(144, 44, 55.50254)}, {5, Dms(13, 28, 20.87887)}, {6, 50000}, {7, 50000}}),
       {144.5, 145.1, 13.1, 13.8},
       "Polyconic"},
      {"NAD27 Alaska 1 (oblique Mercator)",
       "nad27",
       1,
       5001,
       kClarkeA,
       kClarkeB,
       20,
       Derived({{2, 0.9999},
                {3, Dms(-36, 52, 11.6315)},
                {4, Dms(-133, 40)},
                {5, Dms(57)},
                {6, 818585.5672270928},
                {7, 575219.2451072642},
                {12, 1}}),
       {-141, -129.5, 54.3, 60.5},
       "Oblique Mercator (Hotine)",
       " +no_uoff"},
      {"NAD83 Alabama East (Transverse Mercator)",
       "nad83",
       2,
       101,
       kGrsA,
       kGrsB,
       9,
       Derived({{2, 0.99996}, {4, Dms(-85, 50)}, {5, Dms(30, 30)}, {6, 200000}}),
       {-87.6, -84.2, 30, 35.2},
       "Transverse Mercator"},
      {"NAD83 Oregon North (Lambert)",
       "nad83",
       2,
       3601,
       kGrsA,
       kGrsB,
       4,
       Derived({{2, Dms(46)}, {3, Dms(44, 20)}, {4, Dms(-120, 30)}, {5, Dms(43, 40)}, {6, 2500000}}),
       {-124.6, -116.4, 43.6, 46.4},
       "Lambert Conformal Conic"},
      {"NAD83 Alaska 1 (oblique Mercator)",
       "nad83",
       2,
       5001,
       kGrsA,
       kGrsB,
       20,
       Derived({{2, 0.9999},
                {3, Dms(-36, 52, 11.6315)},
                {4, Dms(-133, 40)},
                {5, Dms(57)},
                {6, 818676.7344011233},
                {7, 575097.6888751927},
                {12, 1}}),
       {-141, -129.5, 54.3, 60.5},
       "Oblique Mercator (Hotine)",
       " +no_uoff"},
  };
  return zones;
}

class StatePlaneTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

// The shared zone entry shortened to eight values while it lives.
class ShortenedEntry {
 public:
  ShortenedEntry(int32_t zone, int32_t nad) {
    ReportHolder err;
    m_entry = kprj_SPEntryByZoneNumber(nullptr, zone, nad, &err);
    EXPECT_TRUE(m_entry) << err.Joined();
    if (m_entry) m_entry->params.count = 8;
  }
  ShortenedEntry(const ShortenedEntry &) = delete;
  ShortenedEntry &operator=(const ShortenedEntry &) = delete;
  ~ShortenedEntry() {
    if (m_entry) m_entry->params.count = 9;
  }

 private:
  Kprj_SPTableEntry *m_entry = nullptr;
};

struct DetailsKeeper {
  Kprj_ProParameters *p = nullptr;
  ReportHolder err;
  DetailsKeeper(const Kprj_ProParameters *parameters) { p = kprj_StatePlaneDetailsGet(nullptr, parameters, &err); }
  DetailsKeeper(const DetailsKeeper &) = delete;
  DetailsKeeper &operator=(const DetailsKeeper &) = delete;
  ~DetailsKeeper() { kprj_ProParametersFree(&p); }
};

}  // namespace

// Every zone against PROJ's definition of it, on the zone's ellipsoid: the
// description's own spheroid (WGS 84 here) plays no part.
TEST_F(StatePlaneTest, ZonesAgreeWithPROJ) {
  unsigned seed = 76;
  for (const ZoneCase &z : Zones()) {
    const std::string definition = ZoneDefinition(z.file, z.zone);
    SCOPED_TRACE(std::string(z.what) + ": " + definition);
    ASSERT_FALSE(definition.empty()) << "zone " << z.zone << " not found in " << z.file;
    Description d({double(z.code)}, z.zone);
    Built built(d.params);
    ASSERT_TRUE(built.r) << built.err.Joined();
    const std::string figure = Format(" +a=%.17g +b=%.17g", z.a, z.b);
    const auto diff = proj_harness::Compare(std::string(definition).append(z.projExtra).append(figure), z.area, ++seed,
                                            OursOf(built.r), false);
    ASSERT_TRUE(diff.failure.empty()) << diff.failure;
    EXPECT_LE(diff.forwardMetres, 1e-3);
    EXPECT_LE(diff.inverseRadians, 1e-9);
    EXPECT_LE(diff.roundTripRadians, 1e-9);
  }
}

// Init's projection is the zone's projection built from the derived
// parameters on the zone's axes; the details are those parameters under
// the query table's name, with the caller's spheroid.
TEST_F(StatePlaneTest, DerivedParametersOfInitAndDetails) {
  for (const ZoneCase &z : Zones()) {
    SCOPED_TRACE(z.what);
    Description d({double(z.code)}, z.zone, 6371000.0, 6371000.0);
    d.params.Datum("Somewhere");
    Built built(d.params);
    ASSERT_TRUE(built.r) << built.err.Joined();
    // The record keeps the caller's description and compares as State Plane.
    ASSERT_TRUE(built.r->proParameters);
    EXPECT_EQ(built.r->proParameters->proNumber, 2);
    EXPECT_EQ(built.r->proParameters->proZone, z.zone);
    ASSERT_EQ(built.r->proParameters->proParams.count, 1);
    EXPECT_EQ(built.r->proParameters->proParams.data[0], z.code);
    EXPECT_EQ(built.r->proParameters->proSpheroid->a, 6371000.0);
    EXPECT_EQ(built.r->proParametersEqual, &kprj_StatePlaneProParametersEqual);

    Params direct(KPRJ_INTERNAL, z.number, z.derived, z.a, z.b);
    Built reference(direct);
    ASSERT_TRUE(reference.r) << reference.err.Joined();
    const auto area = proj_harness::AreaPoints(z.area, 3, 3, 20);
    std::vector<Kprj_Point> points;
    points.reserve(area.size());
    for (const auto &p : area) points.push_back({p.a, p.b});
    ReportHolder err;
    const auto ours = Convert(built.r, true, points, err), theirs = Convert(reference.r, true, points, err);
    ASSERT_FALSE(err) << err.Joined();
    for (size_t i = 0; i < points.size(); ++i) {
      // The angles of the two go through different roundings.
      EXPECT_NEAR(ours[i].x, theirs[i].x, 1e-6) << i;
      EXPECT_NEAR(ours[i].y, theirs[i].y, 1e-6) << i;
    }
    const auto back = Convert(built.r, false, theirs, err), backReference = Convert(reference.r, false, theirs, err);
    ASSERT_FALSE(err) << err.Joined();
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(back[i].x, backReference[i].x, 1e-13) << i;
      EXPECT_NEAR(back[i].y, backReference[i].y, 1e-13) << i;
    }

    DetailsKeeper details(d.params.p);
    ASSERT_TRUE(details.p) << details.err.Joined();
    EXPECT_FALSE(details.err) << details.err.Joined();
    EXPECT_EQ(details.p->proType, KPRJ_INTERNAL);
    EXPECT_EQ(details.p->proNumber, z.number);
    EXPECT_EQ(NameOf(details.p->proName), z.projName);
    ASSERT_EQ(details.p->proParams.count, 15);
    for (int i = 0; i < 15; ++i) EXPECT_NEAR(details.p->proParams.data[i], z.derived[i], 1e-12) << i;
    EXPECT_EQ(details.p->proSpheroid->a, 6371000.0);
    EXPECT_EQ(details.p->proSpheroid->b, 6371000.0);
    EXPECT_EQ(NameOf(details.p->proSpheroid->datum->datumname), "Somewhere");
  }
}

// The datum code, the zone table it selects, zone numbers and their
// alternative codes, and every refusal, through Init (by the point the
// zone's origin projects to: its false origin), the details and the NAD
// code.
TEST_F(StatePlaneTest, DatumCodesZonesAndRefusals) {
  struct Case {
    const char *what;
    std::vector<double> values;
    int32_t zone;
    const char *datum;                    // of the description's spheroid, or none
    int32_t nadCode;                      // kprj_NADCodeGet
    double falseEasting;                  // of the zone found; NaN when it fails
    std::vector<std::string> initReport;  // its first two lines
    int32_t detailsLine;                  // the details' failing line, 0 none
    bool shortEntry = false;
  };
  const double kNo = NAN;
  const std::vector<Case> cases = {
      {"code 1: NAD27", {1}, 101, nullptr, 1, 152400.3048006096, {}, 0},
      {"code 2: NAD83", {2}, 101, nullptr, 2, 200000, {}, 0},
      {"code 3 selects NAD83", {3}, 101, nullptr, 2, 200000, {}, 0},
      {"code 4 selects NAD83", {4}, 101, nullptr, 2, 200000, {}, 0},
      {"code 5 is NAD27", {5}, 101, nullptr, 1, 152400.3048006096, {}, 0},
      {"code -2 is NAD27", {-2}, 101, nullptr, 1, 152400.3048006096, {}, 0},
      {"code 2.9 truncates to 2", {2.9, 7}, 101, nullptr, 2, 200000, {}, 0},
      {"code 0 with the datum nad83", {0}, 101, "nad83", 2, 200000, {}, 0},
      {"code 0 with another datum", {0}, 101, "NAD27", 1, 152400.3048006096, {}, 0},
      {"code 0 without a datum name", {0}, 101, nullptr, 1, 152400.3048006096, {}, 0},
      {"code 1 wins over the datum NAD83", {1}, 101, "NAD83", 1, 152400.3048006096, {}, 0},
      {"negative zone: alternative code, NAD83", {2}, -3601, nullptr, 2, 200000, {}, 0},
      {"positive zone of the same number", {2}, 3601, nullptr, 2, 2500000, {}, 0},
      {"negative zone: alternative code, NAD27", {1}, -101, nullptr, 1, 609601.2192024384, {}, 0},
      {"zone not in the table",
       {2},
       102,
       nullptr,
       2,
       kNo,
       {"kprj_StatePlaneInit 3 Error returned from kprj_SPEntryByZoneNumber",
        "kprj_SPEntryByZoneNumber 3 Zone number not found in State Plane table"},
       514},
      {"zone only in the other table",
       {1},
       9001,
       nullptr,
       1,
       kNo,
       {"kprj_StatePlaneInit 3 Error returned from kprj_SPEntryByZoneNumber",
        "kprj_SPEntryByZoneNumber 3 Zone number not found in State Plane table"},
       514},
      {"entry of eight values",
       {2},
       101,
       nullptr,
       2,
       kNo,
       {"kprj_StatePlaneInit 4 Insufficient parameters in spEntry"},
       518,
       true},
      {"unknown projection kind",
       {2},
       9001,
       nullptr,
       2,
       kNo,
       {"kprj_StatePlaneInit 7 Error returned from called projection initialization",
        "kprj_StatePlaneInit 7 Unknown State Plane projection kind 5"},
       616},
      // The details only fill and convert; the scale is for the
      // projection to refuse.
      {"scale refused by the zone's projection",
       {2},
       9002,
       nullptr,
       2,
       kNo,
       {"kprj_StatePlaneInit 7 Error returned from called projection initialization",
        "kprj_TransverseMercatorInit 3 Invalid scale factor"},
       0},
      {"packed angle of 70 minutes",
       {2},
       9003,
       nullptr,
       2,
       kNo,
       {"kprj_StatePlaneInit 7 Error returned from called projection initialization",
        "kprj_GCTPProParams2Radians 3 Error returned from kcvt_GCTPPackedDMS2Radians"},
       547},
      {"no parameters", {}, 101, "NAD83", 2, kNo, {"kprj_StatePlaneInit 2 Insufficient projection parameters"}, 502},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Description d(c.values, c.zone);
    if (c.datum) d.params.Datum(c.datum);
    EXPECT_EQ(kprj_NADCodeGet(d.params.p), c.nadCode);
    std::optional<ShortenedEntry> shortened;
    if (c.shortEntry) shortened.emplace(c.zone, c.nadCode);

    ReportHolder err;
    RecordKeeper record;
    record.r = kprj_StatePlaneInit(nullptr, d.params.p, &err);
    if (std::isnan(c.falseEasting)) {
      EXPECT_FALSE(record.r);
      ASSERT_GE(err.Lines().size(), c.initReport.size()) << err.Joined();
      for (size_t i = 0; i < c.initReport.size(); ++i) EXPECT_EQ(err.Lines()[i], c.initReport[i]);
    } else {
      ASSERT_TRUE(record.r) << err.Joined();
      // Every zone used here has its false northing 0 on its origin.
      DetailsKeeper details(d.params.p);
      ASSERT_TRUE(details.p) << details.err.Joined();
      const std::vector<Kprj_Point> origin = {{details.p->proParams.data[4], details.p->proParams.data[5]}};
      const auto xy = Convert(record.r, true, origin, err);
      ASSERT_FALSE(err) << err.Joined();
      EXPECT_NEAR(xy[0].x, c.falseEasting, 1e-6);
      EXPECT_NEAR(xy[0].y, 0.0, 1e-6);
      EXPECT_EQ(details.p->proParams.data[6], c.falseEasting);
    }

    DetailsKeeper details(d.params.p);
    if (c.detailsLine == 0) {
      EXPECT_TRUE(details.p) << details.err.Joined();
      EXPECT_FALSE(details.err) << details.err.Joined();
    } else {
      ASSERT_TRUE(details.err);
      EXPECT_EQ(details.err.Lines().at(0), "kprj_StatePlaneDetailsGet 625 kprj_StatePlaneDetailsGet failed");
      const std::string line = "kprj_StatePlaneDetailsGet " + std::to_string(c.detailsLine) + " ";
      EXPECT_EQ(details.err.Lines().at(1).rfind(line, 0), 0u) << details.err.Joined();
      // Only a failure after the record was made (the conversion) returns it.
      EXPECT_EQ(details.p != nullptr, c.detailsLine == 547) << details.err.Joined();
    }
  }
}

TEST_F(StatePlaneTest, InitAndDetailsRefuseOtherDescriptions) {
  ReportHolder err;
  EXPECT_EQ(kprj_StatePlaneInit(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Lines().at(0), "kprj_StatePlaneInit 1 Invalid projection parameters");

  Params notStatePlane(KPRJ_INTERNAL, 9, {2, 0, 1, 0, 0, 0, 0, 0});
  struct Refusal {
    const char *what;
    const Kprj_ProParameters *p;
    std::string line;
  } refusals[] = {
      {"null", nullptr, "kprj_StatePlaneDetailsGet 499 Invalid projection parameters"},
      {"not State Plane", notStatePlane.p, "kprj_StatePlaneDetailsGet 505 Expected a State Plane projection"}};
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    DetailsKeeper details(r.p);
    EXPECT_EQ(details.p, nullptr);
    EXPECT_TRUE(details.err.Has(r.line)) << details.err.Joined();
  }
  // Any other description reads as NAD27, whatever it holds.
  notStatePlane.Datum("NAD83");
  EXPECT_EQ(kprj_NADCodeGet(notStatePlane.p), 1);
  EXPECT_EQ(kprj_NADCodeGet(nullptr), 1);

  // Through the native kind the zone is reached by projection number 2.
  Description d({2}, 3601);
  Built built(d.params);
  ASSERT_TRUE(built.r) << built.err.Joined();
  RecordKeeper copy;
  copy.r = kprj_ProjectionPre842Copy(built.r, &err);
  ASSERT_TRUE(copy.r) << err.Joined();
  EXPECT_EQ(copy.r->proParametersEqual, &kprj_StatePlaneProParametersEqual);
  EXPECT_EQ(copy.r->proParameters->proNumber, 2);
}

// Equal when the datum codes are equal and both zones are the same table
// entry; spheroids are not compared.
TEST_F(StatePlaneTest, Comparison) {
  struct Side {
    std::vector<double> values;
    int32_t zone;
    double a = kWgsA, b = kWgsB;
    const char *datum = nullptr;
    int32_t number = 2;
  };
  struct Case {
    const char *what;
    Side first, second;
    int32_t equal;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"same zone and code", {{2}, 101}, {{2}, 101}, 1, ""},
      {"different spheroids", {{2}, 101}, {{2}, 101, 6371000.0, 6371000.0}, 1, ""},
      {"zone and its alternative code", {{2}, 101}, {{2}, -3601}, 1, ""},
      {"codes 2 and 3 of one zone", {{2}, 101}, {{3}, 101}, 0, ""},
      {"code 0 on a NAD83 datum and code 2", {{0}, 101, kWgsA, kWgsB, "NAD83"}, {{2}, 101}, 1, ""},
      {"code 0 without a datum and code 1", {{0}, 101}, {{1, 5}, 101}, 1, ""},
      {"other zone", {{2}, 101}, {{2}, 3601}, 0, ""},
      {"not both State Plane", {{2}, 101}, {{2}, 101, kWgsA, kWgsB, nullptr, 9}, 0, ""},
      {"first without parameters",
       {{}, 101},
       {{2}, 101},
       0,
       "kprj_StatePlaneProParametersEqual 2 Too few parameters in input parmArray"},
      {"first zone not found",
       {{2}, 102},
       {{2}, 101},
       0,
       "kprj_StatePlaneProParametersEqual 3 Error returned from kprj_SPEntryByZoneNumber for parmArray1"},
      {"second zone not found",
       {{2}, 101},
       {{2}, -102},
       0,
       "kprj_StatePlaneProParametersEqual 4 Error returned from kprj_SPEntryByZoneNumber for parmArray2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, c.first.number, c.first.values, c.first.a, c.first.b);
    Params b(KPRJ_INTERNAL, c.second.number, c.second.values, c.second.a, c.second.b);
    a.Zone(c.first.zone);
    b.Zone(c.second.zone);
    if (c.first.datum) a.Datum(c.first.datum);
    if (c.second.datum) b.Datum(c.second.datum);
    ReportHolder err;
    EXPECT_EQ(kprj_StatePlaneProParametersEqual(a.p, b.p, &err), c.equal);
    if (c.report.empty()) {
      EXPECT_FALSE(err) << err.Joined();
    } else {
      EXPECT_EQ(err.Lines().at(0), c.report);
    }
    // Swapped, the answer is the same.
    if (c.report.empty()) {
      EXPECT_EQ(kprj_StatePlaneProParametersEqual(b.p, a.p, &err), c.equal);
    }
  }
  ReportHolder err;
  Params one(KPRJ_INTERNAL, 2, {2});
  EXPECT_EQ(kprj_StatePlaneProParametersEqual(one.p, nullptr, &err), 0);
  EXPECT_EQ(err.Lines().at(0), "kprj_StatePlaneProParametersEqual 1 Invalid input parmArray");
}
