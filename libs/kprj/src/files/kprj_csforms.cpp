// Self-describing elevation infos and coordinate systems (a projection in
// its 830 form, the horizontal units and an elevation info).
#include "kprj/kprj_init.h"
#include "kprj/kprj_mifable.h"
#include "kprj_mifable_internal.h"
#include "kprj_report.h"
#include "tables/kprj_startup.h"

#include "KerrException.h"
#include "kmsc.h"
#include "kprj/kprj_text.h"
#include "kstr.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

using kprj_report::Fail;
using kprj_report::Slot;
using namespace kprj_mifable;

namespace {

// Compares without regard to case, so "undefined" matches "Undefined". A null text matches
// nothing.
bool IsNamed(const Ktxt_TChar *text, const Ktxt_TChar *word) { return text && ktxt_Text__stricmp(text, word) == 0; }

// Hands on a chain as it stands, without a report of the caller's own on top, since the startup
// call was already given the caller's name and number. Without a slot to fill, the chain is
// deleted.
void PassOn(Slot &sub, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *r = sub.release();
  if (err) *err = r;
  else kerr_DeleteErrorReportEx(&r);
}

}  // namespace

// ---- Elevation infos ----

extern "C" void kprj_ElevationInfoConvertToMIFable(const Kprj_ElevationInfo *info, void **recordOut,
                                                   KMIF_DESIGN **designOut, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ElevationInfoConvertToMIFable");
  if (err) *err = nullptr;
  // Both outputs are required, because the record can only be read or freed with its design. They
  // stay null until everything has succeeded.
  if (!recordOut || !designOut) return (void)Fail(err, fn, 18708, nullptr, KTXT_T("Args!"));
  *recordOut = nullptr;
  *designOut = nullptr;
  Slot sub;
  KINT_INITTOOLKITDATA *context = kint_GetInit();
  Kprj_InitData *init = kprj_startup::Load(context, sub.slot());
  // A context whose data cannot be loaded fails here with 18715. With no context at all, init
  // stays null, the search below is skipped and the failure comes out as 18724.
  if (!init && context) return (void)Fail(err, fn, 18715, sub.release(), KTXT_T(""));
  KMIF_DESIGN *found =
      init ? kmif_FindDesignByName(init->dictionary, KTXT_T("Kprj_ElevationInfo"), sub.slot()) : nullptr;
  if (!found) return (void)Fail(err, fn, 18724, sub.release(), KTXT_T(""));
  // The design found belongs to the dictionary, so the caller gets a copy of its own to destroy.
  KMIF_DESIGN *copy = kmif_DesignCopy(found, sub.slot());
  if (!copy) return (void)Fail(err, fn, 18728, sub.release(), KTXT_T(""));
  // The record is a copy too, leaving info with the caller. A null info ends in failure 18735 and
  // not in an empty record.
  Kprj_ElevationInfo *record = info ? kprj_ElevationInfoCopy(info, nullptr, sub.slot()) : nullptr;
  if (!record) {
    // The copy has not reached designOut yet, so nobody else could destroy it.
    kmif_DesignDestroy(copy);
    return (void)Fail(err, fn, 18735, sub.release(), KTXT_T(""));
  }
  *recordOut = record;
  *designOut = copy;
}

