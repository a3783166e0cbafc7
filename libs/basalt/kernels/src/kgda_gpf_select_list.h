// The selections and fills of the general pixel functions, in one list:
//   X(Name, code, member map, body)
// Name gives the table kgda_<Name> and its accessor kmsc_AddressOf_kgda_<Name>;
// code is its operator code (-1: none, the table is run through
// kgda_BaseDataStackFunction). The table descriptions
// (kgda_gpf_select_bodies.h), the accessors and the tests' checks against
// the dispatcher's codes are generated from it.
//
// Member maps (kgda_gpf_select_bodies.h): kByWidth shares one member per
// element width (u1 to s8, u16 and s16, u32 and s32; values are only copied
// or compared bit for bit) and gives f32, f64, c64, c128 and string their
// own; kEachNumericNoText gives every type from s8 up its own member, u1 to
// u4 sharing the u8 member, and the string entry kgda_NoOperation.
#ifndef BASALT_KGDA_GPF_SELECT_LIST_H
#define BASALT_KGDA_GPF_SELECT_LIST_H

#define KGDA_GPF_SELECT_TABLES(X)              \
  X(GpfIndex, 95, kByWidth, IndexBody)         \
  X(GpfPick, 96, kByWidth, PickBody)           \
  X(GpfCondition, 97, kByWidth, ConditionBody) \
  X(GpfIfOr, 98, kByWidth, IfOrBody)           \
  X(GpfFillArray, 99, kByWidth, FillArrayBody) \
  X(GpfIncFill, -1, kEachNumericNoText, IncFillBody)

#endif
