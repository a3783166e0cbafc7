// The stand-in's use of PROJ: one context per thread, definitions checked
// and normalised by PROJ's reader, predefined objects from PROJ's database
// (through its public API only), and coordinate conversion with a PROJ
// transformation cached per thread for each projected system.
#include "pe_internal.h"

#include <proj.h>
#include <proj_experimental.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace pe {

namespace {

// ---- per-thread state ---------------------------------------------------------

struct CachedOperation {
  uint64_t serial;
  uint64_t version;
  PJ *operation;  // null when PROJ has none for the system
};

constexpr size_t kCachedOperations = 32;

// PROJ keeps one SQLite connection per database path for the whole process
// and hands it to every context that opens that path, so contexts on
// different threads queue on the connection's mutex: database work does not
// scale with threads. Each live thread's context therefore opens the same
// database file under a path spelled its own way (the directory followed by
// as many "./" as the thread's slot number), which gives it a connection of
// its own. Slots are reused when threads end, so the spellings stay short.
class DatabaseSlots {
 public:
  size_t Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < used_.size(); ++i)
      if (!used_[i]) {
        used_[i] = true;
        return i;
      }
    used_.push_back(true);
    return used_.size() - 1;
  }
  void Give(size_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot < used_.size()) used_[slot] = false;
  }

 private:
  std::mutex mutex_;
  std::vector<bool> used_;
};

DatabaseSlots &SharedSlots() {
  static DatabaseSlots *slots = new DatabaseSlots;  // kept for threads ending after exit
  return *slots;
}

// The database path of a context spelled for a slot; empty when the
// context has no database path or the path has no directory part.
std::string SlotPath(PJ_CONTEXT *context, size_t slot) {
  const char *found = proj_context_get_database_path(context);
  if (!found || !*found) return "";
  const std::string path = found;
  const size_t separator = path.rfind('/');
  if (separator == std::string::npos) return "";
  std::string spelled = path.substr(0, separator + 1);
  for (size_t i = 0; i < slot; ++i) spelled += "./";
  return spelled + path.substr(separator + 1);
}

struct ThreadState {
  ~ThreadState() {
    for (auto &c : cache) proj_destroy(c.operation);
    if (context) proj_context_destroy(context);
    if (slot != kNoSlot) SharedSlots().Give(slot);
  }
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  PJ_CONTEXT *context = nullptr;
  size_t slot = kNoSlot;
  std::vector<CachedOperation> cache;  // most recently used first
};

// SQLite counts every allocation of every connection under one process-wide
// mutex while its memory statistics are on, so threads reading the
// database through connections of their own still queue there. The
// statistics are turned off before the first connection when SQLite is not
// yet in use (afterwards SQLite refuses the change and they stay on).
void QuietenSQLiteStatistics() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

ThreadState &State() {
  thread_local ThreadState state;
  if (!state.context) {
    QuietenSQLiteStatistics();
    state.context = proj_context_create();
    proj_log_level(state.context, PJ_LOG_NONE);
    // The first slot keeps PROJ's own spelling (and the shared connection).
    state.slot = SharedSlots().Take();
    if (state.slot > 0) {
      const std::string path = SlotPath(state.context, state.slot);
      if (!path.empty() && !proj_context_set_database_path(state.context, path.c_str(), nullptr, nullptr))
        proj_context_set_database_path(state.context, nullptr, nullptr, nullptr);
    }
  }
  return state;
}

struct PJDeleter {
  void operator()(PJ *p) const { proj_destroy(p); }
};
using PJPtr = std::unique_ptr<PJ, PJDeleter>;

struct ListDeleter {
  void operator()(PJ_OBJ_LIST *l) const { proj_list_destroy(l); }
};

// ---- definitions through PROJ ------------------------------------------------------

std::string EsriText(PJ *object) {
  const char *esri = proj_as_wkt(Context(), object, PJ_WKT1_ESRI, nullptr);
  return esri ? esri : "";
}

// A record of the wanted kind from an object of PROJ's database or reader.
std::unique_ptr<Object> FromPJ(PJ *object, Kind kind) {
  if (!object) return nullptr;
  auto o = FromText(EsriText(object));
  return o && o->kind == kind ? std::move(o) : nullptr;
}

const char *Authority(int32_t code) { return code < 100000 ? "EPSG" : "ESRI"; }

