# Tests of the generated CRS data files (data/): each read by the library's
# own reader and checked against PROJ; and a fresh run of the generator
# compared byte for byte with them.
if(LUMISCA_BUILD_TESTS)
  set(kprj_crsdata_files ${CMAKE_CURRENT_SOURCE_DIR}/data)
  # The generated projection tables in one folder on the projection search
  # path (copies refreshed whenever the files change).
  set(kprj_crsdata_path ${CMAKE_CURRENT_BINARY_DIR}/crsdata-tables)
  configure_file(${kprj_crsdata_files}/sptable.tab ${kprj_crsdata_path}/sptable.tab COPYONLY)
  configure_file(${kprj_crsdata_files}/mapprojections.dat ${kprj_crsdata_path}/mapprojections.dat COPYONLY)
  kprj_add_test(NAME kprj_crsdata_tests
    SOURCES tests/crsdata_sptable_test.cpp tests/crsdata_datumnames_test.cpp tests/crsdata_concordance_test.cpp
    DEPS PROJ::proj pe
    DEFINITIONS KPRJ_PROJ_ZONE_FILES="/usr/share/proj"
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_crsdata_path} OSTRA_PROJECTIONS_PATH=${kprj_crsdata_path}
                OSTRA_DATUMS_PATH=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/stateplane
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
  # The spheroid table alone in its process: the spheroid table map is
  # process-wide, and nothing here reads the start-up tables.
  find_package(GDAL REQUIRED)
  kprj_add_test(NAME kprj_crsdata_spheroid_tests
    SOURCES tests/crsdata_spheroid_test.cpp
    DEPS PROJ::proj GDAL::GDAL
    DEFINITIONS KPRJ_CRSDATA_FILES="${kprj_crsdata_files}")
  # Every spheroid and datum of the shipped tables through the lookups of
  # the current context, which reads them from data/ at start-up.
  kprj_add_test(NAME kprj_crsdata_lookups_tests
    SOURCES tests/crsdata_lookups_test.cpp
    DEFINITIONS KPRJ_CRSDATA_FILES="${kprj_crsdata_files}"
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_crsdata_files} OSTRA_PROJECTIONS_PATH=${kprj_crsdata_files}
                OSTRA_DATUMS_PATH=${kprj_crsdata_files}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
  # The datum catalogue over the generated spheroid table, in child
  # processes as the catalogue tests run.
  kprj_add_test(NAME kprj_crsdata_catalogue_tests
    SOURCES tests/crsdata_catalogue_test.cpp
    DEFINITIONS KPRJ_CRSDATA_FILES="${kprj_crsdata_files}" KPRJ_PROJ_DATA="/usr/share/proj"
    ENVIRONMENT KPRJ_STARTUP_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/startup
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
  lumisca_add_test(NAME kprj_crsdata_regenerate_tests TIMEOUT 900
    SOURCES tests/crsdata_regenerate_test.cpp
    DEFINITIONS KPRJ_CRSDATA_TOOL="$<TARGET_FILE:kprj_crsdata>" KPRJ_CRSDATA_FILES="${kprj_crsdata_files}")
  add_dependencies(kprj_crsdata_regenerate_tests kprj_crsdata)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/tests-crsdata-sweep.cmake)
