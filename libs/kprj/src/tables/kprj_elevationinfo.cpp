// Elevation information records: create, create by names, copy, free,
// datum and unit access, comparison.
#include "kprj/kprj_lookups.h"
#include "kprj_report.h"

#include "kcvt.h"
#include "kmsc.h"
#include "kstr.h"

using kprj_report::Fail;
using kprj_report::Slot;
using T = Ktxt_TChar;

namespace {

// Makes, copies, frees and compares heap records that join an elevation type, a unit name and a
// vertical datum of their own, which may be absent. Creation by names, and a copy without a
// destination, start from the default record (height, meters, WGS 84) and replace its parts.
// Functions with an err parameter clear it first, and reports from the calls they make are
// gathered in a local Slot and wrapped by Fail under the function's own name and number. For
// comparison, a record without a datum or datum name counts as "Undefined".
const T *DatumName(const Kprj_ElevationInfo *info) {
  const Kprj_Datum *d = info->verticalDatum;
  return d && d->datumname.data ? d->datumname.data : KTXT_T("Undefined");
}

}  // namespace

extern "C" {

Kprj_ElevationInfo *kprj_ElevationInfoCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ElevationInfoCreate");
  auto *info = static_cast<Kprj_ElevationInfo *>(kmsc_HeapMalloc(sizeof(Kprj_ElevationInfo)));
  if (!info) {
    Fail(err, fn, 1, nullptr, KTXT_T("Error allocating ElevationInfo"));
    return nullptr;
  }
  info->elevationType = KPRJ_ELEVATION_TYPE_HEIGHT;
  Slot r;
  kprj_CharStrCreate(KTXT_T("meters"), &info->elevationUnit, r.slot());
  // Not fatal: the record is still returned with this report in err, so a non-null result does not
  // mean that err is empty.
  if (r) Fail(err, fn, 3, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
  info->verticalDatum = kprj_DatumCreate(nullptr);
  if (!info->verticalDatum) {
    kprj_ElevationInfoFree(&info);
    Fail(err, fn, 1, nullptr, KTXT_T("Error allocating Kprj_Datum"));
    return nullptr;
  }
  // The default datum is optional. When the lookup fails its report is dropped and the record goes
  // out without a datum, with no error to the caller.
  kprj_DatumByName(nullptr, KTXT_T("WGS 84"), KTXT_T("WGS 84"), info->verticalDatum, r.slot());
  if (r) {
    kerr_DeleteErrorReportEx(r.slot());
    kprj_DatumFree(&info->verticalDatum);
  }
  return info;
}

Kprj_ElevationInfo *kprj_ElevationInfoCreateByName(const T *spheroidName, const T *datumName, const T *unitName,
                                                   const T *typeName, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ElevationInfoCreateByName");
  Slot r;
  Kprj_ElevationInfo *info = kprj_ElevationInfoCreate(r.slot());
  if (!info) {
    Fail(err, fn, 17980, r.release(), KTXT_T("Error returned from kprj_ElevationInfoCreate"));
    return nullptr;
  }
  // A record may come with a report about its default unit; that is dropped because unit and datum
  // are both replaced below.
  kerr_DeleteErrorReportEx(r.slot());
  // Passes on the report held in r, if there is one, frees the half-built record and gives the
  // null that the function returns.
  auto fail = [&](int32_t number, const T *message) {
    Fail(err, fn, number, r.release(), message);
    kprj_ElevationInfoFree(&info);
    return nullptr;
  };
  kprj_DatumFree(&info->verticalDatum);
  info->verticalDatum = kprj_DatumCreate(nullptr);
  if (!info->verticalDatum) return fail(17988, KTXT_T("Error allocating Kprj_Datum"));
  // Names are matched ignoring case. "<Anchor Point>" is stored as a bare name without a lookup,
  // "Undefined" leaves the new datum as created, and any other name must be found by
  // kprj_DatumByName or the whole creation fails.
  if (kstr_Eqic(datumName, KTXT_T("<Anchor Point>"))) {
    kprj_CharStrCreate(KTXT_T("<Anchor Point>"), &info->verticalDatum->datumname, r.slot());
    if (r) return fail(17988, KTXT_T("Error allocating Kprj_Datum"));
  } else if (!kstr_Eqic(datumName, KTXT_T("Undefined"))) {
    kprj_DatumByName(nullptr, spheroidName, datumName, info->verticalDatum, r.slot());
    if (r) return fail(18001, KTXT_T("Error from kprj_DatumByName"));
  }
  const double one = 1.0;
  double meters = 0;
  // Converting 1.0 to meters only tests that the unit name is known; the number in meters is not
  // used. A null name is refused even if the conversion reported nothing.
  kcvt_UnitsConvertByName(&one, unitName, &meters, KTXT_T("meters"), 1, r.slot());
  if (r || !unitName) return fail(18006, KTXT_T("Invalid units"));
  kprj_CharStrCreate(unitName, &info->elevationUnit, r.slot());
  if (r) return fail(18009, KTXT_T("Error returned from kprj_CharStrCreate"));
  // An unrecognized type name is no error: "Depth" gives DEPTH, while "altitude" gives UNKNOWN.
  info->elevationType = kstr_Eqic(typeName, KTXT_T("height"))  ? KPRJ_ELEVATION_TYPE_HEIGHT
                        : kstr_Eqic(typeName, KTXT_T("depth")) ? KPRJ_ELEVATION_TYPE_DEPTH
                                                               : KPRJ_ELEVATION_TYPE_UNKNOWN;
  return info;
}

// Fills the given destination in place, or a new record when destination is null. A null source
// returns the destination untouched, with an error.
Kprj_ElevationInfo *kprj_ElevationInfoCopy(const Kprj_ElevationInfo *source, Kprj_ElevationInfo *destination,
                                           Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ElevationInfoCopy");
  if (!source) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid input Kprj_ElevationInfo"));
    return destination;
  }
  Slot r;
  Kprj_ElevationInfo *d = destination;
  if (!d) {
    d = kprj_ElevationInfoCreate(r.slot());
    if (!d) {
      Fail(err, fn, 2, r.release(), KTXT_T("Error returned from kprj_ElevationInfoCreate"));
      return nullptr;
    }
    kerr_DeleteErrorReportEx(r.slot());
  }
  auto fail = [&](const T *message) {
    Fail(err, fn, 3, r.release(), message);
    // Only a record made here is freed, which also sets d to null. The caller therefore gets null
    // for a failed new copy, but its own record back, perhaps partly changed, when it passed one.
    if (!destination) kprj_ElevationInfoFree(&d);
    return d;
  };
  kprj_CharStrCopy(&source->elevationUnit, &d->elevationUnit, r.slot());
  if (r) return fail(KTXT_T("Error returned from kprj_CharStrCopy for unit"));
  // Freed even when the source has no datum, so that the copy then has none either. If the
  // duplication fails, a given destination keeps the new unit and its old type but has lost its
  // datum.
  kprj_DatumFree(&d->verticalDatum);
  if (source->verticalDatum) {
    d->verticalDatum = kprj_DatumDuplicate(source->verticalDatum, r.slot());
    if (r || !d->verticalDatum) return fail(KTXT_T("Error returned from kprj_DatumDuplicate for datum"));
  }
  d->elevationType = source->elevationType;
  return d;
}

