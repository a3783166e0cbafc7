// The CRS factory's codes: the process-wide transient and derived code
// tables with their counter, the standard code cache, and resolving codes
// to CRS objects.
//
// One mutex guards the transient table, the derived table, the counter and
// the table's index: finding a code and issuing a new one happen under it
// at once, so equal records get one code and the counter has no gaps. CRS
// objects are built outside it (their constructors ask for codes).
//
// The index. A search returns the first entry in code order whose records
// equal the given ones (kprj_ProParametersEqual). Parameters of a native
// projection only equal parameters of the same projection number; where the
// projection query table describes the projection, the first queried
// parameter must also agree within its tolerance. The index files entries
// by number and by that parameter's value, so a search compares only
// entries that can match, in code order: the answer is the one a scan of
// the whole table gives.
#include <meridane/CRSFactory.h>

#include <meridane/AuthorityCodeFactory.h>
#include <meridane/CatalogueEntries.h>
#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/DerivedLocalCRS.h>
#include <meridane/ProjectionLibrary.h>

#include "CRSFactoryInternal.h"

#include <KerrException.h>
#include <SingletonDataHolder.h>
#include <kcvt.h>
#include <kint.h>
#include <kprj/kprj_records.h>
#include <kprj/kprj_tables.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kprj {

namespace {

const char kSource[] = "CRSFactory";
const char16_t kRoot[] = u"VISTERA/Predefined/Coordinate Reference Systems/2D";
const char16_t kDerivedRoot[] = u"VISTERA/Predefined/Coordinate Reference Systems/2D/Derived";
const char16_t kGeographicFolder[] = u"Geographic Coordinate Systems";
const char16_t kProjectedFolder[] = u"Projected Coordinate Systems";

const char16_t *KindFolder(const Kprj_ProParameters *parameters) {
  return parameters->proType != 0 || parameters->proNumber != 0 ? kProjectedFolder : kGeographicFolder;
}

// The copies a transient code stands for.
struct TransientRecord {
  Kprj_ProParameters *parameters = nullptr;
  Kprj_ElevationInfo *elevation = nullptr;
  TransientRecord() = default;
  TransientRecord(const TransientRecord &) = delete;
  TransientRecord &operator=(const TransientRecord &) = delete;
  ~TransientRecord() {
    kprj_ProParametersFree(&parameters);
    kprj_ElevationInfoFree(&elevation);
  }
};

using RecordPtr = boost::shared_ptr<const TransientRecord>;
using PairPtr = boost::shared_ptr<CRSFactory::_RotationOffetPair>;
using Code = const std::u16string *;  // a key of the transient table (stable while the entry lives)

// What the index reads of the records of one native projection number:
// the parameters the query table compares one by one, each with the
// tolerance within which two values may agree (none for numbers below 3
// or without a query: their comparison goes elsewhere).
struct KeyRule {
  std::vector<int32_t> indexes;
  std::vector<double> windows;
};

// Entries of native records filed by projection number; within a number
// whose query compares parameters, each compared parameter keeps the
// entries sorted by their value. A search takes the parameter whose window
// around the given value holds the fewest entries, keeps those whose other
// compared values lie within their windows too, and adds the entries that
// could not be filed by value. Those are all the entries that can compare
// equal; they are returned in code order.
class TransientIndex {
 public:
  void add(Code code, const Kprj_ProParameters *parameters) {
    if (parameters->proType != KPRJ_INTERNAL) {
      m_others.insert(*code);
      return;
    }
    Bucket &bucket = m_buckets[parameters->proNumber];
    const KeyRule &rule = ruleOf(parameters->proNumber);
    std::vector<double> values;
    if (!valuesOf(rule, parameters, values)) {
      bucket.unkeyed.insert(*code);
      return;
    }
    if (bucket.sorted.size() != rule.indexes.size()) bucket.sorted.resize(rule.indexes.size());
    for (size_t k = 0; k < values.size(); ++k) {
      auto &column = bucket.sorted[k];
      column.insert(std::upper_bound(column.begin(), column.end(), Filed{values[k], code}, ByValue),
                    Filed{values[k], code});
    }
    bucket.values[code] = std::move(values);
  }