// Rebuilds an elevation info from a decoded record by name. A null design is an error, whereas a
// null record returns null without a report, so callers that need an object have to test the
// result as well as the error.
extern "C" Kprj_ElevationInfo *kprj_ElevationInfoConvertFromMIFable(const void *record, const KMIF_DESIGN *design,
                                                                    Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ElevationInfoConvertFromMIFable");
  if (err) *err = nullptr;
  if (!design) return Fail(err, fn, 18657, nullptr, KTXT_T("Args!")), nullptr;
  if (!record) return nullptr;
  // Checked before the cast below, since the design is the only evidence of what the untyped
  // record holds.
  if (!IsDesign(design, KTXT_T("Kprj_ElevationInfo")))
    return Fail(err, fn, 18666, nullptr, KTXT_T("Can't create an Kprj_ElevationInfo from a %s object"),
                design->name ? design->name : KTXT_T("(null)")),
           nullptr;
  const auto *stored = static_cast<const Kprj_ElevationInfo *>(record);
  // Only the names and the type are used: the datum is rebuilt from the
  // table. A record without a datum stands for "Undefined". A record read
  // from a file holds count characters, not necessarily ending in a zero.
  const auto counted = [](const Kprj_CharStr &s) {
    // Stops at the first zero or after count characters, whichever comes first: a count of 4 over
    // "abc" and its zero, and a count of 3 over "abc" alone, both give "abc".
    return std::basic_string<Ktxt_TChar>(s.data, std::find(s.data, s.data + s.count, Ktxt_TChar{0}));
  };
  const std::basic_string<Ktxt_TChar> datumText =
      stored->verticalDatum && stored->verticalDatum->datumname.data && stored->verticalDatum->datumname.count > 0
          ? counted(stored->verticalDatum->datumname)
          : std::basic_string<Ktxt_TChar>(KTXT_T("Undefined"));
  // Points into datumText, which therefore has to live until the info has been created.
  const Ktxt_TChar *datumName = datumText.c_str();
  Slot sub;
  LegacyHelperTemplate<Ktxt_TChar> spheroid;
  // For these two names no spheroid is looked up, and the creation below receives a null spheroid
  // name. Any other datum must lead to a spheroid or the conversion fails.
  if (!IsNamed(datumName, KTXT_T("<Anchor Point>")) && !IsNamed(datumName, KTXT_T("Undefined"))) {
    spheroid = kprj_GetSpheroidNameByDatumName(nullptr, datumName, sub.slot());
    if (sub || !spheroid) return Fail(err, fn, 18676, sub.release(), KTXT_T("")), nullptr;
  }
  // The stored type goes back to the word the creation by name takes; a value other than height or
  // depth becomes "unknown" and is not refused.
  const Ktxt_TChar *type = stored->elevationType == KPRJ_ELEVATION_TYPE_HEIGHT  ? KTXT_T("height")
                           : stored->elevationType == KPRJ_ELEVATION_TYPE_DEPTH ? KTXT_T("depth")
                                                                                : KTXT_T("unknown");
  // An absent or zero-length unit is passed as null, which differs from passing an empty text.
  const bool hasUnit = stored->elevationUnit.data && stored->elevationUnit.count > 0;
  const std::basic_string<Ktxt_TChar> unitText =
      hasUnit ? counted(stored->elevationUnit) : std::basic_string<Ktxt_TChar>();
  const Ktxt_TChar *unit = hasUnit ? unitText.c_str() : nullptr;
  Kprj_ElevationInfo *result = kprj_ElevationInfoCreateByName(spheroid.GetData(), datumName, unit, type, sub.slot());
  // A report counts as failure even if an object was made, so the object is freed and null
  // returned.
  if (sub || !result) {
    kprj_ElevationInfoFree(&result);
    return Fail(err, fn, 18689, sub.release(), KTXT_T("")), nullptr;
  }
  return result;
}

// Encodes an info in two stages: first a record with its design, then the byte block, dictionary
// and design name made from that pair. The pair is temporary and is freed here, while the three
// outputs go to the caller.
extern "C" void kprj_ElevationInfoConvertToMIF(const Kprj_ElevationInfo *info, void **bytesOut,
                                               Ktxt_TChar **dictionaryOut, Ktxt_TChar **designNameOut,
                                               Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ElevationInfoConvertToMIF");
  if (err) *err = nullptr;
  if (bytesOut) *bytesOut = nullptr;
  if (dictionaryOut) *dictionaryOut = nullptr;
  if (designNameOut) *designNameOut = nullptr;
  Slot sub;
  void *record = nullptr;
  KMIF_DESIGN *design = nullptr;
  kprj_ElevationInfoConvertToMIFable(info, &record, &design, sub.slot());
  // The first stage returns nothing, so its outcome is read from the report and from the record.
  if (sub || !record) {
    if (design) kmif_DesignDestroy(design);
    return (void)Fail(err, fn, 18588, sub.release(), KTXT_T("kprj_ElevationInfoConvertToMIFable failed"));
  }
  // A failure here only adds the report and does not return, because the record and the design
  // have to be released in either case.
  if (kmif_MIFableObjectConvertToMIF(record, design, bytesOut, dictionaryOut, designNameOut, sub.slot()) < 0)
    Fail(err, fn, 18593, sub.release(), KTXT_T("kmif_MIFableObjectConvertToMIF failed"));
  // Freed before the design is destroyed, as the design describes which parts the record owns.
  FreeRecord(&record, design, fn, 18600);
  kmif_DesignDestroy(design);
}

