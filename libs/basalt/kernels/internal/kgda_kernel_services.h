// The registration point through which kernels reach the data arrays and
// the matrix library above them: the matrix quotient solves with
// kgda_MatrixDivide and makes its single-precision copies with
// kgda_BaseDataCreate, the layer stacking operator makes its working stack
// with kgda_BaseDataStackDerivedFromDataLayer, the matrix inverse kernel
// inverts with kgda_MatrixInvert, and the eigenvector and eigenvalue kernels
// call kfga_MatrixEigensystem. The kernels never include those layers'
// headers for that: the data-array layer and the matrix layer register these
// functions while the library is loaded (before any static object of the
// library is built), so they are in place before the first call. Seen by
// the kernels and the layers above them, never by the libraries' users.
#ifndef BASALT_KGDA_KERNEL_SERVICES_H
#define BASALT_KGDA_KERNEL_SERVICES_H

#include "kerr.h"
#include "kgda_kernel_types.h"

namespace kgda::services {

struct DataArrayServices {
  // kgda_MatrixDivide: solves m x = r for x.
  void (*matrixDivide)(Kgda_BaseData *m, Kgda_BaseData *x, Kgda_BaseData *r, Kerr_ErrorReport **err);
  // kgda_BaseDataCreate and kgda_BaseDataDelete.
  Kgda_BaseData *(*baseDataCreate)(int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype,
                                   Kgda_ObjectType objecttype, void *data, Kerr_ErrorReport **err);
  void (*baseDataDelete)(Kgda_BaseData *record, Kerr_ErrorReport **err);
  // kgda_BaseDataStackDerivedFromDataLayer and kgda_BaseDataStackDelete.
  Kgda_BaseDataStack *(*stackDerivedFromDataLayer)(int32_t numlayers, Kerr_ErrorReport **err);
  void (*stackDelete)(Kgda_BaseDataStack *stack, Kerr_ErrorReport **err);
  // kgda_MatrixInvert: the inverse of m into x.
  Kgda_BaseData *(*matrixInvert)(Kgda_BaseData *m, Kgda_BaseData *x, Kerr_ErrorReport **err);
};

// Called once by the data-array layer at load time.
void RegisterDataArrayServices(const DataArrayServices &services);
// The registered services; nullptr while none are registered (never, in a
// loaded library).
const DataArrayServices *DataArrays();

struct MatrixServices {
  // kfga_MatrixEigensystem: eigenvalues of a into values, the accumulated
  // rotation into v.
  void (*eigensystem)(Kgda_BaseData *a, Kgda_BaseData *values, Kgda_BaseData *v, int32_t *iterations,
                      double *offDiagonal, Kerr_ErrorReport **err);
};

// Called once by the matrix layer at load time.
void RegisterMatrixServices(const MatrixServices &services);
// The registered services; nullptr while none are registered.
const MatrixServices *Matrices();

}  // namespace kgda::services

#endif
