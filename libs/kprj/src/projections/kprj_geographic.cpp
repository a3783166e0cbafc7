// Geographic projection (number 0): longitude and latitude as they are,
// shifted by the longitude of the prime meridian when the parameters carry
// an engine coordinate system on a meridian other than Greenwich; and the
// move of an engine geographic system to Greenwich.
#include "kprj/kprj_projection.h"
#include "kprj_report.h"

#include "kawp.h"
#include "kmsc.h"

#include <cmath>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

constexpr Kawp_Word kGreenwich = 8901;
constexpr size_t kEngineNameSize = 80;

bool HoldsText(const Kprj_CharStr &cs) { return cs.count > 1 || (cs.count == 1 && cs.data && cs.data[0] != 0); }

void FreeBlock(void *block) { kmsc_HeapFree(block); }

// The copy of the points, then the meridian's longitude added (sign +1) or
// taken off (sign -1).
void Shift(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err,
           const Ktxt_TChar *function, int32_t number, double sign) {
  if (err) *err = nullptr;
  if (count <= 0) return;
  // A copy into an array nobody receives would be lost: refuse it.
  if (!out) {
    Fail(err, function, number, nullptr, KTXT_T("kprj_PointsCopy failed"));
    return;
  }
  if (in != out || !in) {
    Slot sub;
    kprj_PointsCopy(in, out, count, sub.slot());
    if (sub) {
      Fail(err, function, number, sub.release(), KTXT_T("kprj_PointsCopy failed"));
      return;
    }
  }
  if (!block) return;
  const double shift = sign * *static_cast<const double *>(block);
  for (int32_t i = 0; i < count; ++i) out[i].x += shift;
}

}  // namespace

extern "C" void kprj_GEOGCSToGreenwich(intptr_t geogcs, intptr_t *greenwich, double *longitude,
                                       Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_GEOGCSToGreenwich");
  if (err) *err = nullptr;
  if (longitude) *longitude = 0.0;
  if (greenwich) *greenwich = 0;
  if (!geogcs || !greenwich || !longitude) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid input geographic coordinate system"));
    return;
  }
  const Kawp_Word primem = kawp_PE_pe_geogcs_primem(geogcs);
  if (kawp_PE_pe_factory_code(primem) == kGreenwich) return;
  const double meridian = kawp_PE_pe_primem_longitude(primem);
  Ktxt_TChar systemName[kEngineNameSize] = {};
  kawp_PE_pe_geogcs_name(geogcs, systemName);
  Ktxt_TChar name[kEngineNameSize] = {};
  const Ktxt_TChar *prefix = KTXT_T("PM_GREENWICH_");
  size_t n = 0;
  for (const Ktxt_TChar *s = prefix; *s && n < kEngineNameSize - 1; ++s) name[n++] = *s;
  for (const Ktxt_TChar *s = systemName; *s && n < kEngineNameSize - 1; ++s) name[n++] = *s;
  const Kawp_Word datum = kawp_PE_pe_datum_clone(kawp_PE_pe_geogcs_datum(geogcs));
  if (!datum) {
    Fail(err, fn, 2360, nullptr, KTXT_T("KAWP_FCLL_PE(pe_datum_clone) failed"));
    return;
  }
  const Kawp_Word unit = kawp_PE_pe_unit_clone(kawp_PE_pe_geogcs_unit(geogcs));
  if (!unit) {
    kawp_PE_pe_datum_del(datum);
    Fail(err, fn, 2363, nullptr, KTXT_T("KAWP_FCLL_PE(pe_unit_clone) failed"));
    return;
  }
  const Kawp_Word greenwichMeridian = kawp_PE_pe_factory_primem(kGreenwich);
  const Kawp_Word made = greenwichMeridian ? kawp_PE_pe_geogcs_new(name, datum, greenwichMeridian, unit) : 0;
  if (!made) {
    kawp_PE_pe_datum_del(datum);
    kawp_PE_pe_unit_del(unit);
    if (greenwichMeridian) kawp_PE_pe_primem_del(greenwichMeridian);
    Fail(err, fn, 2369, nullptr, KTXT_T("KAWP_FCLL_PE(pe_geogcs_new) failed"));
    return;
  }
  *greenwich = made;
  *longitude = meridian;
}

