// The element-wise operators of two operands, in one list:
//   X(Name, code, check, member map, body, operator policy)
// (kgda_mao_pair.h). Name gives the table kgda_<Name> and its accessor
// kmsc_AddressOf_kgda_<Name>; code is the operator code (-1: none) and
// check the dispatcher's argument check kgda_<check> for it (None: no
// check). The table descriptions, the accessors and the tests' checks
// against the dispatcher's codes and checks are generated from it.
#ifndef BASALT_KGDA_MAO_PAIR_LIST_H
#define BASALT_KGDA_MAO_PAIR_LIST_H

#define KGDA_MAO_PAIR_TABLES(X)                                       \
  X(MaoBitAnd, 5, TwoFtoiOpCheck, kByWidthReal, Bitwise, AndBits)     \
  X(MaoBitOr, 6, TwoFtoiOpCheck, kByWidthReal, Bitwise, OrBits)       \
  X(MaoBitXor, 7, TwoFtoiOpCheck, kByWidthReal, Bitwise, XorBits)     \
  X(MaoAnd, 9, BinaryLogicOpCheck, kByWidthComplex, Pair, AndTruth)   \
  X(MaoOr, 10, BinaryLogicOpCheck, kByWidthComplex, Pair, OrTruth)    \
  X(MaoEq, 11, BinaryLogicOpCheck, kByWidthAll, Pair, EqOp)           \
  X(MaoNe, 12, BinaryLogicOpCheck, kByWidthAll, Pair, NeOp)           \
  X(MaoGt, 13, BinaryLogicOpCheck, kOrdered, Pair, GtOp)              \
  X(MaoGe, 14, BinaryLogicOpCheck, kOrdered, Pair, GeOp)              \
  X(MaoLt, 15, BinaryLogicOpCheck, kOrdered, Pair, LtOp)              \
  X(MaoLe, 16, BinaryLogicOpCheck, kOrdered, Pair, LeOp)              \
  X(MaoPow, 22, TwoItofOpCheck, kEachType, Power, PowOp)              \
  X(MaoCircle, 78, BinaryLogicOpCheck, kEachTypeReal, Pair, CircleOp) \
  X(MaoSquare, 79, BinaryLogicOpCheck, kByWidthReal, Pair, SquareOp)  \
  X(MaoDist, 80, TwoItofOpCheck, kEachTypeReal, Pair, DistOp)         \
  X(MaoFormComplex, -1, None, kEachTypeReal, Pair, FormComplexOp)

#endif
