// The selecting operator policies of the left fold (kgda_mao_arith.h):
// maximum and minimum. Each writes one of its two operands, never a
// computed value: L when L > R (L < R), else R, so a tie or a NaN on either
// side gives R. Integers compare in their own signedness (each pixel type
// from s8 up has a member of its own); reals by the IEEE relations.
#ifndef BASALT_KGDA_MAO_SELECT_H
#define BASALT_KGDA_MAO_SELECT_H

namespace kgda::mao {

struct MaxOp {
  template <typename S>
  static constexpr bool kCanFail = false;
  template <typename S>
  static S Apply(S l, S r) {
    return l > r ? l : r;
  }
};

struct MinOp {
  template <typename S>
  static constexpr bool kCanFail = false;
  template <typename S>
  static S Apply(S l, S r) {
    return l < r ? l : r;
  }
};

}  // namespace kgda::mao

#endif