bool IsGeodeticFrame(PJ_TYPE t) {
  return t == PJ_TYPE_GEODETIC_REFERENCE_FRAME || t == PJ_TYPE_DYNAMIC_GEODETIC_REFERENCE_FRAME;
}
bool IsVerticalFrame(PJ_TYPE t) {
  return t == PJ_TYPE_VERTICAL_REFERENCE_FRAME || t == PJ_TYPE_DYNAMIC_VERTICAL_REFERENCE_FRAME;
}

PJPtr FromDatabase(int32_t code, PJ_CATEGORY category) {
  if (code <= 0) return nullptr;
  const std::string text = std::to_string(code);
  return PJPtr(proj_create_from_database(Context(), Authority(code), text.c_str(), category, 0, nullptr));
}

// ---- units -------------------------------------------------------------------------

struct UnitDef {
  int32_t code;
  std::string name;
  double factor;
};

// The unit as PROJ writes it in a definition of the engine's dialect (its
// name there and its factor as written).
std::unique_ptr<Object> EngineUnit(const PROJ_UNIT_INFO &u, bool angular) {
  PJ_CONTEXT *ctx = Context();
  PJPtr crs;
  if (angular) {
    PJPtr cs(proj_create_ellipsoidal_2D_cs(ctx, PJ_ELLPS2D_LONGITUDE_LATITUDE, u.name, u.conv_factor));
    crs.reset(proj_create_geographic_crs(ctx, "unit", "unit", "unit", 6378137.0, 298.257223563, "Greenwich", 0.0,
                                         nullptr, 0.0, cs.get()));
  } else {
    crs.reset(proj_create_vertical_crs(ctx, "unit", "unit", u.name, u.conv_factor));
  }
  auto nodes = ReadNodes(crs ? EsriText(crs.get()) : "");
  if (!nodes || nodes->size() != 1) return nullptr;
  const Node &top = nodes->front();
  for (auto it = top.items.rbegin(); it != top.items.rend(); ++it)
    if (it->type == Node::Item::Child && it->child->keyword == "UNIT") return FromNode(*it->child);
  return nullptr;
}

const std::vector<UnitDef> &Units(bool angular) {
  static std::once_flag once[2];
  static std::vector<UnitDef> tables[2];
  std::call_once(once[angular], [angular] {
    int count = 0;
    PROJ_UNIT_INFO **list = proj_get_units_from_database(Context(), "EPSG", angular ? "angular" : "linear", 0, &count);
    for (int i = 0; list && i < count; ++i) {
      const PROJ_UNIT_INFO &u = *list[i];
      if (!(u.conv_factor > 0.0)) continue;  // sexagesimal forms have no factor
      const int32_t code = std::atoi(u.code);
      auto unit = EngineUnit(u, angular);
      if (code <= 0 || !unit) continue;
      tables[angular].push_back({code, unit->name, static_cast<Unit &>(*unit).factor});
    }
    proj_unit_list_destroy(list);
  });
  return tables[angular];
}

std::unique_ptr<Object> UnitFactory(bool angular, int32_t code) {
  for (const auto &u : Units(angular))
    if (u.code == code) {
      auto unit = std::make_unique<Unit>();
      unit->name = u.name;
      unit->factor = u.factor;
      unit->code = code;
      return unit;
    }
  return nullptr;
}

// ---- geographic transformations ----------------------------------------------------

// Engine parameter names of the EPSG parameters of the supported methods.
const std::map<int, const char *> &TransformationParameters() {
  static const std::map<int, const char *> names{
      {8605, "X_Axis_Translation"},    {8606, "Y_Axis_Translation"}, {8607, "Z_Axis_Translation"},
      {8608, "X_Axis_Rotation"},       {8609, "Y_Axis_Rotation"},    {8610, "Z_Axis_Rotation"},
      {8611, "Scale_Difference"},      {8602, "Longitude_Offset"},   {8654, "Semi_Major_Axis_Difference"},
      {8655, "Flattening_Difference"},
  };
  return names;
}

std::string Trimmed(std::string name, const char *prefix) {
  if (name.rfind(prefix, 0) == 0) name.erase(0, std::strlen(prefix));
  return name;
}

