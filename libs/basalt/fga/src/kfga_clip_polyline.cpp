// Clipping a polyline to a rectangle into the sections that lie inside.
//
// The walk clips one segment at a time (kfga_ClipVectorToRectangle) and
// keeps the open section in a work matrix W of the polyline's size, with n
// points in use:
//   - a section opens with the (clipped) start of a segment that meets the
//     rectangle, and grows by each clipped end, consecutive equal points
//     written once;
//   - it closes when a segment leaves the rectangle (its clipped end is not
//     its vertex), when a segment enters from outside while it is open, or
//     after the last segment; closing copies W's first n points into a new
//     2 x n matrix on the section list.
// A continuing segment starts at W's last point, so a section spanning
// segments i..j holds at most j - i + 2 points and W never overflows.
//
// Ownership. The section list owns the section matrices until the block is
// made; then the block does and the list is freed without them. Every
// failure frees the list with every section in it, W and V.
#include "kfga_lines.h"
#include "kfga_lines_internal.h"

#include "kbuf.h"
#include "kgda.h"

#include <cstring>

using namespace kfga_lines;

namespace {

constexpr const Ktxt_TChar *kPolyline = KTXT_T("kfga_ClipPolylineToRectangle");
constexpr const Ktxt_TChar *kNewMatrix = KTXT_T("kfga_ClipCreateNewMatrixOnList");
constexpr const Ktxt_TChar *kMakeBlock = KTXT_T("kfga_ClipCoordBlockMakeFromMatrices");

Kgda_BaseData *Element(const void *element) {
  Kgda_BaseData *m;
  std::memcpy(&m, element, sizeof m);  // NOLINT(bugprone-sizeof-expression): the element holds a pointer
  return m;
}

// kdlm_FreeListAndContents callback: deletes the section held in an element.
void DeleteSection(void *element) { kgda_BaseDataDelete(Element(element), nullptr); }

bool SamePoint(const Kgda_BaseData *a, int32_t ca, const Kgda_BaseData *b, int32_t cb) {
  return Get(a, 0, ca) == Get(b, 0, cb) && Get(a, 1, ca) == Get(b, 1, cb);
}

void CopyPoint(const Kgda_BaseData *from, int32_t cf, Kgda_BaseData *to, int32_t ct) {
  Set(to, 0, ct, Get(from, 0, cf));
  Set(to, 1, ct, Get(from, 1, cf));
}

// Makes a 2 x n f64 matrix of W's first n points and appends it to the
// list. 0 on success.
int CreateNewMatrixOnList(const Kgda_BaseData *w, Kdlm_List *list, int32_t n, Kerr_ErrorReport **err) {
  *err = nullptr;
  Kerr_ErrorReport *cause = nullptr;
  Kgda_BaseData *m = kgda_BaseDataCreate(2, n, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, &cause);
  if (!m) {
    Report(err, kNewMatrix, 1, cause, KTXT_T("Error returned from kfga_MatrixCreate"));
    return -1;
  }
  for (int32_t k = 0; k < n; ++k) CopyPoint(w, k, m, k);
  if (kdlm_Add(list, &m, &cause) < 0) {
    kgda_BaseDataDelete(m, nullptr);
    Report(err, kNewMatrix, 2, cause, KTXT_T("Error returned from kdlm_Add"));
    return -1;
  }
  kerr_DeleteErrorReportEx(&cause);
  return 0;
}

// A block whose matrices are the list's, in list order; NULL for an empty
// list (no report) or on failure (the list keeps its sections).
Kfga_CoordBlock *CoordBlockMakeFromMatrices(const Kdlm_List *list, Kerr_ErrorReport **err) {
  *err = nullptr;
  Kerr_ErrorReport *cause = nullptr;
  const int32_t count = kdlm_CountList(list, &cause);
  if (count < 0) {
    Report(err, kMakeBlock, 1, cause, KTXT_T("Error returned from kdlm_CountList"));
    return nullptr;
  }
  kerr_DeleteErrorReportEx(&cause);
  if (count == 0) return nullptr;
  Kfga_CoordBlock *block = kfga_CoordBlockPtrCreate(count, &cause);
  if (!block) {
    Report(err, kMakeBlock, 2, cause, KTXT_T("Error returned from kfga_CoordBlockPtrCreate"));
    return nullptr;
  }
  for (int32_t k = 0; k < count; ++k) {
    const void *element = kdlm_GetAddr(list, k, &cause);
    if (!element) {
      // The sections still belong to the list: empty the slots before the
      // block goes.
      for (int32_t j = 0; j < k; ++j) block->matrices[j] = nullptr;
      kfga_CoordBlockDelete(block, nullptr);
      Report(err, kMakeBlock, 3, cause, KTXT_T("Error returned from kdlm_Element"));
      return nullptr;
    }
    block->matrices[k] = Element(element);
  }
  kerr_DeleteErrorReportEx(&cause);
  return block;
}

}  // namespace

