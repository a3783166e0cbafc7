// Projection descriptions, spheroids and datums: create, copy, compare,
// print and free.
//
// Invariants: a Kprj_ProParameters made here always has a spheroid, and a
// spheroid made here always has a datum (which starts "Undefined"). A grid
// datum with a gridFile holds one reference in the shared grid file tables
// (kprj_gridfiles.h); every path that drops the handle gives the reference
// back by handle, so a datum freed on another thread still releases it.
#include "kprj/kprj_records.h"
#include "kprj_gridfiles.h"
#include "kprj_report.h"

#include "kmsc.h"
#include "kstr.h"

#include <cmath>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// Marks a datum that has not been set. kprj_DatumInit stores it and IsUndefined tests for it, so
// both must use this one constant.
const Ktxt_TChar *const kUndefined = KTXT_T("Undefined");

// Gives back the datum's grid file reference and clears the handle.
void ReleaseGridFile(Kprj_Datum *d) {
  // The handle, not the name, shows that a reference is held: a datum with only a grid name has
  // nothing to give back. Clearing the handle afterwards makes a second call harmless. Call this
  // while gridname is still intact, since the name is the fallback for finding the entry.
  if (!d->gridFile) return;
  kprj_GridFileRelease(d->gridname.data, d->gridFile);
  d->gridFile = nullptr;
}

// Clears the pointer after freeing, so repeated calls do nothing. A report from the free is not
// passed on.
void FreeSurface(Kprj_Datum *d) {
  if (!d->shiftSurface) return;
  kprj_ShiftSurfaceFree(d->shiftSurface, nullptr);
  d->shiftSurface = nullptr;
}

// A missing datum and one named "Undefined" are treated alike.
bool IsUndefined(const Kprj_Datum *d) { return !d || kstr_Eqic(d->datumname.data, kUndefined); }

// Lets the print function pass strings without data to %s as empty text.
const Ktxt_TChar *Text(const Kprj_CharStr &cs) { return cs.data ? cs.data : KTXT_T(""); }

}  // namespace

// ---- Datums ----

extern "C" Kprj_Datum *kprj_DatumCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Kprj_Datum *datum = nullptr;
  // kprj_DatumInit has no error argument; a pointer that is still null afterwards is its sign of
  // failure.
  kprj_DatumInit(&datum);
  if (!datum) Fail(err, KTXT_T("kprj_DatumCreate"), 1, nullptr, KTXT_T("Error allocating Kprj_Datum"));
  return datum;
}

// Works in two ways: a null *address gets a new datum, an existing datum is emptied for reuse.
// Both end with the undefined name, type none and no owned payload. If allocation fails, *address
// stays null.
extern "C" void kprj_DatumInit(Kprj_Datum **address) {
  if (!address) return;
  Kprj_Datum *d = *address;
  if (!d) {
    // Nothing below sets params or gridname in a new record, so this code needs the allocation to
    // come back zeroed; freeing those members later relies on it.
    d = static_cast<Kprj_Datum *>(kmsc_HeapMalloc(sizeof(Kprj_Datum)));
    if (!d) return;
    *address = d;
  } else {
    kprj_DblArrayFree(&d->params);
    // Has to come before gridname is freed, because the release may look the entry up by that
    // name.
    ReleaseGridFile(d);
    kprj_CharStrFree(&d->gridname);
    FreeSurface(d);
    // The datum owns extraText: emptying frees it rather than losing it.
    kmsc_HeapFree(d->extraText);
  }
  kprj_CharStrCreate(kUndefined, &d->datumname, nullptr);
  d->type = KPRJ_DATUM_NONE;
  d->gridFile = nullptr;
  d->shiftSurface = nullptr;
  d->extraText = nullptr;
}

