// The map information of a raster: the record, its Map_Info node, its
// self-describing form, the pixel-to-map polynomial, the transform between
// two rasters, the unit scale and the comparison of two rasters'
// projections.
#include "kprj/kprj_mapinfo.h"

#include "kprj_hfa_internal.h"
#include "kprj_mifable_internal.h"
#include "kprj_report.h"
#include "tables/kprj_startup.h"

#include "kfga_polyeval.h"
#include "kmsc.h"
#include "kstr.h"

#include <cstring>
#include <string>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// The writers give the node this name, while the readers look for it by kMapInfoType. A node under
// another name is still found, but one of another type is not.
constexpr const Ktxt_TChar *kMapInfoName = KTXT_T("Map_Info");
constexpr const Ktxt_TChar *kMapInfoType = KTXT_T("Kprj_MapInfo");

// Text counts as present when there is a count of at least 1, a buffer and a first character other
// than zero. A count of 1 that covers just the terminator is therefore empty.
bool HoldsText(const Kprj_CharStr &cs) { return cs.count >= 1 && cs.data && cs.data[0] != 0; }

// The comparison ignores case, so "NONE" and "none" both match "None". HoldsText is asked first,
// which keeps a null buffer away from the comparison and makes an empty string match no word.
bool IsWord(const Kprj_CharStr &cs, const Ktxt_TChar *word) {
  return HoldsText(cs) && ktxt_Text__stricmp(cs.data, word) == 0;
}

// Hands a report on as it stands, with no further level around it. release() empties the slot, so
// the report needs a new owner: the caller when err is given, otherwise it is deleted here.
void PassOn(Slot &sub, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *r = sub.release();
  if (err) *err = r;
  else kerr_DeleteErrorReportEx(&r);
}

// The name check of the readers: an empty name, "Other" or "None" becomes
// "Unknown". Returns whether the name was one of the two words.
bool CheckName(Kprj_MapInfo *m, Kerr_ErrorReport **err, const Ktxt_TChar *fn, int32_t number, const Ktxt_TChar *message,
               bool *ok) {
  // Worked out before the name is replaced, because kprj_CharStrCreate below writes into the same
  // field. An empty name is replaced as well but gives false, and kprj_MapInfoReadIfPresent uses
  // that difference to decide whether the units are overridden.
  const bool word = IsWord(m->proName, KTXT_T("Other")) || IsWord(m->proName, KTXT_T("None"));
  *ok = true;
  if (word || !HoldsText(m->proName)) {
    Slot sub;
    kprj_CharStrCreate(kprj_ProjectionNameUnknown(), &m->proName, sub.slot());
    // ok turns false just when the replacement name could not be made. The report is then already
    // in err, so a caller that passes its own err must not report again.
    if (sub) *ok = Fail(err, fn, number, sub.release(), message);
  }
  return word;
}

// The record points at two coordinates and a size, so the designs of those parts go into the
// file's dictionary before the design of the record itself. Both node writers call this before
// khfa_ObjectWrite. The numbers in the table are the report numbers for a failed search and a
// failed addition.
bool AddMapInfoDesigns(Khfa_File *file, const Kprj_InitData *init, Kerr_ErrorReport **err, const Ktxt_TChar *fn) {
  static const kprj_hfa::DesignStep steps[] = {
      {KTXT_T("Kprj_Coordinate"), 4, 5, KTXT_T("Error returned from kmifAddDesignToDictionary for Kprj_Coordinate")},
      {KTXT_T("Kprj_Size"), 6, 7, KTXT_T("Error returned from kmifAddDesignToDictionary for Kprj_Size")}};
  return kprj_hfa::AddDesigns(file, init, steps, 2, init->mapInfoDesign, kMapInfoType, 8,
                              KTXT_T("Error returned from kmifAddDesignToDictionary for Kprj_MapInfo"), err, fn);
}

// Element (row, column) of a polynomial's coefficient array, by its
// storage order (a matrix column by column, a table row by row).
unsigned char *ElementAt(const Kgda_BaseData *b, int32_t row, int32_t column) {
  // pitch is the distance between columns in a matrix and between rows in a table. With 8-byte
  // elements and a pitch of 16, element (0, 1) lies at byte 16 of a matrix but at byte 8 of a
  // table. The products are taken in ptrdiff_t so that they do not overflow 32 bits.
  return b->objecttype == KGDA_MATRIX_OBJECT ? b->dataStart + static_cast<std::ptrdiff_t>(column) * b->pitch +
                                                   static_cast<std::ptrdiff_t>(row) * b->numbytes
                                             : b->dataStart + static_cast<std::ptrdiff_t>(row) * b->pitch +
                                                   static_cast<std::ptrdiff_t>(column) * b->numbytes;
}

