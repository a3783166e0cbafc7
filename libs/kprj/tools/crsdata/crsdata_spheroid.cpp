// spheroid.tab: the library's spheroids with their axes from PROJ's
// database, and the datums the datum routes name.
#include "crsdata.h"
#include "crsdata_datumnames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

namespace crsdata {
namespace {

// The library's spheroid names with their engine names, in the order of the
// library's spheroid name table (a name may come twice; its first row gives
// the engine name, every row an alias). An empty engine name: none.
struct SpheroidRow {
  const char *library, *engine;
};
const SpheroidRow kSpheroidRows[] = {
    {"Airy", "Airy_1830"},
    {"Airy Modified 1849", "Airy_Modified"},
    {"ATS 1977", "ATS_1977"},
    {"Australian National", "Australian"},
    {"Bessel", "Bessel_1841"},
    {"Bessel Modified", "Bessel_Modified"},
    {"Bessel (Namibia)", "Bessel_Namibia"},
    {"Clarke 1866", "Clarke_1866"},
    {"Clarke 1866 Michigan", "Clarke_1866_Michigan"},
    {"Clarke 1880", "Clarke_1880"},
    {"Clarke 1880 Arc", "Clarke_1880_Arc"},
    {"Clarke 1880 Benoit", "Clarke_1880_Benoit"},
    {"Clarke 1880 IGN", "Clarke_1880_IGN"},
    {"Clarke 1880 RGS", "Clarke_1880_RGS"},
    {"Clarke 1880 SGA", "Clarke_1880_SGA"},
    {"Everest", "Everest_Adjustment_1937"},
    {"Everest (Sabah & Sarawak)", "Everest_Definition_1967"},
    {"Everest Definition 1975", "Everest_Definition_1975"},
    {"Modified Everest", "Everest_1830_Modified"},
    {"Everest 1830", "Everest_1830"},
    {"Everest 1969", "Everest_Modified_1969"},
    {"Everest Definition 1962", "Everest_Definition_1962"},
    {"Fischer 1960", "Fischer_1960"},
    {"Fischer 1968", "Fischer_1968"},
    {"Modified Fischer 1960", "Fischer_Modified"},
    {"GEM 10C", "GEM_10C"},
    {"IUGG 1967", "GRS_1967"},
    {"GRS 1980", "GRS_1980"},
    {"Helmert", "Helmert_1906"},
    {"Hough", "Hough_1960"},
    {"Indonesian 1974", "Indonesian"},
    {"International 1924", "International_1924"},
    {"Krasovsky", "Krasovsky_1940"},
    {"OSU 86F", "OSU_86F"},
    {"OSU 91A", "OSU_91A"},
    {"Plessis 1817", "Plessis_1817"},
    {"Sphere", "Sphere"},
    {"Sphere of Radius 6370997m", "Sphere_ARC_INFO"},
    {"Sphere of Nominal Radius of Earth", "Sphere_ARC_INFO"},
    {"Struve 1860", "Struve_1860"},
    {"Walbeck", "Walbeck"},
    {"War Office", "War_Office"},
    {"WGS 66", "WGS_1966"},
    {"WGS_1966", "WGS_1966"},
    {"WGS 72", "WGS_1972"},
    {"WGS_1972", "WGS_1972"},
    {"WGS 84", "WGS_1984"},
    {"New International 1967", ""},
    {"Modified Everest", "Everest_Modified"},
    {"Modified Airy", ""},
    {"SGS 85", ""},
    {"Clarke 1858", "Clarke_1858"},
    {"IAU 1965", ""},
    {"165", ""},
    {"GRS 1967 Truncated", "GRS_1967_Truncated"},
    {"Hughes 1980", "Hughes_1980"},
    {"Xian 1980", "Xian_1980"},
    {"Clarke 1880 (international foot)", "Clarke_1880_Intl_Ft"},
    {"Sphere GRS 1980 Authalic", "Sphere_GRS_1980_Authalic"},
    {"Sphere Clarke 1866 Authalic", "Sphere_Clarke_1866_Authalic"},
    {"Sphere International 1924 Authalic", "Sphere_International_1924_Authalic"},
    {"WGS 1984 Major Auxiliary Sphere", "WGS_1984_Major_Auxiliary_Sphere"},
    {"GRS 1980", "CGCS2000"},
    // After the name table's rows: the ellipsoids of EPSG systems that no
    // row above stands for.
    {"GSK-2011", ""},
    {"Bessel Namibia (GLM)", "Bessel_Namibia_GLM"},
    {"PZ-90", "PZ_1990"},
    {"NWL 9D", "NWL_9D"},
    {"Danish 1876", "Danish_1876"},
};

// The ellipsoids of the spheroids that no engine name finds in the
// database (or finds wrongly: the engine's "Sphere" is the one of the
// library's sphere, not EPSG's deprecated one).
struct Known {
  const char *library, *auth, *code;
};
const Known kKnown[] = {
    {"New International 1967", "PROJ", "NEW_INTL"},
    {"Modified Airy", "EPSG", "7002"},
    {"Sphere", "EPSG", "7035"},
    {"GSK-2011", "EPSG", "1025"},
    {"Bessel Namibia (GLM)", "EPSG", "7046"},
};

// GCTP's spheroid codes 0 to 19 by library name (codes 13, 17 and 18, the
// Southeast Asia and Mercury spheroids, are no library spheroid).
const std::pair<const char *, int> kGctpCodes[] = {
    {"Clarke 1866", 0},
    {"Clarke 1880", 1},
    {"Bessel", 2},
    {"New International 1967", 3},
    {"International 1924", 4},
    {"WGS 72", 5},
    {"Everest 1830", 6},
    {"WGS 66", 7},
    {"GRS 1980", 8},
    {"Airy", 9},
    {"Modified Everest", 10},
    {"Modified Airy", 11},
    {"WGS 84", 12},
    {"Australian National", 14},
    {"Krasovsky", 15},
    {"Hough", 16},
    {"Sphere of Radius 6370997m", 19},
};

struct Ellipsoid {
  std::string auth, code, name;
  double a, b;
};

std::optional<Ellipsoid> EllipsoidOf(const Database &db, const std::string &auth, const std::string &code) {
  const auto rows = db.Rows(
      "SELECT e.name, e.semi_major_axis, e.semi_minor_axis, e.inv_flattening, u.conv_factor FROM ellipsoid e "
      "JOIN unit_of_measure u ON u.auth_name = e.uom_auth_name AND u.code = e.uom_code "
      "WHERE e.auth_name = ? AND e.code = ?",
      {auth, code});
  if (rows.empty() || !rows[0][0] || !rows[0][1] || !rows[0][4]) return std::nullopt;
  const auto &r = rows[0];
  const double unit = std::stod(*r[4]), a = std::stod(*r[1]) * unit;
  double b;
  if (r[2]) b = std::stod(*r[2]) * unit;
  else if (r[3] && std::stod(*r[3]) != 0.0) b = a * (1.0 - 1.0 / std::stod(*r[3]));
  else b = a;  // an inverse flattening of 0 is a sphere
  return Ellipsoid{auth, code, *r[0], a, b};
}

// The ellipsoid an engine name stands for: an EPSG ellipsoid it is the
// alias of, else the ellipsoid of that name (EPSG first).
std::optional<Ellipsoid> EllipsoidByEngineName(const Database &db, const std::string &engine) {
  auto alias = db.Rows(
      "SELECT auth_name, code FROM alias_name WHERE table_name = 'ellipsoid' AND alt_name = ? "
      "ORDER BY auth_name <> 'EPSG', auth_name, code",
      {engine});
  if (alias.empty()) {
    std::string spaced = engine;
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    alias = db.Rows(
        "SELECT auth_name, code FROM ellipsoid WHERE (name = ? OR name = ?) AND deprecated = 0 "
        "ORDER BY auth_name <> 'EPSG', auth_name, code",
        {engine, spaced});
  }
  if (alias.empty() || !alias[0][0] || !alias[0][1]) return std::nullopt;
  return EllipsoidOf(db, *alias[0][0], *alias[0][1]);
}

struct Spheroid {
  std::string name;
  int number = -1;
  Ellipsoid ellipsoid;
  std::vector<std::string> aliases;
  std::vector<std::string> datums;  // lines, without indentation
};

// The datums the last spheroid table added for EPSG's systems.
struct AddedDatum {
  std::string name, epsgDatum, transformation;  // codes; the transformation's may be empty
};
std::vector<AddedDatum> &AddedDatums() {
  static std::vector<AddedDatum> added;
  return added;
}

std::string Zeros(const std::string &name) { return Quoted(name) + " parametric 0 0 0 0 0 0 0"; }

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A library datum name's parts: "Beijing 1954 [To WGS 84 6]" is the datum
// Beijing 1954 with the transformation number 6; "Adindan (Burkina Faso)"
// the datum Adindan with the transformation of that area.
struct NameParts {
  std::string datum, area;
  std::string serial;  // of a bracketed "[To WGS 84 n]"
};

NameParts PartsOf(const std::string &name) {
  NameParts p;
  p.datum = name;
  const size_t open = p.datum.find('[');
  if (open != std::string::npos) {
    const size_t close = p.datum.find(']', open);
    const std::string inside =
        p.datum.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    const size_t space = inside.rfind(' ');
    if (inside.rfind("To WGS 84 ", 0) == 0 && space != std::string::npos) p.serial = inside.substr(space + 1);
    p.datum.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
  if (!p.datum.empty() && p.datum.back() == ' ') p.datum.pop_back();
  if (!p.datum.empty() && p.datum.back() == ')') {
    const size_t open = p.datum.rfind(" (");
    if (open != std::string::npos) {
      p.area = p.datum.substr(open + 2, p.datum.size() - open - 3);
      p.datum.erase(open);
    }
  }
  while (!p.datum.empty() && p.datum.back() == ' ') p.datum.pop_back();
  return p;
}

// The EPSG datum a library name resolves to: by its EPSG name, else by the
// name of its geographic system, else by an alias (the engine-style "D_"
// names among them).
std::optional<std::string> EpsgDatum(const Database &db, const std::string &name) {
  // The datums the library's routes name resolve by their own table (EPSG
  // names "HARN", NAD83(HARN), only with its base name).
  if (const char *route = RouteDatumCode(name)) return std::string(route);
  auto rows = db.Rows(
      "SELECT code FROM geodetic_datum WHERE auth_name = 'EPSG' AND name = ? "
      "ORDER BY deprecated, CAST(code AS INTEGER)",
      {name});
  // Else the datum of the geographic system of that name ("NAD83" is the
  // alias of several datums, but the name of one system).
  if (rows.empty())
    rows = db.Rows(
        "SELECT datum_code FROM geodetic_crs WHERE auth_name = 'EPSG' AND datum_auth_name = 'EPSG' AND name = ? "
        "AND type = 'geographic 2D' AND deprecated = 0 ORDER BY CAST(code AS INTEGER)",
        {name});
  if (rows.empty()) {
    std::string engine = "D_" + name;
    std::replace(engine.begin(), engine.end(), ' ', '_');
    rows = db.Rows(
        "SELECT a.code FROM alias_name a JOIN geodetic_datum d ON d.auth_name = a.auth_name AND d.code = a.code "
        "WHERE a.table_name = 'geodetic_datum' AND a.auth_name = 'EPSG' AND (a.alt_name = ? OR a.alt_name = ?) "
        "ORDER BY d.deprecated, CAST(a.code AS INTEGER)",
        {name, engine});
  }
  if (rows.empty() || !rows[0][0]) return std::nullopt;
  return *rows[0][0];
}

// The EPSG datum of a library name's parts. A parenthesised part that
// names a realisation of the datum rather than an area ("NAD83 (HARN-1)":
// EPSG's geographic system "NAD83(HARN)", with its transformation 1) gives
// that realisation's datum and, with a "-n" suffix, the transformation's
// number; otherwise the datum part alone is resolved.
std::optional<std::string> EpsgDatumOf(const Database &db, NameParts &parts) {
  if (!parts.area.empty()) {
    std::string realisation = parts.area, serial;
    const size_t dash = realisation.rfind('-');
    if (dash != std::string::npos && dash + 1 < realisation.size() &&
        realisation.find_first_not_of("0123456789", dash + 1) == std::string::npos) {
      serial = realisation.substr(dash + 1);
      realisation.erase(dash);
    }
    const auto rows = db.Rows(
        "SELECT datum_code FROM geodetic_crs WHERE auth_name = 'EPSG' AND datum_auth_name = 'EPSG' AND name = ? "
        "AND type = 'geographic 2D' AND deprecated = 0 ORDER BY CAST(code AS INTEGER)",
        {parts.datum + "(" + realisation + ")"});
    if (!rows.empty() && rows[0][0]) {
      parts.area.clear();
      if (parts.serial.empty()) parts.serial = serial;
      return *rows[0][0];
    }
  }
  return EpsgDatum(db, parts.datum);
}

// One EPSG three- or seven-parameter transformation to WGS 84 in the
// library's convention: metres, radians, coordinate frame, plain fraction.
struct Shift {
  std::string code, name;
  double seven[7];
};

std::vector<Shift> ShiftsToWgs84(const Database &db, const std::string &datum) {
  const auto rows = db.Rows(
      "SELECT h.code, h.name, h.method_code, h.tx, h.ty, h.tz, ut.conv_factor, h.rx, h.ry, h.rz, ur.conv_factor, "
      "h.scale_difference, us.conv_factor, "
      "(SELECT group_concat(e.name, '|') FROM usage u JOIN extent e ON e.auth_name = u.extent_auth_name "
      "AND e.code = u.extent_code WHERE u.object_table_name = 'helmert_transformation' "
      "AND u.object_auth_name = h.auth_name AND u.object_code = h.code) "
      "FROM helmert_transformation h JOIN geodetic_crs c ON c.auth_name = h.source_crs_auth_name "
      "AND c.code = h.source_crs_code "
      "LEFT JOIN unit_of_measure ut ON ut.auth_name = h.translation_uom_auth_name AND ut.code = h.translation_uom_code "
      "LEFT JOIN unit_of_measure ur ON ur.auth_name = h.rotation_uom_auth_name AND ur.code = h.rotation_uom_code "
      "LEFT JOIN unit_of_measure us ON us.auth_name = h.scale_difference_uom_auth_name "
      "AND us.code = h.scale_difference_uom_code "
      "WHERE h.auth_name = 'EPSG' AND h.deprecated = 0 AND c.datum_auth_name = 'EPSG' AND c.datum_code = ? "
      "AND c.type = 'geographic 2D' AND h.target_crs_auth_name = 'EPSG' AND h.target_crs_code = '4326' "
      "AND h.method_auth_name = 'EPSG' AND h.method_code IN ('9603', '9606', '9607') "
      "ORDER BY CAST(h.code AS INTEGER)",
      {datum});
  std::vector<Shift> shifts;
  for (const auto &r : rows) {
    if (!r[0] || !r[1] || !r[2] || !r[3] || !r[4] || !r[5] || !r[6]) continue;
    Shift s{*r[0], *r[1] + (r[13] ? "|" + *r[13] : std::string()), {}};
    const double t = std::stod(*r[6]);
    s.seven[0] = std::stod(*r[3]) * t;
    s.seven[1] = std::stod(*r[4]) * t;
    s.seven[2] = std::stod(*r[5]) * t;
    if (*r[2] != "9603") {
      if (!r[7] || !r[8] || !r[9] || !r[10] || !r[11] || !r[12]) continue;
      // Position vector rotations turn the other way.
      const double sign = *r[2] == "9606" ? -1.0 : 1.0, ru = std::stod(*r[10]);
      s.seven[3] = sign * std::stod(*r[7]) * ru;
      s.seven[4] = sign * std::stod(*r[8]) * ru;
      s.seven[5] = sign * std::stod(*r[9]) * ru;
      s.seven[6] = std::stod(*r[11]) * std::stod(*r[12]);
    }
    shifts.push_back(s);
  }
  return shifts;
}

// The transformation a name chooses: its bracketed number, the one whose
// area of use is its parenthesised area, else the first (lowest code).
const Shift *Choose(const std::vector<Shift> &shifts, const NameParts &parts, std::string &why) {
  if (shifts.empty()) return why = "no three- or seven-parameter EPSG transformation to WGS 84", nullptr;
  if (!parts.serial.empty()) {
    for (const Shift &s : shifts)
      if (s.name.find(" to WGS 84 (" + parts.serial + ")") != std::string::npos) return &s;
    return why = "no EPSG transformation to WGS 84 (" + parts.serial + ")", nullptr;
  }
  if (!parts.area.empty()) {
    // The most specific area of use naming the area: an extent of exactly
    // that name, then one that starts with it, then the shortest that
    // holds it as a phrase; ties go to the lowest code.
    const std::string area = Lower(parts.area);
    const Shift *best = nullptr;
    double bestScore = 1e9;
    for (const Shift &s : shifts) {
      std::istringstream extents(Lower(s.name));
      std::string extent;
      std::getline(extents, extent, '|');  // the name
      while (std::getline(extents, extent, '|')) {
        double score;
        if (extent == area) score = 0;
        else if (extent.rfind(area + " ", 0) == 0) score = 1;
        else if ((" " + extent + " ").find(" " + area + " ") != std::string::npos ||
                 (" " + extent + " ").find(" " + area + ",") != std::string::npos)
          score = 2 + static_cast<double>(extent.size()) / 1000.0;
        else continue;
        if (score < bestScore) bestScore = score, best = &s;
      }
    }
    if (best) return best;
    return why = "no EPSG transformation to WGS 84 for the area \"" + parts.area + "\"", nullptr;
  }
  return &shifts.front();
}

std::string Seven(const double (&seven)[7]) {
  std::string text;
  for (double v : seven) text += " " + Number(v);
  return text;
}

}  // namespace

std::string TransformationDescription(const Transformation &t) {
  std::string text = t.code.empty() ? t.name : t.code + " " + t.name;
  if (t.kind == Transformation::kUnknown) text = kNoTransformation;
  return text;
}

std::string DatumLine(const std::string &name, const Transformation &t) {
  switch (t.kind) {
    case Transformation::kNull:
    case Transformation::kParametric:
      return Quoted(name) + " parametric" + Seven(t.seven) + " description = " + Quoted(TransformationDescription(t));
    case Transformation::kGrid:
      return Quoted(name) + " surface basedatum = \"WGS 84\" { raster latitude = " + Quoted(t.grid) +
             " gridbasedatum = \"TODATUM\" } description = " + Quoted(TransformationDescription(t));
    case Transformation::kUnknown: break;
  }
  return Quoted(name) + " parametric 0 0 0 0 0 0 0 description = " + Quoted(kNoTransformation);
}

namespace {}  // namespace

std::string SpheroidTable(const Sources &sources, const Database &db, Report &report,
                          std::map<std::string, std::string> *datumOf) {
  const std::string file = "spheroid.tab";
  TransformationChooser chooser(sources, db);
  // The EPSG datum and the description of each datum written, by name.
  struct Written {
    std::string epsgDatum, description;
  };
  std::map<std::string, Written> written;
  std::vector<Spheroid> spheroids;
  std::set<std::string> libraryNames;
  for (const SpheroidRow &row : kSpheroidRows) libraryNames.insert(row.library);
  for (const SpheroidRow &row : kSpheroidRows) {
    auto same =
        std::find_if(spheroids.begin(), spheroids.end(), [&](const Spheroid &s) { return s.name == row.library; });
    if (same != spheroids.end()) {
      // A later row of the same spheroid adds its engine name as an alias.
      if (*row.engine && !libraryNames.count(row.engine) &&
          std::find(same->aliases.begin(), same->aliases.end(), row.engine) == same->aliases.end())
        same->aliases.push_back(row.engine);
      continue;
    }
    std::optional<Ellipsoid> e;
    const auto known = std::find_if(std::begin(kKnown), std::end(kKnown),
                                    [&](const Known &k) { return std::string(k.library) == row.library; });
    if (known != std::end(kKnown)) e = EllipsoidOf(db, known->auth, known->code);
    else if (*row.engine) e = EllipsoidByEngineName(db, row.engine);
    if (!e) {
      report.Refuse(file, std::string("spheroid \"") + row.library + "\"",
                    *row.engine ? "its engine name names no ellipsoid of the database"
                                : "no engine name and no ellipsoid of the database");
      spheroids.push_back(Spheroid{row.library, -2, {}, {}, {}});  // kept out, holds its place
      continue;
    }
    Spheroid s{row.library, -1, *e, {}, {}};
    for (const std::string &alias : {std::string(row.engine), e->name})
      if (!alias.empty() && alias != s.name && !libraryNames.count(alias) &&
          std::find(s.aliases.begin(), s.aliases.end(), alias) == s.aliases.end())
        s.aliases.push_back(alias);
    spheroids.push_back(std::move(s));
  }
  spheroids.erase(std::remove_if(spheroids.begin(), spheroids.end(), [](const Spheroid &s) { return s.number == -2; }),
                  spheroids.end());

  // Numbers: GCTP's codes, then from 20 in table order.
  int next = 20;
  for (Spheroid &s : spheroids) {
    for (const auto &[name, code] : kGctpCodes)
      if (s.name == name) s.number = code;
    if (s.number < 0) s.number = next++;
    report.Count(file, s.number < 20 ? "spheroids with a GCTP code" : "spheroids numbered from 20");
    if (s.ellipsoid.auth != "EPSG") report.Count(file, "spheroids on " + s.ellipsoid.auth + " ellipsoids");
  }

  auto spheroid = [&](const std::string &name) -> Spheroid & {
    for (Spheroid &s : spheroids)
      if (s.name == name) return s;
    throw Failure("no spheroid " + name);
  };
  // The datums the datum routes name: WGS 84 itself; the NADCON grid
  // datums (NAD27 and NAD83 over the one NAD27-to-NAD83 grid file, HARN
  // over the NAD83-to-HARN file; the files are not part of the data); and
  // NAD83 (DMA), NAD83 taken as WGS 84 (EPSG's NAD83 to WGS 84 (1),
  // all zeros).
  spheroid("WGS 84").datums.push_back(Zeros("WGS 84"));
  spheroid("Clarke 1866").datums.push_back("\"NAD27\" grid \"nad27_nad83.grd\"");
  spheroid("GRS 1980").datums.push_back("\"NAD83\" grid \"nad27_nad83.grd\"");
  spheroid("GRS 1980").datums.push_back("\"HARN\" grid \"nad83_harn.grd\"");
  {
    const auto t = db.Rows(
        "SELECT tx, ty, tz FROM helmert_transformation WHERE auth_name = 'EPSG' AND code = '1188' "
        "AND source_crs_code = '4269' AND target_crs_code = '4326'");
    if (t.empty() || !t[0][0] || !t[0][1] || !t[0][2] || std::stod(*t[0][0]) != 0.0 || std::stod(*t[0][1]) != 0.0 ||
        std::stod(*t[0][2]) != 0.0)
      throw Failure("EPSG transformation 1188 (NAD83 to WGS 84 (1)) is not the zero shift");
    spheroid("GRS 1980").datums.push_back(Zeros("NAD83 (DMA)") + " description = \"EPSG:1188 NAD83 to WGS 84 (1)\"");
    written["NAD83 (DMA)"] = {"6269", "EPSG:1188 NAD83 to WGS 84 (1)"};
  }
  report.Count(file, "grid datums", 3);
  report.Count(file, "parametric datums of the datum routes", 2);
  // The library datum names that resolve to an EPSG datum on Greenwich
  // with a three- or seven-parameter transformation to WGS 84, on the
  // spheroid of the datum's ellipsoid.
  {
    std::set<std::string> taken;
    for (const Spheroid &s : spheroids) {
      taken.insert(s.name);
      for (const std::string &d : s.datums) taken.insert(d.substr(1, d.find('"', 1) - 1));
    }
    for (const char *libraryName : kLibraryDatumNames) {
      const std::string name = libraryName;
      if (name.empty() || taken.count(name)) continue;
      NameParts parts = PartsOf(name);
      const auto datum = EpsgDatumOf(db, parts);
      if (!datum) {
        report.Refuse(file, "datum \"" + name + "\"", "no EPSG datum of the name \"" + parts.datum + "\"");
        continue;
      }
      const auto d = db.Rows(
          "SELECT ellipsoid_auth_name, ellipsoid_code, prime_meridian_code FROM geodetic_datum "
          "WHERE auth_name = 'EPSG' AND code = ?",
          {*datum});
      if (d.empty() || !d[0][0] || !d[0][1] || !d[0][2]) throw Failure("EPSG datum " + *datum + " has no ellipsoid");
      if (*d[0][2] != "8901") {
        report.Refuse(file, "datum \"" + name + "\"", "EPSG datum " + *datum + " is not on Greenwich");
        continue;
      }
      Spheroid *owner = nullptr;
      for (Spheroid &s : spheroids)
        if (!owner && s.ellipsoid.auth == *d[0][0] && s.ellipsoid.code == *d[0][1]) owner = &s;
      if (!owner) {
        report.Refuse(
            file, "datum \"" + name + "\"",
            "the ellipsoid " + *d[0][0] + ":" + *d[0][1] + " of EPSG datum " + *datum + " is no library spheroid");
        continue;
      }
      std::string why;
      if (parts.area.empty() && parts.serial.empty()) {
        // A datum's own name: PROJ's transformation for its area.
        const Transformation &t = chooser.ForDatum(*datum);
        if (t.kind == Transformation::kParametric || t.kind == Transformation::kNull) {
          owner->datums.push_back(DatumLine(name, t));
          written[name] = {*datum, TransformationDescription(t)};
          taken.insert(name);
          report.Count(file, "parametric datums of a datum name, PROJ's transformation");
          continue;
        }
      }
      const std::vector<Shift> shifts = ShiftsToWgs84(db, *datum);
      const Shift *chosen = Choose(shifts, parts, why);
      if (!chosen) {
        report.Refuse(file, "datum \"" + name + "\"", why + " (EPSG datum " + *datum + ")");
        continue;
      }
      std::string line = Quoted(name) + " parametric";
      for (double v : chosen->seven) line += " " + Number(v);
      const std::string description = "EPSG:" + chosen->code + " " + chosen->name.substr(0, chosen->name.find('|'));
      line += " description = " + Quoted(description);
      owner->datums.push_back(line);
      written[name] = {*datum, description};
      taken.insert(name);
      report.Count(file, std::string("parametric datums, ") + (chosen->seven[3] == 0 && chosen->seven[4] == 0 &&
                                                                       chosen->seven[5] == 0 && chosen->seven[6] == 0
                                                                   ? "three parameters"
                                                                   : "seven parameters"));
    }
  }
  // Surface datums over proj-data's NTv2 grids: each grid that EPSG uses
  // for a transformation to WGS 84 gives a datum of the transformation's
  // source on its spheroid, based on WGS 84, the grid applied from the
  // source (the grid's coordinates are those of its target).
  {
    std::vector<std::string> grids;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(sources.projData, ec))
      if (entry.path().extension() == ".gsb") grids.push_back(entry.path().filename().string());
    std::sort(grids.begin(), grids.end());
    for (const std::string &grid : grids) {
      const auto rows = db.Rows(
          "SELECT g.code, g.name, d.code, d.name, d.ellipsoid_auth_name, d.ellipsoid_code FROM grid_transformation g "
          "JOIN geodetic_crs c ON c.auth_name = g.source_crs_auth_name AND c.code = g.source_crs_code "
          "JOIN geodetic_datum d ON d.auth_name = c.datum_auth_name AND d.code = c.datum_code "
          "WHERE g.auth_name = 'EPSG' AND g.deprecated = 0 AND g.method_auth_name = 'EPSG' AND g.method_code = '9615' "
          "AND g.target_crs_auth_name = 'EPSG' AND g.target_crs_code = '4326' AND d.prime_meridian_code = '8901' "
          "AND (g.grid_name = ? OR g.grid_name IN (SELECT original_grid_name FROM grid_alternatives "
          "WHERE proj_grid_name = ? OR old_proj_grid_name = ?)) ORDER BY CAST(g.code AS INTEGER)",
          {grid, grid, grid});
      if (rows.empty() || !rows[0][0] || !rows[0][3] || !rows[0][4] || !rows[0][5]) {
        report.Refuse(file, "grid " + grid, "no EPSG NTv2 transformation to WGS 84 uses it");
        continue;
      }
      Spheroid *owner = nullptr;
      for (Spheroid &s : spheroids)
        if (!owner && s.ellipsoid.auth == *rows[0][4] && s.ellipsoid.code == *rows[0][5]) owner = &s;
      if (!owner) {
        report.Refuse(file, "grid " + grid, "the ellipsoid of " + *rows[0][3] + " is no library spheroid");
        continue;
      }
      owner->datums.push_back(
          Quoted(*rows[0][3] + " (" + grid + ")") +
          " surface basedatum = \"WGS 84\" { raster latitude = " + Quoted(grid) +
          " gridbasedatum = \"TODATUM\" } description = " + Quoted("EPSG:" + *rows[0][0] + " " + *rows[0][1]));
      written[*rows[0][3] + " (" + grid + ")"] = {*rows[0][2], "EPSG:" + *rows[0][0] + " " + *rows[0][1]};
      report.Count(file, "surface datums over NTv2 grids");
    }
  }
  // The datum of every EPSG system on Greenwich with PROJ's transformation
  // to WGS 84 for the datum's area: a datum written above when one carries
  // it, else a new one of the EPSG datum's name (with the transformation
  // in brackets when that name is taken). A datum with no transformation
  // the library can carry is marked so.
  {
    // The datums of the systems, and the Greenwich form of those on another
    // prime meridian (whose systems' longitudes the items move by it).
    const std::string kDatumsOfSystems =
        "SELECT g.datum_code FROM geodetic_crs g WHERE g.auth_name = 'EPSG' AND g.datum_auth_name = 'EPSG' AND "
        "g.deprecated = 0 AND g.type = 'geographic 2D' UNION SELECT g.datum_code FROM projected_crs p JOIN "
        "geodetic_crs g ON g.auth_name = p.geodetic_crs_auth_name AND g.code = p.geodetic_crs_code WHERE "
        "p.auth_name = 'EPSG' AND p.deprecated = 0 AND g.datum_auth_name = 'EPSG'";
    const auto rows = db.Rows(
        "SELECT DISTINCT d.code, d.name, d.ellipsoid_auth_name, d.ellipsoid_code FROM geodetic_datum d "
        "WHERE d.auth_name = 'EPSG' AND d.prime_meridian_auth_name = 'EPSG' AND d.prime_meridian_code = '8901' AND "
        "d.code IN (" +
        kDatumsOfSystems + " UNION " + GreenwichTwinsOf(kDatumsOfSystems) + ") ORDER BY CAST(d.code AS INTEGER)");
    std::set<std::string> taken;
    for (const Spheroid &s : spheroids) {
      taken.insert(s.name);
      for (const std::string &d : s.datums) taken.insert(d.substr(1, d.find('"', 1) - 1));
    }
    // The datum that carries a transformation of an EPSG datum on its
    // spheroid: one written with it, else a new one.
    std::vector<AddedDatum> added;
    auto carry = [&](const std::string &code, const std::string &datumName, Spheroid &owner, const Transformation &t) {
      const std::string description = TransformationDescription(t);
      if (code == "6326") return std::string("WGS 84");  // WGS 84 is itself
      std::string carrier;
      for (const std::string &line : owner.datums) {
        const std::string name = line.substr(1, line.find('"', 1) - 1);
        const auto w = written.find(name);
        if (w != written.end() && w->second.epsgDatum == code && w->second.description == description &&
            (carrier.empty() || name == datumName))
          carrier = name;
      }
      if (!carrier.empty()) return carrier;
      carrier = datumName;
      if (written.count(carrier) || taken.count(carrier))
        carrier += t.kind == Transformation::kUnknown ? std::string(" [no transformation]")
                                                      : " [" + (t.code.empty() ? t.name : t.code) + "]";
      if (written.count(carrier) || taken.count(carrier)) throw Failure("datum name " + carrier + " taken twice");
      owner.datums.push_back(DatumLine(carrier, t));
      written[carrier] = {code, description};
      added.push_back({carrier, code, t.code.rfind("EPSG:", 0) == 0 ? t.code.substr(5) : std::string()});
      taken.insert(carrier);
      report.Count(file, std::string("datums of EPSG systems, ") +
                             (t.kind == Transformation::kGrid         ? "NTv2 grid"
                              : t.kind == Transformation::kNull       ? "null transformation"
                              : t.kind == Transformation::kParametric ? "parametric"
                                                                      : "no transformation known"));
      return carrier;
    };
    struct Figure {
      std::string name;
      Spheroid *owner = nullptr;
    };
    std::map<std::string, Figure> figures;  // by EPSG datum code
    for (const auto &r : rows) {
      if (!r[0] || !r[1] || !r[2] || !r[3]) continue;
      Spheroid *owner = nullptr;
      for (Spheroid &s : spheroids)
        if (!owner && s.ellipsoid.auth == *r[2] && s.ellipsoid.code == *r[3]) owner = &s;
      // Else the spheroid the EPSG library finds by the ellipsoid's names
      // (its name or an alias among the spheroid's, the axes the same).
      if (!owner) {
        const auto e = EllipsoidOf(db, *r[2], *r[3]);
        std::set<std::string> names;
        if (e) names.insert(e->name);
        for (const auto &alias : db.Rows("SELECT alt_name FROM alias_name WHERE table_name = 'ellipsoid' AND "
                                         "auth_name = ? AND code = ?",
                                         {*r[2], *r[3]}))
          if (alias[0]) names.insert(*alias[0]);
        for (Spheroid &s : spheroids) {
          if (owner || !e || std::fabs(s.ellipsoid.a - e->a) > 1e-6 || std::fabs(s.ellipsoid.b - e->b) > 1e-6) continue;
          bool named = names.count(s.name) > 0;
          for (const std::string &alias : s.aliases) named = named || names.count(alias) > 0;
          if (named) owner = &s;
        }
      }
      if (!owner) continue;  // the systems are refused for their ellipsoid
      figures[*r[0]] = {*r[1], owner};
      const Transformation &t = chooser.ForDatum(*r[0]);
      const std::string description = TransformationDescription(t);
      const std::string carrier = carry(*r[0], *r[1], *owner, t);
      if (t.kind == Transformation::kUnknown)
        report.Refuse(file, "transformation of EPSG datum " + *r[0] + " " + *r[1], t.why);
      else if (!t.why.empty())
        report.Refuse(file, "PROJ's first transformation of EPSG datum " + *r[0] + " " + *r[1],
                      t.why + "; " + description + " instead");
      if (datumOf) (*datumOf)[*r[0]] = carrier;
    }
    // A system whose area is narrower than its datum's, where PROJ chooses
    // another transformation for it, has a datum of its own choice (a
    // system where PROJ knows none keeps its datum's).
    const auto systems = db.Rows(
        "SELECT g.code, g.datum_code FROM geodetic_crs g WHERE g.auth_name = 'EPSG' AND g.datum_auth_name = 'EPSG' "
        "AND g.deprecated = 0 AND g.type = 'geographic 2D' UNION ALL SELECT p.code, g.datum_code FROM projected_crs p "
        "JOIN geodetic_crs g ON g.auth_name = p.geodetic_crs_auth_name AND g.code = p.geodetic_crs_code WHERE "
        "p.auth_name = 'EPSG' AND p.deprecated = 0 AND g.datum_auth_name = 'EPSG'");
    for (const auto &r : systems) {
      if (!r[0] || !r[1]) continue;
      const auto figure = figures.find(*r[1]);
      if (figure == figures.end() || *r[1] == "6326") continue;
      const Transformation &own = chooser.ForDatum(*r[1]);
      const Transformation &t = chooser.ForSystem(*r[1], *r[0]);
      if (t.kind == Transformation::kUnknown || TransformationDescription(t) == TransformationDescription(own))
        continue;
      const std::string carrier = carry(*r[1], figure->second.name, *figure->second.owner, t);
      report.Count(file, "systems on a datum of their own area's transformation");
      if (datumOf) (*datumOf)["crs:" + *r[0]] = carrier;
    }
    AddedDatums() = added;
  }
  // A datum of each spheroid alone: no shift.
  for (Spheroid &s : spheroids) {
    if (std::find(s.datums.begin(), s.datums.end(), Zeros(s.name)) == s.datums.end()) {
      s.datums.push_back(Zeros(s.name));
      report.Count(file, "datums of a spheroid alone");
    }
  }

