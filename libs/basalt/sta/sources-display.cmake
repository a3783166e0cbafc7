# Display tables: integer histograms, lookup tables and their breakpoints,
# ramps, equalisation, clipping and approximating a table (khst.h), the
# standard-deviation stretch over a bin function's bins, histogram matching
# tables with their operator table (ksta_match.h) and the data rescaler
# (DataRescaler.h). Clipping the breakpoint curve uses the numerics' line
# clipper (fga).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    LOWER core gda_types kernels gda fga dsc
    SOURCES
      sta/src/khst_lut.cpp
      sta/src/khst_curve.cpp
      sta/src/ksta_match_lut.cpp
      sta/src/DataRescaler.cpp
    PUBLIC_INCLUDE sta/include)
else()
  basalt_add_test(NAME basalt_sta_display_tests
    SOURCES
      sta/tests/sta_test_support.h
      sta/tests/khst_test.cpp
      sta/tests/match_lut_test.cpp
      sta/tests/rescaler_test.cpp)
endif()
