// The generated epsg.plb against PROJ's EPSG database: every projected
// code whose item is a native projection (with its own formulas or served
// by the projection engine) yields, through epsg::CodeToKPRJ,
// the projection parameters, spheroid axes and units of PROJ's definition
// (to 1e-9 relative); UTM zones project like PROJ's "utm +approx" within
// 1 mm; and epsg::CodeFromKPRJ of each result gives back a code whose item
// describes the same projection.
#include "codemill_test_support.h"

#include "kcvt.h"
#include "kprj/kprj_nativeprojections.h"
#include "kprj/kprj_projectionlibrary.h"

#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

using namespace codemill_test;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// 1e-9 relative; values that are zero in one definition are held to 1e-12
// absolute (a relative bound means nothing there).
bool Near(double a, double b) {
  const double d = std::fabs(a - b);
  return d <= 1e-9 * std::max(std::fabs(a), std::fabs(b)) || d <= 1e-12;
}

// Where an EPSG method's parameters go in the native parameter array.
struct Slot {
  int index;
  int epsgParameter;
};
struct Method {
  int native;
  std::vector<Slot> slots;
  // Entries of the native array with a fixed value (a form or a mode).
  std::vector<std::pair<int, double>> fixed;
};

// EPSG method code -> the native projection and its parameter slots.
const std::map<int, Method> &Methods() {
  static const std::map<int, Method> methods = {
      // Transverse Mercator, and south orientated.
      {9807, {9, {{2, 8805}, {4, 8802}, {5, 8801}, {6, 8806}, {7, 8807}}, {}}},
      {1111, {9, {{2, 8805}, {4, 8802}, {5, 8801}, {6, 8806}, {7, 8807}}, {}}},
      {9808, {71, {{2, 8805}, {4, 8802}, {5, 8801}, {6, 8806}, {7, 8807}}, {}}},
      // Lambert conic conformal (1SP) and (2SP).
      {9801, {67, {{2, 8801}, {3, 8802}, {4, 8805}, {5, 8806}, {6, 8807}}, {}}},
      {9802, {4, {{2, 8823}, {3, 8824}, {4, 8822}, {5, 8821}, {6, 8826}, {7, 8827}}, {}}},
      // Albers equal area.
      {9822, {3, {{2, 8823}, {3, 8824}, {4, 8822}, {5, 8821}, {6, 8826}, {7, 8827}}, {}}},
      // Mercator variants A and B, pseudo-Mercator.
      {9804, {69, {{2, 8805}, {4, 8802}, {5, 8801}, {6, 8806}, {7, 8807}}, {}}},
      {9805, {5, {{4, 8802}, {5, 8823}, {6, 8806}, {7, 8807}}, {}}},
      {1024, {68, {{4, 8802}, {5, 8801}, {6, 8806}, {7, 8807}}, {}}},
      // Polar stereographic variant B; variant A (the scale at the pole)
      // as the latitude of true scale, checked by the pole's scale below.
      {9829, {6, {{4, 8833}, {5, 8832}, {6, 8806}, {7, 8807}}, {}}},
      {9810, {6, {{4, 8802}, {6, 8806}, {7, 8807}}, {}}},
      // Variant C: the pole's northing moved from the false origin's (the
      // sweep holds the projection itself to PROJ's).
      {9830, {6, {{4, 8833}, {5, 8832}, {6, 8826}}, {}}},
      // American polyconic.
      {9818, {7, {{4, 8802}, {5, 8801}, {6, 8806}, {7, 8807}}, {}}},
      // Lambert azimuthal equal area, on the ellipsoid.
      {9820, {11, {{4, 8802}, {5, 8801}, {6, 8806}, {7, 8807}}, {{8, 2}}}},
      // Hotine oblique Mercator variant A.
      {9812, {70, {{2, 8815}, {3, 8813}, {4, 8812}, {5, 8811}, {6, 8806}, {7, 8807}, {8, 8814}}, {}}},
      // Served by the projection engine, the entries where its projection
      // table maps them: Cassini-Soldner (scale 1), oblique stereographic,
      // equidistant cylindrical, Lambert cylindrical equal area, Bonne,
      // Hotine variant B (its origin at the centre).
      {9806, {51, {{4, 8802}, {5, 8801}, {6, 8806}, {7, 8807}}, {{2, 1.0}}}},
      {9809, {55, {{2, 8805}, {4, 8802}, {5, 8801}, {6, 8806}, {7, 8807}}, {}}},
      {1028, {35, {{2, 8823}, {4, 8802}, {6, 8806}, {7, 8807}}, {}}},
      {9835, {58, {{2, 8823}, {4, 8802}, {6, 8806}, {7, 8807}}, {}}},
      {9827, {49, {{2, 8801}, {4, 8802}, {6, 8806}, {7, 8807}}, {}}},
      {9815, {64, {{2, 8815}, {3, 8813}, {4, 8812}, {5, 8811}, {6, 8816}, {7, 8817}}, {}}},
      // Krovak: the plane rotation and the axis scales give the south-west
      // orientation, or the north-east one.
      {9819,
       {54,
        {{2, 8819}, {3, 1036}, {4, 8833}, {5, 8811}, {6, 8806}, {7, 8807}, {9, 8818}},
        {{8, 0.0}, {10, 1.0}, {11, 1.0}}}},
      {1041,
       {54,
        {{2, 8819}, {3, 1036}, {4, 8833}, {5, 8811}, {6, 8806}, {7, 8807}, {9, 8818}},
        {{8, kPi / 2.0}, {10, -1.0}, {11, 1.0}}}},
  };
  return methods;
}

