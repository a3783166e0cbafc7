// Masks by a list of excluded values (ksta_masks.h): the table kernels
// ksta_FeatureIgnoredValuesToMask, which report, and the templates behind
// ksta_FeatureIgnoredValuesToMaskExt, which throw.
//
// Both convert the excluded values to the pixel type of the rectangle before
// comparing, through the converter table (kgda_ConvertPixels, one value at a
// time, so a list of any shape and pitch is read inside its elements). The
// table kernels and the integer and complex templates convert into a
// temporary n x 1 table; the floating-point template converts into a list of
// its own type and adds one NaN when the list holds none.
#include "ksta_masks.h"

#include "KerrException.h"
#include "kgda.h"
#include "kgda_convert.h"
#include "ksta_block_walk.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using T = Ktxt_TChar;

const unsigned char *ElementAt(const Kgda_BaseData *b, int64_t r, int64_t c) {
  return b->objecttype == KGDA_MATRIX_OBJECT ? b->dataStart + c * b->pitch + r * b->numbytes
                                             : b->dataStart + r * b->pitch + c * b->numbytes;
}
unsigned char *MaskAt(Kgda_BaseData *b, int64_t r, int64_t c) {
  return const_cast<unsigned char *>(ElementAt(b, r, c));
}

// Element i of a list in row order (a column: row i).
const unsigned char *ListElement(const Kgda_BaseData *list, int32_t i) {
  const int32_t columns = list->numcolumns > 0 ? list->numcolumns : 1;
  return ElementAt(list, i / columns, i % columns);
}

// Element access and the element type of the complex kernels.
using ksta_walk::Complex;
using ksta_walk::Read;

// Equality of the table kernels and the integer and complex templates.
template <class V>
bool Same(const V &a, const V &b) {
  if constexpr (std::is_floating_point_v<V>) return a == b || (std::isnan(a) && std::isnan(b));
  else return a == b;
}
template <class V>
bool Same(const Complex<V> &a, const Complex<V> &b) {
  return a.re == b.re && a.im == b.im;
}

// Clears the mask over every rectangle pixel that same(pixel, value) finds
// among the values, the first match ending the test of a pixel.
template <class V, class Match>
void ClearMatches(const std::vector<V> &values, Kgda_BaseData *mask, const Kgda_BaseData *rect, Match match) {
  const int64_t rows = mask->numrows, columns = mask->numcolumns;
  if (values.size() == 1) {
    const V one = values[0];
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < columns; ++c)
        if (match(Read<V>(ElementAt(rect, r, c)), one)) *MaskAt(mask, r, c) = 0;
    return;
  }
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < columns; ++c) {
      const V pixel = Read<V>(ElementAt(rect, r, c));
      for (const V &v : values)
        if (match(pixel, v)) {
          *MaskAt(mask, r, c) = 0;
          break;
        }
    }
}

// The excluded values converted to the rectangle's pixel type through a
// temporary n x 1 table; false with the cause of the failure in *cause.
template <class V>
bool ConvertedList(const Kgda_BaseData *list, Kgda_PixelType type, std::vector<V> &out, Kerr_ErrorReport **cause) {
  const int32_t n = list->numelements;
  Kgda_BaseData *table = kgda_BaseDataCreate(n, 1, type, KGDA_TABLE_OBJECT, nullptr, cause);
  if (!table) return false;
  bool ok = true;
  for (int32_t i = 0; i < n && ok; ++i)
    ok = kgda_ConvertPixels(table->dataStart + int64_t(i) * table->pitch, type, ListElement(list, i), list->datatype, 1,
                            cause) == 1;
  if (ok) {
    out.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) out[size_t(i)] = Read<V>(table->dataStart + int64_t(i) * table->pitch);
  }
  kgda_BaseDataDelete(table, nullptr);
  return ok;
}

// ---- The table kernels ------------------------------------------------------