// Any type other than KGDA_TYPE_F32 is written as an 8-byte double, so the array must hold one of
// these two widths. In an F32 array the value is rounded to float. memcpy is used because the
// address is a byte pointer with no promise of alignment.
void SetElement(Kgda_BaseData *b, int32_t row, int32_t column, double v) {
  if (b->datatype == KGDA_TYPE_F32) {
    const float f = static_cast<float>(v);
    std::memcpy(ElementAt(b, row, column), &f, sizeof f);
  } else {
    std::memcpy(ElementAt(b, row, column), &v, sizeof v);
  }
}

// For clean-up paths: a failure to delete is dropped, so it cannot take the place of the report
// that the caller is about to give.
void DeleteQuietly(Kfga_Polynomial *p) {
  Slot dropped;
  kfga_PolynomialDelete(p, dropped.slot());
}

}  // namespace

// ---- Records ----

extern "C" Kprj_MapInfo *kprj_MapInfoCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // The record comes from kmsc_HeapMalloc and has to go back through kprj_MapInfoFree, which
  // releases the parts first and ends with kmsc_HeapFree.
  auto *m = static_cast<Kprj_MapInfo *>(kmsc_HeapMalloc(sizeof(Kprj_MapInfo)));
  if (!m) Fail(err, KTXT_T("kprj_MapInfoCreate"), 1, nullptr, KTXT_T("Error allocating MapInfo"));
  return m;
}

// The strings, coordinates and size belong to the record and go with it, so a part must not be
// shared between two records. The caller's pointer is set to null, which makes a second call on
// the same pointer do nothing.
extern "C" void kprj_MapInfoFree(Kprj_MapInfo **mapInfo) {
  if (!mapInfo || !*mapInfo) return;
  Kprj_MapInfo *m = *mapInfo;
  kprj_CharStrFree(&m->proName);
  kprj_CharStrFree(&m->units);
  kprj_CoordinateFree(&m->upperLeftCenter);
  kprj_CoordinateFree(&m->lowerRightCenter);
  kprj_SizeFree(&m->pixelSize);
  kmsc_HeapFree(m);
  *mapInfo = nullptr;
}

// Copies into destination, or into a new record when destination is null. A coordinate or size
// that the source lacks is skipped, so a destination keeps its own part in that case. On failure
// the result is destination itself (null for a new record), so a caller that passes one has to
// look at err.
extern "C" Kprj_MapInfo *kprj_MapInfoCopy(const Kprj_MapInfo *source, Kprj_MapInfo *destination,
                                          Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoCopy");
  if (err) *err = nullptr;
  if (!source) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid input Kprj_MapInfo")), destination;
  Slot sub;
  Kprj_MapInfo *d = destination ? destination : kprj_MapInfoCreate(sub.slot());
  if (!d) return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_MapInfoCreate")), nullptr;
  // Frees the record just if it was made here. A destination from the caller stays alive but may
  // be partly overwritten, because the fields are copied one after the other.
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_MapInfo * {
    if (d != destination) kprj_MapInfoFree(&d);
    Fail(err, fn, number, sub.release(), message);
    return destination;
  };
  kprj_CharStrCopy(&source->proName, &d->proName, sub.slot());
  if (sub) return failed(3, KTXT_T("Error returned from kprj_CharStrCopy for proName"));
  if (source->upperLeftCenter) {
    d->upperLeftCenter = kprj_CoordinateCopy(source->upperLeftCenter, d->upperLeftCenter, sub.slot());
    if (!d->upperLeftCenter) return failed(4, KTXT_T("Error returned from kprj_CoordinateCopy for upperLeftCenter"));
  }
  if (source->lowerRightCenter) {
    d->lowerRightCenter = kprj_CoordinateCopy(source->lowerRightCenter, d->lowerRightCenter, sub.slot());
    if (!d->lowerRightCenter) return failed(5, KTXT_T("Error returned from kprj_CoordinateCopy for lowerRightCenter"));
  }
  if (source->pixelSize) {
    d->pixelSize = kprj_SizeCopy(source->pixelSize, d->pixelSize, sub.slot());
    if (!d->pixelSize) return failed(6, KTXT_T("Error returned from kprj_SizeCopy"));
  }
  kprj_CharStrCopy(&source->units, &d->units, sub.slot());
  if (sub) return failed(7, KTXT_T("Error returned from kprj_CharStrCopy for units"));
  return d;
}

