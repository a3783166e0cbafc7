// The conversion operator tables of this module, in one list:
//   X(Name, code, target pixel type, rounding)
// Name gives the table kgda_<Name> and its accessor kmsc_AddressOf_kgda_<Name>;
// code is the operator code (-1: none, reached through the accessor or
// kgda_BaseDataStackFunction only); the target is the one pixel type every
// member writes; the rounding says how a real or complex value bound for an
// integer target loses its fraction (Truncate: toward zero;
// HalfAwayFromZero: the rounding tables). The tables and accessors are
// generated from it (kgda_conversions.cpp), and the tests hold it against
// the dispatcher's codes.
#ifndef BASALT_KGDA_CONVERSION_LIST_H
#define BASALT_KGDA_CONVERSION_LIST_H

#define KGDA_CONVERSION_TABLES(X)                           \
  X(ConvertToU4, -1, KGDA_TYPE_U4, Truncate)                \
  X(ConvertToU8, 52, KGDA_TYPE_U8, Truncate)                \
  X(ConvertToS8, 53, KGDA_TYPE_S8, Truncate)                \
  X(ConvertToU16, 54, KGDA_TYPE_U16, Truncate)              \
  X(ConvertToS16, 55, KGDA_TYPE_S16, Truncate)              \
  X(ConvertToU32, 56, KGDA_TYPE_U32, Truncate)              \
  X(ConvertToS32, 57, KGDA_TYPE_S32, Truncate)              \
  X(ConvertToF32, 58, KGDA_TYPE_F32, Truncate)              \
  X(ConvertToF64, 59, KGDA_TYPE_F64, Truncate)              \
  X(ConvertToC64, 60, KGDA_TYPE_C64, Truncate)              \
  X(ConvertToC128, 61, KGDA_TYPE_C128, Truncate)            \
  X(ConvertRoundToU8, 62, KGDA_TYPE_U8, HalfAwayFromZero)   \
  X(ConvertRoundToS8, 63, KGDA_TYPE_S8, HalfAwayFromZero)   \
  X(ConvertRoundToU16, 64, KGDA_TYPE_U16, HalfAwayFromZero) \
  X(ConvertRoundToS16, 65, KGDA_TYPE_S16, HalfAwayFromZero) \
  X(ConvertRoundToU32, 66, KGDA_TYPE_U32, HalfAwayFromZero) \
  X(ConvertRoundToS32, 67, KGDA_TYPE_S32, HalfAwayFromZero)

#endif
