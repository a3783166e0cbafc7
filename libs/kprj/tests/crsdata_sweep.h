// The datum sweep of the generated CRS data: the items of epsg.plb for
// PROJ's non-deprecated geographic 2D systems with an area of use, and a
// seeded sample of its projected systems, each taken to WGS 84 through the
// library's own projection objects and through PROJ, over points inside
// the system's area of use.
//
// Per item: the library's result against PROJ's choice of transformation
// at each point (proj_create_crs_to_crs), and against PROJ running the
// very transformation the item's datum names (its description "EPSG:n").
// The table groups the items by datum family (the EPSG datum's name):
// agree (within 5 cm of PROJ's choice), near (within the accuracy PROJ
// gives plus 1 m), disagree, refused (the library reports a failure).
#pragma once

#include "kerr.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "kprj/kprj_projectionlibrary.h"
#include "kprj/kprj_records.h"
#include "ktxt.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace crsdata_sweep {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kAgree = 0.05;  // metres
constexpr double kMoved = 0.01;  // a shift below this is no shift

inline std::string Narrow(const Ktxt_TChar *t) {
  std::string s;
  for (; t && *t; ++t) s += static_cast<char>(*t);
  return s;
}
inline std::basic_string<Ktxt_TChar> Wide(const std::string &s) { return {s.begin(), s.end()}; }

// A report chain as one line, outermost first.
inline std::string Chain(const Kerr_ErrorReport *r) {
  std::string text;
  for (; r; r = r->cause) text += (text.empty() ? "" : " <- ") + Narrow(r->function) + ": " + Narrow(r->message);
  return text;
}

struct Slot {
  Kerr_ErrorReport *r = nullptr;
  ~Slot() { kerr_DeleteErrorReportEx(&r); }
  Kerr_ErrorReport **operator&() {
    kerr_DeleteErrorReportEx(&r);
    return &r;
  }
};

// Metres between two geographic points (radians) on WGS 84, the short
// way (good to a part in a thousand at these distances).
inline double Metres(double lon1, double lat1, double lon2, double lat2) {
  const double dLon = std::remainder(lon2 - lon1, 2 * kPi), dLat = lat2 - lat1;
  const double x = dLon * std::cos(0.5 * (lat1 + lat2)) * 6378137.0, y = dLat * 6367444.0;
  return std::hypot(x, y);
}

struct ItemResult {
  long code = 0;
  std::string name, family, datum, description, spheroid;
  bool projected = false, grid = false, unknown = false;
  int points = 0;
  int ballpark = 0;                    // of them, points PROJ has no transformation for
  int oracleFailed = 0;                // points PROJ itself could not carry (no result to compare)
  std::string refused;                 // the library's report, when it failed
  double vsChoice = 0;                 // largest distance to PROJ's choice, metres
  double vsSame = -1;                  // to PROJ running the datum's own transformation (-1: not run)
  double vsEpsg = -1;                  // to the EPSG operation, where that is another form
  bool molodensky = false;             // three translations, shifted by the Molodensky formulae
  std::string sameWhy;                 // why not run
  double accuracy = -1;                // of PROJ's choice at the worst point
  std::string choice;                  // PROJ's operation there
  bool choiceIsOwn = false;            // that is the transformation the item's datum carries
  double ourShift = 0, projShift = 0;  // largest moves, metres
  bool silent = false;                 // no shift here where PROJ moves by more than accuracy + 1 m
  std::string verdict;                 // agree, near, disagree, refused
};

