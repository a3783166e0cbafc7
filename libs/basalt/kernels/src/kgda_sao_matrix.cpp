// The matrix operator tables: inverse, transpose, eigenvectors and
// eigenvalues of each layer (kgda_sao_matrix.h). They do not run the
// element walk of the kernel frame: each layer is one matrix. The inverse,
// the eigensystem and scratch arrays come from the layers above through
// kgda_kernel_services.h.
#include "kgda_sao_matrix.h"

#include "kgda_convert.h"
#include "kgda_kernel_services.h"
#include "kgda_nooperation.h"
#include "kmsc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using kgda::services::DataArrays;
using kgda::services::DataArrayServices;
using kgda::services::Matrices;

// Failures found while checking arguments are reported under the table name, while failures of the
// inversion itself use kInv, so the function name in a report tells the two stages apart.
constexpr const Ktxt_TChar *kInvTable = KTXT_T("kgda_SaoMatrixInv");
constexpr const Ktxt_TChar *kInv = KTXT_T("KGDA_MatrixInv");
constexpr const Ktxt_TChar *kTransposeTable = KTXT_T("kgda_SaoMatrixTranspose");
constexpr const Ktxt_TChar *kEigenVector = KTXT_T("kgda_SaoEigenVector");
constexpr const Ktxt_TChar *kEigenValue = KTXT_T("kgda_SaoEigenValue");
constexpr const Ktxt_TChar *kOutOfMemory = KTXT_T("Out of memory");
constexpr const Ktxt_TChar *kTypeMismatch = KTXT_T("The data type is not matched between the input and output data");
constexpr const Ktxt_TChar *kSizeMismatch = KTXT_T("The data size is not matched between the input and output data");

// Leaves a severity-2 report in the slot (cause taken over) and returns it.
Kerr_ErrorReport *Fail(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                       const Ktxt_TChar *message = nullptr) {
  // The message travels as an argument of a %s format, so a percent sign in it would not be read
  // as a conversion.
  Kerr_ErrorReport *report = message ? kerr_CreateErrorReport(function, number, 2, cause, KTXT_T("%s"), message)
                                     : kerr_CreateErrorReport(function, number, 2, cause, nullptr);
  // Without a new report nothing has taken over the cause, so it is released here instead of
  // leaking.
  if (!report) kerr_DeleteErrorReportEx(&cause);
  if (err) {
    *err = report;
  } else {
    kerr_DeleteErrorReportEx(&report);
  }
  return report;
}

// A table whose services are not registered answers exactly like an entry for an unsupported pixel
// type.
Kerr_ErrorReport *NoService(Kerr_ErrorReport **err) { return kgda_NoOperation(nullptr, nullptr, err); }

// Element (r, c) of a layer: the column rule, except for a table of more
// than one column, which is stored row by row.
unsigned char *Element(const Kgda_BaseData *b, int32_t r, int32_t c) {
  // With a pitch of 16 and 4-byte elements, (2, 1) of a matrix lies at 1 * 16 + 2 * 4 = 24, while
  // in a two-column table it lies at 2 * 16 + 1 * 4 = 36. A one-column table follows the column
  // rule.
  const bool byRows = b->objecttype == KGDA_TABLE_OBJECT && b->numcolumns > 1;
  const std::ptrdiff_t line = byRows ? r : c, offset = byRows ? c : r;
  return b->data + line * b->pitch + offset * b->numbytes;
}

// Layer i of an argument stack under the one-layer rule, or NULL.
Kgda_BaseData *ArgumentLayer(const Kgda_BaseDataStack *stack, int32_t i) {
  if (!stack || !stack->layers || stack->numlayers < 1) return nullptr;
  // A single source layer serves every destination layer: with three destination layers, i = 0, 1
  // and 2 all get layer 0. A two-layer source gives NULL for i = 2, which Invert reports as a size
  // mismatch.
  if (stack->numlayers == 1) return stack->layers[0];
  return i < stack->numlayers ? stack->layers[i] : nullptr;
}

