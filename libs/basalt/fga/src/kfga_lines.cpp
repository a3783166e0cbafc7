// Integer line points, integer Cohen-Sutherland clipping and the clipping
// of one f64 segment.
//
// Integer clipping works on 64-bit differences and 128-bit products: a
// coordinate difference of two int32_t values needs 33 bits and the
// product of two such differences up to 66, so no intermediate overflows
// and coordinates anywhere in the int32_t range clip exactly. The quotient
// of a move is a fraction (at most 1) of the other axis's difference, so
// the moved coordinate lies between the two ends and fits an int32_t again.
//
// Outcodes: 1 x < xmin, 2 x > xmax, 4 y < ymin, 8 y > ymax; 0 is inside,
// edges included.
#include "kfga_lines.h"
#include "kfga_lines_internal.h"

#include "kgda.h"
#include "kmsc.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

constexpr const Ktxt_TChar *kClipVector = KTXT_T("kfga_ClipVectorToRectangle");

int Sign(int64_t v) { return (v > 0) - (v < 0); }

int IntOutcode(int64_t x, int64_t y, int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax) {
  int code = 0;
  if (x - xmin < 0) code |= 1;
  if (xmax - x < 0) code |= 2;
  if (y - ymin < 0) code |= 4;
  if (ymax - y < 0) code |= 8;
  return code;
}

// from + (edge - along0) * (other1 - from) / (along1 - along0), the
// division truncating toward zero.
int32_t Cross(int64_t from, int64_t other1, int64_t along0, int64_t along1, int64_t edge) {
  const __int128 product = static_cast<__int128>(edge - along0) * static_cast<__int128>(other1 - from);
  return static_cast<int32_t>(from + static_cast<int64_t>(product / (along1 - along0)));
}

int DoubleOutcode(double x, double y, const kfga_lines::Rect &r) {
  int code = 0;
  if (x < r.xmin) code |= 1;
  if (x > r.xmax) code |= 2;
  if (y < r.ymin) code |= 4;
  if (y > r.ymax) code |= 8;
  return code;
}

}  // namespace

namespace kfga_lines {

void Report(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
            const Ktxt_TChar *message) {
  Kerr_ErrorReport *report =
      err ? kerr_CreateErrorReport(function, number, 2, cause, message ? KTXT_T("%s") : nullptr, message) : nullptr;
  if (report) *err = report;
  else kerr_DeleteErrorReportEx(&cause);
}

bool IsF64Matrix(const Kgda_BaseData *b, int32_t rows, int32_t columns) {
  return b && b->datatype == KGDA_TYPE_F64 && b->objecttype == KGDA_MATRIX_OBJECT && b->data && b->numrows == rows &&
         (columns < 0 || b->numcolumns == columns) && b->numbytes == 8 && b->pitch >= rows * 8;
}

Rect ReadRect(const Kgda_BaseData *rectangle) {
  return Rect{Get(rectangle, 0, 0), Get(rectangle, 1, 0), Get(rectangle, 0, 1), Get(rectangle, 1, 1)};
}

int ClipInPlace(Kgda_BaseData *v, const Rect &r) {
  double x0 = Get(v, 0, 0), y0 = Get(v, 1, 0);
  double x1 = Get(v, 0, 1), y1 = Get(v, 1, 1);
  int c0 = DoubleOutcode(x0, y0, r);
  for (;;) {
    const int c1 = DoubleOutcode(x1, y1, r);
    for (;;) {
      if (c0 == 0 && c1 == 0) {
        Set(v, 0, 0, x0), Set(v, 1, 0, y0), Set(v, 0, 1, x1), Set(v, 1, 1, y1);
        return 1;
      }
      if (c0 & c1) {
        Set(v, 0, 0, x0), Set(v, 1, 0, y0), Set(v, 0, 1, x1), Set(v, 1, 1, y1);
        return 0;
      }
      const bool moveStart = c0 != 0;
      const int c = moveStart ? c0 : c1;
      // Each set bit gives a crossing; the later bits replace the earlier
      // ones, so the edge of the highest bit decides.
      double x = 0.0, y = 0.0;
      if (c & 1) x = r.xmin, y = y0 + (y1 - y0) * (r.xmin - x0) / (x1 - x0);
      if (c & 2) x = r.xmax, y = y0 + (y1 - y0) * (r.xmax - x0) / (x1 - x0);
      if (c & 4) x = x0 + (x1 - x0) * (r.ymin - y0) / (y1 - y0), y = r.ymin;
      if (c & 8) x = x0 + (x1 - x0) * (r.ymax - y0) / (y1 - y0), y = r.ymax;
      if (moveStart) {
        x0 = x, y0 = y;
        c0 = DoubleOutcode(x0, y0, r);
        continue;  // the same c1
      }
      x1 = x, y1 = y;
      break;  // recompute c1
    }
  }
}

}  // namespace kfga_lines

