# Pixel kernels: the selections (index, pick, condition, if-or) and the
# fills (fill array, incremental fill) of the general pixel functions on the
# kernel frame, and the names of their kernels.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME kernels
    LOWER core gda_types
    SOURCES kernels/src/kgda_gpf_select.cpp
      kernels/src/kgda_gpf_fill.cpp
    PUBLIC_INCLUDE kernels/include)
  # As the other kernels: the loops are written to vectorise; no fast-math,
  # no contraction.
  set_source_files_properties(kernels/src/kgda_gpf_select.cpp kernels/src/kgda_gpf_fill.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>;-fno-math-errno")
else()
  basalt_add_test(NAME basalt_gpf_select_tests
    SOURCES
      kernels/tests/gpf_select_test_support.h
      kernels/tests/gpf_select_test.cpp
      kernels/tests/gpf_fill_test.cpp)
endif()
