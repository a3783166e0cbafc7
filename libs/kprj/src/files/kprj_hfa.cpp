// Projection and datum nodes of HFA files: the full writer and reader that
// find, replace and complete the nodes by their place in the entry tree,
// and the simple pair for files written and read in one pass.
#include "kprj/kprj_hfa.h"

#include "kprj/kprj_lookups.h"
#include "kprj_hfa_internal.h"
#include "kprj_report.h"
#include "records/kprj_gridfiles.h"
#include "tables/kprj_startup.h"

#include "kmsc.h"
#include "kstr.h"

#include <string>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// Nodes are written under both a name and a type, but the readers look them up by type alone, so
// changing a type string would stop them finding nodes in existing files.
constexpr const Ktxt_TChar *kProjectionName = KTXT_T("Projection");
constexpr const Ktxt_TChar *kProjectionType = KTXT_T("Kprj_ProParameters");
constexpr const Ktxt_TChar *kDatumName = KTXT_T("Datum");
constexpr const Ktxt_TChar *kDatumType = KTXT_T("Kprj_Datum");

// Empties the field the datum's type does not use.
void PrepareDatum(Kprj_Datum *d) {
  // Works on the caller's own record, so a write can change the datum passed in. A datum that is
  // neither parametric nor grid loses both the parameters and the grid name.
  if (d->type != KPRJ_DATUM_PARAMETRIC) kprj_DblArrayFree(&d->params);
  if (d->type != KPRJ_DATUM_GRID) kprj_CharStrFree(&d->gridname);
}

bool IsExternalWithoutDatum(const Kprj_ProParameters *p) {
  return p->proType == KPRJ_EXTERNAL && (!p->proSpheroid || !p->proSpheroid->datum);
}

// Moves the file's current entry one level up. A failed seek is not reported, because the node's
// own read or write has already produced its result by then.
void SeekParentQuietly(Khfa_File *file) {
  Slot dropped;
  khfa_EntrySeek(file, KHFA_SEEK_PARENT, nullptr, dropped.slot());
}

// The NAD code of a State Plane datum name: NAD27 1, NAD83 2, HARN 3,
// KPRJ_NSR2007 4, other names 0.
int32_t NadCodeOfName(const Ktxt_TChar *name) {
  struct Code {
    const Ktxt_TChar *name;
    int32_t code;
  };
  static const Code codes[] = {
      {KTXT_T("NAD27"), 1}, {KTXT_T("NAD83"), 2}, {KTXT_T("HARN"), 3}, {KTXT_T("KPRJ_NSR2007"), 4}};
  // The whole name has to match, and a null name matches nothing, so both an unlisted name and a
  // null one fall through to 0.
  for (const Code &c : codes)
    if (name && ktxt_Text__stricmp(name, c.name) == 0) return c.code;
  return 0;
}

// Holds the spheroid's datum apart while the spheroid item is read, so a
// read that frees or replaces the spheroid block cannot lose it.
class DatumKeeper {
 public:
  // Detaching the datum leaves the spheroid without a pointer to it, so freeing that spheroid
  // during the read cannot free the datum. A record without a spheroid is given one first.
  explicit DatumKeeper(Kprj_ProParameters *p) : m_p(p) {
    if (!p->proSpheroid) p->proSpheroid = kprj_SpheroidCreate(nullptr);
    if (p->proSpheroid) {
      m_datum = p->proSpheroid->datum;
      p->proSpheroid->datum = nullptr;
    }
  }
  DatumKeeper(const DatumKeeper &) = delete;
  DatumKeeper &operator=(const DatumKeeper &) = delete;
  // Gives the datum back; a record stored without a spheroid gets an empty
  // one.
  ~DatumKeeper() {
    // The read may have left the record without a spheroid, and the datum needs one to hang on. If
    // none can be created, the kept datum has no owner left and is freed here.
    if (!m_p->proSpheroid) m_p->proSpheroid = kprj_SpheroidCreate(nullptr);
    if (!m_p->proSpheroid) {
      kprj_DatumFree(&m_datum);
      return;
    }
    // The kept datum wins over one the read may have attached, which is freed first so that it
    // does not leak. With no datum on either side an empty one is created.
    if (m_datum) {
      kprj_DatumFree(&m_p->proSpheroid->datum);
      m_p->proSpheroid->datum = m_datum;
    } else if (!m_p->proSpheroid->datum) {
      m_p->proSpheroid->datum = kprj_DatumCreate(nullptr);
    }
  }

