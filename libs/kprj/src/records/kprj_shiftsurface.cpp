// Shift-surface descriptions of surface datums, their regression tables, and
// the dimensions (horizontal, vertical) a datum can shift.
#include "kprj/kprj_records.h"
#include "kprj/kprj_text.h"
#include "kprj_report.h"

#include "kfnp.h"
#include "kmsc.h"
#include "kstr.h"

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// Deep-copies and frees shift surfaces, whose kind field says which union member is in use, and
// works out which dimensions a datum can shift. A failed copy goes to the free function half
// built, and the caller gets null with a report. Both switches must therefore agree on the
// pointers that a kind owns: one added to the copy belongs in the free as well. The dimension
// query reads the same union and answers with a code from 0 to 3, which the horizontal and
// vertical tests then interpret.
const Ktxt_TChar *const kDuplicate = KTXT_T("kprj_ShiftSurfaceDuplicate");
const Ktxt_TChar *const kNoMemory = KTXT_T("Not enough memory");

// Copies a text that is present; false (with the report) when the copy
// cannot be made.
bool CopyText(const Ktxt_TChar *from, Ktxt_TChar **to, int32_t number, Kerr_ErrorReport **err) {
  // An absent text counts as success and leaves *to untouched, so the destination must already be
  // null.
  if (!from) return true;
  *to = kstr_Duplicate(from);
  return *to ? true : Fail(err, kDuplicate, number, nullptr, kNoMemory);
}

bool CopyTable(const Kprj_MreTableEntry *from, Kprj_MreTableEntry **to, int32_t number, Kerr_ErrorReport **err) {
  // With the null table settled here, a null result below can only mean that the duplication
  // failed.
  if (!from) return true;
  Slot sub;
  *to = kprj_MreTableEntryDuplicate(from, sub.slot());
  return *to ? true : Fail(err, kDuplicate, number, sub.release(), KTXT_T("Error from kprj_MreTableEntryDuplicate"));
}

bool Named(const Ktxt_TChar *text) { return text && text[0]; }

// The code is 1 for horizontal alone, 2 for height alone and 3 for both. Latitude and longitude
// count only as a pair: latitude with height gives 2, latitude by itself gives 0.
int32_t Dimensions(bool lat, bool lon, bool height) {
  if (lat && lon && height) return 3;
  if (lat && lon) return 1;
  if (height) return 2;
  return 0;
}

bool IsGsb(const Ktxt_TChar *name) {
  if (!Named(name)) return false;
  KprjText ext(kfnp_FileNameGetExtPart(name));
  return ext && kstr_Eqic(ext.GetData(), KTXT_T(".gsb"));
}

}  // namespace

