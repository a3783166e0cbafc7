// The single-argument operator tables of this module, in one list:
//   X(Name, code, check, member map, body, operator policy)
// Name gives the table kgda_<Name> and its accessor kmsc_AddressOf_kgda_<Name>;
// code is the operator code (-1: none, reached through the accessor or
// kgda_BaseDataStackFunction only); check names the dispatcher's argument
// check kgda_<check> for that code (NoCheck where there is no code). The
// tables and accessors are generated from it (kgda_sao.cpp), and the tests
// hold it against the dispatcher's codes and checks.
//
// Member maps: kBySize shares one member per storage width (u1 to u8 and
// s8, u16 and s16, u32 and s32), kOwnType gives s8, s16 and s32 members of
// their own (u1 to u4 still share the u8 member) (both kgda_table_rows.h);
// "Real" drops c64 and c128, "Text" adds the string member (kgda_sao.cpp).
#ifndef BASALT_KGDA_SAO_LIST_H
#define BASALT_KGDA_SAO_LIST_H

#define KGDA_SAO_TABLES(X)                                         \
  X(SaoBitNeg, 8, SingleFtoiOpCheck, kBySizeReal, Unary, BitNegOp) \
  X(SaoNot, 17, SingleLogicOpCheck, kBySize, Unary, NotOp)         \
  X(SaoEven, 18, SingleLogicOpCheck, kOwnType, Unary, EvenOp)      \
  X(SaoOdd, 19, SingleLogicOpCheck, kOwnType, Unary, OddOp)        \
  X(SaoNotAllZero, -1, NoCheck, kBySize, Any, NonZeroOp)           \
  X(SaoInv, 45, SingleItofOpCheck, kOwnType, Unary, InvOp)         \
  X(SaoNeg, 46, SingleOpCheck, kBySize, Unary, NegOp)              \
  X(SaoInc, 47, SingleOpCheck, kBySize, Unary, IncOp)              \
  X(SaoDec, 48, SingleOpCheck, kBySize, Unary, DecOp)              \
  X(SaoSign, 49, SingleOpCheck, kOwnType, Unary, SignOp)           \
  X(SaoFill, 50, FillOpCheck, kBySizeText, Fill, CopyOp)           \
  X(SaoCopy, 51, SingleOpCheck, kBySizeText, Unary, CopyOp)        \
  X(SaoReal, 68, SingleCtofOpCheck, kBySize, Unary, RealOp)        \
  X(SaoImag, 69, SingleCtofOpCheck, kBySize, Unary, ImagOp)

#endif