std::unique_ptr<Object> GeogTranFactory(int32_t code) {
  PJPtr op = FromDatabase(code, PJ_CATEGORY_COORDINATE_OPERATION);
  if (!op || proj_get_type(op.get()) != PJ_TYPE_TRANSFORMATION) return nullptr;
  PJ_CONTEXT *ctx = Context();
  const char *methodCode = nullptr;
  if (!proj_coordoperation_get_method_info(ctx, op.get(), nullptr, nullptr, &methodCode) || !methodCode) return nullptr;
  const CodeName *method = FindCode(MethodTable(), std::atoi(methodCode));
  if (!method || method->code == 9613 || method->code == 9615 || method->code == 9619 || method->code == 9636)
    return nullptr;  // grid files and offsets are not carried
  PJPtr source(proj_get_source_crs(ctx, op.get())), target(proj_get_target_crs(ctx, op.get()));
  auto from = FromPJ(source.get(), Kind::GeogCS), to = FromPJ(target.get(), Kind::GeogCS);
  if (!from || !to) return nullptr;
  auto t = std::make_unique<GeogTran>();
  t->from.reset(static_cast<GeogCS *>(from.release()));
  t->to.reset(static_cast<GeogCS *>(to.release()));
  t->method = std::make_unique<Method>();
  t->method->name = method->name;
  t->method->code = method->code;
  const int count = proj_coordoperation_get_param_count(ctx, op.get());
  int slot = 0;
  for (int i = 0; i < count && slot < kSlots; ++i) {
    const char *paramCode = nullptr;
    double value = 0.0;
    if (!proj_coordoperation_get_param(ctx, op.get(), i, nullptr, nullptr, &paramCode, &value, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr))
      return nullptr;
    auto it = TransformationParameters().find(paramCode ? std::atoi(paramCode) : 0);
    if (it == TransformationParameters().end()) return nullptr;
    auto p = std::make_unique<Parameter>();
    p->name = it->second;
    p->value = value;
    if (const CodeName *e = FindName(ParameterTable(), p->name)) p->code = e->code;
    t->parameters[slot++] = std::move(p);
  }
  // The engine's style: the two systems' names and the variant.
  std::string name = Trimmed(t->from->name, "GCS_") + "_To_" + Trimmed(t->to->name, "GCS_");
  const std::string own = proj_get_name(op.get()) ? proj_get_name(op.get()) : "";
  const size_t open = own.rfind('(');
  if (open != std::string::npos && own.back() == ')') name += "_" + own.substr(open + 1, own.size() - open - 2);
  if (!NameFits(name)) return nullptr;
  t->name = name;
  t->code = code;
  return t;
}

// ---- predefined tables ---------------------------------------------------------------

struct DatabaseKind {
  std::vector<PJ_TYPE> types;
};

