// The projection engine kind ("PE"): the operation table of map projection
// objects whose kind object is an engine coordinate system, and the
// objects and parameter records built from engine strings and written back.
#include "kprj/kprj_pestrings.h"

#include "files/kprj_mifable_internal.h"
#include "kprj/kprj_designs.h"
#include "kprj/kprj_pebridge.h"
#include "kprj/kprj_pecoordsys.h"
#include "kprj/kprj_peprj.h"
#include "kprj_report.h"

#include "kawp.h"
#include "kmif.h"
#include "kmsc.h"
#include "kstr.h"

#include <cstring>
#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// Adapts engine coordinate systems to the library's projection operations and converts definition
// strings both ways. The kind object is the engine handle itself, cast between word and pointer
// without a wrapper, so whoever owns the pointer owns the engine system. The exported functions at
// the end build projection objects or parameter records from strings, or write strings from them,
// and hand heap copies to the caller. The two sizes bound the engine's names and definitions;
// those calls are passed no size, so buffers are zeroed before and closed with a 0 after.
constexpr size_t kNameSize = 80;
constexpr size_t kStringSize = 3072;

// Equal pointers, two nulls included, are the same kind; otherwise both must be non-null and match
// exactly, case included.
bool SameKind(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a == b || (a && b && ktxt_Text_strcmp(a, b) == 0); }

Kawp_Word System(void *kindObject) { return reinterpret_cast<Kawp_Word>(kindObject); }
void *Object(Kawp_Word system) { return reinterpret_cast<void *>(system); }

// For functions of the table that have no err parameter: the report is built with its cause and
// printed at once.
void PrintFailure(const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *message) {
  Slot report;
  Fail(report.slot(), function, number, cause, message);
  report.Print();
}

// The size of one unit of the system's own linear unit and of its
// geographic system's angular unit, in the engine's base units.
double LinearFactor(Kawp_Word system) { return kawp_PE_pe_unit_factor(kawp_PE_pe_projcs_unit(system)); }
// Reaches the angular unit through the geographic system inside the projected one, so the handle
// must be a projected system; Through tests that first.
double AngularFactor(Kawp_Word system) {
  return kawp_PE_pe_unit_factor(kawp_PE_pe_geogcs_unit(kawp_PE_pe_projcs_geogcs(system)));
}

// Lets Through serve both directions while each keeps its own function name, numbers and messages.
// The integers are the report numbers for a missing system, missing input, missing output, a
// failed copy and failed memory.
struct Numbers {
  const Ktxt_TChar *function;
  int32_t parameters, input, output, copy, memory;
  const Ktxt_TChar *inputMessage, *outputMessage;
};

// Moves points through the engine: inputs divided by the input unit's
// factor, converted in place by the engine, outputs multiplied by the
// output unit's factor. Input and output may be the same array.
void Through(const Kprj_Point *in, void *kindObject, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err,
             const Numbers &n, bool inverse) {
  if (err) *err = nullptr;
  const Kawp_Word system = System(kindObject);
  if (!system) return (void)Fail(err, n.function, n.parameters, nullptr, KTXT_T("Invalid input parameters"));
  // Null arrays are reported before count is looked at, so a call with count 0 and a null array
  // still fails.
  if (!in) return (void)Fail(err, n.function, n.input, nullptr, n.inputMessage);
  if (!out) return (void)Fail(err, n.function, n.output, nullptr, n.outputMessage);
  // A system that is not projected has nothing to compute, so its points are copied unchanged,
  // without any unit factor.
  if (!kawp_PE_pe_projcs_p(system)) {
    Slot sub;
    kprj_PointsCopy(in, out, count, sub.slot());
    if (sub) Fail(err, n.function, n.copy, sub.release(), KTXT_T("kprj_PointsCopy failed"));
    return;
  }
  // Zero and negative counts end without a report. The test must come before the cast to size_t,
  // where -1 would ask for a huge block.
  if (count <= 0) return;
  // The engine converts in place, so the work is done in a separate block: in is not altered
  // unless out is the same array, and out is written only after all inputs were read.
  auto *work = static_cast<Kprj_Point *>(kmsc_HeapMalloc(sizeof(Kprj_Point) * static_cast<size_t>(count)));
  if (!work) return (void)Fail(err, n.function, n.memory, nullptr, KTXT_T("No Memory"));
  const double linear = LinearFactor(system), angular = AngularFactor(system);
  // Forward, with degrees and feet: 0.523599 radians / 0.0174533 gives the engine 30 degrees, and
  // its result of 1000 feet * 0.3048 gives 304.8 metres. The inverse swaps the two factors.
  const double before = inverse ? linear : angular, after = inverse ? angular : linear;
  for (int32_t i = 0; i < count; ++i) work[i] = {in[i].x / before, in[i].y / before};
  // The engine gets the address of the Kprj_Point array itself, so the layout of x and y in that
  // struct is part of this call.
  const Kawp_Word points = reinterpret_cast<Kawp_Word>(work);
  if (inverse) kawp_PE_pe_proj_to_geog(system, count, points);
  else kawp_PE_pe_geog_to_proj(system, count, points);
  for (int32_t i = 0; i < count; ++i) out[i] = {work[i].x * after, work[i].y * after};
  kmsc_HeapFree(work);
}

