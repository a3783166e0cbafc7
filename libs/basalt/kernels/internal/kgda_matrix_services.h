// The registration point through which the matrix operator kernels reach
// the array functions, the matrix inverse and the eigensystem, which live in
// layers above the kernels (gda, fga). The matrix module registers them while
// the library is loaded, before any call can reach a kernel; a service that
// is missing (never, in a loaded library) makes the kernel answer as
// kgda_NoOperation.
#pragma once

#include "kerr.h"
#include "kgda_types.h"

#include <cstdint>

namespace kgda_matrix_services {

struct Services {
  // kgda_BaseDataCreate and kgda_BaseDataDelete.
  Kgda_BaseData *(*create)(int32_t rows, int32_t columns, Kgda_PixelType type, Kgda_ObjectType object, void *data,
                           Kerr_ErrorReport **err);
  void (*destroy)(Kgda_BaseData *record, Kerr_ErrorReport **err);
  // kgda_MatrixInvert.
  Kgda_BaseData *(*invert)(Kgda_BaseData *source, Kgda_BaseData *destination, Kerr_ErrorReport **err);
  // kfga_MatrixEigensystem.
  void (*eigensystem)(Kgda_BaseData *a, Kgda_BaseData *values, Kgda_BaseData *v, int32_t *iterations,
                      double *offDiagonal, Kerr_ErrorReport **err);
};

// Called once at load time.
void Register(const Services &services);
// The registered services (all NULL before registration).
const Services &Get();

}  // namespace kgda_matrix_services
