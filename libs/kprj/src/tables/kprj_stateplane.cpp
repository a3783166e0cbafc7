// State Plane zone lookups, one-line projection descriptions and the
// unit-name constants.
#include "kprj/kprj_lookups.h"
#include "kprj_report.h"
#include "kprj_startup.h"

#include "kcvt.h"
#include "kmsc.h"
#include "kstr.h"

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;

extern "C" {

// The first match in chain order wins. A zone of 0 or more is compared with zoneCode, a negative
// one with fipsZone, sign included, so -405 finds the row whose fipsZone is -405. The entry
// returned still belongs to the context's projection data: callers must not free it, and it dies
// when kprj_Init reloads that context.
Kprj_SPTableEntry *kprj_SPEntryByZoneNumber(KINT_INITTOOLKITDATA *context, int32_t zone, int32_t nad,
                                            Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_SPEntryByZoneNumber");
  Kprj_InitData *data = kprj_startup::Strict(context, err, fn, 1, 2);
  if (!data) return nullptr;
  for (Kprj_SPTableEntry *e = data->spTable; e; e = e->next)
    if (e->nadCode == nad && (zone >= 0 ? e->zoneCode == zone : e->fipsZone == zone)) return e;
  Fail(err, fn, 3, nullptr, KTXT_T("Zone number not found in State Plane table"));
  return nullptr;
}

// A NULL name skips the walk and ends in the same not-found report as an unknown one, though only
// after the start-up has run.
Kprj_SPTableEntry *kprj_SPEntryByNames(KINT_INITTOOLKITDATA *context, const T *stateName, const T *zoneName,
                                       int32_t nad, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_SPEntryByNames");
  Kprj_InitData *data = kprj_startup::Strict(context, err, fn, 1, 2);
  if (!data) return nullptr;
  for (Kprj_SPTableEntry *e = data->spTable; stateName && zoneName && e; e = e->next)
    if (e->nadCode == nad && kstr_Eqic(e->stateName, stateName) && kstr_Eqic(e->zoneName, zoneName)) return e;
  Fail(err, fn, 3, nullptr, KTXT_T("State name and Zone name not found in State Plane table"));
  return nullptr;
}

// A non-zero first parameter takes precedence over the spheroid's datum; zero counts as not given.
int32_t StatePlaneNadCode(const Kprj_ProParameters *p) {
  if (!p || p->proType != KPRJ_INTERNAL || p->proNumber != 2) return 1;
  if (p->proParams.count > 0 && p->proParams.data && p->proParams.data[0] != 0) {
    const double v = p->proParams.data[0];
    // Converting an out-of-range double to int32_t is undefined, hence the check. NaN fails both
    // comparisons and falls through to the datum; 2.9 truncates to 2.
    if (v > -2147483648.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  }
  const Kprj_Datum *d = p->proSpheroid ? p->proSpheroid->datum : nullptr;
  if (d && kstr_Eqic(d->datumname.data, KTXT_T("NAD83"))) return 2;
  return 1;
}

T *kprj_ProjectionDescribe(const Kprj_ProParameters *p) {
  if (!p) return nullptr;
  Slot r;
  T *text = nullptr;
  if (p->proNumber == 1) {
    text = kstr_Sprintf(nullptr, KTXT_T("UTM, Zone %d"), r.slot(), static_cast<int>(p->proZone));
  } else if (p->proNumber == 2) {
    // A negative zone is already a FIPS number, so no table is needed: -405 gives "FIPS Zone 405".
    if (p->proZone < 0) {
      text = kstr_Sprintf(nullptr, KTXT_T("State Plane, FIPS Zone %d"), r.slot(), -static_cast<int>(p->proZone));
    } else {
      const int32_t code = StatePlaneNadCode(p);
      const int32_t nad = code == 2 || code == 3 || code == 4 ? KPRJ_NAD83 : KPRJ_NAD27;
      // The lookup reports into its own slot, so a missing zone only shortens the text and is not
      // printed by r.Print() below.
      Slot lookup;
      const Kprj_SPTableEntry *zone = kprj_SPEntryByZoneNumber(nullptr, p->proZone, nad, lookup.slot());
      if (zone) {
        const long fips = zone->fipsZone < 0 ? -static_cast<long>(zone->fipsZone) : zone->fipsZone;
        text = kstr_Sprintf(nullptr, KTXT_T("State Plane, Zone %d (FIPS Zone %d)"), r.slot(),
                            static_cast<int>(p->proZone), static_cast<int>(fips));
      } else {
        text = kstr_Sprintf(nullptr, KTXT_T("State Plane, Zone %d"), r.slot(), static_cast<int>(p->proZone));
      }
    }
  } else {
    text = kprj_CharStrToString(&p->proName);
  }
  // There is no err parameter to hand a formatting failure to, so it is printed here.
  r.Print();
  return text;
}

const T *kprj_UnitsNameOther(void) { return KTXT_T("other"); }

int32_t kprj_UnitsAreConvertable(const T *name) {
  if (!name || !name[0] || kstr_Eqic(name, kprj_UnitsNameOther())) return 0;
  Slot r;
  // The left operand of && runs first, so r is tested only after the lookup could fill it.
  return kcvt_UnitSetByName(name, r.slot()) && !r ? 1 : 0;
}

const T *kprj_ProjectionNameUnknown(void) { return KTXT_T("Unknown"); }

}  // extern "C"