extern "C" Kfga_CoordBlock *kfga_ClipPolylineToRectangle(Kgda_BaseData *polyline, Kgda_BaseData *rectangle,
                                                         Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!IsF64Matrix(polyline, 2, -1)) {
    Report(err, kPolyline, 9, nullptr, KTXT_T("polyline is not a 2 x N f64 matrix"));
    return nullptr;
  }
  if (!IsF64Matrix(rectangle, 2, 2)) {
    Report(err, kPolyline, 10, nullptr, KTXT_T("rectangle is not a 2 x 2 f64 matrix"));
    return nullptr;
  }
  const int32_t numPoints = polyline->numcolumns;
  // Fewer than two vertices make no segment, so nothing lies inside.
  if (numPoints < 2) return nullptr;

  Kerr_ErrorReport *cause = nullptr;
  Kgda_BaseData *w = nullptr, *v = nullptr;
  Kdlm_List *list = nullptr;
  auto fail = [&](int32_t number, const Ktxt_TChar *message) -> Kfga_CoordBlock * {
    if (list) kdlm_FreeListAndContents(list, &DeleteSection, nullptr);
    kgda_BaseDataDelete(v, nullptr);
    kgda_BaseDataDelete(w, nullptr);
    Report(err, kPolyline, number, cause, message);
    return nullptr;
  };

  w = kgda_BaseDataCreate(2, numPoints, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, &cause);
  if (!w) return fail(1, KTXT_T("Error returned from kfga_MatrixCreate for tempPoly"));
  v = kgda_BaseDataCreate(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, &cause);
  if (!v) return fail(2, KTXT_T("Error returned from kfga_MatrixCreate for vector"));
  // Elements are section pointers, pointer-sized.
  list = kdlm_InitList(static_cast<int32_t>(sizeof(Kgda_BaseData *)), 1, &cause);
  if (!list) return fail(3, KTXT_T("Error returned from kdlm_NewList"));

  int32_t n = 0;  // points of the open section in W
  for (int32_t i = 0; i + 1 < numPoints; ++i) {
    CopyPoint(polyline, i, v, 0);
    CopyPoint(polyline, i + 1, v, 1);
    const int32_t inside = kfga_ClipVectorToRectangle(v, rectangle, v, &cause);
    if (cause) return fail(4, KTXT_T("Error returned from kfga_ClipVectorToRectangle"));
    if (n >= 1 && (!inside || !SamePoint(v, 0, polyline, i))) {
      if (CreateNewMatrixOnList(w, list, n, &cause) != 0)
        return fail(5, KTXT_T("Error returned from kfga_ClipCreateNewMatrixOnList"));
      n = 0;
    }
    if (!inside) continue;
    if (n == 0 || !SamePoint(w, n - 1, v, 0)) CopyPoint(v, 0, w, n++);
    if (!SamePoint(w, n - 1, v, 1)) CopyPoint(v, 1, w, n++);
    if (!SamePoint(v, 1, polyline, i + 1)) {
      if (CreateNewMatrixOnList(w, list, n, &cause) != 0)
        return fail(6, KTXT_T("Error returned from kfga_ClipCreateNewMatrixOnList"));
      n = 0;
    }
  }
  kgda_BaseDataDelete(v, nullptr);
  v = nullptr;
  if (n >= 1 && CreateNewMatrixOnList(w, list, n, &cause) != 0)
    return fail(7, KTXT_T("Error returned from kfga_ClipCreateNewMatrixOnList"));
  kgda_BaseDataDelete(w, nullptr);
  w = nullptr;

  Kfga_CoordBlock *block = CoordBlockMakeFromMatrices(list, &cause);
  if (cause) return fail(8, KTXT_T("Error returned from kfga_ClipCoordBlockMakeFromMatrices"));
  kdlm_FreeList(list, nullptr);
  return block;
}