void ApplyInverse(const Kprj_Point *in, void *kindObject, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  static const Numbers n{
      KTXT_T("peProjectionApplyInverse"), 16448, 16451, 16454, 16465, 16476, KTXT_T("Invalid input projected points"),
      KTXT_T("Invalid input geog points")};
  Through(in, kindObject, out, count, err, n, true);
}

void Apply(const Kprj_Point *in, void *kindObject, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err) {
  static const Numbers n{KTXT_T("peProjectionApply"),
                         16531,
                         16534,
                         16537,
                         16548,
                         16559,
                         KTXT_T("Invalid input geog points"),
                         KTXT_T("Invalid input projected points")};
  Through(in, kindObject, out, count, err, n, false);
}

void *Copy(void *kindObject) { return kindObject ? Object(kawp_PE_pe_coordsys_clone(System(kindObject))) : nullptr; }

// Two nulls are not equal here, unlike in SameKind, and any engine answer other than 1 counts as
// unequal.
int32_t Equal(void *kindObject, void *other) {
  if (!kindObject || !other) return 0;
  return kawp_PE_pe_coordsys_eq(System(kindObject), System(other)) == 1 ? 1 : 0;
}

// Asks for a projected system first, then a geographic one; null or another kind of system gives
// "Unknown". That too is a heap copy, so the caller can free the result in either case.
Ktxt_TChar *Name(void *kindObject) {
  const Kawp_Word system = System(kindObject);
  Ktxt_TChar name[kNameSize] = {};
  if (system && kawp_PE_pe_projcs_p(system)) kawp_PE_pe_projcs_name(system, name);
  else if (system && kawp_PE_pe_geogcs_p(system)) kawp_PE_pe_geogcs_name(system, name);
  else return kstr_Duplicate(KTXT_T("Unknown"));
  name[kNameSize - 1] = 0;
  return kstr_Duplicate(name);
}

void FreeObject(void *kindObject) {
  if (kindObject) kawp_PE_pe_coordsys_del(System(kindObject));
}

// Makes the engine system from the stored definition string. The output is cleared first, so it is
// set only together with the return value 0; the kind object then belongs to the caller.
int32_t ConvertFromMIFable(void **kindObject, void *data, void *design) {
  constexpr const Ktxt_TChar *fn = KTXT_T("peProjectionConvertFromMIFable");
  Slot failure;
  if (kindObject) *kindObject = nullptr;
  const auto *d = static_cast<const KMIF_DESIGN *>(design);
  // Two design names are accepted for reading, though ConvertToMIFable fetches PE_COORDSYS alone.
  // The data is taken as one Kmif_String under either name.
  if (!kindObject ||
      !(kprj_mifable::IsDesign(d, KTXT_T("PE_COORDSYS")) || kprj_mifable::IsDesign(d, KTXT_T("PE_PROJCS")))) {
    Fail(failure.slot(), fn, 16712, nullptr, KTXT_T("Unrecognized design name"));
    failure.Print();
    return -1;
  }
  const auto *text = static_cast<const Kmif_String *>(data);
  // A missing record or text takes the same path as a string the engine cannot read: system is 0
  // and 16718 is reported.
  const Kawp_Word system = text && text->string ? kawp_PE_pe_coordsys_from_string(text->string) : 0;
  if (!system) {
    Fail(failure.slot(), fn, 16718, nullptr, KTXT_T("KAWP_FCLL_PE(pe_coordsys_from_string) failed"));
    failure.Print();
    return -1;
  }
  *kindObject = Object(system);
  return 0;
}

