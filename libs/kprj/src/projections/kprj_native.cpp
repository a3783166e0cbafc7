// The native projection kind: native projection records, the dispatch from
// projection type and number to an initialiser, copying and freeing
// records, and the operation table of the kind.
#include "kprj/kprj_datumshift.h"
#include "kprj/kprj_mifable.h"
#include "kprj/kprj_nativeprojections.h"
#include "kprj/kprj_peadditional.h"
#include "kprj/kprj_pecoordsys.h"
#include "kprj/kprj_projection.h"
#include "kprj/kprj_worldprojections.h"
#include "kprj/kprj_xprojection.h"
#include "kprj_nativeinit.h"
#include "kprj_report.h"
#include "tables/kprj_startup.h"

#include "kmsc.h"
#include "kstr.h"

#include <array>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

using Initialiser = Kprj_MapProjection *(*)(KINT_INITTOOLKITDATA *, const Kprj_ProParameters *, Kerr_ErrorReport **);

// The count sizes the table and bounds the number check in kprj_ProjectionPre842Init, so valid
// numbers run from 0 to 71. A new number needs this raised together with its line in the table.
constexpr int32_t kProjectionCount = 72;

// The initialiser of each projection number, one line each; an empty
// entry is a projection this build does not have yet.
constexpr std::array<Initialiser, kProjectionCount> kInitialisers = [] {
  // The braces set the entries to null first, so a number without a line below stays null, and
  // kprj_ProjectionPre842Init tests for that before it calls. The table is built at compile time,
  // so an index past its end stops the build.
  std::array<Initialiser, kProjectionCount> t{};
  t[0] = &kprj_GeographicInit;
  t[1] = &kprj_UTMInit;
  t[2] = &kprj_StatePlaneInit;
  t[3] = &kprj_AlbersConicalEqualAreaInit;
  t[4] = &kprj_LambertConformalConicInit;
  t[5] = &kprj_MercatorInit;
  t[6] = &kprj_PolarStereographicInit;
  t[7] = &kprj_PolyconicInit;
  t[8] = &kprj_EquidistantConicInit;
  t[9] = &kprj_TransverseMercatorInit;
  t[10] = &kprj_StereographicInit;
  t[11] = &kprj_LambertAzimuthalEqual_AreaInit;
  t[12] = &kprj_AzimuthalEquidistantInit;
  t[13] = &kprj_GnomonicInit;
  t[14] = &kprj_OrthographicInit;
  t[15] = &kprj_GeneralVerticalNear_SidePerspectiveInit;
  t[16] = &kprj_SinusoidalInit;
  t[17] = &kprj_EquirectangularInit;
  t[18] = &kprj_MillerCylindricalInit;
  t[19] = &kprj_VanderGrintenIInit;
  t[20] = &kprj_ObliqueMercatorInit;
  t[21] = &kprj_SOMInit;
  t[22] = &kprj_MTMInit;
  t[23] = &kprj_ESOMInit;
  t[25] = &kprj_SOMGenericInit;
  t[26] = &kprj_AlaskaConformalInit;
  t[24] = &kprj_ROBINInit;
  t[27] = &kprj_InterruptedGoodeInit;
  t[28] = &kprj_MollweideInit;
  t[29] = &kprj_InterruptedMollweideInit;
  t[30] = &kprj_HammerInit;
  t[31] = &kprj_WagnerIVInit;
  t[32] = &kprj_WagnerVIIInit;
  t[33] = &kprj_OblatedEqualAreaInit;
  // Fills 34 to 66 inclusive, so it has to run before the line for 53, which replaces one of these
  // entries.
  for (int n = 34; n <= 66; ++n) t[n] = &kprj_PEAdditionalInit;  // served by the projection engine
  // Number 53 lies inside the range just filled; moved above the loop, this line would be
  // overwritten. kprj_ProParametersIsAnchoredLSR tests for the same number, so the two must change
  // together.
  t[53] = &kprj_AnchoredLSRInit;
  t[67] = &kprj_LambertConformalConicSSPInit;
  t[68] = &kprj_PseudoMercatorInit;
  t[69] = &kprj_MercatorVariantAInit;
  // Wrappers stand here and in the next entry because the initialisers behind them take no
  // context, while the table's signature requires one.
  t[70] = &kprj_nativeinit::HotineObliqueMercator;
  t[71] = &kprj_nativeinit::SouthFacing;
  return t;
}();