extern "C" {

void kfga_GetVectorPoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *count, int32_t **xs, int32_t **ys) {
  const int64_t dx = std::llabs(static_cast<int64_t>(x1) - x0);
  const int64_t dy = std::llabs(static_cast<int64_t>(y1) - y0);
  const int sx = Sign(static_cast<int64_t>(x1) - x0);
  const int sy = Sign(static_cast<int64_t>(y1) - y0);
  const bool xMajor = dx > dy;
  const int64_t major = xMajor ? dx : dy;
  const int64_t minor = xMajor ? dy : dx;
  const int64_t n = major + 1;

  *count = 0;
  *xs = nullptr;
  *ys = nullptr;
  // A point count beyond int32_t (a segment longer than 2^31 steps) cannot
  // be handed out; it is treated as no memory.
  int32_t *px =
      n <= INT32_MAX ? static_cast<int32_t *>(kmsc_HeapMalloc(static_cast<size_t>(n) * sizeof(int32_t))) : nullptr;
  int32_t *py = px ? static_cast<int32_t *>(kmsc_HeapMalloc(static_cast<size_t>(n) * sizeof(int32_t))) : nullptr;
  if (!px || !py) {
    kmsc_HeapFree(px);
    return;
  }

  int64_t x = x0, y = y0;
  int64_t e = major / 2;
  px[0] = x0;
  py[0] = y0;
  // A step is diagonal once e exceeds major. A diagonal (minor == major)
  // steps diagonally throughout: for a longer one the rule does so by
  // itself, and a one-unit diagonal, whose e starts at 0 and only reaches
  // major, would otherwise end beside (x1, y1) instead of on it.
  for (int64_t k = 1; k < n; ++k) {
    e += minor;
    if (e > major || minor == major) {
      x += sx;
      y += sy;
      e -= major;
    } else if (xMajor) {
      x += sx;
    } else {
      y += sy;
    }
    px[k] = static_cast<int32_t>(x);
    py[k] = static_cast<int32_t>(y);
  }
  *count = static_cast<int32_t>(n);
  *xs = px;
  *ys = py;
}

int32_t kfga_ClipLine(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1, int32_t xmin, int32_t ymin, int32_t xmax,
                      int32_t ymax, int32_t *swaps, int32_t *clipped) {
  *swaps = 0;
  *clipped = 0;
  for (;;) {
    const int c0 = IntOutcode(*x0, *y0, xmin, ymin, xmax, ymax);
    const int c1 = IntOutcode(*x1, *y1, xmin, ymin, xmax, ymax);
    if (c0 & c1) return 0;
    if (c0 == 0 && c1 == 0) return 1;
    if (c0 == 0) {
      std::swap(*x0, *x1);
      std::swap(*y0, *y1);
      ++*swaps;
      continue;
    }
    // The divisors are never 0: an end beyond an edge whose other end lies
    // level with it would be beyond the same edge, rejected above.
    if (c0 & 8) {
      *x0 = Cross(*x0, *x1, *y0, *y1, ymax);
      *y0 = ymax;
    } else if (c0 & 4) {
      *x0 = Cross(*x0, *x1, *y0, *y1, ymin);
      *y0 = ymin;
    } else if (c0 & 2) {
      *y0 = Cross(*y0, *y1, *x0, *x1, xmax);
      *x0 = xmax;
    } else {
      *y0 = Cross(*y0, *y1, *x0, *x1, xmin);
      *x0 = xmin;
    }
    *clipped = 1;
  }
}

int32_t kfga_ClipVectorToRectangle(Kgda_BaseData *segment, Kgda_BaseData *rectangle, Kgda_BaseData *result,
                                   Kerr_ErrorReport **err) {
  using namespace kfga_lines;
  if (err) *err = nullptr;
  if (!IsF64Matrix(segment, 2, 2)) {
    Report(err, kClipVector, 2, nullptr, KTXT_T("segment is not a 2 x 2 f64 matrix"));
    return 0;
  }
  if (!IsF64Matrix(rectangle, 2, 2)) {
    Report(err, kClipVector, 3, nullptr, KTXT_T("rectangle is not a 2 x 2 f64 matrix"));
    return 0;
  }
  if (!IsF64Matrix(result, 2, 2)) {
    Report(err, kClipVector, 4, nullptr, KTXT_T("result is not a 2 x 2 f64 matrix"));
    return 0;
  }
  if (segment != result) {
    Kerr_ErrorReport *cause = nullptr;
    if (!kgda_BaseDataCopy(segment, result, &cause) || cause) {
      Report(err, kClipVector, 1, cause, KTXT_T("Error returned from kfga_MatrixCopy"));
      return 0;
    }
  }
  return ClipInPlace(result, ReadRect(rectangle));
}

}  // extern "C"
