// Self-describing forms of map projection objects: the 830 and 842 records,
// the split MIF form, the native kind's operations 6 and 7, setting the
// datum of parameters from a stored datum, and the MIF form of parameters.
#include "kprj/kprj_mifable.h"

#include "kprj/kprj_init.h"
#include "kprj_mifable_internal.h"
#include "kprj_report.h"
#include "records/kprj_gridfiles.h"
#include "tables/kprj_startup.h"

#include "kmsc.h"
#include "kstr.h"

#include <cstring>

using kprj_report::Fail;
using kprj_report::ReportAndPrint;
using kprj_report::Slot;

namespace kprj_mifable {

// A null on either side gives false, so two nulls do not match. Case matters here.
bool SameText(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a && b && ktxt_Text_strcmp(a, b) == 0; }

// The design's name is what the casts in this file rest on: a record is treated as a given struct
// once this has returned true. A null design gives false.
bool IsDesign(const KMIF_DESIGN *design, const Ktxt_TChar *name) { return design && SameText(design->name, name); }

// Used on clean-up paths, where another report may already be on its way to the caller, so a
// failure to free is printed instead of returned. The design must still be alive, because it says
// what the record holds; callers therefore free the record before the design or its dictionary.
void FreeRecord(void **record, const KMIF_DESIGN *design, const Ktxt_TChar *function, int32_t number) {
  if (!record || !*record) return;
  Slot sub;
  kmif_ObjectFree(record, design, sub.slot());
  if (sub) ReportAndPrint(function, number, 0, sub.release(), KTXT_T("kmif_ObjectFree fail"));
}

// Sets the pointer to null after freeing, so an output that was never made or is already freed can
// go through the same clean-up.
void FreeText(Ktxt_TChar **text) {
  if (text && *text) {
    kmsc_HeapFree(*text);
    *text = nullptr;
  }
}

void FreeBlock(void **block) {
  if (block && *block) {
    kmsc_HeapFree(*block);
    *block = nullptr;
  }
}

// Turns a record into its file bytes in three steps: size, allocation, conversion. The outputs are
// set just on success, and the block then belongs to the caller, who gives it back with
// kmsc_HeapFree. Reports carry the caller's function name and numbers, so callers pass them on
// unwrapped.
bool FileForm(const void *record, const KMIF_DESIGN *design, void **bytes, int32_t *count, Kerr_ErrorReport **err,
              const Ktxt_TChar *function, int32_t sizeNumber, int32_t memoryNumber, int32_t convertNumber) {
  Slot sub;
  const int32_t size = kmif_ObjectSize(record, design, sub.slot());
  // A size of zero or less is refused even without a report, since there would be nothing to
  // allocate or store.
  if (sub || size <= 0) return Fail(err, function, sizeNumber, sub.release(), KTXT_T("kmif_ObjectSize failed"));
  void *block = kmsc_HeapMalloc(static_cast<size_t>(size));
  if (!block) return Fail(err, function, memoryNumber, nullptr, KTXT_T("No memory"));
  if (kmif_ConvertToMIF(nullptr, record, design, block, sub.slot()) < 0 || sub) {
    kmsc_HeapFree(block);
    return Fail(err, function, convertNumber, sub.release(), KTXT_T("kmif_ConvertToMIF failed"));
  }
  *bytes = block;
  *count = size;
  return true;
}

// Fills a record that the caller has allocated with at least the design's host size. After a
// failure the record may be partly filled and still has to be freed by the caller.
bool HostForm(const void *bytes, int32_t count, const KMIF_DESIGN *design, void *record, Kerr_ErrorReport **err,
              const Ktxt_TChar *function, int32_t number) {
  Slot sub;
  // Missing bytes get a report with a cause inside, the same two-level shape that a failed
  // conversion gives. Testing the count here also keeps a negative one from turning into a huge
  // size_t below.
  if (!bytes || count <= 0) {
    Fail(sub.slot(), function, number, nullptr, KTXT_T("No MIF data within the byte count"));
    return Fail(err, function, number, sub.release(), KTXT_T("kmif_ConvertToHost failed"));
  }
  // The conversion takes the address of a pointer, so it works on a copy of bytes. count goes
  // along as the limit, because the data may be shorter than its design asks for.
  const void *cursor = bytes;
  if (kmif_ConvertToHostBounded(nullptr, &cursor, static_cast<size_t>(count), design, record, sub.slot()) < 0 || sub)
    return Fail(err, function, number, sub.release(), KTXT_T("kmif_ConvertToHost failed"));
  return true;
}

// The design found still belongs to the dictionary: it must not be destroyed, and it is valid just
// as long as the dictionary lives. A search that fails and a name that is absent have separate
// numbers, and a null dictionary counts as absent.
KMIF_DESIGN *FindDesign(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name, Kerr_ErrorReport **err,
                        const Ktxt_TChar *function, int32_t searchNumber, int32_t missingNumber) {
  Slot sub;
  KMIF_DESIGN *design = dictionary ? kmif_DictionarySearchByName(dictionary, name, sub.slot()) : nullptr;
  if (sub)
    return Fail(err, function, searchNumber, sub.release(), KTXT_T("kmif_DictionarySearchByName failed")), nullptr;
  if (!design) Fail(err, function, missingNumber, nullptr, KTXT_T("Design %s not found in dictionary"), name);
  return design;
}

}  // namespace kprj_mifable

using namespace kprj_mifable;