// Two null records are equal, while a single null is reported as an error. Fields are compared in
// turn and the first difference ends the comparison. A result of 0 therefore means either
// "different" or "failed", and err tells the two apart.
extern "C" int32_t kprj_MapInfosEqual(const Kprj_MapInfo *a, const Kprj_MapInfo *b, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfosEqual");
  if (err) *err = nullptr;
  if (!a && !b) return 1;
  if (!a || !b) return Fail(err, fn, 1, nullptr, KTXT_T("One of the input mapInfo's is NULL")), 0;
  Slot sub;
  // A report counts as a failure even if the comparison returned equal, which is why sub is tested
  // beside the result. The same pattern is used for each field below.
  if (!kprj_CharStrsEqual(&a->proName, &b->proName, sub.slot()) || sub)
    return sub ? Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_CharStrsEqual for proName")), 0 : 0;
  if (!kprj_CoordinatesEqual(a->upperLeftCenter, b->upperLeftCenter, sub.slot()) || sub)
    return sub
           ? Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_CoordinatesEqual for upperLeftCenter")),
           0 : 0;
  if (!kprj_CoordinatesEqual(a->lowerRightCenter, b->lowerRightCenter, sub.slot()) || sub)
    return sub
           ? Fail(err, fn, 4, sub.release(), KTXT_T("Error returned from kprj_CoordinatesEqual for lowerRightCenter")),
           0 : 0;
  if (!kprj_SizesEqual(a->pixelSize, b->pixelSize, sub.slot()) || sub)
    return sub ? Fail(err, fn, 5, sub.release(), KTXT_T("Error returned from kprj_SizesEqual")), 0 : 0;
  if (!kprj_CharStrsEqual(&a->units, &b->units, sub.slot()) || sub)
    return sub ? Fail(err, fn, 6, sub.release(), KTXT_T("Error returned from kprj_CharStrsEqual for units")), 0 : 0;
  return 1;
}

namespace {

// Shared body of the two text setters: the member pointer picks the field, and fn and invalidText
// make the reports read as if the public function had made them. A null text is refused, while an
// empty one is passed on to kprj_CharStrCreate.
void SetText(Kprj_MapInfo *m, const Ktxt_TChar *text, Kprj_CharStr Kprj_MapInfo::*field, const Ktxt_TChar *fn,
             const Ktxt_TChar *invalidText, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!m) return (void)Fail(err, fn, 1, nullptr, KTXT_T("Invalid input mapInfo"));
  if (!text) return (void)Fail(err, fn, 2, nullptr, invalidText);
  Slot sub;
  kprj_CharStrCreate(text, &(m->*field), sub.slot());
  if (sub) Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
}

// Shared body of the two corner setters. A coordinate that is already there is reused and just
// gets new values, so pointers to it stay valid; one is created when the field is null.
void SetCoordinate(Kprj_MapInfo *m, Kprj_Coordinate *Kprj_MapInfo::*field, double x, double y, const Ktxt_TChar *fn,
                   Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!m) return (void)Fail(err, fn, 1, nullptr, KTXT_T("Invalid input mapInfo"));
  Slot sub;
  if (!(m->*field)) m->*field = kprj_CoordinateCreate(sub.slot());
  if (!(m->*field)) return (void)Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_CoordinateCreate"));
  (m->*field)->x = x;
  (m->*field)->y = y;
}

}  // namespace

extern "C" void kprj_MapInfoProjectionNameSet(Kprj_MapInfo *mapInfo, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  SetText(mapInfo, name, &Kprj_MapInfo::proName, KTXT_T("kprj_MapInfoProjectionNameSet"),
          KTXT_T("Invalid input projection name"), err);
}

extern "C" void kprj_MapInfoUnitsSet(Kprj_MapInfo *mapInfo, const Ktxt_TChar *units, Kerr_ErrorReport **err) {
  SetText(mapInfo, units, &Kprj_MapInfo::units, KTXT_T("kprj_MapInfoUnitsSet"), KTXT_T("Invalid input units name"),
          err);
}

extern "C" void kprj_MapInfoUpperLeftCenterSet(Kprj_MapInfo *mapInfo, double x, double y, Kerr_ErrorReport **err) {
  SetCoordinate(mapInfo, &Kprj_MapInfo::upperLeftCenter, x, y, KTXT_T("kprj_MapInfoUpperLeftCenterSet"), err);
}

extern "C" void kprj_MapInfoLowerRightCenterSet(Kprj_MapInfo *mapInfo, double x, double y, Kerr_ErrorReport **err) {
  SetCoordinate(mapInfo, &Kprj_MapInfo::lowerRightCenter, x, y, KTXT_T("kprj_MapInfoLowerRightCenterSet"), err);
}

extern "C" void kprj_MapInfoPixelSizeSet(Kprj_MapInfo *mapInfo, double width, double height, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoPixelSizeSet");
  if (err) *err = nullptr;
  if (!mapInfo) return (void)Fail(err, fn, 1, nullptr, KTXT_T("Invalid input mapInfo"));
  Slot sub;
  // The size is optional in a record, so it is created at the first setting and reused afterwards.
  // Width and height are stored without a check of sign or zero.
  if (!mapInfo->pixelSize) mapInfo->pixelSize = kprj_SizeCreate(sub.slot());
  if (!mapInfo->pixelSize) return (void)Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_SizeCreate"));
  mapInfo->pixelSize->width = width;
  mapInfo->pixelSize->height = height;
}

