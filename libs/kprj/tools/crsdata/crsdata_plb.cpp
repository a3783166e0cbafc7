// epsg.plb: the EPSG projection library, one item "Name (code)" per EPSG
// geographic or projected system whose method the library projects with
// formulas of its own, written by the library's own projection library
// writer. UTM zones are UTM items; spheroid and datum names are those of the
// generated spheroid table, units those of the library's unit table.
#include "crsdata.h"

#include "kerr.h"
#include "kprj/kprj_projectionlibrary.h"
#include "kprj/kprj_records.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace crsdata {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;

// ---- The generated spheroid table, as far as the items need it ----

struct TableSpheroid {
  std::vector<std::string> names;  // the name first, then its aliases
  double a = 0, b = 0;
};

struct TableDatum {
  std::string name, spheroid, epsgDatum;  // epsgDatum empty when not known
};

struct SpheroidTableView {
  std::vector<TableSpheroid> spheroids;
  std::vector<TableDatum> datums;  // in file order
};

// The quoted texts of a line, in order.
std::vector<std::string> QuotedTexts(const std::string &line) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '"') continue;
    const size_t end = line.find('"', i + 1);
    if (end == std::string::npos) throw Failure("unterminated text in the spheroid table: " + line);
    texts.push_back(line.substr(i + 1, end - i - 1));
    i = end;
  }
  return texts;
}

// The EPSG datum of the source system of a transformation, or empty.
std::string SourceDatumOf(const Database &db, const std::string &transformation) {
  const auto rows = db.Rows(
      "SELECT g.datum_code FROM (SELECT source_crs_auth_name AS a, source_crs_code AS c FROM helmert_transformation "
      "WHERE auth_name = 'EPSG' AND code = ?1 UNION ALL SELECT source_crs_auth_name, source_crs_code FROM "
      "grid_transformation WHERE auth_name = 'EPSG' AND code = ?1) t JOIN geodetic_crs g ON g.auth_name = t.a AND "
      "g.code = t.c WHERE g.datum_auth_name = 'EPSG'",
      {transformation});
  return rows.empty() || !rows[0][0] ? std::string() : *rows[0][0];
}

// Reads the spheroid table's text as the generator writes it: a spheroid
// line at the margin, its axes on the next line, its datums indented.
SpheroidTableView ViewOf(const std::string &text, const Database &db) {
  SpheroidTableView view;
  std::istringstream in(text);
  std::string line;
  bool axesNext = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line == "}") continue;
    if (line[0] == '"') {
      view.spheroids.push_back({QuotedTexts(line)});
      axesNext = true;
    } else if (axesNext) {
      std::istringstream numbers(line);
      int number = 0;
      if (!(numbers >> number >> view.spheroids.back().a >> view.spheroids.back().b))
        throw Failure("spheroid table: no axes after " + view.spheroids.back().names.at(0));
      axesNext = false;
    } else if (line.rfind("    \"", 0) == 0 && !view.spheroids.empty()) {
      TableDatum datum;
      const std::vector<std::string> texts = QuotedTexts(line);
      datum.name = texts.at(0);
      datum.spheroid = view.spheroids.back().names.at(0);
      const char *route = RouteDatumCode(datum.name);
      const size_t at = line.find("description = \"EPSG:");
      if (route && at == std::string::npos) {
        datum.epsgDatum = route;
      } else if (at != std::string::npos) {
        const size_t start = at + 20, end = line.find(' ', start);
        datum.epsgDatum = SourceDatumOf(db, line.substr(start, end - start));
      }
      view.datums.push_back(datum);
    }
  }
  return view;
}

// ---- The unit table of the library's name translation ----

// Library unit names beside the engine names they translate to, in the
// table's order (rows without an engine name left out: nothing looks them
// up by engine name).
struct UnitRow {
  const char *library, *engine;
};
constexpr UnitRow kUnitTable[] = {
    {"benoit_chains", "Chain_Benoit_1895_B"},
    {"benoit_chain", "Chain_Benoit_1895_A"},
    {"benoit_chain_1895_a", "Chain_Benoit_1895_A"},
    {"benoit_chain_1895_b", "Chain_Benoit_1895_B"},
    {"sears_chain", "Chain_Sears"},
    {"sears_chains", "Chain_Sears"},
    {"sears_chain_truncated", "Chain_Sears_1922_Truncated"},
    {"fathoms", "Fathom"},
    {"fathom", "Fathom"},
    {"international_feet", "Foot"},
    {"international_foot", "Foot"},
    {"clarke_feet", "Foot_Clarke"},
    {"clarke_foot", "Foot_Clarke"},
    {"indian_feet", "Foot_Indian"},
    {"indian_foot", "Foot_Indian"},
    {"modified_american_feet", "Foot_MA"},
    {"modified_american_foot", "Foot_MA"},
    {"sears_foot", "Foot_Sears"},
    {"us_survey_feet", "Foot_US"},
    {"us_survey_foot", "Foot_US"},
    {"feet", "Foot_US"},
    {"foot", "Foot_US"},
    {"ft", "Foot_US"},
    {"links", "Link"},
    {"link", "Link"},
    {"benoit_links", "Link_Benoit"},
    {"benoit_link", "Link_Benoit"},
    {"clarke_link", "Link_Clarke"},
    {"sears_links", "Link_Sears"},
    {"sears_link", "Link_Sears"},
    {"meters", "Meter"},
    {"meter", "Meter"},
    {"m", "Meter"},
    {"international_nautical_miles", "Nautical_Mile"},
    {"international_nautical_mile", "Nautical_Mile"},
    {"nautical_mile_international", "Nautical_Mile"},
    {"indian_yards", "Yard_Indian"},
    {"indian_yard", "Yard_Indian"},
    {"indian_yd", "Yard_Indian"},
    {"sears_yards", "Yard_Sears"},
    {"sears_yard", "Yard_Sears"},
    {"sears_yd", "Yard_Sears"},
    {"gold_coast_foot", "Foot_Gold_Coast"},
};