class Sweep {
 public:
  // plb: epsg.plb; the library's tables come from its search paths.
  explicit Sweep(const std::string &plb) {
    m_c = proj_context_create();
    proj_context_set_enable_network(m_c, 0);
    proj_log_level(m_c, PJ_LOG_NONE);
    Slot err;
    m_library = kprj_ProjectionLibraryRead(Wide(plb).c_str(), &err);
    if (!m_library) m_failure = "epsg.plb unreadable: " + Chain(err.r);
    for (const Kprj_ProjectionItem *i = m_library ? m_library->items : nullptr; i; i = i->next) {
      const std::string name = Narrow(i->name);
      const size_t open = name.rfind('(');
      if (open != std::string::npos) m_items[std::atol(name.c_str() + open + 1)] = i;
    }
    const auto wgs = m_items.find(4326);
    if (wgs == m_items.end()) {
      m_failure = "epsg.plb holds no WGS 84 (4326)";
    } else {
      m_wgs84 = kprj_ProjectionInit(nullptr, kprj_ProjectionItemProParametersGet(wgs->second), &err);
      if (!m_wgs84) m_failure = "WGS 84 makes no projection: " + Chain(err.r);
    }
  }
  Sweep(const Sweep &) = delete;
  Sweep &operator=(const Sweep &) = delete;
  ~Sweep() {
    if (m_wgs84) kprj_ProjectionFree(&m_wgs84);
    kprj_ProjectionLibraryFree(m_library);
    proj_context_destroy(m_c);
  }
  const std::string &failure() const { return m_failure; }