struct ProjDeleter {
  void operator()(PJ *p) const { proj_destroy(p); }
};
using Pj = std::unique_ptr<PJ, ProjDeleter>;

// PROJ's definition of a projected EPSG system.
struct ProjSystem {
  int method = 0;
  std::string methodName;
  std::map<int, double> parameters;  // EPSG parameter code -> SI value (metres, radians, unity)
  double a = 0, b = 0;
  double unitToMetres = 0;
  bool utm = false;
  int utmZone = 0;
  bool south = false;
};

class EpsgFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    context = proj_context_create();
    proj_context_set_enable_network(context, 0);
    translator = new EPSGTranslator(T(EPSG_PLB).c_str());
    library = new KprjProjectionLibrary(T(EPSG_PLB).c_str());
  }
  static void TearDownTestSuite() {
    delete translator;
    translator = nullptr;
    delete library;
    library = nullptr;
    proj_context_destroy(context);
    context = nullptr;
  }

  static std::optional<ProjSystem> FromProj(int32_t code) {
    const std::string text = std::to_string(code);
    Pj crs(proj_create_from_database(context, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!crs || proj_get_type(crs.get()) != PJ_TYPE_PROJECTED_CRS) return std::nullopt;
    ProjSystem s;
    Pj conversion(proj_crs_get_coordoperation(context, crs.get()));
    const char *methodName = nullptr, *methodAuthority = nullptr, *methodCode = nullptr;
    if (!conversion ||
        !proj_coordoperation_get_method_info(context, conversion.get(), &methodName, &methodAuthority, &methodCode))
      return std::nullopt;
    s.method = methodCode ? std::atoi(methodCode) : 0;
    s.methodName = methodName ? methodName : "";
    const char *conversionName = proj_get_name(conversion.get());
    if (conversionName && std::sscanf(conversionName, "UTM zone %d", &s.utmZone) == 1) {
      s.utm = true;
      s.south = std::string(conversionName).back() == 'S';
    }
    const int count = proj_coordoperation_get_param_count(context, conversion.get());
    for (int i = 0; i < count; ++i) {
      const char *name = nullptr, *authority = nullptr, *parameterCode = nullptr, *valueText = nullptr,
                 *unitName = nullptr, *unitAuthority = nullptr, *unitCode = nullptr, *unitCategory = nullptr;
      double value = 0, factor = 0;
      if (!proj_coordoperation_get_param(context, conversion.get(), i, &name, &authority, &parameterCode, &value,
                                         &valueText, &factor, &unitName, &unitAuthority, &unitCode, &unitCategory))
        continue;
      if (parameterCode) s.parameters[std::atoi(parameterCode)] = value * factor;
    }
    // Longitudes counted from another prime meridian are the item's
    // counted from Greenwich.
    Pj meridian(proj_get_prime_meridian(context, crs.get()));
    double pmLongitude = 0, pmFactor = 1;
    if (meridian) proj_prime_meridian_get_parameters(context, meridian.get(), &pmLongitude, &pmFactor, nullptr);
    for (int longitude : {8802, 8822, 8812, 8833}) {
      const auto found = s.parameters.find(longitude);
      if (found != s.parameters.end()) found->second += pmLongitude * pmFactor;
    }
    Pj ellipsoid(proj_get_ellipsoid(context, crs.get()));
    double inverseFlattening = 0;
    int computed = 0;
    if (!ellipsoid ||
        !proj_ellipsoid_get_parameters(context, ellipsoid.get(), &s.a, &s.b, &computed, &inverseFlattening))
      return std::nullopt;
    Pj cs(proj_crs_get_coordinate_system(context, crs.get()));
    if (!cs || !proj_cs_get_axis_info(context, cs.get(), 0, nullptr, nullptr, nullptr, &s.unitToMetres, nullptr,
                                      nullptr, nullptr))
      return std::nullopt;
    return s;
  }

  // The index and code of each code's first item (codes above 0 only).
  static std::vector<std::pair<size_t, int32_t>> FirstItems() {
    std::vector<std::pair<size_t, int32_t>> items;
    const std::vector<int32_t> codes = translator->getAllCodes();
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] > 0 && translator->getIndex(codes[i]) == static_cast<int32_t>(i)) items.emplace_back(i, codes[i]);
    return items;
  }

  static PJ_CONTEXT *context;
  static EPSGTranslator *translator;
  static KprjProjectionLibrary *library;  // the same file, for the items themselves
};