// Writes the system as its definition string in a Kmif_String, with a copy of the design; the
// caller owns both. The outputs get their values after the last step that can fail, so with -1
// those that were given are null.
int32_t ConvertToMIFable(void *kindObject, void **data, void **design) {
  constexpr const Ktxt_TChar *fn = KTXT_T("peProjectionConvertToMIFable");
  Slot failure, sub;
  KMIF_DESIGN *copy = nullptr;
  Ktxt_TChar *copied = nullptr;
  // The single way out for failures. It sees copy and copied by reference, both null at the start,
  // and frees what exists by then. The record needs no cleanup here because its allocation is the
  // last step that can fail.
  auto failed = [&](int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *message) {
    Fail(failure.slot(), fn, number, cause, message);
    if (copy) kmif_DesignDestroy(copy);
    if (design) *design = nullptr;
    kmsc_HeapFree(copied);
    failure.Print();
    return -1;
  };
  if (data) *data = nullptr;
  if (design) *design = nullptr;
  if (!data || !design || !kindObject) return failed(16747, nullptr, KTXT_T("KMIF_DESIGN_FETCH failed"));
  KMIF_DESIGN *found = PE_COORDSYS_Design(sub.slot());
  if (!found) return failed(16747, sub.release(), KTXT_T("KMIF_DESIGN_FETCH failed"));
  copy = kmif_DesignCopy(found, sub.slot());
  if (!copy) return failed(16751, sub.release(), KTXT_T("kmif_DesignCopy failed"));
  std::vector<Ktxt_TChar> buffer(kStringSize, 0);
  kawp_PE_pe_coordsys_to_string(System(kindObject), buffer.data());
  buffer.back() = 0;
  // The buffer was zeroed before the call, so a 0 in first place means the engine wrote nothing.
  if (!buffer[0]) return failed(16755, nullptr, KTXT_T("KAWP_FCLL_PE(pe_coordsys_to_string) failed"));
  copied = kstr_Duplicate(buffer.data());
  if (!copied) return failed(16761, nullptr, KTXT_T("kstr_Duplicate failed"));
  auto *text = static_cast<Kmif_String *>(kmsc_HeapMalloc(sizeof(Kmif_String)));
  if (!text) return failed(16764, nullptr, KTXT_T("kmsc_New failed"));
  // The count includes the terminator, so "ABC" gives 4. The record takes over copied, which is
  // not freed here any more.
  text->count = static_cast<uint32_t>(ktxt_Text_strlen(copied) + 1);
  text->string = copied;
  *data = text;
  *design = copy;
  return 0;
}

// Accepts the same two kinds that Convert handles, so a kind added to one must be added to the
// other.
int32_t ConvertPossible(void *, const Ktxt_TChar *kind) {
  return SameKind(kind, kprj_KindNameNative) || SameKind(kind, kprj_KindNamePE) ? 1 : 0;
}

// Returns a new object for the caller: a clone for the engine kind, a Kprj_MapProjection record
// for the native kind. Other kinds give null without a report. The native way leads over a
// temporary projection object, whose parameters the record is made from.
void *Convert(void *kindObject, const Ktxt_TChar *kind) {
  constexpr const Ktxt_TChar *fn = KTXT_T("peProjectionConvert");
  const Kawp_Word system = System(kindObject);
  if (SameKind(kind, kprj_KindNamePE)) return system ? Object(kawp_PE_pe_coordsys_clone(system)) : nullptr;
  if (!SameKind(kind, kprj_KindNameNative)) return nullptr;
  Slot sub;
  Kprj_MapProjectionEx *temporary = nullptr;
  Ktxt_TChar *units = nullptr;
  kprj_COORDSYSToMapProjection(system, 0, &temporary, &units, sub.slot());
  kmsc_HeapFree(units);
  if (sub) {
    kprj_ProjectionFree(&temporary);
    PrintFailure(fn, 16842, sub.release(), KTXT_T("kprj_COORDSYSToMapProjection failed"));
    return nullptr;
  }
  // If the conversion gives neither a report nor an object, null goes back silently.
  if (!temporary) return nullptr;
  // The parameters are read through temporary, so the record has to be made before that is freed.
  Kprj_MapProjection *record = kprj_ProjectionPre842Init(
      nullptr, static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(temporary, kprj_KindNameNative)),
      sub.slot());
  kprj_ProjectionFree(&temporary);
  if (!record) PrintFailure(fn, 16859, sub.release(), KTXT_T("kprj_ProjectionPre842Init failed"));
  return record;
}