Kprj_ElevationInfo *kprj_ElevationInfoDuplicate(const Kprj_ElevationInfo *source, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot r;
  Kprj_ElevationInfo *copy = kprj_ElevationInfoCopy(source, nullptr, r.slot());
  if (r) {
    // Does nothing if the copy already came back null; otherwise it ensures that a reported error
    // never comes with a record.
    kprj_ElevationInfoFree(&copy);
    Fail(err, KTXT_T("kprj_ElevationInfoDuplicate"), 2, r.release(),
         KTXT_T("Error returned from kprj_ElevationInfoCopy"));
  }
  return copy;
}

// Frees the parts before the record that holds them and nulls the caller's pointer, so a second
// call with the same pointer does nothing.
void kprj_ElevationInfoFree(Kprj_ElevationInfo **info) {
  if (!info || !*info) return;
  kprj_CharStrFree(&(*info)->elevationUnit);
  kprj_DatumFree(&(*info)->verticalDatum);
  kmsc_HeapFree(*info);
  *info = nullptr;
}

void kprj_ElevationInfoDatumSet(Kprj_ElevationInfo *info, const Kprj_Datum *datum, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ElevationInfoDatumSet");
  if (!datum || !info) {
    Fail(err, fn, 18253, nullptr, KTXT_T("datum pointer is NULL"));
    return;
  }
  // The old datum goes first, so a failed duplication leaves the record without a datum, not with
  // its former one.
  kprj_DatumFree(&info->verticalDatum);
  Slot r;
  info->verticalDatum = kprj_DatumDuplicate(datum, r.slot());
  if (r || !info->verticalDatum) {
    kprj_DatumFree(&info->verticalDatum);
    Fail(err, fn, 18260, r.release(), KTXT_T("kprj_DatumDuplicate failed"));
  }
}

Kcvt_Unit *kprj_ElevationInfoUnitGet(const Kprj_ElevationInfo *info, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ElevationInfoUnitGet");
  if (!info) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid input ElevationInfo"));
    return nullptr;
  }
  if (!info->elevationUnit.data || !info->elevationUnit.data[0]) {
    Fail(err, fn, 2, nullptr, KTXT_T("Invalid input elevInfo unit"));
    return nullptr;
  }
  Slot r;
  Kcvt_Unit *unit = kcvt_UnitSetByName(info->elevationUnit.data, r.slot());
  // A null unit without a report is also a failure, so a null result always comes with a call to
  // Fail.
  if (r || !unit) {
    Fail(err, fn, 3, r.release(), KTXT_T("Error returned by kcvt_UnitSetByName"));
    return nullptr;
  }
  return unit;
}

void kprj_ElevationInfoUnitSet(Kprj_ElevationInfo *info, const T *unitName, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const T *fn = KTXT_T("kprj_ElevationInfoUnitSet");
  if (!info) return (void)Fail(err, fn, 1, nullptr, KTXT_T("Invalid input elevInfo"));
  if (!unitName) return (void)Fail(err, fn, 2, nullptr, KTXT_T("Invalid input unit name"));
  Slot r;
  kprj_CharStrCreate(unitName, &info->elevationUnit, r.slot());
  if (r) Fail(err, fn, 3, r.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
}

// Two null records are equal. One null gives 0 with an error, so err tells that case from a plain
// difference.
int32_t kprj_ElevationInfosEqual(const Kprj_ElevationInfo *a, const Kprj_ElevationInfo *b, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!a && !b) return 1;
  if (!a || !b) {
    Fail(err, KTXT_T("kprj_ElevationInfosEqual"), 1, nullptr, KTXT_T("One of the input ElevationInfo's is NULL"));
    return 0;
  }
  // No report is asked for here, so a comparison that fails with 0 reads as a difference.
  if (!kprj_CharStrsEqual(&a->elevationUnit, &b->elevationUnit, nullptr)) return 0;
  if (a->elevationType != b->elevationType) return 0;
  // Only the datum names are compared, not the rest of the datums: a record with no datum equals
  // one whose datum is named "Undefined".
  return ktxt_Text_strcmp(DatumName(a), DatumName(b)) == 0 ? 1 : 0;
}

}  // extern "C"