PJ_CONTEXT *EpsgFileTest::context = nullptr;
EPSGTranslator *EpsgFileTest::translator = nullptr;
KprjProjectionLibrary *EpsgFileTest::library = nullptr;

// Metres per unit of a unit name of the units file.
double MetresPer(const char16_t *units) {
  const double one = 1.0;
  double metres = std::nan("");
  Kerr_ErrorReport *err = nullptr;
  kcvt_UnitsConvertByName(&one, units, &metres, u"meters", 1, &err);
  const bool failed = err != nullptr;
  kerr_DeleteErrorReportEx(&err);
  return failed ? std::nan("") : metres;
}

// exportToKPRJ through the given call; a refusal becomes text.
template <class Call>
std::string Exported(Call call) {
  try {
    call();
    return {};
  } catch (KerrException &e) {
    return kprj_test::Take(e);
  }
}

// Metres per unit of the library's unit names that the toolkit's units file
// does not hold (EPSG's definitions); an item in one of them is counted.
const std::map<std::string, double> &OtherUnits() {
  static const std::map<std::string, double> units = {
      {"international_feet", 0.3048},
      {"clarke_feet", 0.3047972654},
      {"gold_coast_foot", 6378300.0 / 20926201.0},
      {"indian_yards", 36.0 / 39.370142},
      {"sears_yards", 36.0 / 39.370147},
      {"sears_chain_truncated", 20.116756},
  };
  return units;
}

// The scale at the pole of a polar stereographic projection whose scale is
// true at latitude phi (EPSG's variant B to A).
double PoleScale(double phi, double a, double b) {
  const double e = std::sqrt(1.0 - (b * b) / (a * a));
  const double s = std::sin(std::fabs(phi));
  const double m = std::cos(phi) / std::sqrt(1.0 - e * e * s * s);
  const double t = std::tan(kPi / 4.0 - std::fabs(phi) / 2.0) / std::pow((1.0 - e * s) / (1.0 + e * s), e / 2.0);
  return m * std::sqrt(std::pow(1.0 + e, 1.0 + e) * std::pow(1.0 - e, 1.0 - e)) / (2.0 * t);
}