namespace {

// A count above 1 is taken as text without a look at the buffer; with a count of 1 the single
// character must not be the terminator.
bool HoldsText(const Kprj_CharStr &cs) { return cs.count > 1 || (cs.count == 1 && cs.data && cs.data[0] != 0); }

// Gives back what the datum holds beyond its items: the grid file
// reference and the shift surface.
void ReleaseRuntime(Kprj_Datum *datum) {
  // The grid file is released by the name stored in the datum, so this has to run before the name
  // is overwritten. Both pointers are cleared, which makes a second call harmless.
  if (datum->gridFile) {
    kprj_GridFileRelease(datum->gridname.data, datum->gridFile);
    datum->gridFile = nullptr;
  }
  if (datum->shiftSurface) {
    Slot dropped;
    kprj_ShiftSurfaceFree(datum->shiftSurface, dropped.slot());
    datum->shiftSurface = nullptr;
  }
}

// The spheroid and datum of a State Plane record without a stored datum,
// chosen by the NAD code of its first parameter.
struct NadDefaults {
  // The two numbers are the report numbers for a failed search of the spheroid and of the datum,
  // kept beside the names because they differ for each choice.
  const Ktxt_TChar *spheroid;
  const Ktxt_TChar *datum;
  int32_t spheroidNumber;
  int32_t datumNumber;
};

// false when the first parameter, read from a file, is no number of int
// range (NaN, infinite or too large).
bool StatePlaneDefaults(const Kprj_ProParameters *p, NadDefaults &d) {
  // No parameters count as code 0, which ends in the NAD27 choice below.
  const double value = p->proParams.count > 0 && p->proParams.data ? p->proParams.data[0] : 0.0;
  // Converting a double outside the range of int is undefined, so the range is tested first. The
  // test is written as a negated "inside", because each comparison with NaN is false and NaN is
  // thus refused. The limits allow for truncation: 2147483647.5 passes and becomes 2147483647.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  const int32_t code = static_cast<int32_t>(value);
  // Code 3 gives HARN and code 2 gives NAD83, both on GRS 1980. Each other value, including 0 and
  // 1, gives NAD27 on Clarke 1866. Fractions are cut off before this, so 2.9 counts as 2.
  if (code == 3) d = {KTXT_T("GRS 1980"), KTXT_T("HARN"), 14739, 14746};
  else if (code == 2) d = {KTXT_T("GRS 1980"), KTXT_T("NAD83"), 14758, 14765};
  else d = {KTXT_T("Clarke 1866"), KTXT_T("NAD27"), 14776, 14784};
  return true;
}

// Makes sure the parameters have a spheroid with a datum record.
bool EnsureDatum(Kprj_ProParameters *p, Kerr_ErrorReport **err, const Ktxt_TChar *function) {
  Slot sub;
  // Parts that exist are kept with their contents; just the missing ones are created. After
  // success both proSpheroid and its datum can be used without a null test.
  if (!p->proSpheroid) p->proSpheroid = kprj_SpheroidCreate(sub.slot());
  if (!p->proSpheroid) return Fail(err, function, 1, sub.release(), KTXT_T("Error returned from kprj_SpheroidCreate"));
  if (!p->proSpheroid->datum) p->proSpheroid->datum = kprj_DatumCreate(sub.slot());
  if (!p->proSpheroid->datum)
    return Fail(err, function, 1, sub.release(), KTXT_T("Error returned from kprj_DatumCreate"));
  return true;
}

}  // namespace

// ---- Setting the datum ----

extern "C" void kprj_ProParametersDatumSet(Kprj_ProParameters *parameters, const Kprj_Datum *datum,
                                           Kerr_ErrorReport **err) {
  // With a datum, copies it into the parameters and renews what depends on it. Without one, the
  // State Plane projection gets a spheroid and datum from its NAD code, and other projections are
  // left as they are.
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersDatumSet");
  if (err) *err = nullptr;
  if (!parameters) return (void)Fail(err, fn, 1, nullptr, KTXT_T("Invalid input proParameters"));
  Slot sub;
  if (!datum) {
    // Number 2 is State Plane just among the internal projections, so the type is tested as well.
    // For the rest a missing datum is not an error.
    if (parameters->proNumber != 2 || parameters->proType != KPRJ_INTERNAL) return;
    if (!EnsureDatum(parameters, err, fn)) return;
    NadDefaults d{};
    if (!StatePlaneDefaults(parameters, d))
      return (void)Fail(err, fn, 14776, nullptr, KTXT_T("The State Plane NAD code is not a number"));
    // Both searches write into records that exist already, which is why EnsureDatum runs first.
    // The datum is searched under its spheroid's name, so the two names have to come from the same
    // choice.
    kprj_SpheroidByName(nullptr, d.spheroid, parameters->proSpheroid, sub.slot());
    if (sub) return (void)Fail(err, fn, d.spheroidNumber, sub.release(), KTXT_T("kprj_SpheroidByName failed"));
    kprj_DatumByName(nullptr, d.spheroid, d.datum, parameters->proSpheroid->datum, sub.slot());
    if (sub) Fail(err, fn, d.datumNumber, sub.release(), KTXT_T("kprj_DatumByName failed"));
    return;
  }
  if (!EnsureDatum(parameters, err, fn)) return;
  Kprj_Datum *target = parameters->proSpheroid->datum;
  // The old grid file and shift surface are given back before the new
  // ones are taken, so no reference is lost.
  ReleaseRuntime(target);
  // The caller may pass the parameters' own datum. Its items are then in place and are not copied
  // onto themselves; just the shift surface is fetched anew.
  if (target != datum) {
    kprj_CharStrCopy(&datum->datumname, &target->datumname, sub.slot());
    if (sub) return (void)Fail(err, fn, 14679, sub.release(), KTXT_T("kprj_CharStrCopy failed"));
    target->type = datum->type;
    kprj_DblArrayCopy(&datum->params, &target->params, 1, sub.slot());
    if (sub) return (void)Fail(err, fn, 14689, sub.release(), KTXT_T("kprj_DblArrayCopy failed"));
    kprj_CharStrCopy(&datum->gridname, &target->gridname, sub.slot());
    if (sub) return (void)Fail(err, fn, 14697, sub.release(), KTXT_T("kprj_CharStrCopy failed"));
  }
  // A grid datum's file is opened by the shift that needs it.
  if (target->type == KPRJ_DATUM_SURFACE) {
    // Fetched last, because the search is given the whole parameters and so has to find the new
    // name, type and values in them. A null surface is a failure even without a report.
    target->shiftSurface = kprj_ShiftSurfaceGetByProParams(parameters, sub.slot());
    if (sub || !target->shiftSurface) Fail(err, fn, 14722, sub.release(), KTXT_T("kprj_ShiftSurfaceDuplicate failed"));
  }
}