extern "C" Kcvt_Unit *kprj_UnitGetFromMapInfo(const Kprj_MapInfo *mapInfo, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_UnitGetFromMapInfo");
  if (err) *err = nullptr;
  if (!mapInfo) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid input MapInfo")), nullptr;
  // Missing units are reported under their own number instead of being looked up, so the unit
  // search is never given an empty name.
  if (!HoldsText(mapInfo->units)) return Fail(err, fn, 2, nullptr, KTXT_T("Invalid input MapInfo units")), nullptr;
  Slot sub;
  Kcvt_Unit *unit = kcvt_UnitSetByName(mapInfo->units.data, sub.slot());
  if (!unit || sub) return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned by kcvt_UnitSetByName")), nullptr;
  return unit;
}

// ---- HFA nodes ----

extern "C" Kprj_MapInfo *kprj_MapInfoReadIfPresent(Khfa_File *file, const Ktxt_TChar *ownerPath,
                                                   Kerr_ErrorReport **err) {
  // Null has two meanings here: with no report the owner has no such node, with a report the
  // reading failed. kprj_MapInfoWrite relies on this when it probes for an existing node.
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoReadIfPresent");
  if (err) *err = nullptr;
  // The context is taken from the file that was opened, not from a global one, so a null file and
  // a file without a context end in the same report.
  auto *context = file ? static_cast<KINT_INITTOOLKITDATA *>(file->init) : nullptr;
  if (!context) return Fail(err, fn, 965, nullptr, KTXT_T("Toolkit has not been initialized")), nullptr;
  Slot sub;
  Kprj_InitData *init = kprj_startup::Strict(context, sub.slot(), fn, 965, 973,
                                             KTXT_T("Toolkit has not been initialized"), KTXT_T("kprj_Init failed"));
  // The start-up call was given this function's name and numbers, so its report goes out without
  // another level around it.
  if (!init) return PassOn(sub, err), nullptr;
  Kprj_MapInfo *m = kprj_MapInfoCreate(sub.slot());
  if (!m) return Fail(err, fn, 982, sub.release(), KTXT_T("kprj_MapInfoCreate failed")), nullptr;
  // The record is allocated before it is known whether a node exists, so it has to be freed in
  // both cases: node absent and read failed. A report is made just for the second.
  if (!khfa_ObjectReadIfPresent(file, ownerPath, kMapInfoType, KHFA_SEEK_CHILD_TYPE, m, init->mapInfoDesign,
                                sub.slot())) {
    kprj_MapInfoFree(&m);
    if (sub) Fail(err, fn, 991, sub.release(), KTXT_T("khfa_ObjectReadIfPresent failed"));
    return nullptr;
  }
  bool ok = true;
  const bool marked = CheckName(m, err, fn, 1021, KTXT_T("kprj_CharStrCreate failed"), &ok);
  if (!ok) return kprj_MapInfoFree(&m), nullptr;
  // A name of "Other" or "None" overrides the units even if the file holds some; an empty name
  // does not. With the name "None" and units "meters" both are replaced, while an empty name with
  // "meters" becomes "Unknown" and keeps "meters".
  if (marked || !HoldsText(m->units)) {
    kprj_CharStrCreate(kprj_UnitsNameOther(), &m->units, sub.slot());
    if (sub) {
      kprj_MapInfoFree(&m);
      return Fail(err, fn, 1046, sub.release(), KTXT_T("kprj_CharStrCreate failed")), nullptr;
    }
  }
  return m;
}

// Writes over an existing node of this type or adds a new one. The order matters: designs first,
// then the current position is saved, then the probe, then the placement that depends on the
// probe's outcome, and the write last.
extern "C" void kprj_MapInfoWrite(Khfa_File *file, const Ktxt_TChar *ownerPath, const Kprj_MapInfo *mapInfo,
                                  Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoWrite");
  if (err) *err = nullptr;
  Kprj_InitData *init = kprj_hfa::StartUp(file, err, fn);
  if (!init) return;
  if (!mapInfo) return (void)Fail(err, fn, 3, nullptr, KTXT_T("Invalid input MapInfo"));
  if (!AddMapInfoDesigns(file, init, err, fn)) return;
  Slot sub;
  Khfa_EntryPosition *saved = nullptr;
  // Without a path the owner is the file's current entry, and the probe can move that entry. The
  // position is saved first so that PlaceWrite can go back to it when there is nothing to
  // overwrite.
  if (!ownerPath) {
    saved = khfa_EntryPositionGet(file, sub.slot());
    if (!saved) return (void)Fail(err, fn, 9, sub.release(), KTXT_T("Error returned from khfa_EntryPositionGet"));
  }
  Kprj_MapInfo *probe = kprj_MapInfoReadIfPresent(file, ownerPath, sub.slot());
  if (sub) {
    // PlaceWrite frees the saved position on the normal path. This exit comes before that call, so
    // it has to free the position itself.
    khfa_EntryPositionFree(&saved, nullptr);
    return (void)Fail(err, fn, 448, sub.release(), KTXT_T("kprj_MapInfoReadIfPresent failed"));
  }
  // A node the probe read is rewritten where it stands (the current entry now).
  const bool found = probe != nullptr;
  // Just the fact that the probe succeeded is needed; its contents are dropped, since mapInfo
  // replaces the whole record.
  kprj_MapInfoFree(&probe);
  kprj_hfa::WriteTarget target;
  // saved is handed over here and is freed whether the call succeeds or not, so it must not be
  // used or freed below.
  if (!kprj_hfa::PlaceWrite(file, ownerPath, found, saved, target, err, fn)) return;
  khfa_ObjectWrite(file, target.Path(), kMapInfoName, kMapInfoType, target.placement, mapInfo, init->mapInfoDesign,
                   sub.slot());
  if (sub) Fail(err, fn, 11, sub.release(), KTXT_T("Error returned from khfa_ObjectWrite"));
}