// The differences of one item from PROJ's definition; empty when equal.
std::string Compare(const Kprj_ProParameters *ours, const char16_t *units, const ProjSystem &proj,
                    bool *otherUnits = nullptr) {
  std::ostringstream out;
  out.precision(17);
  // A UTM item is the zone and hemisphere of PROJ's UTM conversion, whose
  // parameters are then the zone's Transverse Mercator ones.
  const Kprj_ProParameters *p = ours;
  if (ours->proNumber == 1) {
    if (!proj.utm) return "a UTM item for a conversion that is not a UTM zone";
    const bool south = ours->proParams.count > 3 && ours->proParams.data[3] < 0;
    if (ours->proZone != proj.utmZone || south != proj.south)
      out << "zone " << ours->proZone << (south ? "S" : "N") << " vs " << proj.utmZone << (proj.south ? "S" : "N")
          << "; ";
    auto parameter = [&](int code) {
      auto found = proj.parameters.find(code);
      return found == proj.parameters.end() ? std::nan("") : found->second;
    };
    if (!Near(parameter(8805), 0.9996) || !Near(parameter(8801), 0.0) ||
        !Near(parameter(8802), (-183.0 + 6.0 * ours->proZone) * kDeg) || !Near(parameter(8806), 500000.0) ||
        !Near(parameter(8807), south ? 10000000.0 : 0.0))
      out << "PROJ's UTM conversion is not the zone's; ";
  }
  auto method = Methods().find(proj.method);
  if (method == Methods().end()) {
    out << "method " << proj.method << " (" << proj.methodName << ") has no native counterpart in the check, item is "
        << ours->proNumber;
    return out.str();
  }
  // Hotine variant B with a grid angle of its own is variant A, its false
  // origin moved to the natural origin (the sweep holds the projection).
  static const Method kHotineBAsA{70, {{2, 8815}, {3, 8813}, {4, 8812}, {5, 8811}, {8, 8814}}, {}};
  const Method &m = proj.method == 9815 && p->proNumber == 70 ? kHotineBAsA : method->second;
  if (p->proNumber != m.native && !(p->proNumber == 1 && proj.method == 9807))
    out << "native " << p->proNumber << " for method " << proj.method << " (" << proj.methodName << "); ";
  auto value = [&](int index) { return index < p->proParams.count ? p->proParams.data[index] : 0.0; };
  for (const Slot &s : p->proNumber == 1 ? std::vector<Slot>{} : m.slots) {
    auto found = proj.parameters.find(s.epsgParameter);
    const double expected = found == proj.parameters.end() ? 0.0 : found->second;
    if (!Near(value(s.index), expected))
      out << "entry " << s.index << " " << value(s.index) << " vs " << s.epsgParameter << " " << expected << "; ";
  }
  for (const auto &[index, fixedValue] : p->proNumber == 1 ? std::vector<std::pair<int, double>>{} : m.fixed)
    if (value(index) != fixedValue) out << "entry " << index << " " << value(index) << " vs " << fixedValue << "; ";
  if (!p->proSpheroid) {
    out << "no spheroid; ";
  } else {
    if (!Near(p->proSpheroid->a, proj.a)) out << "a " << p->proSpheroid->a << " vs " << proj.a << "; ";
    if (!Near(p->proSpheroid->b, proj.b)) out << "b " << p->proSpheroid->b << " vs " << proj.b << "; ";
  }
  if (proj.method == 9810 && p->proSpheroid) {
    const double phi = value(5);
    const double k0 = PoleScale(phi, p->proSpheroid->a, p->proSpheroid->b);
    auto origin = proj.parameters.find(8801), scale = proj.parameters.find(8805);
    if (origin == proj.parameters.end() || scale == proj.parameters.end() || !Near(k0, scale->second) ||
        (phi < 0) != (origin->second < 0))
      out << "polar stereographic A: true scale at " << phi << " gives pole scale " << k0 << "; ";
  }
  double metres = units ? MetresPer(units) : std::nan("");
  if (units && std::isnan(metres)) {
    auto other = OtherUnits().find(Narrow(units));
    if (other != OtherUnits().end()) {
      metres = other->second;
      if (otherUnits) *otherUnits = true;
    }
  }
  if (!(Near(metres, proj.unitToMetres)))
    out << "units " << (units ? Narrow(units) : std::string("<none>")) << " " << metres << " vs " << proj.unitToMetres
        << "; ";
  return out.str();
}

// A native number the projection engine serves.
bool EngineServed(int32_t number) { return number >= 34 && number <= 66 && number != 53; }

// A refusal of the datum's grid file being absent (the NADCON grid datums
// ship without their grids).
bool MissingGrid(const std::string &refusal) { return refusal.find(".grd:  File not found") != std::string::npos; }