extern "C" Kprj_ShiftSurface *kprj_ShiftSurfaceDuplicate(const Kprj_ShiftSurface *s, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!s) return nullptr;
  // Pointers whose source is null are not set below, yet the free function reads them, so the copy
  // needs kmsc_HeapMalloc to hand back zeroed memory.
  auto *copy = static_cast<Kprj_ShiftSurface *>(kmsc_HeapMalloc(sizeof(Kprj_ShiftSurface)));
  if (!copy) {
    Fail(err, kDuplicate, 17525, nullptr, kNoMemory);
    return nullptr;
  }
  bool ok = CopyText(s->name, &copy->name, 17533, err);
  // Set even when the name could not be copied, because the free function picks the union member
  // by kind.
  copy->kind = s->kind;
  if (ok) {
    switch (s->kind) {
      // This kind owns no pointers, so plain assignment is a full copy and the free function has
      // no case for it.
      case KPRJ_SURFACE_CONSTANT: copy->u.constant = s->u.constant; break;
      case KPRJ_SURFACE_REGRESSION: {
        const auto &from = s->u.regression;
        auto &to = copy->u.regression;
        for (int i = 0; i < 4; ++i) to.extent[i] = from.extent[i];
        for (int i = 0; i < 4; ++i) to.normalisation[i] = from.normalisation[i];
        // The chain stops at the first failure, which keeps that report and leaves the later
        // tables null for the cleanup.
        ok = CopyTable(from.latTable, &to.latTable, 17560, err) && CopyTable(from.lonTable, &to.lonTable, 17562, err) &&
             CopyTable(from.heightTable, &to.heightTable, 17564, err);
        break;
      }
      case KPRJ_SURFACE_VECTOR: {
        const auto &from = s->u.vector;
        auto &to = copy->u.vector;
        ok = CopyText(from.interpolation, &to.interpolation, 17570, err) &&
             CopyText(from.latFile, &to.latFile, 17575, err) && CopyText(from.lonFile, &to.lonFile, 17580, err) &&
             CopyText(from.heightFile, &to.heightFile, 17585, err);
        break;
      }
      case KPRJ_SURFACE_GRID: {
        const auto &from = s->u.grid;
        auto &to = copy->u.grid;
        ok = CopyText(from.resample, &to.resample, 17592, err);
        // The value sits behind a pointer so that "no such value" (null) stays distinct from a
        // value of 0.
        if (ok && from.noData) {
          to.noData = static_cast<double *>(kmsc_HeapMalloc(sizeof(double)));
          if (to.noData) *to.noData = *from.noData;
          else ok = Fail(err, kDuplicate, 17597, nullptr, kNoMemory);
        }
        ok = ok && CopyText(from.latGrid, &to.latGrid, 17603, err) && CopyText(from.lonGrid, &to.lonGrid, 17608, err) &&
             CopyText(from.heightGrid, &to.heightGrid, 17613, err) &&
             CopyText(from.gridBaseDatum, &to.gridBaseDatum, 17618, err);
        break;
      }
      case KPRJ_SURFACE_EXTERNAL: {
        const auto &from = s->u.external;
        auto &to = copy->u.external;
        ok = CopyText(from.surfaceName, &to.surfaceName, 17625, err) && CopyText(from.latDll, &to.latDll, 17630, err) &&
             CopyText(from.lonDll, &to.lonDll, 17635, err) && CopyText(from.heightDll, &to.heightDll, 17640, err) &&
             CopyText(from.gridBaseDatum, &to.gridBaseDatum, 17645, err);
        break;
      }
      default: ok = Fail(err, kDuplicate, 17649, nullptr, KTXT_T("Unexpected surface type")); break;
    }
  }
  if (ok) return copy;
  // Null is passed for err because the free function starts by clearing *err, which would lose the
  // report of the failed copy.
  kprj_ShiftSurfaceFree(copy, nullptr);
  return nullptr;
}

extern "C" void kprj_ShiftSurfaceFree(Kprj_ShiftSurface *s, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!s) return;
  kmsc_HeapFree(s->name);
  // Must run before s itself is released, since both kind and the pointers live inside that block.
  switch (s->kind) {
    case KPRJ_SURFACE_REGRESSION:
      kprj_MreTableEntryFree(s->u.regression.latTable);
      kprj_MreTableEntryFree(s->u.regression.lonTable);
      kprj_MreTableEntryFree(s->u.regression.heightTable);
      break;
    case KPRJ_SURFACE_GRID:
      kmsc_HeapFree(s->u.grid.resample);
      kmsc_HeapFree(s->u.grid.noData);
      kmsc_HeapFree(s->u.grid.latGrid);
      kmsc_HeapFree(s->u.grid.lonGrid);
      kmsc_HeapFree(s->u.grid.heightGrid);
      kmsc_HeapFree(s->u.grid.gridBaseDatum);
      break;
    case KPRJ_SURFACE_VECTOR:
      kmsc_HeapFree(s->u.vector.interpolation);
      kmsc_HeapFree(s->u.vector.latFile);
      kmsc_HeapFree(s->u.vector.lonFile);
      kmsc_HeapFree(s->u.vector.heightFile);
      break;
    case KPRJ_SURFACE_EXTERNAL:
      kmsc_HeapFree(s->u.external.surfaceName);
      kmsc_HeapFree(s->u.external.latDll);
      kmsc_HeapFree(s->u.external.lonDll);
      kmsc_HeapFree(s->u.external.heightDll);
      kmsc_HeapFree(s->u.external.gridBaseDatum);
      break;
    default: break;
  }
  kmsc_HeapFree(s);
}

