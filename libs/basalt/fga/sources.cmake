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
      fga/src/kfga_decompose.cpp
      fga/src/kfga_services.cpp
    PUBLIC_INCLUDE fga/include
    PRIVATE_INCLUDE fga/src)
  # The decompositions' column loops vectorise where the order of every sum
  # allows it (across rows, never across a sum): let the compiler weigh every
  # loop, and let sqrt skip errno. Results stay bit-exact: no fast-math, no
  # contraction.
  set_source_files_properties(fga/src/kfga_decompose.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>;-fno-math-errno")
else()
  # Eigen and LAPACK are oracles of the tests only.
  find_package(Eigen3 3.4 REQUIRED NO_MODULE)
  find_package(LAPACK REQUIRED)
  basalt_add_test(NAME basalt_fga_tests
    SOURCES
      fga/tests/fga_test_support.h
      fga/tests/matrix_test.cpp
      fga/tests/decompose_test.cpp
      fga/tests/sao_matrix_test.cpp
      fga/tests/oracle_test.cpp
    DEPS Eigen3::Eigen LAPACK::LAPACK)
endif()
