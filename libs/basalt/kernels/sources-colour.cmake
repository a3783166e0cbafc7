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
if(BASALT_STAGE STREQUAL "sources")
  # The conversions' loops are written to vectorise (see sources.cmake):
  # every quotient of the model is formed and one is selected, which the
  # compiler turns into vector selects once it may assume that forming a
  # value raises no trap it must keep. Values are the same bits either way
  # (no contraction, no reassociation, no fast-math).
  set_source_files_properties(kernels/src/kgda_colour_ihs.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>;-fno-trapping-math")
endif()
