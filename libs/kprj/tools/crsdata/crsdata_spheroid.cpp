// spheroid.tab: the library's spheroids with their axes from PROJ's
// database, and the datums the datum routes name.
#include "crsdata.h"

#include <algorithm>
#include <cmath>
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
};

// GCTP's spheroid codes 0 to 19 by library name (codes 13, 17 and 18, the
// Southeast Asia and Mercury spheroids, are no library spheroid).
const std::pair<const char *, int> kGctpCodes[] = {
    {"Clarke 1866", 0},  {"Clarke 1880", 1},  {"Bessel", 2},       {"New International 1967", 3},
    {"International 1924", 4}, {"WGS 72", 5}, {"Everest 1830", 6}, {"WGS 66", 7},
    {"GRS 1980", 8},     {"Airy", 9},         {"Modified Everest", 10}, {"Modified Airy", 11},
    {"WGS 84", 12},      {"Australian National", 14}, {"Krasovsky", 15}, {"Hough", 16},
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
  if (r[2])
    b = std::stod(*r[2]) * unit;
  else if (r[3] && std::stod(*r[3]) != 0.0)
    b = a * (1.0 - 1.0 / std::stod(*r[3]));
  else
    b = a;  // an inverse flattening of 0 is a sphere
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

std::string Zeros(const std::string &name) { return Quoted(name) + " parametric 0 0 0 0 0 0 0"; }

}  // namespace

std::string SpheroidTable(const Sources &sources, const Database &db, Report &report) {
  const std::string file = "spheroid.tab";
  std::vector<Spheroid> spheroids;
  std::set<std::string> libraryNames;
  for (const SpheroidRow &row : kSpheroidRows) libraryNames.insert(row.library);
  for (const SpheroidRow &row : kSpheroidRows) {
    auto same = std::find_if(spheroids.begin(), spheroids.end(), [&](const Spheroid &s) { return s.name == row.library; });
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
    if (known != std::end(kKnown))
      e = EllipsoidOf(db, known->auth, known->code);
    else if (*row.engine)
      e = EllipsoidByEngineName(db, row.engine);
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
    spheroid("GRS 1980").datums.push_back(Zeros("NAD83 (DMA)"));
  }
  report.Count(file, "grid datums", 3);
  report.Count(file, "parametric datums of the datum routes", 2);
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

}  // namespace crsdata
