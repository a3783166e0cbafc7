# The generated EPSG projection library (data/epsg.plb): read by the
# library's reader over the generated spheroid table, its items checked
# against PROJ's definitions of their codes.
if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_crsdata_plb_tests
    SOURCES tests/crsdata_plb_test.cpp
    DEPS PROJ::proj
    DEFINITIONS KPRJ_CRSDATA_FILES="${kprj_crsdata_files}"
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_crsdata_path} OSTRA_PROJECTIONS_PATH=${kprj_crsdata_path}
                OSTRA_DATUMS_PATH=${kprj_crsdata_files}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
