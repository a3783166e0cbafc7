// sptable.tab: every zone of the NAD27 and NAD83 State Plane zone files of
// proj-data, in file order, with the names of the files' comments.
#include "crsdata.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace crsdata {
namespace {

// The states and territories the comments start with, longest first where
// one name begins another ("virginia" and "west virginia" start
// differently; "puerto rico and virgin islands" is one zone's whole name).
const char *const kStates[] = {"alabama",
                               "alaska",
                               "american samoa",
                               "arizona",
                               "arkansas",
                               "california",
                               "colorado",
                               "connecticut",
                               "delaware",
                               "florida",
                               "georgia",
                               "guam",
                               "hawaii",
                               "idaho",
                               "illinois",
                               "indiana",
                               "iowa",
                               "kansas",
                               "kentucky",
                               "louisiana",
                               "maine",
                               "maryland",
                               "massachusetts",
                               "michigan",
                               "minnesota",
                               "mississippi",
                               "missouri",
                               "montana",
                               "nebraska",
                               "nevada",
                               "new hampshire",
                               "new jersey",
                               "new mexico",
                               "new york",
                               "north carolina",
                               "north dakota",
                               "ohio",
                               "oklahoma",
                               "oregon",
                               "pennsylvania",
                               "puerto rico and virgin islands",
                               "rhode island",
                               "south carolina",
                               "south dakota",
                               "tennessee",
                               "texas",
                               "utah",
                               "vermont",
                               "virgin islands",
                               "virginia",
                               "washington",
                               "west virginia",
                               "wisconsin",
                               "wyoming"};

// Words as names are written: capitalised, "and" in lower case, roman
// numerals and the letter after a slash in capitals.
std::string Title(const std::string &text) {
  // Reading by words drops leading, trailing and repeated blanks, so the result has single spaces
  // between words whatever the spacing of the input; an empty text gives an empty name.
  std::istringstream words(text);
  std::string word, out;
  while (words >> word) {
    if (word != "and") {
      // A word made only of the letters i, v and x counts as a numeral, so "iv" becomes "IV" while
      // "island" becomes "Island". Numerals with other letters, such as "l" or "c", would get just
      // their first letter raised.
      const bool roman = word.find_first_not_of("ivx") == std::string::npos;
      for (size_t i = 0; i < word.size(); ++i)
        if (roman || i == 0 || word[i - 1] == '/')
          word[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
    }
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

struct Names {
  std::string state, zone;
};

// State and zone names of a comment's description ("alaska zone no. 10",
// "new york long island", "maryland ---"); a state of one zone gets the
// zone "Statewide".
std::optional<Names> NamesOf(const std::string &description) {
  const char *best = nullptr;
  for (const char *state : kStates) {
    const std::string s = state;
    // The state must be followed by a blank or the end of the text, so a longer word that merely
    // begins like a state does not match. The size test keeps the longest match whatever the order
    // of kStates.
    if (description.compare(0, s.size(), s) == 0 && (description.size() == s.size() || description[s.size()] == ' ') &&
        (!best || s.size() > std::strlen(best)))
      best = state;
  }
  if (!best) return std::nullopt;
  std::string rest = description.substr(std::strlen(best));
  // When nothing but blanks is left, the search gives npos and the erase empties the string, which
  // the test for "statewide" below relies on.
  rest.erase(0, rest.find_first_not_of(' '));
  // The nine characters of "zone no. " give way to "zone ", so "alaska zone no. 10" ends as state
  // "Alaska" and zone "Zone 10".
  if (rest.rfind("zone no. ", 0) == 0) rest = "zone " + rest.substr(9);
  if (rest.empty() || rest == "---") rest = "statewide";
  return Names{Title(best), Title(rest)};
}

// One zone definition of a zone file.
struct Zone {
  int number = 0;
  std::string description;                    // of its comment
  std::map<std::string, std::string> values;  // key=value words, without "+"
};

// Reads the file in one pass with two states: outside a zone words are skipped until a "<number>"
// opens one, inside it they are collected until "<>". Comments are kept by number and joined to
// the zone when it closes, so a comment has to come before its zone's "<>". The zones come back in
// file order.
std::vector<Zone> ReadZoneFile(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw Failure("cannot read " + path);
  std::vector<Zone> zones;
  std::map<int, std::string> comments;
  std::string line;
  std::optional<Zone> open;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      // "# 101: alabama east: nad27"
      const size_t first = line.find(':'), last = line.rfind(':');
      // Two separate colons are needed: the number stands before the first and the description
      // between the first and the last. In the example the first colon is at 5, so the number is
      // the 3 characters from 2, "101", and the description starts at 7, past the colon and its
      // blank.
      if (first != std::string::npos && last > first) {
        // Ordinary remarks may hold two colons as well; std::stoi throws when no number leads
        // them, and they are passed over.
        try {
          comments[std::stoi(line.substr(2, first - 2))] = line.substr(first + 2, last - first - 2);
        } catch (const std::exception &) {
        }
      }
      continue;
    }
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (!open) {
        // Only digits may stand between the brackets: the first non-digit from position 1 has to
        // be the closing one. A section with any other name is not opened, so its words, and its
        // "<>" too, are skipped.
        if (word.size() > 2 && word.front() == '<' && word.back() == '>' &&
            word.find_first_not_of("0123456789", 1) == word.size() - 1) {
          open = Zone{};
          open->number = std::stoi(word.substr(1, word.size() - 2));
        }
        continue;
      }
      if (word == "<>") {
        // A zone without a comment keeps an empty description; NamesOf then finds no state and
        // StatePlaneTable refuses that zone.
        const auto c = comments.find(open->number);
        if (c != comments.end()) open->description = c->second;
        zones.push_back(std::move(*open));
        // Moving the zone out leaves the optional engaged, so it has to be reset, or the words
        // after "<>" would still be taken as belonging to the zone.
        open.reset();
        continue;
      }
      // Words are stored as they stand, split at the first "=". A flag such as "no_defs" gets an
      // empty value, and a repeated key keeps its last value.
      const size_t eq = word.find('=');
      if (eq == std::string::npos) open->values[word] = "";
      else open->values[word.substr(0, eq)] = word.substr(eq + 1);
    }
  }
  // An unclosed zone fails the whole file and not just that zone, since the words of later zones
  // may have been swallowed into it.
  if (open) throw Failure(path + ": zone " + std::to_string(open->number) + " has no end");
  return zones;
}

// A zone file's angle ("-85d50", "30", "-36d52'11.6315") in GCTP packed
// degrees-minutes-seconds (DDDMMMSSS.SS); whole degrees and minutes only.
double PackedAngle(const std::string &text) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++at;
  // Reads the digits from "at" up to the end mark, or to the end of the text when the mark is
  // missing, and moves "at" past them. The calls therefore have to run in the order degrees,
  // minutes, and what remains is the seconds. A decimal point or a letter in the part gives
  // nullopt.
  auto whole = [&](char end) -> std::optional<long> {
    const size_t stop = text.find(end, at);
    const std::string part = text.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    at = stop == std::string::npos ? text.size() : stop + 1;
    return std::stol(part);
  };
  const auto degrees = whole('d');
  if (!degrees) throw Failure("angle \"" + text + "\" is not in whole degrees");
  long minutes = 0;
  double seconds = 0.0;
  if (at < text.size()) {
    const auto m = whole('\'');
    if (!m || *m >= 60) throw Failure("angle \"" + text + "\" has no whole minutes");
    minutes = *m;
    if (at < text.size()) {
      std::string s = text.substr(at);
      if (!s.empty() && s.back() == '"') s.pop_back();
      size_t used = 0;
      seconds = std::stod(s, &used);
      if (used != s.size() || seconds < 0.0 || seconds >= 60.0) throw Failure("angle \"" + text + "\" has bad seconds");
    }
  }
  // "-85d50" gives 85 * 1e6 + 50 * 1e3 = 85050000, returned as -85050000; "-36d52'11.6315" gives
  // -36052011.6315. The sign is put on the whole at the end, so minutes and seconds count away
  // from zero along with the degrees.
  const double packed = static_cast<double>(*degrees) * 1e6 + static_cast<double>(minutes) * 1e3 + seconds;
  return negative ? -packed : packed;
}

