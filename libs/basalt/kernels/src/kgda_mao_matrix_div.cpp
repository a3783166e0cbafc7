// The matrix quotient kgda_MaoMatrixDiv: destination X solves B X = A, with
// A from argument 0 and B from argument 1, one destination layer after the
// other, through kgda_MatrixDivide (reached through the data-array services).
//
// A floating destination (f32 up to c128; a string destination too, which
// the solver then refuses) is solved as it is. An integer destination is
// solved in single precision: A and B are copied column by column into f32
// matrices through the converter table, each from its own pixel type, and
// the f32 solution goes back through the converter to the destination's
// own pixel type. The solver addresses every array column by column
// (element (r, c) at data + c * pitch + r * numbytes); the copies do the
// same, and an array that so addressed would reach past its storage is
// refused before anything is written, as the solver would refuse it.
#include "kgda_convert.h"
#include "kgda_kernel_services.h"
#include "kgda_mao_matrix.h"
#include "kgda_matrix_layers.h"

#include <memory>

namespace kgda::matrix {
namespace {

constexpr const Ktxt_TChar *kTableName = KTXT_T("kgda_MaoMatrixDiv");
constexpr const Ktxt_TChar *kName = KTXT_T("KGDA_MatrixDiv");

using frame::detail::LayerAt;
using frame::detail::LayerCount;

bool IsInteger(Kgda_PixelType t) { return t >= KGDA_TYPE_U1 && t <= KGDA_TYPE_S32; }
bool IsNumeric(Kgda_PixelType t) { return t >= KGDA_TYPE_U1 && t <= KGDA_TYPE_C128; }

// Argument layer of stack j for destination layer i: layer 0 of a one-layer
// stack, else layer i; NULL when missing.
Kgda_BaseData *ArgumentLayer(const Kgda_BaseDataStackArray *arguments, int32_t j, int32_t i) {
  const Kgda_BaseDataStack *s = arguments->stacks ? arguments->stacks[j] : nullptr;
  return LayerAt(s, LayerCount(s) == 1 ? 0 : i);
}

// Whether every element (r, c), addressed column by column, lies within the
// array's own storage.
bool ColumnsFit(const Kgda_BaseData &b) {
  if (b.objecttype == KGDA_MATRIX_OBJECT || b.numrows <= 0 || b.numcolumns <= 0) return true;
  const int64_t reach = int64_t(b.numcolumns - 1) * b.pitch + int64_t(b.numrows) * b.numbytes;
  return reach <= SpanOf(b).Bytes();
}

void Report(Kerr_ErrorReport **err, const Ktxt_TChar *name, int32_t number, Kerr_ErrorReport *cause,
            const Ktxt_TChar *message) {
  if (!err) {
    kerr_DeleteErrorReportEx(&cause);
    return;
  }
  *err = message ? kerr_CreateErrorReport(name, number, 2, cause, KTXT_T("%s"), message)
                 : kerr_CreateErrorReport(name, number, 2, cause, nullptr);
}

// The refusals, over every destination layer, before anything is written.
Refusal Refuse(const Kgda_BaseDataStack *destination, const Kgda_BaseDataStackArray *arguments) {
  if (arguments->count < 2) return kCount;
  for (int32_t i = 0; i < LayerCount(destination); ++i) {
    const Kgda_BaseData *x = LayerAt(destination, i);
    const Kgda_BaseData *a = ArgumentLayer(arguments, 0, i);
    const Kgda_BaseData *b = ArgumentLayer(arguments, 1, i);
    if (!x || !a || !b) return kSize;
    if (IsInteger(x->datatype)) {
      if (!IsNumeric(a->datatype) || !IsNumeric(b->datatype)) return kType;
      if (!ColumnsFit(*x) || !ColumnsFit(*a) || !ColumnsFit(*b)) return kSize;
    }
    if (ShareElements(*x, *a) || ShareElements(*x, *b)) return kOverlap;
  }
  return kAccepted;
}

const Ktxt_TChar *MessageOf(Refusal r) {
  switch (r) {
    case kCount: return kTooFewStacks;
    case kType: return kTypeMismatch;
    case kOverlap: return kSharesElements;
    default: return kSizeMismatch;
  }
}

struct RecordDeleter {
  const services::DataArrayServices *services;
  void operator()(Kgda_BaseData *b) const { services->baseDataDelete(b, nullptr); }
};
using Record = std::unique_ptr<Kgda_BaseData, RecordDeleter>;

// Converts every column of from into to (of one size), column by column as
// the solver addresses them.
void CopyColumns(const Kgda_BaseData &from, Kgda_BaseData &to) {
  const Kgda_ConvertFunction convert = kmsc_AddressOf_kgda_Convert()[from.datatype][to.datatype];
  for (int32_t c = 0; c < from.numcolumns; ++c)
    convert(from.data + int64_t(c) * from.pitch, to.data + int64_t(c) * to.pitch, from.numrows);
}

// One integer destination layer: solved in f32 copies. Returns the report
// (NULL on success); x is written only on success.
Kerr_ErrorReport *DivideInSinglePrecision(const services::DataArrayServices &s, Kgda_BaseData *x, Kgda_BaseData *a,
                                          Kgda_BaseData *b) {
  auto make = [&](const Kgda_BaseData *like) {
    return Record(
        s.baseDataCreate(like->numrows, like->numcolumns, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT, nullptr, nullptr),
        RecordDeleter{&s});
  };
  Record xs = make(x), as = make(a), bs = make(b);
  Kerr_ErrorReport *report = nullptr;
  if (!xs || !as || !bs) {
    Report(&report, kName, 5, nullptr, nullptr);
    return report;
  }
  CopyColumns(*a, *as);
  CopyColumns(*b, *bs);
  Kerr_ErrorReport *cause = nullptr;
  s.matrixDivide(bs.get(), xs.get(), as.get(), &cause);
  if (cause) {
    Report(&report, kName, 6, cause, nullptr);
    return report;
  }
  CopyColumns(*xs, *x);
  return nullptr;
}

// The member of source storage S. Every member works the same way: the
// pixel types of the layers themselves choose the converters.
template <typename S>
Kerr_ErrorReport *MatrixDivMember(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                                  Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Kerr_ErrorReport *report = nullptr;
  if (!arguments || arguments->count <= 0) {
    Report(&report, kTableName, 5, nullptr, KTXT_T("Out of memory"));
  } else if (const Refusal r = Refuse(destination, arguments); r != kAccepted) {
    Report(&report, kName, r, nullptr, MessageOf(r));
  }
  const services::DataArrayServices *s = services::DataArrays();
  if (!report && !s) Report(&report, kName, 5, nullptr, nullptr);
  // The frame's one allocation: the argument layers of the current layer.
  auto **picked = report ? nullptr
                         : static_cast<Kgda_BaseData **>(
                               kmsc_HeapMalloc(sizeof(Kgda_BaseData *) * static_cast<size_t>(arguments->count)));
  if (!report && !picked) Report(&report, kTableName, 5, nullptr, KTXT_T("Out of memory"));
  for (int32_t i = 0; !report && i < LayerCount(destination); ++i) {
    for (int32_t j = 0; j < arguments->count; ++j) picked[j] = ArgumentLayer(arguments, j, i);
    Kgda_BaseData *x = destination->layers[i];
    if (IsInteger(x->datatype)) {
      report = DivideInSinglePrecision(*s, x, picked[0], picked[1]);
    } else {
      Kerr_ErrorReport *cause = nullptr;
      s->matrixDivide(picked[1], x, picked[0], &cause);
      if (cause) Report(&report, kName, 6, cause, nullptr);
    }
  }
  kmsc_HeapFree(picked);
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
  return err ? *err : nullptr;
}

template <typename S>
constexpr Kgda_KernelEntry Entry() {
  return {&MatrixDivMember<S>, nullptr, nullptr};
}

// u1 to u8 share one member; every other type up to c128 has its own.
constexpr Kgda_KernelEntry kRow[KGDA_NUM_PIXEL_TYPES] = {Entry<uint8_t>(), Entry<uint8_t>(),
                                                         Entry<uint8_t>(), Entry<uint8_t>(),
                                                         Entry<int8_t>(),  Entry<uint16_t>(),
                                                         Entry<int16_t>(), Entry<uint32_t>(),
                                                         Entry<int32_t>(), Entry<float>(),
                                                         Entry<double>(),  Entry<C64>(),
                                                         Entry<C128>(),    {kgda_NoOperation, nullptr, nullptr}};
constexpr Kgda_KernelTable kTable = {{nullptr, kRow, kRow, nullptr}};

}  // namespace
}  // namespace kgda::matrix

extern "C" const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMatrixDiv(void) { return &kgda::matrix::kTable; }
