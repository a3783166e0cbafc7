# Tests of the world-map projections of kprj_worldprojections.h, side by
# side with PROJ, over the query table of tests/data/projections-native.
if(LUMISCA_BUILD_TESTS)
  set(kprj_native_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/projections-native)
  kprj_add_test(NAME kprj_world_projection_tests
    SOURCES
      tests/pseudocylindrical_test.cpp
      tests/worldmap_test.cpp
      tests/lanes_test.cpp
    DEPS PROJ::proj
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_native_data} OSTRA_PROJECTIONS_PATH=${kprj_native_data}
                OSTRA_DATUMS_PATH=${kprj_native_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
