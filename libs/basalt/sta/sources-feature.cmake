# Feature statistics: the summaries of one base data (total, extremes, the
# sums of a standard deviation, diversity, minority, majority, median) with
# and without an area-of-interest mask, and the four summaries taken from a
# histogram (ksta_feature.h).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    LOWER core gda_types kernels dsc
    SOURCES sta/src/ksta_feature.cpp sta/src/ksta_feature_sums.cpp
    PUBLIC_INCLUDE sta/include)
  # As the kernels: the integer loops are written to vectorise and the
  # magnitude's sqrt sets no errno; no fast-math, no contraction, so the
  # results are the same bits either way.
  set_source_files_properties(sta/src/ksta_feature.cpp sta/src/ksta_feature_sums.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>;-fno-math-errno")
else()
  basalt_add_test(NAME basalt_sta_feature_tests
    SOURCES
      sta/tests/sta_test_support.h
      sta/tests/feature_test.cpp
      sta/tests/feature_sums_test.cpp
    PRIVATE_INCLUDE sta/src)
endif()