// The library's name of an EPSG length unit: the first row of the unit
// table whose engine name is the unit's engine-style alias; empty if none.
std::string LibraryUnit(const Database &db, const std::string &code) {
  for (const auto &row : db.Rows("SELECT alt_name FROM alias_name WHERE table_name = 'unit_of_measure' AND "
                                 "auth_name = 'EPSG' AND code = ? AND source = 'ESRI'",
                                 {code}))
    for (const UnitRow &u : kUnitTable)
      if (row[0] && *row[0] == u.engine) return u.library;
  return {};
}

// ---- Values ----

// SQL for a number column as text that reads back as the same double
// (SQLite's own text keeps 15 digits), NULL staying NULL.
std::string Full(const std::string &column) {
  return "CASE WHEN " + column + " IS NULL THEN NULL ELSE printf('%.17g', " + column + ") END";
}

double ToDouble(const std::optional<std::string> &text) {
  if (!text || text->empty()) throw Failure("a value is missing");
  return std::strtod(text->c_str(), nullptr);
}

// A value in EPSG's sexagesimal degrees (DDD.MMSSsss) as degrees.
double Sexagesimal(double value) {
  const double s = std::fabs(value);
  const double d = std::floor(s);
  const double minutesAndSeconds = (s - d) * 100.0;
  const double m = std::floor(minutesAndSeconds + 1e-9);
  const double seconds = std::max(0.0, (minutesAndSeconds - m) * 100.0);
  return std::copysign(d + m / 60.0 + seconds / 3600.0, value);
}

// One conversion parameter in radians (angles), metres (lengths) or a
// plain number (scales); the reason it cannot be when it cannot.
struct Converter {
  const Database &db;
  std::map<std::string, std::optional<std::pair<std::string, double>>> units;  // type, factor

  std::optional<double> Convert(double value, const std::string &unitCode, std::string &why) {
    if (unitCode == "9110") return Sexagesimal(value) * kRadiansPerDegree;
    if (unitCode == "9102" || unitCode == "9122") return value * kRadiansPerDegree;
    auto found = units.find(unitCode);
    if (found == units.end()) {
      const auto rows = db.Rows("SELECT type, " + Full("conv_factor") +
                                    " FROM unit_of_measure WHERE auth_name = 'EPSG' AND code = ? AND "
                                    "conv_factor IS NOT NULL",
                                {unitCode});
      std::optional<std::pair<std::string, double>> unit;
      if (!rows.empty() && rows[0][0]) unit = std::make_pair(*rows[0][0], ToDouble(rows[0][1]));
      found = units.emplace(unitCode, unit).first;
    }
    if (!found->second) {
      why = "parameter unit EPSG:" + unitCode + " has no factor";
      return std::nullopt;
    }
    return value * found->second->second;
  }
};

// ---- Methods ----

// EPSG's longitude parameters of conversions: of the natural origin, the
// false origin, the projection centre and the origin (Krovak, polar
// stereographic variants B and C).
constexpr const char *kLongitudeParameters[] = {"8802", "8822", "8812", "8833"};

// A method with formulas of the library: its native number, the entries
// each EPSG parameter feeds and the number of entries; fill completes the
// values when they are not plain copies.
struct NativeMethod {
  int32_t number;
  std::map<std::string, int> entries;  // EPSG parameter code -> entry
  int count;
  // Completes the entries from the parameters; false with why when the
  // system cannot be expressed.
  std::function<bool(std::vector<double> &values, const std::map<std::string, double> &parameters, double a, double b,
                     std::string &why)>
      fill = nullptr;
};