// A count of 1 may be a lone terminator, so the first character decides. Count 1 holding 0 is
// empty, count 1 holding a letter is text, and count 2 is text without a look at the data.
bool HoldsText(const Kprj_CharStr &cs) { return cs.count > 1 || (cs.count == 1 && cs.data && cs.data[0] != 0); }

// Two null names match and a single null matches nothing. The pointer test comes first, which
// spares the string comparison when both sides are the same constant.
bool SameKind(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a == b || (a && b && ktxt_Text_strcmp(a, b) == 0); }

// Makes a report under function/number with cause, prints and deletes it.
void PrintFailure(const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *message) {
  // The operations that call this have no error parameter in their signatures, so printing is how
  // the cause of their failure gets out.
  Slot report;
  Fail(report.slot(), function, number, cause, message);
  report.Print();
}

// The cast is unchecked: the table's operations must be given objects of the native kind.
Kprj_MapProjection *Record(void *kindObject) { return static_cast<Kprj_MapProjection *>(kindObject); }

// ---- Operations of the native table ----

void ApplyInverse(const Kprj_Point *in, void *kindObject, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  // Cleared before any work, so that afterwards a filled slot means failure of this call.
  if (err) *err = nullptr;
  Kprj_MapProjection *r = Record(kindObject);
  Slot sub;
  // The function gets the projection's private parameters block, not proParameters.
  if (r && r->toLL) r->toLL(in, r->parameters, out, count, sub.slot());
  // A missing record, a missing toLL and a failure reported by toLL end in the same report. In the
  // first two cases sub is empty, so that report carries no cause.
  if (sub || !r || !r->toLL)
    Fail(err, KTXT_T("nativeProjectionApplyInverse"), 15821, sub.release(), KTXT_T("toLL failed"));
}

// The forward counterpart of ApplyInverse. kprj_Project passes the same array as in and out, so a
// fromLL function has to cope with converting in place.
void Apply(const Kprj_Point *in, void *kindObject, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Kprj_MapProjection *r = Record(kindObject);
  Slot sub;
  if (r && r->fromLL) r->fromLL(in, r->parameters, out, count, sub.slot());
  if (sub || !r || !r->fromLL)
    Fail(err, KTXT_T("nativeProjectionApply"), 15839, sub.release(), KTXT_T("fromLL failed"));
}

// The result is a separate record that the caller must free. A failure is printed and seen by the
// caller as null.
void *Copy(void *kindObject) {
  Slot sub;
  Kprj_MapProjection *copy = kprj_ProjectionPre842Copy(Record(kindObject), sub.slot());
  if (!copy)
    PrintFailure(KTXT_T("nativeProjectionCopy"), 15903, sub.release(), KTXT_T("kprj_ProjectionPre842Copy failed"));
  return copy;
}

// A null record is compared as null parameters. Whatever the comparison returned is handed back
// even when it also made a report, which is printed here.
int32_t Equal(void *kindObject, void *other) {
  const Kprj_MapProjection *a = Record(kindObject), *b = Record(other);
  Slot sub;
  const int32_t equal = kprj_ProParametersEqualWithProjection(a ? a->proParameters : nullptr,
                                                              b ? b->proParameters : nullptr, 1, a, sub.slot());
  if (sub)
    PrintFailure(KTXT_T("nativeProjectionEqual"), 15923, sub.release(),
                 KTXT_T("kprj_ProParametersEqualWithProjection failed"));
  return equal;
}

// A missing record, missing parameters and a null conversion result fall back to a duplicated
// empty string, so callers get an allocated string there too and not a literal.
Ktxt_TChar *Name(void *kindObject) {
  const Kprj_MapProjection *r = Record(kindObject);
  Ktxt_TChar *name = r && r->proParameters ? kprj_CharStrToString(&r->proParameters->proName) : nullptr;
  return name ? name : kstr_Duplicate(KTXT_T(""));
}

