// The argument checks of the operators and kgda_CheckInitialCheck, the
// table that names the check of every operator code and object type.
//
// Every check walks the destination layers (none: it passes). For
// destination layer i it takes from argument stack j its only layer when it
// has one, else its layer i, and applies its rule to the destination layer D
// and the argument layers A0, A1, ...; the first failure ends the check.
// "Size" is numrows and numcolumns; argument layers of scalar objects stand
// for one value and their size is not compared, except where a rule reads
// their rows or columns (conversion, the matrix operators).
//
// Numbers and messages (the report source is the check's own name, except
// two: kgda_BinaryOpCheck reports its number 1 under "kgda_BinaryCheck", and
// kgda_SingleOpCheck reports everything under "kgda_SingleCtofOpCheck"):
//   1 the number of arguments is wrong,
//   2 the object types of destination and arguments do not match,
//   3 a pixel type does not match the operator's rule,
//   4 a size does not match,
//   5 the working list of argument layers cannot be allocated, or a layer
//     the check must read is missing (a NULL stack or layer, or an argument
//     stack with fewer layers than the destination layer it must supply).
#include "kgda_dispatch_internal.h"
#include "kgda_internal.h"
#include "kgda_operator.h"

using namespace kgda_internal;

namespace {

constexpr const Ktxt_TChar *kWrongCount = KTXT_T("The source data contains less than two stacks");
constexpr const Ktxt_TChar *kObjectMismatch =
    KTXT_T("The object type is not matched between the input and output data");
constexpr const Ktxt_TChar *kTypeMismatch = KTXT_T("The data type is not matched between the input and output data");
constexpr const Ktxt_TChar *kSizeMismatch = KTXT_T("The data size is not matched between the input and output data");
constexpr const Ktxt_TChar *kNoSource = KTXT_T("The sourcedata does not exit");

enum Failure : int32_t { kOk = 0, kCount = 1, kObject = 2, kType = 3, kSize = 4, kMissing = 5 };

const Ktxt_TChar *MessageOf(int32_t number) {
  switch (number) {
    case kCount: return kWrongCount;
    case kObject: return kObjectMismatch;
    case kType: return kTypeMismatch;
    case kSize: return kSizeMismatch;
    default: return kNoSource;
  }
}

// How many argument stacks a check wants: at least, or exactly, n.
struct Arity {
  int32_t count;
  bool exact;
};

bool SameSize(const Kgda_BaseData *a, const Kgda_BaseData *b) {
  return a->numrows == b->numrows && a->numcolumns == b->numcolumns;
}
bool IsComplex(Kgda_PixelType t) { return t == KGDA_TYPE_C64 || t == KGDA_TYPE_C128; }
bool IsReal(Kgda_PixelType t) { return t == KGDA_TYPE_F32 || t == KGDA_TYPE_F64; }

// D's object type equals A0's or A1's.
bool ObjectMatches(const Kgda_BaseData *d, Kgda_BaseData *const *a) {
  return d->objecttype == a[0]->objecttype || d->objecttype == a[1]->objecttype;
}
// Every non-scalar argument of a[0 .. n-1] has D's size.
bool SizesMatch(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t n) {
  for (int32_t j = 0; j < n; ++j)
    if (a[j]->objecttype != KGDA_SCALAR_OBJECT && !SameSize(a[j], d)) return false;
  return true;
}

// The rule of one check for destination layer d, argument layers a[0 ..
// count-1] and the destination stack; returns kOk or the failure number.
using Rule = int32_t (*)(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t count,
                         const Kgda_BaseDataStack *destination);

// Runs rule over every destination layer. The report goes out under
// function, number 1 under countFunction.
Kerr_ErrorReport *RunCheck(const Ktxt_TChar *function, const Ktxt_TChar *countFunction, Arity arity, Rule rule,
                           Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                           Kerr_ErrorReport **err) {
  Clear(err);
  auto fail = [&](int32_t number) -> Kerr_ErrorReport * {
    Fail(err, number == kCount ? countFunction : function, number, nullptr, MessageOf(number));
    return err ? *err : nullptr;
  };
  if (!destination || !arguments) return fail(kMissing);
  // Without destination layers there is nothing to compare: the check passes.
  if (destination->numlayers <= 0) return nullptr;
  const int32_t count = arguments->count;
  if (count < 0 || count < arity.count || (arity.exact && count != arity.count)) return fail(kCount);
  if (count > 0 && !arguments->stacks) return fail(kMissing);
  // The working list of the argument layers of one destination layer.
  Kgda_BaseData **layers = nullptr;
  if (count > 0) {
    layers = static_cast<Kgda_BaseData **>(kmsc_HeapMalloc(sizeof(Kgda_BaseData *) * std::size_t(count)));
    if (!layers) return fail(kMissing);
  }
  int32_t failure = kOk;
  for (int32_t i = 0; i < destination->numlayers && failure == kOk; ++i) {
    const Kgda_BaseData *d = destination->layers ? destination->layers[i] : nullptr;
    if (!d) failure = kMissing;
    for (int32_t j = 0; j < count && failure == kOk; ++j) {
      const Kgda_BaseDataStack *stack = arguments->stacks[j];
      if (!stack || !stack->layers || stack->numlayers < 1) {
        failure = kMissing;
      } else if (stack->numlayers == 1) {
        layers[j] = stack->layers[0];
      } else if (i < stack->numlayers) {
        layers[j] = stack->layers[i];
      } else {
        failure = kSize;  // too few layers for this destination layer
      }
      if (failure == kOk && !layers[j]) failure = kMissing;
    }
    if (failure == kOk) failure = rule(d, layers, count, destination);
  }
  kmsc_HeapFree(layers);
  return failure == kOk ? nullptr : fail(failure);
}

// ---- The rules ----

int32_t BinaryRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t count, const Kgda_BaseDataStack *) {
  if (!ObjectMatches(d, a)) return kObject;
  for (int32_t j = 0; j < count; ++j)
    if (a[j]->datatype != d->datatype) return kType;
  return SizesMatch(d, a, count) ? kOk : kSize;
}