// The units argument has no effect; the result is that of Convert.
void *ConvertWithUnits(void *kindObject, const Ktxt_TChar *kind, const Ktxt_TChar *) {
  return Convert(kindObject, kind);
}

// This getter and the next two lend a handle instead of cloning it: the result must not be deleted
// by the caller or used after the kind object is gone.
void *CSRGet(void *kindObject) { return kindObject; }

void *PCSRGet(void *kindObject) { return kindObject && kawp_PE_pe_projcs_p(System(kindObject)) ? kindObject : nullptr; }

// A projected system answers with the geographic system inside it; anything else is handed back as
// it is, null included.
void *GCSRGet(void *kindObject) {
  const Kawp_Word system = System(kindObject);
  if (system && kawp_PE_pe_projcs_p(system)) return Object(kawp_PE_pe_projcs_geogcs(system));
  return kindObject;
}

// The kind has no datum transformation of its own. Points between two
// geographic systems of the same datum and prime meridian need none (the
// library's side is in radians whatever the systems' angular units), so
// only other pairs report.
bool SameGeodeticFrame(Kawp_Word a, Kawp_Word b) {
  // Null or a projected system on either side gives false. After the test for full equality, datum
  // and prime meridian alone decide, so two systems that differ merely in angular unit still pass.
  if (!a || !b || !kawp_PE_pe_geogcs_p(a) || !kawp_PE_pe_geogcs_p(b)) return false;
  if (kawp_PE_pe_coordsys_eq(a, b) == 1) return true;
  return kawp_PE_pe_datum_eq(kawp_PE_pe_geogcs_datum(a), kawp_PE_pe_geogcs_datum(b)) == 1 &&
         kawp_PE_pe_primem_eq(kawp_PE_pe_geogcs_primem(a), kawp_PE_pe_geogcs_primem(b)) == 1;
}

// Success means the points are right as they stand, so they are left untouched. For other pairs, a
// null system included, 16943 is reported and the points are not changed either.
void GCSTransform(void *source, void *target, int32_t, Kprj_Point *, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (SameGeodeticFrame(System(source), System(target))) return;
  Fail(err, KTXT_T("peGCSTransform"), 16943, nullptr, KTXT_T("Cannot do a pe based geographic transformation yet"));
}

int32_t Equal2(void *, void *, int32_t) { return 0; }

void ApplyInverse3D(const Kprj_Point *, const double *, void *, Kprj_Point *, double *, int32_t,
                    Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Fail(err, KTXT_T("peProjectionApplyInverse3D"), 16608, nullptr, KTXT_T("Unimplemented"));
}

void Apply3D(const Kprj_Point *, const double *, void *, Kprj_Point *, double *, int32_t, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Fail(err, KTXT_T("peProjectionApply3D"), 16625, nullptr, KTXT_T("Unimplemented"));
}

// Filled by position, so the order must follow Kprj_ProjectionMethods. ApplyInverse and Apply
// share a signature, and so do Copy and the three getters: a swapped pair would still compile and
// show up only in wrong results.
constexpr Kprj_ProjectionMethods kPEMethods = {&ApplyInverse,
                                               &Apply,
                                               &Copy,
                                               &Equal,
                                               &Name,
                                               &FreeObject,
                                               &ConvertFromMIFable,
                                               &ConvertToMIFable,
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

// An engine system deleted at the end unless released.
struct Owned {
  // 0 means nothing is held. A handle may be assigned later, but only while none is held, because
  // the assignment deletes nothing.
  Kawp_Word w = 0;
  explicit Owned(Kawp_Word v = 0) : w(v) {}
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned() {
    if (w) kawp_PE_pe_coordsys_del(w);
  }
  Kawp_Word release() {
    const Kawp_Word v = w;
    w = 0;
    return v;
  }
};

}  // namespace

extern "C" const Kprj_ProjectionMethods *kprj_PEProjectionMethods(void) { return &kPEMethods; }

