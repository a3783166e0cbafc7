# Tests of the conversion, operation, coordinate-system and authority-
# translation factories and of the exports, in their own executable (the CRS
# factory's code tables are process-wide). The environment is the CRS
# factory tests'; the EPSG library tests/data/epsg/epsg.plb is found through
# a folder made here that also links the query and spheroid tables.
set(meridane_factories_tables ${CMAKE_CURRENT_BINARY_DIR}/factories_tables)
file(MAKE_DIRECTORY ${meridane_factories_tables})
foreach(f mapprojections.dat sptable.tab spheroid.tab)
  file(CREATE_LINK ${meridane_tables}/${f} ${meridane_factories_tables}/${f} SYMBOLIC)
endforeach()
file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/epsg/epsg.plb ${meridane_factories_tables}/epsg.plb SYMBOLIC)
set(meridane_factories_env ${meridane_factory_env})
list(FILTER meridane_factories_env EXCLUDE REGEX "^(TLX|OSTRA)_PROJECTIONS_PATH=")
list(APPEND meridane_factories_env TLX_PROJECTIONS_PATH=${meridane_factories_tables}
            OSTRA_PROJECTIONS_PATH=${meridane_factories_tables})
lumisca_add_test(NAME meridane_factories_tests
  SOURCES
    tests/factories_test.cpp
    tests/fake_crs_factory.cpp
  PRIVATE_INCLUDE src tests ../../libs/basalt/core/tests ../../libs/datumline/tests
  DEPS meridane_objects ${CMAKE_DL_LIBS}
  ENVIRONMENT ${meridane_factories_env})