extern "C" Kprj_Datum *kprj_DatumDuplicate(const Kprj_Datum *s, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // A null source gives null without a report, so a caller tells "nothing to copy" from a failure
  // by err.
  if (!s) return nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_DatumDuplicate");
  Slot sub;
  Kprj_Datum *d = kprj_DatumCreate(sub.slot());
  if (!d) {
    Fail(err, fn, 18756, sub.release(), KTXT_T("Not enough memory"));
    return nullptr;
  }
  // Each failing step files its report and clears ok; the later steps are then skipped and the
  // half-built copy is freed at one place at the end.
  bool ok = true;
  kprj_DatumInit(&d);
  d->type = s->type;
  kprj_CharStrCopy(&s->datumname, &d->datumname, sub.slot());
  if (sub) ok = Fail(err, fn, 18763, sub.release(), KTXT_T("Error from kprj_CharStrCopy"));
  if (ok && s->extraText) {
    d->extraText = kstr_Duplicate(s->extraText);
    if (!d->extraText) ok = Fail(err, fn, 18756, nullptr, KTXT_T("Not enough memory"));
  }
  if (ok) {
    // Only the payload belonging to the type is copied. Whatever else the source still holds from
    // an earlier type is left behind.
    switch (s->type) {
      case KPRJ_DATUM_PARAMETRIC:
        kprj_DblArrayCreate(s->params.count, &d->params, sub.slot());
        if (sub) {
          ok = Fail(err, fn, 18773, sub.release(), KTXT_T("Error from kprj_DblArrayCreate"));
          break;
        }
        kprj_DblArrayCopy(&s->params, &d->params, 0, sub.slot());
        if (sub) ok = Fail(err, fn, 18776, sub.release(), KTXT_T("Error from kprj_DblArrayCopy"));
        break;
      case KPRJ_DATUM_GRID:
        // Only the name is taken. The copy holds no reference in the shared grid file tables, so
        // freeing it does not affect the source's handle.
        kprj_CharStrCopy(&s->gridname, &d->gridname, sub.slot());
        if (sub) {
          ok = Fail(err, fn, 18781, sub.release(), KTXT_T("Error from kprj_CharStrCopy"));
          break;
        }
        // The grid file is opened by the shift that needs it, so a copy
        // works without the file.
        d->gridFile = nullptr;
        break;
      case KPRJ_DATUM_SURFACE:
        // A surface datum without a surface is a valid source; the copy then has the type and a
        // null surface.
        if (!s->shiftSurface) break;
        // A full duplicate, because each datum frees its own surface. Sharing the pointer would
        // free it twice.
        d->shiftSurface = kprj_ShiftSurfaceDuplicate(s->shiftSurface, sub.slot());
        if (!d->shiftSurface) ok = Fail(err, fn, 18790, sub.release(), KTXT_T("Error from kprj_ShiftSurfaceDuplicate"));
        break;
      default: break;
    }
  }
  if (ok) return d;
  kprj_DatumFree(&d);
  return nullptr;
}

extern "C" void kprj_DatumFree(Kprj_Datum **address) {
  // A null address and an already freed datum are both accepted. The caller's pointer is cleared
  // at the end, which makes a repeated call harmless.
  if (!address || !*address) return;
  Kprj_Datum *d = *address;
  // The surface goes whatever the type: a copy may have changed the type
  // of a datum that held one.
  FreeSurface(d);
  kprj_CharStrFree(&d->datumname);
  kprj_DblArrayFree(&d->params);
  // Must stay ahead of freeing gridname, which the release passes along.
  ReleaseGridFile(d);
  kprj_CharStrFree(&d->gridname);
  kmsc_HeapFree(d->extraText);
  kmsc_HeapFree(d);
  *address = nullptr;
}

// ---- Spheroids ----

extern "C" Kprj_Spheroid *kprj_SpheroidCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *s = static_cast<Kprj_Spheroid *>(kmsc_HeapMalloc(sizeof(Kprj_Spheroid)));
  // kprj_DatumInit reads s->datum to decide between creating and emptying, so the new record must
  // be zeroed at this point.
  if (s) kprj_DatumInit(&s->datum);
  // A spheroid without a datum is never handed out: if the datum could not be made, the record is
  // freed and the failure reported as one allocation error.
  if (s && !s->datum) {
    kmsc_HeapFree(s);
    s = nullptr;
  }
  if (!s) Fail(err, KTXT_T("kprj_SpheroidCreate"), 1, nullptr, KTXT_T("Error allocating Spheroid"));
  return s;
}