TEST_F(EpsgFileTest, NativeItemsAgreeWithProj) {
  size_t checked = 0, utm = 0, engine = 0, withoutObject = 0, otherUnitItems = 0;
  std::vector<std::string> faults;
  std::map<std::string, int> unchecked, otherUnitNames;
  for (const auto &[i, code] : FirstItems()) {
    Holder holder;
    KtxtTextU units;
    Elevation elevation;
    const std::string refused = Exported([&] { epsg::CodeToKPRJ(holder, units, elevation, code, -1); });
    const Kprj_ProParameters *ours = ParametersOf(holder);
    const char16_t *ourUnits = units.GetData();
    if (!ours) {
      if (!MissingGrid(refused)) {
        faults.push_back(std::to_string(code) + ": no projection " + refused);
        continue;
      }
      // The item itself is still held against PROJ.
      ours = library->getItemProParams(static_cast<int32_t>(i));
      ourUnits = library->getItemUnits(static_cast<int32_t>(i));
      if (!ours) {
        faults.push_back(std::to_string(code) + ": no parameters");
        continue;
      }
      if (ours->proType == KPRJ_INTERNAL && ours->proNumber != 0) ++withoutObject;
    }
    if (ours->proType != KPRJ_INTERNAL || ours->proNumber == 0) continue;  // external, or geographic
    const std::optional<ProjSystem> proj = FromProj(code);
    if (!proj) {
      faults.push_back(std::to_string(code) + ": not a projected system in PROJ's database");
      continue;
    }
    bool otherUnits = false;
    const std::string difference = Compare(ours, ourUnits, *proj, &otherUnits);
    if (!difference.empty()) {
      if (Methods().count(proj->method) == 0) ++unchecked[proj->methodName];
      faults.push_back(std::to_string(code) + ": " + difference);
      continue;
    }
    if (otherUnits) {
      ++otherUnitItems;
      ++otherUnitNames[Narrow(ourUnits)];
    }
    ++checked;
    if (ours->proNumber == 1) ++utm;
    if (EngineServed(ours->proNumber)) ++engine;
  }
  std::string listed;
  for (size_t i = 0; i < faults.size() && i < 40; ++i) listed += faults[i] + "\n";
  for (const auto &[name, count] : unchecked)
    listed += "unchecked method " + name + ": " + std::to_string(count) + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " items differ (of " << checked + faults.size() << "):\n" << listed;
  EXPECT_GT(checked, 4000u);
  EXPECT_GT(utm, 1000u);
  // The items of engine-served numbers are made through the engine kind.
  EXPECT_GT(engine, 50u);
  // The shipped units file knows every unit name the library writes.
  EXPECT_EQ(otherUnitItems, 0u);
  std::printf(
      "%zu projected items agree with PROJ (%zu UTM items, %zu of engine-served numbers); %zu of them checked as items "
      "only, their "
      "datum's grid file being absent; %zu in units the toolkit's units file lacks:",
      checked, utm, engine, withoutObject, otherUnitItems);
  for (const auto &[name, count] : otherUnitNames) std::printf(" %s (%d)", name.c_str(), count);
  std::printf("\n");
}

// Our UTM projection of a grid of points inside each zone (0.1 degree off
// the boundaries it shares with its neighbours) against PROJ's "utm
// +approx" on the same ellipsoid.
TEST_F(EpsgFileTest, UtmZonesProjectLikeProj) {
  size_t zones = 0;
  double worst = 0;
  std::map<std::string, std::vector<int32_t>> over;
  std::string worstCode;
  std::vector<std::string> faults;
  for (const auto &[i, code] : FirstItems()) {
    Holder holder;
    KtxtTextU units;
    Elevation elevation;
    Exported([&] { translator->exportToKPRJ(code, -1, holder, units, elevation); });
    const Kprj_ProParameters *ours = ParametersOf(holder);
    if (!ours || ours->proType != KPRJ_INTERNAL || ours->proNumber != 1 || !ours->proSpheroid) continue;
    const int zone = ours->proZone;
    const bool south = ours->proParams.count > 3 && ours->proParams.data[3] < 0;
    char definition[256];
    std::snprintf(definition, sizeof definition, "+proj=utm +zone=%d %s +approx +a=%.17g +b=%.17g", zone,
                  south ? "+south" : "", ours->proSpheroid->a, ours->proSpheroid->b);
    Pj utm(proj_create(context, definition));
    ASSERT_TRUE(utm) << definition;
    const double central = -183.0 + 6.0 * zone;
    std::vector<Kprj_Point> points;
    for (int u = 0; u <= 6; ++u)
      for (int v = 0; v <= 8; ++v) {
        const double lon = central - 2.9 + u * (5.8 / 6.0);  // inside the zone, off its boundaries
        const double lat = south ? -80.0 + 10.0 * v : 10.5 * v;
        points.push_back({lon * kDeg, lat * kDeg});
      }
    std::vector<Kprj_Point> projected(points.size());
    Kerr_ErrorReport *err = nullptr;
    holder->methods->apply(points.data(), holder->kindObject, projected.data(), static_cast<int32_t>(points.size()),
                           &err);
    if (err) faults.push_back(std::to_string(code) + ": " + kprj_test::ChainText(err));
    kerr_DeleteErrorReportEx(&err);
    double zoneWorst = 0;
    for (size_t k = 0; k < points.size(); ++k) {
      PJ_COORD in = proj_coord(points[k].x, points[k].y, 0, 0);
      const PJ_COORD out = proj_trans(utm.get(), PJ_FWD, in);
      const double d = std::hypot(out.xy.x - projected[k].x, out.xy.y - projected[k].y);
      zoneWorst = std::max(zoneWorst, std::isnan(d) ? 1e300 : d);
      if (!(d <= worst)) {
        worst = d;
        worstCode = std::to_string(code) + " at " + std::to_string(points[k].x / kDeg) + ", " +
                    std::to_string(points[k].y / kDeg);
      }
    }
    if (zoneWorst > 0.001) over[Narrow(ours->proSpheroid->sphereName.data)].push_back(code);
    ++zones;
  }
  for (const auto &[spheroid, list] : over) {
    std::printf("over 1 mm on %s:", spheroid.c_str());
    for (int32_t c : list) std::printf(" %d", c);
    std::printf("\n");
  }
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_GT(zones, 1000u);
  // Within 1 mm everywhere but on the Clarke 1880 ellipsoids, the most
  // flattened of the UTM systems, where the native Transverse Mercator's
  // series and PROJ's approximate one part by up to 1.014 mm (on the
  // central meridian near 70 degrees).
  for (const auto &[spheroid, list] : over) EXPECT_EQ(spheroid.rfind("Clarke 1880", 0), 0u) << spheroid;
  EXPECT_LE(worst, 0.00105) << "worst at " << worstCode;
  std::printf("%zu UTM systems, largest difference %.3g m (code %s)\n", zones, worst, worstCode.c_str());
}

