# The colour kernels: the colour frame (IHS components, RGB from IHS and
# HSV), CYMK, the IHS conversions and the colour ramps, and the scalar
# colour model (kernels/colour), which the colour libraries above use too.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME kernels
    SOURCES kernels/src/kgda_colour.cpp
      kernels/src/kgda_colour_cymk.cpp
      kernels/src/kgda_colour_ihs.cpp
      kernels/src/kgda_colour_ramp.cpp
    INTERNAL_INCLUDE kernels/colour)
else()
  basalt_add_test(NAME basalt_kernels_colour_tests
    SOURCES
      kernels/tests/colour_test_support.h
      kernels/tests/colour_tables_test.cpp
      kernels/tests/colour_frame_test.cpp
      kernels/tests/colour_ihs_test.cpp
      kernels/tests/colour_ramp_test.cpp)
endif()