int32_t TwoItofRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t count, const Kgda_BaseDataStack *) {
  if (!ObjectMatches(d, a)) return kObject;
  const Kgda_PixelType wanted = IsComplex(a[0]->datatype) ? KGDA_TYPE_C128 : KGDA_TYPE_F64;
  if (d->datatype != wanted || a[1]->datatype != a[0]->datatype) return kType;
  return SizesMatch(d, a, count) ? kOk : kSize;
}

int32_t TwoFtoiRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t count, const Kgda_BaseDataStack *) {
  if (!ObjectMatches(d, a)) return kObject;
  const Kgda_PixelType wanted = IsReal(a[0]->datatype) ? KGDA_TYPE_S32 : a[0]->datatype;
  if (d->datatype != wanted || a[1]->datatype != a[0]->datatype) return kType;
  return SizesMatch(d, a, count) ? kOk : kSize;
}

int32_t BinaryLogicRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t count, const Kgda_BaseDataStack *) {
  if (!ObjectMatches(d, a)) return kObject;
  if (d->datatype != KGDA_TYPE_U8 || a[1]->datatype != a[0]->datatype) return kType;
  return SizesMatch(d, a, count) ? kOk : kSize;
}

// Object types and A0 to A2 are not compared.
int32_t ThrICtofRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t, const Kgda_BaseDataStack *) {
  if (d->datatype != KGDA_TYPE_F64 || a[4]->datatype != a[3]->datatype || a[5]->datatype != a[3]->datatype)
    return kType;
  return SizesMatch(d, a + 3, 3) ? kOk : kSize;
}

int32_t SingleRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t, const Kgda_BaseDataStack *) {
  if (a[0]->datatype != d->datatype) return kType;
  return SizesMatch(d, a, 1) ? kOk : kSize;
}

int32_t SingleCtofRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t, const Kgda_BaseDataStack *) {
  const Kgda_PixelType wanted = IsComplex(a[0]->datatype) ? KGDA_TYPE_F64 : a[0]->datatype;
  if (d->datatype != wanted) return kType;
  return SizesMatch(d, a, 1) ? kOk : kSize;
}

int32_t SingleItofRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t, const Kgda_BaseDataStack *) {
  const Kgda_PixelType wanted = IsComplex(a[0]->datatype) ? KGDA_TYPE_C128 : KGDA_TYPE_F64;
  if (d->datatype != wanted) return kType;
  return SizesMatch(d, a, 1) ? kOk : kSize;
}

int32_t SingleLogicRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t, const Kgda_BaseDataStack *) {
  if (d->datatype != KGDA_TYPE_U8) return kType;
  return SizesMatch(d, a, 1) ? kOk : kSize;
}

int32_t SingleFtoiRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t, const Kgda_BaseDataStack *) {
  const Kgda_PixelType wanted = IsReal(a[0]->datatype) ? KGDA_TYPE_S32 : a[0]->datatype;
  if (d->datatype != wanted) return kType;
  return SizesMatch(d, a, 1) ? kOk : kSize;
}

// Pixel types are not compared; D must hold A0.
int32_t ConvertRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t, const Kgda_BaseDataStack *) {
  return d->numrows >= a[0]->numrows && d->numcolumns >= a[0]->numcolumns ? kOk : kSize;
}

int32_t FillRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t, const Kgda_BaseDataStack *) {
  return a[0]->datatype == d->datatype ? kOk : kType;
}

