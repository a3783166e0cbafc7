// Map projection objects: binding a kind object to its kind's operation
// table, building, copying, quitting and freeing objects, the wrappers of
// single operations, conversion to another kind and projection pairs.
#include "kprj/kprj_pestrings.h"
#include "kprj/kprj_projection.h"
#include "kprj_report.h"

#include "kawp.h"
#include "kmsc.h"
#include "kstr.h"

using kprj_report::Fail;
using kprj_report::Slot;

extern "C" {
const Ktxt_TChar *const kprj_KindNameNative = KTXT_T("Kprj_ProParameters");
const Ktxt_TChar *const kprj_KindNamePE = KTXT_T("PE");
}

namespace {

bool SameKind(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a == b || (a && b && ktxt_Text_strcmp(a, b) == 0); }

bool HoldsText(const Kprj_CharStr &cs) { return cs.count > 1 || (cs.count == 1 && cs.data && cs.data[0] != 0); }

// The table of an object whose kind is kind, or NULL.
const Kprj_ProjectionMethods *TableOf(const Kprj_MapProjectionEx *object, const Ktxt_TChar *kind) {
  if (!object || !object->methods || !SameKind(object->kindName, kind)) return nullptr;
  return object->methods;
}

// Frees a kind object through its table's Free, when the table has one.
void FreeKindObject(const Kprj_ProjectionMethods *methods, void *kindObject) {
  if (methods && methods->freeObject && kindObject) methods->freeObject(kindObject);
}

}  // namespace

extern "C" const Kprj_ProjectionMethods *MapProjectionFunctionsFromTitle(const Ktxt_TChar *kind) {
  if (SameKind(kind, kprj_KindNameNative)) return kprj_NativeProjectionMethods();
  if (SameKind(kind, kprj_KindNamePE)) return kprj_PEProjectionMethods();
  return nullptr;
}

extern "C" void kprj_ProjectionSet(Kprj_MapProjectionEx *object, const Ktxt_TChar *kind, void *kindObject,
                                   Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Kprj_ProjectionMethods *methods = MapProjectionFunctionsFromTitle(kind);
  if (!object || !methods) {
    Fail(err, KTXT_T("kprj_ProjectionSet"), 1503, nullptr, KTXT_T("Cannot initialize projection of type %s"),
         kind ? kind : KTXT_T("(null)"));
    return;
  }
  object->methods = methods;
  object->kindName = SameKind(kind, kprj_KindNameNative) ? kprj_KindNameNative : kprj_KindNamePE;
  object->projection = kindObject;
  object->kindObject = kindObject;
  object->applyInverse = methods->applyInverse;
  object->apply = methods->apply;
}

extern "C" Kprj_MapProjectionEx *kprj_ProjectionInitInternal(const Ktxt_TChar *kind, void *kindObject,
                                                             Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionInitInternal");
  if (err) *err = nullptr;
  auto *object = static_cast<Kprj_MapProjectionEx *>(kmsc_HeapMalloc(sizeof(Kprj_MapProjectionEx)));
  if (!object) return Fail(err, fn, 1520, nullptr, KTXT_T("Insufficient memory")), nullptr;
  Slot sub;
  kprj_ProjectionSet(object, kind, kindObject, sub.slot());
  if (sub) {
    kmsc_HeapFree(object);
    return Fail(err, fn, 1523, sub.release(), KTXT_T("kprj_ProjectionSet failed")), nullptr;
  }
  return object;
}

extern "C" Kprj_MapProjectionEx *kprj_ProjectionInit(KINT_INITTOOLKITDATA *context,
                                                     const Kprj_ProParameters *parameters, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionInit");
  if (err) *err = nullptr;
  if (!parameters) return Fail(err, fn, 1577, nullptr, KTXT_T("Args")), nullptr;
  Slot sub;
  if (parameters->proType == KPRJ_INTERNAL && HoldsText(parameters->proExeName)) {
    Ktxt_TChar *text = kprj_CharStrToString(&parameters->proExeName);
    const Kawp_Word coordsys = text ? kawp_PE_pe_coordsys_from_string(text) : 0;
    kmsc_HeapFree(text);
    if (!coordsys) return Fail(err, fn, 1602, nullptr, KTXT_T("pe_coordsys_from_string failed")), nullptr;
    Kprj_MapProjectionEx *object =
        kprj_ProjectionInitInternal(kprj_KindNamePE, reinterpret_cast<void *>(coordsys), sub.slot());
    if (!object) {
      kawp_PE_pe_coordsys_del(coordsys);
      return Fail(err, fn, 1619, sub.release(), KTXT_T("kprj_ProjectionInitInternal failed")), nullptr;
    }
    return object;
  }
  Kprj_MapProjection *record = kprj_ProjectionPre842Init(context, parameters, sub.slot());
  if (!record) return Fail(err, fn, 1612, sub.release(), KTXT_T("kprj_ProjectionPre842Init failed")), nullptr;
  Kprj_MapProjectionEx *object = kprj_ProjectionInitInternal(kprj_KindNameNative, record, sub.slot());
  if (!object) {
    kprj_ProjectionPre842Free(&record);
    return Fail(err, fn, 1619, sub.release(), KTXT_T("kprj_ProjectionInitInternal failed")), nullptr;
  }
  return object;
}

