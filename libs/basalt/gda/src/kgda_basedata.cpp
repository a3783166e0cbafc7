// The base data: pixel-type tables, creation, windows, reallocation, copies,
// setters, clip, statistics, printing, the mask operation and release.
//
// Storage. Element (r, c) lies at dataStart + r * pitch + c * numbytes, or
// for a matrix at dataStart + c * pitch + r * numbytes: the functions walk
// "lines" (rows, or a matrix's columns) of LineLength elements, LineCount of
// them, one pitch apart. A table is walked as one dense line of its
// numelements wherever a whole table is meant (copies), so a multi-column
// table never sends a kernel beyond its block.
//
// Conversions. Every value that changes type goes through the converter
// table of the pixel kernels, a whole line (or a whole dense block) per
// call; same-type moves use the same table's identity entries, so string
// elements are always copied as their own texts.
#include "kfio.h"
#include "kgda.h"
#include "kgda_convert.h"
#include "kgda_internal.h"
#include "kgda_pixel_traits.h"
#include "kstr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

using namespace kgda_internal;

namespace {

// ---- Pixel-type tables ----

constexpr int32_t kNumBits[KGDA_NUM_PIXEL_TYPES] = {1, 2, 4, 8, 8, 16, 16, 32, 32, 32, 64, 64, 128, 64};
// Indexed by pixel type like the tables below, so the entries must keep the enum's order. The
// types u1, u2 and u4 still take a whole byte per element, although kNumBits gives them 1, 2 and 4
// bits, and a string element is a pointer to its text, so its size follows the platform.
constexpr int32_t kNumBytes[KGDA_NUM_PIXEL_TYPES] = {1, 1, 1, 1, 1, 2,  2,
                                                     4, 4, 4, 8, 8, 16, static_cast<int32_t>(sizeof(Ktxt_TChar *))};

// The element sizes agree with the kernels' storage types.
constexpr bool SizesAgree() {
  bool ok = true;
  // Each p carries its pixel type as a compile-time constant, so p() can be a template argument.
  // The results are folded into ok, and one wrong size makes the static_assert below stop the
  // build.
  kgda::ForEachPixelType([&](auto p) { ok = ok && kNumBytes[p()] == int32_t(kgda::PixelTraits<p()>::kSize); });
  return ok;
}
static_assert(SizesAgree(), "element sizes must match the pixel traits");

// The position of a name is its pixel type: kgda_PixelTypeFromName returns the index it finds
// here, so a name moved or inserted out of order would map to another type.
const Ktxt_TChar *const kNames[KGDA_NUM_PIXEL_TYPES] = {
    KTXT_T("u1"),  KTXT_T("u2"),  KTXT_T("u4"),  KTXT_T("u8"),  KTXT_T("s8"),  KTXT_T("u16"),  KTXT_T("s16"),
    KTXT_T("u32"), KTXT_T("s32"), KTXT_T("f32"), KTXT_T("f64"), KTXT_T("c64"), KTXT_T("c128"), KTXT_T("string")};

const Ktxt_TChar *const kDisplayNames[KGDA_NUM_PIXEL_TYPES] = {
    KTXT_T("Unsigned 1 Bit"),  KTXT_T("Unsigned 2 Bit"),  KTXT_T("Unsigned 4 Bit"), KTXT_T("Unsigned 8 Bit"),
    KTXT_T("Signed 8 Bit"),    KTXT_T("Unsigned 16 Bit"), KTXT_T("Signed 16 Bit"),  KTXT_T("Unsigned 32 Bit"),
    KTXT_T("Signed 32 Bit"),   KTXT_T("Float 32 Bit"),    KTXT_T("Float 64 Bit"),   KTXT_T("Complex 64 Bit"),
    KTXT_T("Complex 128 Bit"), KTXT_T("String")};

// The integer types come first in the enum, so the two limit tables stop after nine entries. They
// may be indexed only with types up to s32; f32, the next type, already lies past their end.
constexpr int kNumIntegerTypes = 9;  // u1 to s32
constexpr double kIntegerMin[kNumIntegerTypes] = {0, 0, 0, 0, -128, 0, -32768, 0, -2147483648.0};
// Limits by nominal type, not by storage: u2 has 3 and u4 has 15 although both are stored in a
// byte. A double holds every 32-bit integer exactly, so none of these limits is rounded.
constexpr double kIntegerMax[kNumIntegerTypes] = {1, 3, 15, 255, 127, 65535, 32767, 4294967295.0, 2147483647.0};

// Neither index is checked here, so both types must have passed IsPixelType before the call.
Kgda_ConvertFunction Converter(Kgda_PixelType from, Kgda_PixelType to) {
  return kmsc_AddressOf_kgda_Convert()[from][to];
}

// ---- Creation ----

constexpr const Ktxt_TChar *kCreate = KTXT_T("kgda_BaseDataCreate");

// Fills the header fields of a shape (everything but data, derivedFlag and
// binFunction).
void Describe(Kgda_BaseData *b, int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype,
              Kgda_ObjectType objecttype, const Shape &shape) {
  // The datatype must already be a valid pixel type, since it indexes kNumBytes below, and shape
  // must come from ShapeOf for the same sizes and type.
  b->numrows = numrows;
  b->numcolumns = numcolumns;
  b->datatype = datatype;
  b->objecttype = objecttype;
  b->pitch = shape.pitch;
  b->numelements = shape.numelements;
  b->numbytes = kNumBytes[datatype];
}

// ---- Copy ----

constexpr const Ktxt_TChar *kCopy = KTXT_T("kgda_BaseDataCopy");

// The common body of kgda_BaseDataCopy and kgda_BaseDataCopyExt. It copies the part both arrays
// have in common, starting at element (0, 0), and converts it to the destination's type: a 3 x 5
// raster into a 4 x 2 raster copies 3 lines of 2 elements. Destination elements outside that part
// keep their values. Without a destination a new one is created, which the caller then owns; NULL
// is returned only on failure.
Kgda_BaseData *CopyOverlap(Kgda_BaseData *source, Kgda_BaseData *destination, bool lineByLine, int32_t *changed,
                           Kerr_ErrorReport **err) {
  Clear(err);
  // Cleared before the checks, so the caller finds 0 here after a failed call too.
  if (changed) *changed = 0;
  if (!source) {
    Fail(err, kCopy, 1, nullptr, KTXT_T("source BaseData is NULL !"));
    return nullptr;
  }
  // A line is a row in one storage order and a column in the other, so copying line by line
  // between a matrix and a raster would transpose the values.
  if (destination && destination->objecttype != source->objecttype) {
    Fail(err, kCopy, 2, nullptr, KTXT_T("the object type is not the same for input and output"));
    return nullptr;
  }
  // A new destination gets the source's type, which makes the conversion an identity copy.
  const Kgda_PixelType to = destination ? destination->datatype : source->datatype;
  const Kgda_ConvertFunction convert =
      IsPixelType(source->datatype) && IsPixelType(to) ? Converter(source->datatype, to) : nullptr;
  // Tested before a destination is created, so this failure has nothing to release.
  if (!convert) {
    Fail(err, kCopy, 4, nullptr, KTXT_T("no conversion between the pixel types"));
    return nullptr;
  }
  if (!destination) {
    Kerr_ErrorReport *cause = nullptr;
    destination =
        kgda_BaseDataCreate(source->numrows, source->numcolumns, source->datatype, source->objecttype, nullptr, &cause);
    if (!destination) {
      Fail(err, kCopy, 3, cause, KTXT_T("can't create the destination BaseData"));
      return nullptr;
    }
  }
  // Done ahead of the size test, so the function pointer is carried over even when no element is
  // copied.
  destination->binFunction = source->binFunction;

  int32_t lines, perLine;
  // A table counts as one run of numelements, whatever its rows and columns: 12 elements copied
  // into a table of 10 fill just those 10.
  if (source->objecttype == KGDA_TABLE_OBJECT) {
    lines = 1;
    perLine = std::min(source->numelements, destination->numelements);
  } else {
    lines = std::min(LineCount(source), LineCount(destination));
    perLine = std::min(LineLength(source), LineLength(destination));
  }
  // Arrays with no common part are not an error; the destination is returned with its elements
  // untouched.
  if (lines <= 0 || perLine <= 0) return destination;

  // One call for the whole overlap when both sides hold their lines back to
  // back with the same line length: then the overlap is one dense run.
  const bool dense = LineLength(source) == LineLength(destination) &&
                     source->pitch == LineLength(source) * source->numbytes &&
                     destination->pitch == LineLength(destination) * destination->numbytes;
  // A single line is one run whatever the pitches are. Otherwise both sides must be dense with
  // equal line lengths: 3 lines of 5 into 4 lines of 5 is one call for 15 elements. With a gap
  // after the lines, as in most windows, one call would run into elements outside the array.
  if (!lineByLine && (lines == 1 || dense)) {
    convert(source->dataStart, destination->dataStart, lines * perLine);
    return destination;
  }
  for (int32_t i = 0; i < lines; ++i) {
    unsigned char *from = source->objecttype == KGDA_TABLE_OBJECT ? source->dataStart : LineAt(source, i);
    unsigned char *into = source->objecttype == KGDA_TABLE_OBJECT ? destination->dataStart : LineAt(destination, i);
    if (changed && *from != *into) *changed = 1;
    convert(from, into, perLine);
  }
  return destination;
}

// ---- Set ----

constexpr const Ktxt_TChar *kSetBoth = KTXT_T("kgda_BaseDataSetBoth");

// Sets count elements from start, stepBytes apart, from values advancing
// valueStep elements per element, through the identity converters.
void SetRun(const Kgda_BaseData *b, const unsigned char *values, int32_t valueStep, unsigned char *start, int32_t count,
            std::ptrdiff_t stepBytes) {
  const Kgda_PixelType t = b->datatype;
  const std::ptrdiff_t n = b->numbytes;
  if (count <= 0) return;
  // Target and values are both contiguous, so one call of the plain converter does the whole run.
  if (stepBytes == n && valueStep == 1) {
    Converter(t, t)(values, start, count);
  } else if (stepBytes % n == 0 && stepBytes / n <= std::numeric_limits<int>::max()) {
    // The incremental converter counts its steps in elements, not bytes, so this branch needs a
    // byte step that is a whole multiple of the element size and fits an int. For the diagonal of
    // a 4 x 4 f32 array with pitch 16, the step of 20 bytes becomes 5 elements. A valueStep of 0
    // uses the same value for the whole run.
    kmsc_AddressOf_kgda_ConvertInc()[t][t](values, start, count, valueStep, static_cast<int>(stepBytes / n));
  } else {
    // The remaining steps cannot be given in whole elements, for instance 20 bytes between f64
    // elements, so each element is converted by a call of its own.
    for (int32_t i = 0; i < count; ++i)
      Converter(t, t)(values + std::ptrdiff_t{i} * valueStep * n, start + i * stepBytes, 1);
  }
}

// ---- Clip and statistics ----

// True when numlines lines of perLine elements from dataStart stay inside
// the array's own elements (a dense table may be walked as one line).
bool WithinArray(const Kgda_BaseData *b, int32_t numlines, int32_t perLine) {
  // Negative counts are refused, while an empty area is accepted before the array is looked at, so
  // it passes even for an array without data.
  if (numlines < 0 || perLine < 0) return false;
  if (numlines == 0 || perLine == 0) return true;
  const int64_t lines = LineCount(b), length = LineLength(b);
  if (lines <= 0 || length <= 0 || !b->dataStart) return false;
  // Both sums give the byte just past the last element, in 64 bits so that large counts cannot
  // overflow. For 3 lines of 4 bytes with pitch 4 the extent is 2 * 4 + 4 = 12: one line of 12
  // elements reaches 12 and passes, one of 13 does not.
  const int64_t reach = (int64_t(numlines) - 1) * b->pitch + int64_t(perLine) * b->numbytes;
  const int64_t extent = (lines - 1) * b->pitch + length * b->numbytes;
  return reach <= extent;
}

// T is the storage type, so u1, u2 and u4 are clipped as uint8_t: bounds of -3.5 and 300.7 become
// 0 and 255 for all of them. The area must have passed WithinArray.
template <typename T>
void ClipLines(const Kgda_BaseData *b, int32_t numlines, int32_t perLine, double low, double high) {
  // Integer bounds: limited to the storage range, then truncated toward zero;
  // float bounds: the nearest float.
  const T lo = kgda::ConvertValue<T, double, kgda::Rounding::Truncate>(low);
  const T hi = kgda::ConvertValue<T, double, kgda::Rounding::Truncate>(high);
  for (int32_t i = 0; i < numlines; ++i) {
    T *p = reinterpret_cast<T *>(LineAt(b, i));
    for (int32_t j = 0; j < perLine; ++j) {
      // Both comparisons are false for a NaN element, which therefore stays as it is.
      if (p[j] < lo) p[j] = lo;
      else if (p[j] > hi) p[j] = hi;
    }
  }
}

template <typename T>
void LinesMinMax(const Kgda_BaseData *b, int32_t numlines, int32_t perLine, double *minimum, double *maximum) {
  // Starting from the first element avoids artificial start values, but it means the area must
  // hold at least one element; kgda_BaseDataStats checks that before the call. Since comparisons
  // with NaN are false, a NaN in first place stays the result, and one further on is passed over.
  T lo = *reinterpret_cast<const T *>(b->dataStart), hi = lo;
  for (int32_t i = 0; i < numlines; ++i) {
    const T *p = reinterpret_cast<const T *>(LineAt(b, i));
    for (int32_t j = 0; j < perLine; ++j) {
      if (p[j] < lo) lo = p[j];
      if (p[j] > hi) hi = p[j];
    }
  }
  *minimum = static_cast<double>(lo);
  *maximum = static_cast<double>(hi);
}

// Calls f(T{}) with the storage type of a real or integer pixel type;
// false for complex, string and invalid types.
template <typename F>
bool WithRealStorage(Kgda_PixelType type, F &&f) {
  switch (type) {
    // The four smallest types share byte storage and so one instantiation. The value handed to f
    // is a dummy: callers use only its type, through decltype.
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: f(uint8_t{}); return true;
    case KGDA_TYPE_S8: f(int8_t{}); return true;
    case KGDA_TYPE_U16: f(uint16_t{}); return true;
    case KGDA_TYPE_S16: f(int16_t{}); return true;
    case KGDA_TYPE_U32: f(uint32_t{}); return true;
    case KGDA_TYPE_S32: f(int32_t{}); return true;
    case KGDA_TYPE_F32: f(float{}); return true;
    case KGDA_TYPE_F64: f(double{}); return true;
    default: return false;
  }
}

// ---- Print ----

void PrintElement(const Kgda_BaseData *b, const unsigned char *p) {
  switch (b->datatype) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: kfio_Fprintf(KFIO_STDOUT, KTXT_T("%d "), int(*p)); break;
    case KGDA_TYPE_S8: kfio_Fprintf(KFIO_STDOUT, KTXT_T("%d "), int(*reinterpret_cast<const int8_t *>(p))); break;
    case KGDA_TYPE_U16: kfio_Fprintf(KFIO_STDOUT, KTXT_T("%d "), int(*reinterpret_cast<const uint16_t *>(p))); break;
    case KGDA_TYPE_S16: kfio_Fprintf(KFIO_STDOUT, KTXT_T("%d "), int(*reinterpret_cast<const int16_t *>(p))); break;
    case KGDA_TYPE_U32:  // printed signed
    // With the signed conversion, the u32 value 4294967295 appears as -1.
    case KGDA_TYPE_S32: kfio_Fprintf(KFIO_STDOUT, KTXT_T("%d "), *reinterpret_cast<const int32_t *>(p)); break;
    case KGDA_TYPE_F32: kfio_Fprintf(KFIO_STDOUT, KTXT_T("%e "), double(*reinterpret_cast<const float *>(p))); break;
    case KGDA_TYPE_F64: kfio_Fprintf(KFIO_STDOUT, KTXT_T("%e "), *reinterpret_cast<const double *>(p)); break;
    case KGDA_TYPE_C64: {
      const auto *c = reinterpret_cast<const kgda::C64 *>(p);
      kfio_Fprintf(KFIO_STDOUT, KTXT_T("(%e, %e)"), double(c->re), double(c->im));
      break;
    }
    case KGDA_TYPE_C128: {
      const auto *c = reinterpret_cast<const kgda::C128 *>(p);
      kfio_Fprintf(KFIO_STDOUT, KTXT_T("(%e, %e)"), c->re, c->im);
      break;
    }
    case KGDA_TYPE_STRING: kfio_Fprintf(KFIO_STDOUT, KTXT_T("%s "), *reinterpret_cast<Ktxt_TChar *const *>(p)); break;
  }
}