int32_t MatrixMulRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t, const Kgda_BaseDataStack *) {
  if (a[0]->datatype != d->datatype || a[1]->datatype != d->datatype) return kType;
  const bool fits =
      d->numrows == a[0]->numrows && d->numcolumns == a[1]->numcolumns && a[0]->numcolumns == a[1]->numrows;
  return fits ? kOk : kSize;
}

int32_t MatrixTrRasterRule(const Kgda_BaseData *d, Kgda_BaseData *const *a, int32_t,
                           const Kgda_BaseDataStack *destination) {
  if (a[0]->datatype != d->datatype || a[1]->datatype != d->datatype) return kType;
  return SameSize(d, a[1]) && a[0]->numcolumns == destination->numlayers ? kOk : kSize;
}

// ---- The checks (kernel calling form) ----

#define KGDA_CHECK_(name, source, countSource, arity, rule)                                         \
  Kerr_ErrorReport *name(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,       \
                         Kerr_ErrorReport **err) {                                                  \
    return RunCheck(KTXT_T(source), KTXT_T(countSource), arity, rule, destination, arguments, err); \
  }

KGDA_CHECK_(kgda_BinaryOpCheck, "kgda_BinaryOpCheck", "kgda_BinaryCheck", (Arity{2, false}), BinaryRule)
KGDA_CHECK_(kgda_TwoItofOpCheck, "kgda_TwoItofOpCheck", "kgda_TwoItofOpCheck", (Arity{2, true}), TwoItofRule)
KGDA_CHECK_(kgda_TwoFtoiOpCheck, "kgda_TwoFtoiOpCheck", "kgda_TwoFtoiOpCheck", (Arity{2, true}), TwoFtoiRule)
KGDA_CHECK_(kgda_BinaryLogicOpCheck, "kgda_BinaryLogicOpCheck", "kgda_BinaryLogicOpCheck", (Arity{2, true}),
            BinaryLogicRule)
KGDA_CHECK_(kgda_ThrICtofOpCheck, "kgda_ThrICtofOpCheck", "kgda_ThrICtofOpCheck", (Arity{6, true}), ThrICtofRule)
KGDA_CHECK_(kgda_SingleOpCheck, "kgda_SingleCtofOpCheck", "kgda_SingleCtofOpCheck", (Arity{1, false}), SingleRule)
KGDA_CHECK_(kgda_SingleCtofOpCheck, "kgda_SingleCtofOpCheck", "kgda_SingleCtofOpCheck", (Arity{1, false}),
            SingleCtofRule)
KGDA_CHECK_(kgda_SingleItofOpCheck, "kgda_SingleItofOpCheck", "kgda_SingleItofOpCheck", (Arity{1, false}),
            SingleItofRule)
KGDA_CHECK_(kgda_SingleLogicOpCheck, "kgda_SingleLogicOpCheck", "kgda_SingleLogicOpCheck", (Arity{1, false}),
            SingleLogicRule)
KGDA_CHECK_(kgda_SingleFtoiOpCheck, "kgda_SingleFtoiOpCheck", "kgda_SingleFtoiOpCheck", (Arity{1, false}),
            SingleFtoiRule)
KGDA_CHECK_(kgda_ConvertOpCheck, "kgda_ConvertOpCheck", "kgda_ConvertOpCheck", (Arity{1, false}), ConvertRule)
KGDA_CHECK_(kgda_FillOpCheck, "kgda_FillOpCheck", "kgda_FillOpCheck", (Arity{1, false}), FillRule)
KGDA_CHECK_(kgda_MatrixMulOpCheck, "kgda_MatrixMulOpCheck", "kgda_MatrixMulOpCheck", (Arity{2, true}), MatrixMulRule)
KGDA_CHECK_(MatrixTrRasterOpCheck, "MatrixTrRasterOpCheck", "MatrixTrRasterOpCheck", (Arity{2, true}),
            MatrixTrRasterRule)
#undef KGDA_CHECK_

// Clears the slot and accepts everything.
Kerr_ErrorReport *kgda_NoCheck(Kgda_BaseDataStack *, Kgda_BaseDataStackArray *, Kerr_ErrorReport **err) {
  Clear(err);
  return nullptr;
}

// ---- kgda_CheckInitialCheck ----

// A row of four entries: the same check for every object type...
#define KGDA_CHECK_ROW_(row, check)                         \
  constexpr Kgda_KernelEntry row[KGDA_NUM_OBJECT_TYPES] = { \
      {check, nullptr, nullptr}, {check, nullptr, nullptr}, {check, nullptr, nullptr}, {check, nullptr, nullptr}};
