// Comparing projection parameter records: through the projection query
// table where it describes the projection, else through the projection's
// own parameters-equal function, else value by value.
#include "kprj/kprj_projection.h"
#include "kprj_report.h"
#include "tables/kprj_startup.h"

#include <cmath>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// Allowed absolute difference per query data type; negative: not compared
// (spheroids); NaN: the parameters never agree.
double Tolerance(int32_t type) {
  switch (type) {
    case KPRJ_QUERY_SPHEROID:
    case KPRJ_QUERY_SPHEROID_BY_NAME: return -1.0;
    case KPRJ_QUERY_UTMZONE:
    case KPRJ_QUERY_SPZONE:
    case KPRJ_QUERY_NADCODE:
    case KPRJ_QUERY_CONDITION:
    // These hold whole numbers stored as doubles, so 17 and 17.05 agree while 17 and 18 do not.
    case KPRJ_QUERY_INTEGER: return 0.1;
    case KPRJ_QUERY_NUMBER: return 1e-10;
    case KPRJ_QUERY_ANGLE: return 1e-12;
    case KPRJ_QUERY_DISTANCE: return 1e-4;
    default: return std::nan("");
  }
}

// Declared ahead because the two functions call each other: a condition entry carries lists of
// further entries.
bool EntryPasses(const Kprj_QueryEntry *e, const Kprj_ProParameters *a, const Kprj_ProParameters *b);

bool EntriesPass(const Kprj_QueryEntry *list, const Kprj_ProParameters *a, const Kprj_ProParameters *b) {
  // An empty list passes; otherwise the first entry that fails settles the result.
  for (const Kprj_QueryEntry *e = list; e; e = e->next)
    if (!EntryPasses(e, a, b)) return false;
  return true;
}

bool EntryPasses(const Kprj_QueryEntry *e, const Kprj_ProParameters *a, const Kprj_ProParameters *b) {
  // Both records must reach the entry's position. This comes before the type is looked at, so even
  // a spheroid entry fails when its index is out of range.
  if (e->index >= a->proParams.count || e->index >= b->proParams.count || e->index < 0) return false;
  const double tolerance = Tolerance(e->type);
  if (tolerance < 0.0) return true;
  const double va = a->proParams.data[e->index], vb = b->proParams.data[e->index];
  // Written as a negated <= on purpose: a comparison with NaN is false, so an unknown type or a
  // NaN value ends as a difference. Turned into a plain >, it would let both pass.
  if (!(std::fabs(va - vb) <= tolerance)) return false;
  // The value of a condition selects which further entries count. With a value of 2, the list
  // filed under 2 must pass and the one under 1 is ignored; a value without any list passes as it
  // is.
  if (e->type == KPRJ_QUERY_CONDITION)
    for (const Kprj_CondQueryEntry *c = e->conditions; c; c = c->next)
      if (std::fabs(c->value - va) < 0.001 && !EntriesPass(c->entries, a, b)) return false;
  return true;
}

// A missing program name matches nothing, not even another missing one.
bool SameText(const Ktxt_TChar *a, const Kprj_CharStr &b) {
  if (!a) return false;
  if (a == b.data) return true;
  return b.data && ktxt_Text_strcmp(a, b.data) == 0;
}

}  // namespace

extern "C" Kprj_Query *kprj_QueryByExample(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                           Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Kprj_InitData *data = context ? kprj_startup::Load(context, nullptr) : nullptr;
  if (!data)
    return Fail(err, KTXT_T("kprj_QueryByExample"), 4238, nullptr,
                KTXT_T("Unable to retrieve or initialize projection package data.")),
           nullptr;
  // NULL without an error, just as when no table entry fits, so callers have to look at err to
  // tell a failure from an unknown projection. A query that is found stays part of the table and
  // must not be freed.
  if (!parameters) return nullptr;
  for (Kprj_Query *q = data->queryTable; q; q = q->next) {
    if (q->type != parameters->proType) continue;
    if (q->type == KPRJ_INTERNAL && q->u.number == parameters->proNumber) return q;
    if (q->type == KPRJ_EXTERNAL && SameText(q->u.program, parameters->proExeName)) return q;
  }
  return nullptr;
}

