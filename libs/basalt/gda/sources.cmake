# Data arrays: the pixel-type tables, base data, stacks, stack arrays and
# windows. The pixel types and the base-data record come from the
# header-only layer in gda/types; every conversion goes through the pixel
# kernels' converter table; printing goes to the file layer's standard
# output. Also the operator dispatch, its argument checks and the matrix
# solvers (kgda_operator.h).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME gda
    LOWER core fio gda_types kernels
    SOURCES
      gda/src/kgda_basedata.cpp
      gda/src/kgda_stack.cpp
      gda/src/kgda_dispatch.cpp
      gda/src/kgda_operator_list.cpp
      gda/src/kgda_checks.cpp
      gda/src/kgda_operation.cpp
      gda/src/kgda_matrix.cpp
      gda/src/kgda_kernel_services.cpp
    PUBLIC_INCLUDE gda/include
    PRIVATE_INCLUDE gda/src)
else()
  basalt_add_test(NAME basalt_gda_tests
    SOURCES
      gda/tests/gda_test_support.h
      gda/tests/basedata_shape_test.cpp
      gda/tests/basedata_copy_set_test.cpp
      gda/tests/basedata_inspect_test.cpp
      gda/tests/stack_test.cpp
      gda/tests/operator_table_test.cpp
      gda/tests/checks_test.cpp
      gda/tests/dispatch_test.cpp)
  # The solvers are compared with LAPACK (tests only).
  find_package(LAPACK REQUIRED)
  basalt_add_test(NAME basalt_gda_solver_tests
    SOURCES
      gda/tests/gda_test_support.h
      gda/tests/matrix_test.cpp
      gda/tests/matrix_oom_test.cpp
    DEPS LAPACK::LAPACK)
endif()

# The array classes, the text form and ASCII stack files.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME gda
    LOWER core fio gda_types kernels
    SOURCES
      gda/src/kgda_classes.cpp
      gda/src/kgda_text.cpp
      gda/src/kgda_ascii.cpp
    PUBLIC_INCLUDE gda/include
    PRIVATE_INCLUDE gda/src)
else()
  basalt_add_test(NAME basalt_gda_classes_tests
    SOURCES
      gda/tests/gda_test_support.h
      gda/tests/classes_test.cpp
      gda/tests/text_form_test.cpp
      gda/tests/ascii_stack_test.cpp)
endif()
if(NOT BASALT_STAGE STREQUAL "sources")
  lumisca_add_fuzzer(NAME fuzz_gda_ascii_stack
    SOURCES gda/tests/fuzz/ascii_stack_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS gda/tests/data/ascii-corpus)
endif()