// The free clears just this local pointer, so the caller's own pointer must not be used
// afterwards.
void FreeObject(void *kindObject) {
  Kprj_MapProjection *r = Record(kindObject);
  kprj_ProjectionPre842Free(&r);
}

// Lists the two kinds that ConvertTo handles; a kind added there has to be added here as well.
int32_t ConvertPossible(void *, const Ktxt_TChar *kind) {
  return SameKind(kind, kprj_KindNameNative) || SameKind(kind, kprj_KindNamePE) ? 1 : 0;
}

// To the engine kind the record goes through the engine bridge: a
// temporary object of the record's parameters gives the engine system.
void *ConvertTo(void *kindObject, const Ktxt_TChar *kind, const Ktxt_TChar *units, const Ktxt_TChar *function,
                int32_t initNumber, int32_t number) {
  // The native kind needs no bridge and gives a plain copy; units and the report numbers play no
  // part in that case.
  if (SameKind(kind, kprj_KindNameNative)) return Copy(kindObject);
  // An unsupported kind gives null without printing, whereas the failures further down print their
  // cause.
  if (!SameKind(kind, kprj_KindNamePE)) return nullptr;
  const Kprj_MapProjection *r = Record(kindObject);
  Slot sub;
  Kprj_MapProjectionEx *temporary = kprj_ProjectionInit(nullptr, r ? r->proParameters : nullptr, sub.slot());
  if (!temporary) {
    PrintFailure(function, initNumber, sub.release(), KTXT_T("kprj_ProjectionInit failed"));
    return nullptr;
  }
  Kawp_Word system = 0;
  kprj_MapProjectionToCOORDSYS(temporary, units, &system, nullptr, sub.slot());
  // Freed before the report is looked at, so success and failure both release the temporary
  // object.
  kprj_ProjectionFree(&temporary);
  if (sub) {
    // A system can exist even though a report was made; deleting it here keeps the null return
    // from leaking it.
    if (system) kawp_PE_pe_coordsys_del(system);
    PrintFailure(function, number, sub.release(), KTXT_T("kprj_MapProjectionToCOORDSYS failed"));
    return nullptr;
  }
  // The engine system is held as an integer word and handed out as an untyped pointer; nothing
  // here keeps it, so it belongs to the caller.
  return reinterpret_cast<void *>(system);
}

// Without units the engine bridge receives a null unit name. Number 16200 marks a failure to build
// the temporary object, 16204 a failure of the conversion itself.
void *Convert(void *kindObject, const Ktxt_TChar *kind) {
  return ConvertTo(kindObject, kind, nullptr, KTXT_T("nativeProjectionConvert"), 16200, 16204);
}

// The units matter for the engine kind alone, since a native copy ignores them.
void *ConvertWithUnits(void *kindObject, const Ktxt_TChar *kind, const Ktxt_TChar *units) {
  return ConvertTo(kindObject, kind, units, KTXT_T("nativeProjectionConvertWithUnits"), 16257, 16261);
}

// Returns the record's own parameters and not a copy, so the pointer lives no longer than the
// record and must not be freed by the caller.
void *CSRGet(void *kindObject) { return Record(kindObject) ? Record(kindObject)->proParameters : nullptr; }

// Internal number 0 is the geographic case and has no projected system, hence null. An external
// projection that happens to have number 0 is still returned.
void *PCSRGet(void *kindObject) {
  const Kprj_ProParameters *p = static_cast<const Kprj_ProParameters *>(CSRGet(kindObject));
  if (!p || (p->proType == KPRJ_INTERNAL && p->proNumber == 0)) return nullptr;
  return const_cast<Kprj_ProParameters *>(p);
}

// The spheroid carries the datum and stands for the geographic system; kprj_Project passes it on
// to GCSTransform. It stays owned by the parameters.
void *GCSRGet(void *kindObject) {
  const Kprj_ProParameters *p = static_cast<const Kprj_ProParameters *>(CSRGet(kindObject));
  return p ? p->proSpheroid : nullptr;
}

