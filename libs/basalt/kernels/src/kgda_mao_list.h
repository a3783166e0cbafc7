// The arithmetic operator tables over several arguments, in one list:
//   X(Name, code, check, member map, operator policy)
// Name gives the table kgda_<Name> and its accessor kmsc_AddressOf_kgda_<Name>;
// code is the operator code and check the dispatcher's argument check
// kgda_<check> for it. The table descriptions (kgda_mao_arith.h), the
// accessors (one translation unit per table) and the tests' checks against
// the dispatcher's codes and checks are generated from it.
//
// Member maps (kgda_mao_arith.h): kSignedBytes shares one member per storage
// width except for s8 (u16 and s16, u32 and s32 are the same wrapping bit
// arithmetic); kEachType gives every type from s8 up its own member; "Real"
// drops c64 and c128. MaxOp and MinOp select (kgda_mao_select.h). u1 to u4 always share the u8 member.
#ifndef BASALT_KGDA_MAO_LIST_H
#define BASALT_KGDA_MAO_LIST_H

#define KGDA_MAO_TABLES(X)                           \
  X(MaoAdd, 0, BinaryOpCheck, kSignedBytes, AddOp)   \
  X(MaoSub, 1, BinaryOpCheck, kSignedBytes, SubOp)   \
  X(MaoMul, 2, BinaryOpCheck, kSignedBytes, MulOp)   \
  X(MaoDiv, 3, BinaryOpCheck, kEachType, DivOp)      \
  X(MaoRem, 4, BinaryOpCheck, kEachTypeReal, RemOp)  \
  X(MaoMax, 20, BinaryOpCheck, kEachTypeReal, MaxOp) \
  X(MaoMin, 21, BinaryOpCheck, kEachTypeReal, MinOp)

#endif
