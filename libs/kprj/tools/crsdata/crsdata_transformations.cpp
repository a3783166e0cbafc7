// The transformation to WGS 84 of each EPSG datum: the one PROJ chooses
// for the datum's area of use (its operations sorted by the area they
// share with it and then by accuracy, deprecated ones and those whose
// grid is not installed left out, no ballpark), restated in the library's
// datum kinds.
#include "crsdata.h"

#include <proj.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace crsdata {
namespace {

// EPSG method codes by what the library makes of them.
bool IsTranslation(const std::string &m) {
  // Geocentric translations (geographic 2D, geocentric and 3D domains),
  // Molodensky and abridged Molodensky: three translations.
  return m == "9603" || m == "1031" || m == "1035" || m == "9604" || m == "9605";
}
bool IsPositionVector(const std::string &m) { return m == "9606" || m == "1033" || m == "1037"; }
bool IsCoordinateFrame(const std::string &m) { return m == "9607" || m == "1032" || m == "1038"; }
bool IsBadekasCoordinateFrame(const std::string &m) { return m == "9636" || m == "1034" || m == "1039"; }
bool IsBadekasPositionVector(const std::string &m) { return m == "1061" || m == "1062" || m == "1063"; }
// Conversions a concatenation may hold around its one transformation.
bool IsPlainConversion(const std::string &m) { return m == "9602" || m == "9659" || m == "9843" || m == "9844"; }

struct PjFree {
  void operator()(PJ *p) const { proj_destroy(p); }
};
using Pj = std::unique_ptr<PJ, PjFree>;

std::string Text(const char *t) { return t ? t : ""; }

bool AllZero(const double (&seven)[7]) {
  for (double v : seven)
    if (v != 0.0) return false;
  return true;
}

}  // namespace

struct TransformationChooser::Context {
  PJ_CONTEXT *c = nullptr;
  ~Context() {
    if (c) proj_context_destroy(c);
  }
};

namespace {
std::map<std::string, Transformation> &ChoicesOf(const Sources &sources) {
  static std::map<std::string, std::map<std::string, Transformation>> choices;
  return choices[sources.database + "\n" + sources.projData];
}
}  // namespace

TransformationChooser::TransformationChooser(const Sources &sources, const Database &db)
    : m_db(db), m_projData(sources.projData), m_context(std::make_unique<Context>()), m_chosen(ChoicesOf(sources)) {
  m_context->c = proj_context_create();
  proj_log_level(m_context->c, PJ_LOG_NONE);
  proj_context_set_enable_network(m_context->c, 0);
  if (!proj_context_set_database_path(m_context->c, sources.database.c_str(), nullptr, nullptr))
    throw Failure("PROJ cannot open the database " + sources.database);
  // Only proj-data's folder counts as installed.
  const char *paths[] = {sources.projData.c_str()};
  proj_context_set_search_paths(m_context->c, 1, paths);
}

TransformationChooser::~TransformationChooser() = default;

