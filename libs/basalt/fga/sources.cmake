# Matrices and linear algebra on data arrays (kfga.h): the operator wrapper
# with its per-thread check switch, the plain matrix and vector operations,
# and the decompositions and the eigensystem. Other parts of the module
# (polynomials, lines) declare their sources in their own sources-*.cmake;
# basalt_layer() calls for one layer add up.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME fga
    LOWER core fio gda_types kernels gda
    SOURCES
      fga/src/kfga_matrix.cpp
    PUBLIC_INCLUDE fga/include
    PRIVATE_INCLUDE fga/src)
else()
  # Eigen and LAPACK are oracles of the tests only.
  find_package(Eigen3 3.4 REQUIRED NO_MODULE)
  find_package(LAPACK REQUIRED)
  basalt_add_test(NAME basalt_fga_tests
    SOURCES
      fga/tests/fga_test_support.h
      fga/tests/matrix_test.cpp
    DEPS Eigen3::Eigen LAPACK::LAPACK)
endif()