namespace {

// Step 3 of a spheroid copy: the datum part. Returns false with the report.
bool CopyDatumInto(const Kprj_Datum *from, Kprj_Datum *to, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("kprj_SpheroidCopy");
  Slot sub;
  // The name comes first; if it fails, the target keeps its old type and payload.
  kprj_CharStrCopy(&from->datumname, &to->datumname, sub.slot());
  if (sub) return Fail(err, fn, 4, sub.release(), KTXT_T("Error returned from kprj_CharStrCopy"));
  to->type = from->type;
  // Unlike kprj_DatumDuplicate, the target may already hold a payload. Only the payload of the new
  // type is replaced; one from an earlier type stays until kprj_DatumFree, which releases every
  // kind regardless of type.
  switch (from->type) {
    case KPRJ_DATUM_PARAMETRIC:
      kprj_DblArrayCopy(&from->params, &to->params, 1, sub.slot());
      if (sub) return Fail(err, fn, 6, sub.release(), KTXT_T("Cannot copy datum info."));
      return true;
    case KPRJ_DATUM_GRID:
      // The old handle belongs to the old grid name. It is given back before the name changes,
      // otherwise the datum would pair the new name with the previous file.
      ReleaseGridFile(to);
      kprj_CharStrCopy(&from->gridname, &to->gridname, sub.slot());
      if (sub) return Fail(err, fn, 5, sub.release(), KTXT_T("Error returned from kprj_CharStrCopy"));
      // Opened by the shift that needs it (kprj_DatumShiftGrid).
      return true;
    case KPRJ_DATUM_SURFACE:
      // The old surface is dropped before the source is examined, so copying a datum without a
      // surface leaves the target without one too.
      FreeSurface(to);
      if (!from->shiftSurface) return true;
      to->shiftSurface = kprj_ShiftSurfaceDuplicate(from->shiftSurface, sub.slot());
      if (!to->shiftSurface)
        return Fail(err, fn, 5, sub.release(), KTXT_T("Error returned from kprj_ShiftSurfaceDuplicate"));
      return true;
    default: return true;
  }
}

}  // namespace

extern "C" Kprj_Spheroid *kprj_SpheroidCopy(const Kprj_Spheroid *s, Kprj_Spheroid *d, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_SpheroidCopy");
  // A null source is reported and d is returned untouched, which may itself be null.
  if (!s) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid input Kprj_Spheroid"));
    return d;
  }
  Slot sub;
  // Remembers who owns d. If the copy fails, a spheroid made here is freed and null is returned,
  // while the caller's own spheroid is returned partly overwritten. A non-null result is therefore
  // no proof of success; check err.
  const bool created = !d;
  if (created) {
    d = kprj_SpheroidCreate(sub.slot());
    if (!d) {
      Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_SpheroidCreate"));
      return nullptr;
    }
  }
  bool ok = true;
  kprj_CharStrCopy(&s->sphereName, &d->sphereName, sub.slot());
  if (sub) ok = Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_CharStrCopy"));
  if (ok) {
    d->a = s->a;
    d->b = s->b;
    d->eSquared = s->eSquared;
    d->radius = s->radius;
    // A source without a datum leaves the target's datum as it is.
    if (s->datum) {
      // Called only when there is no datum yet, because on an existing one it would empty the
      // contents before the copy.
      if (!d->datum) kprj_DatumInit(&d->datum);
      if (!d->datum) ok = Fail(err, fn, 6, nullptr, KTXT_T("Cannot copy datum info."));
      else ok = CopyDatumInto(s->datum, d->datum, err);
    }
  }
  if (ok || !created) return d;
  kprj_SpheroidFree(&d);
  return nullptr;
}