// Accepts a text only if std::stod uses all of it, so "0.9999x" fails instead of passing as
// 0.9999. The separate test for 0 is there for the empty text, where used and size would agree.
double Plain(const std::string &text) {
  size_t used = 0;
  double value = 0.0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception &) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw Failure("\"" + text + "\" is not a number");
  return value;
}

// An EPSG sexagesimal value (unit 9110, DDD.MMSSsss) in degrees.
double SexagesimalDegrees(const std::string &text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  const size_t dot = digits.find('.');
  std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
  const double degrees = Plain(dot == std::string::npos ? digits : digits.substr(0, dot));
  // The digits after the point are places, not a decimal fraction, so missing zeros are put back:
  // "133.4" becomes "4000", which is 40 minutes and 0 seconds, or 133.6667 degrees.
  fraction.resize(std::max<size_t>(fraction.size(), 4), '0');
  const double minutes = Plain(fraction.substr(0, 2));
  // Digits past the fourth are decimals of the seconds: "-36.52116315" splits into 52 minutes and
  // "11" + ".6315" seconds, giving -36.8698976 degrees, the same as FileDegrees gets from
  // "-36d52'11.6315".
  const double seconds = Plain(fraction.substr(2, 2) + (fraction.size() > 4 ? "." + fraction.substr(4) : ""));
  const double value = degrees + minutes / 60.0 + seconds / 3600.0;
  return negative ? -value : value;
}

