# Polynomial transforms, affine transforms, rotation matrices and coordinate
# blocks. Their storable form's MIF design needs the MIF layer, which sits
# above this one: it is built in the layer fga_store (fga/store/), declared
# after mif.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME fga
    LOWER core fio gda_types kernels gda
    SOURCES
      fga/src/kfga_coordblock.cpp
      fga/src/kfga_polynomial.cpp
      fga/src/kfga_polynomial_private.cpp
      fga/src/kfga_affine.cpp
    PUBLIC_INCLUDE fga/include
    PRIVATE_INCLUDE fga/src)
else()
  basalt_add_test(NAME basalt_fga_poly_tests
    SOURCES
      fga/tests/poly_test_support.h
      fga/tests/coordblock_test.cpp
      fga/tests/polynomial_test.cpp
      fga/tests/polynomial_storage_test.cpp
      fga/tests/affine_test.cpp)
  lumisca_add_fuzzer(NAME fuzz_fga_polynomial
    SOURCES fga/tests/fuzz/polynomial_fuzz.cpp
    DEPS BasaltU
    CORPUS fga/tests/data/polynomial-corpus)
endif()