extern "C" void kprj_SpheroidFree(Kprj_Spheroid **address) {
  if (!address || !*address) return;
  Kprj_Spheroid *s = *address;
  kprj_CharStrFree(&s->sphereName);
  kprj_DatumFree(&s->datum);
  kmsc_HeapFree(s);
  *address = nullptr;
}

extern "C" int32_t kprj_SpheroidsEqual2(const Kprj_Spheroid *a, const Kprj_Spheroid *b, int32_t undefinedMatches,
                                        Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // Two null pointers are equal; a null and a spheroid are not.
  if (!a || !b) return a == b;
  // Absolute tolerances in the units of the fields: semi-major axes of 6378137.0 and
  // 6378137.000005 match, 6378137.0 and 6378137.0001 do not. The spheroid names take no part in
  // the comparison.
  if (std::fabs(a->a - b->a) > 1e-5 || std::fabs(a->b - b->b) > 1e-5 || std::fabs(a->eSquared - b->eSquared) > 1e-9 ||
      std::fabs(a->radius - b->radius) > 1e-5)
    return 0;
  const bool undefinedA = IsUndefined(a->datum);
  const bool undefinedB = IsUndefined(b->datum);
  // With undefinedMatches 0, a defined datum differs from an undefined one, but two undefined
  // datums still match through the next line.
  if (!undefinedMatches && undefinedA != undefinedB) return 0;
  if (undefinedA || undefinedB) return 1;
  // Two defined datums are compared by name and parameters only; type, grid name and surface are
  // not looked at.
  return kprj_CharStrsEqual(&a->datum->datumname, &b->datum->datumname, nullptr) &&
         kprj_DblArraysEqual(&a->datum->params, &b->datum->params, nullptr);
}

extern "C" int32_t kprj_SpheroidsEqual(const Kprj_Spheroid *a, const Kprj_Spheroid *b, Kerr_ErrorReport **err) {
  // Here an undefined datum matches any other, so the relation is not transitive: spheroids with
  // datums A and B can both equal one with an undefined datum without being equal to each other.
  return kprj_SpheroidsEqual2(a, b, 1, err);
}

// ---- Projection descriptions ----

extern "C" Kprj_ProParameters *kprj_ProParametersCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersCreate");
  auto *p = static_cast<Kprj_ProParameters *>(kmsc_HeapMalloc(sizeof(Kprj_ProParameters)));
  if (!p) {
    Fail(err, fn, 1, nullptr, KTXT_T("Error allocating ProParameters"));
    return nullptr;
  }
  Slot sub;
  p->proSpheroid = kprj_SpheroidCreate(sub.slot());
  if (!p->proSpheroid) {
    // Nothing else has been attached to p yet, so freeing the bare record is enough.
    kmsc_HeapFree(p);
    Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_SpheroidCreate"));
    return nullptr;
  }
  return p;
}