// Unlike kprj_MapInfoWrite, this does not look for a node that is already there: each call asks
// for a new first child of the owner.
extern "C" void kprj_MapInfoWriteSimple(Khfa_File *file, const Ktxt_TChar *ownerPath, const Kprj_MapInfo *mapInfo,
                                        Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoWriteSimple");
  if (err) *err = nullptr;
  Kprj_InitData *init = kprj_hfa::StartUp(file, err, fn);
  if (!init) return;
  if (!mapInfo) return (void)Fail(err, fn, 3, nullptr, KTXT_T("Invalid input MapInfo"));
  if (!AddMapInfoDesigns(file, init, err, fn)) return;
  Slot sub;
  khfa_ObjectWrite(file, ownerPath, kMapInfoName, kMapInfoType, KHFA_WRITE_FIRST_CHILD, mapInfo, init->mapInfoDesign,
                   sub.slot());
  if (sub) Fail(err, fn, 9, sub.release(), KTXT_T("Error returned from khfa_ObjectWrite"));
}

// Reads into target, or into a new record when target is null. A failure after that returns
// target, which can be non-null, so success has to be judged by err. Unlike
// kprj_MapInfoReadIfPresent, a missing node is an error, and the units are left as read.
extern "C" Kprj_MapInfo *kprj_MapInfoRead(Khfa_File *file, const Ktxt_TChar *ownerPath, Kprj_MapInfo *target,
                                          int32_t sibling, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoRead");
  if (err) *err = nullptr;
  Kprj_InitData *init = kprj_hfa::StartUp(file, err, fn);
  if (!init) return nullptr;
  Slot sub;
  Kprj_MapInfo *m = target ? target : kprj_MapInfoCreate(sub.slot());
  if (!m) return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_MapInfoCreate")), nullptr;
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_MapInfo * {
    if (m != target) kprj_MapInfoFree(&m);
    Fail(err, fn, number, sub.release(), message);
    return target;
  };
  khfa_ObjectRead(file, ownerPath, kMapInfoType, KHFA_SEEK_CHILD_TYPE, m, init->mapInfoDesign, sub.slot());
  // The child is tried first. With sibling equal to 1, any failure of that read leads to a second
  // try among the siblings; other values of sibling report the child's failure at once.
  if (sub && sibling == 1) {
    // The first report is deleted before the second read, so that sub afterwards tells the outcome
    // of the sibling read alone.
    kerr_DeleteErrorReportEx(sub.slot());
    khfa_ObjectRead(file, ownerPath, kMapInfoType, KHFA_SEEK_SIBLING_TYPE, m, init->mapInfoDesign, sub.slot());
    if (sub) return failed(4, KTXT_T("Error returned from khfa_ObjectRead for sibling"));
  } else if (sub) {
    return failed(5, KTXT_T("Error returned from khfa_ObjectRead for child"));
  }
  bool ok = true;
  // CheckName reports into a local variable instead of err, because failed() below builds the
  // report that the caller gets and also frees a record made here.
  Kerr_ErrorReport *report = nullptr;
  CheckName(m, &report, fn, 6, KTXT_T("Error returned from kprj_CharStrCreate for proName"), &ok);
  if (!ok) {
    *sub.slot() = report->cause;
    // The cause has moved into sub. Clearing it here keeps the deletion of the outer report from
    // taking the cause along, and failed() then wraps it once under number 6 instead of twice.
    report->cause = nullptr;
    kerr_DeleteErrorReportEx(&report);
    return failed(6, KTXT_T("Error returned from kprj_CharStrCreate for proName"));
  }
  return m;
}