// A shift needs a named spheroid and a named datum whose type is not KPRJ_DATUM_NONE. When either
// side lacks these, GCSTransform leaves the points as they are.
bool Shiftable(const Kprj_Spheroid *s) {
  return s && s->sphereName.count > 0 && s->datum && s->datum->datumname.count > 0 && s->datum->type != KPRJ_DATUM_NONE;
}

// The shift between two datums of different names: the point datum shift.
bool ShiftBetweenDatums(const Kprj_Point *input, const Kprj_Spheroid *source, Kprj_Point *output,
                        const Kprj_Spheroid *target, int32_t count, Kerr_ErrorReport **err) {
  Slot r;
  kprj_DatumShift(input, source, output, target, count, r.slot());
  if (!r) return true;
  if (err) *err = r.release();
  return false;
}

// Shifts geographic points in place from the source datum to the target datum. An undefined datum
// on either side, or equal datum names, returns early with the points unchanged and no report, so
// a projection simply goes on without a shift.
void GCSTransform(void *source, void *target, int32_t count, Kprj_Point *points, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("nativeGCSTransform");
  if (err) *err = nullptr;
  const auto *from = static_cast<const Kprj_Spheroid *>(source);
  const auto *to = static_cast<const Kprj_Spheroid *>(target);
  if (!Shiftable(from) || !Shiftable(to)) return;
  Slot sub;
  // The names alone decide whether two datums are the same; nothing else in the datum records is
  // compared.
  const int32_t sameName = kprj_CharStrsEqual(&from->datum->datumname, &to->datum->datumname, sub.slot());
  if (sub) {
    Fail(err, fn, 16354, sub.release(), KTXT_T("kprj_CharStrsEqual failed"));
    return;
  }
  if (sameName) return;
  // The shift writes to a separate array, so a shift that fails leaves the caller's points as they
  // were.
  Kprj_Point *shifted = kprj_PointsCreate(count, sub.slot());
  if (!shifted) {
    Fail(err, fn, 16359, sub.release(), KTXT_T("kprj_PointsCreate failed"));
    return;
  }
  if (!ShiftBetweenDatums(points, from, shifted, to, count, sub.slot())) {
    kprj_PointsFree(&shifted);
    Fail(err, fn, 16363, sub.release(), KTXT_T("kprj_DatumShift failed"));
    return;
  }
  kprj_PointsCopy(shifted, points, count, sub.slot());
  // Released before sub is tested, so a failed copy does not leak the array.
  kprj_PointsFree(&shifted);
  if (sub) Fail(err, fn, 16368, sub.release(), KTXT_T("kprj_PointsCopy failed"));
}

// Differs from Equal in that the caller chooses the flags and the record itself is not passed to
// the comparison.
int32_t Equal2(void *kindObject, void *other, int32_t flags) {
  const Kprj_MapProjection *a = Record(kindObject), *b = Record(other);
  Slot sub;
  const int32_t equal =
      kprj_ProParametersEqual2(a ? a->proParameters : nullptr, b ? b->proParameters : nullptr, flags, sub.slot());
  if (sub)
    PrintFailure(KTXT_T("nativeProjectionEqual2"), 16388, sub.release(), KTXT_T("kprj_ProParametersEqual failed"));
  return equal;
}

void ApplyInverse3D(const Kprj_Point *in, const double *hin, void *kindObject, Kprj_Point *out, double *hout,
                    int32_t count, Kerr_ErrorReport **err) {
  // The function name is the same as in the planar ApplyInverse; the numbers tell the two apart,
  // 15858 and 15865 here against 15821 there.
  constexpr const Ktxt_TChar *fn = KTXT_T("nativeProjectionApplyInverse");
  if (err) *err = nullptr;
  Kprj_MapProjection *r = Record(kindObject);
  // A projection without a 3D function is refused before anything is written, so out and hout stay
  // untouched.
  if (!r || !r->toLL3D) {
    Fail(err, fn, 15858, nullptr, KTXT_T("conversion not supported"));
    return;
  }
  Slot sub;
  r->toLL3D(in, hin, r->parameters, out, hout, count, sub.slot());
  if (sub) Fail(err, fn, 15865, sub.release(), KTXT_T("toLL3D failed"));
}

