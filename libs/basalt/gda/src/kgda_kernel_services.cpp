// The data-array functions that the kernels below this layer call (the
// matrix quotient's solver and copies, the layer stacking operator's working
// stack, the matrix inverse), registered with the kernels when the library
// is loaded.
#include "kgda_kernel_services.h"
#include "kgda.h"
#include "kgda_operator.h"

namespace {

// A constructor priority puts the registration before any static object of
// the library is built; it only stores six pointers.
__attribute__((constructor(110))) void RegisterWithKernels() {
  kgda::services::RegisterDataArrayServices({&kgda_MatrixDivide, &kgda_BaseDataCreate, &kgda_BaseDataDelete,
                                             &kgda_BaseDataStackDerivedFromDataLayer, &kgda_BaseDataStackDelete,
                                             &kgda_MatrixInvert});
}

}  // namespace