// Reads in file sequence instead of searching below an owner. The peek makes sure that the next
// entry has the right type before a record is allocated or anything is read into target.
extern "C" Kprj_MapInfo *kprj_MapInfoReadSimple(Khfa_File *file, Kprj_MapInfo *target, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoReadSimple");
  if (err) *err = nullptr;
  Kprj_InitData *init = kprj_hfa::StartUp(file, err, fn);
  if (!init) return nullptr;
  Slot sub;
  const Khfa_Entry *entry = khfa_EntryPeek(file, KHFA_SEEK_SEQUENTIAL, nullptr, sub.slot());
  // An entry of another type gives the same report as a failed peek, but without a cause. This
  // exit and the two before it return null even when target was given.
  if (!entry || sub || ktxt_Text_strcmp(entry->type, kMapInfoType) != 0)
    return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from khfa_EntryPeek")), nullptr;
  Kprj_MapInfo *m = target ? target : kprj_MapInfoCreate(sub.slot());
  if (!m) return Fail(err, fn, 4, sub.release(), KTXT_T("Error returned from kprj_MapInfoCreate")), nullptr;
  khfa_ObjectRead(file, nullptr, kMapInfoType, KHFA_SEEK_SEQUENTIAL, m, init->mapInfoDesign, sub.slot());
  if (sub) {
    if (m != target) kprj_MapInfoFree(&m);
    return Fail(err, fn, 5, sub.release(), KTXT_T("Error returned from khfa_ObjectRead")), target;
  }
  bool ok = true;
  CheckName(m, err, fn, 6, KTXT_T("Error returned from kprj_CharStrCreate for proName"), &ok);
  if (!ok && m != target) kprj_MapInfoFree(&m);
  // CheckName has already filled err when ok is false, so the function just returns. With a null
  // target that means null, as the record made here was freed above.
  return ok ? m : target;
}

// ---- Self-describing form ----

extern "C" void kprj_MapInfoConvertToMIFable(const Kprj_MapInfo *mapInfo, void **recordOut, KMIF_DESIGN **designOut,
                                             Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoConvertToMIFable");
  if (err) *err = nullptr;
  // Both outputs are needed, because the record can be neither read nor freed in this form without
  // its design. They are set together at the end, so after a failure both are null.
  if (!recordOut || !designOut) return (void)Fail(err, fn, 1268, nullptr, KTXT_T("Args!"));
  *recordOut = nullptr;
  *designOut = nullptr;
  Slot sub;
  Kprj_InitData *init = kprj_startup::Load(kint_GetInit(), sub.slot());
  if (!init) return (void)Fail(err, fn, 1276, sub.release(), KTXT_T(""));
  KMIF_DESIGN *found = kmif_FindDesignByName(init->dictionary, kMapInfoType, sub.slot());
  if (!found) return (void)Fail(err, fn, 1285, sub.release(), KTXT_T(""));
  // The design found belongs to the library's dictionary. The caller gets a copy of its own to
  // destroy, and the dictionary stays untouched.
  KMIF_DESIGN *copy = kmif_DesignCopy(found, sub.slot());
  if (!copy) return (void)Fail(err, fn, 1289, sub.release(), KTXT_T(""));
  // A null mapInfo takes the same exit as a failed copy and gives report 1295, in that case
  // without a cause.
  Kprj_MapInfo *record = mapInfo ? kprj_MapInfoCopy(mapInfo, nullptr, sub.slot()) : nullptr;
  if (!record) {
    kmif_DesignDestroy(copy);
    return (void)Fail(err, fn, 1295, sub.release(), KTXT_T(""));
  }
  *recordOut = record;
  *designOut = copy;
}

extern "C" Kprj_MapInfo *kprj_MapInfoConvertFromMIFable(const void *record, const KMIF_DESIGN *design,
                                                        Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoConvertFromMIFable");
  if (err) *err = nullptr;
  if (!design) return Fail(err, fn, 1237, nullptr, KTXT_T("Args!")), nullptr;
  // A null record stands for "no map information" and gives null without a report. The design is
  // checked before this, so a null design is an error in either case.
  if (!record) return nullptr;
  // The cast below is valid just for a record laid out as Kprj_MapInfo, and the design's name is
  // the sole evidence of that. The comparison is exact, including case.
  if (!kprj_mifable::IsDesign(design, kMapInfoType))
    return Fail(err, fn, 1246, nullptr, KTXT_T("Can't create an Kprj_MapInfo from a %s object"),
                design->name ? design->name : KTXT_T("(null)")),
           nullptr;
  Slot sub;
  Kprj_MapInfo *copy = kprj_MapInfoCopy(static_cast<const Kprj_MapInfo *>(record), nullptr, sub.slot());
  if (!copy) Fail(err, fn, 1252, sub.release(), KTXT_T(""));
  return copy;
}

// ---- Transforms and units ----