// The one-layer rule does not apply to destinations, since sharing one would make each result
// overwrite the last. Only the upper bound is tested, so i must not be negative.
Kgda_BaseData *DestinationLayer(const Kgda_BaseDataStack *stack, int32_t i) {
  return stack && stack->layers && i < stack->numlayers ? stack->layers[i] : nullptr;
}

// Only the first argument stack is read; any further ones are ignored. NULL stands for a missing
// or empty argument array.
const Kgda_BaseDataStack *Source(const Kgda_BaseDataStackArray *arguments) {
  return arguments && arguments->count >= 1 && arguments->stacks ? arguments->stacks[0] : nullptr;
}

// ---- Inversion ----

template <Kgda_PixelType T>
bool HoldsMemberType(Kgda_PixelType type) {
  if constexpr (T == KGDA_TYPE_U8) {
    // The four types share the u8 member in kInvRow, so a u4 source with a u8 destination is
    // accepted.
    return type == KGDA_TYPE_U1 || type == KGDA_TYPE_U2 || type == KGDA_TYPE_U4 || type == KGDA_TYPE_U8;
  } else {
    return type == T;
  }
}

// An integer layer through f32 scratch matrices: Y holds the source, X
// receives the inverse, converted back into the destination.
template <Kgda_PixelType T>
Kerr_ErrorReport *InvertInteger(const DataArrayServices &services, Kgda_BaseData *s, Kgda_BaseData *d,
                                Kerr_ErrorReport **err) {
  // The table is indexed by source type, then by destination type, and the functions take source,
  // destination and element count in that order.
  const Kgda_ConvertFunction *const *convert = kmsc_AddressOf_kgda_Convert();
  Kerr_ErrorReport *cause = nullptr;
  Kgda_BaseData *x =
      services.baseDataCreate(d->numrows, d->numcolumns, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT, nullptr, &cause);
  // Creation reports are dropped: a failed creation shows as a null x or y and is reported below
  // as number 5 without a cause. The same variable must be free again for the inversion, where a
  // set cause means failure.
  kerr_DeleteErrorReportEx(&cause);
  Kgda_BaseData *y =
      x ? services.baseDataCreate(s->numrows, s->numcolumns, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT, nullptr, &cause)
        : nullptr;
  kerr_DeleteErrorReportEx(&cause);
  Kerr_ErrorReport *report = nullptr;
  if (!x || !y) {
    report = Fail(err, kInv, 5, nullptr);
  } else {
    // Elements are converted one at a time because source and scratch may differ in pitch and in
    // layout; Element resolves both for each side. An f32 holds integers exactly only up to
    // 16777216, so larger u32 and s32 values may be rounded on the way in.
    for (int32_t c = 0; c < s->numcolumns; ++c)
      for (int32_t r = 0; r < s->numrows; ++r) convert[T][KGDA_TYPE_F32](Element(s, r, c), Element(y, r, c), 1);
    services.matrixInvert(y, x, &cause);
    if (cause) {
      report = Fail(err, kInv, 6, cause);
    } else {
      // The destination is written only after the inversion has succeeded, so a failed layer keeps
      // its old contents.
      for (int32_t c = 0; c < d->numcolumns; ++c)
        for (int32_t r = 0; r < d->numrows; ++r) convert[KGDA_TYPE_F32][T](Element(x, r, c), Element(d, r, c), 1);
    }
  }
  // All paths meet here, so the scratch matrices are released after a failure too. After a failed
  // creation one or both pointers are null, which the registered baseDataDelete has to accept.
  services.baseDataDelete(x, nullptr);
  services.baseDataDelete(y, nullptr);
  return report;
}

