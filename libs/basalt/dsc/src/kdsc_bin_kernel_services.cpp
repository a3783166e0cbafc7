// The bin-function operations that the bin kernels below this layer call,
// registered with the kernels when the library is loaded.
#include "kdsc_binfunction.h"
#include "kgda_bin_services.h"

namespace {

__attribute__((constructor(110))) void RegisterBinFunctionsWithKernels() {
  kgda::services::RegisterBinFunctionServices({&kdsc_BinFunctionBinCount, &kdsc_BinFunctionType,
                                               &kdsc_BinFunctionApplyToValues, &kdsc_BinFunctionApplyInverseToValues});
}

}  // namespace