extern "C" Kfga_Polynomial *kprj_MapInfoToPolynomial(const Kprj_MapInfo *mapInfo, Kfga_Polynomial *polynomial,
                                                     Kerr_ErrorReport **err) {
  // Builds x = left + width * column and y = top - height * row. With the upper left centre at
  // (500000, 4000000) and pixels of 30 by 30, column 2 and row 3 give (500060, 3999910). Pixel (0,
  // 0) is the centre of the first pixel, not its corner.
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoToPolynomial");
  if (err) *err = nullptr;
  // Both parts are optional in a file; the transform needs them.
  if (!mapInfo || !mapInfo->upperLeftCenter || !mapInfo->pixelSize)
    return Fail(err, fn, 1, nullptr, KTXT_T("Invalid input mapInfo")), nullptr;
  Slot sub;
  Kfga_Polynomial *p = polynomial;
  if (p) {
    // A polynomial from the caller needs room for two linear terms and two outputs, or the writes
    // below would land outside its arrays. It may be larger than that. It is never freed here, not
    // even on failure.
    if (p->order < 1) return Fail(err, fn, 3, nullptr, KTXT_T("Input polynomial order less than 1")), nullptr;
    if (p->numdimtransform < 2)
      return Fail(err, fn, 4, nullptr, KTXT_T("Number of dimensions in transform for input polynomial is less than 2")),
             nullptr;
    if (p->numdimpolynomial < 2)
      return Fail(err, fn, 5, nullptr,
                  KTXT_T("Number of dimensions in polynomial for input polynomial is less than 2")),
             nullptr;
  } else {
    p = kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, sub.slot());
    if (!p) return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kfga_PolynomialCreate")), nullptr;
  }
  // Has to run before the elements are set, as it writes the coefficients too. In a larger
  // polynomial the terms beyond the six set below keep what this call gives them.
  kfga_PolynomialDiagScalar(p, 1.0, sub.slot());
  if (sub) {
    if (p != polynomial) DeleteQuietly(p);
    return Fail(err, fn, 6, sub.release(), KTXT_T("Error returned from kfga_PolynomialDiagScalar")), nullptr;
  }
  // Terms 1 and 2 are the linear terms of the first and second input.
  SetElement(p->polycoefmtx, 0, 0, mapInfo->pixelSize->width);
  SetElement(p->polycoefmtx, 0, 1, 0.0);
  SetElement(p->polycoefmtx, 1, 0, 0.0);
  // Negative because rows count downwards while map y grows upwards. The height in the record is
  // therefore expected as a positive number.
  SetElement(p->polycoefmtx, 1, 1, -mapInfo->pixelSize->height);
  SetElement(p->polycoefvector, 0, 0, mapInfo->upperLeftCenter->x);
  SetElement(p->polycoefvector, 1, 0, mapInfo->upperLeftCenter->y);
  return p;
}

// Chains pixel-to-map of the first raster with map-to-pixel of the second. If the first starts at
// x 100 with pixels of 10 and the second at 150 with pixels of 20, column 7 of the first lies at x
// 170, which is column 1 of the second.
extern "C" Kfga_Polynomial *kprj_ComputeTransformBetweenMapInfos(const Kprj_MapInfo *first, Kprj_MapInfo *second,
                                                                 Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ComputeTransformBetweenMapInfos");
  // Unlike most functions here, this one does not clear err: a report already waiting there makes
  // it return at once, so the caller must set err to null beforehand.
  if (err && *err) return nullptr;
  Slot sub;
  Kfga_Polynomial *a = kprj_MapInfoToPolynomial(first, nullptr, sub.slot());
  if (!a) return Fail(err, fn, 1, sub.release(), KTXT_T("Error getting polynomial transform for map info")), nullptr;
  Kfga_Polynomial *b = nullptr, *inverse = nullptr;
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kfga_Polynomial * {
    DeleteQuietly(a);
    DeleteQuietly(b);
    DeleteQuietly(inverse);
    Fail(err, fn, number, sub.release(), message);
    return nullptr;
  };
  Kcvt_Unit *unitA = kprj_UnitGetFromMapInfo(first, sub.slot());
  Kcvt_Unit *unitB = unitA ? kprj_UnitGetFromMapInfo(second, sub.slot()) : nullptr;
  if (!unitA || !unitB) return failed(1, KTXT_T("Error in map info units"));
  // The two transforms meet in map coordinates, so these must be in one unit. A unit without a
  // name counts as different and is converted.
  if (!unitA->name || !unitB->name || ktxt_Text_strcmp(unitA->name, unitB->name) != 0) {
    // Checked here because the values are read directly below, before kprj_MapInfoToPolynomial
    // gets the chance to refuse a record that lacks them.
    if (!second->upperLeftCenter || !second->pixelSize)
      return failed(2, KTXT_T("Error getting polynomial transform for map info"));
    const double in[4] = {second->upperLeftCenter->x, second->upperLeftCenter->y, second->pixelSize->width,
                          second->pixelSize->height};
    double out[4] = {};
    kcvt_UnitsConvert(in, unitB, out, unitA, 4, sub.slot());
    if (sub) return failed(4, KTXT_T("Error in unit conversion"));
    // The results go into the caller's record, and they stay there after the call, also when a
    // later step fails. With the first raster in meters and the second in feet, a pixel width of
    // 10 becomes about 3.05.
    second->upperLeftCenter->x = out[0];
    second->upperLeftCenter->y = out[1];
    second->pixelSize->width = out[2];
    second->pixelSize->height = out[3];
  }
  // Built after the conversion on purpose: before it, the coefficients would still be in the
  // second raster's own unit.
  b = kprj_MapInfoToPolynomial(second, nullptr, sub.slot());
  if (!b) return failed(2, KTXT_T("Error getting polynomial transform for map info"));
  inverse = kfga_PolynomialInvert(b, nullptr, sub.slot());
  if (!inverse || sub) return failed(3, KTXT_T("Error inverting polynomial transform for map info"));
  Kfga_Polynomial *result = kfga_PolynomialComposition(inverse, a, sub.slot());
  if (!result || sub) {
    DeleteQuietly(result);
    return failed(4, KTXT_T("Error in composition of polynomial transforms for map info"));
  }
  DeleteQuietly(a);
  DeleteQuietly(b);
  DeleteQuietly(inverse);
  return result;
}