namespace {

// The decoding of kprj_ElevationInfoConvertFromMIF; with a count the
// bytes are never read past it (a block too short for its record, or whose
// counted parts reach past its end, is refused with a report).
Kprj_ElevationInfo *ElevationInfoFromMIF(const void *bytes, const size_t *count, const Ktxt_TChar *dictionary,
                                         const Ktxt_TChar *designName, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ElevationInfoConvertFromMIF");
  if (err) *err = nullptr;
  void *record = nullptr;
  KMIF_DESIGN *design = nullptr;
  Kprj_ElevationInfo *result = nullptr;
  Slot sub;
  // The callers are extern "C" functions, so an exception must not leave this one; the handler
  // below turns it into a report chain.
  try {
    if (!bytes || !dictionary || !designName) {
      Fail(err, fn, 18619, nullptr, KTXT_T("Invalid arguments to kprj_ElevationInfoConvertFromMIF"));
      return nullptr;
    }
    int32_t decoded = -1;
    // Without a count the block is decoded through the plain pointer form. With one, it is wrapped
    // in an object that carries its length.
    if (!count) {
      decoded = kmif_MIFableObjectConvertFromMIF(&record, &design, bytes, dictionary, designName, sub.slot());
    } else if (*count > UINT32_MAX) {
      // The object holds its length in 32 bits, so a larger count would be cut off by the cast:
      // 4294967296 would turn into 0. decoded stays -1 and the shared failure branch takes this
      // report as its cause.
      Fail(sub.slot(), fn, 18624, nullptr, KTXT_T("The block is too large"));
    } else {
      // form only borrows the caller's texts and bytes. The casts remove const because its fields
      // are not const, and nothing in form is freed here.
      Kmif_MIFObject form{};
      // The text counts include the terminating zero, so a three-letter name has a count of 4.
      form.type.count = static_cast<uint32_t>(ktxt_Text_strlen(designName) + 1);
      form.type.string = const_cast<Ktxt_TChar *>(designName);
      form.MIFDictionary.count = static_cast<uint32_t>(ktxt_Text_strlen(dictionary) + 1);
      form.MIFDictionary.string = const_cast<Ktxt_TChar *>(dictionary);
      form.MIFObject.count = static_cast<uint32_t>(*count);
      form.MIFObject.pointer = const_cast<void *>(bytes);
      decoded = kmif_MIFableObjectConvertFromMIFObject(&record, &design, &form, sub.slot());
    }
    if (decoded < 0 || sub) {
      Fail(err, fn, 18624, sub.release(), KTXT_T("kmif_MIFableObjectConvertFromMIF failed"));
    } else {
      result = kprj_ElevationInfoConvertFromMIFable(record, design, sub.slot());
      // The decoded record may have been null, which gives a null result without a report, so both
      // are tested.
      if (sub || !result) {
        kprj_ElevationInfoFree(&result);
        Fail(err, fn, 18627, sub.release(), KTXT_T("kprj_ElevationInfoConvertFromMIFable failed"));
      }
    }
  } catch (...) {
    // The exception may have come after the info was built, so it is released before the chain is
    // made.
    kprj_ElevationInfoFree(&result);
    KerrException frame("kprj_csforms.cpp", "kprj_ElevationInfoConvertFromMIF");
    KerrBoundaryCatch(frame, 18629);
    Kerr_ErrorReport *chain = frame.Release();
    if (err) *err = chain;
    else kerr_DeleteErrorReportEx(&chain);
  }
  // The intermediate record is freed: the result is built by name.
  FreeRecord(&record, design, fn, 18629);
  // Reached after success, failure and a caught exception alike, so design may still be null if
  // decoding never got that far.
  if (design) kmif_DesignDestroy(design);
  return result;
}

}  // namespace

// Takes no length, so the caller has to supply a block that holds the complete record with its
// counted parts.
extern "C" Kprj_ElevationInfo *kprj_ElevationInfoConvertFromMIF(const void *bytes, const Ktxt_TChar *dictionary,
                                                                const Ktxt_TChar *designName, Kerr_ErrorReport **err) {
  return ElevationInfoFromMIF(bytes, nullptr, dictionary, designName, err);
}

// For blocks whose length is known, such as data read from a file. A count of zero is still a
// bound, and differs from the missing count of the plain form.
extern "C" Kprj_ElevationInfo *kprj_ElevationInfoConvertFromMIFBounded(const void *bytes, size_t count,
                                                                       const Ktxt_TChar *dictionary,
                                                                       const Ktxt_TChar *designName,
                                                                       Kerr_ErrorReport **err) {
  return ElevationInfoFromMIF(bytes, &count, dictionary, designName, err);
}

