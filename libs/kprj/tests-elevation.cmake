# Elevation infos and the transformation between two coordinate reference
# systems with elevations. The scenarios that reach the datum catalogue
# write their own spheroid table and run in child processes; PROJ is the
# reference of the reprojections with datum shifts.
if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_elevation_tests
    SOURCES tests/elevation_info_test.cpp tests/projection_pair_test.cpp tests/projection_pair_proj_test.cpp
    DEPS PROJ::proj
    ENVIRONMENT KPRJ_STARTUP_DATA=${kprj_startup_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
