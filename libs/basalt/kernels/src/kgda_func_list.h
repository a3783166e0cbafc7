// The mathematical function tables of this module, in one list:
//   X(Name, code, check, member map, operator policy)
// Name gives the table kgda_<Name> and its accessor kmsc_AddressOf_kgda_<Name>;
// check names the dispatcher's argument check kgda_<check> for that code.
// The tables and accessors are generated from it (kgda_func.cpp), and the
// tests hold it against the dispatcher's codes and checks. Member maps:
// kOwnType (u1 to u4 share the u8 member, every other type has its own),
// kBySize (one member per storage width).
#ifndef BASALT_KGDA_FUNC_LIST_H
#define BASALT_KGDA_FUNC_LIST_H

#define KGDA_FUNC_TABLES(X)                              \
  X(FuncSin, 23, SingleItofOpCheck, kOwnType, SinOp)     \
  X(FuncCos, 24, SingleItofOpCheck, kOwnType, CosOp)     \
  X(FuncTan, 25, SingleItofOpCheck, kOwnType, TanOp)     \
  X(FuncSinh, 26, SingleItofOpCheck, kOwnType, SinhOp)   \
  X(FuncCosh, 27, SingleItofOpCheck, kOwnType, CoshOp)   \
  X(FuncTanh, 28, SingleItofOpCheck, kOwnType, TanhOp)   \
  X(FuncAsin, 29, SingleItofOpCheck, kOwnType, AsinOp)   \
  X(FuncAcos, 30, SingleItofOpCheck, kOwnType, AcosOp)   \
  X(FuncAtan, 31, SingleItofOpCheck, kOwnType, AtanOp)   \
  X(FuncAsinh, 32, SingleItofOpCheck, kOwnType, AsinhOp) \
  X(FuncAcosh, 33, SingleItofOpCheck, kOwnType, AcoshOp) \
  X(FuncLog, 34, SingleItofOpCheck, kOwnType, LogOp)     \
  X(FuncExp, 35, SingleItofOpCheck, kOwnType, ExpOp)     \
  X(FuncLog10, 36, SingleItofOpCheck, kOwnType, Log10Op) \
  X(FuncSqrt, 37, SingleItofOpCheck, kOwnType, SqrtOp)   \
  X(FuncCeil, 38, SingleSameOpCheck, kBySize, CeilOp)    \
  X(FuncFloor, 39, SingleSameOpCheck, kBySize, FloorOp)  \
  X(FuncRound, 40, SingleSameOpCheck, kBySize, RoundOp)  \
  X(FuncTrunc, 41, SingleSameOpCheck, kBySize, TruncOp)  \
  X(FuncFact, 42, SingleItofOpCheck, kOwnType, FactOp)   \
  X(FuncGamma, 43, SingleItofOpCheck, kOwnType, GammaOp) \
  X(FuncAbs, 44, SingleCtofOpCheck, kOwnType, AbsOp)

#endif