 private:
  // Borrowed: the record must outlive the keeper, so it may not be freed inside the keeper's
  // scope.
  Kprj_ProParameters *m_p;
  // Owned by the keeper between constructor and destructor; null when the record had no datum.
  Kprj_Datum *m_datum = nullptr;
};

// The run-time part of a datum after its items were read: the grid file
// and surface held before are given back, then those of the new type are
// taken. 0, or the failure's report number.
bool CompleteDatum(Kprj_ProParameters *p, const std::basic_string<Ktxt_TChar> &oldGrid, _kfio_FdRec *oldFile,
                   Kprj_ShiftSurface *oldSurface, Kerr_ErrorReport **err, const Ktxt_TChar *fn, int32_t gridNumber,
                   int32_t surfaceNumber) {
  // Needs a spheroid and a datum already in place. Returns true on success; on failure the report
  // goes out through err.
  Kprj_Datum *d = p->proSpheroid->datum;
  // The release uses the grid name from before the read, since the datum's own gridname may by now
  // hold a different one.
  if (oldFile) kprj_GridFileRelease(oldGrid.c_str(), oldFile);
  if (oldSurface) {
    Slot dropped;
    kprj_ShiftSurfaceFree(oldSurface, dropped.slot());
  }
  Slot sub;
  // A grid datum's file is opened by the shift that needs it.
  (void)gridNumber;
  // Only a surface datum takes a run-time object here. A null surface counts as a failure even
  // when the lookup gave no report.
  if (d->type == KPRJ_DATUM_SURFACE) {
    d->shiftSurface = kprj_ShiftSurfaceGetByProParams(p, sub.slot());
    if (sub || !d->shiftSurface)
      return Fail(err, fn, surfaceNumber, sub.release(), KTXT_T("Error returned from kprj_ShiftSurfaceGetByProParams"));
  }
  return true;
}

// Reads the current (or sequential) Datum entry into the spheroid's datum
// and completes it.
bool ReadDatum(Khfa_File *file, Kprj_ProParameters *p, const Kprj_InitData *init, int32_t method,
               Kerr_ErrorReport **err, const Ktxt_TChar *fn, int32_t readNumber, int32_t gridNumber,
               int32_t surfaceNumber, bool parentAfter) {
  if (!p->proSpheroid->datum) p->proSpheroid->datum = kprj_DatumCreate(nullptr);
  Kprj_Datum *d = p->proSpheroid->datum;
  if (!d) return Fail(err, fn, readNumber, nullptr, KTXT_T("Error returned from khfa_ObjectRead"));
  // A copy rather than a pointer, because the read below can replace the gridname block. Null or
  // zero-length data becomes an empty string, since a string cannot be built from a null pointer.
  const std::basic_string<Ktxt_TChar> oldGrid =
      d->gridname.data && d->gridname.count > 0 ? d->gridname.data : KTXT_T("");
  _kfio_FdRec *oldFile = d->gridFile;
  Kprj_ShiftSurface *oldSurface = d->shiftSurface;
  // From here the old file and surface are held only by the two locals. Clearing the fields keeps
  // the read from touching them, and both ways out below go through CompleteDatum, which releases
  // them.
  d->gridFile = nullptr;
  d->shiftSurface = nullptr;
  Slot sub;
  khfa_ObjectRead(file, nullptr, kDatumType, method, d, init->datumDesign, sub.slot());
  // Done before the error check, so the position returns to the projection entry whether or not
  // the read worked. The sequential reader passes false, as it has not descended into a child.
  if (parentAfter) SeekParentQuietly(file);
  if (sub) {
    // Called to give back the old file and surface. Its own outcome is ignored and it gets no err,
    // so the caller sees the read error and not a later one.
    CompleteDatum(p, oldGrid, oldFile, oldSurface, nullptr, fn, 0, 0);
    return Fail(err, fn, readNumber, sub.release(), KTXT_T("Error returned from khfa_ObjectRead"));
  }
  return CompleteDatum(p, oldGrid, oldFile, oldSurface, err, fn, gridNumber, surfaceNumber);
}