// Degrees of a zone file's angle, for comparing with the database.
double FileDegrees(const std::string &text) {
  // The packed value is taken apart without its sign because std::floor rounds a negative number
  // away from zero, which would give the wrong degrees and minutes. For 36052011.6315 the parts
  // are 36, 52 and 11.6315; the sign is put back at the end.
  const double packed = std::fabs(PackedAngle(text));
  const double d = std::floor(packed / 1e6), m = std::floor((packed - d * 1e6) / 1e3), s = packed - d * 1e6 - m * 1e3;
  const double value = d + m / 60.0 + s / 3600.0;
  return PackedAngle(text) < 0 ? -value : value;
}

// Semi-major and semi-minor axis, in metres.
struct Axes {
  double a, b;
};

Axes EllipsoidAxes(const Database &db, const std::string &code) {
  const auto rows = db.Rows(
      "SELECT e.semi_major_axis, e.semi_minor_axis, e.inv_flattening, u.conv_factor FROM ellipsoid e "
      "JOIN unit_of_measure u ON u.auth_name = e.uom_auth_name AND u.code = e.uom_code "
      "WHERE e.auth_name = 'EPSG' AND e.code = ?",
      {code});
  if (rows.empty() || !rows[0][0] || !rows[0][3]) throw Failure("no EPSG ellipsoid " + code);
  const double unit = Plain(*rows[0][3]);
  const double a = Plain(*rows[0][0]) * unit;
  // A stored minor axis is used as it is; only without one is it worked out from the inverse
  // flattening. With a = 6378137 and 298.257222101 that gives b = 6356752.314. The flattening is a
  // ratio, so the unit factor applies to the axes alone.
  if (rows[0][1]) return {a, Plain(*rows[0][1]) * unit};
  if (!rows[0][2]) throw Failure("EPSG ellipsoid " + code + " has no second figure");
  return {a, a * (1.0 - 1.0 / Plain(*rows[0][2]))};
}