// The projection of each code leads back to a code whose item describes it:
// the same code unless an earlier item is equal.
TEST_F(EpsgFileTest, CodesRoundTrip) {
  size_t same = 0, earlier = 0, notExported = 0, engineSame = 0;
  std::vector<std::string> faults;
  std::map<std::string, int> lostToUnits;
  for (const auto &[i, code] : FirstItems()) {
    Holder holder;
    KtxtTextU units;
    Elevation elevation;
    const std::string refused = Exported([&] { epsg::CodeToKPRJ(holder, units, elevation, code, -1); });
    const Kprj_ProParameters *ours = ParametersOf(holder);
    if (!ours) {
      if (!MissingGrid(refused)) faults.push_back(std::to_string(code) + ": no projection");
      ++notExported;
      continue;
    }
    if (ours->proType != KPRJ_INTERNAL) continue;
    int32_t back = 0, second = 7;
    epsg::CodeFromKPRJ(holder, units, elevation, &back, &second);
    if (second != 0) faults.push_back(std::to_string(code) + ": second code " + std::to_string(second));
    if (back == code) {
      ++same;
      if (EngineServed(ours->proNumber)) ++engineSame;
      continue;
    }
    // Units that the units file does not know match no item, not even
    // their own.
    if (back == 0 && units && std::isnan(MetresPer(units))) {
      ++lostToUnits[Narrow(units)];
      continue;
    }
    const int32_t backIndex = translator->getIndex(back);
    Holder again;
    KtxtTextU againUnits;
    Exported([&] { translator->exportToKPRJ(back, -1, again, againUnits, elevation); });
    const Kprj_ProParameters *found = ParametersOf(again);
    Kerr_ErrorReport *err = nullptr;
    const bool equal = found && kprj_ProParametersEqual2(ours, found, 0, &err) == 1 &&
                       (units.GetData() == nullptr) == (againUnits.GetData() == nullptr) &&
                       (!units || kcvt_UnitsCompareByName(units, againUnits, &err) == 1);
    kerr_DeleteErrorReportEx(&err);
    if (backIndex < 0 || backIndex >= static_cast<int32_t>(i) || !equal) {
      faults.push_back(std::to_string(code) + " gave " + std::to_string(back));
      continue;
    }
    ++earlier;
  }
  std::string listed;
  for (size_t i = 0; i < faults.size() && i < 40; ++i) listed += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " codes do not come back:\n" << listed;
  EXPECT_GT(same, 3000u);
  EXPECT_GT(engineSame, 50u);
  EXPECT_TRUE(lostToUnits.empty()) << "codes in units the units file lacks do not come back";
  std::printf(
      "%zu codes come back as themselves (%zu of engine-served numbers), %zu as an earlier equal item; %zu not "
      "exported (grid file "
      "absent); lost to units the units file lacks:",
      same, engineSame, earlier, notExported);
  for (const auto &[name, count] : lostToUnits) std::printf(" %s (%d)", name.c_str(), count);
  std::printf("\n");
}

}  // namespace