// T selects the integer converters and the types accepted for integer layers. Floating-point and
// complex layers are recognized by the destination's own datatype, so their path is the same for
// every T.
template <Kgda_PixelType T>
Kerr_ErrorReport *Invert(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const DataArrayServices *registered = DataArrays();
  if (!registered || !registered->baseDataCreate || !registered->baseDataDelete || !registered->matrixInvert)
    return NoService(err);
  const DataArrayServices &services = *registered;
  const int32_t count = arguments ? arguments->count : 0;
  void *layerList = count > 0 && arguments->stacks ? kmsc_HeapMalloc(sizeof(Kgda_BaseData *) * size_t(count)) : nullptr;
  if (!layerList) return Fail(err, kInvTable, 5, nullptr, kOutOfMemory);
  const Kgda_BaseDataStack *source = Source(arguments);
  // The destination sets the number of layers here, unlike in Transpose and Eigen, because one
  // source layer may serve several destination layers. A destination without layers succeeds with
  // nothing done.
  const int32_t layers = destination && destination->layers ? destination->numlayers : 0;
  Kerr_ErrorReport *report = nullptr;
  // Every layer is checked before the first is written.
  for (int32_t i = 0; i < layers && !report; ++i) {
    Kgda_BaseData *s = ArgumentLayer(source, i), *d = DestinationLayer(destination, i);
    if (!s || !d || !s->data || !d->data) {
      report = Fail(err, kInvTable, 4, nullptr, kSizeMismatch);
    } else if (d->datatype < KGDA_TYPE_F32 && (!HoldsMemberType<T>(s->datatype) || !HoldsMemberType<T>(d->datatype))) {
      report = Fail(err, kInvTable, 3, nullptr, kTypeMismatch);
    }
  }
  for (int32_t i = 0; i < layers && !report; ++i) {
    Kgda_BaseData *s = ArgumentLayer(source, i), *d = DestinationLayer(destination, i);
    if (d->datatype >= KGDA_TYPE_F32) {
      Kerr_ErrorReport *cause = nullptr;
      // From f32 upwards the service works directly on the caller's layers, without scratch copies
      // or conversion.
      services.matrixInvert(s, d, &cause);
      if (cause) report = Fail(err, kInv, 6, cause);
    } else {
      report = InvertInteger<T>(services, s, d, err);
    }
  }
  kmsc_HeapFree(layerList);
  return report;
}

// ---- Transpose ----

template <int W>
Kerr_ErrorReport *Transpose(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                            Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Kgda_BaseDataStack *source = Source(arguments);
  // A missing source stack gets number 5 with the out-of-memory text, the same answer Invert gives
  // for an empty argument array.
  if (!source) return Fail(err, kTransposeTable, 5, nullptr, kOutOfMemory);
  // The source sets the layer count, so surplus destination layers stay untouched. The destination
  // is still required when the count is zero.
  const int32_t layers = source->layers ? source->numlayers : 0;
  if (!destination || !destination->layers || destination->numlayers < layers)
    return Fail(err, kTransposeTable, 4, nullptr, kSizeMismatch);
  for (int32_t i = 0; i < layers; ++i) {
    const Kgda_BaseData *s = source->layers[i], *d = destination->layers[i];
    // The shapes must be swapped: a 2 by 3 source needs a 3 by 2 destination. A layer may be its
    // own destination only if it is square, and null data is accepted only where the layer has no
    // elements.
    if (!s || !d || d->numrows != s->numcolumns || d->numcolumns != s->numrows ||
        (d == s && s->numrows != s->numcolumns) || ((!s->data || !d->data) && s->numrows > 0 && s->numcolumns > 0))
      return Fail(err, kTransposeTable, 4, nullptr, kSizeMismatch);
    // Only the element width has to agree, because the bytes are moved uninterpreted; an s16 layer
    // may go into a u16 one.
    if (s->numbytes != W || d->numbytes != W) return Fail(err, kTransposeTable, 3, nullptr, kTypeMismatch);
  }
  for (int32_t i = 0; i < layers; ++i) {
    const Kgda_BaseData *s = source->layers[i], *d = destination->layers[i];
    // In place means the same layer object, not merely an equal data pointer.
    if (d == s) {
      // Only pairs above the diagonal are visited, each swapped once with its mirror; a walk over
      // all elements would swap every pair twice and restore the original. A 3 by 3 layer takes
      // three swaps: (0, 1), (0, 2) and (1, 2).
      for (int32_t c = 0; c < s->numcolumns; ++c)
        for (int32_t r = 0; r < c; ++r) {
          unsigned char t[W];
          std::memcpy(t, Element(s, r, c), W);
          std::memcpy(Element(s, r, c), Element(s, c, r), W);
          std::memcpy(Element(s, c, r), t, W);
        }
    } else {
      // Element (1, 2) of the source lands at (2, 1) of the destination, each side addressed by
      // its own pitch and layout.
      for (int32_t c = 0; c < s->numcolumns; ++c)
        for (int32_t r = 0; r < s->numrows; ++r) std::memcpy(Element(d, c, r), Element(s, r, c), W);
    }
  }
  return nullptr;
}

