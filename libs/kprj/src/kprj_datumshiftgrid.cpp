// Grid datum shifts between NAD27, NAD83 and HARN: the direction a pair of
// datum names gives, and the one or two grid shifts that direction takes.
#include "kprj_nadcon.h"

#include "kprj_report.h"

#include "kmsc.h"
#include "ktxt.h"

#include <algorithm>
#include <memory>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// Shifts points between two datums by way of grid files. kprj_DatumShiftGrid first settles the
// case that needs no grid, then has kprj_GetDatumShiftDirection turn the two names into a
// direction, reads the grid list of each side and runs one shift, or two through a temporary point
// array when NAD27 and HARN are paired. Reports of the inner steps land in one local slot, which
// is released into the report the caller gets.
bool Same(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a && b && ktxt_Text_strcmp(a, b) == 0; }
bool Is(const Ktxt_TChar *name, const Ktxt_TChar *literal) { return Same(name, literal); }

// A grid list read by kprj_GridHeaderRead: entries, then the head.
struct ListFree {
  void operator()(Kprj_GridInfo *head) const {
    kprj_GridInfoFree(head);
    kmsc_HeapFree(head);
  }
};
using GridList = std::unique_ptr<Kprj_GridInfo, ListFree>;

struct PointsFree {
  void operator()(Kprj_Point *p) const { kprj_PointsFree(&p); }
};

// An empty string becomes null, which Same does not count as equal to anything: two unnamed datums
// are not taken for the same one, and two unnamed grids are read each from its own file.
const Ktxt_TChar *Text(const Kprj_CharStr &s) { return s.count > 0 ? s.data : nullptr; }

}  // namespace

extern "C" int32_t kprj_GetDatumShiftDirection(const Ktxt_TChar *source, const Ktxt_TChar *target,
                                               Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // The number tells which source was met: 1, 2 or 3 for NAD27, NAD83 or HARN with a target that
  // has no shift from it, 4 for any other source, null included. NAD83 to NAD83 therefore ends in
  // report 2.
  int32_t number = 4;
  if (Is(source, KTXT_T("NAD27"))) {
    if (Is(target, KTXT_T("NAD83"))) return KPRJ_GRID_NAD27_TO_NAD83;
    if (Is(target, KTXT_T("HARN"))) return KPRJ_GRID_NAD27_TO_HARN;
    number = 1;
  } else if (Is(source, KTXT_T("NAD83"))) {
    if (Is(target, KTXT_T("NAD27"))) return KPRJ_GRID_NAD83_TO_NAD27;
    if (Is(target, KTXT_T("HARN"))) return KPRJ_GRID_NAD83_TO_HARN;
    number = 2;
  } else if (Is(source, KTXT_T("HARN"))) {
    if (Is(target, KTXT_T("NAD83"))) return KPRJ_GRID_HARN_TO_NAD83;
    if (Is(target, KTXT_T("NAD27"))) return KPRJ_GRID_HARN_TO_NAD27;
    number = 3;
  }
  Fail(err, KTXT_T("kprj_GetDatumShiftDirection"), number, nullptr, KTXT_T("Invalid datum shift"));
  return KPRJ_GRID_NO_DIRECTION;
}

extern "C" void kprj_DatumShiftGrid(const Kprj_Point *input, const Kprj_Datum *source, Kprj_Point *output,
                                    const Kprj_Datum *target, int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_DatumShiftGrid");
  if (!input || !source || !output || !target || count < 1) {
    Fail(err, fn, 1, nullptr, KTXT_T("Empty argument(s)."));
    return;
  }
  const Ktxt_TChar *sourceName = Text(source->datumname);
  const Ktxt_TChar *targetName = Text(target->datumname);
  // Equal names need no shift, so this comes before the datum types are checked. output may be
  // input itself; otherwise it must not begin inside the input range, as std::copy does not allow
  // that.
  if (Same(sourceName, targetName)) {
    if (output != input) std::copy(input, input + count, output);
    return;
  }
  if (source->type != KPRJ_DATUM_GRID || target->type != KPRJ_DATUM_GRID) {
    Fail(err, fn, 2, nullptr, KTXT_T("Wrong datum types."));
    return;
  }
  Slot sub;
  const int32_t direction = kprj_GetDatumShiftDirection(sourceName, targetName, sub.slot());
  if (direction == KPRJ_GRID_NO_DIRECTION) {
    Fail(err, fn, 3, sub.release(), KTXT_T("Invalid name for datum shift"));
    return;
  }
  GridList sourceGrids(kprj_GridHeaderRead(source->gridFile, sub.slot()));
  if (!sourceGrids) {
    Fail(err, fn, 4, sub.release(), KTXT_T("Failed to get grid info"));
    return;
  }
  // One file named by both datums serves both sides with one list.
  const Ktxt_TChar *sourceGrid = Text(source->gridname);
  const Ktxt_TChar *targetGrid = Text(target->gridname);
  GridList targetGrids;
  // The shifts take the first entry after the head. Until the grid names prove different, the
  // target side borrows the source's list and file, and targetGrids stays empty so that the list
  // is freed once.
  Kprj_GridInfo *targetFirst = sourceGrids->next;
  _kfio_FdRec *targetFile = source->gridFile;
  if (!Same(sourceGrid, targetGrid)) {
    targetGrids.reset(kprj_GridHeaderRead(target->gridFile, sub.slot()));
    if (!targetGrids) {
      Fail(err, fn, 5, sub.release(), KTXT_T("Failed to get grid info"));
      return;
    }
    targetFirst = targetGrids->next;
    targetFile = target->gridFile;
  }
  Kprj_GridInfo *sourceFirst = sourceGrids->next;
  _kfio_FdRec *sourceFile = source->gridFile;
  switch (direction) {
    case KPRJ_GRID_NAD27_TO_NAD83:
      kprj_ShiftForward(sourceFirst, sourceFile, input, output, count, sub.slot());
      break;
    case KPRJ_GRID_NAD83_TO_NAD27:
      kprj_ShiftInverse(sourceFirst, sourceFile, input, output, count, sub.slot());
      break;
    // The HARN datum's grid serves both directions between NAD83 and HARN: it is the target's
    // here, run forward, and the source's in the next case, run inverse.
    case KPRJ_GRID_NAD83_TO_HARN:
      kprj_ShiftForward(targetFirst, targetFile, input, output, count, sub.slot());
      break;
    case KPRJ_GRID_HARN_TO_NAD83:
      kprj_ShiftInverse(sourceFirst, sourceFile, input, output, count, sub.slot());
      break;
    case KPRJ_GRID_NAD27_TO_HARN:
    case KPRJ_GRID_HARN_TO_NAD27: {
      // These pairs go through NAD83 in two steps of the same kind, the source's grid first and
      // the target's second: both forward towards HARN, both inverse towards NAD27.
      const bool forward = direction == KPRJ_GRID_NAD27_TO_HARN;
      auto shift = forward ? kprj_ShiftForward : kprj_ShiftInverse;
      // Given a null output, the shift returns an array of its own, which middle frees on every
      // way out. The caller's output is not touched until this step has succeeded.
      std::unique_ptr<Kprj_Point, PointsFree> middle(shift(sourceFirst, sourceFile, input, nullptr, count, sub.slot()));
      if (sub || !middle) {
        Fail(err, fn, forward ? 6 : 7, sub.release(), KTXT_T("Cannot do datum shift"));
        return;
      }
      shift(targetFirst, targetFile, middle.get(), output, count, sub.slot());
      break;
    }
  }
  if (sub) Fail(err, fn, 8, sub.release(), KTXT_T("Cannot do datum shift with NADCON"));
}