// Frees the texts of a string block's elements first to end - 1.
void FreeTexts(unsigned char *block, int32_t first, int32_t end) {
  // The block is walked as a dense array of pointers, which fits a block its record owns but not a
  // window with a wider pitch. The block itself stays allocated for the caller to free.
  auto **texts = reinterpret_cast<Ktxt_TChar **>(block);
  for (int32_t i = first; i < end; ++i) {
    kmsc_HeapFree(texts[i]);
    texts[i] = nullptr;
  }
}

}  // namespace

extern "C" {

// ---- Pixel-type tables ----

const int32_t *kmsc_AddressOf_kgda_NumBitsPerPixel(void) { return kNumBits; }
// This and the other table functions hand out static storage: the pointer stays valid for the life
// of the program and must not be freed.
const int32_t *kmsc_AddressOf_kgda_NumBytesPerPixel(void) { return kNumBytes; }
const Ktxt_TChar *const *kmsc_AddressOf_kgda_PixelTypeName(void) { return kNames; }
const Ktxt_TChar *const *kmsc_AddressOf_kgda_PixelTypeDisplayName(void) { return kDisplayNames; }
// This table and the next have entries for the integer types only, so the caller must not index
// them with f32 or a later type.
const double *kmsc_AddressOf_kgda_IntegerMinValue(void) { return kIntegerMin; }
const double *kmsc_AddressOf_kgda_IntegerMaxValue(void) { return kIntegerMax; }

// A linear search whose index is the type itself. A null name and an unknown one both give -1,
// which is not a valid index into the tables, so the result has to be checked before it is used as
// one.
Kgda_PixelType kgda_PixelTypeFromName(const Ktxt_TChar *name) {
  if (!name) return static_cast<Kgda_PixelType>(-1);
  for (int t = 0; t < KGDA_NUM_PIXEL_TYPES; ++t)
    if (kstr_Eqic(name, kNames[t])) return static_cast<Kgda_PixelType>(t);
  return static_cast<Kgda_PixelType>(-1);
}

const Ktxt_TChar *kgda_PixelNameFromType(Kgda_PixelType type) { return IsPixelType(type) ? kNames[type] : nullptr; }

// An invalid type gives 0, so check the result before dividing by it.
int32_t kgda_NumBytePerPixelFromType(Kgda_PixelType type) { return IsPixelType(type) ? kNumBytes[type] : 0; }

// ---- Creation and shape ----

Kgda_BaseData *kgda_BaseDataCreate(int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype,
                                   Kgda_ObjectType objecttype, void *data, Kerr_ErrorReport **err) {
  // Everything is validated before the first allocation, so the early failures have nothing to
  // undo.
  Clear(err);
  if (!IsPixelType(datatype)) {
    Fail(err, kCreate, 3, nullptr, KTXT_T("incoming datatype is not a valid KGDA datatype"));
    return nullptr;
  }
  if (numrows < 0 || numcolumns < 0) {
    Fail(err, kCreate, 4, nullptr, KTXT_T("Bad nRows or nColumns"));
    return nullptr;
  }
  Shape shape;
  // ShapeOf supplies the pitch, the element count and the block size. The pitch holds for a
  // caller's own data as well, so that data must be laid out accordingly.
  if (!ShapeOf(numrows, numcolumns, kNumBytes[datatype], objecttype, &shape)) {
    Fail(err, kCreate, 5, nullptr, KTXT_T("Array too large"));
    return nullptr;
  }
  auto *b = static_cast<Kgda_BaseData *>(kmsc_HeapMalloc(sizeof(Kgda_BaseData)));
  if (!b) {
    Fail(err, kCreate, 1, nullptr, KTXT_T("calloc could not allocate space for Kgda_BaseData structure"));
    return nullptr;
  }
  Describe(b, numrows, numcolumns, datatype, objecttype, shape);
  if (data) {
    // The caller's memory is borrowed, not copied. With derivedFlag 1 the release functions leave
    // it alone, so it must outlive the record and be freed by its owner.
    b->data = static_cast<unsigned char *>(data);
    b->derivedFlag = 1;
  } else {
    b->data = static_cast<unsigned char *>(kmsc_HeapMalloc(shape.blockBytes));  // NULL for 0 bytes
    // A shape of 0 bytes ends here as well, so an empty array cannot be created without passing
    // data.
    if (!b->data) {
      // The header already exists at this point and would leak if only the error were reported.
      kmsc_HeapFree(b);
      Fail(err, kCreate, 2, nullptr, KTXT_T("calloc could not allocate space for Kgda_BaseData data"));
      return nullptr;
    }
    b->derivedFlag = 0;
  }
  b->dataStart = b->data;
  b->binFunction = nullptr;
  return b;
}

// Gives an existing derived record a new shape and, if data is passed, new memory; with no record
// it creates one. The result differs by failure: bad sizes return the record itself, while the
// later checks return NULL although the record still exists. Callers should keep their own pointer
// and look at err rather than at the result.
Kgda_BaseData *kgda_BaseDataReCreate(Kgda_BaseData *record, int32_t numrows, int32_t numcolumns,
                                     Kgda_PixelType datatype, Kgda_ObjectType objecttype, void *data,
                                     Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_BaseDataReCreate");
  Clear(err);
  if (numrows < 1 || numcolumns < 1) {
    Fail(err, kName, 1000, nullptr, KTXT_T("Bad nRows or nColumns"));
    return record;
  }
  if (!record) {
    Kerr_ErrorReport *cause = nullptr;
    Kgda_BaseData *created = kgda_BaseDataCreate(numrows, numcolumns, datatype, objecttype, data, &cause);
    if (!created) Fail(err, kName, 1017, cause, KTXT_T("kgda_BaseDataCreate failed"));
    return created;
  }
  // A record that owns its block is refused, because pointing it at other memory would lose that
  // block.
  if (record->derivedFlag == 0) {
    Fail(err, kName, 1007, nullptr, KTXT_T("srcBaseData must be derived"));
    return nullptr;
  }
  if (!IsPixelType(datatype)) {
    Fail(err, kName, 1001, nullptr, KTXT_T("incoming datatype is not a valid KGDA datatype"));
    return nullptr;
  }
  Shape shape;
  if (!ShapeOf(numrows, numcolumns, kNumBytes[datatype], objecttype, &shape)) {
    Fail(err, kName, 1002, nullptr, KTXT_T("Array too large"));
    return nullptr;
  }
  // No field is written before this point, so a failed call leaves the record as it was.
  Describe(record, numrows, numcolumns, datatype, objecttype, shape);
  // Without data the record keeps its old memory and only the description changes; the caller must
  // make sure that this memory is large enough for the new shape.
  if (data) {
    record->data = static_cast<unsigned char *>(data);
    record->dataStart = record->data;
  }
  record->derivedFlag = 1;
  return record;
}

// Makes a window: a record whose elements are those of the source, so writing through one shows in
// the other. The source's block must outlive it. A NULL window allocates a new header, and a given
// one is reused. Failures return the window as it was passed, which is NULL when none was given.
Kgda_BaseData *kgda_BaseDataReDerive(Kgda_BaseData *source, Kgda_BaseData *window, int32_t rowOffset,
                                     int32_t columnOffset, int32_t numrows, int32_t numcolumns,
                                     Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_BaseDataReDerive");
  Clear(err);
  if (!source) {
    Fail(err, kName, 1137, nullptr, KTXT_T("Null srcBaseData"));
    return window;
  }
  if (numrows < 1 || numcolumns < 1) {
    Fail(err, kName, 1139, nullptr, KTXT_T("Bad nRows or nColumns"));
    return window;
  }
  if (rowOffset < 0 || columnOffset < 0) {
    Fail(err, kName, 1141, nullptr, KTXT_T("Bad rOffset or cOffset"));
    return window;
  }
  // Added in 64 bits, since an offset near 2147483647 plus a count would overflow 32 bits and
  // could slip through the test.
  if (int64_t(rowOffset) + numrows > source->numrows || int64_t(columnOffset) + numcolumns > source->numcolumns) {
    Fail(err, kName, 1144, nullptr, KTXT_T("srcBaseData is too small"));
    return window;
  }
  // Re-describing a record that owns a block would lose the block.
  if (window && window->derivedFlag == 0) {
    Fail(err, kName, 1145, nullptr, KTXT_T("window must be derived"));
    return window;
  }
  Kgda_BaseData *view = window ? window : static_cast<Kgda_BaseData *>(kmsc_HeapMalloc(sizeof(Kgda_BaseData)));
  if (!view) {
    Fail(err, kName, 1152, nullptr, KTXT_T("No memory"));
    return window;
  }
  // For f32 elements with a pitch of 40, the window at row 2, column 3 starts at 2 * 40 + 3 * 4 =
  // 92 bytes in a raster and at 3 * 40 + 2 * 4 = 128 in a matrix.
  const std::ptrdiff_t offset =
      source->objecttype == KGDA_MATRIX_OBJECT
          ? std::ptrdiff_t(columnOffset) * source->pitch + std::ptrdiff_t(rowOffset) * source->numbytes
          : std::ptrdiff_t(rowOffset) * source->pitch + std::ptrdiff_t(columnOffset) * source->numbytes;
  view->numrows = numrows;
  view->numcolumns = numcolumns;
  view->datatype = source->datatype;
  view->objecttype = source->objecttype;
  view->numbytes = source->numbytes;
  // The source's pitch makes each step skip the elements outside the window. A window narrower
  // than its source is therefore not dense and cannot be treated as one run.
  view->pitch = source->pitch;
  view->binFunction = source->binFunction;
  view->derivedFlag = 1;
  view->numelements = numrows * numcolumns;  // within the source's count
  // The offset counts from the source's own start, so a window of a window needs offsets relative
  // to the inner one only.
  view->data = source->data + offset;
  view->dataStart = view->data;
  return view;
}

Kgda_BaseData *kgda_BaseDataDerived(Kgda_BaseData *source, int32_t rowOffset, int32_t columnOffset, int32_t numrows,
                                    int32_t numcolumns, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *cause = nullptr;
  Kgda_BaseData *view = kgda_BaseDataReDerive(source, nullptr, rowOffset, columnOffset, numrows, numcolumns, &cause);
  // With no window passed in, NULL is the sure sign of failure here.
  if (!view) Fail(err, KTXT_T("kgda_BaseDataDerived"), 1094, cause, KTXT_T("kgda_BaseDataReDerive failed"));
  return view;
}

// Changes the size of an array that owns its block and keeps the values common to both shapes.
// Because the block may move, windows derived from the record must not be used afterwards.
void kgda_BaseDataReallocate(Kgda_BaseData *record, int32_t numrows, int32_t numcolumns, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_BaseDataReallocate");
  Clear(err);
  if (!record) return Fail(err, kName, 1, nullptr, KTXT_T("source BaseData is NULL !"));
  if (numrows < 0 || numcolumns < 0) return Fail(err, kName, 5, nullptr, KTXT_T("Bad nRows or nColumns"));
  if (record->derivedFlag != 0 || !IsPixelType(record->datatype))
    return Fail(err, kName, 6, nullptr, KTXT_T("BaseData does not own its data"));

  const Kgda_ObjectType type = record->objecttype;
  // In place works when only whole lines are added or dropped at the end. A raster going from 10 x
  // 4 to 20 x 4 keeps every position, but going to 10 x 8 moves element (1, 0) from index 4 to
  // index 8, which needs a new block and a copy.
  const bool inPlace = type == KGDA_TABLE_OBJECT || (type == KGDA_RASTER_OBJECT && numcolumns == record->numcolumns) ||
                       (type == KGDA_MATRIX_OBJECT && numrows == record->numrows);
  if (inPlace) {
    // The values keep their places: the line length does not change.
    Shape shape;
    std::size_t bytes;
    // A new size of 0 bytes is refused too, so a record cannot be emptied through this path.
    if (!ShapeOf(numrows, numcolumns, record->numbytes, type, &shape) ||
        !MulSize(std::size_t(shape.numelements), std::size_t(record->numbytes), &bytes) || bytes == 0)
      return Fail(err, kName, 2, nullptr, KTXT_T("No space left!"));
    unsigned char *block;
    if (record->datatype == KGDA_TYPE_STRING && shape.numelements < record->numelements) {
      // A shrinking string block: the dropped elements' texts are freed only
      // once the smaller block exists, so a failure loses nothing.
      block = static_cast<unsigned char *>(kmsc_HeapMalloc(bytes));
      if (!block) return Fail(err, kName, 2, nullptr, KTXT_T("No space left!"));
      // This moves the pointers, not the texts: the kept texts now belong to the new block, and
      // only those past the new count are freed from the old one.
      std::memcpy(block, record->data, bytes);
      FreeTexts(record->data, shape.numelements, record->numelements);
      kmsc_HeapFree(record->data);
    } else {
      block = static_cast<unsigned char *>(kmsc_HeapRealloc(record->data, bytes));
      if (!block) return Fail(err, kName, 2, nullptr, KTXT_T("No space left!"));
    }
    // The fields change only once the block exists, so after a failure the record still describes
    // its old one.
    record->numrows = numrows;
    record->numcolumns = numcolumns;
    record->numelements = shape.numelements;
    record->pitch = shape.pitch;
    record->data = record->dataStart = block;
    return;
  }
  Kerr_ErrorReport *cause = nullptr;
  Kgda_BaseData *fresh = kgda_BaseDataCreate(numrows, numcolumns, record->datatype, type, nullptr, &cause);
  if (!fresh) return Fail(err, kName, 3, cause, KTXT_T("No space left!"));
  // String elements are copied as texts of their own, so the old array can be released below
  // without harming the new one.
  if (!kgda_BaseDataCopy(record, fresh, &cause)) {
    kgda_BaseDataDelete(fresh, nullptr);
    return Fail(err, kName, 4, cause, nullptr);
  }
  // The old contents go only after the copy has succeeded; up to here a failure leaves the record
  // intact.
  kgda_BaseDataDeleteContents(record, nullptr);
  record->numrows = fresh->numrows;
  record->numcolumns = fresh->numcolumns;
  record->numelements = fresh->numelements;
  record->pitch = fresh->pitch;
  record->data = record->dataStart = fresh->data;
  // Only the header is freed, because the record has just taken over its block.
  // kgda_BaseDataDelete would free that block as well.
  kmsc_HeapFree(fresh);
}

// ---- Copy, set and inspect ----

Kgda_BaseData *kgda_BaseDataCopy(Kgda_BaseData *source, Kgda_BaseData *destination, Kerr_ErrorReport **err) {
  return CopyOverlap(source, destination, false, nullptr, err);
}

Kgda_BaseData *kgda_BaseDataCopyExt(Kgda_BaseData *source, Kgda_BaseData *destination, int32_t *changed,
                                    Kerr_ErrorReport **err) {
  // Asks for the line loop, because the single-call path does not touch *changed.
  return CopyOverlap(source, destination, true, changed, err);
}

// The mode selects the target: 0 the whole array, 1 the diagonal, 2 the row and 3 the column given
// by index, which modes 0 and 1 ignore. The values must already be of the record's own type. The
// stride is the distance between successive values in elements, and 0 uses the first value
// throughout.
void kgda_BaseDataSetBoth(Kgda_BaseData *record, const void *values, int32_t mode, int32_t index, int32_t stride,
                          Kerr_ErrorReport **err) {
  Clear(err);
  if (!record || !values || !IsPixelType(record->datatype) || mode < 0 || mode > 3)
    return Fail(err, kSetBoth, 1, nullptr, nullptr);
  const bool matrix = record->objecttype == KGDA_MATRIX_OBJECT;
  const auto *from = static_cast<const unsigned char *>(values);
  // A string element takes the next text whatever the stride.
  const int32_t step = record->datatype == KGDA_TYPE_STRING ? 1 : stride;
  const std::ptrdiff_t n = record->numbytes, pitch = record->pitch;
  switch (mode) {
    case 0: {
      const int32_t lines = LineCount(record), perLine = LineLength(record);
      if (lines <= 0 || perLine <= 0) return;
      if (step == 0) {
        // One value: fill the first line, then copy it into the others.
        kmsc_AddressOf_kgda_Fill()[record->datatype](LineAt(record, 0), from, perLine);
        for (int32_t i = 1; i < lines; ++i)
          Converter(record->datatype, record->datatype)(LineAt(record, 0), LineAt(record, i), perLine);
        return;
      }
      for (int32_t i = 0; i < lines; ++i)
        SetRun(record, from + std::ptrdiff_t(i) * perLine * step * n, step, LineAt(record, i), perLine, n);
      return;
    }
    case 1:
      if (record->numrows != record->numcolumns) return Fail(err, kSetBoth, 1, nullptr, nullptr);
      // One pitch plus one element leads to the next diagonal element in either storage order.
      return SetRun(record, from, step, record->dataStart, record->numrows, pitch + n);
    case 2:
      if (index < 0 || index >= record->numrows) return Fail(err, kSetBoth, 1, nullptr, nullptr);
      // A raster's row is contiguous, whereas a matrix's row has one element in each line. In an
      // f64 matrix with pitch 32, row 2 starts at byte 16 and advances 32 bytes per element.
      return SetRun(record, from, step, record->dataStart + index * (matrix ? n : pitch), record->numcolumns,
                    matrix ? pitch : n);
    default:
      if (index < 0 || index >= record->numcolumns) return Fail(err, kSetBoth, 1, nullptr, nullptr);
      // The mirror image of the row case: here the matrix has the contiguous run and the raster
      // steps by its pitch.
      return SetRun(record, from, step, record->dataStart + index * (matrix ? pitch : n), record->numrows,
                    matrix ? n : pitch);
  }
}

void kgda_BaseDataSet(Kgda_BaseData *record, const void *values, int32_t mode, int32_t index, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *cause = nullptr;
  // A stride of 1 means tightly packed values, as many as the chosen target has elements.
  kgda_BaseDataSetBoth(record, values, mode, index, 1, &cause);
  if (cause) Fail(err, KTXT_T("kgda_BaseDataSet"), 1, cause, nullptr);
}

void kgda_BaseDataSetScalar(Kgda_BaseData *record, double value, int32_t mode, int32_t index, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_BaseDataSetScalar");
  Clear(err);
  // No converter makes a text of a number.
  if (record && record->datatype == KGDA_TYPE_STRING) return Fail(err, kName, 1, nullptr, nullptr);
  // Large enough for the widest element, a c128 of 16 bytes, and aligned for it.
  alignas(16) unsigned char element[16] = {};
  // The number is converted once, and the stride of 0 below then repeats it. A missing record or
  // an invalid type skips the conversion and is reported by kgda_BaseDataSetBoth.
  if (record && IsPixelType(record->datatype)) Converter(KGDA_TYPE_F64, record->datatype)(&value, element, 1);
  Kerr_ErrorReport *cause = nullptr;
  kgda_BaseDataSetBoth(record, element, mode, index, 0, &cause);
  if (cause) Fail(err, kName, 1, cause, nullptr);
}

// There is no error output: a null record, an area beyond the array, and complex or string
// elements all leave the data unchanged.
void kgda_BaseDataClip(Kgda_BaseData *record, int32_t numlines, int32_t perLine, double low, double high) {
  if (!record || !WithinArray(record, numlines, perLine)) return;
  WithRealStorage(record->datatype, [&](auto t) { ClipLines<decltype(t)>(record, numlines, perLine, low, high); });
}

void kgda_BaseDataStats(Kgda_BaseData *record, int32_t perLine, int32_t numlines, double *minimum, double *maximum) {
  // NaN remains the answer when nothing can be measured: no record, an empty or oversized area, or
  // a type without an order. Note that perLine comes before numlines here, the reverse of
  // kgda_BaseDataClip.
  double lo = std::numeric_limits<double>::quiet_NaN(), hi = lo;
  if (record && numlines > 0 && perLine > 0 && WithinArray(record, numlines, perLine))
    WithRealStorage(record->datatype, [&](auto t) { LinesMinMax<decltype(t)>(record, numlines, perLine, &lo, &hi); });
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
}

void kgda_BaseDataPrint(Kgda_BaseData *record, Kerr_ErrorReport **err) {
  Clear(err);
  if (!record) return;
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("            ==============  BaseData ===============\n\n"));
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("     numelements = %ld  \n"), record->numelements);
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("     numrows     = %ld  \n"), record->numrows);
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("     numcolumns  = %ld  \n"), record->numcolumns);
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("     numbytes    = %ld  \n"), record->numbytes);
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("     datatype    = %d  \n"), int(record->datatype));
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("     objecttype  = %d  \n"), int(record->objecttype));
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("     derivedFlag  = %d  \n\n"), int(record->derivedFlag));
  if (IsPixelType(record->datatype) && record->dataStart) {
    // One output line per storage line, so a matrix appears with its columns written across.
    for (int32_t i = 0; i < LineCount(record); ++i) {
      const unsigned char *line = LineAt(record, i);
      for (int32_t j = 0; j < LineLength(record); ++j)
        PrintElement(record, line + std::ptrdiff_t(j) * record->numbytes);
      kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
    }
  }
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
}