// ---- Eigensystem ----

template <bool kVectors>
Kerr_ErrorReport *Eigen(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *name = kVectors ? kEigenVector : kEigenValue;
  const DataArrayServices *arrays = DataArrays();
  const kgda::services::MatrixServices *matrices = Matrices();
  if (!arrays || !arrays->baseDataCreate || !arrays->baseDataDelete || !matrices || !matrices->eigensystem)
    return NoService(err);
  const Kgda_BaseDataStack *source = Source(arguments);
  if (!source) return Fail(err, name, 5, nullptr, kOutOfMemory);
  const int32_t layers = source->layers ? source->numlayers : 0;
  // With no layers this succeeds before the destination is looked at, unlike Transpose.
  if (layers == 0) return nullptr;
  if (!destination || !destination->layers || destination->numlayers < layers)
    return Fail(err, name, 4, nullptr, kSizeMismatch);
  for (int32_t i = 0; i < layers; ++i)
    if (!source->layers[i] || !destination->layers[i]) return Fail(err, name, 4, nullptr, kSizeMismatch);
  const Kgda_BaseData *first = source->layers[0];
  Kerr_ErrorReport *cause = nullptr;
  // The service delivers eigenvalues and eigenvectors together, so the half not asked for goes
  // into scratch: a numrows by 1 table for unwanted values, a full matrix for unwanted vectors. It
  // is shaped after layer 0 and overwritten by each layer in turn.
  Kgda_BaseData *scratch =
      kVectors ? arrays->baseDataCreate(first->numrows, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, &cause)
               : arrays->baseDataCreate(first->numrows, first->numcolumns, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr,
                                        &cause);
  if (!scratch) return Fail(err, name, 1, cause);
  Kerr_ErrorReport *report = nullptr;
  for (int32_t i = 0; i < layers && !report; ++i) {
    Kgda_BaseData *a = source->layers[i], *out = destination->layers[i];
    // The iteration count and the remaining off-diagonal value are required by the call but
    // discarded; only a set cause counts as failure.
    int32_t iterations = 0;
    double offDiagonal = 0;
    if (kVectors) {
      // The eigenvalue output comes before the eigenvector output, so the two branches differ only
      // in which place the scratch takes.
      matrices->eigensystem(a, scratch, out, &iterations, &offDiagonal, &cause);
    } else {
      matrices->eigensystem(a, out, scratch, &iterations, &offDiagonal, &cause);
    }
    if (cause) report = Fail(err, name, 2, cause);
  }
  // Reached after success and after a failed layer alike; results of layers finished before a
  // failure remain in the destination.
  arrays->baseDataDelete(scratch, nullptr);
  return report;
}

constexpr Kgda_KernelEntry kNo = {kgda_NoOperation, nullptr, nullptr};

// Entries stand in pixel type order, so the position alone binds a type to its member. The first
// four, u1 to u8, share one function, and the string type comes last.
constexpr Kgda_KernelEntry kInvRow[KGDA_NUM_PIXEL_TYPES] = {
    {Invert<KGDA_TYPE_U8>, nullptr, nullptr},   {Invert<KGDA_TYPE_U8>, nullptr, nullptr},
    {Invert<KGDA_TYPE_U8>, nullptr, nullptr},   {Invert<KGDA_TYPE_U8>, nullptr, nullptr},
    {Invert<KGDA_TYPE_S8>, nullptr, nullptr},   {Invert<KGDA_TYPE_U16>, nullptr, nullptr},
    {Invert<KGDA_TYPE_S16>, nullptr, nullptr},  {Invert<KGDA_TYPE_U32>, nullptr, nullptr},
    {Invert<KGDA_TYPE_S32>, nullptr, nullptr},  {Invert<KGDA_TYPE_F32>, nullptr, nullptr},
    {Invert<KGDA_TYPE_F64>, nullptr, nullptr},  {Invert<KGDA_TYPE_C64>, nullptr, nullptr},
    {Invert<KGDA_TYPE_C128>, nullptr, nullptr}, kNo};
