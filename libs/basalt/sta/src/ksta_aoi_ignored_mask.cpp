// Area-of-interest masks by one ignored value (ksta_masks.h): the tables
// ksta_AoiFeatIgnoredValueToMaskThrStack and
// ksta_AoiFeatIgnoredValueToMaskThrPixelRect.
//
// The mask is read as one contiguous run of rows x columns bytes; the data
// at their own pitch. Every read stays inside its record: the walk covers
// only the rows and columns that every tested record has, and mask bytes
// past the mask's elements are never touched.
#include "ksta_masks.h"

#include <cstdint>
#include <cstring>

namespace {

// Copying the bytes allows a read from an address that is not aligned for V.
template <class V>
V Read(const unsigned char *p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// In a matrix the rows of a column are adjacent and the pitch separates columns; otherwise it is
// the other way round. With pitch 40 and numbytes 4, row 2 and column 3 lie at 3 x 40 + 2 x 4 =
// 128 in a matrix and at 2 x 40 + 3 x 4 = 92 elsewhere.
const unsigned char *ElementAt(const Kgda_BaseData *b, int64_t r, int64_t c) {
  return b->objecttype == KGDA_MATRIX_OBJECT ? b->dataStart + c * b->pitch + r * b->numbytes
                                             : b->dataStart + r * b->pitch + c * b->numbytes;
}

// Bytes a record holds from its dataStart (0 when it holds none).
int64_t BytesOf(const Kgda_BaseData *b) {
  // Returning 0 for a null record as well lets Load reject it with its size test alone.
  if (!b || !b->dataStart || b->numelements <= 0 || b->numbytes <= 0) return 0;
  return int64_t(b->numelements) * b->numbytes;
}

template <class V>
struct Complex {
  V re, im;
};

// The ignored value widened to long double, and the test of one element.
template <class V>
struct Matcher {
  long double value;
  static constexpr int32_t kSize = sizeof(V);
  bool Load(const Kgda_BaseData *b) {
    // The value is left unset on failure, so a matcher may be used only after Load returned true.
    // The bytes are read as V without a look at the record's datatype, so the ignored value must
    // already be stored in the pixel type.
    if (BytesOf(b) < kSize) return false;
    value = static_cast<long double>(Read<V>(b->dataStart));
    return true;
  }
  // An ignored value of NaN matches nothing, since NaN is unequal even to itself.
  bool operator()(const unsigned char *e) const { return static_cast<long double>(Read<V>(e)) == value; }
};
template <class V>
struct Matcher<Complex<V>> {
  long double re, im;
  static constexpr int32_t kSize = sizeof(Complex<V>);
  bool Load(const Kgda_BaseData *b) {
    // Two doubles, whatever the element type.
    if (BytesOf(b) < int64_t(2 * sizeof(double))) return false;
    // Float parts are widened for the comparison, not the doubles narrowed: 0.5 matches in both
    // forms, while 0.1 as a double differs from 0.1 stored as a float.
    re = static_cast<long double>(Read<double>(b->dataStart));
    im = static_cast<long double>(Read<double>(b->dataStart + sizeof(double)));
    return true;
  }
  bool operator()(const unsigned char *e) const {
    return static_cast<long double>(Read<V>(e)) == re && static_cast<long double>(Read<V>(e + sizeof(V))) == im;
  }
};

// The element size must equal that of V exactly, because ElementAt steps by numbytes while the
// matcher reads sizeof(V) bytes.
bool Usable(const Kgda_BaseData *b, int32_t size) { return b && b->dataStart && b->numbytes == size; }

template <class V>
void PixelRectKernel(const Kgda_BaseData *value, Kgda_BaseData *mask, const Kgda_BaseData *rect,
                     Kerr_ErrorReport **err) {
  kerr_Init(err);
  Matcher<V> match;
  // Unusable input leaves the mask as it was and sets no report.
  if (!mask || !Usable(rect, Matcher<V>::kSize) || !match.Load(value)) return;
  const int64_t rows = rect->numrows, columns = rect->numcolumns, bytes = BytesOf(mask);
  unsigned char *m = mask->dataStart;
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < columns; ++j) {
      const int64_t k = i * columns + j;
      // k grows by one at each step, so once it passes the mask's end all later ones would too,
      // and the walk can stop.
      if (k >= bytes) return;
      // Matches are cleared and other bytes are left alone, so what the mask already excluded
      // stays excluded.
      if (match(ElementAt(rect, i, j))) m[k] = 0;
    }
}

template <class V>
void StackKernel(const Kgda_BaseData *value, Kgda_BaseData *mask, const Kgda_BaseDataStack *stack,
                 Kerr_ErrorReport **err) {
  kerr_Init(err);
  Matcher<V> match;
  if (!mask || !stack || stack->numlayers <= 0 || !stack->layers || !match.Load(value)) return;
  const Kgda_BaseData *first = stack->layers[0];
  if (!first) return;
  // The mask's row length stays that of the first layer even if a narrower layer shortens the
  // walk. With layers of 10 x 8 and 9 x 6 the walk covers 9 x 6, yet row 1 starts at mask byte 8.
  const int64_t columns = first->numcolumns, bytes = BytesOf(mask);
  int64_t rows = first->numrows, walkColumns = columns;
  for (int32_t l = 0; l < stack->numlayers; ++l) {
    const Kgda_BaseData *layer = stack->layers[l];
    // All layers are tested before the first mask byte is written, so one unusable layer leaves
    // the mask untouched.
    if (!Usable(layer, Matcher<V>::kSize)) return;
    if (layer->numrows < rows) rows = layer->numrows;
    if (layer->numcolumns < walkColumns) walkColumns = layer->numcolumns;
  }
  unsigned char *m = mask->dataStart;
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < walkColumns; ++j) {
      const int64_t k = i * columns + j;
      if (k >= bytes) return;
      // A match in one layer is enough to clear the pixel, so the remaining layers are skipped.
      for (int32_t l = 0; l < stack->numlayers; ++l)
        if (match(ElementAt(stack->layers[l], i, j))) {
          m[k] = 0;
          break;
        }
    }
}