extern "C" int32_t kprj_ProParametersEqualWithProjection(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                         int32_t undefinedMatches, const Kprj_MapProjection *record,
                                                         Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersEqualWithProjection");
  if (err) *err = nullptr;
  if (!a) return b ? 0 : 1;
  if (!b) return 0;
  Slot sub;
  bool same = false;
  if (a->proType == KPRJ_INTERNAL && b->proType == KPRJ_INTERNAL) {
    same = a->proNumber == b->proNumber;
  } else if (a->proType == KPRJ_EXTERNAL && b->proType == KPRJ_EXTERNAL) {
    same = kprj_CharStrsEqual(&a->proExeName, &b->proExeName, sub.slot()) != 0;
    if (sub) return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_CharStrsEqual for proExeName")), 0;
  }
  const Kprj_Query *query = nullptr;
  // Internal numbers below 3 are not looked up, so they go on to the projection's own function or
  // the plain value comparison.
  if (same && (a->proType == KPRJ_EXTERNAL || a->proNumber >= 3)) {
    query = kprj_QueryByExample(kint_GetInit(), a, sub.slot());
    if (sub) return Fail(err, fn, 5, sub.release(), KTXT_T("Error returned from kprj_QueryByExample")), 0;
  }
  if (same && !query && record && record->proParametersEqual) {
    if (undefinedMatches == 1) {
      // A positive answer is taken without looking at the error; an error is reported only when
      // the answer is unequal.
      if (record->proParametersEqual(a, b, sub.slot())) return 1;
      if (sub) Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from proParametersEqual"));
      return 0;
    }
    if (record->proParametersEqual2) {
      const int32_t equal = record->proParametersEqual2(a, b, undefinedMatches, sub.slot());
      if (sub) return Fail(err, fn, 4549, sub.release(), nullptr), 0;
      return equal ? 1 : 0;
    }
    // This function has no argument for undefinedMatches, so after a match the spheroids are
    // compared once more with the flag.
    const int32_t equal = record->proParametersEqual(a, b, sub.slot());
    if (equal) {
      if (sub) return Fail(err, fn, 4557, sub.release(), nullptr), 0;
      const int32_t spheroids = kprj_SpheroidsEqual2(a->proSpheroid, b->proSpheroid, undefinedMatches, sub.slot());
      if (sub) return Fail(err, fn, 4561, sub.release(), nullptr), 0;
      return spheroids ? 1 : 0;
    }
    if (sub) Fail(err, fn, 4566, sub.release(), nullptr);
    return 0;
  }
  // The value step.
  if (!same && a->proType == KPRJ_INTERNAL) return 0;
  // With a query only the listed positions count and each has its own tolerance; without one the
  // whole arrays are compared.
  if (query) {
    if (!EntriesPass(query->parameters, a, b)) return 0;
  } else if (!kprj_DblArraysEqual(&a->proParams, &b->proParams, nullptr)) {
    return 0;
  }
  // Needed in both cases, because EntryPasses lets spheroid entries through uncompared.
  if (!kprj_SpheroidsEqual(a->proSpheroid, b->proSpheroid, nullptr)) return 0;
  // Zone 0 acts as not given: 0 and 17 agree, 17 and 18 do not.
  if (a->proZone != 0 && b->proZone != 0 && a->proZone != b->proZone) return 0;
  return 1;
}

// A result of 0 can mean different or failed; only err tells which. Two NULL records are equal,
// and a single NULL is a difference without an error.
extern "C" int32_t kprj_ProParametersEqual2(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                            int32_t undefinedMatches, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersEqual2");
  if (err) *err = nullptr;
  if (!a && !b) return 1;
  if (!a || !b) return 0;
  Slot sub;
  Kprj_MapProjection *record = nullptr;
  // An outside projection has no parameters-equal function, so no program
  // is started and no library loaded just to compare: only values count.
  if (a->proType != KPRJ_EXTERNAL) {
    KINT_INITTOOLKITDATA *context = kint_GetInit();
    // The record is built from a alone; b is only compared against it.
    record = kprj_ProjectionPre842Init(context, a, sub.slot());
    if (!record || !kprj_startup::Load(context, nullptr)) {
      kprj_ProjectionPre842Free(&record);
      return Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kprj_ProjectionInit")), 0;
    }
  }
  const int32_t equal = kprj_ProParametersEqualWithProjection(a, b, undefinedMatches, record, sub.slot());
  // Freed before the error is examined, so both ways out leave no record behind.
  kprj_ProjectionPre842Free(&record);
  if (sub)
    return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_ProParametersEqualWithProjection")), 0;
  return equal;
}

// The plain form fixes undefinedMatches at 1 and passes an error on together with the result.
extern "C" int32_t kprj_ProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                           Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  const int32_t equal = kprj_ProParametersEqual2(a, b, 1, sub.slot());
  if (sub) Fail(err, KTXT_T("kprj_ProParametersEqual"), 4393, sub.release(), nullptr);
  return equal;
}
