# Bin functions: the bin-function record and its operations, the five
# built-in kinds (exports kdsc_BF<Kind>BinFunction<Method>), the kinds'
# method sets opened through the "BinFunctions" manager of
# kdsc_methods.cpp, and the stored forms "#Bin_Function#" and
# "#Bin_Function840#".
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME dsc
    LOWER core fio cfg gda_types kernels gda mif hfa
    SOURCES
      dsc/src/kdsc_bin_kinds.cpp
      dsc/src/kdsc_bin_function.cpp
      dsc/src/kdsc_bin_values.cpp
      dsc/src/kdsc_bin_store.cpp
    PUBLIC_INCLUDE dsc/include
    PRIVATE_INCLUDE dsc/src
    PRIVATE_DEPS ${CMAKE_DL_LIBS})
else()
  # A kind library whose methods carry no prefix (loaded by the tests only).
  set(dsc_bin_plugin_dir ${CMAKE_BINARY_DIR}/test-plugins/basalt_dsc_bins)
  add_library(basalt_dsc_bare_kind SHARED dsc/tests/plugins/bare_kind.cpp)
  target_include_directories(basalt_dsc_bare_kind PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/dsc/include)
  set_target_properties(basalt_dsc_bare_kind PROPERTIES PREFIX "" OUTPUT_NAME bare_kind
    LIBRARY_OUTPUT_DIRECTORY ${dsc_bin_plugin_dir} CXX_VISIBILITY_PRESET hidden)
  basalt_add_test(NAME basalt_dsc_bin_tests
    SOURCES
      dsc/tests/bin_test_support.h
      dsc/tests/bin_kinds_test.cpp
      dsc/tests/bin_function_test.cpp
      dsc/tests/bin_values_test.cpp
      dsc/tests/bin_store_test.cpp
    DEPS Spindle
    ENVIRONMENT DSC_TEST_BIN_KINDS=${dsc_bin_plugin_dir})
  add_dependencies(basalt_dsc_bin_tests basalt_dsc_bare_kind)
  add_dependencies(basalt_dsc_bin_tests_a basalt_dsc_bare_kind)
  lumisca_add_fuzzer(NAME fuzz_dsc_bin_function
    SOURCES dsc/tests/fuzz/bin_function_fuzz.cpp
    DEPS BasaltU
    CORPUS dsc/tests/data/bin-function-corpus)
endif()
