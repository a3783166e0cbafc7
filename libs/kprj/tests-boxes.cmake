# Boxes and location objects, frame crossings and the sun's position.
# libnova is the reference of the solar position.
if(LUMISCA_BUILD_TESTS)
  find_library(KPRJ_LIBNOVA nova REQUIRED)
  find_path(KPRJ_LIBNOVA_INCLUDE libnova/solar.h REQUIRED)
  kprj_add_test(NAME kprj_solar_tests
    SOURCES tests/solar_position_test.cpp
    DEPS ${KPRJ_LIBNOVA})
endif()