// Makes a projection object of the engine kind from a definition string and, when units is given,
// the text of its unit. Both outputs are written at the very end, so a failure leaves the caller's
// variables as they were. On success the caller owns both.
extern "C" void kprj_MapProjectionFromPEString(const Ktxt_TChar *string, Kprj_MapProjectionEx **projection,
                                               Ktxt_TChar **units, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapProjectionInitFromPEString");
  if (err) *err = nullptr;
  if (!projection) return (void)Fail(err, fn, 17024, nullptr, KTXT_T("Args"));
  Owned system(string ? kawp_PE_pe_coordsys_from_string(string) : 0);
  if (!system.w) return (void)Fail(err, fn, 17028, nullptr, KTXT_T("KAWP_FCLL_PE(pe_coordsys_from_string) failed"));
  Ktxt_TChar *unitsText = nullptr;
  if (units) {
    const Kawp_Word unit =
        kawp_PE_pe_projcs_p(system.w) ? kawp_PE_pe_projcs_unit(system.w) : kawp_PE_pe_geogcs_unit(system.w);
    Ktxt_TChar engineName[kNameSize] = {};
    if (unit) kawp_PE_pe_unit_name(unit, engineName);
    engineName[kNameSize - 1] = 0;
    const Ktxt_TChar *library = nullptr, *engine = engineName;
    // UnitTranslate is asked for the library's name of the engine's unit. Where it leaves library
    // null or empty, the engine's full unit definition serves as the units text.
    if (engineName[0]) UnitTranslate(&library, &engine);
    // Declared outside the inner block because library may point into it until kstr_Duplicate has
    // copied the text.
    std::vector<Ktxt_TChar> definition;
    if (!library || !library[0]) {
      definition.assign(kStringSize, 0);
      if (unit) kawp_PE_pe_unit_to_string(unit, definition.data());
      definition.back() = 0;
      if (!definition[0]) return (void)Fail(err, fn, 17059, nullptr, KTXT_T("KAWP_FCLL_PE(pe_unit_to_string) failed"));
      library = definition.data();
    }
    unitsText = kstr_Duplicate(library);
    if (!unitsText) return (void)Fail(err, fn, 17063, nullptr, KTXT_T("kstr_Duplicate failed"));
  }
  Slot sub;
  Kprj_MapProjectionEx *object = kprj_ProjectionInitInternal(kprj_KindNamePE, Object(system.w), sub.slot());
  if (!object) {
    // The engine system is still held by system at this point and is deleted on return, so just
    // the units text is freed by hand.
    kmsc_HeapFree(unitsText);
    return (void)Fail(err, fn, 17068, sub.release(), KTXT_T("kprj_ProjectionInitInternal failed"));
  }
  // The projection object now owns the handle; without the release it would be deleted here while
  // the object still uses it.
  system.release();
  *projection = object;
  if (units) *units = unitsText;
}

extern "C" void kprj_MapProjectionToPEString(Ktxt_TChar **string, const Kprj_MapProjectionEx *projection,
                                             const Ktxt_TChar *units, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapProjectionInitFromPEString");
  if (err) *err = nullptr;
  if (!string) return (void)Fail(err, fn, 17096, nullptr, KTXT_T("Args"));
  *string = nullptr;
  Slot sub;
  // The conversion works on the object it is given, so a copy is converted and the caller's const
  // projection keeps its kind.
  LegacyHelperTemplate<Kprj_MapProjectionEx> copy(kprj_ProjectionCopy(projection, nullptr, sub.slot()));
  if (!copy) return (void)Fail(err, fn, 17104, sub.release(), KTXT_T("kprj_ProjectionCopy failed"));
  // A conversion that fails ends the call without a report: *string is null and err is clear, so
  // callers have to test the string too.
  if (!kprj_MapProjectionConvert(copy, kprj_KindNamePE)) return;
  Kawp_Word system = reinterpret_cast<Kawp_Word>(kprj_MapProjectionCSRGet(copy, kprj_KindNamePE));
  // Holds the separate system with the changed unit until the string is written. Without units it
  // stays empty, and system remains the handle lent by copy, which must not be deleted here.
  Owned changed;
  if (units) {
    changed.w = kprj_COORDSYSUnitChange(system, units, sub.slot());
    if (!changed.w) return (void)Fail(err, fn, 17120, sub.release(), KTXT_T("kprj_COORDSYSUnitChange failed"));
    system = changed.w;
  }
  std::vector<Ktxt_TChar> buffer(kStringSize, 0);
  kawp_PE_pe_coordsys_to_string(system, buffer.data());
  buffer.back() = 0;
  if (!buffer[0]) return (void)Fail(err, fn, 17126, nullptr, KTXT_T("KAWP_FCLL_PE(pe_coordsys_to_string) failed"));
  *string = kstr_Duplicate(buffer.data());
  if (!*string) Fail(err, fn, 17129, nullptr, KTXT_T("kstr_Duplicate failed"));
}