// One step of an operation in the library's kinds; false with why when it
// has none.
bool TransformationChooser::Step(PJ *op, Transformation &t, std::string &why) const {
  PJ_CONTEXT *c = m_context->c;
  const char *methodName = nullptr, *methodAuth = nullptr, *methodCode = nullptr;
  if (!proj_coordoperation_get_method_info(c, op, &methodName, &methodAuth, &methodCode))
    return why = "PROJ gives no method of " + Text(proj_get_name(op)), false;
  const std::string method = Text(methodCode), name = Text(proj_get_name(op));
  // PROJ's inverse of an EPSG operation names the EPSG method as
  // "INVERSE(EPSG)" and gives the forward operation's parameters.
  const bool inverse = Text(methodAuth) == "INVERSE(EPSG)";
  // An NTv2 grid that PROJ reads as a GeoTIFF elsewhere, found here as
  // proj-data's NTv2 file.
  const bool gridShift =
      (Text(methodAuth) == "EPSG" && method == "9615") || Text(methodName) == "HORIZONTAL_SHIFT_GTIFF";
  if (Text(methodAuth) != "EPSG" && !inverse && !gridShift)
    return why = "method " + Text(methodName) + " is not an EPSG method", false;
  if (proj_get_type(op) == PJ_TYPE_CONVERSION) {
    if (IsPlainConversion(method)) return t.kind = Transformation::kNull, true;
    return why = "conversion " + Text(methodName) + " inside the operation", false;
  }
  if (gridShift) {
    if (inverse || name.rfind("Inverse of ", 0) == 0)
      return why = "the grid of " + name + " is applied in reverse", false;
    const char *shortName = nullptr, *fullName = nullptr;
    int available = 0;
    if (proj_coordoperation_get_grid_used_count(c, op) != 1 ||
        !proj_coordoperation_get_grid_used(c, op, 0, &shortName, &fullName, nullptr, nullptr, nullptr, nullptr,
                                           &available) ||
        !available)
      return why = "the grid of " + name + " is not installed", false;
    const std::filesystem::path path(Text(fullName));
    if (path.extension() != ".gsb" || path.parent_path() != std::filesystem::path(m_projData))
      return why = "the grid " + Text(fullName) + " of " + name + " is no NTv2 file of proj-data", false;
    t.kind = Transformation::kGrid;
    t.grid = path.filename().string();
    return true;
  }
  const bool badekasPv = IsBadekasPositionVector(method), badekasCf = IsBadekasCoordinateFrame(method);
  const bool translation = IsTranslation(method), pv = IsPositionVector(method) || badekasPv,
             cf = IsCoordinateFrame(method) || badekasCf;
  if (!translation && !pv && !cf)
    return why = "method " + Text(methodName) + " (EPSG:" + method + ") of " + name, false;
  // Parameters by EPSG code, in SI units (metres, radians, plain fraction);
  // a Molodensky-Badekas transformation's evaluation point after them.
  const char *codes[10] = {"8605", "8606", "8607", "8608", "8609", "8610", "8611", "8617", "8618", "8667"};
  double values[10] = {};
  bool found[10] = {};
  const int count = proj_coordoperation_get_param_count(c, op);
  for (int i = 0; i < count; ++i) {
    const char *pName = nullptr, *pAuth = nullptr, *pCode = nullptr;
    double value = 0, factor = 0;
    if (!proj_coordoperation_get_param(c, op, i, &pName, &pAuth, &pCode, &value, nullptr, &factor, nullptr, nullptr,
                                       nullptr, nullptr))
      continue;
    for (int k = 0; k < 10; ++k)
      if (Text(pAuth) == "EPSG" && Text(pCode) == codes[k]) {
        values[k] = value * (factor != 0.0 ? factor : 1.0);
        found[k] = true;
      }
  }
  const int needed = translation ? 3 : badekasPv || badekasCf ? 10 : 7;
  for (int k = 0; k < needed; ++k)
    if (!found[k]) return why = "parameter EPSG:" + std::string(codes[k]) + " missing from " + name, false;
  for (int k = 0; k < 7; ++k) t.seven[k] = k < needed ? values[k] : 0.0;
  // The library's rotations are of the coordinate frame.
  if (pv)
    for (int k = 3; k < 6; ++k) t.seven[k] = -t.seven[k];
  if (badekasPv || badekasCf) {
    // About the evaluation point P: X84 = P + T + s R (X - P), that is
    // translations T + P - s R P about the origin.
    const double rx = t.seven[3], ry = t.seven[4], rz = t.seven[5], scale = 1.0 + t.seven[6];
    const double px = values[7], py = values[8], pz = values[9];
    t.seven[0] += px - scale * (px + rz * py - ry * pz);
    t.seven[1] += py - scale * (-rz * px + py + rx * pz);
    t.seven[2] += pz - scale * (ry * px - rx * py + pz);
  }
  // The inverse, to first order (what is left is below a millimetre for
  // EPSG's rotations and scales).
  if (inverse)
    for (double &v : t.seven) v = -v;
  t.kind = AllZero(t.seven) ? Transformation::kNull : Transformation::kParametric;
  return true;
}

bool TransformationChooser::Express(PJ *op, Transformation &t, std::string &why) const {
  PJ_CONTEXT *c = m_context->c;
  t = Transformation{};
  if (proj_get_type(op) == PJ_TYPE_CONCATENATED_OPERATION) {
    // Steps that do nothing (null transformations, conversions between
    // geographic and geocentric forms) around one grid, or parametric
    // steps summed (to first order, as the inverses above).
    int shifting = 0;
    bool grid = false;
    for (int i = 0, n = proj_concatoperation_get_step_count(c, op); i < n; ++i) {
      Pj step(proj_concatoperation_get_step(c, op, i));
      Transformation s;
      if (!step || !Step(step.get(), s, why)) return false;
      if (s.kind == Transformation::kNull) continue;
      ++shifting;
      grid = grid || s.kind == Transformation::kGrid;
      if (grid && shifting > 1) return why = Text(proj_get_name(op)) + " shifts by a grid and another step", false;
      if (shifting == 1) {
        t = s;
      } else {
        for (int k = 0; k < 7; ++k) t.seven[k] += s.seven[k];
      }
    }
    if (shifting == 0 || (!grid && AllZero(t.seven))) t.kind = Transformation::kNull;
  } else if (!Step(op, t, why)) {
    return false;
  }
  t.name = Text(proj_get_name(op));
  const char *auth = proj_get_id_auth_name(op, 0), *code = proj_get_id_code(op, 0);
  if (auth && code && std::string(auth) == "EPSG") {
    t.code = std::string(auth) + ":" + code;
  } else {
    // An EPSG operation PROJ rewrote (a grid it reads in another form)
    // keeps its name: the one EPSG operation of that name.
    const auto rows =
        m_db.Rows("SELECT code FROM coordinate_operation_view WHERE auth_name = 'EPSG' AND name = ? AND deprecated = 0",
                  {t.name});
    if (rows.size() == 1 && rows[0][0]) t.code = "EPSG:" + *rows[0][0];
  }
  t.accuracy = proj_coordoperation_get_accuracy(c, op);
  return true;
}