extern "C" Kprj_MreTableEntry *kprj_MreTableEntryDuplicate(const Kprj_MreTableEntry *table, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Kprj_MreTableEntry *head = nullptr;
  // tail addresses the link to fill next, at first head itself. Entries are thus appended in their
  // order and the first one needs no special case.
  Kprj_MreTableEntry **tail = &head;
  for (const Kprj_MreTableEntry *e = table; e; e = e->next) {
    auto *copy = static_cast<Kprj_MreTableEntry *>(kmsc_HeapMalloc(sizeof(Kprj_MreTableEntry)));
    if (!copy) {
      // A partial table would silently drop terms: give back nothing.
      kprj_MreTableEntryFree(head);
      Fail(err, KTXT_T("kprj_MreTableEntryDuplicate"), 17797, nullptr, kNoMemory);
      return nullptr;
    }
    copy->firstPower = e->firstPower;
    copy->secondPower = e->secondPower;
    copy->coefficient = e->coefficient;
    *tail = copy;
    // The new entry's next is not written here. The last one ends the list only because the block
    // comes zeroed, and freeing a partial list relies on the same.
    tail = &copy->next;
  }
  return head;
}

extern "C" Kprj_MreTableEntry *kprj_MreTableEntryFree(Kprj_MreTableEntry *table) {
  while (table) {
    // Read before the entry is released, as the link lies inside it.
    Kprj_MreTableEntry *next = table->next;
    kmsc_HeapFree(table);
    table = next;
  }
  // The null result lets a caller clear its pointer in the same statement that frees the table.
  return nullptr;
}

extern "C" int32_t kprj_GetDatumValidDimensions(const Kprj_Datum *datum) {
  if (!datum) return 0;
  switch (datum->type) {
    case KPRJ_DATUM_PARAMETRIC: return 3;
    case KPRJ_DATUM_GRID: return 1;
    case KPRJ_DATUM_SURFACE: break;
    default: return 0;
  }
  const Kprj_ShiftSurface *s = datum->shiftSurface;
  if (!s) return 0;
  switch (s->kind) {
    case KPRJ_SURFACE_CONSTANT:
      // A component of exactly 0 counts as absent: shifts of 0, 2 and 5 for latitude, longitude
      // and height give 2, height alone.
      return Dimensions(s->u.constant.latShift != 0, s->u.constant.lonShift != 0, s->u.constant.heightShift != 0);
    case KPRJ_SURFACE_REGRESSION:
      return Dimensions(s->u.regression.latTable, s->u.regression.lonTable, s->u.regression.heightTable);
    case KPRJ_SURFACE_GRID: {
      // The longitude name decides when there is one, otherwise the latitude name. With "a.gsb" as
      // the longitude grid and no latitude grid the answer is 1, or 3 with a height grid, where
      // Dimensions would have said 0 or 2.
      const auto &g = s->u.grid;
      // An NTv2 file holds both horizontal shifts: named once is enough.
      if (IsGsb(Named(g.lonGrid) ? g.lonGrid : g.latGrid)) return Named(g.heightGrid) ? 3 : 1;
      return Dimensions(Named(g.latGrid), Named(g.lonGrid), Named(g.heightGrid));
    }
    case KPRJ_SURFACE_EXTERNAL: {
      const auto &x = s->u.external;
      return Dimensions(Named(x.latDll), Named(x.lonDll), Named(x.heightDll));
    }
    default: return 0;
  }
}

extern "C" int32_t kprj_IsDatumHorizontal(const Kprj_Datum *datum) {
  const int32_t d = kprj_GetDatumValidDimensions(datum);
  // Code 3 covers both directions, so it passes here and in the vertical test. A null datum has
  // code 0 and passes neither.
  return d == 1 || d == 3;
}

extern "C" int32_t kprj_IsDatumVertical(const Kprj_Datum *datum) {
  const int32_t d = kprj_GetDatumValidDimensions(datum);
  return d == 2 || d == 3;
}