// Wraps the parameters in a temporary projection object and leaves the rest to
// kprj_MapProjectionToPEString. A null string is not tested here: that call reports it, and its
// report comes back as the cause of 17179.
extern "C" void kprj_ProParametersToPEString(Ktxt_TChar **string, const Kprj_ProParameters *parameters,
                                             const Ktxt_TChar *units, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersToPEString");
  if (err) *err = nullptr;
  if (string) *string = nullptr;
  Slot sub;
  LegacyHelperTemplate<Kprj_MapProjectionEx> object(kprj_ProjectionInit(nullptr, parameters, sub.slot()));
  if (!object) return (void)Fail(err, fn, 17176, sub.release(), KTXT_T("kprj_ProjectionInit failed"));
  kprj_MapProjectionToPEString(string, object, units, sub.slot());
  if (sub) Fail(err, fn, 17179, sub.release(), KTXT_T("kprj_MapProjectionToPEString failed"));
}

// Goes from the string over an engine system and a projection object to a copy of the native
// parameters, which the caller owns. Failures travel as exceptions inside and become a report at
// the end, so that none crosses the C boundary.
extern "C" Kprj_ProParameters *kprj_ProParametersFromPEString(const Ktxt_TChar *string, Ktxt_TChar **units,
                                                              Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame(__FILE__, "kprj_ProParametersFromPEString");
  Kprj_ProParameters *result = nullptr;
  try {
    if (!string) frame.Throw(17193, "Invalid argument");
    Owned system(kawp_PE_pe_coordsys_from_string(string));
    if (!system.w) frame.Throw(17196, "pe_coordsys_from_string failed");
    Kprj_MapProjectionEx *made = nullptr;
    kprj_COORDSYSToMapProjection(system.w, 0, &made, units, frame);
    // Takes over made before the check, so that it is freed as well when the check throws.
    LegacyHelperTemplate<Kprj_MapProjectionEx> object(made);
    frame.Check(17200);
    if (object) {
      // The parameters belong to object, which ends with this block, so a copy is returned.
      result = kprj_ProParametersCopy(
          static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(object, kprj_KindNameNative)), nullptr,
          frame);
      frame.Check(17205);
    }
  } catch (...) {
    KerrBoundaryCatch(frame, 17207);
  }
  // With a report present the result is freed, so a report and a record do not go out together.
  if (static_cast<Kerr_ErrorReport *>(frame)) kprj_ProParametersFree(&result);
  if (err) frame.Assign(err);
  else frame.Clear();
  return result;
}

// The C entry to a C++ overload of the same name. The inner call passes five arguments, so it
// resolves to that overload and does not recurse. The helpers own the parts until all of them are
// ready for the caller.
extern "C" void kprj_MapProjectionElevationInfoFromPEString(const Ktxt_TChar *string, Kprj_MapProjectionEx **projection,
                                                            Kprj_ElevationInfo **info, Ktxt_TChar **units) {
  KerrException frame(__FILE__, "kprj_MapProjectionElevationInfoFromPEString");
  LegacyHelperTemplate<Kprj_MapProjectionEx> object;
  LegacyHelperTemplate<Kprj_ElevationInfo> elevation;
  KprjText unitsText;
  try {
    if (!projection || !info || !units) frame.Throw(__LINE__, "Invalid argument");
    if (!kprj_MapProjectionElevationInfoFromPEString(string, object, elevation, unitsText, frame)) return;
    frame.Check(__LINE__);
    // Without an object the three outputs keep their old values, so callers should set them before
    // the call.
    if (!object) return;
    // Copied before any output is set: if this fails, the helpers still own the objects and the
    // outputs are unchanged. A missing units text becomes an empty one, so *units is not null on
    // success.
    Ktxt_TChar *text = kstr_Duplicate(unitsText ? static_cast<const Ktxt_TChar *>(unitsText) : KTXT_T(""));
    if (!text) frame.Throw(__LINE__, "kstr_Duplicate failed");
    *projection = object.Release();
    *info = elevation.Release();
    *units = text;
  }
  KERR_BOUNDARY_CATCH(frame)
}
