// What the matrix operators (product, quotient, transform across layers)
// share: element addressing by a layer's own storage order, the test that
// two layers share elements, and the texts of their refusals. Internal to
// the kernels.
#ifndef BASALT_KGDA_MATRIX_LAYERS_H
#define BASALT_KGDA_MATRIX_LAYERS_H

#include "kgda_frame.h"

#include <cstdint>
#include <utility>

namespace kgda::matrix {

inline constexpr const Ktxt_TChar *kTooFewStacks = KTXT_T("The source data contains less than two stacks");
inline constexpr const Ktxt_TChar *kTypeMismatch =
    KTXT_T("The data type is not matched between the input and output data");
inline constexpr const Ktxt_TChar *kSizeMismatch =
    KTXT_T("The data size is not matched between the input and output data");
inline constexpr const Ktxt_TChar *kSharesElements = KTXT_T("The output data shares its elements with the input data");

// Report numbers of the refusals, as the dispatcher's checks number them
// (and 7 for a destination that overlaps an argument).
enum Refusal : int32_t { kAccepted = 0, kCount = 1, kType = 3, kSize = 4, kOverlap = 7 };

// Element (r, c) of a layer, in its own storage order: matrix objects by
// columns, the others by rows; a scalar object's rows all read its row 0.
// Steps are in elements.
template <typename T>
struct Elements {
  T *data;
  int64_t rowStep;
  int64_t columnStep;

  explicit Elements(const Kgda_BaseData &b) : data(reinterpret_cast<T *>(b.data)) {
    const int64_t line = frame::LineStride(b);  // 0 for a scalar object
    if (b.objecttype == KGDA_MATRIX_OBJECT) {
      rowStep = 1;
      columnStep = line;
    } else {
      rowStep = line;
      columnStep = 1;
    }
  }
  T &operator()(int64_t r, int64_t c) const { return data[r * rowStep + c * columnStep]; }
  // A column is one dense run (matrix objects, one-column layers).
  bool DenseColumns() const { return rowStep == 1; }
};

// The byte span [first, first + bytes) a layer's elements lie in, and its
// lines: `lines` runs of `lineBytes` bytes, `pitch` bytes apart.
struct Span {
  intptr_t first;
  int64_t lines;
  int64_t lineBytes;
  int64_t pitch;
  int64_t Bytes() const { return lines > 0 ? (lines - 1) * pitch + lineBytes : 0; }
};

inline Span SpanOf(const Kgda_BaseData &b) {
  const frame::Lines l = frame::LinesOf(b);
  const int64_t bytes = b.numbytes > 0 ? b.numbytes : 0;
  // A table is walked as one dense line by the frame but stored row by row.
  const bool byRows = b.objecttype == KGDA_TABLE_OBJECT;
  const int64_t lines = byRows ? (b.numrows > 0 ? b.numrows : 0) : l.count;
  const int64_t length = byRows ? (b.numcolumns > 0 ? b.numcolumns : 0) : l.length;
  const int64_t pitch = b.objecttype == KGDA_SCALAR_OBJECT ? 0 : b.pitch;
  return {reinterpret_cast<intptr_t>(b.data), length > 0 ? lines : 0, length * bytes, pitch};
}

// Whether two layers have an element in common. Layers whose spans meet
// are compared line by line when they have one pitch (two windows of one
// block side by side share nothing); otherwise meeting spans count as
// shared.
inline bool ShareElements(const Kgda_BaseData &a, const Kgda_BaseData &b) {
  Span x = SpanOf(a), y = SpanOf(b);
  if (x.Bytes() == 0 || y.Bytes() == 0) return false;
  if (x.first + x.Bytes() <= y.first || y.first + y.Bytes() <= x.first) return false;
  if (x.pitch != y.pitch || x.pitch <= 0) return true;
  if (x.first > y.first) std::swap(x, y);
  // y's lines begin `lineShift` lines and `byteShift` bytes after x's.
  const int64_t offset = y.first - x.first;
  const int64_t lineShift = offset / x.pitch;
  const int64_t byteShift = offset % x.pitch;
  if (x.lineBytes > x.pitch || byteShift + y.lineBytes > x.pitch) return true;  // lines wrap: no simple picture
  const bool linesMeet = lineShift < x.lines;                                   // y starts at or after x's first line
  const bool bytesMeet = byteShift < x.lineBytes;
  // y's line also meets x's next line when it reaches past the pitch; ruled
  // out above.
  return linesMeet && bytesMeet;
}

}  // namespace kgda::matrix

#endif