// ---- The native kind's self-describing form ----

extern "C" int32_t kprj_NativeProjectionConvertToMIFable(void *kindObject, void **record, void **design) {
  // One of the kind's operations, called through the methods table. It returns 0 or -1 and has no
  // place for a report, so a failure is printed here and the caller makes its own report. On
  // success record and design belong to the caller.
  constexpr const Ktxt_TChar *fn = KTXT_T("nativeProjectionConvertToMIFable");
  Slot failure;
  auto failed = [&](KMIF_DESIGN *copy) {
    if (copy) kmif_DesignDestroy(copy);
    if (design) *design = nullptr;
    failure.Print();
    return -1;
  };
  if (record) *record = nullptr;
  if (design) *design = nullptr;
  Kprj_InitData *init = ProjectionDataGet();
  if (!init || !init->dictionary) {
    Fail(failure.slot(), fn, 16065, nullptr, KTXT_T("Initialization failure"));
    return failed(nullptr);
  }
  const auto *native = static_cast<const Kprj_MapProjection *>(kindObject);
  const Kprj_ProParameters *p = native ? native->proParameters : nullptr;
  if (!record || !design || !p) {
    Fail(failure.slot(), fn, 16129, nullptr, KTXT_T("Args"));
    return failed(nullptr);
  }
  // An executable name has no meaning for an internal projection. It is reported as a warning and
  // the conversion goes on.
  if (p->proType == KPRJ_INTERNAL && HoldsText(p->proExeName))
    ReportAndPrint(fn, 16085, 1, nullptr, KTXT_T("Ignoring proExeName.data in internal projection"));
  Slot sub;
  KMIF_DESIGN *found = FindDesign(init->dictionary, KTXT_T("Kprj_MapProjection830"), failure.slot(), fn, 16093, 16095);
  if (!found) return failed(nullptr);
  // The dictionary keeps its own design. The copy is what the caller receives and later destroys,
  // and it also drives the copying of the record below.
  KMIF_DESIGN *copy = kmif_DesignCopy(found, sub.slot());
  if (!copy) {
    Fail(failure.slot(), fn, 16102, sub.release(), KTXT_T("kmif_DesignCopy failed"));
    return failed(nullptr);
  }
  // A view of the parameters, not a copy: it borrows the spheroid and datum pointers and lives on
  // the stack. A missing spheroid gives two null pointers.
  Kprj_EarthModel830 earth{p->proSpheroid, p->proSpheroid ? p->proSpheroid->datum : nullptr};
  // The cast relies on Kprj_ProParameters beginning with the same members, in the same layout, as
  // Kprj_ProjectionObject830. A change to either struct has to keep them in step.
  Kprj_MapProjection830 form{reinterpret_cast<Kprj_ProjectionObject830 *>(const_cast<Kprj_ProParameters *>(p)), &earth};
  // form and earth end with this function, so the record handed out is made from them by
  // kmif_ObjectCopy.
  void *made = kmif_ObjectCopy(&form, copy, sub.slot());
  if (!made) {
    Fail(failure.slot(), fn, 16129, sub.release(), KTXT_T("kmif_ObjectCopy failed"));
    return failed(copy);
  }
  *record = made;
  *design = copy;
  return 0;
}

// Parameters from the 830 head and earth model; the caller frees them.
Kprj_ProParameters *kprj_mifable::ParametersFrom830(const Kprj_ProjectionObject830 *head,
                                                    const Kprj_EarthModel830 *earth, Kerr_ErrorReport **err,
                                                    const Ktxt_TChar *fn, const Numbers830 &n) {
  Slot sub;
  Kprj_ProParameters *p = kprj_ProParametersCreate(sub.slot());
  if (!p) return Fail(err, fn, n.create, sub.release(), KTXT_T("kprj_ProParametersCreate failed")), nullptr;
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_ProParameters * {
    kprj_ProParametersFree(&p);
    Fail(err, fn, number, sub.release(), message);
    return nullptr;
  };
  // Both inputs may be null. Without a head the type, number, names, zone and values stay as
  // kprj_ProParametersCreate left them.
  if (head) {
    p->proType = head->proType;
    p->proNumber = head->proNumber;
    kprj_CharStrCopy(&head->proExeName, &p->proExeName, sub.slot());
    if (sub) return failed(n.exeName, KTXT_T("kprj_CharStrCopy failed"));
    kprj_CharStrCopy(&head->proName, &p->proName, sub.slot());
    if (sub) return failed(n.name, KTXT_T("kprj_CharStrCopy failed"));
    p->proZone = head->proZone;
    kprj_DblArrayCopy(&head->proParams, &p->proParams, 1, sub.slot());
    if (sub) return failed(n.params, KTXT_T("kprj_DblArrayCopy failed"));
  }
  if (earth && earth->proSpheroid) {
    kprj_SpheroidByAxes(earth->proSpheroid->a, earth->proSpheroid->b, p->proSpheroid, sub.slot());
    if (sub) return failed(n.axes, KTXT_T("kprj_SpheroidByAxes failed"));
    // The stored name is set after the axes, so it replaces whatever name the call above gave. An
    // empty stored name leaves that one in place.
    if (HoldsText(earth->proSpheroid->sphereName)) {
      kprj_CharStrCopy(&earth->proSpheroid->sphereName, &p->proSpheroid->sphereName, sub.slot());
      if (sub) return failed(n.sphereName, KTXT_T("kprj_CharStrCreate failed"));
    }
  }
  // Has to come last, because without a stored datum the choice reads the type, number and values
  // set above. State Plane with a first value of 2 and no datum gets GRS 1980 and NAD83, which
  // then replace the spheroid set from the axes.
  kprj_ProParametersDatumSet(p, earth ? earth->datum : nullptr, sub.slot());
  if (sub) return failed(n.datumSet, KTXT_T("kprj_ProParametersDatumSet failed"));
  return p;
}

