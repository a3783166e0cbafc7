# Statistics accumulation: blocks of a layer stack into the layers' running
# statistics, histograms and unique values and the stack's covariance sums,
# and the finishing of the accumulators and the covariance matrix
# (ksta_accumulate.h).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    LOWER core gda_types kernels gda dsc
    SOURCES
      sta/src/ksta_raster_accum.cpp
      sta/src/ksta_unique.cpp
      sta/src/ksta_accumulate.cpp
    PUBLIC_INCLUDE sta/include)
  set_source_files_properties(sta/src/ksta_raster_accum.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>;-fno-math-errno")
else()
  basalt_add_test(NAME basalt_sta_accumulate_tests
    SOURCES
      sta/tests/sta_test_support.h
      sta/tests/accumulate_support.h
      sta/tests/raster_accum_test.cpp
      sta/tests/unique_test.cpp
      sta/tests/accumulate_test.cpp
      sta/tests/accumulate_e2e_test.cpp)
endif()