// Combines two masks element by element into out, writing 0 or 1. The arrays may be larger than
// the given area, and the rest of out is not touched. Their pixel type is not checked, so the
// caller must pass types stored in one byte. The column count comes before the row count.
void kgda_MaskOperation(Kgda_BaseData *out, Kgda_BaseData *first, Kgda_BaseData *second, int32_t numcolumns,
                        int32_t numrows, int32_t operation, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kaoi_MaskOperation");
  Clear(err);
  for (const Kgda_BaseData *m : {out, first, second}) {
    if (!m || m->numrows < numrows || m->numcolumns < numcolumns)
      return Fail(err, kName, 1, nullptr, KTXT_T("Mask sizes (input or output) are too small !"));
  }
  if (operation < 0 || operation > 2) return Fail(err, kName, 2, nullptr, KTXT_T("No such operation!"));
  // Element (row, column) by the array's own storage order (a byte each).
  auto at = [](const Kgda_BaseData *m, int32_t r, int32_t c) {
    return m->objecttype == KGDA_MATRIX_OBJECT ? m->dataStart + std::ptrdiff_t(c) * m->pitch + r
                                               : m->dataStart + std::ptrdiff_t(r) * m->pitch + c;
  };
  for (int32_t r = 0; r < numrows; ++r) {
    for (int32_t c = 0; c < numcolumns; ++c) {
      // Both inputs are read before the result is written, so out may be the same record as either
      // of them.
      const unsigned a = *at(first, r, c), b = *at(second, r, c);
      unsigned char v;
      // Operations 0 and 1 take any nonzero value as set, while operation 2 accepts only the exact
      // pair 0 and 1: for 255 and 0, operation 0 gives 1 and operation 2 gives 0.
      if (operation == 0) v = (a || b) ? 1 : 0;
      else if (operation == 1) v = (a && b) ? 1 : 0;
      else v = ((a == 0 && b == 1) || (a == 1 && b == 0)) ? 1 : 0;
      *at(out, r, c) = v;
    }
  }
}

// ---- Release ----

void kgda_BaseDataDeleteContents(Kgda_BaseData *record, Kerr_ErrorReport **err) {
  Clear(err);
  // For a window this does nothing, since its memory belongs to another owner.
  if (!record || record->derivedFlag != 0 || !record->data) return;
  // An owned block is dense: its texts are its first numelements pointers.
  if (record->datatype == KGDA_TYPE_STRING) FreeTexts(record->data, 0, record->numelements);
  kmsc_HeapFree(record->data);
  // Clearing the pointers makes a second call do nothing. The sizes in the header stay, so the
  // record must not be read as an array until it gets a new block.
  record->data = record->dataStart = nullptr;
}

void kgda_BaseDataDelete(Kgda_BaseData *record, Kerr_ErrorReport **err) {
  Clear(err);
  if (!record) return;
  // Frees the block only if the record owns it, so deleting a window leaves its source intact.
  // Deleting the source, however, leaves its windows pointing at freed memory.
  kgda_BaseDataDeleteContents(record, nullptr);
  kmsc_HeapFree(record);
}

}  // extern "C"
