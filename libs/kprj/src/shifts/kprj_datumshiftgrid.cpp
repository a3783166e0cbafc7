// Grid datum shifts between NAD27, NAD83 and HARN: the direction a pair of
// datum names gives, and the one or two grid shifts that direction takes.
#include "kprj/kprj_nadcon.h"

#include "kprj/DatumManager.h"
#include "kprj_report.h"
#include "records/kprj_gridfiles.h"

#include "kmsc.h"
#include "ktxt.h"

#include <algorithm>
#include <memory>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// A null on either side counts as different, so two datums without a name never match each other.
bool Same(const Ktxt_TChar *a, const Ktxt_TChar *b) { return a && b && ktxt_Text_strcmp(a, b) == 0; }
bool Is(const Ktxt_TChar *name, const Ktxt_TChar *literal) { return Same(name, literal); }

// A grid list read by kprj_GridHeaderRead: entries, then the head.
struct ListFree {
  // kprj_GridInfoFree releases only the entries behind the head and leaves the head itself, so the
  // head needs its own kmsc_HeapFree, after its entries are gone.
  void operator()(Kprj_GridInfo *head) const {
    kprj_GridInfoFree(head);
    kmsc_HeapFree(head);
  }
};
using GridList = std::unique_ptr<Kprj_GridInfo, ListFree>;

struct PointsFree {
  // kprj_PointsFree takes the address of a pointer; here that is the deleter's own parameter, not
  // the unique_ptr's.
  void operator()(Kprj_Point *p) const { kprj_PointsFree(&p); }
};

// An empty string becomes null, which Same then treats as matching nothing.
const Ktxt_TChar *Text(const Kprj_CharStr &s) { return s.count > 0 ? s.data : nullptr; }

// A datum's grid file for one shift: the handle the datum holds, else one
// reference to the calling thread's shared handle, given back at the end.
class GridHandle {
 public:
  GridHandle() = default;
  // A copy would give the same reference back twice.
  GridHandle(const GridHandle &) = delete;
  GridHandle &operator=(const GridHandle &) = delete;
  ~GridHandle() {
    // m_taken is set only for a shared handle, so one held by the datum stays open for its owner.
    // m_name points into the datum's string, so the datum must outlive this object.
    if (m_taken) kprj_GridFileRelease(m_name, m_taken);
  }
  // False with report 9 naming the file and the datum search path.
  bool Open(const Kprj_Datum *datum, Kerr_ErrorReport **err) {
    if (datum->gridFile) {
      m_file = datum->gridFile;
      return true;
    }
    m_name = Text(datum->gridname);
    Slot sub;
    m_taken = datafileOpen(m_name, sub.slot());
    m_file = m_taken;
    if (m_file) return true;
    KprjString path;
    OstraDatum::DatumManager::GetConfigurationSearchPath(path);
    const Ktxt_TChar *datumName = Text(datum->datumname);
    Fail(err, KTXT_T("kprj_DatumShiftGrid"), 9, sub.release(),
         KTXT_T("Cannot open the grid file %s of datum %s on the datum search path %s"),
         m_name ? m_name : KTXT_T("<NULL>"), datumName ? datumName : KTXT_T("<NULL>"), path.c_str());
    return false;
  }
  _kfio_FdRec *get() const { return m_file; }

 private:
  const Ktxt_TChar *m_name = nullptr;
  _kfio_FdRec *m_file = nullptr;
  _kfio_FdRec *m_taken = nullptr;
};

}  // namespace

// The source picks the branch and the target the direction. The report number tells which source
// failed: NAD27 to NAD27 gives 1, NAD83 to NAD83 gives 2, HARN to HARN gives 3, and any other or
// null source gives 4.
extern "C" int32_t kprj_GetDatumShiftDirection(const Ktxt_TChar *source, const Ktxt_TChar *target,
                                               Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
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
  // Equal names are settled before the type check, so two datums of the same name need not be grid
  // datums, and no file is opened. Input and output may be the same array.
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
  // One file named by both datums serves both sides with one list.
  const Ktxt_TChar *sourceGrid = Text(source->gridname);
  const Ktxt_TChar *targetGrid = Text(target->gridname);
  // Only the names are compared; if either is missing, each datum opens its own handle.
  const bool oneFile = Same(sourceGrid, targetGrid);
  GridHandle sourceHandle, targetHandle;
  // Open has already filled err with report 9. The handles are declared before the lists and so
  // are released after them.
  if (!sourceHandle.Open(source, err) || (!oneFile && !targetHandle.Open(target, err))) return;
  GridList sourceGrids(kprj_GridHeaderRead(sourceHandle.get(), sub.slot()));
  if (!sourceGrids) {
    Fail(err, fn, 4, sub.release(), KTXT_T("Failed to get grid info"));
    return;
  }
  GridList targetGrids;
  // The head carries no grid, so the shifts start at its next entry. A file without grids gives
  // null here, which the shift functions report as an error.
  Kprj_GridInfo *targetFirst = sourceGrids->next;
  _kfio_FdRec *targetFile = sourceHandle.get();
  if (!oneFile) {
    targetGrids.reset(kprj_GridHeaderRead(targetHandle.get(), sub.slot()));
    if (!targetGrids) {
      Fail(err, fn, 5, sub.release(), KTXT_T("Failed to get grid info"));
      return;
    }
    targetFirst = targetGrids->next;
    targetFile = targetHandle.get();
  }
  Kprj_GridInfo *sourceFirst = sourceGrids->next;
  _kfio_FdRec *sourceFile = sourceHandle.get();
  // A single step uses the grid of the datum that is not NAD83: forward leads away from NAD27 or
  // towards HARN, inverse leads back. A point outside every grid gets a zero shift and no error.
  switch (direction) {
    case KPRJ_GRID_NAD27_TO_NAD83: kprj_ShiftForward(sourceFirst, sourceFile, input, output, count, sub.slot()); break;
    case KPRJ_GRID_NAD83_TO_NAD27: kprj_ShiftInverse(sourceFirst, sourceFile, input, output, count, sub.slot()); break;
    case KPRJ_GRID_NAD83_TO_HARN: kprj_ShiftForward(targetFirst, targetFile, input, output, count, sub.slot()); break;
    case KPRJ_GRID_HARN_TO_NAD83: kprj_ShiftInverse(sourceFirst, sourceFile, input, output, count, sub.slot()); break;
    case KPRJ_GRID_NAD27_TO_HARN:
    case KPRJ_GRID_HARN_TO_NAD27: {
      const bool forward = direction == KPRJ_GRID_NAD27_TO_HARN;
      auto shift = forward ? kprj_ShiftForward : kprj_ShiftInverse;
      // Two steps pass through NAD83. With a null output the shift allocates the array, so the
      // caller's output stays untouched if this step fails.
      std::unique_ptr<Kprj_Point, PointsFree> middle(shift(sourceFirst, sourceFile, input, nullptr, count, sub.slot()));
      // A shift that fails partway still returns its array, so the report must be checked as well
      // as the pointer.
      if (sub || !middle) {
        Fail(err, fn, forward ? 6 : 7, sub.release(), KTXT_T("Cannot do datum shift"));
        return;
      }
      shift(targetFirst, targetFile, middle.get(), output, count, sub.slot());
      break;
    }
  }
  // Points shifted before the failing one have already been written to output.
  if (sub) Fail(err, fn, 8, sub.release(), KTXT_T("Cannot do datum shift with NADCON"));
}