  void remove(Code code, const Kprj_ProParameters *parameters) {
    if (parameters->proType != KPRJ_INTERNAL) {
      m_others.erase(*code);
      return;
    }
    const auto found = m_buckets.find(parameters->proNumber);
    if (found == m_buckets.end()) return;
    Bucket &bucket = found->second;
    const auto filed = bucket.values.find(code);
    if (filed == bucket.values.end()) {
      bucket.unkeyed.erase(*code);
      return;
    }
    for (size_t k = 0; k < filed->second.size(); ++k) {
      auto &column = bucket.sorted[k];
      auto it = std::lower_bound(column.begin(), column.end(), Filed{filed->second[k], nullptr}, ByValue);
      while (it != column.end() && it->code != code) ++it;
      if (it != column.end()) column.erase(it);
    }
    bucket.values.erase(filed);
  }

  void clear() {
    m_buckets.clear();
    m_others.clear();
  }

  // The codes of the entries that can equal the parameters, in code order;
  // all is set when the index cannot narrow the search (every entry).
  std::vector<std::u16string> candidates(const Kprj_ProParameters *parameters, bool &all) {
    std::vector<std::u16string> out;
    all = parameters->proType != KPRJ_INTERNAL;  // outside projections compare by values with anything
    if (all) return out;
    const auto found = m_buckets.find(parameters->proNumber);
    if (found == m_buckets.end()) return out;
    Bucket &bucket = found->second;
    const KeyRule &rule = ruleOf(parameters->proNumber);
    std::vector<double> values;
    if (!valuesOf(rule, parameters, values) || bucket.sorted.empty()) {
      for (const auto &entry : bucket.values) out.push_back(*entry.first);
    } else {
      // The narrowest window.
      size_t best = 0;
      std::pair<Column::const_iterator, Column::const_iterator> range;
      for (size_t k = 0; k < values.size(); ++k) {
        const Column &column = bucket.sorted[k];
        const auto from =
            std::lower_bound(column.begin(), column.end(), Filed{values[k] - rule.windows[k], nullptr}, ByValue);
        const auto to = std::upper_bound(from, column.end(), Filed{values[k] + rule.windows[k], nullptr}, ByValue);
        if (k == 0 || to - from < range.second - range.first) {
          best = k;
          range = {from, to};
        }
      }
      for (auto it = range.first; it != range.second; ++it) {
        const std::vector<double> &stored = bucket.values.at(it->code);
        bool within = true;
        for (size_t k = 0; within && k < values.size(); ++k)
          within = k == best || std::fabs(values[k] - stored[k]) <= rule.windows[k];
        if (within) out.push_back(*it->code);
      }
    }
    out.insert(out.end(), bucket.unkeyed.begin(), bucket.unkeyed.end());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  struct Filed {
    double value;
    Code code;
  };
  static bool ByValue(const Filed &a, const Filed &b) { return a.value < b.value; }
  using Column = std::vector<Filed>;
  struct Bucket {
    std::vector<Column> sorted;                  // one column per compared parameter
    std::map<Code, std::vector<double>> values;  // the compared values of each filed entry
    std::set<std::u16string> unkeyed;
  };

  const KeyRule &ruleOf(int32_t number) {
    const auto known = m_rules.find(number);
    if (known != m_rules.end()) return known->second;
    KeyRule rule;
    if (number >= 3) {
      Kprj_ProParameters probe{};
      probe.proType = KPRJ_INTERNAL;
      probe.proNumber = number;
      Kerr_ErrorReport *err = nullptr;
      const Kprj_Query *query = kprj_QueryByExample(kint_GetInit(), &probe, &err);
      kerr_DeleteErrorReportEx(&err);
      for (const Kprj_QueryEntry *e = query ? query->parameters : nullptr; e; e = e->next) {
        // The comparison's own tolerance. Types it does not compare
        // (negative) and types outside the table (NaN: such parameters
        // never agree) file nothing; the comparison decides those.
        const double tolerance = kprj::QueryTolerance(e->type);
        if (!(tolerance >= 0.0) || e->index < 0) continue;
        rule.indexes.push_back(e->index);
        rule.windows.push_back(2.0 * tolerance);  // wider than the comparison's, for rounding
      }
    }
    return m_rules.emplace(number, rule).first->second;
  }

  static bool valuesOf(const KeyRule &rule, const Kprj_ProParameters *parameters, std::vector<double> &values) {
    if (rule.indexes.empty() || !parameters->proParams.data) return false;
    for (int32_t index : rule.indexes) {
      if (index >= parameters->proParams.count) return false;
      const double value = parameters->proParams.data[index];
      if (std::isnan(value)) return false;
      values.push_back(value);
    }
    return true;
  }

  std::map<int32_t, Bucket> m_buckets;
  std::set<std::u16string> m_others;
  std::map<int32_t, KeyRule> m_rules;
};

struct CodeTables {
  std::mutex mutex;
  std::map<std::u16string, RecordPtr> transient;
  std::map<std::u16string, PairPtr> derived;
  long counter = 255;
  TransientIndex index;
};

// Kept for the whole process, never destroyed: codes handed out resolve
// until the end, also in exit handlers that run after the static objects'
// destructors (the instance can be made again there).
CodeTables &Tables() {
  static CodeTables *tables = new CodeTables;
  return *tables;
}

// The standard code cache: process-wide, behind the toolkit's holder and
// its mutex.
using StandardCache = std::map<std::u16string, std::u16string>;
using CacheHolder = ostra::Basalt::SingletonDataHolder<StandardCache, ostra::Basalt::SimpleInitPolicy>;
CacheHolder::Slot g_cacheSlot;

CacheHolder &Cache() {
  return CacheHolder::Instance(g_cacheSlot, [] { return new StandardCache; });
}

bool SameMatrix(const ICRSFactory::MatrixPtr &a, const ICRSFactory::MatrixPtr &b) {
  if (!a || !b) return !a && !b;
  if (a->getNumRows() != b->getNumRows() || a->getNumColumns() != b->getNumColumns()) return false;
  for (int r = 0; r < a->getNumRows(); ++r)
    for (int c = 0; c < a->getNumColumns(); ++c)
      if (!(a->getElement(r, c) == b->getElement(r, c))) return false;
  return true;
}

bool ParametersEqual(const Kprj_ProParameters *given, const Kprj_ProParameters *stored) {
  Kerr_ErrorReport *err = nullptr;
  const int32_t equal = kprj_ProParametersEqual(given, stored, &err);
  kerr_DeleteErrorReportEx(&err);  // a comparison that fails counts as unequal
  return equal == 1;
}

bool ElevationsAgree(const Kprj_ElevationInfo *given, const Kprj_ElevationInfo *stored) {
  if (!given || !stored) return !given && !stored;
  Kerr_ErrorReport *err = nullptr;
  const int32_t equal = kprj_ElevationInfosEqual(given, stored, &err);
  kerr_DeleteErrorReportEx(&err);
  return equal == 1;
}

// The first matching code, under the tables' lock. A plain search (no
// matrices) takes only plain codes; a derived search only derived codes
// whose matrices equal the given ones.
std::u16string FindLocked(CodeTables &t, const Kprj_ElevationInfo *elevation, const ICRSFactory::MatrixPtr &rotation,
                          const ICRSFactory::MatrixPtr &offset, const Kprj_ProParameters *parameters,
                          const std::u16string &units) {
  const bool derivedSearch = rotation || offset;
  auto matches = [&](const std::u16string &code, const TransientRecord &record) {
    if (!ParametersEqual(parameters, record.parameters)) return false;
    if (!ElevationsAgree(elevation, record.elevation)) return false;
    if (!units.empty() && datumline::AuthorityCode(code).baseSelf() != units) return false;
    const auto derived = t.derived.find(code);
    if (!derivedSearch) return derived == t.derived.end();
    return derived != t.derived.end() && SameMatrix(derived->second->rotation, rotation) &&
           SameMatrix(derived->second->offset, offset);
  };
  bool all = false;
  const std::vector<std::u16string> candidates = t.index.candidates(parameters, all);
  if (all) {
    for (const auto &entry : t.transient)
      if (matches(entry.first, *entry.second)) return entry.first;
    return {};
  }
  for (const auto &code : candidates) {
    const auto entry = t.transient.find(code);
    if (entry != t.transient.end() && matches(entry->first, *entry->second)) return code;
  }
  return {};
}

void InsertLocked(CodeTables &t, const Kprj_ProParameters *parameters, const std::u16string &code,
                  const Kprj_ElevationInfo *elevation) {
  KerrException frame(kSource, "CRSFactory::insertTransientCode");
  boost::shared_ptr<TransientRecord> record(new TransientRecord);
  record->parameters = kprj_ProParametersCreate(frame);
  if (!record->parameters) frame.Throw(1112, "kprj_ProParametersCreate failed");
  frame.Check(1112);
  kprj_ProParametersCopy(parameters, record->parameters, frame);
  frame.Check(1115);
  if (elevation) {
    record->elevation = kprj_ElevationInfoCreate(frame);
    if (!record->elevation) frame.Throw(1120, "kprj_ElevationInfoCreate failed");
    frame.Check(1120);
    kprj_ElevationInfoCopy(elevation, record->elevation, frame);
    frame.Check(1123);
  }
  const auto found = t.transient.find(code);
  if (found != t.transient.end()) {
    t.index.remove(&found->first, found->second->parameters);
    found->second = record;
    t.index.add(&found->first, record->parameters);
  } else {
    const auto added = t.transient.emplace(code, record).first;
    t.index.add(&added->first, record->parameters);
  }
}

// The next code below the base, with the units as a last component; the
// counter moves on only when the caller has stored the code (commit).
std::u16string NextCode(const CodeTables &t, const datumline::AuthorityCode &base, const std::u16string &units) {
  std::basic_ostringstream<char16_t> number;
  const std::string digits = std::to_string(t.counter);
  number << std::u16string(digits.begin(), digits.end());
  datumline::AuthorityCode code = base.fullChild(number.str());
  if (!units.empty()) code = code.fullChild(units);
  return code;
}

// The decimal number at the start of a text, as strtol reads it.
long LeadingNumber(const std::u16string &text) {
  std::string narrow;
  for (char16_t c : text) {
    if (c > 0x7f) break;
    narrow.push_back(static_cast<char>(c));
  }
  return std::strtol(narrow.c_str(), nullptr, 10);
}

}  // namespace

// ---- Transient codes ----

std::u16string CRSFactory::findTransientCode(const Kprj_ElevationInfo *elevation, const MatrixPtr &rotation,
                                             const MatrixPtr &offset, const Kprj_ProParameters *parameters,
                                             const std::u16string &units) {
  if (!parameters) return {};
  if (static_cast<bool>(rotation) != static_cast<bool>(offset))
    throw std::runtime_error("Rotation and offset are both required");
  KerrException frame(kSource, "CRSFactory::findTransientCode");
  CodeTables &t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  return FindLocked(t, elevation, rotation, offset, parameters, units);
}

void CRSFactory::insertTransientCode(const Kprj_ProParameters *parameters, const std::u16string &code,
                                     const Kprj_ElevationInfo *elevation) {
  CodeTables &t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  InsertLocked(t, parameters, code, elevation);
}

std::u16string CRSFactory::getTransientCode(const Kprj_MapProjectionEx *projection, std::u16string units,
                                            const Kprj_ElevationInfo *elevation, std::u16string authority) {
  populate();
  CodeTables &t = Tables();
  if (!projection && units.empty() && !elevation && authority == u"flush") {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.transient.clear();
    t.index.clear();
    return {};
  }
  const Kprj_ProParameters *parameters = detail::NativeParameters(projection);
  if (!parameters) return {};
  KerrException frame(kSource, "CRSFactory::getTransientCode");
  std::lock_guard<std::mutex> lock(t.mutex);
  std::u16string code = FindLocked(t, elevation, MatrixPtr(), MatrixPtr(), parameters, units);
  if (!code.empty()) return code;
  code = NextCode(t, datumline::AuthorityCode(kRoot).fullChild(KindFolder(parameters)), units);
  InsertLocked(t, parameters, code, elevation);
  ++t.counter;
  return code;
}

std::u16string CRSFactory::getTransientCode(const Kprj_MapProjectionEx *projection, std::u16string units,
                                            const Kprj_ElevationInfo *elevation, std::u16string authority,
                                            const MatrixPtr &rotation, const MatrixPtr &offset) {
  if (!rotation && !offset) {
    ICRSFactory &self = *this;
    return self.getTransientCode(projection, std::move(units), elevation, std::move(authority));
  }
  if (!rotation || !offset) throw std::runtime_error("Rotation and offset are both required");
  populate();
  const Kprj_ProParameters *parameters = detail::NativeParameters(projection);
  if (!parameters) return {};
  KerrException frame(kSource, "CRSFactory::getTransientCode");
  CodeTables &t = Tables();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    std::u16string code = FindLocked(t, elevation, rotation, offset, parameters, units);
    if (!code.empty()) return code;
  }
  // The matrices are the caller's objects: they are copied outside the lock.
  PairPtr pair(new _RotationOffetPair{rotation->clone(), offset->clone()}, RotationOffsetPairDeleter());
  std::lock_guard<std::mutex> lock(t.mutex);
  std::u16string code = FindLocked(t, elevation, rotation, offset, parameters, units);
  if (!code.empty()) return code;  // another thread issued it meanwhile
  code = NextCode(t, datumline::AuthorityCode(kDerivedRoot), units);
  t.derived[code] = pair;
  try {
    InsertLocked(t, parameters, code, elevation);
  } catch (...) {
    t.derived.erase(code);
    throw;
  }
  ++t.counter;
  return code;
}