// The datum defaults of a record stored without a Datum node.
bool DefaultDatum(Kprj_ProParameters *p, Kerr_ErrorReport **err, const Ktxt_TChar *fn, int32_t number) {
  // Only projection number 2 carries a datum code in its first parameter; other projections get a
  // plainly initialized datum.
  if (p->proNumber != 2) {
    kprj_DatumInit(&p->proSpheroid->datum);
    return true;
  }
  // The stored double is truncated: 2.0 gives code 2 and so GRS 1980 with NAD83, 3.0 gives GRS
  // 1980 with HARN. An empty parameter array gives 0 and so Clarke 1866 with NAD27.
  const int32_t code = p->proParams.count > 0 && p->proParams.data ? static_cast<int32_t>(p->proParams.data[0]) : 0;
  const Ktxt_TChar *spheroid = code == 3 || code == 2 ? KTXT_T("GRS 1980") : KTXT_T("Clarke 1866");
  const Ktxt_TChar *datum = code == 3 ? KTXT_T("HARN") : code == 2 ? KTXT_T("NAD83") : KTXT_T("NAD27");
  Slot sub;
  kprj_SpheroidByName(nullptr, spheroid, p->proSpheroid, sub.slot());
  // A failed spheroid lookup is tolerated. Its report has to be cleared here, or the check after
  // the datum lookup would take it for a datum failure.
  kerr_DeleteErrorReportEx(sub.slot());
  if (!p->proSpheroid->datum) kprj_DatumInit(&p->proSpheroid->datum);
  kprj_DatumByName(nullptr, spheroid, datum, p->proSpheroid->datum, sub.slot());
  if (sub) return Fail(err, fn, number, sub.release(), KTXT_T("Error returned from kprj_DatumByName"));
  return true;
}

}  // namespace

// ---- Shared with the map information nodes ----

Kprj_InitData *kprj_hfa::StartUp(Khfa_File *file, Kerr_ErrorReport **err, const Ktxt_TChar *fn) {
  // A null file and a file without toolkit data end in the same report, number 1. A null result
  // means the failure is already reported, so callers just return.
  auto *context = file ? static_cast<KINT_INITTOOLKITDATA *>(file->init) : nullptr;
  if (!context) return Fail(err, fn, 1, nullptr, KTXT_T("Toolkit has not been initialized")), nullptr;
  return kprj_startup::Strict(context, err, fn, 1, 2);
}

// Makes sure the file's dictionary describes the types about to be written. The designs in steps
// come from the toolkit dictionary and are added first, the caller's own design last.
bool kprj_hfa::AddDesigns(Khfa_File *file, const Kprj_InitData *init, const DesignStep *steps, int32_t count,
                          KMIF_DESIGN *own, const Ktxt_TChar *ownName, int32_t ownNumber, const Ktxt_TChar *ownMessage,
                          Kerr_ErrorReport **err, const Ktxt_TChar *fn) {
  Slot sub;
  for (int32_t i = 0; i < count; ++i) {
    const DesignStep &s = steps[i];
    // Designs the file already has are left alone, so repeated writes to one file add nothing.
    if (kmif_DictionarySearchByName(file->dictionary, s.name, nullptr)) continue;
    KMIF_DESIGN *d = kmif_FindDesignByName(init->dictionary, s.name, sub.slot());
    if (!d) return Fail(err, fn, s.findNumber, sub.release(), KTXT_T("Error returned from kmif_FindDesignByName"));
    if (!kmif_AddDesignToDictionary(file->dictionary, d, sub.slot()))
      return Fail(err, fn, s.addNumber, sub.release(), s.addMessage);
  }
  // A null own design is a failure only when the file's dictionary lacks that type.
  if (!kmif_DictionarySearchByName(file->dictionary, ownName, nullptr) &&
      (!own || !kmif_AddDesignToDictionary(file->dictionary, own, sub.slot())))
    return Fail(err, fn, ownNumber, sub.release(), ownMessage);
  return true;
}