std::vector<int32_t> DatabaseCodes(const std::vector<PJ_TYPE> &types) {
  std::vector<int32_t> codes;
  for (const char *authority : {"EPSG", "ESRI"})
    for (PJ_TYPE type : types) {
      PROJ_STRING_LIST list = proj_get_codes_from_database(Context(), authority, type, 0);
      for (PROJ_STRING_LIST s = list; s && *s; ++s) {
        char *end = nullptr;
        const long code = std::strtol(*s, &end, 10);
        if (*end || code <= 0 || code > INT32_MAX) continue;
        const bool epsg = std::strcmp(authority, "EPSG") == 0;
        if (epsg != (code < 100000)) continue;
        codes.push_back(static_cast<int32_t>(code));
      }
      proj_string_list_destroy(list);
    }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

std::vector<PJ_TYPE> TypesOf(TableKind kind) {
  switch (kind) {
    case TableKind::Spheroid: return {PJ_TYPE_ELLIPSOID};
    case TableKind::Datum: return {PJ_TYPE_GEODETIC_REFERENCE_FRAME, PJ_TYPE_DYNAMIC_GEODETIC_REFERENCE_FRAME};
    case TableKind::PrimeM: return {PJ_TYPE_PRIME_MERIDIAN};
    case TableKind::GeogCS: return {PJ_TYPE_GEOGRAPHIC_2D_CRS};
    case TableKind::ProjCS: return {PJ_TYPE_PROJECTED_CRS};
    case TableKind::GeogTran: return {PJ_TYPE_TRANSFORMATION};
    case TableKind::VDatum: return {PJ_TYPE_VERTICAL_REFERENCE_FRAME, PJ_TYPE_DYNAMIC_VERTICAL_REFERENCE_FRAME};
    case TableKind::VertCS: return {PJ_TYPE_VERTICAL_CRS};
    default: return {};
  }
}

// The objects a table's build made, by code, kept for the process so that
// the factory answers a later call for one of them with a copy instead of
// making it through PROJ again (the same work, the same record). Published
// once the build is complete and never changed or freed afterwards (no
// exit-time destructor runs while other threads may still copy).
using MadeObjects = std::unordered_map<int32_t, std::unique_ptr<const Object>>;
constexpr int kTableKinds = static_cast<int>(TableKind::VertCS) + 1;
std::atomic<const MadeObjects *> g_made[kTableKinds];

std::unique_ptr<Object> MadeCopy(TableKind kind, int32_t code) {
  const MadeObjects *made = g_made[static_cast<int>(kind)].load(std::memory_order_acquire);
  if (!made) return nullptr;
  const auto it = made->find(code);
  return it == made->end() ? nullptr : it->second->Clone();
}

std::vector<TableEntry> BuildTable(TableKind kind) {
  std::vector<TableEntry> entries;
  auto add = [&](int32_t code, const std::string &name) {
    if (NameFits(name)) entries.push_back({code, name});
    else
      std::fprintf(stderr, "pe: predefined object %d left out of its table: a name of %zu bytes\n", code, name.size());
  };
  switch (kind) {
    case TableKind::AngularUnit:
    case TableKind::LinearUnit:
      for (const auto &u : Units(kind == TableKind::AngularUnit)) add(u.code, u.name);
      return entries;
    case TableKind::Parameter:
      for (const auto &p : ParameterTable()) add(p.code, p.name);
      return entries;
    case TableKind::Method:
      for (const auto &m : MethodTable()) add(m.code, m.name);
      return entries;
    case TableKind::Projection:
      for (const auto &p : Projections())
        if (p.method) add(p.code, p.name);
      return entries;
    default: break;
  }
  // Each object is made and written by PROJ to learn its engine-style name
  // (a few milliseconds each). The work runs on threads of its own, each
  // with its own context, so that the caller's context does not keep the
  // thousands of objects' caches (its later calls slow down with them);
  // long tables are shared among one thread per core (each context has a
  // database connection of its own, see State), taking codes one at a time.
  const std::vector<int32_t> codes = DatabaseCodes(TypesOf(kind));
  std::vector<std::unique_ptr<Object>> objects(codes.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < codes.size(); i = next.fetch_add(1)) objects[i] = Factory(kind, codes[i]);
  };
  const size_t workers = codes.size() < 400 ? 1 : std::max<size_t>(1, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  for (auto &t : threads) t.join();
  auto *made = new (std::nothrow) MadeObjects;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (!objects[i] || objects[i]->name.empty()) continue;
    add(codes[i], objects[i]->name);
    if (made) {
      try {
        made->emplace(codes[i], std::move(objects[i]));
      } catch (const std::bad_alloc &) {
        // The copy is only a shortcut: the factory makes the object again.
      }
    }
  }
  if (made) g_made[static_cast<int>(kind)].store(made, std::memory_order_release);
  return entries;
}

Kind KindOf(TableKind kind) {
  switch (kind) {
    case TableKind::AngularUnit:
    case TableKind::LinearUnit: return Kind::Unit;
    case TableKind::Spheroid: return Kind::Spheroid;
    case TableKind::Datum: return Kind::Datum;
    case TableKind::PrimeM: return Kind::PrimeM;
    case TableKind::Parameter: return Kind::Parameter;
    case TableKind::Projection: return Kind::Projection;
    case TableKind::Method: return Kind::Method;
    case TableKind::GeogCS: return Kind::GeogCS;
    case TableKind::ProjCS: return Kind::ProjCS;
    case TableKind::GeogTran: return Kind::GeogTran;
    case TableKind::VDatum: return Kind::VDatum;
    case TableKind::VertCS: return Kind::VertCS;
  }
  return Kind::Unit;
}

// ---- transformations -----------------------------------------------------------------