// The standard parallel of a polar stereographic projection whose scale at
// the pole is k0 (EPSG's variant A), on the ellipsoid of axes a and b: the
// latitude (0 to pi/2] where the scale is 1, found by bisection.
double TrueScaleLatitude(double k0, double a, double b) {
  const double e = std::sqrt(1.0 - (b * b) / (a * a));
  const double c = std::sqrt(std::pow(1.0 + e, 1.0 + e) * std::pow(1.0 - e, 1.0 - e));
  // The pole's scale when the true scale is at latitude phi.
  auto poleScale = [&](double phi) {
    const double s = std::sin(phi);
    const double m = std::cos(phi) / std::sqrt(1.0 - e * e * s * s);
    const double t = std::tan(kPi / 4.0 - phi / 2.0) / std::pow((1.0 - e * s) / (1.0 + e * s), e / 2.0);
    return m * c / (2.0 * t);
  };
  if (k0 >= 1.0) return kPi / 2.0;
  double low = 0.0, high = kPi / 2.0;  // the pole's scale rises from 0 at low to 1 at high
  for (int i = 0; i < 200 && high - low > 0.0; ++i) {
    const double middle = 0.5 * (low + high);
    if (middle == low || middle == high) break;
    (poleScale(middle) < k0 ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

const std::map<std::string, NativeMethod> &NativeMethods() {
  // EPSG parameter codes.
  const std::string latO = "8801", lonO = "8802", kO = "8805", fe = "8806", fn = "8807", latF = "8821", lonF = "8822",
                    lat1 = "8823", lat2 = "8824", eF = "8826", nF = "8827", latC = "8811", lonC = "8812",
                    azimuth = "8813", skew = "8814", kC = "8815", latS = "8832", lonS = "8833";
  static const std::map<std::string, NativeMethod> methods = {
      {"9807", {9, {{kO, 2}, {lonO, 4}, {latO, 5}, {fe, 6}, {fn, 7}}, 8}},
      {"9808", {71, {{kO, 2}, {lonO, 4}, {latO, 5}, {fe, 6}, {fn, 7}}, 8}},
      {"9801", {67, {{latO, 2}, {lonO, 3}, {kO, 4}, {fe, 5}, {fn, 6}}, 7}},
      {"9802", {4, {{lat1, 2}, {lat2, 3}, {lonF, 4}, {latF, 5}, {eF, 6}, {nF, 7}}, 8}},
      {"9822", {3, {{lat1, 2}, {lat2, 3}, {lonF, 4}, {latF, 5}, {eF, 6}, {nF, 7}}, 8}},
      {"9804", {69, {{kO, 2}, {lonO, 4}, {latO, 5}, {fe, 6}, {fn, 7}}, 8}},
      {"9805", {5, {{lonO, 4}, {lat1, 5}, {fe, 6}, {fn, 7}}, 8}},
      {"1024", {68, {{lonO, 4}, {latO, 5}, {fe, 6}, {fn, 7}}, 8}},
      {"9818", {7, {{lonO, 4}, {latO, 5}, {fe, 6}, {fn, 7}}, 8}},
      {"9820",
       {11,
        {{lonO, 4}, {latO, 5}, {fe, 6}, {fn, 7}},
        9,
        [](std::vector<double> &v, const std::map<std::string, double> &, double, double, std::string &) {
          v[8] = 2;  // on the ellipsoid
          return true;
        }}},
      {"9829", {6, {{lonS, 4}, {latS, 5}, {fe, 6}, {fn, 7}}, 8}},
      {"9810",
       {6,
        {{lonO, 4}, {fe, 6}, {fn, 7}},
        8,
        [=](std::vector<double> &v, const std::map<std::string, double> &p, double a, double b, std::string &why) {
          const double origin = p.at(latO), k0 = p.at(kO);
          if (std::fabs(std::fabs(origin) - kPi / 2.0) > 1e-12) {
            why = "latitude of natural origin is not a pole";
            return false;
          }
          if (!(k0 > 0.0) || k0 > 1.0) {
            why = "scale factor at the pole outside (0, 1]";
            return false;
          }
          v[5] = std::copysign(TrueScaleLatitude(k0, a, b), origin);
          return true;
        }}},
      {"9812", {70, {{kC, 2}, {azimuth, 3}, {lonC, 4}, {latC, 5}, {fe, 6}, {fn, 7}, {skew, 8}}, 9}},
      // Transverse Mercator 3D is Transverse Mercator in the plane.
      {"1111", {9, {{kO, 2}, {lonO, 4}, {latO, 5}, {fe, 6}, {fn, 7}}, 8}},
      // Polar stereographic variant C: variant B whose false origin is where
      // the standard parallel meets the central meridian, a radius a mF from
      // the pole (towards the equator: below the pole's northing in the
      // north, above it in the south).
      {"9830",
       {6,
        {{lonS, 4}, {latS, 5}, {eF, 6}, {nF, 7}},
        8,
        [=](std::vector<double> &v, const std::map<std::string, double> &p, double a, double b, std::string &why) {
          const double phi = p.at(latS);
          if (phi == 0.0) {
            why = "standard parallel at the equator";
            return false;
          }
          const double e2 = 1.0 - (b * b) / (a * a), s = std::sin(phi);
          const double rho = a * std::cos(phi) / std::sqrt(1.0 - e2 * s * s);
          v[7] = p.at(nF) + (phi > 0 ? rho : -rho);
          return true;
        }}},
  };
  return methods;
}

// EPSG methods the library serves through the projection engine (native
// numbers 34 to 66): the native number and the entries, laid out as the
// engine projection table maps them onto the engine's parameters.
const std::map<std::string, NativeMethod> &EngineServed() {
  const std::string latO = "8801", lonO = "8802", kO = "8805", fe = "8806", fn = "8807", lat1 = "8823", latC = "8811",
                    lonC = "8812", azimuth = "8813", skew = "8814", kC = "8815", eC = "8816", nC = "8817",
                    pseudo = "8818", kP = "8819", lonK = "8833", coLat = "1036";
  // Krovak: 2 scale on the pseudo standard parallel, 3 co-latitude of the
  // cone axis, 4 longitude of origin, 5 latitude of the centre, 8 the plane
  // rotation, 9 the pseudo standard parallel, 10 and 11 the axis scales
  // (the south-west orientation, or turned to the north-east).
  const std::map<std::string, int> krovak = {{kP, 2}, {coLat, 3}, {lonK, 4}, {latC, 5}, {fe, 6}, {fn, 7}, {pseudo, 9}};
  auto orientation = [](double rotation, double xScale) {
    return [=](std::vector<double> &v, const std::map<std::string, double> &, double, double, std::string &) {
      v[8] = rotation;
      v[10] = xScale;
      v[11] = 1.0;
      return true;
    };
  };
  static const std::map<std::string, NativeMethod> served = {
      {"9806",
       {51,
        {{lonO, 4}, {latO, 5}, {fe, 6}, {fn, 7}},
        8,
        [](std::vector<double> &v, const std::map<std::string, double> &, double, double, std::string &) {
          v[2] = 1.0;  // Cassini has no scale factor: the engine's is 1
          return true;
        }}},
      {"9809", {55, {{kO, 2}, {lonO, 4}, {latO, 5}, {fe, 6}, {fn, 7}}, 8}},
      {"1028",
       {35,
        {{lat1, 2}, {lonO, 4}, {fe, 6}, {fn, 7}},
        8,
        [=](std::vector<double> &, const std::map<std::string, double> &p, double, double, std::string &why) {
          const auto origin = p.find(latO);
          if (origin != p.end() && origin->second != 0.0) {
            why = "latitude of natural origin is not 0 (the engine's projection has none)";
            return false;
          }
          return true;
        }}},
      {"9835", {58, {{lat1, 2}, {lonO, 4}, {fe, 6}, {fn, 7}}, 8}},
      {"9827", {49, {{latO, 2}, {lonO, 4}, {fe, 6}, {fn, 7}}, 8}},
      {"9815",
       {64,
        {{kC, 2}, {azimuth, 3}, {lonC, 4}, {latC, 5}, {eC, 6}, {nC, 7}},
        8,
        [=](std::vector<double> &, const std::map<std::string, double> &p, double, double, std::string &why) {
          const auto angle = p.find(skew);
          if (angle == p.end() || std::fabs(angle->second - p.at(azimuth)) > 1e-12) {
            why = "rectified grid angle differs from the azimuth (the engine's projection takes them equal)";
            return false;
          }
          return true;
        }}},
      {"9819", {54, krovak, 12, orientation(0.0, 1.0)}},
      {"1041", {54, krovak, 12, orientation(kPi / 2.0, -1.0)}},
  };
  return served;
}

// Hotine Oblique Mercator variant B as the library's variant A (number
// 70): the easting and northing at the centre (Ec, Nc) become those at the
// natural origin, FE = Ec - uc sin(gamma), FN = Nc - uc cos(gamma), with uc
// the centre's distance from the natural origin along the initial line.
const NativeMethod &HotineBAsA() {
  const std::string kC = "8815", azimuth = "8813", lonC = "8812", latC = "8811", skew = "8814", eC = "8816",
                    nC = "8817";
  static const NativeMethod method = {
      70,
      {{kC, 2}, {azimuth, 3}, {lonC, 4}, {latC, 5}, {skew, 8}},
      9,
      [=](std::vector<double> &v, const std::map<std::string, double> &p, double a, double b, std::string &why) {
        if (!p.count(eC) || !p.count(nC)) {
          why = "parameter EPSG:" + eC + " or EPSG:" + nC + " missing";
          return false;
        }
        const double phi = p.at(latC), alpha = p.at(azimuth), gamma = p.at(skew), k = p.at(kC);
        if (std::fabs(std::fabs(alpha) - kPi / 2.0) < 1e-12) {
          why = "Hotine variant B with an azimuth of 90 degrees";
          return false;
        }
        const double e2 = 1.0 - (b * b) / (a * a), s = std::sin(phi), c = std::cos(phi);
        const double B = std::sqrt(1.0 + e2 * c * c * c * c / (1.0 - e2));
        const double A = a * B * k * std::sqrt(1.0 - e2) / (1.0 - e2 * s * s);
        const double D = std::max(1.0, B * std::sqrt(1.0 - e2) / (c * std::sqrt(1.0 - e2 * s * s)));
        const double uc = std::copysign(A / B * std::atan(std::sqrt(D * D - 1.0) / std::cos(alpha)), phi);
        v[6] = p.at(eC) - uc * std::sin(gamma);
        v[7] = p.at(nC) - uc * std::cos(gamma);
        return true;
      }};
  return method;
}

bool IsUtmConversion(const std::string &code, int32_t &zone, bool &south) {
  const int c = std::atoi(code.c_str());
  if (c >= 16001 && c <= 16060) {
    zone = c - 16000;
    south = false;
    return true;
  }
  if (c >= 16101 && c <= 16160) {
    zone = c - 16100;
    south = true;
    return true;
  }
  return false;
}

// ---- Items ----

struct Item {
  std::string name, spheroid, datum, units;
  int32_t number = 0, zone = 0;
  std::vector<double> values;
};

// The library's spheroid and datum of an EPSG geodetic datum.
struct Figure {
  std::string spheroid, datum;
  double a = 0, b = 0;
  // The datum's prime meridian east of Greenwich (radians) and its name,
  // for a datum that is a Greenwich datum counted from another meridian.
  double primeMeridian = 0;
  std::string primeMeridianName;
};

class Resolver {
 public:
  Resolver(const Database &db, SpheroidTableView view, std::map<std::string, std::string> datumOf)
      : m_db(db), m_view(std::move(view)), m_datumOf(std::move(datumOf)) {}

  // The figure of an EPSG system on an EPSG datum: the datum's, with the
  // datum of the system's own area's transformation when it has one.
  Figure Of(const std::string &datumCode, const std::string &systemCode, std::string &why) {
    Figure figure = Of(datumCode, why);
    const auto own = m_datumOf.find("crs:" + systemCode);
    if (!figure.spheroid.empty() && own != m_datumOf.end())
      for (const TableDatum &d : m_view.datums)
        if (d.name == own->second && d.spheroid == figure.spheroid) figure.datum = d.name;
    return figure;
  }

  // The figure of an EPSG datum; empty spheroid with why when none.
  Figure Of(const std::string &datumCode, std::string &why) {
    const auto found = m_figures.find(datumCode);
    if (found != m_figures.end()) {
      why = found->second.second;
      return found->second.first;
    }
    Figure figure = Resolve(datumCode, why);
    m_figures[datumCode] = {figure, why};
    return figure;
  }

 private:
  Figure Resolve(const std::string &datumCode, std::string &why) {
    const auto rows =
        m_db.Rows("SELECT d.name, d.prime_meridian_code, e.code, e.name, " + Full("e.semi_major_axis") + ", " +
                      Full("e.inv_flattening") + ", " + Full("e.semi_minor_axis") + ", " + Full("u.conv_factor") +
                      " FROM geodetic_datum d JOIN ellipsoid e ON e.auth_name = d.ellipsoid_auth_name AND e.code = "
                      "d.ellipsoid_code "
                      "JOIN unit_of_measure u ON u.auth_name = e.uom_auth_name AND u.code = e.uom_code "
                      "WHERE d.auth_name = 'EPSG' AND d.code = ? AND d.prime_meridian_auth_name = 'EPSG'",
                  {datumCode});
    if (rows.empty()) {
      why = "datum EPSG:" + datumCode + " not found";
      return {};
    }
    const auto &r = rows[0];
    if (*r[1] != "8901") {
      // The same datum on Greenwich, its longitudes moved by the meridian.
      const std::string twin = GreenwichTwin(m_db, datumCode);
      const auto meridian = m_db.Rows(
          "SELECT name, " + Full("longitude") + ", uom_code FROM prime_meridian WHERE auth_name = 'EPSG' AND code = ?",
          {*r[1]});
      std::string unitWhy;
      const std::optional<double> longitude =
          meridian.empty() ? std::nullopt
                           : m_converter.Convert(ToDouble(meridian[0][1]), meridian[0][2].value_or(""), unitWhy);
      if (twin.empty() || !longitude) {
        why = "prime meridian EPSG:" + *r[1] +
              " is not Greenwich, and no longitude rotation names the datum's Greenwich form";
        return {};
      }
      Figure figure = Of(twin, why);
      if (figure.spheroid.empty()) return {};
      figure.primeMeridian = *longitude;
      figure.primeMeridianName = *meridian[0][0];
      return figure;
    }
    const double factor = ToDouble(r[7]);
    const double a = ToDouble(r[4]) * factor;
    const double b = r[6] ? ToDouble(r[6]) * factor : (ToDouble(r[5]) == 0 ? a : a - a / ToDouble(r[5]));
    // The ellipsoid's names: its own and its aliases.
    std::set<std::string> names = {*r[3]};
    for (const auto &alias :
         m_db.Rows("SELECT alt_name FROM alias_name WHERE table_name = 'ellipsoid' AND auth_name = 'EPSG' AND code = ?",
                   {*r[2]}))
      if (alias[0]) names.insert(*alias[0]);
    const TableSpheroid *spheroid = nullptr;
    for (const TableSpheroid &s : m_view.spheroids) {
      for (const std::string &n : s.names)
        if (names.count(n)) spheroid = &s;
      if (spheroid) break;
    }
    if (!spheroid) {
      why = "ellipsoid \"" + *r[3] + "\" (EPSG:" + *r[2] + ") is no library spheroid";
      return {};
    }
    if (std::fabs(spheroid->a - a) > 1e-6 || std::fabs(spheroid->b - b) > 1e-6) {
      why = "ellipsoid \"" + *r[3] + "\" (" + Number(a) + ", " + Number(b) + ") differs from the library spheroid \"" +
            spheroid->names[0] + "\" (" + Number(spheroid->a) + ", " + Number(spheroid->b) + ")";
      return {};
    }
    Figure figure{spheroid->names[0], spheroid->names[0], spheroid->a, spheroid->b, 0.0, {}};
    // The library datum that carries PROJ's transformation of the datum.
    const auto carrier = m_datumOf.find(datumCode);
    if (carrier != m_datumOf.end())
      for (const TableDatum &d : m_view.datums)
        if (d.name == carrier->second && d.spheroid == figure.spheroid) {
          figure.datum = d.name;
          why.clear();
          return figure;
        }
    // Else the library datum of this EPSG datum on that spheroid: the one
    // of the datum's own name, else the shortest name, else the first.
    const TableDatum *best = nullptr;
    for (const TableDatum &d : m_view.datums) {
      if (d.epsgDatum != datumCode || d.spheroid != figure.spheroid) continue;
      if (!best || (d.name == *r[0] && best->name != *r[0]) ||
          (best->name != *r[0] && d.name.size() < best->name.size()))
        best = &d;
    }
    if (best) figure.datum = best->name;
    why.clear();
    return figure;
  }

  const Database &m_db;
  Converter m_converter{m_db, {}};
  SpheroidTableView m_view;
  std::map<std::string, std::string> m_datumOf;
  std::map<std::string, std::pair<Figure, std::string>> m_figures;
};

std::string MethodLabel(const std::string &code, const std::string &name) { return name + " (EPSG:" + code + ")"; }

void GeographicItems(const Database &db, Resolver &resolver, Report &report, std::vector<Item> &items) {
  const std::string file = "epsg.plb";
  const auto rows = db.Rows(
      "SELECT g.code, g.name, g.datum_code, (SELECT ax.uom_code FROM axis ax WHERE ax.coordinate_system_auth_name = "
      "g.coordinate_system_auth_name AND ax.coordinate_system_code = g.coordinate_system_code AND "
      "ax.coordinate_system_order = 1) FROM geodetic_crs g WHERE g.auth_name = 'EPSG' AND g.type = 'geographic 2D' "
      "AND g.deprecated = 0 AND g.datum_auth_name = 'EPSG' ORDER BY CAST(g.code AS INTEGER)");
  for (const auto &r : rows) {
    const std::string what = "EPSG:" + *r[0] + " " + *r[1];
    if (!r[3] || (*r[3] != "9122" && *r[3] != "9102")) {
      report.Refuse(file, what, "angular unit EPSG:" + r[3].value_or("none") + " is not the degree");
      continue;
    }
    std::string why;
    const Figure figure = resolver.Of(*r[2], *r[0], why);
    if (figure.spheroid.empty()) {
      report.Refuse(file, what, why);
      continue;
    }
    if (figure.primeMeridian != 0) {
      report.Refuse(file, what,
                    "prime meridian " + figure.primeMeridianName +
                        ": a geographic item has no longitude parameter to count its longitudes from it");
      continue;
    }
    Item item;
    item.name = *r[1] + " (" + *r[0] + ")";
    item.spheroid = figure.spheroid;
    item.datum = figure.datum;
    item.units = "degrees";
    item.number = 0;
    item.values = {0.0};
    items.push_back(item);
    report.Count(file, "geographic systems (Geographic (Lat/Lon), 0)");
    if (figure.datum == figure.spheroid) report.Count(file, "systems on their spheroid's own datum");
  }
}

void ProjectedItems(const Database &db, Resolver &resolver, Report &report, std::vector<Item> &items) {
  const std::string file = "epsg.plb";
  Converter converter{db, {}};
  std::string select =
      "SELECT p.code, p.name, g.datum_code, p.conversion_code, c.method_code, c.method_name, "
      "(SELECT group_concat(DISTINCT ax.uom_code) FROM axis ax WHERE ax.coordinate_system_auth_name = "
      "p.coordinate_system_auth_name AND ax.coordinate_system_code = p.coordinate_system_code)";
  for (int i = 1; i <= 7; ++i) {
    const std::string n = std::to_string(i);
    const std::string value = Full(std::string("c.param").append(n).append("_value"));
    select.append(", c.param")
        .append(n)
        .append("_code, ")
        .append(value)
        .append(", c.param")
        .append(n)
        .append("_uom_code");
  }
  select +=
      " FROM projected_crs p JOIN geodetic_crs g ON g.auth_name = p.geodetic_crs_auth_name AND g.code = "
      "p.geodetic_crs_code LEFT JOIN conversion c ON c.auth_name = p.conversion_auth_name AND c.code = "
      "p.conversion_code WHERE p.auth_name = 'EPSG' AND p.deprecated = 0 ORDER BY CAST(p.code AS INTEGER)";
  for (const auto &r : db.Rows(select)) {
    const std::string what = "EPSG:" + *r[0] + " " + *r[1];
    if (!r[4]) {
      report.Refuse(file, what, "no conversion record (defined by text only)");
      continue;
    }
    const std::string method = MethodLabel(*r[4], r[5].value_or(""));
    int32_t zone = 0;
    bool south = false;
    const bool utm = IsUtmConversion(r[3].value_or(""), zone, south);
    auto native = NativeMethods().find(*r[4]);
    if (native == NativeMethods().end()) {
      native = EngineServed().find(*r[4]);
      if (native == EngineServed().end()) {
        report.Refuse(file, what, method + " has no native number");
        report.Count(file, "not expressed: " + method);
        continue;
      }
    }
    std::string why;
    const Figure figure = resolver.Of(r[2].value_or(""), *r[0], why);
    if (figure.spheroid.empty()) {
      report.Refuse(file, what, why);
      report.Count(file, "not expressed: " + method);
      continue;
    }
    const std::string unitCode = r[6].value_or("");
    const std::string units = unitCode.find(',') == std::string::npos ? LibraryUnit(db, unitCode) : std::string();
    if (units.empty()) {
      report.Refuse(file, what, "axis unit EPSG:" + unitCode + " has no library unit name");
      report.Count(file, "not expressed: " + method);
      continue;
    }
    // The parameters in radians, metres and plain numbers.
    std::map<std::string, double> parameters;
    for (int i = 0; i < 7 && why.empty(); ++i) {
      const auto &code = r[7 + 3 * i];
      if (!code) continue;
      const auto value = converter.Convert(ToDouble(r[8 + 3 * i]), r[9 + 3 * i].value_or(""), why);
      if (value) parameters[*code] = *value;
    }
    // A datum counted from another prime meridian: the longitudes of the
    // conversion move by it, to be counted from Greenwich.
    if (figure.primeMeridian != 0) {
      for (const char *longitude : kLongitudeParameters) {
        const auto found = parameters.find(longitude);
        if (found != parameters.end()) found->second += figure.primeMeridian;
      }
      report.Count(file, "projected systems with their longitudes moved from prime meridian " +
                             figure.primeMeridianName + " to Greenwich");
    }
    // Hotine variant B with a grid angle of its own: variant A, the false
    // origin moved from the centre to the natural origin.
    const NativeMethod *chosen = &native->second;
    if (*r[4] == "9815" && why.empty()) {
      const auto angle = parameters.find("8814"), azimuth = parameters.find("8813");
      if (angle != parameters.end() && azimuth != parameters.end() &&
          std::fabs(angle->second - azimuth->second) > 1e-12)
        chosen = &HotineBAsA();
    }
    Item item;
    item.name = *r[1] + " (" + *r[0] + ")";
    item.spheroid = figure.spheroid;
    item.datum = figure.datum;
    item.units = units;
    if (why.empty() && utm) {
      item.number = 1;
      item.zone = zone;
      item.values = {0.0, 0.0, 0.0, south ? -1.0 : 1.0};
    } else if (why.empty()) {
      const NativeMethod &m = *chosen;
      item.number = m.number;
      item.values.assign(m.count, 0.0);
      for (const auto &[code, value] : parameters) {
        const auto entry = m.entries.find(code);
        if (entry != m.entries.end()) item.values[entry->second] = value;
      }
      std::set<std::string> needed;
      for (const auto &[code, entry] : m.entries) needed.insert(code);
      for (const std::string &code : needed)
        if (!parameters.count(code)) why = "parameter EPSG:" + code + " missing";
      if (why.empty() && m.fill) m.fill(item.values, parameters, figure.a, figure.b, why);
    }
    if (!why.empty()) {
      report.Refuse(file, what, why);
      report.Count(file, "not expressed: " + method);
      continue;
    }
    items.push_back(item);
    report.Count(file, utm ? "UTM zones (UTM, 1)" : method + " as native number " + std::to_string(chosen->number));
    if (figure.datum == figure.spheroid) report.Count(file, "systems on their spheroid's own datum");
  }
}

// ---- Writing through the library's writer ----

struct ReportSlot {
  Kerr_ErrorReport *report = nullptr;
  ~ReportSlot() {
    if (report) kerr_DeleteErrorReportEx(&report);
  }
};

void Check(Kerr_ErrorReport *&report, const std::string &what) {
  if (report) throw Failure("the projection library writer failed: " + what);
}

Kprj_ProjectionItem *MakeItem(const Item &item) {
  ReportSlot err;
  Kprj_ProParameters *p = kprj_ProParametersCreate(&err.report);
  if (!p) throw Failure("cannot make the parameters of " + item.name);
  std::unique_ptr<Kprj_ProParameters, void (*)(Kprj_ProParameters *)> owned(
      p, [](Kprj_ProParameters *q) { kprj_ProParametersFree(&q); });
  p->proType = KPRJ_INTERNAL;
  p->proNumber = item.number;
  p->proZone = item.zone;
  kprj_DblArrayCreate(static_cast<int32_t>(item.values.size()), &p->proParams, &err.report);
  Check(err.report, item.name);
  for (size_t i = 0; i < item.values.size(); ++i) p->proParams.data[i] = item.values[i];
  kprj_CharStrCreate(item.spheroid.c_str(), &p->proSpheroid->sphereName, &err.report);
  Check(err.report, item.name);
  kprj_CharStrCreate(item.datum.c_str(), &p->proSpheroid->datum->datumname, &err.report);
  Check(err.report, item.name);
  Kprj_ProjectionItem *made =
      kprj_ProjectionItemCreateWithUnits(item.name.c_str(), item.name.c_str(), owned.release(), item.units.c_str());
  if (!made) throw Failure("cannot make the item " + item.name);
  return made;
}

// The library's text as its writer writes it (through a file in a
// temporary folder of its own, removed afterwards).
std::string WrittenLibrary(const std::vector<Item> &items) {
  ReportSlot err;
  Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryCreate(&err.report);
  if (!library) throw Failure("cannot make the projection library");
  std::unique_ptr<Kprj_ProjectionLibraryRec, void (*)(Kprj_ProjectionLibraryRec *)> owned(
      library, [](Kprj_ProjectionLibraryRec *l) { kprj_ProjectionLibraryFree(l); });
  if (!kprj_ProjectionLibrarySetTitle(library, "EPSG")) throw Failure("cannot title the projection library");
  for (const Item &item : items)
    if (!kprj_ProjectionLibraryAddItem(library, MakeItem(item))) throw Failure("cannot add " + item.name);
  const char *tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kprj-crsdata-plb-XXXXXX";
  if (!mkdtemp(folder.data())) throw Failure("cannot make a temporary folder for epsg.plb");
  const std::string path = folder + "/epsg.plb";
  const int32_t written = kprj_ProjectionLibraryWrite(library, path.c_str(), &err.report);
  std::string text;
  if (written) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
  }
  std::remove(path.c_str());
  rmdir(folder.c_str());
  if (!written || text.empty()) throw Failure("the projection library writer failed on epsg.plb");
  return text;
}

}  // namespace

std::string EpsgLibrary(const Sources &sources, const Database &db, Report &report) {
  Report scratch;  // the spheroid table's own report belongs to its file
  std::map<std::string, std::string> datumOf;
  const std::string spheroids = SpheroidTable(sources, db, scratch, &datumOf);
  Resolver resolver(db, ViewOf(spheroids, db), datumOf);
  std::vector<Item> items;
  GeographicItems(db, resolver, report, items);
  ProjectedItems(db, resolver, report, items);
  report.Count("epsg.plb", "items", static_cast<int>(items.size()));
  // Deprecated systems are left out: EPSG names their replacements.
  for (const auto &[table, what] : {std::pair<std::string, std::string>{"geodetic_crs WHERE type = 'geographic 2D' AND",
                                                                        "deprecated geographic systems left out"},
                                    {"projected_crs WHERE", "deprecated projected systems left out"}}) {
    const auto rows = db.Rows("SELECT count(*) FROM " + table + " auth_name = 'EPSG' AND deprecated = 1");
    report.Count("epsg.plb", what, rows.empty() || !rows[0][0] ? 0 : std::atoi(rows[0][0]->c_str()));
  }
  return Header(sources, "# ",
                "The EPSG projection library: an item \"Name (code)\" per EPSG system the library projects.", {}) +
         WrittenLibrary(items);
}

}  // namespace crsdata