// Takes over saved and frees it on each way out, so the caller must not use it afterwards. It is
// null when an owner path was given.
bool kprj_hfa::PlaceWrite(Khfa_File *file, const Ktxt_TChar *ownerPath, bool found, Khfa_EntryPosition *saved,
                          WriteTarget &target, Kerr_ErrorReport **err, const Ktxt_TChar *fn) {
  Slot sub;
  target.havePath = ownerPath != nullptr;
  target.placement = KHFA_WRITE_FIRST_CHILD;
  if (found) {
    // Relies on the probe having left the file on the projection it found: the path of the current
    // entry is the node to rewrite. No seek may come between the probe and this call.
    LegacyHelperTemplate<Ktxt_TChar> current(khfa_CurrentEntryPath(file, sub.slot()));
    if (!current) {
      khfa_EntryPositionFree(&saved, nullptr);
      return Fail(err, fn, 11, sub.release(), KTXT_T("Error returned from khfa_ObjectWrite"));
    }
    target.path = current.GetData();
    target.havePath = true;
    target.placement = KHFA_WRITE_REWRITE;
  } else if (ownerPath) {
    target.path = ownerPath;
  } else {
    // The failed probe may have moved the current entry. Without an owner path the new node is
    // placed relative to that entry, so the position saved before the probe is restored first.
    khfa_EntryPositionSet(file, saved, sub.slot());
    if (sub) {
      khfa_EntryPositionFree(&saved, nullptr);
      return Fail(err, fn, 10, sub.release(), KTXT_T("Error returned from khfa_EntryPositionSet"));
    }
  }
  khfa_EntryPositionFree(&saved, nullptr);
  return true;
}

namespace {

// Each row pairs the report numbers for a design that cannot be found and one that cannot be
// added: 4 and 5 for the datum, 6 and 7 for the spheroid. The projection's own design reports 8.
bool AddProjectionDesigns(Khfa_File *file, const Kprj_InitData *init, Kerr_ErrorReport **err, const Ktxt_TChar *fn) {
  static const kprj_hfa::DesignStep steps[] = {
      {KTXT_T("Kprj_Datum"), 4, 5, KTXT_T("Error returned from kmifAddDesignToDictionary")},
      {KTXT_T("Kprj_Spheroid"), 6, 7, KTXT_T("Error returned from kmifAddDesignToDictionary")}};
  return kprj_hfa::AddDesigns(file, init, steps, 2, init->proParametersDesign, kProjectionType, 8,
                              KTXT_T("Error returned from kmifAddDesignToDictionary"), err, fn);
}

}  // namespace

// ---- Writers ----

extern "C" void kprj_ProParametersWrite(Khfa_File *file, const Ktxt_TChar *ownerPath, Kprj_ProParameters *parameters,
                                        Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersWrite");
  if (err) *err = nullptr;
  Kprj_InitData *init = kprj_hfa::StartUp(file, err, fn);
  if (!init) return;
  if (!parameters) return (void)Fail(err, fn, 3, nullptr, KTXT_T("Invalid input proParameters"));
  if (!AddProjectionDesigns(file, init, err, fn)) return;
  Slot sub;
  Khfa_EntryPosition *saved = nullptr;
  // Saved before the probe, which moves the current entry. With an owner path the write does not
  // depend on the position, so nothing is saved.
  if (!ownerPath) {
    saved = khfa_EntryPositionGet(file, sub.slot());
    if (!saved) return (void)Fail(err, fn, 9, sub.release(), KTXT_T("Error from khfa_EntryPositionGet"));
  }
  // The probe and the write stay together: a projection the probe finds is
  // rewritten where it was found.
  Slot probeReport;
  // Reads into a throwaway record, because only success matters here. The read includes the datum,
  // so a projection whose datum cannot be read counts as not found.
  Kprj_ProParameters *probe = kprj_ProParametersRead(file, ownerPath, nullptr, 0, probeReport.slot());
  const bool found = probe && !probeReport;
  kprj_ProParametersFree(&probe);
  // Finding no projection is normal on a first write, so the probe's report is dropped.
  kerr_DeleteErrorReportEx(probeReport.slot());
  kprj_hfa::WriteTarget target;
  if (!kprj_hfa::PlaceWrite(file, ownerPath, found, saved, target, err, fn)) return;
  khfa_ObjectWrite(file, target.Path(), kProjectionName, kProjectionType, target.placement, parameters,
                   init->proParametersDesign, sub.slot());
  if (sub) return (void)Fail(err, fn, 11, sub.release(), KTXT_T("Error returned from khfa_ObjectWrite"));
  if (IsExternalWithoutDatum(parameters) || !parameters->proSpheroid || !parameters->proSpheroid->datum) return;
  // Searches below the projection just written, which is the current entry. On success the seek
  // also moves onto the datum node, which is why the write below can rewrite it with a null path.
  const bool present = khfa_EntrySeek(file, KHFA_SEEK_CHILD_TYPE, kDatumType, sub.slot()) != nullptr;
  kerr_DeleteErrorReportEx(sub.slot());
  PrepareDatum(parameters->proSpheroid->datum);
  khfa_ObjectWrite(file, nullptr, kDatumName, kDatumType, present ? KHFA_WRITE_REWRITE : KHFA_WRITE_FIRST_CHILD,
                   parameters->proSpheroid->datum, init->datumDesign, sub.slot());
  if (sub) return (void)Fail(err, fn, 12, sub.release(), KTXT_T("Error returned from khfa_ObjectWrite"));
  SeekParentQuietly(file);
}

