# Block accumulation kernels: a block's statistics, covariance sums and
# histogram counts, with and without an area-of-interest mask (ksta_rect.h).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    LOWER core gda_types kernels gda dsc
    SOURCES sta/src/ksta_rect.cpp
    PUBLIC_INCLUDE sta/include)
  set_source_files_properties(sta/src/ksta_rect.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>;-fno-math-errno")
else()
  basalt_add_test(NAME basalt_sta_rect_tests
    SOURCES
      sta/tests/sta_test_support.h
      sta/tests/rect_test.cpp)
endif()
