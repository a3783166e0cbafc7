# Line operations (integer points of a segment, integer and f64 clipping to
# a rectangle, polylines into coordinate blocks) and the plain functions
# over the spline library's classes (kirf.h), which link libZudiva.so.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME fga
    LOWER core fio gda_types kernels gda
    SOURCES
      fga/src/kfga_lines.cpp
      fga/src/kfga_clip_polyline.cpp
      fga/src/kirf_spline.cpp
    PUBLIC_INCLUDE fga/include
    PRIVATE_INCLUDE fga/src
    PRIVATE_DEPS Zudiva)
else()
  basalt_add_test(NAME basalt_fga_lines_tests
    SOURCES
      fga/tests/line_points_test.cpp
      fga/tests/clip_line_test.cpp
      fga/tests/clip_polyline_test.cpp
      fga/tests/kirf_spline_test.cpp
    DEPS Zudiva)
endif()