// Gives how many units of the second raster make one unit of the first: meters against feet gives
// about 3.28. A result of 0.0 stands for failure, so it must not be used as a divisor before err
// has been looked at.
extern "C" double kprj_MapInfoComputeUnitScale(const Kprj_MapInfo *first, const Kprj_MapInfo *second,
                                               Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapInfoComputeUnitScale");
  if (err && *err) return 0.0;
  Slot sub;
  Kcvt_Unit *unitA = kprj_UnitGetFromMapInfo(first, sub.slot());
  Kcvt_Unit *unitB = unitA ? kprj_UnitGetFromMapInfo(second, sub.slot()) : nullptr;
  if (!unitA || !unitB) return Fail(err, fn, 1, sub.release(), KTXT_T("Error in map info units")), 0.0;
  const double one = 1.0;
  double scale = 0.0;
  kcvt_UnitsConvert(&one, unitA, &scale, unitB, 1, sub.slot());
  if (sub) return Fail(err, fn, 4, sub.release(), KTXT_T("Error in unit conversion")), 0.0;
  return scale;
}

// ---- Projections of two rasters ----

extern "C" int32_t kprj_ProjectionsEqual(const Kprj_MapInfo *firstInfo, const Kprj_ProParameters *firstParameters,
                                         const Kprj_MapInfo *secondInfo, const Kprj_ProParameters *secondParameters,
                                         Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionsEqual");
  if (err) *err = nullptr;
  Slot sub;
  const bool bothParameters = firstParameters && secondParameters;
  // Parameters decide when both sides have them, and the projection names are then not compared.
  // If one side lacks them, this is no difference in itself; the names are compared further down
  // instead.
  if (bothParameters && !kprj_ProParametersEqual(firstParameters, secondParameters, sub.slot())) {
    if (sub) Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kprj_ProParametersEqual"));
    return 0;
  }
  // Drops a report that came along with an "equal" result, so that the tests of sub below see just
  // their own calls.
  kerr_DeleteErrorReportEx(sub.slot());
  // Two rasters without map information are equal at this point, even if neither has parameters.
  // If just one has it, they differ.
  if (!firstInfo) return secondInfo ? 0 : 1;
  if (!secondInfo) return 0;
  if (!bothParameters) {
    const int32_t same = kprj_CharStrsEqual(&firstInfo->proName, &secondInfo->proName, sub.slot());
    if (sub) return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_CharStrsEqual")), 0;
    if (!same) return 0;
  }
  // Units are compared in either case, so two rasters with equal parameters but different units do
  // not count as equal.
  const int32_t same = kprj_CharStrsEqual(&firstInfo->units, &secondInfo->units, sub.slot());
  if (sub) return Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kprj_CharStrsEqual")), 0;
  return same ? 1 : 0;
}

extern "C" Kprj_ProjectionPair *kprj_ProjectionPairGet(KINT_INITTOOLKITDATA *context, const Kprj_MapInfo *inputInfo,
                                                       const Kprj_ProParameters *inputParameters,
                                                       const Kprj_MapInfo *outputInfo,
                                                       const Kprj_ProParameters *outputParameters,
                                                       Kerr_ErrorReport **err) {
  // Null with no report means that the projections are equal and there is nothing to convert; null
  // with a report means failure. A caller has to look at err before taking null for "no projection
  // needed".
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProjectionPairGet");
  if (err) *err = nullptr;
  Slot sub;
  const int32_t equal = kprj_ProjectionsEqual(inputInfo, inputParameters, outputInfo, outputParameters, sub.slot());
  if (sub) return Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kprj_ProjectionsEqual")), nullptr;
  if (equal) return nullptr;
  // Names alone can show that two projections differ, but a pair can be set up just from
  // parameters, so both sides must have them from here on.
  if (!inputParameters || !outputParameters)
    return Fail(err, fn, 2, nullptr, KTXT_T("Not enough information to do projection")), nullptr;
  Kprj_ProjectionPair *pair = kprj_ProjectionPairInit(context, inputParameters, outputParameters, sub.slot());
  if (!pair) Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_ProjectionPairInit"));
  return pair;
}