// Projections the stand-in carries out with a PROJ operation of its own
// rather than through PROJ's reading of the engine's text:
// - "Hammer_Aitoff": PROJ 9.1 reads the name but has no conversion under it;
//   its "hammer" operation is the same projection.
// - "Behrmann": PROJ reads it as the cylindrical equal-area projection with
//   its fixed standard parallel 30, but takes that 30 in the geographic
//   system's angular unit (in a system in radians, 30 radians).
// - "Hotine_Oblique_Mercator_Two_Point_Center": PROJ reads both two-point
//   forms as the natural-origin one; its "omerc" without "no_uoff" has the
//   origin at the centre.
// Each depends on longitudes only through their differences (from the
// central meridian or the two points, all in the same geographic system),
// so the prime meridian plays no part: the operation scales the system's
// angular unit to radians, projects on the system's spheroid, then scales
// metres to the linear unit and adds the false origin.
constexpr char kHammerAitoff[] = "Hammer_Aitoff";
constexpr char kBehrmann[] = "Behrmann";
constexpr char kTwoPointCenter[] = "Hotine_Oblique_Mercator_Two_Point_Center";

PJ *OwnOperation(const ProjCS &system) {
  const GeogCS *g = system.geogcs.get();
  const Spheroid *s = g && g->datum ? g->datum->spheroid.get() : nullptr;
  if (!s || !g->unit || !system.unit || !(s->axis > 0) || !(g->unit->factor > 0) || !(system.unit->factor > 0))
    return nullptr;
  const auto slot = [&](int i) { return system.parameters[i] ? system.parameters[i]->value : 0.0; };
  constexpr double kDegreesPerRadian = 57.295779513082320876798154814105;
  const auto degrees = [&](int i) { return slot(i) * g->unit->factor * kDegreesPerRadian; };
  char step[384];
  const std::string &name = system.projection->name;
  if (EqualNoCase(name, kHammerAitoff)) {
    std::snprintf(step, sizeof step, "+proj=hammer +lon_0=%.17g", degrees(2));
  } else if (EqualNoCase(name, kBehrmann)) {
    std::snprintf(step, sizeof step, "+proj=cea +lat_ts=30 +lon_0=%.17g", degrees(2));
  } else {
    std::snprintf(step, sizeof step,
                  "+proj=omerc +k_0=%.17g +lat_0=%.17g +lon_1=%.17g +lat_1=%.17g +lon_2=%.17g +lat_2=%.17g",
                  system.parameters[5] ? slot(5) : 1.0, degrees(11), degrees(8), degrees(3), degrees(9), degrees(4));
  }
  char text[1024];
  std::snprintf(text, sizeof text,
                "+proj=pipeline +step +proj=unitconvert +xy_in=%.17g +xy_out=rad "
                "+step %s +a=%.17g %s%.17g "
                "+step +proj=affine +s11=%.17g +s22=%.17g +xoff=%.17g +yoff=%.17g",
                g->unit->factor, step, s->axis,
                s->inverseFlattening > 0 ? "+rf=" : "+b=", s->inverseFlattening > 0 ? s->inverseFlattening : s->axis,
                1.0 / system.unit->factor, 1.0 / system.unit->factor, slot(0), slot(1));
  return proj_create(Context(), text);
}

bool OwnsOperation(const ProjCS &system) {
  if (!system.projection) return false;
  const std::string &name = system.projection->name;
  return EqualNoCase(name, kHammerAitoff) || EqualNoCase(name, kBehrmann) || EqualNoCase(name, kTwoPointCenter);
}

PJ *BuildOperation(const ProjCS &system) {
  if (OwnsOperation(system)) return OwnOperation(system);
  PJ_CONTEXT *ctx = Context();
  const std::string text = Text(system);
  PJPtr crs(proj_create_from_wkt(ctx, text.c_str(), nullptr, nullptr, nullptr));
  if (!crs) return nullptr;
  PJPtr geographic(proj_crs_get_geodetic_crs(ctx, crs.get()));
  if (!geographic) return nullptr;
  PJPtr operation(proj_create_crs_to_crs_from_pj(ctx, geographic.get(), crs.get(), nullptr, nullptr));
  if (!operation) return nullptr;
  return proj_normalize_for_visualization(ctx, operation.get());
}

PJ *Operation(const ProjCS &system) {
  ThreadState &state = State();
  const uint64_t version = system.version.load();
  auto &cache = state.cache;
  for (size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].serial != system.serial) continue;
    if (cache[i].version != version) {
      proj_destroy(cache[i].operation);
      cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    if (i)
      std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                  cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return cache.front().operation;
  }
  PJ *operation = BuildOperation(system);
  if (cache.size() == kCachedOperations) {
    proj_destroy(cache.back().operation);
    cache.pop_back();
  }
  cache.insert(cache.begin(), {system.serial, version, operation});
  return operation;
}

}  // namespace

