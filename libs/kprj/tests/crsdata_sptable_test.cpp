// The generated State Plane zone table (data/sptable.tab): read by the
// library's reader, it holds every zone of PROJ's NAD27 and NAD83 zone
// files under the names of their comments, and each zone, initialised
// through State Plane, projects as PROJ's definition of that zone does on
// the datum's ellipsoid (without the datum).
#include "native_projection_test_support.h"

#include "kprj/kprj_tables.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace native_projection_test;

namespace {

// The zone definitions of one of PROJ's zone files: number to the tokens
// between "<number>" and "<>", without the datum and "no_defs", each with
// a "+".
std::map<int32_t, std::string> ZoneDefinitions(const std::string &file) {
  std::ifstream in(std::string(KPRJ_PROJ_ZONE_FILES) + "/" + file);
  std::map<int32_t, std::string> zones;
  std::string line, token, definition;
  int32_t open = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream tokens(line);
    while (tokens >> token) {
      if (open == 0) {
        if (token.size() > 2 && token.front() == '<' && token.back() == '>' && std::isdigit(token[1])) {
          open = std::stoi(token.substr(1));
          definition.clear();
        }
        continue;
      }
      if (token == "<>") {
        zones[open] = definition;
        open = 0;
      } else if (token.rfind("datum=", 0) != 0 && token != "no_defs") {
        definition += (definition.empty() ? "+" : " +") + token;
      }
    }
  }
  return zones;
}

// Degrees of a packed degrees-minutes-seconds value.
double Degrees(double packed) {
  const double p = std::fabs(packed);
  const double d = std::floor(p / 1e6), m = std::floor((p - d * 1e6) / 1e3), s = p - d * 1e6 - m * 1e3;
  return std::copysign(d + m / 60.0 + s / 3600.0, packed);
}

// An area about the size of the zone, from its own values.
proj_harness::Area ZoneArea(const Kprj_SPTableEntry &z) {
  const double *v = z.params.data;
  switch (z.proNumber) {
    case KPRJ_SP_TRANSVERSE_MERCATOR:
      return {Degrees(v[2]) - 1.5, Degrees(v[2]) + 1.5, Degrees(v[6]) + 0.1, Degrees(v[6]) + 4.5};
    case KPRJ_SP_OBLIQUE_MERCATOR:
      return {Degrees(v[2]) - 6.0, Degrees(v[2]) + 3.5, Degrees(v[6]) - 2.5, Degrees(v[6]) + 3.5};
    case KPRJ_SP_POLYCONIC: return {Degrees(v[2]) - 0.5, Degrees(v[2]) + 0.5, Degrees(v[3]) - 0.5, Degrees(v[3]) + 0.5};
    default: {  // Lambert
      const double south = std::min(Degrees(v[4]), Degrees(v[5])), north = std::max(Degrees(v[4]), Degrees(v[5]));
      return {Degrees(v[2]) - 3.0, Degrees(v[2]) + 3.0, south - 1.0, north + 1.0};
    }
  }
}

struct ZoneList {
  Kprj_SPTableEntry *head = nullptr;
  ReportHolder err;
  ZoneList() { head = kprj_SPTableParse(nullptr, nullptr, &err); }
  ZoneList(const ZoneList &) = delete;
  ZoneList &operator=(const ZoneList &) = delete;
  ~ZoneList() { kprj_SPTableEntryFree(&head); }
};

const char *FileOf(const Kprj_SPTableEntry &z) { return z.nadCode == KPRJ_NAD83 ? "nad83" : "nad27"; }

class GeneratedStatePlaneTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

// Read by the library's own reader with no error, the table has each zone
// of both files once, with both codes carrying the file's number.
TEST_F(GeneratedStatePlaneTest, EveryZoneOfBothFilesOnce) {
  ZoneList zones;
  ASSERT_TRUE(zones.head) << zones.err.Joined();
  EXPECT_FALSE(zones.err) << zones.err.Joined();
  std::map<std::string, std::set<int32_t>> found;
  for (const Kprj_SPTableEntry *z = zones.head; z; z = z->next) {
    SCOPED_TRACE(std::string(FileOf(*z)) + " " + std::to_string(z->zoneCode));
    EXPECT_TRUE(found[FileOf(*z)].insert(z->zoneCode).second) << "zone twice";
    EXPECT_EQ(z->fipsZone, -z->zoneCode);
    EXPECT_EQ(z->params.count, 9);
    EXPECT_GE(z->proNumber, KPRJ_SP_TRANSVERSE_MERCATOR);
    EXPECT_LE(z->proNumber, KPRJ_SP_OBLIQUE_MERCATOR);
  }
  for (const char *file : {"nad27", "nad83"}) {
    std::set<int32_t> expected;
    for (const auto &[number, definition] : ZoneDefinitions(file)) expected.insert(number);
    ASSERT_FALSE(expected.empty()) << file;
    EXPECT_EQ(found[file], expected) << file;
  }
}