// Indexed by pixel type, so the order must follow the type numbers. The last entry is null, so a
// caller must rule that type out before calling through the table.
constexpr Ksta_AoiIgnoredValueStackFunction kStackTable[KGDA_NUM_PIXEL_TYPES] = {
    &StackKernel<uint8_t>,         &StackKernel<uint8_t>,
    &StackKernel<uint8_t>,         &StackKernel<uint8_t>,
    &StackKernel<int8_t>,          &StackKernel<uint16_t>,
    &StackKernel<int16_t>,         &StackKernel<uint32_t>,
    &StackKernel<int32_t>,         &StackKernel<float>,
    &StackKernel<double>,          &StackKernel<Complex<float>>,
    &StackKernel<Complex<double>>, nullptr};

constexpr Ksta_AoiIgnoredValueRectFunction kRectTable[KGDA_NUM_PIXEL_TYPES] = {
    &PixelRectKernel<uint8_t>,         &PixelRectKernel<uint8_t>,
    &PixelRectKernel<uint8_t>,         &PixelRectKernel<uint8_t>,
    &PixelRectKernel<int8_t>,          &PixelRectKernel<uint16_t>,
    &PixelRectKernel<int16_t>,         &PixelRectKernel<uint32_t>,
    &PixelRectKernel<int32_t>,         &PixelRectKernel<float>,
    &PixelRectKernel<double>,          &PixelRectKernel<Complex<float>>,
    &PixelRectKernel<Complex<double>>, nullptr};

}  // namespace

extern "C" {

const Ksta_AoiIgnoredValueStackFunction *kmsc_AddressOf_ksta_AoiFeatIgnoredValueToMaskThrStack(void) {
  return kStackTable;
}

const Ksta_AoiIgnoredValueRectFunction *kmsc_AddressOf_ksta_AoiFeatIgnoredValueToMaskThrPixelRect(void) {
  return kRectTable;
}

}  // extern "C"