PJ_CONTEXT *Context() { return State().context; }

std::unique_ptr<Object> CoordSysFromText(std::string_view text, bool projectedOnly) {
  const std::string copy(text);
  if (copy.size() != std::strlen(copy.c_str())) return nullptr;
  PJ_CONTEXT *ctx = Context();
  PJPtr crs(proj_create_from_wkt(ctx, copy.c_str(), nullptr, nullptr, nullptr));
  if (!crs) return nullptr;
  const PJ_TYPE type = proj_get_type(crs.get());
  Kind kind;
  if (type == PJ_TYPE_PROJECTED_CRS) {
    // A projection PROJ reads but cannot carry out is not imported, unless
    // the stand-in carries it out itself (OwnOperation).
    PJPtr conversion(proj_crs_get_coordoperation(ctx, crs.get()));
    if (!conversion) return nullptr;
    const char *method = nullptr;
    proj_coordoperation_get_method_info(ctx, conversion.get(), &method, nullptr, nullptr);
    const bool ownOperation = method && EqualNoCase(method, kHammerAitoff);
    if (!ownOperation && !proj_coordoperation_is_instantiable(ctx, conversion.get())) return nullptr;
    kind = Kind::ProjCS;
  } else if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS && !projectedOnly) {
    kind = Kind::GeogCS;
  } else {
    return nullptr;
  }
  // A definition in the engine's own dialect keeps its names; any other
  // (other keywords, or a projection the engine does not name) is read from
  // PROJ's rendering of it in that dialect.
  auto own = FromText(text);
  if (own && own->kind != kind) own.reset();
  if (own && kind == Kind::ProjCS && !FindProjection(static_cast<ProjCS &>(*own).projection->name)) {
    if (auto rendered = FromPJ(crs.get(), kind)) return rendered;
  }
  return own ? std::move(own) : FromPJ(crs.get(), kind);
}

std::unique_ptr<Object> VertCSFromText(std::string_view text) {
  auto o = FromText(text);
  return o && o->kind == Kind::VertCS ? std::move(o) : nullptr;
}

std::unique_ptr<Object> PartFromText(std::string_view text, Kind kind) {
  if (kind == Kind::GeogCS || kind == Kind::ProjCS) {
    auto o = CoordSysFromText(text, kind == Kind::ProjCS);
    return o && o->kind == kind ? std::move(o) : nullptr;
  }
  auto o = FromText(text);
  if (!o || o->kind != kind) return nullptr;
  if (kind == Kind::Projection && !FindProjection(o->name)) return nullptr;
  return o;
}

std::unique_ptr<Object> Factory(TableKind kind, int32_t code) {
  if (code <= 0) return nullptr;
  switch (kind) {
    case TableKind::AngularUnit: return UnitFactory(true, code);
    case TableKind::LinearUnit: return UnitFactory(false, code);
    case TableKind::Parameter: {
      const CodeName *e = FindCode(ParameterTable(), code);
      if (!e) return nullptr;
      auto p = std::make_unique<Parameter>();
      p->name = e->name;
      p->code = code;
      return p;
    }
    case TableKind::Method: {
      const CodeName *e = FindCode(MethodTable(), code);
      if (!e) return nullptr;
      auto m = std::make_unique<Method>();
      m->name = e->name;
      m->code = code;
      return m;
    }
    case TableKind::Projection: {
      const ProjectionEntry *e = FindProjection(code);
      if (!e) return nullptr;
      auto p = std::make_unique<Projection>();
      p->name = e->name;
      p->code = code;
      return p;
    }
    default: break;
  }
  if (auto copy = MadeCopy(kind, code)) return copy;
  if (kind == TableKind::GeogTran) return GeogTranFactory(code);
  PJ_CATEGORY category = PJ_CATEGORY_CRS;
  if (kind == TableKind::Spheroid) category = PJ_CATEGORY_ELLIPSOID;
  if (kind == TableKind::PrimeM) category = PJ_CATEGORY_PRIME_MERIDIAN;
  if (kind == TableKind::Datum || kind == TableKind::VDatum) category = PJ_CATEGORY_DATUM;
  PJPtr object = FromDatabase(code, category);
  if (!object) return nullptr;
  const PJ_TYPE type = proj_get_type(object.get());
  const auto types = TypesOf(kind);
  if (std::find(types.begin(), types.end(), type) == types.end()) return nullptr;
  if (kind == TableKind::Datum && !IsGeodeticFrame(type)) return nullptr;
  if (kind == TableKind::VDatum && !IsVerticalFrame(type)) return nullptr;
  auto o = FromPJ(object.get(), KindOf(kind));
  if (o) o->code = code;
  return o;
}

