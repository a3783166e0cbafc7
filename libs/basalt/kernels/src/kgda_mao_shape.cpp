// The power, circle, square, distance and complex forming tables and their
// accessors.
#include "kgda_mao_pair.h"

KGDA_MAO_ACCESSOR(MaoPow)
KGDA_MAO_ACCESSOR(MaoCircle)
KGDA_MAO_ACCESSOR(MaoSquare)
KGDA_MAO_ACCESSOR(MaoDist)

namespace kgda::mao {
namespace {

// FormComplex runs without a check: before the frame it refuses fewer than
// two argument stacks and a destination layer that is not c128, so it
// never reads past the argument list nor writes elements of another width.
template <typename S>
Kerr_ErrorReport *FormComplexKernel(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                                    Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!arguments || arguments->count < 2) {
    if (err)
      *err = kerr_CreateErrorReport(MaoFormComplexTable::kName, 1, 2, nullptr, KTXT_T("%s"),
                                    KTXT_T("The source data contains less than two stacks"));
    return err ? *err : nullptr;
  }
  const int32_t layers = destination && destination->layers ? destination->numlayers : 0;
  for (int32_t i = 0; i < layers; ++i) {
    const Kgda_BaseData *layer = destination->layers[i];
    if (layer && layer->datatype != KGDA_TYPE_C128) {
      if (err)
        *err = kerr_CreateErrorReport(MaoFormComplexTable::kName, 3, 2, nullptr, KTXT_T("%s"),
                                      KTXT_T("The data type is not matched between the input and output data"));
      return err ? *err : nullptr;
    }
  }
  return frame::Kernel<MaoFormComplexTable, S>(destination, arguments, err);
}

constexpr std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> MakeFormComplexRow() {
  std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> row{};
  ForEachPixelType([&](auto p) {
    constexpr int8_t m = MaoFormComplexTable::kMap.member[p()];
    if constexpr (m < 0) row[p()] = {kgda_NoOperation, nullptr, nullptr};
    else row[p()] = {&FormComplexKernel<Storage<static_cast<Kgda_PixelType>(m)>>, nullptr, nullptr};
  });
  return row;
}
constexpr std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> kFormComplexRow = MakeFormComplexRow();
constexpr Kgda_KernelTable kFormComplexTable = {
    {kFormComplexRow.data(), kFormComplexRow.data(), kFormComplexRow.data(), kFormComplexRow.data()}};

}  // namespace
}  // namespace kgda::mao

extern "C" const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoFormComplex(void) { return &kgda::mao::kFormComplexTable; }