// Asks for a new first child without probing for an existing projection, so it suits files being
// written for the first time. Unlike the full writer it needs no saved position.
extern "C" void kprj_ProParametersWriteSimple(Khfa_File *file, const Ktxt_TChar *ownerPath,
                                              Kprj_ProParameters *parameters, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersWriteSimple");
  if (err) *err = nullptr;
  Kprj_InitData *init = kprj_hfa::StartUp(file, err, fn);
  if (!init) return;
  if (!parameters) return (void)Fail(err, fn, 3, nullptr, KTXT_T("Invalid input proParameters"));
  if (!AddProjectionDesigns(file, init, err, fn)) return;
  Slot sub;
  khfa_ObjectWrite(file, ownerPath, kProjectionName, kProjectionType, KHFA_WRITE_FIRST_CHILD, parameters,
                   init->proParametersDesign, sub.slot());
  if (sub) return (void)Fail(err, fn, 9, sub.release(), KTXT_T("Error returned from khfa_ObjectWrite"));
  // An external projection gets no Datum node here even if it has a datum, whereas
  // kprj_ProParametersWrite does write one in that case.
  if (parameters->proType == KPRJ_EXTERNAL || !parameters->proSpheroid || !parameters->proSpheroid->datum) return;
  PrepareDatum(parameters->proSpheroid->datum);
  khfa_ObjectWrite(file, nullptr, kDatumName, kDatumType, KHFA_WRITE_FIRST_CHILD, parameters->proSpheroid->datum,
                   init->datumDesign, sub.slot());
  if (sub) return (void)Fail(err, fn, 10, sub.release(), KTXT_T("Error returned from khfa_ObjectWrite"));
  SeekParentQuietly(file);
}

// ---- Readers ----

extern "C" Kprj_ProParameters *kprj_ProParametersRead(Khfa_File *file, const Ktxt_TChar *ownerPath,
                                                      Kprj_ProParameters *target, int32_t sibling,
                                                      Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersRead");
  if (err) *err = nullptr;
  Kprj_InitData *init = kprj_hfa::StartUp(file, err, fn);
  if (!init) return nullptr;
  Slot sub;
  Kprj_ProParameters *p = target ? target : kprj_ProParametersCreate(sub.slot());
  if (!p) return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_ProParametersCreate")), nullptr;
  // Frees only a record created here, never the caller's target. Returning target gives null for a
  // created record but a non-null pointer for a supplied one, so callers that pass a target must
  // check err to notice a failure.
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_ProParameters * {
    if (p != target) kprj_ProParametersFree(&p);
    if (message) Fail(err, fn, number, sub.release(), message);
    return target;
  };
  // The failure is only noted inside the block and acted on after it. Calling failed while the
  // keeper is alive could free the record its destructor still writes to.
  int32_t readFailure = 0;
  {
    // The keeper gives the datum back before anything is freed.
    DatumKeeper keeper(p);
    khfa_ObjectRead(file, ownerPath, kProjectionType, KHFA_SEEK_CHILD_TYPE, p, init->proParametersDesign, sub.slot());
    // With sibling set to 1, a failed child search is retried among the siblings. The first report
    // is cleared so that sub then reflects the second attempt alone.
    if (sub && sibling == 1) {
      kerr_DeleteErrorReportEx(sub.slot());
      khfa_ObjectRead(file, ownerPath, kProjectionType, KHFA_SEEK_SIBLING_TYPE, p, init->proParametersDesign,
                      sub.slot());
      if (sub) readFailure = 4;
    } else if (sub) {
      readFailure = 5;
    }
  }
  if (readFailure == 4) return failed(4, KTXT_T("Error returned from khfa_ObjectRead for sibling"));
  if (readFailure == 5) return failed(5, KTXT_T("Error returned from khfa_ObjectRead for child"));
  const bool present = khfa_EntrySeek(file, KHFA_SEEK_CHILD_TYPE, kDatumType, sub.slot()) != nullptr;
  kerr_DeleteErrorReportEx(sub.slot());
  if (present) {
    Kerr_ErrorReport *report = nullptr;
    // The seek above has already moved onto the Datum node. Passing true for the last argument
    // brings the file back to the projection entry, which PlaceWrite depends on after a probe.
    if (!ReadDatum(file, p, init, KHFA_SEEK_TYPE, &report, fn, 7, 8, 8, true)) {
      *sub.slot() = report;
      Kerr_ErrorReport *r = sub.release();
      // Called with no message just to free a created record; the report to hand on already exists
      // and is kept in r.
      failed(0, nullptr);
      if (err) *err = r;
      else kerr_DeleteErrorReportEx(&r);
      return target;
    }
    const Kprj_Datum *d = p->proSpheroid->datum;
    // A State Plane record with code 0 takes its code from the datum name: "NAD83" turns 0.0 into
    // 2.0. A nonzero code is kept, and an unlisted name leaves 0.
    if (p->proNumber == 2 && p->proParams.count > 0 && p->proParams.data && p->proParams.data[0] == 0.0 &&
        d->datumname.data && d->datumname.count > 0)
      p->proParams.data[0] = NadCodeOfName(d->datumname.data);
  } else {
    Kerr_ErrorReport *report = nullptr;
    if (!DefaultDatum(p, &report, fn, 6)) {
      *sub.slot() = report;
      Kerr_ErrorReport *r = sub.release();
      failed(0, nullptr);
      if (err) *err = r;
      else kerr_DeleteErrorReportEx(&r);
      return target;
    }
  }
  return p;
}

