# Tests of State Plane (projection 2) over the zone table of
# tests/data/stateplane, side by side with the NAD27 and NAD83 zone
# definitions of PROJ's data files.
if(LUMISCA_BUILD_TESTS)
  set(kprj_stateplane_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/stateplane)
  kprj_add_test(NAME kprj_stateplane_tests
    SOURCES tests/stateplane_test.cpp
    DEPS PROJ::proj
    DEFINITIONS KPRJ_PROJ_ZONE_FILES="/usr/share/proj"
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_stateplane_data} OSTRA_PROJECTIONS_PATH=${kprj_stateplane_data}
                OSTRA_DATUMS_PATH=${kprj_stateplane_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