extern "C" Kprj_MapProjectionEx *kprj_ProjectionCopy(const Kprj_MapProjectionEx *source,
                                                     Kprj_MapProjectionEx *oldTarget, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionCopy");
  if (err) *err = nullptr;
  if (!source) return Fail(err, fn, 1786, nullptr, KTXT_T("Args")), oldTarget;
  if (!source->methods || !source->methods->copy)
    return Fail(err, fn, 1790, nullptr, KTXT_T("ProjectionCopy not implemented by %s"),
                source->kindName ? source->kindName : KTXT_T("(null)")),
           oldTarget;
  void *kindObject = source->methods->copy(source->kindObject);
  if (!kindObject) return Fail(err, fn, 1794, nullptr, KTXT_T("ProjectionCopy failed")), oldTarget;
  Slot sub;
  Kprj_MapProjectionEx *copy = kprj_ProjectionInitInternal(source->kindName, kindObject, sub.slot());
  if (!copy) {
    FreeKindObject(source->methods, kindObject);
    return Fail(err, fn, 1798, sub.release(), KTXT_T("kprj_ProjectionInitInternal failed")), oldTarget;
  }
  kprj_ProjectionFree(&oldTarget);
  return copy;
}

extern "C" void kprj_ProjectionQuit(Kprj_MapProjectionEx *object, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!object || !SameKind(object->kindName, kprj_KindNameNative) || !object->kindObject) return;
  auto *record = static_cast<Kprj_MapProjection *>(object->kindObject);
  if (!record->quit) return;
  const Kprj_QuitFunction quit = record->quit;
  record->quit = nullptr;
  Slot sub;
  quit(record->parameters, sub.slot());
  if (!sub) return;
  Slot quitReport;
  Fail(quitReport.slot(), KTXT_T("kprj_ProjectionPre842Quit"), 1, sub.release(),
       KTXT_T("Error returned from the projection quit function"));
  Fail(err, KTXT_T("kprj_ProjectionQuit"), 1890, quitReport.release(), KTXT_T("kprj_ProjectionPre842Quit failed"));
}

extern "C" void kprj_ProjectionParametersFree(Kprj_MapProjectionEx *object) {
  if (!object) return;
  object->projection = nullptr;
  if (!SameKind(object->kindName, kprj_KindNameNative) || !object->kindObject) return;
  auto *record = static_cast<Kprj_MapProjection *>(object->kindObject);
  if (record->parameters) {
    if (record->freeParameters) record->freeParameters(record->parameters);
    else kmsc_HeapFree(record->parameters);
  }
  record->parameters = nullptr;
}

extern "C" void kprj_ProjectionFree(Kprj_MapProjectionEx **object) {
  if (!object || !*object) return;
  FreeKindObject((*object)->methods, (*object)->kindObject);
  kmsc_HeapFree(*object);
  *object = nullptr;
}

// ---- Single operations ----

extern "C" void *kprj_MapProjectionCSRGet(const Kprj_MapProjectionEx *object, const Ktxt_TChar *kind) {
  const Kprj_ProjectionMethods *m = TableOf(object, kind);
  return m && m->csrGet ? m->csrGet(object->kindObject) : nullptr;
}

extern "C" void *kprj_MapProjectionPCSRGet(const Kprj_MapProjectionEx *object, const Ktxt_TChar *kind) {
  const Kprj_ProjectionMethods *m = TableOf(object, kind);
  return m && m->pcsrGet ? m->pcsrGet(object->kindObject) : nullptr;
}

extern "C" void *kprj_MapProjectionGCSRGet(const Kprj_MapProjectionEx *object, const Ktxt_TChar *kind) {
  const Kprj_ProjectionMethods *m = TableOf(object, kind);
  return m && m->gcsrGet ? m->gcsrGet(object->kindObject) : nullptr;
}

