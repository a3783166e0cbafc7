# Tests of the native projections of kprj_nativeprojections.h, side by side
# with PROJ, over the query table of tests/data/projections-native.
if(LUMISCA_BUILD_TESTS)
  set(kprj_native_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/projections-native)
  kprj_add_test(NAME kprj_native_projection_tests
    SOURCES
      tests/tm_test.cpp
      tests/stereo_poly_test.cpp
      tests/conic_test.cpp
      tests/cylindrical_test.cpp
      tests/azimuthal_test.cpp
    DEPS PROJ::proj
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_native_data} OSTRA_PROJECTIONS_PATH=${kprj_native_data}
                OSTRA_DATUMS_PATH=${kprj_native_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