extern "C" int32_t kprj_NativeProjectionConvertFromMIFable(void **kindObject, void *record, void *design) {
  constexpr const Ktxt_TChar *fn = KTXT_T("nativeProjectionConvertFromMIFable");
  Slot failure;
  if (kindObject) *kindObject = nullptr;
  const auto *d = static_cast<const KMIF_DESIGN *>(design);
  // The record is cast to the 830 struct below, so no other design is let through. A null
  // kindObject takes the same exit.
  if (!IsDesign(d, KTXT_T("Kprj_MapProjection830")) || !kindObject) {
    Fail(failure.slot(), fn, 15967, nullptr, KTXT_T("Unrecognized design name"));
    failure.Print();
    return -1;
  }
  const auto *form = static_cast<const Kprj_MapProjection830 *>(record);
  // A null record is not refused: it gives null for both parts, and the projection is then built
  // from the values of newly created parameters.
  Kprj_ProParameters *p = ParametersFrom830(form ? form->projectionObject : nullptr, form ? form->earthModel : nullptr,
                                            failure.slot(), fn, {15972, 15980, 15985, 15993, 16009, 16020, 16027});
  if (!p) {
    failure.Print();
    return -1;
  }
  Slot sub;
  Kprj_MapProjection *made = kprj_ProjectionPre842Init(nullptr, p, sub.slot());
  // The parameters are freed whether the projection was made or not, so the projection must not
  // depend on p after this call.
  kprj_ProParametersFree(&p);
  if (!made) {
    Fail(failure.slot(), fn, 16031, sub.release(), KTXT_T("kprj_ProjectionPre842Init failed"));
    failure.Print();
    return -1;
  }
  *kindObject = made;
  return 0;
}

// ---- Self-describing records of objects ----

extern "C" void kprj_ProjectionConvertToMIFable(const Kprj_MapProjectionEx *projection, void **recordOut,
                                                KMIF_DESIGN **designOut, Kerr_ErrorReport **err) {
  // A null projection yields the 830 design with a null record. A native one yields its 830 record
  // directly. Any other kind is packed into an 842 record that carries its title, design name,
  // dictionary and file bytes. The caller owns what comes out.
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionConvertToMIFable");
  if (err) *err = nullptr;
  if (!recordOut || !designOut) return (void)Fail(err, fn, 14905, nullptr, KTXT_T("Args"));
  *recordOut = nullptr;
  *designOut = nullptr;
  Slot sub;
  if (!projection) {
    Kprj_InitData *init = ProjectionDataGet();
    if (!init || !init->dictionary) return (void)Fail(err, fn, 14920, nullptr, KTXT_T("Initialization failure"));
    KMIF_DESIGN *found = FindDesign(init->dictionary, KTXT_T("Kprj_MapProjection830"), err, fn, 14931, 14933);
    if (!found) return;
    *designOut = kmif_DesignCopy(found, sub.slot());
    if (!*designOut) Fail(err, fn, 15055, sub.release(), KTXT_T("kmif_DesignCopy failed"));
    return;
  }
  const Kprj_ProjectionMethods *methods = projection->methods;
  // The kind's operation writes through void pointers, so the design is received raw and cast
  // afterwards.
  void *kindRecord = nullptr;
  void *kindDesignRaw = nullptr;
  if (!methods || !methods->convertToMIFable ||
      methods->convertToMIFable(projection->kindObject, &kindRecord, &kindDesignRaw) < 0)
    return (void)Fail(err, fn, 14945, nullptr, KTXT_T("ProjectionConvertToMIFable failed"));
  auto *kindDesign = static_cast<KMIF_DESIGN *>(kindDesignRaw);
  if (IsDesign(kindDesign, KTXT_T("Kprj_MapProjection830"))) {
    *recordOut = kindRecord;
    *designOut = kindDesign;
    return;
  }
  // Any other kind: its record travels inside an 842 record.
  KMIF_DICTIONARY *dictionary = nullptr;
  Kprj_MapProjection842 *wrapped = nullptr;
  KMIF_DESIGN *design842 = nullptr;
  // Frees what was needed just to build the 842 record, on success and on failure alike. The
  // record goes first, as freeing it needs its design.
  auto cleanUp = [&]() {
    FreeRecord(&kindRecord, kindDesign, fn, 15059);
    if (kindDesign) kmif_DesignDestroy(kindDesign);
    if (dictionary) kmif_DictionaryDestroy(dictionary);
  };
  auto failed = [&](int32_t number, const Ktxt_TChar *message) {
    // wrapped is filled step by step, and its pieces (type, text, bytes, title) are freed through
    // the design. If the record is still set after that, the block itself is given back.
    if (wrapped) {
      void *w = wrapped;
      FreeRecord(&w, design842, fn, 15064);
      if (w) kmsc_HeapFree(w);
    }
    cleanUp();
    if (message) Fail(err, fn, number, sub.release(), message);
  };
  dictionary = kmif_DictionaryCreate(sub.slot());
  if (!dictionary) return failed(14969, KTXT_T("kmif_DictionaryCreate failed"));
  // The dictionary holds the kind's design and is stored with the record, so that a reader can
  // decode the inner bytes from the 842 record alone.
  if (!kmif_DictionaryAddDesign(dictionary, kindDesign, sub.slot()))
    return failed(14977, KTXT_T("kmif_DictionaryAddDesign failed"));
  design842 = Kprj_MapProjection842_Design(sub.slot());
  if (!design842) return failed(15020, KTXT_T("KMIF_DESIGN_FETCH failed"));
  wrapped = static_cast<Kprj_MapProjection842 *>(kmsc_HeapMalloc(sizeof(Kprj_MapProjection842)));
  if (!wrapped) return failed(15023, KTXT_T("Insufficient memory"));
  if (!kmif_KmifStringFromString(&wrapped->projection.type, kindDesign->name))
    return failed(14984, KTXT_T("No memory"));
  Ktxt_TChar *text = kmif_DictionaryEncodeToString(dictionary, sub.slot());
  if (!text) return failed(14993, KTXT_T("kmif_DictionaryEncodeToString failed"));
  // The count includes the terminating zero: a text of 10 characters is stored with count 11. The
  // title below follows the same rule. The text then belongs to wrapped and is freed with it.
  wrapped->projection.MIFDictionary.count = static_cast<uint32_t>(ktxt_Text_strlen(text) + 1);
  wrapped->projection.MIFDictionary.string = text;
  void *bytes = nullptr;
  int32_t count = 0;
  if (!FileForm(kindRecord, kindDesign, &bytes, &count, sub.slot(), fn, 15000, 15007, 15014)) {
    // FileForm has already reported under this function's name. The report is taken out of the
    // slot first, and failed() is called without a message so that it just cleans up and adds no
    // second level.
    Kerr_ErrorReport *report = sub.release();
    failed(0, nullptr);
    if (err) *err = report;
    else kerr_DeleteErrorReportEx(&report);
    return;
  }
  wrapped->projection.MIFObject.count = static_cast<uint32_t>(count);
  wrapped->projection.MIFObject.pointer = bytes;
  Ktxt_TChar *title = kstr_Duplicate(projection->kindName);
  if (!title) return failed(15029, KTXT_T("kstr_Duplicate failed"));
  wrapped->title.count = static_cast<uint32_t>(ktxt_Text_strlen(title) + 1);
  wrapped->title.string = title;
  KMIF_DESIGN *copy = kmif_DesignCopy(design842, sub.slot());
  if (!copy) return failed(15055, KTXT_T("kmif_DesignCopy failed"));
  // The inner record has been turned into bytes and the dictionary into text, so neither is needed
  // any more. The outputs are set after the last step that can fail, so they stay null on each
  // failure.
  cleanUp();
  *recordOut = wrapped;
  *designOut = copy;
}