std::u16string CRSFactory::getCode(ProjectionHolder &projection, std::u16string units, ElevationHolder &elevation,
                                   std::u16string category, std::u16string name) {
  if (!category.empty() && !name.empty()) {
    datumline::AuthorityCode code;
    if (projection) {
      const Kprj_ProParameters *parameters = detail::NativeParameters(projection);
      // A projection without native parameters (the outside engine's) is
      // filed as projected.
      code = datumline::AuthorityCode(kRoot).fullChild(parameters ? KindFolder(parameters) : kProjectedFolder);
    }
    return code.fullChild(category).fullChild(name);
  }
  ICRSFactory &self = *this;
  return datumline::AuthorityCode(self.getTransientCode(projection.GetData(), units, elevation.GetData(), u"KPRJ"));
}

std::u16string CRSFactory::getCode(Kprj_MapProjectionEx *projection, std::u16string units,
                                   Kprj_ElevationInfo *elevation, std::u16string category, std::u16string name) {
  // Holders that lend the records and give them back.
  ProjectionHolder lentProjection(projection);
  ElevationHolder lentElevation(elevation);
  struct GiveBack {
    ProjectionHolder &p;
    ElevationHolder &e;
    ~GiveBack() {
      p.Release();
      e.Release();
    }
  } giveBack{lentProjection, lentElevation};
  ICRSFactory &self = *this;
  return self.getCode(lentProjection, std::move(units), lentElevation, std::move(category), std::move(name));
}