// ---- Coordinate systems ----

extern "C" void kprj_MIFableCoordinateSystemWrap(void **recordOut, KMIF_DESIGN **designOut,
                                                 const void *projectionRecord, const KMIF_DESIGN *projectionDesign,
                                                 const Ktxt_TChar *horizontalUnits, const void *elevationRecord,
                                                 const KMIF_DESIGN *elevationDesign, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MIFableCoordinateSystemWrap");
  if (err) *err = nullptr;
  if (recordOut) *recordOut = nullptr;
  if (designOut) *designOut = nullptr;
  // Whichever output was given has already been cleared, so a caller that left one out does not
  // keep an old pointer in the other.
  if (!recordOut || !designOut) return (void)Fail(err, fn, 19207, nullptr, KTXT_T("Args!"));
  Slot sub;
  if (!kprj_startup::Direct(kint_GetInit(), sub.slot(), fn, 19207)) return PassOn(sub, err);
  if (projectionRecord) {
    if (!projectionDesign)
      return (void)Fail(err, fn, 19212, nullptr,
                        KTXT_T("kprj_MIFableCoordinateSystemWrap: Invalid input Projection design"));
    // Only the 830 form is accepted, because the record built below stores the projection as that
    // type.
    if (!IsDesign(projectionDesign, KTXT_T("Kprj_MapProjection830")))
      return (void)Fail(err, fn, 19215, nullptr, KTXT_T("Unrecognized projection design"));
  }
  // The elevation design matters only when there is an elevation record. Without a record, a
  // design of any kind is ignored.
  if (elevationRecord && elevationDesign && !IsDesign(elevationDesign, KTXT_T("Kprj_ElevationInfo")))
    return (void)Fail(err, fn, 19222, nullptr, KTXT_T("Unrecognized elevation info design"));
  if (elevationRecord && !elevationDesign)
    return (void)Fail(err, fn, 19222, nullptr, KTXT_T("Unrecognized elevation info design"));
  // These three are owned by this function until the finished record takes them over.
  void *projection = nullptr;
  void *elevation = nullptr;
  Ktxt_TChar *units = nullptr;
  // Shared by all failures from here on. Parts not yet copied are still null, and the copies are
  // freed with the caller's designs, which describe them equally well.
  auto failed = [&](int32_t number, const Ktxt_TChar *message) {
    FreeRecord(&projection, projectionDesign, fn, 19265);
    FreeRecord(&elevation, elevationDesign, fn, 19271);
    kmsc_HeapFree(units);
    Fail(err, fn, number, sub.release(), message);
  };
  if (projectionRecord) {
    // The projection is copied so that the new record owns its parts and the caller keeps the
    // original.
    projection = kmif_ObjectCopy(projectionRecord, projectionDesign, sub.slot());
    if (!projection) return failed(19229, KTXT_T("kmif_ObjectCopy failed"));
  }
  if (elevationRecord) {
    elevation = kmif_ObjectCopy(elevationRecord, elevationDesign, sub.slot());
    if (!elevation) return failed(19236, KTXT_T("kmif_ObjectCopy failed"));
  }
  if (horizontalUnits) {
    units = kstr_Duplicate(horizontalUnits);
    if (!units) return failed(19242, KTXT_T("kstr_Duplicate failed"));
  }
  KMIF_DESIGN *shared = Kprj_CoordinateSystem_Design();
  KMIF_DESIGN *copy = shared ? kmif_DesignCopy(shared, sub.slot()) : nullptr;
  if (!copy) return failed(19247, KTXT_T("kmif_DesignCopy failed"));
  auto *record = static_cast<Kprj_CoordinateSystem *>(kmsc_HeapMalloc(sizeof(Kprj_CoordinateSystem)));
  if (!record) {
    // failed knows nothing of the design copy, so it is destroyed here first.
    kmif_DesignDestroy(copy);
    return failed(19250, KTXT_T("kmsc_New failed"));
  }
  // From here the record owns the projection, the elevation and the units. No step after this can
  // fail, so failed is not called again and nothing is freed twice.
  record->projectionObject = static_cast<Kprj_MapProjection830 *>(projection);
  record->verticalCSObject = static_cast<Kprj_ElevationInfo *>(elevation);
  // Without a text the units are an empty counted text (count 0).
  record->horizontalUnits.count = units ? static_cast<int32_t>(ktxt_Text_strlen(units) + 1) : 0;
  // The count includes the terminating zero, so "Meter" is stored with a count of 6.
  record->horizontalUnits.data = units;
  *recordOut = record;
  *designOut = copy;
}