extern "C" Kprj_MapProjectionEx *kprj_ProjectionConvertFromMIFable(const void *record, const KMIF_DESIGN *design,
                                                                   Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionConvertFromMIFable");
  if (err) *err = nullptr;
  // A null record means "no projection" and gives null without a report, even if the design is
  // null too.
  if (!record) return nullptr;
  if (!design) return Fail(err, fn, 15136, nullptr, KTXT_T("NULL design")), nullptr;
  Slot sub;
  const Ktxt_TChar *kind = nullptr;
  Ktxt_TChar *kindText = nullptr;
  const void *kindRecord = record;
  const KMIF_DESIGN *kindDesign = design;
  KMIF_DICTIONARY *dictionary = nullptr;
  void *inner = nullptr;
  const KMIF_DESIGN *innerDesign = nullptr;
  // inner is freed before the dictionary, because innerDesign lives inside it. The same clean-up
  // serves success and failure.
  auto cleanUp = [&]() {
    FreeRecord(&inner, innerDesign, fn, 15208);
    if (dictionary) kmif_DictionaryDestroy(dictionary);
    kmsc_HeapFree(kindText);
  };
  auto failed = [&](int32_t number, const Ktxt_TChar *message, const Ktxt_TChar *name = nullptr) {
    cleanUp();
    Fail(err, fn, number, sub.release(), message, name);
    return static_cast<Kprj_MapProjectionEx *>(nullptr);
  };
  if (IsDesign(design, KTXT_T("Kprj_MapProjection830"))) {
    // An 830 record is already in the form that the native kind reads, so record and design go to
    // it unchanged.
    kind = kprj_KindNameNative;
  } else if (IsDesign(design, KTXT_T("Kprj_MapProjection842"))) {
    const auto *w = static_cast<const Kprj_MapProjection842 *>(record);
    // Title, dictionary and type name are turned into heap strings of their own. kindText has to
    // live until the object is made, since kind points to it; the other two are freed as soon as
    // they have been used.
    kindText = kmif_KmifStringToString(&w->title);
    kind = kindText;
    Ktxt_TChar *dictText = kmif_KmifStringToString(&w->projection.MIFDictionary);
    dictionary = dictText ? kmif_DictionaryDecodeFromString(dictText, sub.slot()) : nullptr;
    kmsc_HeapFree(dictText);
    if (!dictionary) return failed(15160, KTXT_T("kmif_DictionaryDecodeFromString failed"));
    Ktxt_TChar *typeName = kmif_KmifStringToString(&w->projection.type);
    KMIF_DESIGN *found = typeName ? kmif_DictionarySearchByName(dictionary, typeName, sub.slot()) : nullptr;
    if (sub) {
      kmsc_HeapFree(typeName);
      return failed(15165, KTXT_T("kmif_DictionarySearchByName failed"));
    }
    if (!found) {
      // The report is made before typeName is freed, because the message contains it.
      Kprj_MapProjectionEx *r =
          failed(15168, KTXT_T("Design %s not found in dictionary"), typeName ? typeName : KTXT_T("(null)"));
      kmsc_HeapFree(typeName);
      return r;
    }
    kmsc_HeapFree(typeName);
    inner = kmif_ObjectAllocate(found, sub.slot());
    if (!inner) return failed(15171, KTXT_T("kmif_ObjectAllocate failed"));
    // Set before the conversion, so that a record which is just partly filled can be freed through
    // its design.
    innerDesign = found;
    if (!HostForm(w->projection.MIFObject.pointer, static_cast<int32_t>(w->projection.MIFObject.count), found, inner,
                  sub.slot(), fn, 15176)) {
      // HostForm has reported under this function's name, so its report is taken out of the slot
      // and goes to the caller as it is.
      Kerr_ErrorReport *report = sub.release();
      cleanUp();
      if (err) *err = report;
      else kerr_DeleteErrorReportEx(&report);
      return nullptr;
    }
    kindRecord = inner;
    kindDesign = found;
  } else {
    return failed(15182, KTXT_T("Don't know how to convert from %s"), design->name);
  }
  // The kind's title selects the operations. A title that is not known here ends the conversion,
  // even though the record itself could be decoded.
  const Kprj_ProjectionMethods *methods = MapProjectionFunctionsFromTitle(kind);
  if (!methods || !methods->convertFromMIFable) return failed(15187, KTXT_T("MapProjectionFunctionsFromTitle failed"));
  void *kindObject = nullptr;
  if (methods->convertFromMIFable(&kindObject, const_cast<void *>(kindRecord), const_cast<KMIF_DESIGN *>(kindDesign)) <
      0)
    return failed(15192, KTXT_T("ProjectionConvertFromMIFable failed"));
  Kprj_MapProjectionEx *object = kprj_ProjectionInitInternal(kind, kindObject, sub.slot());
  if (!object) {
    // The new object owns kindObject just when it could be made. On this path nobody else holds
    // it, so it is freed through the kind's own operation.
    if (methods->freeObject && kindObject) methods->freeObject(kindObject);
    return failed(15195, KTXT_T("kprj_ProjectionInitInternal failed"));
  }
  cleanUp();
  return object;
}