// Forward counterpart of ApplyInverse3D, with the same refusal when fromLL3D is missing; it does
// not fall back to the planar fromLL.
void Apply3D(const Kprj_Point *in, const double *hin, void *kindObject, Kprj_Point *out, double *hout, int32_t count,
             Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("nativeProjectionApply");
  if (err) *err = nullptr;
  Kprj_MapProjection *r = Record(kindObject);
  if (!r || !r->fromLL3D) {
    Fail(err, fn, 15883, nullptr, KTXT_T("conversion not supported"));
    return;
  }
  Slot sub;
  r->fromLL3D(in, hin, r->parameters, out, hout, count, sub.slot());
  if (sub) Fail(err, fn, 15889, sub.release(), KTXT_T("fromLL3D failed"));
}

// Slots 6 and 7 (the self-describing form) live with the other forms of
// projections (kprj_mifable.cpp).
constexpr Kprj_ProjectionMethods kNativeMethods = {&ApplyInverse,
                                                   &Apply,
                                                   &Copy,
                                                   &Equal,
                                                   &Name,
                                                   &FreeObject,
                                                   &kprj_NativeProjectionConvertFromMIFable,
                                                   &kprj_NativeProjectionConvertToMIFable,
                                                   &ConvertPossible,
                                                   &Convert,
                                                   &ConvertWithUnits,
                                                   &CSRGet,
                                                   &PCSRGet,
                                                   &GCSRGet,
                                                   &GCSTransform,
                                                   &Equal2,
                                                   &ApplyInverse3D,
                                                   &Apply3D};

}  // namespace

// The table is a constant with static lifetime shared by its users, so it must not be freed.
extern "C" const Kprj_ProjectionMethods *kprj_NativeProjectionMethods(void) { return &kNativeMethods; }

// The memory comes from the kmsc heap because kprj_ProjectionPre842Free gives it back with
// kmsc_HeapFree; a record from another allocator must not be passed there.
extern "C" Kprj_MapProjection *kprj_ProjectionCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *record = static_cast<Kprj_MapProjection *>(kmsc_HeapMalloc(sizeof(Kprj_MapProjection)));
  if (!record) Fail(err, KTXT_T("kprj_ProjectionCreate"), 1, nullptr, KTXT_T("Error allocating MapProjection"));
  return record;
}

extern "C" Kprj_MapProjection *kprj_ProjectionPre842Init(KINT_INITTOOLKITDATA *context,
                                                         const Kprj_ProParameters *parameters, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionPre842Init");
  if (err) *err = nullptr;
  kprj_startup::Lenient(context, false);
  if (!parameters) return Fail(err, fn, 4, nullptr, KTXT_T("Invalid projection type")), nullptr;
  Slot sub;
  if (parameters->proType == KPRJ_INTERNAL) {
    // Internal projections are picked by number, so an executable name has no effect. It is
    // mentioned in print and initialisation goes on.
    if (HoldsText(parameters->proExeName))
      kprj_report::ReportAndPrint(fn, 1207, 1, nullptr, KTXT_T("proExeName.data will be ignored"));
    // Must come before the table is indexed: 71 passes, while 72 and -1 are refused.
    if (parameters->proNumber < 0 || parameters->proNumber >= kProjectionCount)
      return Fail(err, fn, 1, nullptr, KTXT_T("Invalid projection number")), nullptr;
    const Initialiser init = kInitialisers[parameters->proNumber];
    Kprj_MapProjection *record = nullptr;
    if (init) record = init(context, parameters, sub.slot());
    else
      Fail(sub.slot(), fn, 5, nullptr, KTXT_T("Projection number %d is not available in this build"),
           static_cast<int>(parameters->proNumber));
    // An empty table entry and a failed initialiser leave through this same exit, with whatever
    // was put into sub as the cause.
    if (!record)
      return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from projection initialization")), nullptr;
    return record;
  }
  // External projections bypass the table, so the range check on the number does not apply to
  // them.
  if (parameters->proType == KPRJ_EXTERNAL) {
    Kprj_MapProjection *record = kprj_ExternalInit(context, parameters, sub.slot());
    if (!record)
      return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from external projection initialization")), nullptr;
    return record;
  }
  return Fail(err, fn, 4, nullptr, KTXT_T("Invalid projection type")), nullptr;
}

