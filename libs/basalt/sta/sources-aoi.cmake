# Area-of-interest statistics: the entry points to the feature and block
# kernels, the counting summaries, block covariance with combined masks, and
# the bin function and histogram of a source (ksta_aoi.h).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    LOWER core gda_types kernels gda dsc
    SOURCES sta/src/ksta_aoi.cpp
    PUBLIC_INCLUDE sta/include)
else()
  basalt_add_test(NAME basalt_sta_aoi_tests
    SOURCES
      sta/tests/sta_test_support.h
      sta/tests/aoi_test.cpp)
  # Block statistics and histograms against GDAL's on a MEM dataset. Not in
  # a ThreadSanitizer build: GDAL is not instrumented, so its own locks would
  # be reported.
  if(NOT LUMISCA_SANITIZE MATCHES "thread")
    find_package(GDAL CONFIG REQUIRED)
    basalt_add_test(NAME basalt_sta_gdal_peer_tests
      SOURCES
        sta/tests/sta_test_support.h
        sta/tests/gdal_peer_test.cpp
      DEPS GDAL::GDAL)
  endif()
endif()