  // The codes swept: every non-deprecated geographic 2D system with an
  // area of use, and `projected` projected systems drawn with the seed.
  std::vector<long> Codes(size_t projected, unsigned seed) const {
    std::vector<long> codes, all;
    for (PJ_TYPE type : {PJ_TYPE_GEOGRAPHIC_2D_CRS, PJ_TYPE_PROJECTED_CRS}) {
      PROJ_STRING_LIST list = proj_get_codes_from_database(m_c, "EPSG", type, 0);
      std::vector<long> found;
      for (PROJ_STRING_LIST p = list; p && *p; ++p) found.push_back(std::atol(*p));
      proj_string_list_destroy(list);
      std::sort(found.begin(), found.end());
      if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS) {
        codes = found;
      } else {
        std::mt19937 engine(seed);
        std::shuffle(found.begin(), found.end(), engine);
        found.resize(std::min(found.size(), projected));
        std::sort(found.begin(), found.end());
        all = found;
      }
    }
    codes.insert(codes.end(), all.begin(), all.end());
    return codes;
  }

  // What the sweep makes of one code; false when PROJ gives the code no
  // area of use or the generator wrote no item for it (why says which).
  bool Run(long code, ItemResult &out, std::string &why, unsigned seed = 104) {
    out = ItemResult{};
    out.code = code;
    const std::string text = std::to_string(code);
    std::unique_ptr<PJ, decltype(&proj_destroy)> crs(
        proj_create_from_database(m_c, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr), proj_destroy);
    if (!crs) return why = "PROJ has no EPSG:" + text, false;
    double w = -1000, s = -1000, e = -1000, n = -1000;
    if (!proj_get_area_of_use(m_c, crs.get(), &w, &s, &e, &n, nullptr) || w < -900)
      return why = "no area of use", false;
    const auto item = m_items.find(code);
    if (item == m_items.end()) return why = "no item (the generator's report says why)", false;
    out.name = Narrow(item->second->name);
    out.projected = proj_get_type(crs.get()) == PJ_TYPE_PROJECTED_CRS;
    std::unique_ptr<PJ, decltype(&proj_destroy)> geog(proj_crs_get_geodetic_crs(m_c, crs.get()), proj_destroy);
    std::unique_ptr<PJ, decltype(&proj_destroy)> datum(proj_crs_get_datum(m_c, geog.get()), proj_destroy);
    if (!datum) datum.reset(proj_crs_get_datum_ensemble(m_c, geog.get()));
    out.family = datum ? proj_get_name(datum.get()) : "?";
    const Kprj_ProParameters *p = kprj_ProjectionItemProParametersGet(item->second);
    const Kprj_Datum *d = p && p->proSpheroid ? p->proSpheroid->datum : nullptr;
    out.datum = d ? Narrow(d->datumname.data) : "";
    out.spheroid = Narrow(p->proSpheroid->sphereName.data);
    out.grid = d && (d->type == KPRJ_DATUM_GRID || d->type == KPRJ_DATUM_SURFACE);
    const Kprj_DatumTableEntry *entry = EntryOf(Narrow(p->proSpheroid->sphereName.data), out.datum);
    out.description = entry && entry->description ? Narrow(entry->description) : "";
    out.unknown = out.description.rfind("No transformation", 0) == 0;

    // Points inside the area of use (its box, a little inside the edges).
    if (e < w) e += 360.0;
    std::mt19937_64 engine(seed + static_cast<unsigned>(code));
    std::uniform_real_distribution<double> unit(0.02, 0.98);
    std::vector<PJ_COORD> geographic;
    for (int k = 0; k < 12; ++k) {
      double lon = w + unit(engine) * (e - w), lat = s + unit(engine) * (n - s);
      if (lon > 180) lon -= 360;
      lat = std::clamp(lat, -89.0, 89.0);
      geographic.push_back(proj_coord(lon, lat, 0, 0));
    }
    // PROJ's geographic points are (lat, lon) in EPSG order; normalise.
    std::unique_ptr<PJ, decltype(&proj_destroy)> toWgs(
        Normalized(proj_create_crs_to_crs_from_pj(m_c, geog.get(), Wgs84(), nullptr, nullptr)), proj_destroy);
    std::unique_ptr<PJ, decltype(&proj_destroy)> toProjected(
        out.projected ? Normalized(proj_create_crs_to_crs_from_pj(m_c, geog.get(), crs.get(), nullptr, nullptr))
                      : nullptr,
        proj_destroy);
    if (!toWgs || (out.projected && !toProjected)) return why = "PROJ makes no operation", false;
    std::unique_ptr<PJ, decltype(&proj_destroy)> epsg(SameTransformation(out.description, out.sameWhy), proj_destroy);
    // The library shifts a datum of three translations by the standard
    // Molodensky formulae: PROJ's Molodensky with the same translations
    // and ellipsoids is the same transformation in that form.
    std::unique_ptr<PJ, decltype(&proj_destroy)> same(nullptr, proj_destroy);
    if (epsg && entry && entry->type == KPRJ_DATUM_PARAMETRIC && entry->params && entry->params[3] == 0 &&
        entry->params[4] == 0 && entry->params[5] == 0 && entry->params[6] == 0) {
      out.molodensky = true;
      same.reset(Molodensky(p->proSpheroid->a, p->proSpheroid->b, entry->params));
    } else {
      same.reset(epsg.release());
      epsg.reset(nullptr);
    }

    // A point of the area (Greenwich degrees) in the item's own geographic
    // system, as PROJ takes it: longitude from its prime meridian, in its
    // angular unit.
    std::unique_ptr<PJ, decltype(&proj_destroy)> meridian(proj_get_prime_meridian(m_c, geog.get()), proj_destroy);
    double pmLongitude = 0, pmFactor = 1, angular = kDeg;
    if (meridian) proj_prime_meridian_get_parameters(m_c, meridian.get(), &pmLongitude, &pmFactor, nullptr);
    std::unique_ptr<PJ, decltype(&proj_destroy)> cs(proj_crs_get_coordinate_system(m_c, geog.get()), proj_destroy);
    if (cs) proj_cs_get_axis_info(m_c, cs.get(), 0, nullptr, nullptr, nullptr, &angular, nullptr, nullptr, nullptr);
    const auto inOwnSystem = [&](const PJ_COORD &greenwich) {
      return proj_coord((greenwich.lp.lam * kDeg - pmLongitude * pmFactor) / angular, greenwich.lp.phi * kDeg / angular,
                        0, 0);
    };

    // The library's objects.
    Slot err;
    Kprj_MapProjectionEx *ours = kprj_ProjectionInit(nullptr, p, &err);
    if (!ours) {
      out.refused = "no projection object: " + Chain(err.r);
      out.verdict = "refused";
      return true;
    }
    const std::basic_string<Ktxt_TChar> units = Wide(Narrow(kprj_ProjectionItemUnitsGet(item->second)));
    // Our point against PROJ running the datum's own transformation (and
    // the EPSG operation itself, when that is another form).
    auto compareSame = [&](const PJ_COORD &g, const Kprj_Point &result) {
      for (PJ *op : {same.get(), epsg.get()}) {
        if (!op) continue;
        const PJ_COORD own = proj_trans(op, PJ_FWD, g);
        if (!std::isfinite(own.lp.lam)) continue;
        double &worst = op == same.get() ? out.vsSame : out.vsEpsg;
        worst = std::max(worst, Metres(result.x, result.y, own.lp.lam * kDeg, own.lp.phi * kDeg));
      }
    };
    for (const PJ_COORD &g : geographic) {
      // The input point in the item's own coordinates.
      const PJ_COORD start = inOwnSystem(g);
      PJ_COORD input = g;
      if (out.projected) {
        input = proj_trans(toProjected.get(), PJ_FWD, start);
        if (!std::isfinite(input.xy.x) || !std::isfinite(input.xy.y)) {
          ++out.oracleFailed;
          continue;
        }
      }
      const PJ_COORD choice = proj_trans(toWgs.get(), PJ_FWD, start);
      if (!std::isfinite(choice.lp.lam)) {
        ++out.oracleFailed;
        continue;
      }
      Kprj_Point in{out.projected ? input.xy.x : g.lp.lam * kDeg, out.projected ? input.xy.y : g.lp.phi * kDeg};
      Kprj_Point result{0, 0};
      kprj_ProjectWithUnits(&in, out.projected ? units.c_str() : nullptr, ours, &result, nullptr, m_wgs84, 1, &err);
      if (err.r) {
        out.refused = Chain(err.r);
        break;
      }
      ++out.points;
      const double lon0 = g.lp.lam * kDeg, lat0 = g.lp.phi * kDeg;
      const double ourShift = Metres(lon0, lat0, result.x, result.y);
      const double projShift = Metres(lon0, lat0, choice.lp.lam * kDeg, choice.lp.phi * kDeg);
      const double gap = Metres(result.x, result.y, choice.lp.lam * kDeg, choice.lp.phi * kDeg);
      // The operation PROJ chose at this point, and its accuracy. Where
      // PROJ knows no transformation (a point of the system's area that no
      // transformation's area holds) it only changes the ellipsoid: that is
      // no answer to hold a shift against.
      PJ *used = proj_trans_get_last_used_operation(toWgs.get());
      const double accuracy = used ? proj_coordoperation_get_accuracy(m_c, used) : -1;
      if (!used || proj_coordoperation_has_ballpark_transformation(m_c, used)) {
        ++out.ballpark;
        if (used) proj_destroy(used);
        compareSame(g, result);
        continue;
      }
      if (gap >= out.vsChoice) {
        out.vsChoice = gap, out.accuracy = accuracy;
        out.choice = used ? proj_get_name(used) : "";
      }
      if (used) proj_destroy(used);
      out.ourShift = std::max(out.ourShift, ourShift);
      out.projShift = std::max(out.projShift, projShift);
      if (ourShift < kMoved && projShift > std::max(accuracy, 0.0) + 1.0) out.silent = true;
      compareSame(g, result);
    }
    kprj_ProjectionFree(&ours);
    // Whether PROJ's operation at the worst point is the item's own.
    const size_t space = out.description.find(' ');
    const std::string own = out.description.rfind("EPSG:", 0) == 0 && space != std::string::npos
                                ? out.description.substr(space + 1)
                                : out.description;
    out.choiceIsOwn = !own.empty() && out.choice.find(own) != std::string::npos;
    if (!out.refused.empty()) {
      out.verdict = "refused";
    } else if (out.vsChoice <= kAgree) {
      out.verdict = "agree";
    } else if (out.vsChoice <= std::max(out.accuracy, 0.0) + 1.0) {
      out.verdict = "near";
    } else {
      out.verdict = "disagree";
    }
    return true;
  }

 private:
  PJ *Normalized(PJ *op) {
    if (!op) return nullptr;
    PJ *normal = proj_normalize_for_visualization(m_c, op);
    proj_destroy(op);
    return normal;
  }
  PJ *Wgs84() {
    if (!m_wgs84crs) m_wgs84crs.reset(proj_create_from_database(m_c, "EPSG", "4326", PJ_CATEGORY_CRS, 0, nullptr));
    return m_wgs84crs.get();
  }
  // A datum of the library's spheroid table.
  static const Kprj_DatumTableEntry *EntryOf(const std::string &spheroid, const std::string &datum) {
    Slot err;
    const Kprj_SpheroidTableEntry *e = kprj_SpheroidEntryByName(nullptr, Wide(spheroid).c_str(), &err);
    for (const Kprj_DatumTableEntry *d = e ? e->datums : nullptr; d; d = d->next)
      if (Narrow(d->name) == datum) return d;
    return nullptr;
  }
  // PROJ's standard Molodensky from an ellipsoid (a, b) by three
  // translations to WGS 84, on longitude and latitude in degrees.
  PJ *Molodensky(double a, double b, const double *t) {
    const double wgsA = 6378137.0, wgsF = 1.0 / 298.257223563, f = (a - b) / a;
    char text[512];
    std::snprintf(text, sizeof text,
                  "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=molodensky +a=%.17g "
                  "+b=%.17g +da=%.17g +df=%.17g +dx=%.17g +dy=%.17g +dz=%.17g +step +proj=unitconvert +xy_in=rad "
                  "+xy_out=deg",
                  a, b, wgsA - a, wgsF - f, t[0], t[1], t[2]);
    return proj_create(m_c, text);
  }
  // PROJ running the EPSG transformation a description names, from the
  // datum's system to WGS 84 (the operation's own axis order normalised).
  PJ *SameTransformation(const std::string &description, std::string &why) {
    if (description.rfind("EPSG:", 0) != 0) return why = "the datum names no EPSG transformation", nullptr;
    const std::string code = description.substr(5, description.find(' ') - 5);
    PJ *op = proj_create_from_database(m_c, "EPSG", code.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr);
    if (!op) return why = "PROJ has no EPSG operation " + code, nullptr;
    if (!proj_coordoperation_is_instantiable(m_c, op)) {
      proj_destroy(op);
      return why = "PROJ cannot run EPSG operation " + code + " here", nullptr;
    }
    return Normalized(op);
  }

  PJ_CONTEXT *m_c = nullptr;
  Kprj_ProjectionLibraryRec *m_library = nullptr;
  Kprj_MapProjectionEx *m_wgs84 = nullptr;
  std::map<long, const Kprj_ProjectionItem *> m_items;
  std::unique_ptr<PJ, decltype(&proj_destroy)> m_wgs84crs{nullptr, proj_destroy};
  std::string m_failure;
};

