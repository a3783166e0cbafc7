// The matrix product kgda_MaoMatrixMul on the kernel frame: the frame picks
// the argument layers of each destination layer and makes the one
// allocation; the body multiplies.
//
// Order of work. Every element C(r, c) is the sum of A(r, k) B(k, c) taken
// for k = 0, 1, ... in this order and stored after every term, so the loop
// nest may only change which elements are worked at once, never the order of
// one element's terms: per column c of C, per k, the whole column of C takes
// its k-th term. When C and A hold their columns densely (matrix objects,
// one-column tables), that innermost run over the rows vectorises, four
// columns of C at a time; the terms of one element stay sequential.
#include "kgda_mao_matrix.h"
#include "kgda_matrix_layers.h"

#include <type_traits>

namespace kgda::matrix {
namespace {

using frame::LayerWalk;
using frame::MemberMap;
using frame::Shape;

// s + a b in the member's storage type. Integers wrap in their width (the
// members are unsigned; the low bits are those of the signed types too);
// reals and complex parts are worked in their own precision.
template <typename S>
inline S AddProduct(S s, S a, S b) {
  if constexpr (std::is_integral_v<S>) {
    return static_cast<S>(static_cast<uint32_t>(s) + static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
  } else if constexpr (kIsComplex<S>) {
    return S{s.re + (a.re * b.re - a.im * b.im), s.im + (a.re * b.im + a.im * b.re)};
  } else {
    return s + a * b;
  }
}

// Dense runs over the rows of one column of C, or of four columns at once
// (each column of A is then read once for four columns of C); every
// element still takes its own terms in order. The runs never overlap: the
// destination shares no element with an operand.
template <typename S>
KGDA_FRAME_CLONES void OneColumn(S *__restrict out, const S *__restrict in, S factor, int64_t rows) {
  for (int64_t r = 0; r < rows; ++r) out[r] = AddProduct(out[r], in[r], factor);
}
template <typename S>
KGDA_FRAME_CLONES void FourColumns(S *__restrict o0, S *__restrict o1, S *__restrict o2, S *__restrict o3,
                                   const S *__restrict in, S f0, S f1, S f2, S f3, int64_t rows) {
  for (int64_t r = 0; r < rows; ++r) {
    const S x = in[r];
    o0[r] = AddProduct(o0[r], x, f0);
    o1[r] = AddProduct(o1[r], x, f1);
    o2[r] = AddProduct(o2[r], x, f2);
    o3[r] = AddProduct(o3[r], x, f3);
  }
}

template <typename S>
void Multiply(const Kgda_BaseData &destination, const Kgda_BaseData &left, const Kgda_BaseData &right) {
  const Elements<S> c(destination), a(left), b(right);
  const int64_t rows = destination.numrows, columns = destination.numcolumns;
  const int64_t inner = right.numrows;
  for (int64_t j = 0; j < columns; ++j)
    for (int64_t r = 0; r < rows; ++r) c(r, j) = S{};
  if (c.DenseColumns() && a.DenseColumns()) {
    int64_t j = 0;
    for (; j + 4 <= columns; j += 4)
      for (int64_t k = 0; k < inner; ++k)
        FourColumns<S>(&c(0, j), &c(0, j + 1), &c(0, j + 2), &c(0, j + 3), &a(0, k), b(k, j), b(k, j + 1), b(k, j + 2),
                       b(k, j + 3), rows);
    for (; j < columns; ++j)
      for (int64_t k = 0; k < inner; ++k) OneColumn<S>(&c(0, j), &a(0, k), b(k, j), rows);
    return;
  }
  for (int64_t j = 0; j < columns; ++j)
    for (int64_t k = 0; k < inner; ++k) {
      const S factor = b(k, j);
      for (int64_t r = 0; r < rows; ++r) c(r, j) = AddProduct(c(r, j), a(r, k), factor);
    }
}

template <typename S>
struct MatrixMulBody {
  static constexpr Shape kShape{frame::LayerPick::OneLayer, frame::Geometry::Destination, frame::MaskBase::DataStart,
                                /*ignoresMask=*/true};

  // The size rule of the dispatcher's check for matrices, applied to every
  // destination (tables reach the kernel unchecked): two operands of the
  // destination's pixel type, A rows(C) x n, B n x columns(C); and no
  // destination layer that shares elements with an operand.
  static frame::Refusal Refuse(const Kgda_BaseDataStack *destination, const Kgda_BaseDataStackArray *arguments) {
    if (arguments->count < 2) return {kCount, kTooFewStacks};
    for (int32_t i = 0; i < frame::detail::LayerCount(destination); ++i) {
      const Kgda_BaseData *d = destination->layers[i];
      const Kgda_BaseData *a = frame::detail::Pick(kShape.pick, destination, arguments->stacks[0], i);
      const Kgda_BaseData *b = frame::detail::Pick(kShape.pick, destination, arguments->stacks[1], i);
      if (a->datatype != d->datatype || b->datatype != d->datatype) return {kType, kTypeMismatch};
      if (d->numrows != a->numrows || d->numcolumns != b->numcolumns || a->numcolumns != b->numrows)
        return {kSize, kSizeMismatch};
      if (ShareElements(*d, *a) || ShareElements(*d, *b)) return {kOverlap, kSharesElements};
    }
    return {kAccepted, nullptr};
  }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    Multiply<S>(*w.destination, *w.arguments[0], *w.arguments[1]);
  }
};

// u1 to u8 and s8 share the byte member, u16 and s16, u32 and s32 theirs.
constexpr MemberMap kWidthMembers = {{KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8,
                                      KGDA_TYPE_U16, KGDA_TYPE_U16, KGDA_TYPE_U32, KGDA_TYPE_U32, KGDA_TYPE_F32,
                                      KGDA_TYPE_F64, KGDA_TYPE_C64, KGDA_TYPE_C128, frame::kNone}};

struct MaoMatrixMulTable {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_MaoMatrixMul");
  static constexpr MemberMap kMap = kWidthMembers;
  template <typename S>
  using Body = MatrixMulBody<S>;
};

}  // namespace
}  // namespace kgda::matrix

extern "C" const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMatrixMul(void) {
  return &kgda::frame::kMatrixTable<kgda::matrix::MaoMatrixMulTable>;
}
