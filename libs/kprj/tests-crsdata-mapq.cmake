# The generated projection query table (data/mapprojections.dat): read by
# the library's reader, its named queries found by the library's start-up,
# and a record made by the name of every native query initialised.
if(LUMISCA_BUILD_TESTS)
  # The generated projection tables, as the zone tests see them (the
  # crsdata-tables folder of tests-crsdata.cmake).
  kprj_add_test(NAME kprj_crsdata_mapq_tests
    SOURCES tests/crsdata_mapq_test.cpp
    DEFINITIONS KPRJ_CRSDATA_FILES="${CMAKE_CURRENT_SOURCE_DIR}/data"
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_crsdata_path} OSTRA_PROJECTIONS_PATH=${kprj_crsdata_path}
                OSTRA_DATUMS_PATH=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/stateplane
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
