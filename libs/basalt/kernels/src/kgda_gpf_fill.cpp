// The fills from arguments (fill array, incremental fill) and the names of
// the general pixel function kernels.
#include "kgda_colour.h"
#include "kgda_gpf_select_bodies.h"
#include "kgda_kernel_names.h"

KGDA_GPF_SELECT_ACCESSOR(GpfFillArray)
KGDA_GPF_SELECT_ACCESSOR(GpfIncFill)

extern "C" int32_t kgda_FindNameFor_Gpf(Kgda_KernelFunction kernel, char *buffer, size_t length) {
  const struct {
    Kgda_KernelFunction kernel;
    const char *name;
  } known[] = {
      {kmsc_AddressOf_kgda_GpfFillArray()->rows[0][KGDA_TYPE_F64].kernel, "kgda_GpfFillArray_F64"},
      {kmsc_AddressOf_kgda_GpfIhsToRgb()->rows[0][KGDA_TYPE_F64].kernel, "kgda_GpfIhsToRgb_F64"},
  };
  for (const auto &k : known) {
    if (kernel && kernel == k.kernel) {
      kgda_StringCopyBounded(k.name, length, buffer);
      return 1;
    }
  }
  kgda_StringCopyBounded("Name not Found in Convert", length, buffer);
  return 0;
}