// The natural-origin false easting and northing, in metres, of the EPSG
// Hotine (variant A) conversion of the datum's geographic system whose
// centre, azimuth and scale are the zone's; the zone files restate the
// origin from the centre, which the native oblique Mercator does not use.
std::optional<std::pair<double, double>> HotineOrigin(const Database &db, const std::string &geographic,
                                                      const Zone &zone, std::string &which) {
  // Several projected systems can share one conversion, hence DISTINCT. The filter on unit 9110
  // matters because SexagesimalDegrees reads that notation alone, and the order by code makes the
  // choice repeatable when more than one conversion matches.
  const auto rows = db.Rows(
      "SELECT DISTINCT c.code, c.param1_value, c.param2_value, c.param3_value, c.param5_value, "
      "c.param6_value, u6.conv_factor, c.param7_value, u7.conv_factor "
      "FROM projected_crs p JOIN conversion c ON c.auth_name = p.conversion_auth_name AND c.code = p.conversion_code "
      "JOIN unit_of_measure u6 ON u6.auth_name = c.param6_uom_auth_name AND u6.code = c.param6_uom_code "
      "JOIN unit_of_measure u7 ON u7.auth_name = c.param7_uom_auth_name AND u7.code = c.param7_uom_code "
      "WHERE p.auth_name = 'EPSG' AND p.geodetic_crs_auth_name = 'EPSG' AND p.geodetic_crs_code = ? "
      "AND c.method_auth_name = 'EPSG' AND c.method_code = '9812' AND c.param1_code = '8811' "
      "AND c.param2_code = '8812' AND c.param3_code = '8813' AND c.param5_code = '8815' "
      "AND c.param6_code = '8806' AND c.param7_code = '8807' AND c.param1_uom_code = '9110' "
      "AND c.param2_uom_code = '9110' AND c.param3_uom_code = '9110' AND c.deprecated = 0 "
      "ORDER BY CAST(c.code AS INTEGER)",
      {geographic});
  // Angles are compared modulo a full turn, so 226.5 and -133.5 are equal. The tolerance of 1e-9
  // degrees, about 0.1 mm on the ground, absorbs the rounding of the two different conversions to
  // degrees.
  auto near = [](double x, double y) { return std::fabs(std::remainder(x - y, 360.0)) < 1e-9; };
  for (const auto &r : rows) {
    // A row with a NULL cell is skipped, so the cells below can be dereferenced without further
    // tests.
    if (std::any_of(r.begin(), r.end(), [](const auto &cell) { return !cell; })) continue;
    if (near(SexagesimalDegrees(*r[1]), FileDegrees(zone.values.at("lat_0"))) &&
        near(SexagesimalDegrees(*r[2]), FileDegrees(zone.values.at("lonc"))) &&
        near(SexagesimalDegrees(*r[3]), FileDegrees(zone.values.at("alpha"))) &&
        std::fabs(Plain(*r[4]) - Plain(zone.values.at("k"))) < 1e-12) {
      which = "EPSG conversion " + *r[0];
      // Each offset is multiplied by its own unit's factor, since easting and northing carry their
      // units separately.
      return std::make_pair(Plain(*r[5]) * Plain(*r[6]), Plain(*r[7]) * Plain(*r[8]));
    }
  }
  return std::nullopt;
}

// StatePlaneTable refuses a zone with any other key, so that a parameter it does not know cannot
// be dropped silently. Being listed does not mean being written: "datum" and "no_defs" are
// accepted but not read.
const std::set<std::string> kKnownKeys = {"proj", "datum", "lon_0", "lat_0", "lat_1", "lat_2", "k",
                                          "x_0",  "y_0",   "lonc",  "alpha", "a",     "es",    "no_defs"};

// A null fallback marks the key as required: its absence throws, and the message becomes the
// reason for refusing the zone. Otherwise the fallback text goes through the same parser as a
// value from the file.
std::string Value(const Zone &z, const char *key, const char *fallback) {
  const auto v = z.values.find(key);
  if (v != z.values.end()) return v->second;
  if (!fallback) throw Failure(std::string("no ") + key);
  return fallback;
}

}  // namespace