// ---- The split form ----

extern "C" void kprj_ProjectionConvertToMIF(const Kprj_MapProjectionEx *projection, Ktxt_TChar **kindName,
                                            void **projectionBytes, int32_t *projectionByteCount,
                                            Ktxt_TChar **projectionDictionary, Ktxt_TChar **projectionDesignName,
                                            void **earthModelBytes, int32_t *earthModelByteCount,
                                            Ktxt_TChar **earthModelDictionary, Ktxt_TChar **earthModelDesignName,
                                            Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionConvertToMIF");
  if (err) *err = nullptr;
  // All nine outputs are required, as the split form is useless without any one of them. They are
  // cleared together, so the clean-up can tell those already made from the rest.
  if (!kindName || !projectionBytes || !projectionByteCount || !projectionDictionary || !projectionDesignName ||
      !earthModelBytes || !earthModelByteCount || !earthModelDictionary || !earthModelDesignName)
    return (void)Fail(err, fn, 14178, nullptr, KTXT_T("Args"));
  *kindName = *projectionDictionary = *projectionDesignName = *earthModelDictionary = *earthModelDesignName = nullptr;
  *projectionBytes = *earthModelBytes = nullptr;
  *projectionByteCount = *earthModelByteCount = 0;
  // A null projection is no error and leaves each output empty. kprj_ProjectionConvertFromMIF
  // answers a null kind name with null, so "no projection" survives the round trip.
  if (!projection) return;
  Kprj_InitData *init = ProjectionDataGet();
  if (!init || !init->dictionary) return (void)Fail(err, fn, 14197, nullptr, KTXT_T("Initialization failure"));
  Slot sub;
  void *kindRecord = nullptr;
  KMIF_DESIGN *kindDesign = nullptr;
  KMIF_DICTIONARY *temporary = nullptr;
  auto cleanUp = [&]() {
    FreeRecord(&kindRecord, kindDesign, fn, 14393);
    if (kindDesign) kmif_DesignDestroy(kindDesign);
    if (temporary) kmif_DictionaryDestroy(temporary);
  };
  // Frees every output made so far and the working records.
  auto releaseAll = [&]() {
    // The outputs are filled directly in the caller's variables, so a failure halfway has to take
    // back those already set. After this the caller sees null and zero throughout.
    FreeText(kindName);
    FreeText(projectionDictionary);
    FreeText(projectionDesignName);
    FreeText(earthModelDictionary);
    FreeText(earthModelDesignName);
    FreeBlock(projectionBytes);
    FreeBlock(earthModelBytes);
    *projectionByteCount = *earthModelByteCount = 0;
    cleanUp();
  };
  auto failed = [&](int32_t number, const Ktxt_TChar *message, const Ktxt_TChar *name = nullptr) {
    releaseAll();
    Fail(err, fn, number, sub.release(), message, name);
  };
  // Moves a part's report (made by a helper under this function's name) to
  // the caller.
  auto partFailed = [&](Kerr_ErrorReport *report) {
    releaseAll();
    if (err) *err = report;
    else kerr_DeleteErrorReportEx(&report);
  };
  // Asks for the projection in native terms, whatever its own kind. If there is an answer, the 830
  // pair of head and earth model is written; if not, the kind's own record is written and the
  // earth model outputs stay empty. p is not freed here.
  const auto *p = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, kprj_KindNameNative));
  const void *headRecord = nullptr;
  const KMIF_DESIGN *headDesign = nullptr;
  KMIF_DICTIONARY *headDictionary = nullptr;
  const Ktxt_TChar *kind = nullptr;
  int32_t n_dict = 14346, n_size = 14353, n_conv = 14367;
  if (p) {
    // Borrows the spheroid and datum for the length of this block; it is turned into bytes before
    // it goes out of scope.
    Kprj_EarthModel830 earth{p->proSpheroid, p->proSpheroid ? p->proSpheroid->datum : nullptr};
    KMIF_DESIGN *head = FindDesign(init->dictionary, KTXT_T("Kprj_ProjectionObject830"), sub.slot(), fn, 14231, 14235);
    if (!head) return partFailed(sub.release());
    KMIF_DESIGN *earthDesign = FindDesign(init->dictionary, KTXT_T("Kprj_EarthModel830"), sub.slot(), fn, 14242, 14246);
    if (!earthDesign) return partFailed(sub.release());
    *earthModelDesignName = kstr_Duplicate(earthDesign->name);
    if (!*earthModelDesignName) return failed(14258, KTXT_T("No memory"));
    *earthModelDictionary = kmif_DictionaryEncodeToString(init->dictionary, sub.slot());
    if (!*earthModelDictionary) return failed(14267, KTXT_T("kmif_DictionaryEncodeToString failed"));
    if (!FileForm(&earth, earthDesign, earthModelBytes, earthModelByteCount, sub.slot(), fn, 14274, 14289, 14289))
      return partFailed(sub.release());
    // The parameters are written through the head design, which works because they begin with the
    // members of Kprj_ProjectionObject830. The native kind name goes out with them, even if the
    // object is of another kind.
    headRecord = p;
    headDesign = head;
    headDictionary = init->dictionary;
    kind = kprj_KindNameNative;
    n_dict = 14346;
    n_size = 14353;
    n_conv = 14367;
  } else {
    const Kprj_ProjectionMethods *methods = projection->methods;
    void *raw = nullptr;
    if (!methods || !methods->convertToMIFable ||
        methods->convertToMIFable(projection->kindObject, &kindRecord, &raw) < 0) {
      // Even after a failure the raw design is stored, so that the clean-up in failed() destroys
      // whatever the operation left behind.
      kindDesign = static_cast<KMIF_DESIGN *>(raw);
      return failed(14307, KTXT_T("ProjectionConvertToMIFable failed"));
    }
    kindDesign = static_cast<KMIF_DESIGN *>(raw);
    // A dictionary with the kind's design alone, destroyed at the end. In the native branch the
    // library's own dictionary is used, and temporary stays null so that the clean-up does not
    // touch it.
    temporary = kmif_DictionaryCreate(sub.slot());
    if (!temporary) return failed(14317, KTXT_T("kmif_DictionaryCreate failed"));
    if (!kmif_DictionaryAddDesign(temporary, kindDesign, sub.slot()))
      return failed(14325, KTXT_T("kmif_DictionaryAddDesign failed"));
    headRecord = kindRecord;
    headDesign = kindDesign;
    headDictionary = temporary;
    kind = projection->kindName;
  }
  *kindName = kstr_Duplicate(kind);
  if (!*kindName) return failed(14332, KTXT_T("No memory"));
  *projectionDesignName = kstr_Duplicate(headDesign->name);
  if (!*projectionDesignName) return failed(14338, KTXT_T("No memory"));
  *projectionDictionary = kmif_DictionaryEncodeToString(headDictionary, sub.slot());
  if (!*projectionDictionary) return failed(n_dict, KTXT_T("kmif_DictionaryEncodeToString failed"));
  // The same number is passed for a failed allocation and a failed conversion, so these two are
  // told apart by their message.
  if (!FileForm(headRecord, headDesign, projectionBytes, projectionByteCount, sub.slot(), fn, n_size, n_conv, n_conv))
    return partFailed(sub.release());
  // Frees the working records alone; the outputs now belong to the caller. In the native branch
  // there is nothing to free.
  cleanUp();
}

