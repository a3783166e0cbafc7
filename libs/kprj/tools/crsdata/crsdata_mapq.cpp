// The projection query table (mapprojections.dat): one query per native
// projection number, with the prompt, parameter index, value type and unit
// of each parameter the projection reads, and the two external
// projections. It has no outside source: the entries are this checked-in
// table of the library's own projections' parameter layouts.
#include "crsdata.h"

#include <set>
#include <sstream>

namespace crsdata {

namespace {

// One entry of a query: a header entry (spheroid, UTM zone, State Plane
// zone) or a parameter entry at an index of the parameter array.
struct Entry;

// A choice of a condition entry: the value stored at the entry's index,
// its label and the entries it asks for.
struct Branch {
  int value;
  std::string label;
  std::vector<Entry> entries;
};

struct Entry {
  enum Kind {
    kSpheroid,
    kUtmZone,
    kSpZone,
    kNumber,
    kInteger,
    kNadCode,
    kLatitude,
    kLongitude,
    kAngle,
    kDistance,
    kCondition
  };
  Kind kind;
  std::string prompt;
  int index = 0;
  std::vector<Branch> branches = {};
};

struct Query {
  std::string name;
  int number;           // the native number, or -1 for an external projection
  std::string program;  // the external program
  std::vector<Entry> entries;
};

// Entry makers, so that the table below reads as the file does.
Entry Spheroid() { return {Entry::kSpheroid, "Spheroid:"}; }
Entry Number(int index, const std::string &prompt) { return {Entry::kNumber, prompt, index}; }
Entry Integer(int index, const std::string &prompt) { return {Entry::kInteger, prompt, index}; }
Entry Latitude(int index, const std::string &prompt) { return {Entry::kLatitude, prompt, index}; }
Entry Longitude(int index, const std::string &prompt) { return {Entry::kLongitude, prompt, index}; }
Entry Angle(int index, const std::string &prompt) { return {Entry::kAngle, prompt, index}; }
Entry Distance(int index, const std::string &prompt) { return {Entry::kDistance, prompt, index}; }
Entry Condition(int index, const std::string &prompt, std::vector<Branch> branches) {
  return {Entry::kCondition, prompt, index, std::move(branches)};
}

Entry CentralMeridian() { return Longitude(4, "Longitude of central meridian:"); }
Entry Origin() { return Latitude(5, "Latitude of origin of projection:"); }
Entry CentreLongitude() { return Longitude(4, "Longitude of center of projection:"); }
Entry CentreLatitude() { return Latitude(5, "Latitude of center of projection:"); }
Entry FalseEasting() { return Distance(6, "False easting:"); }
Entry FalseNorthing() { return Distance(7, "False northing:"); }

std::vector<Entry> With(std::vector<Entry> first, const std::vector<Entry> &more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Spheroid, central meridian, false easting and northing: the world maps.
std::vector<Entry> WorldMap(std::vector<Entry> more = {}) {
  return With({Spheroid(), CentralMeridian()}, With(std::move(more), {FalseEasting(), FalseNorthing()}));
}

// Spheroid, centre, false easting and northing: the azimuthal projections.
std::vector<Entry> Azimuthal(const Entry &longitude, const Entry &latitude, const std::vector<Entry> &more = {}) {
  return With({Spheroid(), longitude, latitude, FalseEasting(), FalseNorthing()}, more);
}

// The conics with two standard parallels.
std::vector<Entry> Conic() {
  return {Spheroid(),
          Latitude(2, "Latitude of first standard parallel:"),
          Latitude(3, "Latitude of second standard parallel:"),
          CentralMeridian(),
          Origin(),
          FalseEasting(),
          FalseNorthing()};
}

std::vector<Entry> ScaledOrigin() {
  return {Spheroid(),     Number(2, "Scale factor at central meridian:"), CentralMeridian(), Origin(), FalseEasting(),
          FalseNorthing()};
}

std::vector<Entry> StandardParallel() { return WorldMap({Latitude(2, "Latitude of standard parallel:")}); }

std::vector<Entry> TwoPoints(int firstIndex) {
  return {Longitude(firstIndex, "Longitude of first point:"), Latitude(firstIndex + 1, "Latitude of first point:"),
          Longitude(firstIndex + 2, "Longitude of second point:"),
          Latitude(firstIndex + 3, "Latitude of second point:")};
}

std::vector<Query> Queries() {
  const std::vector<Branch> hemisphere = {{1, "North", {}}, {-1, "South", {}}};
  return {
      {"Geographic (Lat/Lon)", 0, "", {Spheroid()}},
      {"UTM", 1, "", {{Entry::kUtmZone, "UTM Zone:"}, Spheroid(), Condition(3, "NORTH or SOUTH:", hemisphere)}},
      {"State Plane", 2, "", {{Entry::kSpZone, "State Plane Zone:"}, {Entry::kNadCode, "NAD:", 0}}},
      {"Albers Conical Equal Area", 3, "", Conic()},
      {"Lambert Conformal Conic", 4, "", Conic()},
      {"Mercator", 5, "", WorldMap({Latitude(5, "Latitude of true scale:")})},
      {"Polar Stereographic",
       6,
       "",
       {Spheroid(), Longitude(4, "Longitude directed straight down below pole of map:"),
        Latitude(5, "Latitude of true scale:"), FalseEasting(), FalseNorthing()}},
      {"Polyconic", 7, "", {Spheroid(), CentralMeridian(), Origin(), FalseEasting(), FalseNorthing()}},
      {"Equidistant Conic",
       8,
       "",
       {Spheroid(), CentralMeridian(), Origin(), FalseEasting(), FalseNorthing(),
        Condition(8, "Number of standard parallels:",
                  {{0, "One", {Latitude(2, "Latitude of standard parallel:")}},
                   {1,
                    "Two",
                    {Latitude(2, "Latitude of first standard parallel:"),
                     Latitude(3, "Latitude of second standard parallel:")}}})}},
      {"Transverse Mercator", 9, "", ScaledOrigin()},
      {"Stereographic", 10, "",
       Azimuthal(CentreLongitude(), CentreLatitude(),
                 {Condition(9, "Radius of the sphere:",
                            {{0, "Radius of the spheroid's authalic sphere", {}}, {1, "Semi-major axis", {}}})})},
      {"Lambert Azimuthal Equal Area", 11, "",
       Azimuthal(CentreLongitude(), CentreLatitude(),
                 {Condition(8, "Form:", {{0, "Spherical", {}}, {2, "Ellipsoidal", {}}})})},
      {"Azimuthal Equidistant", 12, "", Azimuthal(CentreLongitude(), CentreLatitude())},
      {"Gnomonic", 13, "", Azimuthal(CentreLongitude(), CentreLatitude())},
      {"Orthographic", 14, "", Azimuthal(CentreLongitude(), CentreLatitude())},
      {"General Vertical Near-Side Perspective", 15, "",
       With({Spheroid(), Distance(2, "Height of perspective point above sphere:")},
            {CentreLongitude(), CentreLatitude(), FalseEasting(), FalseNorthing()})},
      {"Sinusoidal", 16, "", WorldMap()},
      {"Equirectangular", 17, "", WorldMap({Latitude(5, "Latitude of true scale:")})},
      {"Miller Cylindrical", 18, "", WorldMap()},
      {"Van der Grinten I", 19, "", WorldMap()},
      {"Oblique Mercator (Hotine)",
       20,
       "",
       {Spheroid(), Number(2, "Scale factor at center of projection:"), Origin(), FalseEasting(), FalseNorthing(),
        Condition(12, "Form:",
                  {{0, "Two points on the central line", TwoPoints(8)},
                   {1,
                    "Azimuth of the central line",
                    {Angle(3, "Azimuth east of north of the central line:"),
                     Longitude(4, "Longitude of point of origin:")}}})}},
      {"Space Oblique Mercator",
       21,
       "",
       {Spheroid(), Integer(4, "Landsat satellite number:"), Integer(5, "Landsat path number:")}},
      {"MTM", 22, "", {Spheroid(), FalseEasting(), FalseNorthing()}},
      {"ESOM",
       23,
       "",
       {Spheroid(), Integer(4, "Satellite number:"), Integer(5, "Path number:"), FalseEasting(), FalseNorthing()}},
      {"Robinson", 24, "", WorldMap()},
      {"Generic Space Oblique Mercator",
       25,
       "",
       {Spheroid(), FalseEasting(), FalseNorthing(),
        Condition(12, "Orbit given by:",
                  {{0,
                    "Orbit parameters",
                    {Angle(3, "Inclination of orbit at ascending node:"), Longitude(4, "Longitude of ascending node:"),
                     Number(8, "Period of satellite revolution in minutes:"), Integer(10, "Start of path flag:")}},
                   {1,
                    "Landsat satellite and path",
                    {Integer(2, "Landsat satellite number:"), Integer(3, "Landsat path number:")}}})}},
      {"Alaska Conformal", 26, "", {Spheroid(), FalseEasting(), FalseNorthing()}},
      {"Interrupted Goode Homolosine", 27, "", {Spheroid()}},
      {"Mollweide", 28, "", WorldMap()},
      {"Interrupted Mollweide", 29, "", {Spheroid()}},
      {"Hammer", 30, "", WorldMap()},
      {"Wagner IV", 31, "", WorldMap()},
      {"Wagner VII", 32, "", WorldMap()},
      {"Oblated Equal Area",
       33,
       "",
       {Spheroid(), Number(2, "Oval shape parameter m:"), Number(3, "Oval shape parameter n:"), CentreLongitude(),
        CentreLatitude(), FalseEasting(), FalseNorthing(), Angle(8, "Oval rotation angle:")}},
      {"Plate Carree", 34, "", WorldMap()},
      {"Equidistant Cylindrical", 35, "", StandardParallel()},
      {"Gauss Kruger", 36, "", ScaledOrigin()},
      {"Eckert VI", 37, "", WorldMap()},
      {"Eckert V", 38, "", WorldMap()},
      {"Eckert IV", 39, "", WorldMap()},
      {"Eckert III", 40, "", WorldMap()},
      {"Eckert II", 41, "", WorldMap()},
      {"Eckert I", 42, "", WorldMap()},
      {"Gall Stereographic", 43, "", WorldMap()},
      {"Behrmann", 44, "", WorldMap()},
      {"Winkel I", 45, "", StandardParallel()},
      {"Winkel II", 46, "", StandardParallel()},
      {"Quartic Authalic", 47, "", WorldMap()},
      {"Loximuthal", 48, "", WorldMap({Latitude(5, "Central parallel:")})},
      {"Bonne", 49, "", StandardParallel()},
      {"Stereographic with Scale Factor", 50, "", ScaledOrigin()},
      {"Cassini", 51, "", ScaledOrigin()},
      {"Two Point Equidistant", 52, "", With({Spheroid(), FalseEasting(), FalseNorthing()}, TwoPoints(8))},
      {"Anchored LSR",
       53,
       "",
       {Spheroid(), Longitude(4, "Longitude of anchor point:"), Latitude(5, "Latitude of anchor point:"),
        Distance(6, "Height of anchor point:"), Angle(7, "Rotation angle:")}},
      {"Krovak",
       54,
       "",
       {Spheroid(), Number(2, "Scale factor:"), Angle(3, "Azimuth:"), CentreLongitude(), CentreLatitude(),
        FalseEasting(), FalseNorthing(), Angle(8, "XY plane rotation:"), Latitude(9, "Pseudo standard parallel:"),
        Number(10, "X scale:"), Number(11, "Y scale:")}},
      {"Double Stereographic", 55, "", ScaledOrigin()},
      {"Aitoff", 56, "", WorldMap()},
      {"Craster Parabolic", 57, "", WorldMap()},
      {"Cylindrical Equal Area", 58, "", StandardParallel()},
      {"Flat Polar Quartic", 59, "", WorldMap()},
      {"Times", 60, "", WorldMap()},
      {"Winkel Tripel", 61, "", StandardParallel()},
      {"Hammer Aitoff", 62, "", WorldMap()},
      {"Vertical Near Side Perspective", 63, "",
       With({Spheroid(), Distance(2, "Height of perspective point:")},
            {CentreLongitude(), CentreLatitude(), FalseEasting(), FalseNorthing()})},
      {"Hotine Oblique Mercator Azimuth Center",
       64,
       "",
       {Spheroid(), Number(2, "Scale factor at center of projection:"),
        Angle(3, "Azimuth east of north of the central line:"), CentreLongitude(), CentreLatitude(), FalseEasting(),
        FalseNorthing()}},
      {"Hotine Oblique Mercator Two Point Center", 65, "",
       With({Spheroid(), Number(2, "Scale factor at center of projection:"), CentreLatitude(), FalseEasting(),
             FalseNorthing()},
            TwoPoints(8))},
      {"Hotine Oblique Mercator Two Point Natural Origin", 66, "",
       With({Spheroid(), Number(2, "Scale factor at center of projection:"), CentreLatitude(), FalseEasting(),
             FalseNorthing()},
            TwoPoints(8))},
      {"Lambert Conformal Conic (Single Parallel)",
       67,
       "",
       {Spheroid(), Latitude(2, "Latitude of natural origin:"), Longitude(3, "Longitude of natural origin:"),
        Number(4, "Scale factor at natural origin:"), Distance(5, "False easting:"), Distance(6, "False northing:")}},
      {"Pseudo Mercator", 68, "", WorldMap()},
      {"Mercator Variant A",
       69,
       "",
       {Spheroid(), Number(2, "Scale factor at natural origin:"), CentralMeridian(), FalseEasting(), FalseNorthing()}},
      {"Hotine Oblique Mercator Variant A",
       70,
       "",
       {Spheroid(), Number(2, "Scale factor on initial line:"), Angle(3, "Azimuth of initial line:"), CentreLongitude(),
        CentreLatitude(), FalseEasting(), FalseNorthing(), Angle(8, "Angle from rectified to skew grid:")}},
      {"Transverse Mercator (South Facing)", 71, "", ScaledOrigin()},
      // The two external projections the engine's predefined systems name:
      // the false easting and northing are in the system's own units, the
      // region chooses the projection's constants.
      {"RSO",
       -1,
       "kprj_rso",
       {Spheroid(), Number(0, "False easting (map units):"), Number(1, "False northing (map units):"),
        Condition(2, "Region:", {{0, "Borneo", {}}, {1, "Malaya", {}}})}},
      {"New Zealand Map Grid", -1, "nzmg", {}},
  };
}

bool IsHeader(const Entry &e) {
  return e.kind == Entry::kSpheroid || e.kind == Entry::kUtmZone || e.kind == Entry::kSpZone;
}

void Write(std::ostringstream &out, const std::vector<Entry> &entries, const std::string &indent) {
  for (const Entry &e : entries) {
    out << indent << Quoted(e.prompt) << ' ';
    const std::string at = "<" + std::to_string(e.index) + ":";
    switch (e.kind) {
      case Entry::kSpheroid: out << "<spheroid>\n"; break;
      case Entry::kUtmZone: out << "<utmzone>\n"; break;
      case Entry::kSpZone: out << "<spzone>\n"; break;
      case Entry::kNumber: out << at << "number>\n"; break;
      case Entry::kInteger: out << at << "integer>\n"; break;
      case Entry::kNadCode: out << at << "nadcode>\n"; break;
      case Entry::kLatitude: out << at << "angle ns:dd>\n"; break;
      case Entry::kLongitude: out << at << "angle ew:dd>\n"; break;
      case Entry::kAngle: out << at << "angle:dd>\n"; break;
      case Entry::kDistance: out << at << "distance:meters>\n"; break;
      case Entry::kCondition:
        out << at << "condition> {\n";
        for (const Branch &b : e.branches) {
          out << indent << "    " << b.value << " : " << Quoted(b.label) << " : {";
          if (b.entries.empty()) {
            out << " }\n";
            continue;
          }
          out << '\n';
          Write(out, b.entries, indent + "        ");
          out << indent << "    }\n";
        }
        out << indent << "}\n";
        break;
    }
  }
}

// Header entries come first in a query, and an index is given once on
// each path through the conditions: a table that breaks either is a fault
// of this file, caught before anything is written.
void Check(const Query &q, const std::vector<Entry> &entries, std::set<int> taken, bool headersAllowed) {
  for (const Entry &e : entries) {
    if (IsHeader(e)) {
      if (!headersAllowed) throw Failure("query " + q.name + ": header entry " + e.prompt + " after a parameter");
      continue;
    }
    headersAllowed = false;
    if (!taken.insert(e.index).second)
      throw Failure("query " + q.name + ": index " + std::to_string(e.index) + " given twice");
  }
  for (const Entry &e : entries)
    for (const Branch &b : e.branches) Check(q, b.entries, taken, false);
}

}  // namespace

std::string QueryTable(Report &report) {
  const std::string file = "mapprojections.dat";
  std::ostringstream out;
  out << "# Projection queries: the parameters of each native projection number and of\n"
         "# the two external projections, one query each.\n"
         "#\n"
         "# Generated by kprj_crsdata; do not edit. Sources: none (the generator's own\n"
         "# table of the library's projections and their parameter layouts).\n"
         "#\n"
         "# Each entry gives the parameter's index in the projection's parameter array;\n"
         "# angles are entered in decimal degrees (latitudes ns, longitudes ew), distances\n"
         "# in metres. A condition stores the chosen value at its index and asks for the\n"
         "# entries of that choice.\n";
  std::set<std::string> names;
  std::set<int> numbers;
  for (const Query &q : Queries()) {
    if (!names.insert(q.name).second) throw Failure("query " + q.name + " given twice");
    if (q.number >= 0 && !numbers.insert(q.number).second)
      throw Failure("projection number " + std::to_string(q.number) + " given twice");
    Check(q, q.entries, {}, true);
    out << Quoted(q.name) << " {\n";
    if (q.number >= 0) out << "    internal " << q.number << '\n';
    else out << "    external " << Quoted(q.program) << '\n';
    Write(out, q.entries, "    ");
    out << "}\n";
    report.Count(file, q.number >= 0 ? "internal queries" : "external queries");
  }
  return out.str();
}

}  // namespace crsdata