// ---- Standard codes ----

std::u16string CRSFactory::findStandardCode(const std::u16string &code) {
  {
    CacheHolder::Access cache(Cache());
    const auto cached = cache->find(code);
    if (cached != cache->end()) return cached->second;
  }
  RecordPtr record;
  {
    CodeTables &t = Tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto found = t.transient.find(code);
    if (found == t.transient.end()) return {};
    record = found->second;
  }
  std::u16string answer;
  if (!record->elevation) {
    KerrException frame(kSource, "kprj::CRSFactory::findStandardCode");
    const std::u16string last = datumline::AuthorityCode(code).baseSelf();
    const KprjString defaults = GetDefaultUnits(record->parameters);
    // A code without units component (its last component is the number)
    // stands for the default units.
    const bool numbered = LeadingNumber(last) >= 1;
    const std::u16string units = numbered ? std::u16string(defaults.c_str()) : last;
    bool same = numbered;
    if (!numbered) {
      same = kcvt_UnitsCompareByName(units.c_str(), defaults.c_str(), frame) == 1;
      frame.Check(984);
    }
    std::vector<std::pair<std::u16string, boost::shared_ptr<ProjectionLibrary>>> libraries;
    {
      std::lock_guard<std::recursive_mutex> lock(m_catalogueMutex);
      libraries.assign(m_libraries.begin(), m_libraries.end());
    }
    for (const auto &[title, library] : libraries) {
      std::u16string item;
      if (same) item = library->findItemName(record->parameters, nullptr);
      if (item.empty()) item = library->findItemName(record->parameters, units.c_str());
      if (item.empty()) continue;
      answer =
          datumline::AuthorityCode(kRoot).fullChild(KindFolder(record->parameters)).fullChild(title).fullChild(item);
      break;
    }
  }
  CacheHolder::Access cache(Cache());
  (*cache)[code] = answer;
  return answer;
}

