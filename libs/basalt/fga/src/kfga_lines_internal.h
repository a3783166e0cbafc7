// Shared by the segment and the polyline clipping: element access of f64
// matrices, the rectangle and the in-place clip of one 2 x 2 segment.
#pragma once

#include "kerr.h"
#include "kgda_types.h"

#include <cstdint>
#include <cstring>

namespace kfga_lines {

struct Rect {
  double xmin, ymin, xmax, ymax;
};

// Element (row, column) of an f64 matrix object (column by column).
inline double Get(const Kgda_BaseData *m, int32_t row, int32_t column) {
  double v;
  std::memcpy(&v, m->data + static_cast<ptrdiff_t>(column) * m->pitch + static_cast<ptrdiff_t>(row) * 8, sizeof v);
  return v;
}
inline void Set(Kgda_BaseData *m, int32_t row, int32_t column, double v) {
  std::memcpy(m->data + static_cast<ptrdiff_t>(column) * m->pitch + static_cast<ptrdiff_t>(row) * 8, &v, sizeof v);
}

// True for an f64 matrix object of rows x columns with data (columns < 0:
// any column count).
bool IsF64Matrix(const Kgda_BaseData *b, int32_t rows, int32_t columns);

Rect ReadRect(const Kgda_BaseData *rectangle);

// Clips the segment held in the 2 x 2 f64 matrix v to r in place; 1 when a
// part lies inside, else 0.
int ClipInPlace(Kgda_BaseData *v, const Rect &r);

// Leaves a report (severity 2) with cause in *err; with a NULL slot, or when
// the record cannot be made, the cause is freed instead.
void Report(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
            const Ktxt_TChar *message);

}  // namespace kfga_lines
