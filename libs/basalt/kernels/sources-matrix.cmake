# The matrix operators over two arguments (product, quotient, transform
# across layers) and the layer stacking operator, with their tests. The
# quotient and the stacking reach the data arrays above this layer through
# the registration point in kernels/internal (kgda_kernel_services.h), which
# the data-array layer fills at load time. The tests compare with Eigen
# (tests only, never linked into the libraries).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME kernels
    LOWER core gda_types
    SOURCES kernels/src/kgda_mao_matrix_mul.cpp
      kernels/src/kgda_mao_matrix_div.cpp
      kernels/src/kgda_mao_matrix_trraster.cpp
      kernels/src/kgda_mao_stack.cpp
      kernels/src/kgda_kernel_services.cpp
    PUBLIC_INCLUDE kernels/include
    INTERNAL_INCLUDE kernels/internal)
  # The product's and the transform's runs over a line vectorise; as for the
  # other kernels, let the compiler weigh every loop. Results stay
  # bit-exact: no fast-math, no contraction.
  set_source_files_properties(kernels/src/kgda_mao_matrix_mul.cpp kernels/src/kgda_mao_matrix_trraster.cpp
    PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>")
else()
  find_package(Eigen3 REQUIRED NO_MODULE)
  basalt_add_test(NAME basalt_kernels_matrix_tests
    SOURCES
      kernels/tests/matrix_test_support.h
      kernels/tests/mao_matrix_mul_test.cpp
      kernels/tests/mao_matrix_div_test.cpp
      kernels/tests/mao_matrix_trraster_test.cpp
      kernels/tests/mao_stack_test.cpp
    DEPS Eigen3::Eigen)
endif()