KGDA_CHECK_ROW_(kBinary, kgda_BinaryOpCheck)
KGDA_CHECK_ROW_(kTwoItof, kgda_TwoItofOpCheck)
KGDA_CHECK_ROW_(kTwoFtoi, kgda_TwoFtoiOpCheck)
KGDA_CHECK_ROW_(kBinaryLogic, kgda_BinaryLogicOpCheck)
KGDA_CHECK_ROW_(kThrICtof, kgda_ThrICtofOpCheck)
KGDA_CHECK_ROW_(kSingle, kgda_SingleOpCheck)
KGDA_CHECK_ROW_(kSingleCtof, kgda_SingleCtofOpCheck)
KGDA_CHECK_ROW_(kSingleItof, kgda_SingleItofOpCheck)
KGDA_CHECK_ROW_(kSingleLogic, kgda_SingleLogicOpCheck)
KGDA_CHECK_ROW_(kSingleFtoi, kgda_SingleFtoiOpCheck)
KGDA_CHECK_ROW_(kConvert, kgda_ConvertOpCheck)
KGDA_CHECK_ROW_(kFill, kgda_FillOpCheck)
KGDA_CHECK_ROW_(kNone, kgda_NoCheck)
#undef KGDA_CHECK_ROW_
// ... and the two rows that differ by object type (scalar, table, matrix,
// raster).
constexpr Kgda_KernelEntry kMatrixMul[KGDA_NUM_OBJECT_TYPES] = {{kgda_NoCheck, nullptr, nullptr},
                                                                {kgda_NoCheck, nullptr, nullptr},
                                                                {kgda_MatrixMulOpCheck, nullptr, nullptr},
                                                                {kgda_NoCheck, nullptr, nullptr}};
constexpr Kgda_KernelEntry kMatrixTrRaster[KGDA_NUM_OBJECT_TYPES] = {{kgda_NoCheck, nullptr, nullptr},
                                                                     {MatrixTrRasterOpCheck, nullptr, nullptr},
                                                                     {MatrixTrRasterOpCheck, nullptr, nullptr},
                                                                     {MatrixTrRasterOpCheck, nullptr, nullptr}};

// The check row of every operator code.
const Kgda_KernelEntry *const kCheckInitialCheck[KGDA_NUM_OPERATORS] = {
    kBinary,         kBinary,      kBinary,      kBinary,      kBinary,
    kTwoFtoi,        kTwoFtoi,     kTwoFtoi,  // 0-7
    kSingleFtoi,     kBinaryLogic, kBinaryLogic, kBinaryLogic, kBinaryLogic,
    kBinaryLogic,    kBinaryLogic, kBinaryLogic,  // 8-15
    kBinaryLogic,    kSingleLogic, kSingleLogic, kSingleLogic, kBinary,
    kBinary,         kTwoItof,     kSingleItof,  // 16-23
    kSingleItof,     kSingleItof,  kSingleItof,  kSingleItof,  kSingleItof,
    kSingleItof,     kSingleItof,  kSingleItof,  // 24-31
    kSingleItof,     kSingleItof,  kSingleItof,  kSingleItof,  kSingleItof,
    kSingleItof,     kSingle,      kSingle,  // 32-39
    kSingle,         kSingle,      kSingleItof,  kSingleItof,  kSingleCtof,
    kSingleItof,     kSingle,      kSingle,  // 40-47
    kSingle,         kSingle,      kFill,        kSingle,      kConvert,
    kConvert,        kConvert,     kConvert,  // 48-55
    kConvert,        kConvert,     kConvert,     kConvert,     kConvert,
    kConvert,        kConvert,     kConvert,  // 56-63
    kConvert,        kConvert,     kConvert,     kConvert,     kSingleCtof,
    kSingleCtof,     kSingle,      kSingleCtof,  // 64-71
    kSingleLogic,    kSingleLogic, kSingleLogic, kSingleLogic, kSingleCtof,
    kSingleItof,     kBinaryLogic, kBinaryLogic,  // 72-79
    kTwoItof,        kThrICtof,    kThrICtof,    kThrICtof,    kThrICtof,
    kThrICtof,       kThrICtof,    kNone,  // 80-87
    kNone,           kNone,        kNone,        kNone,        kNone,
    kNone,           kNone,        kNone,  // 88-95
    kNone,           kNone,        kNone,        kNone,        kNone,
    kNone,           kMatrixMul,   kNone,  // 96-103
    kNone,           kNone,        kNone,        kNone,        kNone,
    kMatrixTrRaster, kThrICtof,    kThrICtof,                          // 104-111
    kThrICtof,       kNone,        kNone,        kNone,        kNone,  // 112-116
};

}  // namespace

extern "C" const Kgda_KernelEntry *const *kmsc_AddressOf_kgda_CheckInitialCheck(void) { return kCheckInitialCheck; }