extern "C" int32_t kprj_MapProjectionEqual(const Kprj_MapProjectionEx *a, const Kprj_MapProjectionEx *b,
                                           Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (a == b) return 1;
  if (!a || !b || !SameKind(a->kindName, b->kindName)) return 0;
  if (!a->methods || !a->methods->equal) return 0;
  return a->methods->equal(a->kindObject, b->kindObject) ? 1 : 0;
}

extern "C" Ktxt_TChar *kprj_MapProjectionName(const Kprj_MapProjectionEx *object) {
  if (object && object->methods && object->methods->name) return object->methods->name(object->kindObject);
  return kstr_Duplicate(KTXT_T("Unknown"));
}

extern "C" int32_t kprj_MapProjectionConvertPossible(const Kprj_MapProjectionEx *object, const Ktxt_TChar *kind) {
  if (!object) return 0;
  if (SameKind(object->kindName, kind)) return 1;
  return object->methods && object->methods->convertPossible
             ? object->methods->convertPossible(object->kindObject, kind)
             : 0;
}

namespace {

void Apply3D(const Kprj_Point *in, const double *heightsIn, const Kprj_MapProjectionEx *object, Kprj_Point *out,
             double *heightsOut, int32_t count, Kerr_ErrorReport **err, bool inverse) {
  const Ktxt_TChar *fn = inverse ? KTXT_T("kprj_MapProjectionApplyInverse3D") : KTXT_T("kprj_MapProjectionApply3D");
  const int32_t number = inverse ? 15379 : 15400;
  const Ktxt_TChar *message = inverse ? KTXT_T("ProjectionApplyInverse3D failed") : KTXT_T("ProjectionApply3D failed");
  if (err) *err = nullptr;
  const Kprj_Apply3DFunction f =
      object && object->methods ? (inverse ? object->methods->applyInverse3D : object->methods->apply3D) : nullptr;
  if (!f) {
    Fail(err, fn, number, nullptr, message);
    return;
  }
  Slot sub;
  f(in, heightsIn, object->kindObject, out, heightsOut, count, sub.slot());
  if (sub) Fail(err, fn, number, sub.release(), message);
}

}  // namespace

extern "C" void kprj_MapProjectionApplyInverse3D(const Kprj_Point *in, const double *heightsIn,
                                                 const Kprj_MapProjectionEx *object, Kprj_Point *out,
                                                 double *heightsOut, int32_t count, Kerr_ErrorReport **err) {
  Apply3D(in, heightsIn, object, out, heightsOut, count, err, true);
}

extern "C" void kprj_MapProjectionApply3D(const Kprj_Point *in, const double *heightsIn,
                                          const Kprj_MapProjectionEx *object, Kprj_Point *out, double *heightsOut,
                                          int32_t count, Kerr_ErrorReport **err) {
  Apply3D(in, heightsIn, object, out, heightsOut, count, err, false);
}

namespace {

// Binds object anew; a failure is printed and deleted under the number.
bool Rebind(Kprj_MapProjectionEx *object, const Ktxt_TChar *kind, void *kindObject, int32_t number) {
  Slot sub;
  kprj_ProjectionSet(object, kind, kindObject, sub.slot());
  if (!sub) return true;
  Slot report;
  Fail(report.slot(), KTXT_T("kprj_MapProjectionConvert"), number, sub.release(), KTXT_T("kprj_ProjectionSet failed"));
  report.Print();
  return false;
}

}  // namespace

extern "C" int32_t kprj_MapProjectionConvert(Kprj_MapProjectionEx *object, const Ktxt_TChar *kind) {
  if (!object) return 0;
  if (SameKind(object->kindName, kind)) return 1;
  if (!object->methods || !object->methods->convert) return 0;
  void *converted = object->methods->convert(object->kindObject, kind);
  if (!converted) return 0;
  const Kprj_MapProjectionEx old = *object;
  if (!Rebind(object, kind, converted, 15449)) {
    // The object is unchanged; the new kind object has no table to free it
    // through, so it goes back through the target kind's table when known.
    FreeKindObject(MapProjectionFunctionsFromTitle(kind), converted);
    return 0;
  }
  FreeKindObject(old.methods, old.kindObject);
  return 1;
}