const Transformation &TransformationChooser::ForDatum(const std::string &datumCode) { return ForSystem(datumCode, ""); }

const Transformation &TransformationChooser::ForSystem(const std::string &datumCode, const std::string &systemCode) {
  const std::string key = datumCode + "/" + systemCode;
  const auto known = m_chosen.find(key);
  if (known != m_chosen.end()) return known->second;
  Transformation &t = m_chosen[key];
  t.kind = Transformation::kUnknown;
  // The datum's own geographic system stands for it.
  const auto rows = m_db.Rows(
      "SELECT code FROM geodetic_crs WHERE auth_name = 'EPSG' AND datum_auth_name = 'EPSG' AND datum_code = ? "
      "AND type = 'geographic 2D' ORDER BY deprecated, CAST(code AS INTEGER)",
      {datumCode});
  if (rows.empty() || !rows[0][0]) return t.why = "EPSG datum " + datumCode + " has no geographic 2D system", t;
  if (*rows[0][0] == "4326") return t.kind = Transformation::kNull, t.name = "WGS 84", t;
  PJ_CONTEXT *c = m_context->c;
  Pj source(proj_create_from_database(c, "EPSG", rows[0][0]->c_str(), PJ_CATEGORY_CRS, 0, nullptr));
  Pj target(proj_create_from_database(c, "EPSG", "4326", PJ_CATEGORY_CRS, 0, nullptr));
  if (!source || !target) return t.why = "PROJ cannot make EPSG:" + *rows[0][0], t;
  // The area: the system's, else the datum's own system's.
  double w = -1000, s = -1000, e = -1000, n = -1000;
  if (!systemCode.empty()) {
    Pj system(proj_create_from_database(c, "EPSG", systemCode.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!system || !proj_get_area_of_use(c, system.get(), &w, &s, &e, &n, nullptr) || w <= -1000)
      return t = ForSystem(datumCode, ""), t;
    // Systems of one area share one choice.
    const std::string area = datumCode + "@" + std::to_string(w) + "," + std::to_string(s) + "," + std::to_string(e) +
                             "," + std::to_string(n);
    const auto same = m_chosen.find(area);
    if (same != m_chosen.end()) return t = same->second, t;
  } else {
    proj_get_area_of_use(c, source.get(), &w, &s, &e, &n, nullptr);
  }
  PJ_OPERATION_FACTORY_CONTEXT *factory = proj_create_operation_factory_context(c, nullptr);
  if (w > -1000) proj_operation_factory_context_set_area_of_interest(c, factory, w, s, e, n);
  proj_operation_factory_context_set_spatial_criterion(c, factory, PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
  proj_operation_factory_context_set_grid_availability_use(c, factory,
                                                           PROJ_GRID_AVAILABILITY_DISCARD_OPERATION_IF_MISSING_GRID);
  proj_operation_factory_context_set_allow_ballpark_transformations(c, factory, 0);
  PJ_OBJ_LIST *ops = proj_create_operations(c, source.get(), target.get(), factory);
  proj_operation_factory_context_destroy(factory);
  const int count = ops ? proj_list_get_count(ops) : 0;
  std::string firstWhy;
  for (int i = 0; i < count; ++i) {
    Pj op(proj_list_get(c, ops, i));
    Transformation candidate;
    std::string why;
    if (op && Express(op.get(), candidate, why)) {
      // The first operation PROJ sorts first, or the first the library
      // can carry after those it cannot (named in the report).
      candidate.why = firstWhy;
      t = candidate;
      break;
    }
    if (firstWhy.empty()) firstWhy = why;
  }
  if (ops) proj_list_destroy(ops);
  if (t.kind == Transformation::kUnknown)
    t.why = count == 0 ? "PROJ knows no transformation to WGS 84 but a ballpark one"
                       : "none of PROJ's " + std::to_string(count) + " transformations to WGS 84 fits: " + firstWhy;
  if (!systemCode.empty())
    m_chosen[datumCode + "@" + std::to_string(w) + "," + std::to_string(s) + "," + std::to_string(e) + "," +
             std::to_string(n)] = t;
  return t;
}

}  // namespace crsdata