// ---- Resolving codes ----

boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> CRSFactory::createCoordinateReferenceSystem(
    const std::u16string &code) const {
  populate();
  detail::EnsureInstance();
  RecordPtr record;
  PairPtr pair;
  {
    CodeTables &t = Tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto found = t.transient.find(code);
    if (found != t.transient.end()) {
      record = found->second;
      const auto derived = t.derived.find(code);
      if (derived != t.derived.end()) pair = derived->second;
    }
  }
  if (!record) {
    AuthorityCodeFactory catalogue(u"VISTERA/Predefined");
    const boost::shared_ptr<MapEntryCreationFormula> formula = catalogue.getCreationFormula(code);
    if (!formula) throw std::runtime_error("Failed to recognize Authority Code");
    const auto *part = dynamic_cast<const CRSAbsPart *>(formula.get());
    if (!part) throw std::runtime_error("Authority Code is not for a Coordinate Reference System");
    CRSPtr crs = detail::ServedOrRefused([part] { return part->create(); });
    if (!boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(crs)) return {};
    return crs;
  }
  KerrException frame(kSource, "CRSFactory::createCoordinateReferenceSystem");
  ProjectionHolder projection(kprj_ProjectionInit(kint_GetInit(), record->parameters, frame));
  frame.Check(__LINE__);
  ElevationHolder elevation;
  if (record->elevation) {
    elevation = kprj_ElevationInfoCopy(record->elevation, nullptr, frame);
    frame.Check(__LINE__);
  }
  const std::u16string last = datumline::AuthorityCode(code).baseSelf();
  KtxtTextU units(LeadingNumber(last) >= 1 ? static_cast<const char16_t *>(GetDefaultUnits(record->parameters).c_str())
                                           : last.c_str());
  CRSPtr crs = detail::BuildCRS(projection, units, elevation);
  if (pair) return CRSPtr(new DerivedLocalCRS(crs, pair->rotation, pair->offset));
  return crs;
}

}  // namespace kprj