extern "C" Kprj_ProParameters *kprj_ProParametersCopy(const Kprj_ProParameters *s, Kprj_ProParameters *d,
                                                      Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersCopy");
  if (!s) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid input ProProjection structure"));
    return d;
  }
  Slot sub;
  // Follows the ownership rule of kprj_SpheroidCopy: on failure only a description made here is
  // freed, and one supplied by the caller comes back with the fields copied so far.
  const bool created = !d;
  if (created) {
    d = kprj_ProParametersCreate(sub.slot());
    if (!d) {
      Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_ProParametersCreate"));
      return nullptr;
    }
  }
  bool ok = true;
  d->proType = s->proType;
  d->proNumber = s->proNumber;
  kprj_CharStrCopy(&s->proExeName, &d->proExeName, sub.slot());
  if (sub) ok = Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_CharStrCopy for proExeName"));
  if (ok) {
    kprj_CharStrCopy(&s->proName, &d->proName, sub.slot());
    if (sub) ok = Fail(err, fn, 4, sub.release(), KTXT_T("Error returned from kprj_CharStrCopy for proName"));
  }
  // Fields are copied in order and the first failure stops the rest, so the report number tells
  // how far a caller's description was overwritten.
  if (ok) {
    d->proZone = s->proZone;
    kprj_DblArrayCopy(&s->proParams, &d->proParams, 1, sub.slot());
    if (sub) ok = Fail(err, fn, 5, sub.release(), KTXT_T("Error returned from kprj_DblArrayCopy"));
  }
  // A source without a spheroid leaves the target's spheroid in place, which keeps the invariant
  // for descriptions made by kprj_ProParametersCreate.
  if (ok && s->proSpheroid) {
    Kprj_Spheroid *spheroid = kprj_SpheroidCopy(s->proSpheroid, d->proSpheroid, sub.slot());
    // The result is d->proSpheroid itself if there was one, otherwise a new spheroid that d now
    // owns. The null test keeps a failed copy from storing null, and success is judged by the
    // report on the next line.
    if (spheroid) d->proSpheroid = spheroid;
    if (sub) ok = Fail(err, fn, 6, sub.release(), KTXT_T("Error returned from kprj_SpheroidCopy"));
  }
  if (ok || !created) return d;
  kprj_ProParametersFree(&d);
  return nullptr;
}

extern "C" void kprj_ProParametersFree(Kprj_ProParameters **address) {
  if (!address || !*address) return;
  Kprj_ProParameters *p = *address;
  kprj_CharStrFree(&p->proExeName);
  kprj_CharStrFree(&p->proName);
  kprj_DblArrayFree(&p->proParams);
  // Also frees the datum, which gives back its grid file reference if it holds one.
  kprj_SpheroidFree(&p->proSpheroid);
  kmsc_HeapFree(p);
  *address = nullptr;
}

extern "C" void kprj_ProParametersPrint(const Kprj_ProParameters *p) {
  if (!p) return;
  _kfio_FdRec *out = KFIO_STDOUT;
  // The projection number is printed only for internal projections and the executable name only
  // for external ones; an unknown type gets a notice and the common fields still follow.
  if (p->proType == KPRJ_INTERNAL) {
    kfio_Fprintf(out, KTXT_T("Internal projection\n"));
    kfio_Fprintf(out, KTXT_T("Projection number = %ld\n"), p->proNumber);
  } else if (p->proType == KPRJ_EXTERNAL) {
    kfio_Fprintf(out, KTXT_T("External projection\n"));
    kfio_Fprintf(out, KTXT_T("Projection executable name = %s\n"), Text(p->proExeName));
  } else {
    kfio_Fprintf(out, KTXT_T("What??  Invalid proType.\n"));
  }
  kfio_Fprintf(out, KTXT_T("Projection name = %s\n"), Text(p->proName));
  kfio_Fprintf(out, KTXT_T("Zone number = %ld\n"), p->proZone);
  kfio_Fprintf(out, KTXT_T("Projection parameters\n"));
  // The data test sits in the loop condition, so an array without data prints no elements whatever
  // its count says.
  for (int32_t i = 0; p->proParams.data && i < p->proParams.count; ++i)
    kfio_Fprintf(out, KTXT_T("%ld = %f\n"), i, p->proParams.data[i]);
  const Kprj_Spheroid *s = p->proSpheroid;
  // Without a spheroid the listing ends here. The datum is not printed in either case.
  if (!s) return;
  kfio_Fprintf(out, KTXT_T("Spheroid name = %s\n"), Text(s->sphereName));
  kfio_Fprintf(out, KTXT_T("Semi-major axis of spheroid = %f\n"), s->a);
  kfio_Fprintf(out, KTXT_T("Semi-minor axis of spheroid = %f\n"), s->b);
  kfio_Fprintf(out, KTXT_T("Eccentricity-squared of spheroid = %f\n"), s->eSquared);
  kfio_Fprintf(out, KTXT_T("Radius of sphere = %f\n"), s->radius);
}