// Each datum's zones go from ReadZoneFile through naming and parsing to one output line. A failure
// within a zone refuses just that zone, while an unreadable zone file or a missing ellipsoid lies
// outside the inner try and ends the whole table.
std::string StatePlaneTable(const Sources &sources, const Database &db, Report &report) {
  const std::string file = "sptable.tab";
  std::ostringstream out;
  out << Header(sources, "# ", "State Plane zones of the NAD27 and NAD83 zone definitions, in their files' order.",
                {"nad27", "nad83"});
  out << "# Values by kind: 1 (Transverse Mercator): a b lon0 k - - lat0 x0 y0;\n"
         "# 2 (Lambert): a b lon0 - lat2 lat1 lat0 x0 y0; 3 (polyconic): a b lon0 lat0\n"
         "# x0 y0 - - -; 4 (oblique Mercator): a b lonc k - alpha lat0 x0 y0. Angles in\n"
         "# packed degrees-minutes-seconds, distances in metres. Both zone codes carry\n"
         "# the FIPS number: the alternative code is its negative.\n";
  // The ellipsoid code goes to EllipsoidAxes and the geographic code to HotineOrigin, both as EPSG
  // codes; "nad" is the name written in the lines and "file" the name under the projData
  // directory.
  struct Datum {
    const char *file, *nad, *ellipsoid, *geographic;
  } datums[] = {{"nad27", "nad27", "7008", "4267"}, {"nad83", "nad83", "7019", "4269"}};
  for (const Datum &datum : datums) {
    const Axes figure = EllipsoidAxes(db, datum.ellipsoid);
    for (const Zone &z : ReadZoneFile(sources.projData + "/" + datum.file)) {
      const std::string what = std::string(datum.file) + " zone " + std::to_string(z.number);
      try {
        for (const auto &[key, value] : z.values)
          if (!kKnownKeys.count(key)) throw Failure("parameter " + key + " has no place in a zone");
        const auto names = NamesOf(z.description);
        if (!names) throw Failure("no state in its comment \"" + z.description + "\"");
        const std::string proj = Value(z, "proj", nullptr);
        // A zone with a figure of its own (the Michigan zones of NAD27)
        // keeps it; the others take their datum's ellipsoid.
        Axes axes = figure;
        // Either key alone is enough to enter here, and then both are required. The minor axis
        // follows from the squared eccentricity: a = 10 and es = 0.19 would give b = 10 *
        // sqrt(0.81) = 9.
        if (z.values.count("a") || z.values.count("es")) {
          const double a = Plain(Value(z, "a", nullptr)), es = Plain(Value(z, "es", nullptr));
          axes = {a, a * std::sqrt(1.0 - es)};
          report.Count(file, "zones on a figure of their own");
        }
        int kind = 0;
        // Every branch below fills exactly seven values, with 0 in the places its kind does not
        // use, because the columns are told apart by position alone.
        std::vector<double> v;
        if (proj == "tmerc") {
          kind = 1;
          v = {PackedAngle(Value(z, "lon_0", "0")),
               Plain(Value(z, "k", "1")),
               0,
               0,
               PackedAngle(Value(z, "lat_0", "0")),
               Plain(Value(z, "x_0", "0")),
               Plain(Value(z, "y_0", "0"))};
        } else if (proj == "lcc") {
          kind = 2;
          const std::string lat1 = Value(z, "lat_1", nullptr);
          // The second parallel comes before the first in the line. A zone with only lat_1 gets it
          // in both places.
          v = {PackedAngle(Value(z, "lon_0", "0")),
               0,
               PackedAngle(Value(z, "lat_2", lat1.c_str())),
               PackedAngle(lat1),
               PackedAngle(Value(z, "lat_0", "0")),
               Plain(Value(z, "x_0", "0")),
               Plain(Value(z, "y_0", "0"))};
        } else if (proj == "poly") {
          kind = 3;
          v = {PackedAngle(Value(z, "lon_0", "0")),
               PackedAngle(Value(z, "lat_0", "0")),
               Plain(Value(z, "x_0", "0")),
               Plain(Value(z, "y_0", "0")),
               0,
               0,
               0};
        } else if (proj == "omerc") {
          kind = 4;
          std::string which;
          const auto origin = HotineOrigin(db, datum.geographic, z, which);
          if (!origin) throw Failure("no EPSG Hotine conversion of the same centre, azimuth and scale");
          report.Count(file, "oblique Mercator origins from an " + which);
          // The last two values come from the EPSG conversion; the zone's own x_0 and y_0 are not
          // used for this kind.
          v = {PackedAngle(Value(z, "lonc", nullptr)),
               Plain(Value(z, "k", "1")),
               0,
               PackedAngle(Value(z, "alpha", nullptr)),
               PackedAngle(Value(z, "lat_0", "0")),
               origin->first,
               origin->second};
        } else {
          throw Failure("projection " + proj + " is not a State Plane kind");
        }
        // Parsing and lookups are finished before this first write, so a zone refused for a bad
        // value leaves no partial line. Zone 101 writes the codes 101 and -101.
        out << Quoted(names->state) << " { " << Quoted(names->zone) << ' ' << kind << ' ' << datum.nad << ' '
            << z.number << ' ' << -z.number << ' ' << Number(axes.a) << ' ' << Number(axes.b);
        for (double x : v) out << ' ' << Number(x);
        out << " }\n";
        // Indexed by kind, which starts at 1, hence the empty first entry; an unknown projection
        // has already thrown by now.
        static const char *const kKinds[] = {"", "Transverse Mercator", "Lambert", "polyconic", "oblique Mercator"};
        report.Count(file, std::string(datum.nad) + " zones, " + kKinds[kind]);
      } catch (const Failure &f) {
        // The zone is left out of the table but reported with its file, number and reason, and the
        // loop goes on with the next one.
        report.Refuse(file, what, f.what());
      }
    }
  }
  return out.str();
}

}  // namespace crsdata