extern "C" int32_t kprj_MapProjectionConvertWithUnits(Kprj_MapProjectionEx *object, const Ktxt_TChar *kind,
                                                      const Ktxt_TChar *units) {
  if (!object) return 0;
  if (SameKind(object->kindName, kind)) return 1;
  if (!object->methods || !object->methods->convertWithUnits) return 0;
  const Kprj_MapProjectionEx old = *object;
  void *candidate = old.methods->convertWithUnits(old.kindObject, kind, units);
  if (!candidate) return 0;
  const Kprj_ProjectionMethods *target = MapProjectionFunctionsFromTitle(kind);
  Kprj_MapProjectionEx temporary{};
  if (!Rebind(&temporary, kind, candidate, 15493)) {
    FreeKindObject(target, candidate);
    return 0;
  }
  void *back = temporary.methods->convertWithUnits ? temporary.methods->convertWithUnits(candidate, old.kindName, units)
                                                   : nullptr;
  if (!back) {
    FreeKindObject(target, candidate);
    return 0;
  }
  if (!Rebind(&temporary, old.kindName, back, 15500)) {
    FreeKindObject(old.methods, back);
    FreeKindObject(target, candidate);
    return 0;
  }
  const bool equal = old.methods->equal && old.methods->equal(old.kindObject, back);
  FreeKindObject(old.methods, back);
  if (!equal) {
    FreeKindObject(target, candidate);
    return 0;
  }
  if (!Rebind(object, kind, candidate, 15512)) {
    FreeKindObject(target, candidate);
    return 0;
  }
  FreeKindObject(old.methods, old.kindObject);
  return 1;
}

// ---- Projection pairs ----

extern "C" Kprj_ProjectionPair *kprj_ProjectionPairCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *pair = static_cast<Kprj_ProjectionPair *>(kmsc_HeapMalloc(sizeof(Kprj_ProjectionPair)));
  if (!pair) Fail(err, KTXT_T("kprj_ProjectionPairCreate"), 1, nullptr, KTXT_T("Error allocating Projection Pair"));
  return pair;
}

extern "C" Kprj_ProjectionPair *kprj_ProjectionPairInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *input,
                                                        const Kprj_ProParameters *output, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionPairInit");
  if (err) *err = nullptr;
  Slot sub;
  Kprj_ProjectionPair *pair = kprj_ProjectionPairCreate(sub.slot());
  if (!pair) return Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kprj_ProjectionPairCreate")), nullptr;
  pair->input = kprj_ProjectionInit(context, input, sub.slot());
  if (!pair->input) {
    kprj_ProjectionPairFree(&pair);
    return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_ProjectionInit")), nullptr;
  }
  pair->output = kprj_ProjectionInit(context, output, sub.slot());
  if (!pair->output) {
    kprj_ProjectionPairFree(&pair);
    return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_ProjectionInit")), nullptr;
  }
  return pair;
}

extern "C" Kprj_ProjectionPair *kprj_ProjectionPairCopy(const Kprj_ProjectionPair *source, Kprj_ProjectionPair *target,
                                                        Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionPairCopy");
  if (err) *err = nullptr;
  if (!source) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid input Projection Pair structure")), target;
  Slot sub;
  const bool made = !target;
  if (made) {
    target = kprj_ProjectionPairCreate(sub.slot());
    if (!target)
      return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_ProjectionPairCreate")), nullptr;
  }
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_ProjectionPair * {
    Fail(err, fn, number, sub.release(), message);
    if (made) kprj_ProjectionPairFree(&target);
    return target;
  };
  if (source->input) {
    target->input = kprj_ProjectionCopy(source->input, target->input, sub.slot());
    if (sub) return failed(3, KTXT_T("Error returned from kprj_ProjectionCopy for input projection"));
  }
  if (source->output) {
    target->output = kprj_ProjectionCopy(source->output, target->output, sub.slot());
    if (sub) return failed(4, KTXT_T("Error returned from kprj_ProjectionCopy for output projection"));
  }
  return target;
}

extern "C" void kprj_ProjectionPairQuit(Kprj_ProjectionPair *pair, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionPairQuit");
  if (err) *err = nullptr;
  if (!pair) return;
  Slot sub;
  kprj_ProjectionQuit(pair->input, sub.slot());
  if (sub) Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kprj_ProjectionQuit for the input projection"));
  kprj_ProjectionQuit(pair->output, sub.slot());
  if (sub) {
    if (err) kerr_DeleteErrorReportEx(err);
    Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_ProjectionQuit for the output projection"));
  }
}

extern "C" void kprj_ProjectionPairFree(Kprj_ProjectionPair **pair) {
  if (!pair || !*pair) return;
  Slot ignored;
  kprj_ProjectionPairQuit(*pair, ignored.slot());
  kprj_ProjectionFree(&(*pair)->input);
  kprj_ProjectionFree(&(*pair)->output);
  kmsc_HeapFree(*pair);
  *pair = nullptr;
}