extern "C" Kprj_MapProjectionEx *kprj_ProjectionConvertFromMIF(
    const Ktxt_TChar *kindName, const void *projectionBytes, int32_t projectionByteCount,
    const Ktxt_TChar *projectionDictionary, const Ktxt_TChar *projectionDesignName, const void *earthModelBytes,
    int32_t earthModelByteCount, const Ktxt_TChar *earthModelDictionary, const Ktxt_TChar *earthModelDesignName,
    Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionConvertFromMIF");
  if (err) *err = nullptr;
  // The counterpart of a null projection on the writing side: null without a report.
  if (!kindName) return nullptr;
  Slot sub;
  KMIF_DICTIONARY *headDictionary = nullptr;
  KMIF_DICTIONARY *earthDictionary = nullptr;
  const KMIF_DESIGN *headDesign = nullptr;
  const KMIF_DESIGN *earthDesign = nullptr;
  void *head = nullptr;
  Kprj_EarthModel830 earth{nullptr, nullptr};
  // Tells the clean-up that earth may hold items. It is needed because earth lives on the stack
  // and has no pointer that could be tested for null.
  bool earthRead = false;
  auto cleanUp = [&]() {
    FreeRecord(&head, headDesign, fn, 14642);
    if (head) {  // allocated but never filled by a design
      kmsc_HeapFree(head);
      head = nullptr;
    }
    // Just the items are freed, not the record, as earth is a local variable. This and the freeing
    // of head come before the dictionaries are destroyed, because both designs live in them.
    if (earthRead) {
      void *cursor = &earth;
      Slot dropped;
      kmif_ObjectItemsFree(&cursor, earthDesign, dropped.slot());
      if (dropped) ReportAndPrint(fn, 14648, 0, dropped.release(), KTXT_T("kmif_ObjectItemsFree fail"));
    }
    if (headDictionary) kmif_DictionaryDestroy(headDictionary);
    if (earthDictionary) kmif_DictionaryDestroy(earthDictionary);
  };
  auto failed = [&](int32_t number, const Ktxt_TChar *message, const Ktxt_TChar *name = nullptr) {
    cleanUp();
    Fail(err, fn, number, sub.release(), message, name);
    return static_cast<Kprj_MapProjectionEx *>(nullptr);
  };
  // A helper's report made under this function's name goes out as it is.
  auto passOn = [&]() {
    Kerr_ErrorReport *report = sub.release();
    cleanUp();
    if (err) *err = report;
    else kerr_DeleteErrorReportEx(&report);
    return static_cast<Kprj_MapProjectionEx *>(nullptr);
  };
  if (!projectionDictionary || !projectionDesignName)
    return failed(14517, KTXT_T("kmif_DictionaryDecodeFromString failed"));
  headDictionary = kmif_DictionaryDecodeFromString(projectionDictionary, sub.slot());
  if (!headDictionary) return failed(14517, KTXT_T("kmif_DictionaryDecodeFromString failed"));
  KMIF_DESIGN *found = kmif_DictionarySearchByName(headDictionary, projectionDesignName, sub.slot());
  if (sub) return failed(14522, KTXT_T("kmif_DictionarySearchByName failed"));
  if (!found) return failed(14525, KTXT_T("Design %s not found in dictionary"), projectionDesignName);
  // The size comes from the decoded dictionary, so zero or a negative number is possible. It is
  // refused before the cast to size_t, which would make a negative one huge.
  head = found->hostSize > 0 ? kmsc_HeapMalloc(static_cast<size_t>(found->hostSize)) : nullptr;
  if (!head) return failed(14528, KTXT_T("No memory"));
  // Set right after the allocation, so that the clean-up can free a head which HostForm has filled
  // just in part.
  headDesign = found;
  if (!HostForm(projectionBytes, projectionByteCount, found, head, sub.slot(), fn, 14532)) return passOn();
  Kprj_MapProjectionEx *object = nullptr;
  // An 830 head describes the projection without its spheroid and datum, so the earth model is
  // required as well. For other designs the earth model arguments are ignored.
  if (IsDesign(found, KTXT_T("Kprj_ProjectionObject830"))) {
    if (!earthModelDictionary || !earthModelDesignName)
      return failed(14567, KTXT_T("kmif_DictionaryDecodeFromString failed"));
    earthDictionary = kmif_DictionaryDecodeFromString(earthModelDictionary, sub.slot());
    if (!earthDictionary) return failed(14567, KTXT_T("kmif_DictionaryDecodeFromString failed"));
    KMIF_DESIGN *e = kmif_DictionarySearchByName(earthDictionary, earthModelDesignName, sub.slot());
    if (sub) return failed(14573, KTXT_T("kmif_DictionarySearchByName failed"));
    if (!e) return failed(14577, KTXT_T("Design %s not found in dictionary"), earthModelDesignName);
    // The conversion writes a record of the design's host size into the local variable earth. A
    // design of another size from the stored dictionary would write past it or leave it half
    // filled, so the size must match exactly.
    if (!IsDesign(e, KTXT_T("Kprj_EarthModel830")) || e->hostSize != static_cast<int32_t>(sizeof(earth))) {
      Fail(sub.slot(), fn, 14581, nullptr, KTXT_T("Unexpected earth model design %s"), earthModelDesignName);
      return failed(14581, KTXT_T("kmif_ConvertToHost failed"));
    }
    earthDesign = e;
    // Set before the conversion, so that items read before a failure are freed. earth starts with
    // null pointers, which stand for items that were never read.
    earthRead = true;
    if (!HostForm(earthModelBytes, earthModelByteCount, e, &earth, sub.slot(), fn, 14581)) return passOn();
    // head was allocated by the size in the dictionary. It has to be the size of the struct before
    // the cast below, or members would be read past its end.
    if (found->hostSize != static_cast<int32_t>(sizeof(Kprj_ProjectionObject830))) {
      Fail(sub.slot(), fn, 14545, nullptr, KTXT_T("Unexpected projection design size"));
      return failed(14545, KTXT_T("kprj_ProParametersCreate failed"));
    }
    Kprj_ProParameters *p = ParametersFrom830(static_cast<const Kprj_ProjectionObject830 *>(head), &earth, sub.slot(),
                                              fn, {14545, 14552, 14555, 14561, 14597, 14607, 14614});
    if (!p) return passOn();
    object = kprj_ProjectionInit(nullptr, p, sub.slot());
    // The parameters are freed in either case, before the result is tested, so no exit below needs
    // to care about them.
    kprj_ProParametersFree(&p);
    if (!object) return failed(14618, KTXT_T("kprj_ProjectionInit failed"));
  } else {
    // The operations are chosen by the kind name, while the record is decoded by its design. Both
    // have to fit together, and it is the kind's operation that can refuse a design it does not
    // know.
    const Kprj_ProjectionMethods *methods = MapProjectionFunctionsFromTitle(kindName);
    if (!methods || !methods->convertFromMIFable)
      return failed(14626, KTXT_T("MapProjectionFunctionsFromTitle failed"));
    void *kindObject = nullptr;
    if (methods->convertFromMIFable(&kindObject, head, const_cast<KMIF_DESIGN *>(found)) < 0)
      return failed(14631, KTXT_T("ProjectionConvertFromMIFable failed"));
    object = kprj_ProjectionInitInternal(kindName, kindObject, sub.slot());
    if (!object) {
      // Without an object there is no other owner for kindObject, so it is freed here through its
      // own kind.
      if (methods->freeObject && kindObject) methods->freeObject(kindObject);
      return failed(14635, KTXT_T("kprj_ProjectionInitInternal failed"));
    }
  }
  // Where the native kind can express the projection, the object becomes
  // native; otherwise it keeps its kind.
  (void)kprj_MapProjectionConvert(object, kprj_KindNameNative);
  cleanUp();
  return object;
}

