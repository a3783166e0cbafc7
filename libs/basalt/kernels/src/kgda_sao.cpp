// The single-argument operator tables (bitwise, logical and parity,
// arithmetic, fill, copy and complex parts) and their accessors, generated
// from the one list in kgda_sao_list.h on the kernel frame.
#include "kgda_sao.h"

#include "kgda_frame.h"
#include "kgda_ops.h"
#include "kgda_sao_list.h"
#include "kgda_table_rows.h"

namespace {

using kgda::frame::Any;
using kgda::frame::Fill;
using kgda::frame::kNone;
using kgda::frame::MemberMap;
using kgda::frame::Unary;
using kgda::rows::kBySize;
using kgda::rows::kOwnType;
using namespace kgda::ops;

constexpr MemberMap WithEntry(MemberMap m, Kgda_PixelType p, int8_t member) {
  m.member[p] = member;
  return m;
}
constexpr MemberMap kBySizeReal = WithEntry(WithEntry(kBySize, KGDA_TYPE_C64, kNone), KGDA_TYPE_C128, kNone);
constexpr MemberMap kBySizeText = WithEntry(kBySize, KGDA_TYPE_STRING, kgda::rows::Member(KGDA_TYPE_STRING));

KGDA_SAO_TABLES(KGDA_TABLE_ROW)

}  // namespace

extern "C" {
KGDA_SAO_TABLES(KGDA_TABLE_ACCESSOR)
}