extern "C" Kprj_MapProjection *kprj_GeographicInit(KINT_INITTOOLKITDATA *, const Kprj_ProParameters *parameters,
                                                   Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_GeographicInit");
  if (err) *err = nullptr;
  if (!parameters || !parameters->proSpheroid)
    return Fail(err, fn, 1, nullptr, KTXT_T("Invalid projection parameters")), nullptr;
  Slot sub;
  Kprj_MapProjection *record = kprj_ProjectionCreate(sub.slot());
  if (!record) return Fail(err, fn, 127, sub.release(), KTXT_T("kprj_ProjectionCreate failed")), nullptr;
  auto fail = [&](int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *message) -> Kprj_MapProjection * {
    kprj_ProjectionPre842Free(&record);
    Fail(err, fn, number, cause, message);
    return nullptr;
  };
  record->proParameters = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!record->proParameters) return fail(132, sub.release(), KTXT_T("kprj_ProParametersCopy failed"));
  record->freeParameters = &FreeBlock;
  if (HoldsText(record->proParameters->proExeName)) {
    Ktxt_TChar *text = kprj_CharStrToString(&record->proParameters->proExeName);
    const Kawp_Word parsed = text ? kawp_PE_pe_coordsys_from_string(text) : 0;
    kmsc_HeapFree(text);
    // A text the engine rejects, or a system that is not geographic, has
    // no prime meridian to take.
    if (!parsed || !kawp_PE_pe_geogcs_p(parsed)) {
      if (parsed) kawp_PE_pe_coordsys_del(parsed);
      kprj_report::Fail(sub.slot(), KTXT_T("kprj_GeographicInit"), 166, nullptr,
                        KTXT_T("The engine does not give a geographic coordinate system for proExeName"));
      return fail(166, sub.release(), KTXT_T("kprj_GEOGCSToGreenwich failed"));
    }
    Kawp_Word greenwich = 0;
    double meridian = 0.0;
    kprj_GEOGCSToGreenwich(parsed, &greenwich, &meridian, sub.slot());
    if (sub) {
      kawp_PE_pe_coordsys_del(parsed);
      return fail(166, sub.release(), KTXT_T("kprj_GEOGCSToGreenwich failed"));
    }
    if (greenwich) {
      const double factor = kawp_PE_pe_unit_factor(kawp_PE_pe_geogcs_unit(parsed));
      kawp_PE_pe_geogcs_del(greenwich);
      kawp_PE_pe_coordsys_del(parsed);
      auto *block = static_cast<double *>(kmsc_HeapMalloc(sizeof(double)));
      if (!block) return fail(186, nullptr, KTXT_T("Insufficient memory"));
      *block = meridian * factor;
      record->parameters = block;
    } else {
      kawp_PE_pe_coordsys_del(parsed);
    }
  }
  record->toLL = &kprj_GeographicToLL;
  record->fromLL = &kprj_GeographicFromLL;
  record->proParametersEqual = &kprj_GeographicProParametersEqual;
  record->proParametersEqual2 = &kprj_GeographicProParametersEqual2;
  return record;
}

extern "C" void kprj_GeographicToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                    Kerr_ErrorReport **err) {
  Shift(in, block, out, count, err, KTXT_T("kprj_GeographicToLL"), 258, 1.0);
}

extern "C" void kprj_GeographicFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                      Kerr_ErrorReport **err) {
  Shift(in, block, out, count, err, KTXT_T("kprj_GeographicFromLL"), 297, -1.0);
}

extern "C" int32_t kprj_GeographicProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                     Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_GeographicProParametersEqual");
  if (err) *err = nullptr;
  if (!a || !b) return Fail(err, fn, 343, nullptr, KTXT_T("Invalid input parmArray")), 0;
  if (a->proType != b->proType) return 0;
  if (a->proType == KPRJ_INTERNAL && a->proNumber != b->proNumber) return 0;
  Slot sub;
  const int32_t sameExe = kprj_CharStrsEqual(&a->proExeName, &b->proExeName, sub.slot());
  if (sub) return Fail(err, fn, 359, sub.release(), KTXT_T("kprj_CharStrsEqual failed")), 0;
  if (!sameExe || a->proZone != b->proZone) return 0;
  const int32_t sameParams = kprj_DblArraysEqual(&a->proParams, &b->proParams, sub.slot());
  if (sub) return Fail(err, fn, 372, sub.release(), KTXT_T("kprj_DblArraysEqual failed")), 0;
  if (!sameParams) return 0;
  const int32_t sameSpheroid = kprj_SpheroidsEqual(a->proSpheroid, b->proSpheroid, sub.slot());
  if (sub) return Fail(err, fn, 380, sub.release(), KTXT_T("kprj_SpheroidsEqual failed")), 0;
  return sameSpheroid ? 1 : 0;
}

extern "C" int32_t kprj_GeographicProParametersEqual2(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                      int32_t undefinedMatches, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_GeographicProParametersEqual2");
  if (err) *err = nullptr;
  if (!a && !b) return Fail(err, fn, 407, nullptr, KTXT_T("Invalid input parmArray")), 0;
  if (!a || !b) return 0;
  if (a->proType != KPRJ_INTERNAL || b->proType != KPRJ_INTERNAL || a->proNumber != 0 || b->proNumber != 0) return 0;
  Slot sub;
  const int32_t sameExe = kprj_CharStrsEqual(&a->proExeName, &b->proExeName, sub.slot());
  if (sub) return Fail(err, fn, 430, sub.release(), nullptr), 0;
  if (!sameExe) return 0;
  const int32_t sameSpheroid = kprj_SpheroidsEqual2(a->proSpheroid, b->proSpheroid, undefinedMatches, sub.slot());
  if (sub) return Fail(err, fn, 438, sub.release(), nullptr), 0;
  return sameSpheroid ? 1 : 0;
}
