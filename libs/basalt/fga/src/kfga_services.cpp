// Registers the eigensystem with the eigenvector and eigenvalue kernels,
// which sit below this layer (see kgda_kernel_services.h), while the library
// is loaded.
#include "kfga.h"
#include "kgda_kernel_services.h"

namespace {

// A constructor priority puts the registration before any static object of
// the library is built; it only stores one pointer.
__attribute__((constructor(110))) void RegisterWithKernels() {
  kgda::services::RegisterMatrixServices({&kfga_MatrixEigensystem});
}

}  // namespace