const T *const kTableSource = KTXT_T("ksta_FeatureIgnoredValuesToMask");

void TableFailure(Kerr_ErrorReport **err, Kerr_ErrorReport *cause, const T *message) {
  Kerr_ErrorReport *r = message ? kerr_CreateErrorReport(kTableSource, 1, 2, cause, KTXT_T("%s"), message)
                                : kerr_CreateErrorReport(kTableSource, 1, 2, cause, nullptr);
  if (!r) kerr_DeleteErrorReportEx(&cause);
  if (err) *err = r;
  else kerr_DeleteErrorReportEx(&r);
}

template <class V>
void TableKernel(const Kgda_BaseData *excluded, Kgda_BaseData *mask, const Kgda_BaseData *rect,
                 Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!excluded || !mask || !rect || rect->numbytes != int32_t(sizeof(V)))
    return TableFailure(err, nullptr, KTXT_T("Invalid input arguments"));
  if (rect->numrows < mask->numrows || rect->numcolumns < mask->numcolumns)
    return TableFailure(err, nullptr, KTXT_T("pixelrect is smaller than mask"));
  if (excluded->numelements <= 0) return;
  std::vector<V> values;
  Kerr_ErrorReport *cause = nullptr;
  if (!ConvertedList(excluded, rect->datatype, values, &cause)) return TableFailure(err, cause, nullptr);
  ClearMatches(values, mask, rect, [](const V &a, const V &b) { return Same(a, b); });
}

constexpr Ksta_IgnoredValuesToMaskFunction kTable[KGDA_NUM_PIXEL_TYPES] = {
    &TableKernel<uint8_t>,         &TableKernel<uint8_t>,
    &TableKernel<uint8_t>,         &TableKernel<uint8_t>,
    &TableKernel<int8_t>,          &TableKernel<uint16_t>,
    &TableKernel<int16_t>,         &TableKernel<uint32_t>,
    &TableKernel<int32_t>,         &TableKernel<float>,
    &TableKernel<double>,          &TableKernel<Complex<float>>,
    &TableKernel<Complex<double>>, nullptr};

// ---- The templates ----------------------------------------------------------

const char *const kTemplateFile = "ksta_ComputeIgnoredValuesMask";

struct TemplateNumbers {
  const char *function;
  long arguments, size, table;
};
constexpr TemplateNumbers kIntegerNumbers{"FeatureIgnoredValuesToMaskT", 261, 265, 269};
constexpr TemplateNumbers kComplexNumbers{"ComputeIgnoredValuesToMaskComplex", 36, 40, 44};
constexpr TemplateNumbers kFloatNumbers{"ComputeIgnoredValuesToMaskFP", 133, 137, 0};

void CheckArguments(KerrException &frame, const TemplateNumbers &n, const Kgda_BaseData *excluded,
                    const Kgda_BaseData *mask, const Kgda_BaseData *rect) {
  if (!excluded || !mask || !rect) frame.Throw(n.arguments, "Invalid input arguments");
  if (rect->numcolumns < mask->numcolumns || rect->numrows < mask->numrows)
    frame.Throw(n.size, "Pixel buffer is smaller then input mask buffer");
}

// Integer and complex pixels: the table kernels' comparison.
template <class V>
void ExactTemplate(const TemplateNumbers &n, const Kgda_BaseData *excluded, Kgda_BaseData *mask,
                   const Kgda_BaseData *rect) {
  KerrException frame(kTemplateFile, n.function);
  CheckArguments(frame, n, excluded, mask, rect);
  if (excluded->numelements <= 0) return;
  std::vector<V> values;
  if (!ConvertedList(excluded, rect->datatype, values, frame)) {
    frame.Check(n.table);
    frame.Throw(n.table, "kgda_BaseDataCreate failed");
  }
  ClearMatches(values, mask, rect, [](const V &a, const V &b) { return Same(a, b); });
}