// The outer two slots have no row at all, so a lookup must test the row for null before indexing
// it by pixel type.
constexpr Kgda_KernelTable kInvTableRows = {{nullptr, kInvRow, kInvRow, nullptr}};

// f32, f64, c64 and c128 have members of their own, apart from the integer
// members of the same width.
template <int W, int Own>
Kerr_ErrorReport *TransposeOwn(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                               Kerr_ErrorReport **err) {
  // Own takes no part in the work; it only makes separate functions of equal widths, such as f64
  // and c64 with 8 bytes each.
  return Transpose<W>(destination, arguments, err);
}
// W must equal the numbytes of the layers of each type, or Transpose refuses them with number 3;
// u1, u2 and u4 layers therefore need one byte per element.
constexpr Kgda_KernelEntry kTransposeRow[KGDA_NUM_PIXEL_TYPES] = {{Transpose<1>, nullptr, nullptr},
                                                                  {Transpose<1>, nullptr, nullptr},
                                                                  {Transpose<1>, nullptr, nullptr},
                                                                  {Transpose<1>, nullptr, nullptr},
                                                                  {Transpose<1>, nullptr, nullptr},
                                                                  {Transpose<2>, nullptr, nullptr},
                                                                  {Transpose<2>, nullptr, nullptr},
                                                                  {Transpose<4>, nullptr, nullptr},
                                                                  {Transpose<4>, nullptr, nullptr},
                                                                  {TransposeOwn<4, KGDA_TYPE_F32>, nullptr, nullptr},
                                                                  {TransposeOwn<8, KGDA_TYPE_F64>, nullptr, nullptr},
                                                                  {TransposeOwn<8, KGDA_TYPE_C64>, nullptr, nullptr},
                                                                  {TransposeOwn<16, KGDA_TYPE_C128>, nullptr, nullptr},
                                                                  kNo};
constexpr Kgda_KernelTable kTransposeTableRows = {{nullptr, kTransposeRow, kTransposeRow, nullptr}};

// The eigen rows have no string member; the string entry answers as
// kgda_NoOperation, so a dispatch by pixel type never reads past the row.
constexpr Kgda_KernelEntry kEigenVectorRow[KGDA_NUM_PIXEL_TYPES] = {
    kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, {Eigen<true>, nullptr, nullptr}, kNo, kNo, kNo};
// Only f64 is served, matching the f64 scratch that Eigen creates.
constexpr Kgda_KernelEntry kEigenValueRow[KGDA_NUM_PIXEL_TYPES] = {
    kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, {Eigen<false>, nullptr, nullptr}, kNo, kNo, kNo};
// All four slots are filled, so an unsupported combination reaches kgda_NoOperation instead of a
// null row as in the inverse and transpose tables.
constexpr Kgda_KernelTable kEigenVectorTable = {{kEigenVectorRow, kEigenVectorRow, kEigenVectorRow, kEigenVectorRow}};
constexpr Kgda_KernelTable kEigenValueTable = {{kEigenValueRow, kEigenValueRow, kEigenValueRow, kEigenValueRow}};

}  // namespace

extern "C" {
// The accessors return constant tables that live as long as the program, so callers may keep the
// pointer and must not free it.
const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoMatrixInv(void) { return &kInvTableRows; }
const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoMatrixTranspose(void) { return &kTransposeTableRows; }
const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoEigenVector(void) { return &kEigenVectorTable; }
const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoEigenValue(void) { return &kEigenValueTable; }
}