// The table by datum family: counts of each verdict and the largest
// differences.
inline std::string Table(const std::vector<ItemResult> &results) {
  struct Row {
    int agree = 0, near = 0, disagree = 0, refused = 0;
    double vsChoice = 0, vsSame = -1, vsEpsg = -1;
  };
  std::map<std::string, Row> rows;
  Row total;
  for (const ItemResult &r : results) {
    for (Row *row : {&rows[r.family], &total}) {
      if (r.verdict == "agree") ++row->agree;
      if (r.verdict == "near") ++row->near;
      if (r.verdict == "disagree") ++row->disagree;
      if (r.verdict == "refused") ++row->refused;
      if (r.verdict != "refused") row->vsChoice = std::max(row->vsChoice, r.vsChoice);
      row->vsSame = std::max(row->vsSame, r.vsSame);
      row->vsEpsg = std::max(row->vsEpsg, std::max(r.vsEpsg, r.vsSame));
    }
  }
  std::string text;
  char line[512];
  std::snprintf(line, sizeof line, "%-52s %6s %6s %9s %8s %12s %12s %12s\n", "datum family", "agree", "near",
                "disagree", "refused", "max vs PROJ", "same form", "EPSG op");
  text += line;
  auto add = [&](const std::string &name, const Row &r) {
    char same[32], epsg[32];
    for (auto [text, value] : {std::pair<char *, double>{same, r.vsSame}, {epsg, r.vsEpsg}}) {
      if (value < 0) std::snprintf(text, 32, "%12s", "-");
      else std::snprintf(text, 32, "%10.3f m", value);
    }
    std::snprintf(line, sizeof line, "%-52.52s %6d %6d %9d %8d %10.3f m %s %s\n", name.c_str(), r.agree, r.near,
                  r.disagree, r.refused, r.vsChoice, same, epsg);
    text += line;
  };
  for (const auto &[name, row] : rows) add(name, row);
  add("all", total);
  return text;
}

}  // namespace crsdata_sweep
