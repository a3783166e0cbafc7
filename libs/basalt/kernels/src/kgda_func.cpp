// The mathematical function tables and their accessors, generated from the
// one list in kgda_func_list.h on the kernel frame's Unary body. The
// functions are costly library calls, so the masked loop computes only the
// selected elements (MaskedLoop::Skip).
//
// Each member first makes sure that every layer of argument stack 0 is of
// a pixel type it serves: the dispatcher picks the member by the last
// argument stack, and a member reading argument 0 with another element
// width would read past or misread its data. Such a call is refused before
// anything is written (3, "The data type is not matched between the input
// and output data", under the table's name).
#include "kgda_func.h"

#include "kgda_frame.h"
#include "kgda_func_list.h"
#include "kgda_func_ops.h"
#include "kgda_table_rows.h"

#include <array>
#include <type_traits>

namespace {

using kgda::frame::kNone;
using kgda::frame::MaskedLoop;
using kgda::frame::MemberMap;
using kgda::frame::Unary;
using kgda::rows::kBySize;
using kgda::rows::kOwnType;
using namespace kgda::func;

#define KGDA_FUNC_TABLE_(Name, code, check, map, op)                  \
  struct Name##Table {                                                \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name); \
    static constexpr MemberMap kMap = map;                            \
    template <typename S>                                             \
    using Body = Unary<op, S, MaskedLoop::Skip>;                      \
  };
KGDA_FUNC_TABLES(KGDA_FUNC_TABLE_)
#undef KGDA_FUNC_TABLE_

// The pixel types whose member is the one of storage S.
template <class Table, typename S>
constexpr std::array<bool, KGDA_NUM_PIXEL_TYPES> Served() {
  std::array<bool, KGDA_NUM_PIXEL_TYPES> served{};
  kgda::ForEachPixelType([&](auto p) {
    constexpr int8_t m = Table::kMap.member[p()];
    if constexpr (m >= 0) served[p()] = std::is_same_v<kgda::Storage<static_cast<Kgda_PixelType>(m)>, S>;
  });
  return served;
}

template <class Table, typename S>
Kerr_ErrorReport *Checked(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err) {
  static constexpr std::array<bool, KGDA_NUM_PIXEL_TYPES> kServed = Served<Table, S>();
  if (arguments && arguments->count > 0 && arguments->stacks) {
    const Kgda_BaseDataStack *source = arguments->stacks[0];
    const int32_t layers = source && source->layers ? source->numlayers : 0;
    for (int32_t i = 0; i < layers; ++i) {
      const Kgda_BaseData *layer = source->layers[i];
      if (!layer) continue;  // the frame refuses it
      const int type = static_cast<int>(layer->datatype);
      if (type < 0 || type >= KGDA_NUM_PIXEL_TYPES || !kServed[type]) {
        if (err)
          *err = kerr_CreateErrorReport(Table::kName, 3, 2, nullptr, KTXT_T("%s"),
                                        KTXT_T("The data type is not matched between the input and output data"));
        return err ? *err : nullptr;
      }
    }
  }
  return kgda::frame::Kernel<Table, S>(destination, arguments, err);
}

template <class Table>
constexpr std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> MakeRow() {
  std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> row{};
  kgda::ForEachPixelType([&](auto p) {
    constexpr int8_t m = Table::kMap.member[p()];
    if constexpr (m < 0) row[p()] = {kgda_NoOperation, nullptr, nullptr};
    else row[p()] = {&Checked<Table, kgda::Storage<static_cast<Kgda_PixelType>(m)>>, nullptr, nullptr};
  });
  return row;
}
template <class Table>
inline constexpr std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> kRow = MakeRow<Table>();
template <class Table>
inline constexpr Kgda_KernelTable kTable = {
    {kRow<Table>.data(), kRow<Table>.data(), kRow<Table>.data(), kRow<Table>.data()}};

}  // namespace

#define KGDA_FUNC_ACCESSOR_(Name, code, check, map, op) \
  const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { return &kTable<Name##Table>; }
extern "C" {
KGDA_FUNC_TABLES(KGDA_FUNC_ACCESSOR_)
}
#undef KGDA_FUNC_ACCESSOR_
