// kgda_FindNameFor_Mao: the names of the multi-argument kernels that
// messages name.
#include "kgda_kernel_names.h"
#include "kgda_mao.h"
#include "kgda_mao_stack.h"

namespace {

// Only row 0's f64 member is compared, so a kernel for another pixel type is found only if it is
// that same function.
Kgda_KernelFunction F64MemberOf(const Kgda_KernelTable *table) { return table->rows[0][KGDA_TYPE_F64].kernel; }

}  // namespace

extern "C" int32_t kgda_FindNameFor_Mao(Kgda_KernelFunction kernel, char *buffer, size_t length) {
  // In this order.
  const struct {
    Kgda_KernelFunction kernel;
    const char *name;
  } known[] = {
      {F64MemberOf(kmsc_AddressOf_kgda_MaoDiv()), "kgda_MaoDiv_F64"},
      {F64MemberOf(kmsc_AddressOf_kgda_MaoMul()), "kgda_MaoMul_F64"},
      {F64MemberOf(kmsc_AddressOf_kgda_MaoStackBaseData()), "kgda_MaoStackBaseDataFunc"},
      {F64MemberOf(kmsc_AddressOf_kgda_MaoSub()), "kgda_MaoSub_F64"},
  };
  for (const auto &k : known) {
    // A null kernel must not match a null table entry; if two tables share a function, the earlier
    // name wins.
    if (kernel && kernel == k.kernel) {
      kgda_StringCopyBounded(k.name, length, buffer);
      return 1;
    }
  }
  // A miss also writes text to the buffer, so the result 0 is what marks it.
  kgda_StringCopyBounded("Name not Found in Mao", length, buffer);
  return 0;
}
