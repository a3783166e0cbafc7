# The bin and lookup-table kernels: values to bin numbers and back through
# bin functions, lookup tables with and without masks, the scatter through
# position tables. The bin functions live in the attribute-table layer
# above; the kernels reach them through the registration point
# kernels/internal/kgda_bin_services.h, which that layer fills at load time
# (dsc/sources-kbin.cmake).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME kernels
    LOWER core gda_types
    SOURCES kernels/src/kgda_sao_bin.cpp
    PUBLIC_INCLUDE kernels/include
    INTERNAL_INCLUDE kernels/internal)
  # As for the other kernels (sources.cmake): let the compiler weigh every
  # loop. Results stay bit-exact.
  set_source_files_properties(kernels/src/kgda_sao_bin.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>")
else()
  basalt_add_test(NAME basalt_kernels_bin_tests
    SOURCES
      kernels/tests/sao_bin_test.cpp)
endif()
