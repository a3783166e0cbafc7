// The single-argument operator tables (bitwise, logical and parity,
// arithmetic, fill, copy and complex parts) and their accessors, generated
// from the one list in kgda_sao_list.h on the kernel frame.
#include "kgda_sao.h"

#include "kgda_frame.h"
#include "kgda_ops.h"
#include "kgda_sao_list.h"

namespace {

using kgda::frame::Any;
using kgda::frame::Fill;
using kgda::frame::kNone;
using kgda::frame::MemberMap;
using kgda::frame::Unary;
using namespace kgda::ops;

constexpr int8_t T(Kgda_PixelType p) { return static_cast<int8_t>(p); }

//                             u1     u2     u4     u8     s8     u16     s16     u32     s32     f32     f64     c64
//                             c128     string
constexpr MemberMap kBySize = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                T(KGDA_TYPE_U16), T(KGDA_TYPE_U16), T(KGDA_TYPE_U32), T(KGDA_TYPE_U32),
                                T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), T(KGDA_TYPE_C64), T(KGDA_TYPE_C128), kNone}};
constexpr MemberMap kOwnType = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_S8),
                                 T(KGDA_TYPE_U16), T(KGDA_TYPE_S16), T(KGDA_TYPE_U32), T(KGDA_TYPE_S32),
                                 T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), T(KGDA_TYPE_C64), T(KGDA_TYPE_C128), kNone}};
constexpr MemberMap WithEntry(MemberMap m, Kgda_PixelType p, int8_t member) {
  m.member[p] = member;
  return m;
}
constexpr MemberMap kBySizeReal = WithEntry(WithEntry(kBySize, KGDA_TYPE_C64, kNone), KGDA_TYPE_C128, kNone);
constexpr MemberMap kBySizeText = WithEntry(kBySize, KGDA_TYPE_STRING, T(KGDA_TYPE_STRING));

#define KGDA_SAO_TABLE_(Name, code, check, map, body, op)              \
  struct Name##Table {                                                 \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name);  \
    static constexpr MemberMap kMap = map;                             \
    template <typename S>                                              \
    using Body = body<op, S>; /* NOLINT(bugprone-macro-parentheses) */ \
  };
KGDA_SAO_TABLES(KGDA_SAO_TABLE_)
#undef KGDA_SAO_TABLE_

}  // namespace

#define KGDA_SAO_ACCESSOR_(Name, code, check, map, body, op) \
  const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { return &kgda::frame::kTable<Name##Table>; }
extern "C" {
KGDA_SAO_TABLES(KGDA_SAO_ACCESSOR_)
}
#undef KGDA_SAO_ACCESSOR_
