// State Plane (number 2): a zone of the State Plane zone table standing for
// a Transverse Mercator, Lambert conformal conic, polyconic or oblique
// Mercator projection. The zone's values (GCTP form: axes, then angles in
// packed degrees-minutes-seconds) become the parameters of that projection;
// the record converts as it does and compares as State Plane.
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_math.h"
#include "kprj/kprj_nativeprojections.h"
#include "kprj/kprj_tables.h"
#include "kprj_report.h"

#include "KerrException.h"
#include "kint.h"

#include <cfenv>
#include <cstdio>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

using Initialiser = Kprj_MapProjection *(*)(KINT_INITTOOLKITDATA *, const Kprj_ProParameters *, Kerr_ErrorReport **);

constexpr int32_t kDerivedCount = 15;
constexpr int32_t kZoneValueCount = 9;

// One zone projection kind: the projection it stands for (also the code of
// the packed-angle conversion), its query table name, which derived entry
// takes which zone value, and the lines under which the details report
// the record's creation and the conversion.
struct ZoneKind {
  int32_t number;
  const Ktxt_TChar *queryName;
  Initialiser init;
  struct Take {
    int32_t entry, value;
  } takes[6];
  int32_t takeCount;
  bool azimuthForm;  // entry 12 = 1: the oblique Mercator's azimuth form
  long createLine, convertLine;
};

const ZoneKind kKinds[] = {
    {9,
     KTXT_T("Transverse Mercator"),
     &kprj_TransverseMercatorInit,
     {{2, 3}, {4, 2}, {5, 6}, {6, 7}, {7, 8}},
     5,
     false,
     532,
     547},
    {4,
     KTXT_T("Lambert Conformal Conic"),
     &kprj_LambertConformalConicInit,
     {{2, 5}, {3, 4}, {4, 2}, {5, 6}, {6, 7}, {7, 8}},
     6,
     false,
     553,
     570},
    {7, KTXT_T("Polyconic"), &kprj_PolyconicInit, {{4, 2}, {5, 3}, {6, 4}, {7, 5}}, 4, false, 576, 589},
    {20,
     KTXT_T("Oblique Mercator (Hotine)"),
     &kprj_ObliqueMercatorInit,
     {{2, 3}, {3, 5}, {4, 2}, {5, 6}, {6, 7}, {7, 8}},
     6,
     true,
     595,
     613},
};

// The kind of a zone entry (projection kind 1 to 4), or null.
const ZoneKind *KindOf(const Kprj_SPTableEntry &entry) {
  const int32_t kind = entry.proNumber;
  return kind >= KPRJ_SP_TRANSVERSE_MERCATOR && kind <= KPRJ_SP_OBLIQUE_MERCATOR ? &kKinds[kind - 1] : nullptr;
}

// The zone table code of a datum code: 2 (NAD83) for 2, 3 and 4, else 1.
int32_t TableCode(int32_t datumCode) {
  return datumCode == 2 || datumCode == 3 || datumCode == 4 ? KPRJ_NAD83 : KPRJ_NAD27;
}

// Fills a 15-entry array (all other entries 0) from the zone's values and
// converts its angles to radians in place.
void FillDerived(const ZoneKind &kind, const Kprj_SPTableEntry &entry, Kprj_DblArray &derived, Kerr_ErrorReport **err) {
  for (int32_t i = 0; i < derived.count; ++i) derived.data[i] = 0.0;
  for (int32_t t = 0; t < kind.takeCount; ++t)
    derived.data[kind.takes[t].entry] = entry.params.data[kind.takes[t].value];
  if (kind.azimuthForm) derived.data[12] = 1.0;
  kprj_GCTPProParams2Radians(kind.number, &derived, &derived, 0, err);
}

constexpr const Ktxt_TChar *kUnknownKind = KTXT_T("Unknown State Plane projection kind %ld");

}  // namespace

extern "C" int32_t kprj_NADCodeGet(const Kprj_ProParameters *parameters) {
  return TableCode(StatePlaneNadCode(parameters));
}