extern "C" Kprj_ProParameters *kprj_ProParametersReadSimple(Khfa_File *file, Kprj_ProParameters *target,
                                                            Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ProParametersReadSimple");
  if (err) *err = nullptr;
  Kprj_InitData *init = kprj_hfa::StartUp(file, err, fn);
  if (!init) return nullptr;
  Slot sub;
  // Peeking checks the type of the next entry before anything is created or read, so a wrong entry
  // leaves the caller's target unchanged.
  const Khfa_Entry *entry = khfa_EntryPeek(file, KHFA_SEEK_SEQUENTIAL, nullptr, sub.slot());
  if (!entry || sub || ktxt_Text_strcmp(entry->type, kProjectionType) != 0)
    return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from khfa_EntryPeek")), nullptr;
  Kprj_ProParameters *p = target ? target : kprj_ProParametersCreate(sub.slot());
  if (!p) return Fail(err, fn, 4, sub.release(), KTXT_T("Error returned from kprj_ProParametersCreate")), nullptr;
  // Hands an already built report to the caller, or deletes it when err is null. As in the full
  // reader, a supplied target is returned even on failure.
  auto passOn = [&](Kerr_ErrorReport *report) -> Kprj_ProParameters * {
    if (p != target) kprj_ProParametersFree(&p);
    if (err) *err = report;
    else kerr_DeleteErrorReportEx(&report);
    return target;
  };
  {
    DatumKeeper keeper(p);
    khfa_ObjectRead(file, nullptr, kProjectionType, KHFA_SEEK_SEQUENTIAL, p, init->proParametersDesign, sub.slot());
  }
  if (sub) {
    Kerr_ErrorReport *r = nullptr;
    Fail(&r, fn, 4, sub.release(), KTXT_T("Error returned from khfa_ObjectRead for child"));
    return passOn(r);
  }
  // The projection may be the last entry, so a failed peek is no error: its report is dropped and
  // the datum defaults apply.
  const Khfa_Entry *next = khfa_EntryPeek(file, KHFA_SEEK_SEQUENTIAL, nullptr, sub.slot());
  kerr_DeleteErrorReportEx(sub.slot());
  Kerr_ErrorReport *report = nullptr;
  if (next && ktxt_Text_strcmp(next->type, kDatumType) == 0) {
    // The datum must directly follow the projection, as the simple writer places it. The
    // sequential read takes the entry just peeked at, and no step back to a parent is wanted.
    if (!ReadDatum(file, p, init, KHFA_SEEK_SEQUENTIAL, &report, fn, 6, 7, 8, false)) return passOn(report);
    return p;
  }
  if (!DefaultDatum(p, &report, fn, 5)) return passOn(report);
  return p;
}
