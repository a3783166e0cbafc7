# Boxes and location objects, frame crossings and the sun's position.
# libnova is the reference of the solar position.
if(LUMISCA_BUILD_TESTS)
  find_library(KPRJ_LIBNOVA nova REQUIRED)
  find_path(KPRJ_LIBNOVA_INCLUDE libnova/solar.h REQUIRED)
  kprj_add_test(NAME kprj_solar_tests
    SOURCES tests/solar_position_test.cpp
    DEPS ${KPRJ_LIBNOVA})
endif()
# Boxes and location objects; the reprojections reach the datum catalogue
# in child processes, PROJ is the reference of the UTM inverse.
if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_box_tests
    SOURCES tests/bbox_test.cpp
    DEPS PROJ::proj
    ENVIRONMENT KPRJ_STARTUP_DATA=${kprj_startup_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
# Crossings of constant-coordinate lines with a frame.
if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_frame_intersect_tests
    SOURCES tests/frame_intersect_test.cpp
    ENVIRONMENT KPRJ_STARTUP_DATA=${kprj_startup_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