const std::vector<TableEntry> &Predefined(TableKind kind) {
  constexpr int kKinds = static_cast<int>(TableKind::VertCS) + 1;
  static std::once_flag once[kKinds];
  static std::vector<TableEntry> tables[kKinds];
  const int k = static_cast<int>(kind);
  std::call_once(once[k], [&] { tables[k] = BuildTable(kind); });
  return tables[k];
}

namespace {

int32_t CodeByTable(const Object &o, TableKind kind) {
  for (const auto &e : Predefined(kind))
    if (e.name == o.name) {
      auto p = Factory(kind, e.code);
      if (p && Equal(*p, o)) return e.code;
    }
  return 0;
}

// PROJ's database searched by name (names and aliases) among objects of
// the record's kind.
int32_t CodeByName(const Object &o, TableKind kind) {
  auto types = TypesOf(kind);
  std::unique_ptr<PJ_OBJ_LIST, ListDeleter> list(
      proj_create_from_name(Context(), nullptr, o.name.c_str(), types.data(), types.size(), 0, 20, nullptr));
  const int count = list ? proj_list_get_count(list.get()) : 0;
  for (int i = 0; i < count; ++i) {
    PJPtr candidate(proj_list_get(Context(), list.get(), i));
    const char *authority = proj_get_id_auth_name(candidate.get(), 0);
    const char *text = proj_get_id_code(candidate.get(), 0);
    if (!authority || !text) continue;
    char *end = nullptr;
    const long code = std::strtol(text, &end, 10);
    if (*end || code <= 0 || code > INT32_MAX) continue;
    if (std::strcmp(authority, Authority(static_cast<int32_t>(code))) != 0) continue;
    auto p = Factory(kind, static_cast<int32_t>(code));
    if (p && p->name == o.name && Equal(*p, o)) return static_cast<int32_t>(code);
  }
  return 0;
}

}  // namespace

int32_t CodeFor(const Object &o) {
  int32_t code = o.code.load();
  if (code != kUnknownCode) return code;
  switch (o.kind) {
    case Kind::Unit:
      code = CodeByTable(o, TableKind::AngularUnit);
      if (!code) code = CodeByTable(o, TableKind::LinearUnit);
      break;
    case Kind::Parameter: {
      const CodeName *e = FindName(ParameterTable(), o.name);
      code = e ? e->code : 0;
      break;
    }
    case Kind::Method: {
      const CodeName *e = FindName(MethodTable(), o.name);
      code = e ? e->code : 0;
      break;
    }
    case Kind::Projection: {
      const ProjectionEntry *e = FindProjection(o.name);
      code = e ? e->code : 0;
      break;
    }
    case Kind::Spheroid: code = CodeByName(o, TableKind::Spheroid); break;
    case Kind::Datum: code = CodeByName(o, TableKind::Datum); break;
    case Kind::PrimeM: code = CodeByName(o, TableKind::PrimeM); break;
    case Kind::GeogCS: code = CodeByName(o, TableKind::GeogCS); break;
    case Kind::ProjCS: code = CodeByName(o, TableKind::ProjCS); break;
    case Kind::VDatum: code = CodeByName(o, TableKind::VDatum); break;
    case Kind::VertCS: code = CodeByName(o, TableKind::VertCS); break;
    case Kind::GeogTran:
    case Kind::HVCoordSys: code = 0; break;
  }
  o.code.store(code);
  return code;
}

bool Transform(const ProjCS &system, bool forward, int64_t count, double *points) {
  PJ *operation = Operation(system);
  if (!operation) return false;
  if (count <= 0) return true;
  constexpr size_t stride = 2 * sizeof(double);
  // proj_trans_generic takes a size_t count; convert in pieces that fit an int
  // for older ABIs' sake.
  int64_t done = 0;
  while (done < count) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
    double *x = points + 2 * done;
    proj_trans_generic(operation, forward ? PJ_FWD : PJ_INV, x, stride, n, x + 1, stride, n, nullptr, 0, 0, nullptr, 0,
                       0);
    done += static_cast<int64_t>(n);
  }
  return true;
}

}  // namespace pe
