# The matrix operator tables over one argument (inverse, transpose,
# eigenvectors, eigenvalues: kgda_sao_matrix.h). They reach the inverse, the
# eigensystem and the array constructors of the layers above through the
# registration point in kernels/internal (kgda_kernel_services.h). Their
# tests are in the matrix module's tests (fga/sources.cmake).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME kernels
    LOWER core gda_types
    SOURCES kernels/src/kgda_sao_matrix.cpp
    PUBLIC_INCLUDE kernels/include)
endif()
