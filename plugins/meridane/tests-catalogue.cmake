# Tests of the authority-code catalogue and the datum factory. They run in
# their own executable because the catalogue's units and datum lists are
# read once per process: TLX_HOME points at tests/data/catalogue/home (its
# etc/units.dat is the catalogue's unit file) and the datum path at
# tests/data/catalogue/datums (the spheroid table behind the datum lists).
set(meridane_catalogue_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/catalogue)
lumisca_add_test(NAME meridane_catalogue_tests
  SOURCES
    tests/catalogue_test.cpp
    tests/datum_factory_test.cpp
    tests/fake_crs_factory.cpp
  PRIVATE_INCLUDE src tests ../../libs/basalt/core/tests ../../libs/datumline/tests
  DEPS meridane_objects
  ENVIRONMENT TLX_HOME=${meridane_catalogue_data}/home
              TLX_PROJECTIONS_PATH=${meridane_tables} OSTRA_PROJECTIONS_PATH=${meridane_tables}
              OSTRA_DATUMS_PATH=${meridane_catalogue_data}/datums
              TLX_ETC_PATH=${meridane_units_etc} OSTRA_ETC_PATH=${meridane_units_etc})
