// Helpers shared by the data-array sources: reports, pixel-type checks,
// the storage geometry of a base data and checked size arithmetic.
#ifndef BASALT_KGDA_INTERNAL_H
#define BASALT_KGDA_INTERNAL_H

#include "kerr_chain.h"
#include "kgda.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace kgda_internal {

// Leaves a new severity-2 report in *err (when there is a slot) with the
// given cause, or frees the cause. message may be NULL (no message).
inline void Fail(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                 const Ktxt_TChar *message) {
  if (err) {
    *err = message ? kerr_CreateErrorReport(function, number, 2, cause, KTXT_T("%s"), message)
                   : kerr_CreateErrorReport(function, number, 2, cause, nullptr);
    if (!*err) kerr_DeleteErrorReportEx(&cause);
  } else {
    kerr_DeleteErrorReportEx(&cause);
  }
}

// Empties the caller's report slot (the one helper of kerr_chain.h).
using basalt_impl::Clear;

// Pixel and object types are checked as unsigned numbers, so a negative
// value counts as too large.
inline bool IsPixelType(Kgda_PixelType type) {
  return static_cast<unsigned>(type) < static_cast<unsigned>(KGDA_NUM_PIXEL_TYPES);
}
inline bool IsObjectType(Kgda_ObjectType type) { return static_cast<unsigned>(type) <= KGDA_RASTER_OBJECT; }

inline bool IsNumeric(Kgda_PixelType type) { return IsPixelType(type) && type != KGDA_TYPE_STRING; }

// Elements per line and lines of a record's storage order: a matrix line is
// a column, every other line a row.
inline int32_t LineLength(const Kgda_BaseData *b) {
  return b->objecttype == KGDA_MATRIX_OBJECT ? b->numrows : b->numcolumns;
}
inline int32_t LineCount(const Kgda_BaseData *b) {
  return b->objecttype == KGDA_MATRIX_OBJECT ? b->numcolumns : b->numrows;
}
inline unsigned char *LineAt(const Kgda_BaseData *b, int32_t line) {
  return b->dataStart + static_cast<std::ptrdiff_t>(line) * b->pitch;
}

// a * b, or false when it does not fit size_t.
inline bool MulSize(std::size_t a, std::size_t b, std::size_t *out) { return !__builtin_mul_overflow(a, b, out); }

inline bool FitsInt32(std::size_t v) { return v <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()); }

// n rounded up to a multiple of m (m a power of two); false on overflow.
inline bool RoundUp(std::size_t n, std::size_t m, std::size_t *out) {
  if (n > std::numeric_limits<std::size_t>::max() - (m - 1)) return false;
  *out = (n + m - 1) & ~(m - 1);
  return true;
}

// The sizes of a shape. Raster blocks are padded to columns rounded up to
// 4; pitch stays unpadded.
struct Shape {
  int32_t numelements;
  int32_t pitch;
  std::size_t blockBytes;  // the bytes an owned block takes (padded for rasters)
};

// Forms the sizes of a numrows x numcolumns array of elementBytes-byte
// elements; false when a size does not fit (the element count and pitch
// must fit int32_t, the block size_t). Sizes must not be negative.
inline bool ShapeOf(int32_t numrows, int32_t numcolumns, int32_t elementBytes, Kgda_ObjectType objecttype,
                    Shape *shape) {
  const std::size_t rows = static_cast<std::size_t>(numrows), columns = static_cast<std::size_t>(numcolumns);
  const std::size_t bytes = static_cast<std::size_t>(elementBytes);
  std::size_t elements, pitch, allocated;
  if (!MulSize(rows, columns, &elements) || !FitsInt32(elements)) return false;
  if (!MulSize(objecttype == KGDA_MATRIX_OBJECT ? rows : columns, bytes, &pitch) || !FitsInt32(pitch)) return false;
  std::size_t paddedColumns = columns;
  if (objecttype == KGDA_RASTER_OBJECT && !RoundUp(columns, 4, &paddedColumns)) return false;
  if (!MulSize(rows, paddedColumns, &allocated) || !MulSize(allocated, bytes, &allocated)) return false;
  shape->numelements = static_cast<int32_t>(elements);
  shape->pitch = static_cast<int32_t>(pitch);
  shape->blockBytes = allocated;
  return true;
}

}  // namespace kgda_internal

#endif