// ---- The MIF form of parameters ----

extern "C" void kprj_ProParametersConvertToMIFProjection(const Kprj_ProParameters *parameters, void **bytesOut,
                                                         Ktxt_TChar **dictionaryOut, Ktxt_TChar **designNameOut,
                                                         Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersConvertToMIFProjection");
  if (err) *err = nullptr;
  // Each output that was given is cleared first, so that a failure before the last step leaves no
  // old value in it.
  if (bytesOut) *bytesOut = nullptr;
  if (dictionaryOut) *dictionaryOut = nullptr;
  if (designNameOut) *designNameOut = nullptr;
  Slot sub;
  // Goes by way of a temporary projection object, so the parameters take the same path as any
  // projection: object, self-describing record, then bytes with dictionary and design name.
  LegacyHelperTemplate<Kprj_MapProjectionEx> object(kprj_ProjectionInit(nullptr, parameters, sub.slot()));
  if (!object.GetData()) return (void)Fail(err, fn, 14810, sub.release(), KTXT_T("kprj_ProjectionInit failed"));
  void *record = nullptr;
  KMIF_DESIGN *design = nullptr;
  kprj_ProjectionConvertToMIFable(object.GetData(), &record, &design, sub.slot());
  // A missing record or design is a failure even without a report, as the next step needs both.
  if (sub || !record || !design) {
    if (design) kmif_DesignDestroy(design);
    return (void)Fail(err, fn, 14815, sub.release(), KTXT_T("kprj_ProjectionConvertToMIFable failed"));
  }
  if (kmif_MIFableObjectConvertToMIF(record, design, bytesOut, dictionaryOut, designNameOut, sub.slot()) < 0)
    Fail(err, fn, 14820, sub.release(), KTXT_T("kmif_MIFableObjectConvertToMIF failed"));
  // Runs after success and after failure, because the outputs are separate from the record. The
  // record is freed before the design that describes it.
  FreeRecord(&record, design, fn, 14827);
  kmif_DesignDestroy(design);
}