template <class V>
void FeatureIgnoredValuesToMaskT(const Kgda_BaseData *excluded, Kgda_BaseData *mask, const Kgda_BaseData *rect) {
  ExactTemplate<V>(kIntegerNumbers, excluded, mask, rect);
}

template <class V>
void ComputeIgnoredValuesToMaskComplex(const Kgda_BaseData *excluded, Kgda_BaseData *mask, const Kgda_BaseData *rect) {
  ExactTemplate<Complex<V>>(kComplexNumbers, excluded, mask, rect);
}

// Floating-point pixels: NaN pixels are always excluded.
template <class V>
void ComputeIgnoredValuesToMaskFP(const Kgda_BaseData *excluded, Kgda_BaseData *mask, const Kgda_BaseData *rect) {
  KerrException frame(kTemplateFile, kFloatNumbers.function);
  CheckArguments(frame, kFloatNumbers, excluded, mask, rect);
  const Kgda_PixelType type = std::is_same_v<V, float> ? KGDA_TYPE_F32 : KGDA_TYPE_F64;
  std::vector<V> values;
  bool hasNaN = false;
  for (int32_t i = 0; i < excluded->numelements; ++i) {
    V v{};
    kgda_ConvertPixels(&v, type, ListElement(excluded, i), excluded->datatype, 1, frame);
    if (static_cast<Kerr_ErrorReport *>(frame)) frame.Throw(kFloatNumbers.arguments, "Invalid input arguments");
    hasNaN = hasNaN || std::isnan(v);
    values.push_back(v);
  }
  if (!hasNaN) values.push_back(std::numeric_limits<V>::quiet_NaN());
  ClearMatches(values, mask, rect, [](V pixel, V v) { return std::isnan(v) ? std::isnan(pixel) : pixel == v; });
}

}  // namespace

extern "C" const Ksta_IgnoredValuesToMaskFunction *kmsc_AddressOf_ksta_FeatureIgnoredValuesToMask(void) {
  return kTable;
}

BASALT_NS_BEGIN
void ksta_FeatureIgnoredValuesToMaskExt(const Kgda_BaseData *excluded, Kgda_BaseData *mask, const Kgda_BaseData *rect) {
  if (!rect) KerrException(kTemplateFile, "ksta_FeatureIgnoredValuesToMaskExt").Throw(390, "Invalid input arguments");
  switch (static_cast<int32_t>(rect->datatype)) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: return FeatureIgnoredValuesToMaskT<uint8_t>(excluded, mask, rect);
    case KGDA_TYPE_S8: return FeatureIgnoredValuesToMaskT<int8_t>(excluded, mask, rect);
    case KGDA_TYPE_U16: return FeatureIgnoredValuesToMaskT<uint16_t>(excluded, mask, rect);
    case KGDA_TYPE_S16: return FeatureIgnoredValuesToMaskT<int16_t>(excluded, mask, rect);
    case KGDA_TYPE_U32: return FeatureIgnoredValuesToMaskT<uint32_t>(excluded, mask, rect);
    case KGDA_TYPE_S32: return FeatureIgnoredValuesToMaskT<int32_t>(excluded, mask, rect);
    case KGDA_TYPE_F32: return ComputeIgnoredValuesToMaskFP<float>(excluded, mask, rect);
    case KGDA_TYPE_F64: return ComputeIgnoredValuesToMaskFP<double>(excluded, mask, rect);
    case KGDA_TYPE_C64: return ComputeIgnoredValuesToMaskComplex<float>(excluded, mask, rect);
    case KGDA_TYPE_C128: return ComputeIgnoredValuesToMaskComplex<double>(excluded, mask, rect);
    case KGDA_TYPE_STRING:
    case -1: KerrException(kTemplateFile, "ksta_FeatureIgnoredValuesToMaskExt").Throw(394, "Invalid pixel type");
    default: return;
  }
}
BASALT_NS_END