// Takes a coordinate system apart into independent copies, each record with its own design. A part
// that is missing gives null outputs and no error, and so does a null record with the right
// design.
extern "C" void kprj_MIFableCoordinateSystemUnwrap(const void *record, const KMIF_DESIGN *design,
                                                   void **projectionRecordOut, KMIF_DESIGN **projectionDesignOut,
                                                   Ktxt_TChar **horizontalUnitsOut, void **elevationRecordOut,
                                                   KMIF_DESIGN **elevationDesignOut, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MIFableCoordinateSystemUnwrap");
  if (err) *err = nullptr;
  void *dummyRecord = nullptr;
  KMIF_DESIGN *dummyDesign = nullptr;
  Ktxt_TChar *dummyText = nullptr;
  // Each name refers to the caller's output or, when that was not asked for, to a local dummy, so
  // the steps below need no null tests of their own.
  void *&projection = projectionRecordOut ? *projectionRecordOut : dummyRecord;
  KMIF_DESIGN *&projectionDesign = projectionDesignOut ? *projectionDesignOut : dummyDesign;
  // A second pair of dummies keeps the elevation apart from the projection when neither is asked
  // for; with one shared pair the later copy would overwrite the earlier.
  void *dummyRecord2 = nullptr;
  KMIF_DESIGN *dummyDesign2 = nullptr;
  void *&elevation = elevationRecordOut ? *elevationRecordOut : dummyRecord2;
  KMIF_DESIGN *&elevationDesign = elevationDesignOut ? *elevationDesignOut : dummyDesign2;
  Ktxt_TChar *&units = horizontalUnitsOut ? *horizontalUnitsOut : dummyText;
  projection = elevation = nullptr;
  projectionDesign = elevationDesign = nullptr;
  units = nullptr;
  Slot sub;
  // Besides checking startup, this returns the data that holds the elevation design used further
  // down.
  Kprj_InitData *init = kprj_startup::Direct(kint_GetInit(), sub.slot(), fn, 19127);
  if (!init) return PassOn(sub, err);
  if (!IsDesign(design, KTXT_T("Kprj_CoordinateSystem")))
    return (void)Fail(err, fn, 19133, nullptr, KTXT_T("Unrecognized coordinate system design"));
  const auto *cs = static_cast<const Kprj_CoordinateSystem *>(record);
  // Undoes everything made so far. The records go before the designs needed to free them, and the
  // design pointers are cleared through the references so that the caller is not left with
  // destroyed designs.
  auto failed = [&](int32_t number, const Ktxt_TChar *message) {
    FreeRecord(&projection, projectionDesign, fn, 19175);
    FreeRecord(&elevation, elevationDesign, fn, 19182);
    if (projectionDesign) kmif_DesignDestroy(projectionDesign);
    if (elevationDesign) kmif_DesignDestroy(elevationDesign);
    projectionDesign = elevationDesign = nullptr;
    FreeText(&units);
    Fail(err, fn, number, sub.release(), message);
  };
  if (cs && cs->projectionObject) {
    // The container's design is not searched for the projection's part; the design of the 830 form
    // is fetched separately and copied for the caller.
    KMIF_DESIGN *shared = Kprj_MapProjection830_Design(sub.slot());
    projectionDesign = shared ? kmif_DesignCopy(shared, sub.slot()) : nullptr;
    if (!projectionDesign) return failed(19142, KTXT_T("kmif_DesignCopy failed"));
    projection = kmif_ObjectCopy(cs->projectionObject, projectionDesign, sub.slot());
    if (!projection) return failed(19145, KTXT_T("kmif_ObjectCopy failed"));
  }
  if (cs && cs->verticalCSObject) {
    elevationDesign = init->elevationInfoDesign ? kmif_DesignCopy(init->elevationInfoDesign, sub.slot()) : nullptr;
    if (!elevationDesign) return failed(19152, KTXT_T("kmif_DesignCopy failed"));
    elevation = kmif_ObjectCopy(cs->verticalCSObject, elevationDesign, sub.slot());
    if (!elevation) return failed(19155, KTXT_T("kmif_ObjectCopy failed"));
  }
  // The reverse of Wrap's rule for missing units: a count of 0 comes back as a null text.
  if (cs && cs->horizontalUnits.data && cs->horizontalUnits.count > 0) {
    units = kstr_Duplicate(cs->horizontalUnits.data);
    if (!units) return failed(19161, KTXT_T("kstr_Duplicate failed"));
  }
  // Outputs the caller did not ask for are not kept.
  if (!projectionRecordOut || !projectionDesignOut) {
    FreeRecord(&dummyRecord, dummyDesign, fn, 19175);
    if (dummyDesign) kmif_DesignDestroy(dummyDesign);
  }
  if (!elevationRecordOut || !elevationDesignOut) {
    FreeRecord(&dummyRecord2, dummyDesign2, fn, 19182);
    if (dummyDesign2) kmif_DesignDestroy(dummyDesign2);
  }
  // Holds a text only when the caller passed no output for the units.
  FreeText(&dummyText);
}

