// Registers the array functions, the inverse and the eigensystem with the
// matrix operator kernels, which sit below this layer (see
// kgda_matrix_services.h), while the library is loaded.
#include "kfga.h"
#include "kgda.h"
#include "kgda_matrix_services.h"
#include "kgda_operator.h"

namespace {

struct Registration {
  Registration() {
    kgda_matrix_services::Register(
        {kgda_BaseDataCreate, kgda_BaseDataDelete, kgda_MatrixInvert, kfga_MatrixEigensystem});
  }
};
const Registration g_registration;

}  // namespace