// Names, kinds and axes of zones whose comments or figures are unusual.
TEST_F(GeneratedStatePlaneTest, NamesKindsAndAxes) {
  struct Case {
    int32_t nad, zone;
    const char *state, *zoneName;
    int32_t kind;
    double a, b;
  };
  const double kMichiganA = 6378450.047, kMichiganB = kMichiganA * std::sqrt(1.0 - 0.006768657997291094);
  const Case cases[] = {
      {KPRJ_NAD27, 101, "Alabama", "East", KPRJ_SP_TRANSVERSE_MERCATOR, 6378206.4, 6356583.8},
      {KPRJ_NAD83, 101, "Alabama", "East", KPRJ_SP_TRANSVERSE_MERCATOR, 6378137.0, 6356752.314140356},
      {KPRJ_NAD27, 5001, "Alaska", "Zone 1", KPRJ_SP_OBLIQUE_MERCATOR, 6378206.4, 6356583.8},
      {KPRJ_NAD83, 5010, "Alaska", "Zone 10", KPRJ_SP_LAMBERT, 6378137.0, 6356752.314140356},
      {KPRJ_NAD27, 5400, "Guam", "Island", KPRJ_SP_POLYCONIC, 6378206.4, 6356583.8},
      {KPRJ_NAD27, 1900, "Maryland", "Statewide", KPRJ_SP_LAMBERT, 6378206.4, 6356583.8},
      {KPRJ_NAD83, 2500, "Montana", "Statewide", KPRJ_SP_LAMBERT, 6378137.0, 6356752.314140356},
      {KPRJ_NAD27, 403, "California", "III", KPRJ_SP_LAMBERT, 6378206.4, 6356583.8},
      {KPRJ_NAD27, 2102, "Michigan", "Central/M", KPRJ_SP_TRANSVERSE_MERCATOR, 6378206.4, 6356583.8},
      {KPRJ_NAD27, 2112, "Michigan", "Central/L", KPRJ_SP_LAMBERT, kMichiganA, kMichiganB},
      {KPRJ_NAD27, 3104, "New York", "Long Island", KPRJ_SP_LAMBERT, 6378206.4, 6356583.8},
      {KPRJ_NAD27, 4903, "Wyoming", "West Central", KPRJ_SP_TRANSVERSE_MERCATOR, 6378206.4, 6356583.8},
      {KPRJ_NAD27, 5201, "Puerto Rico and Virgin Islands", "Statewide", KPRJ_SP_LAMBERT, 6378206.4, 6356583.8},
      {KPRJ_NAD27, 5202, "Virgin Islands", "St. Croix", KPRJ_SP_LAMBERT, 6378206.4, 6356583.8},
      {KPRJ_NAD83, 4701, "West Virginia", "North", KPRJ_SP_LAMBERT, 6378137.0, 6356752.314140356},
  };
  ZoneList zones;
  ASSERT_TRUE(zones.head) << zones.err.Joined();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.nad) + " " + std::to_string(c.zone));
    ReportHolder err;
    const Kprj_SPTableEntry *z = nullptr;
    for (const Kprj_SPTableEntry *e = zones.head; e; e = e->next)
      if (e->nadCode == c.nad && e->zoneCode == c.zone) z = e;
    ASSERT_TRUE(z);
    EXPECT_EQ(basalt_test::Narrow(z->stateName), c.state);
    EXPECT_EQ(basalt_test::Narrow(z->zoneName), c.zoneName);
    EXPECT_EQ(z->proNumber, c.kind);
    EXPECT_NEAR(z->params.data[0], c.a, 1e-9);
    EXPECT_NEAR(z->params.data[1], c.b, 1e-9);
  }
}

// Every zone through State Plane against PROJ's definition of it on the
// datum's ellipsoid (or the zone's own figure): 1 mm; the oblique Mercator
// zones, whose origin the files restate from the centre while the table
// takes the EPSG natural origin, 1 cm.
TEST_F(GeneratedStatePlaneTest, EveryZoneProjectsAsPROJ) {
  ZoneList zones;
  ASSERT_TRUE(zones.head) << zones.err.Joined();
  const std::map<std::string, std::map<int32_t, std::string>> definitions = {{"nad27", ZoneDefinitions("nad27")},
                                                                             {"nad83", ZoneDefinitions("nad83")}};
  unsigned seed = 810;
  for (const Kprj_SPTableEntry *z = zones.head; z; z = z->next) {
    const auto d = definitions.at(FileOf(*z)).find(z->zoneCode);
    ASSERT_NE(d, definitions.at(FileOf(*z)).end()) << z->zoneCode;
    std::string definition = d->second;
    if (definition.find("+a=") == std::string::npos)
      definition += z->nadCode == KPRJ_NAD83 ? " +ellps=GRS80" : " +ellps=clrk66";
    SCOPED_TRACE(std::string(FileOf(*z)) + " " + std::to_string(z->zoneCode) + ": " + definition);
    // The description's own spheroid plays no part: the zone has its axes.
    Params params(KPRJ_INTERNAL, 2, {double(z->nadCode)}, 6371000.0, 6371000.0);
    params.Zone(z->zoneCode);
    Built built(params);
    ASSERT_TRUE(built.r) << built.err.Joined();
    const auto diff = proj_harness::Compare(definition, ZoneArea(*z), ++seed, OursOf(built.r), false);
    ASSERT_TRUE(diff.failure.empty()) << diff.failure;
    const bool oblique = z->proNumber == KPRJ_SP_OBLIQUE_MERCATOR;
    EXPECT_LE(diff.forwardMetres, oblique ? 1e-2 : 1e-3);
    EXPECT_LE(diff.roundTripRadians, oblique ? 2e-9 : 2e-10);
  }
}