extern "C" Kprj_MapProjection *kprj_StatePlaneInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                   Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_StatePlaneInit");
  if (err) *err = nullptr;
  // As everywhere in the native frame, a record without a spheroid cannot
  // be built on.
  if (!parameters || !parameters->proSpheroid)
    return Fail(err, fn, 1, nullptr, KTXT_T("Invalid projection parameters")), nullptr;
  if (parameters->proParams.count < 1)
    return Fail(err, fn, 2, nullptr, KTXT_T("Insufficient projection parameters")), nullptr;
  Slot sub;
  const Kprj_SPTableEntry *entry =
      kprj_SPEntryByZoneNumber(context, parameters->proZone, kprj_NADCodeGet(parameters), sub.slot());
  if (!entry) return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_SPEntryByZoneNumber")), nullptr;
  if (entry->params.count < kZoneValueCount || !entry->params.data)
    return Fail(err, fn, 4, nullptr, KTXT_T("Insufficient parameters in spEntry")), nullptr;

  Kprj_ProParameters *work = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!work) return Fail(err, fn, 5, sub.release(), KTXT_T("Error returned from kprj_ProParametersCopy")), nullptr;
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_MapProjection * {
    kprj_ProParametersFree(&work);
    Fail(err, fn, number, sub.release(), message);
    return nullptr;
  };
  kprj_DblArrayCreate(kDerivedCount, &work->proParams, sub.slot());
  if (sub || work->proParams.count != kDerivedCount)
    return failed(6, KTXT_T("Error returned from kprj_DblArrayCreate"));

  // The zone's own axes; eSquared above 1 is read as the semi-minor axis.
  const double *d = entry->params.data;
  work->proSpheroid->a = d[0];
  work->proSpheroid->b = d[1];
  work->proSpheroid->eSquared = d[1];

  constexpr const Ktxt_TChar *initFailed = KTXT_T("Error returned from called projection initialization");
  const ZoneKind *kind = KindOf(*entry);
  if (!kind) {
    Fail(sub.slot(), fn, 7, nullptr, kUnknownKind, static_cast<long>(entry->proNumber));
    return failed(7, initFailed);
  }
  FillDerived(*kind, *entry, work->proParams, sub.slot());
  if (sub) return failed(7, initFailed);
  Kprj_MapProjection *record = kind->init(context, work, sub.slot());
  if (!record) return failed(7, initFailed);

  // The record keeps the caller's State Plane parameters, compared by the
  // State Plane rule; it converts with the zone's projection.
  kprj_ProParametersFree(&record->proParameters);
  if (!kprj_ProParametersCopy(parameters, work, sub.slot()) || sub) {
    kprj_ProjectionPre842Free(&record);
    return failed(8, KTXT_T("Error returned from kprj_ProParametersCopy"));
  }
  record->proParameters = work;
  record->proParametersEqual = &kprj_StatePlaneProParametersEqual;
  return record;
}

extern "C" int32_t kprj_StatePlaneProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                     Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_StatePlaneProParametersEqual");
  if (err) *err = nullptr;
  if (!a || !b) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid input parmArray")), 0;
  if (a->proType != KPRJ_INTERNAL || b->proType != KPRJ_INTERNAL || a->proNumber != 2 || b->proNumber != 2) return 0;
  if (a->proParams.count < 1 || b->proParams.count < 1)
    return Fail(err, fn, 2, nullptr, KTXT_T("Too few parameters in input parmArray")), 0;
  // The datum codes themselves, not the tables they select: 2 and 3 differ.
  const int32_t codeA = StatePlaneNadCode(a), codeB = StatePlaneNadCode(b);
  if (codeA != codeB) return 0;
  KINT_INITTOOLKITDATA *context = kint_GetInit();
  Slot sub;
  const Kprj_SPTableEntry *zoneA = kprj_SPEntryByZoneNumber(context, a->proZone, TableCode(codeA), sub.slot());
  if (!zoneA)
    return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_SPEntryByZoneNumber for parmArray1")), 0;
  const Kprj_SPTableEntry *zoneB = kprj_SPEntryByZoneNumber(context, b->proZone, TableCode(codeB), sub.slot());
  if (!zoneB)
    return Fail(err, fn, 4, sub.release(), KTXT_T("Error returned from kprj_SPEntryByZoneNumber for parmArray2")), 0;
  // A zone number and the alternative code of the same zone are one zone;
  // the spheroids are not compared.
  return zoneA == zoneB ? 1 : 0;
}

extern "C" Kprj_ProParameters *kprj_StatePlaneDetailsGet(KINT_INITTOOLKITDATA *context,
                                                         const Kprj_ProParameters *parameters, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("kprj_StatePlane", "kprj_StatePlaneDetailsGet");
  Kprj_ProParameters *result = nullptr;
  Kprj_DblArray derived{};
  try {
    if (!parameters) frame.Throw(499, "Invalid projection parameters");
    if (parameters->proParams.count < 1) frame.Throw(502, "Insufficient projection parameters");
    if (parameters->proNumber != 2) frame.Throw(505, "Expected a State Plane projection");
    const Kprj_SPTableEntry *entry =
        kprj_SPEntryByZoneNumber(context, parameters->proZone, kprj_NADCodeGet(parameters), frame);
    frame.Check(514);
    if (!entry) frame.Throw(514, "kprj_SPEntryByZoneNumber gave no zone");
    if (entry->params.count < kZoneValueCount || !entry->params.data)
      frame.Throw(518, "Insufficient parameters in spEntry");
    kprj_DblArrayCreate(kDerivedCount, &derived, frame);
    frame.Check(525);
    const ZoneKind *kind = KindOf(*entry);
    if (!kind) {
      char text[80];
      std::snprintf(text, sizeof text, "Unknown State Plane projection kind %ld", static_cast<long>(entry->proNumber));
      frame.Throw(616, text);
    }
    result = kprj_ProParametersCreateByName(kind->queryName, frame);
    frame.Check(kind->createLine);
    if (!result) frame.Throw(kind->createLine, "kprj_ProParametersCreateByName gave no record");
    FillDerived(*kind, *entry, derived, frame);
    frame.Check(kind->convertLine);
    kprj_DblArrayCopy(&derived, &result->proParams, 1, frame);
    frame.Check(619);
    // The details keep the caller's spheroid, not the zone's axes.
    kprj_SpheroidCopy(parameters->proSpheroid, result->proSpheroid, frame);
    frame.Check(623);
  } catch (...) {
    KerrBoundaryCatch(frame, 625);
  }
  kprj_DblArrayFree(&derived);
  if (!frame) return result;
  // The record built so far goes back with the report; the caller frees it.
  Kerr_ErrorReport *report = frame.Release();
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
  return result;
}
