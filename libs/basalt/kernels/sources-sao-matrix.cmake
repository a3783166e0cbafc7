# The matrix operator tables (inverse, transpose, eigenvectors, eigenvalues:
# kgda_sao_matrix.h). They reach the inverse, the eigensystem and the array
# functions of the layers above through the registration point in
# kernels/internal, which the matrix module fills in. Their tests are in
# the matrix module's tests (fga/sources.cmake).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME kernels
    LOWER core gda_types
    SOURCES kernels/src/kgda_sao_matrix.cpp
    PUBLIC_INCLUDE kernels/include
    INTERNAL_INCLUDE kernels/internal)
endif()
