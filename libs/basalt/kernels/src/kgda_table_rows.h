// What the one-argument table lists have in common (kgda_sao_list.h,
// kgda_signal_list.h, kgda_func_list.h): the member maps they name, and the
// two generators that turn a row X(Name, code, check, map, body, op) into
// the table kgda_<Name> on the kernel frame and its accessor
// kmsc_AddressOf_kgda_<Name>. A list's source file opens an anonymous
// namespace, runs KGDA_TABLE_ROW over its list there, closes it, and runs
// KGDA_TABLE_ACCESSOR over the list inside extern "C".
#ifndef BASALT_KGDA_TABLE_ROWS_H
#define BASALT_KGDA_TABLE_ROWS_H

#include "kgda_frame.h"

namespace kgda::rows {

constexpr int8_t Member(Kgda_PixelType p) { return static_cast<int8_t>(p); }

// kBySize shares one member per storage width (u1 to u8 and s8, u16 and
// s16, u32 and s32); kOwnType gives s8, s16 and s32 members of their own
// (u1 to u4 still share the u8 member). Neither serves the string type.
// Entries in pixel type order: u1, u2, u4, u8, s8, u16, s16, u32, s32, f32,
// f64, c64, c128, string.
inline constexpr frame::MemberMap kBySize = {
    {Member(KGDA_TYPE_U8), Member(KGDA_TYPE_U8), Member(KGDA_TYPE_U8), Member(KGDA_TYPE_U8), Member(KGDA_TYPE_U8),
     Member(KGDA_TYPE_U16), Member(KGDA_TYPE_U16), Member(KGDA_TYPE_U32), Member(KGDA_TYPE_U32), Member(KGDA_TYPE_F32),
     Member(KGDA_TYPE_F64), Member(KGDA_TYPE_C64), Member(KGDA_TYPE_C128), frame::kNone}};
inline constexpr frame::MemberMap kOwnType = {
    {Member(KGDA_TYPE_U8), Member(KGDA_TYPE_U8), Member(KGDA_TYPE_U8), Member(KGDA_TYPE_U8), Member(KGDA_TYPE_S8),
     Member(KGDA_TYPE_U16), Member(KGDA_TYPE_S16), Member(KGDA_TYPE_U32), Member(KGDA_TYPE_S32), Member(KGDA_TYPE_F32),
     Member(KGDA_TYPE_F64), Member(KGDA_TYPE_C64), Member(KGDA_TYPE_C128), frame::kNone}};

}  // namespace kgda::rows

// The table of one row: its name, member map and body (body<op, S> for the
// members of storage type S).
#define KGDA_TABLE_ROW(Name, code, check, map, body, op)               \
  struct Name##Table {                                                 \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name);  \
    static constexpr kgda::frame::MemberMap kMap = map;                \
    template <typename S>                                              \
    using Body = body<op, S>; /* NOLINT(bugprone-macro-parentheses) */ \
  };

// The accessor of one row's table.
#define KGDA_TABLE_ACCESSOR(Name, code, check, map, body, op) \
  const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { return &kgda::frame::kTable<Name##Table>; }

#endif
