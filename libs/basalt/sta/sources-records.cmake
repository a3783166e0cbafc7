# Statistics records over bin functions: the histograms (which own a bin
# function of the descriptor tables) and the accumulators of one layer, a
# stack and an array of stacks (ksta.h).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    LOWER dsc
    SOURCES
      sta/src/ksta_histogram.cpp
      sta/src/ksta_allstats.cpp
    PUBLIC_INCLUDE sta/include)
else()
  basalt_add_test(NAME basalt_sta_records_tests
    SOURCES
      sta/tests/sta_test_support.h
      sta/tests/histogram_test.cpp)
endif()
