# Tests of the coordinate operations and math transforms, in their own
# executable: the datum catalogue is read once per process from
# transform-datums in the binary folder, where the tests put the spheroid
# table of tests/data/transforms and the NTv2 grid they write. PROJ is the
# reference of every transformation. TLX_HOME gives the CRS factory (asked
# for the geodetic operation's target) the unit file of the catalogue
# tests.
set(meridane_transform_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/transforms)
lumisca_add_test(NAME meridane_transform_tests
  SOURCES
    tests/transform_test_support.cpp
    tests/transforms_test.cpp
    tests/transforms_proj_test.cpp
    tests/fake_crs_factory.cpp
  PRIVATE_INCLUDE src tests ../../libs/basalt/core/tests ../../libs/datumline/tests ../../libs/kprj/tests
  DEPS meridane_objects PROJ::proj
  ENVIRONMENT TLX_HOME=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/catalogue/home
              TLX_PROJECTIONS_PATH=${meridane_transform_data} OSTRA_PROJECTIONS_PATH=${meridane_transform_data}
              OSTRA_DATUMS_PATH=${CMAKE_CURRENT_BINARY_DIR}/transform-datums
              TLX_ETC_PATH=${meridane_units_etc} OSTRA_ETC_PATH=${meridane_units_etc})