extern "C" Kprj_MapProjection *kprj_ProjectionPre842Copy(const Kprj_MapProjection *record, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionPre842Copy");
  if (err) *err = nullptr;
  if (!record) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid input Map Projection structure")), nullptr;
  Slot sub;
  Kprj_MapProjection *copy = kprj_ProjectionCreate(sub.slot());
  if (!copy) return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_ProjectionCreate")), nullptr;
  // Failures after the allocation go through here, so the partly built copy is freed before the
  // cause is passed on.
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_MapProjection * {
    kprj_ProjectionPre842Free(&copy);
    Fail(err, fn, number, sub.release(), message);
    return nullptr;
  };
  copy->proParameters = kprj_ProParametersCopy(record->proParameters, nullptr, sub.slot());
  if (!copy->proParameters) return failed(3, KTXT_T("Error returned from kprj_ProParametersCopy"));
  if (record->parameters) {
    // The private block is opaque here, so only the record's own function can copy it. Sharing the
    // pointer instead would make both records free the same block, hence the refusal.
    if (!record->copyParameters) return failed(4, KTXT_T("Invalid copyParameters function"));
    copy->parameters = record->copyParameters(record->parameters, nullptr, sub.slot());
    if (!copy->parameters) return failed(5, KTXT_T("Error returned from parameters copy"));
  }
  copy->toLL = record->toLL;
  copy->fromLL = record->fromLL;
  copy->toLL3D = record->toLL3D;
  copy->fromLL3D = record->fromLL3D;
  copy->copyParameters = record->copyParameters;
  copy->proParametersEqual = record->proParametersEqual;
  // The copy also takes over quit and freeParameters, so kprj_ProjectionPre842Free can end and
  // release its private block independently of the source.
  copy->quit = record->quit;
  copy->freeParameters = record->freeParameters;
  // The flagged comparison is copied too, so a copy compares as its source.
  copy->proParametersEqual2 = record->proParametersEqual2;
  return copy;
}

// Accepts null at both levels and clears the caller's pointer, so a second call does nothing. The
// quit function runs first because it still needs the private parameters, which are released
// afterwards; the record itself goes last.
extern "C" void kprj_ProjectionPre842Free(Kprj_MapProjection **record) {
  if (!record || !*record) return;
  Kprj_MapProjection *r = *record;
  if (r->quit) {
    const Kprj_QuitFunction quit = r->quit;
    // Detached before the call, so the function cannot be run again from this record.
    r->quit = nullptr;
    Slot sub;
    quit(r->parameters, sub.slot());
    if (sub) {
      // There is no error parameter here, so a failing quit function does not stop the release:
      // its report stays in a local slot and the freeing continues.
      Slot dropped;
      Fail(dropped.slot(), KTXT_T("kprj_ProjectionPre842Quit"), 1, sub.release(),
           KTXT_T("Error returned from the projection quit function"));
    }
  }
  kprj_ProParametersFree(&r->proParameters);
  if (r->parameters) {
    // Without a freeParameters function the block must be one plain kmsc heap allocation, as
    // nothing inside it would be released.
    if (r->freeParameters) r->freeParameters(r->parameters);
    else kmsc_HeapFree(r->parameters);
  }
  kmsc_HeapFree(r);
  *record = nullptr;
}

// Number 53 counts only together with the internal type, and null parameters give 0.
extern "C" int32_t kprj_ProParametersIsAnchoredLSR(const Kprj_ProParameters *parameters) {
  return parameters && parameters->proType == KPRJ_INTERNAL && parameters->proNumber == 53 ? 1 : 0;
}

// Asks the object for its native parameters first; where there are none, the null result leads to
// 0.
extern "C" int32_t kprj_MapProjectionIsAnchoredLSR(const Kprj_MapProjectionEx *object) {
  return kprj_ProParametersIsAnchoredLSR(
      static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(object, kprj_KindNameNative)));
}
