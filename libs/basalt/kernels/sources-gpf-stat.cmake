# Pixel kernels: the statistics across arguments of the general pixel
# functions (mean, standard deviation, diversity, density, majority,
# minority, position, rank) on the kernel frame.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME kernels
    LOWER core gda_types
    SOURCES kernels/src/kgda_gpf_mean.cpp
      kernels/src/kgda_gpf_count.cpp
      kernels/src/kgda_gpf_sort.cpp
    PUBLIC_INCLUDE kernels/include)
  # As the other kernels: the loops are written to vectorise, sqrt skips
  # errno; no fast-math, no contraction.
  set_source_files_properties(kernels/src/kgda_gpf_mean.cpp kernels/src/kgda_gpf_count.cpp
    kernels/src/kgda_gpf_sort.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>;-fno-math-errno")
else()
  basalt_add_test(NAME basalt_gpf_stat_tests
    SOURCES
      kernels/tests/gpf_stat_test_support.h
      kernels/tests/gpf_stat_frame_test.cpp
      kernels/tests/gpf_stat_rules_test.cpp
      kernels/tests/gpf_stat_random_test.cpp)
endif()
