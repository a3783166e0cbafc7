// The complex-part and signal operator tables of this module, in one list:
//   X(Name, code, check, member map, body, operator policy)
// as in kgda_sao_list.h: Name gives the table kgda_<Name> and its accessor
// kmsc_AddressOf_kgda_<Name>; code is the operator code; check names the
// dispatcher's argument check kgda_<check> for that code. The tables and
// accessors are generated from it (kgda_signal.cpp), and the tests hold it
// against the dispatcher's codes and checks.
//
// Member maps (kBySize and kOwnType in kgda_table_rows.h, kUnsignedOne in
// kgda_signal.cpp): kBySize shares one member per storage
// width (u1 to u8 and s8, u16 and s16, u32 and s32); kUnsignedOne gives
// every unsigned integer type one member (it writes without reading the
// source) and s8, s16 and s32 members of their own; kOwnType gives s8 to
// s32 members of their own (u1 to u4 share the u8 member).
#ifndef BASALT_KGDA_SIGNAL_LIST_H
#define BASALT_KGDA_SIGNAL_LIST_H

#define KGDA_SIGNAL_TABLES(X)                                          \
  X(SaoConj, 70, SingleOpCheck, kBySize, ConjBody, ConjOp)             \
  X(SaoAngle, 71, SingleCtofOpCheck, kBySize, Unary, AngleOp)          \
  X(SaoNonZero, 72, SingleLogicOpCheck, kBySize, Unary, NonZeroTestOp) \
  X(SaoWhole, 73, SingleLogicOpCheck, kUnsignedOne, Unary, WholeOp)    \
  X(SaoStep, 74, SingleLogicOpCheck, kUnsignedOne, Unary, StepOp)      \
  X(SaoRect, 75, SingleLogicOpCheck, kBySize, Unary, RectOp)           \
  X(SaoTrian, 76, SingleCtofOpCheck, kBySize, Unary, TrianOp)          \
  X(SaoSinc, 77, SingleItofOpCheck, kOwnType, Unary, SincOp)

#endif