// Turns a wrapped coordinate system into usable objects: Unwrap splits it into records, then each
// record is converted and dropped. Parts that are absent leave their outputs null.
extern "C" void kprj_MIFableCoordinateSystemToKPRJ(const void *record, const KMIF_DESIGN *design,
                                                   Kprj_MapProjectionEx **projectionOut,
                                                   Ktxt_TChar **horizontalUnitsOut, Kprj_ElevationInfo **elevationOut,
                                                   Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MIFableCoordinateSystemToKPRJ");
  if (err) *err = nullptr;
  if (projectionOut) *projectionOut = nullptr;
  if (horizontalUnitsOut) *horizontalUnitsOut = nullptr;
  if (elevationOut) *elevationOut = nullptr;
  // Nothing to convert is not an error here: the cleared outputs are the whole answer and no
  // report is made.
  if (!record || !design) return;
  Slot sub;
  void *projection = nullptr;
  KMIF_DESIGN *projectionDesign = nullptr;
  void *elevation = nullptr;
  KMIF_DESIGN *elevationDesign = nullptr;
  // The units need no conversion, so Unwrap writes them straight to the caller's output. Records
  // and designs are both requested because the conversions and the release need them together.
  kprj_MIFableCoordinateSystemUnwrap(record, design, &projection, &projectionDesign, horizontalUnitsOut, &elevation,
                                     &elevationDesign, sub.slot());
  // Unwrap releases its own partial work when it fails, so there is nothing to free before
  // returning.
  if (sub) return (void)Fail(err, fn, 19303, sub.release(), KTXT_T("kprj_MIFableCoordinateSystemUnwrap failed"));
  auto release = [&]() {
    // Collects a report from the freeing and lets it go, so trouble in the clean-up does not turn
    // a finished conversion into a failure.
    Slot dropped;
    kmif_ObjectFree(&projection, projectionDesign, dropped.slot());
    kmif_ObjectFree(&elevation, elevationDesign, nullptr);
    if (projectionDesign) kmif_DesignDestroy(projectionDesign);
    if (elevationDesign) kmif_DesignDestroy(elevationDesign);
  };
  // The projection and the units may already be in the caller's hands when the elevation fails, so
  // they are taken back. elevationOut needs no such step, as it is filled last.
  auto failed = [&](int32_t number, const Ktxt_TChar *message) {
    release();
    if (projectionOut) kprj_ProjectionFree(projectionOut);
    if (horizontalUnitsOut) FreeText(horizontalUnitsOut);
    Fail(err, fn, number, sub.release(), message);
  };
  if (projection) {
    // Built even when the caller passed no output for it, so a projection that cannot be converted
    // is still reported.
    Kprj_MapProjectionEx *object = kprj_ProjectionConvertFromMIFable(projection, projectionDesign, sub.slot());
    if (!object) return failed(19313, KTXT_T("kprj_ProjectionConvertFromMIFable failed"));
    if (projectionOut) *projectionOut = object;
    else kprj_ProjectionFree(&object);
  }
  if (elevation) {
    Kprj_ElevationInfo *info = kprj_ElevationInfoConvertFromMIFable(elevation, elevationDesign, sub.slot());
    // The record is known to be present, so a null info can only mean failure here.
    if (!info) return failed(19320, KTXT_T("kprj_ElevationInfoConvertFromMIFable failed"));
    if (elevationOut) *elevationOut = info;
    else kprj_ElevationInfoFree(&info);
  }
  // The objects handed out were built separately, so the intermediate records and designs are
  // freed after success too.
  release();
}