  std::ostringstream out;
  out << Header(sources, "# ", "Spheroids of the library with their datums; axes in metres from PROJ's database.", {});
  out << "# Datums: parametric ones hold the shift to WGS 84 (translations in metres,\n"
         "# rotations in radians, coordinate frame, scale as a plain fraction); grid\n"
         "# ones name their NADCON grid file.\n";
  for (const Spheroid &s : spheroids) {
    out << Quoted(s.name);
    if (!s.aliases.empty()) {
      out << " alias";
      for (const std::string &a : s.aliases) out << ' ' << Quoted(a);
    }
    out << " {\n    " << s.number << ' ' << Number(s.ellipsoid.a) << ' ' << Number(s.ellipsoid.b) << '\n';
    for (const std::string &d : s.datums) out << "    " << d << '\n';
    out << "}\n";
  }
  return out.str();
}

namespace {

// Rows of the datum name table whose engine cells are fixed as they stand,
// whatever the database says: "Clarke 1880 IGN" (its first row) is the
// datum of Agadez, the Adindan rows take the engine's transformations 1 to
// 7 in the table's order.
struct FixedRow {
  const char *library, *datum, *transformation;
};
const FixedRow kFixedRows[] = {
    {"Abidjan 1987", "D_Abidjan_1987", "Abidjan_1987_To_WGS_1984"},
    {"Adindan", "D_Adindan", "Adindan_To_WGS_1984_1"},
    {"Adindan (Burkina Faso)", "D_Adindan", "Adindan_To_WGS_1984_2"},
    {"Adindan (Cameroon)", "D_Adindan", "Adindan_To_WGS_1984_3"},
    {"Adindan (Ethiopia)", "D_Adindan", "Adindan_To_WGS_1984_4"},
    {"Adindan (Mali)", "D_Adindan", "Adindan_To_WGS_1984_5"},
    {"Adindan (Senegal)", "D_Adindan", "Adindan_To_WGS_1984_6"},
    {"Adindan (Sudan)", "D_Adindan", "Adindan_To_WGS_1984_7"},
    {"Beijing 1954 [To WGS 84 6]", "D_Beijing_1954", "Beijing_1954_To_WGS_1984_6"},
    {"Airy", "D_Airy_1830", ""},
    {"Clarke 1880 IGN", "D_Agadez", ""},
    {"Antigua Island Astro 1943", "", ""},
    {"WGS 1984 Major Auxiliary Sphere", "D_WGS_1984_Major_Auxiliary_Sphere", ""},
    {"China 2000", "D_China_2000", ""},
};

std::string EsriAlias(const Database &db, const std::string &table, const std::string &code) {
  const auto rows = db.Rows(
      "SELECT alt_name FROM alias_name WHERE table_name = ? AND auth_name = 'EPSG' AND code = ? AND source = 'ESRI' "
      "ORDER BY alt_name",
      {table, code});
  return rows.empty() || !rows[0][0] ? std::string() : *rows[0][0];
}

// A C++ narrow string literal inside KTXT_T (the names are ASCII).
std::string Literal(const std::string &text) {
  for (char c : text)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
      throw Failure("cannot write \"" + text + "\" as a literal");
  return "KTXT_T(\"" + text + "\")";
}

}  // namespace

std::string DatumNameTable(const Sources &sources, const Database &db, Report &report) {
  const std::string file = "kprj_datumnametable.cpp";
  std::ostringstream out;
  out << Header(sources, "// ",
                "The datum name table: library datum names with the engine's datum and transformation names.", {});
  out << "#include \"kprj/kprj_datumnametable.h\"\n\n"
         "#include \"ktxt.h\"\n\n"
         "namespace {\n\n"
         "const Kprj_DatumNameRow kRows[] = {\n";
  std::set<std::string> fixedDone;
  std::vector<DatumNameRow> rows;  // as written
  for (const char *libraryName : kLibraryDatumNames) {
    const std::string name = libraryName;
    std::string datum, transformation;
    const auto fixed = std::find_if(std::begin(kFixedRows), std::end(kFixedRows),
                                    [&](const FixedRow &f) { return name == f.library; });
    if (fixed != std::end(kFixedRows) && fixedDone.insert(name).second) {
      datum = fixed->datum;
      transformation = fixed->transformation;
      report.Count(file, "rows kept as given");
    } else if (!name.empty()) {
      NameParts parts = PartsOf(name);
      const auto code = EpsgDatumOf(db, parts);
      const auto spheroid = std::find_if(std::begin(kSpheroidRows), std::end(kSpheroidRows),
                                         [&](const SpheroidRow &r) { return name == r.library; });
      if (code) {
        datum = EsriAlias(db, "geodetic_datum", *code);
        std::string why;
        const std::vector<Shift> shifts = ShiftsToWgs84(db, *code);
        if (const Shift *chosen = Choose(shifts, parts, why)) {
          transformation = EsriAlias(db, "helmert_transformation", chosen->code);
          if (transformation.empty())
            report.Refuse(file, "transformation of \"" + name + "\"",
                          "EPSG:" + chosen->code + " has no engine-style alias");
        } else {
          report.Refuse(file, "transformation of \"" + name + "\"", why);
        }
        if (datum.empty())
          report.Refuse(file, "datum of \"" + name + "\"", "EPSG datum " + *code + " has no engine-style alias");
      } else if (spheroid != std::end(kSpheroidRows) && *spheroid->engine) {
        // The datum of a spheroid alone.
        datum = std::string("D_") + spheroid->engine;
        report.Count(file, "rows of a spheroid alone");
      } else {
        report.Refuse(file, "row \"" + name + "\"", "no EPSG datum of the name \"" + parts.datum + "\"");
      }
    }
    report.Count(file, datum.empty() ? "rows without an engine datum" : "rows with an engine datum");
    report.Count(file, transformation.empty() ? "rows without a transformation" : "rows with a transformation");
    out << "    {" << Literal(name) << ", " << Literal(datum) << ", " << Literal(transformation) << "},\n";
    rows.push_back({name, datum, transformation});
  }
  // The datums the spheroid table adds for EPSG's systems, with the
  // engine's names of their EPSG datum and transformation.
  {
    // (The spheroid table's own run fills them; one of its own else.)
    Report scratch;
    std::map<std::string, std::string> datumOf;
    const std::string spheroidTable = SpheroidTable(sources, db, scratch, &datumOf);
    const std::set<std::string> legacy(std::begin(kLibraryDatumNames), std::end(kLibraryDatumNames));
    for (const AddedDatum &a : AddedDatums()) {
      if (legacy.count(a.name)) continue;  // its row is the library's own, above
      std::string datum = EsriAlias(db, "geodetic_datum", a.epsgDatum);
      if (datum.empty()) datum = EngineDatumName(sources, db, a.epsgDatum);  // as PROJ's files spell it
      const std::string transformation =
          a.transformation.empty() ? std::string() : EsriAlias(db, "helmert_transformation", a.transformation);
      report.Count(file, "rows of datums added for EPSG systems");
      out << "    {" << Literal(a.name) << ", " << Literal(datum) << ", " << Literal(transformation) << "},\n";
      rows.push_back({a.name, datum, transformation});
    }
    // Every EPSG datum of the spheroid table found from the engine name of
    // PROJ's files, where no row above leads from it to a held datum.
    for (const DatumNameRow &r : ReachingRows(sources, db, spheroidTable, datumOf, rows)) {
      report.Count(file, "rows reaching a held datum from PROJ's engine name");
      out << "    {" << Literal(r[0]) << ", " << Literal(r[1]) << ", " << Literal(r[2]) << "},\n";
    }
  }
  out << "};\n\n"
         "}  // namespace\n\n"
         "extern \"C\" const Kprj_DatumNameRow *kprj_DatumNameTable(int32_t *count) {\n"
         "  if (count) *count = static_cast<int32_t>(sizeof kRows / sizeof kRows[0]);\n"
         "  return kRows;\n"
         "}\n";
  return out.str();
}

}  // namespace crsdata
