// The layer stacking operator kgda_MaoStackBaseData and its one kernel.
//
// The destination's layers are reached through a working stack, a derived
// stack of the data arrays (its layers belong to the destination), set for
// each argument to the run of destination layers that argument fills. The
// copy or fill kernel then runs on the working stack with an argument list
// of that one argument and the caller's mask.
#include "kgda_mao_stack.h"
#include "kgda_kernel_services.h"
#include "kgda_matrix_layers.h"
#include "kgda_sao.h"

namespace kgda::stack {
namespace {

using frame::detail::LayerAt;
using frame::detail::LayerCount;
using matrix::kSizeMismatch;
using matrix::kTypeMismatch;

constexpr const Ktxt_TChar *kName = KTXT_T("kgda_MaoStackBaseData");
constexpr const Ktxt_TChar *kNoSpace = KTXT_T("no space left!");

struct Refusal {
  int32_t number;
  const Ktxt_TChar *message;
};

// The conditions the stacking relies on, before anything is written.
Refusal Refuse(const Kgda_BaseDataStack *destination, const Kgda_BaseDataStackArray *arguments) {
  const Kgda_BaseData *d0 = LayerAt(destination, 0);
  if (arguments->count > 0 && !arguments->stacks) return {4, kSizeMismatch};
  int64_t index = 0;
  for (int32_t i = 0; i < arguments->count; ++i) {
    const Kgda_BaseDataStack *s = arguments->stacks[i];
    const int32_t n = LayerCount(s);
    if (n == 0) return {4, kSizeMismatch};
    for (int32_t k = 0; k < n; ++k) {
      const Kgda_BaseData *a = LayerAt(s, k);
      const Kgda_BaseData *d = LayerAt(destination, static_cast<int32_t>(index + k));
      if (!a) return {4, kSizeMismatch};
      if (index + k >= LayerCount(destination)) return {1, kNoSpace};
      if (!d || !d0) return {4, kSizeMismatch};
      if (a->datatype != d0->datatype || d->datatype != d0->datatype) return {3, kTypeMismatch};
      const bool copied = s->layers[0]->objecttype == d0->objecttype;
      if (copied ? a->numrows != d->numrows || a->numcolumns != d->numcolumns
                 : a->numrows < 1 || a->numcolumns < 1 || !a->data)
        return {4, kSizeMismatch};
    }
    index += n;
  }
  return {0, nullptr};
}

void Report(Kerr_ErrorReport **err, Kerr_ErrorReport *cause, int32_t number, const Ktxt_TChar *message) {
  if (err) *err = kerr_CreateErrorReport(kName, number, 2, cause, KTXT_T("%s"), message);
  else kerr_DeleteErrorReportEx(&cause);
}

}  // namespace
}  // namespace kgda::stack

extern "C" Kerr_ErrorReport *kgda_MaoStackBaseDataFunc(Kgda_BaseDataStack *destination,
                                                       Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err) {
  using namespace kgda::stack;
  if (err) *err = nullptr;
  if (!destination || !arguments) {
    Report(err, nullptr, 4, kSizeMismatch);
    return err ? *err : nullptr;
  }
  if (const Refusal r = Refuse(destination, arguments); r.number != 0) {
    Report(err, nullptr, r.number, r.message);
    return err ? *err : nullptr;
  }
  // A stack of no layers has nowhere to put anything, even no arguments.
  if (destination->numlayers <= 0 || !destination->layers) {
    Report(err, nullptr, 1, kNoSpace);
    return err ? *err : nullptr;
  }
  const kgda::services::DataArrayServices *services = kgda::services::DataArrays();
  Kerr_ErrorReport *cause = nullptr;
  Kgda_BaseDataStack *work = services ? services->stackDerivedFromDataLayer(destination->numlayers, &cause) : nullptr;
  if (!work) {
    Report(err, cause, 1, kNoSpace);
    return err ? *err : nullptr;
  }
  const Kgda_BaseData *d0 = destination->layers[0];
  const int32_t slots = work->numlayers;
  int32_t index = 0;
  for (int32_t i = 0; i < arguments->count; ++i) {
    Kgda_BaseDataStack *one[1] = {arguments->stacks[i]};
    Kgda_BaseDataStackArray list{1, one, arguments->mask};
    const int32_t n = one[0]->numlayers;
    for (int32_t k = 0; k < n; ++k) work->layers[k] = destination->layers[index + k];
    work->numlayers = n;
    index += n;
    const bool copy = one[0]->layers[0]->objecttype == d0->objecttype;
    const Kgda_KernelTable *table = copy ? kmsc_AddressOf_kgda_SaoCopy() : kmsc_AddressOf_kgda_SaoFill();
    table->rows[d0->objecttype][d0->datatype].kernel(work, &list, &cause);
    if (cause) {
      Report(err, cause, 1, copy ? KTXT_T("error from kgda_SaoCopy") : KTXT_T("error from kgda_SaoFill"));
      break;
    }
  }
  work->numlayers = slots;
  services->stackDelete(work, nullptr);
  return err ? *err : nullptr;
}

namespace kgda::stack {
namespace {

constexpr Kgda_KernelEntry kStack = {kgda_MaoStackBaseDataFunc, nullptr, nullptr};
constexpr Kgda_KernelEntry kRow[KGDA_NUM_PIXEL_TYPES] = {
    kStack, kStack, kStack, kStack, kStack, kStack, kStack,
    kStack, kStack, kStack, kStack, kStack, kStack, {kgda_NoOperation, nullptr, nullptr}};
constexpr Kgda_KernelTable kTable = {{kRow, kRow, kRow, kRow}};

}  // namespace
}  // namespace kgda::stack

extern "C" const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoStackBaseData(void) { return &kgda::stack::kTable; }
