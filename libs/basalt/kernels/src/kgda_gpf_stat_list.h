// The statistics across arguments of the general pixel functions, in one
// list:
//   X(Name, code, member map, body)
// Name gives the table kgda_<Name> and its accessor kmsc_AddressOf_kgda_<Name>;
// code is its operator code. The table descriptions
// (kgda_gpf_stat_bodies.h), the accessors and the tests' checks against the
// dispatcher's codes are generated from it.
//
// Member maps (kgda_gpf_stat_bodies.h): kEachNumeric gives every type from
// s8 up its own member; kBitPatterns shares one member per integer width
// (values are only compared for equality, bit by bit); kEachReal is
// kEachNumeric without c64 and c128. u1 to u4 always share the u8 member.
#ifndef BASALT_KGDA_GPF_STAT_LIST_H
#define BASALT_KGDA_GPF_STAT_LIST_H

#define KGDA_GPF_STAT_TABLES(X)                    \
  X(GpfMean, 87, kEachNumeric, MeanBody)           \
  X(GpfSdevi, 88, kEachNumeric, SdeviBody)         \
  X(GpfDiversity, 89, kBitPatterns, DiversityBody) \
  X(GpfDensity, 90, kBitPatterns, DensityBody)     \
  X(GpfMajority, 91, kBitPatterns, MajorityBody)   \
  X(GpfMinority, 92, kBitPatterns, MinorityBody)   \
  X(GpfPosition, 93, kEachReal, PositionBody)      \
  X(GpfRank, 94, kEachReal, RankBody)

#endif
