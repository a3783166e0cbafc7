# Tests of the plug-in's classes, linked from meridane_objects. Units come
# from the toolkit's shipped units.dat; the spheroid and projection tables
# from tests/data/tables. PROJ's unit and ellipsoid tables are the
# references of the unit factors and the ellipsoids.
find_package(PROJ REQUIRED)
set(meridane_tables ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/tables)
set(meridane_units_etc ${CMAKE_SOURCE_DIR}/libs/basalt/core/init/etc)
lumisca_add_test(NAME meridane_tests
  SOURCES
    tests/values_test.cpp
    tests/unit_test.cpp
    tests/crs_test.cpp
    tests/derived_objects_test.cpp
    tests/projection_library_test.cpp
    tests/datums_test.cpp
    tests/geographic_crs_test.cpp
    tests/projected_crs_test.cpp
    tests/fake_crs_factory.cpp
    tests/module_test.cpp
  PRIVATE_INCLUDE src tests ../../libs/basalt/core/tests ../../libs/datumline/tests
  DEPS meridane_objects PROJ::proj ${CMAKE_DL_LIBS}
  ENVIRONMENT TLX_PROJECTIONS_PATH=${meridane_tables} OSTRA_PROJECTIONS_PATH=${meridane_tables}
              OSTRA_DATUMS_PATH=${meridane_tables}
              TLX_ETC_PATH=${meridane_units_etc} OSTRA_ETC_PATH=${meridane_units_etc})
if(TARGET meridane_tests)
  add_dependencies(meridane_tests Meridane)
endif()
include(${CMAKE_CURRENT_SOURCE_DIR}/tests-catalogue.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/tests-crsfactory.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/tests-transforms.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/tests-factories.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/tests-mainroad.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/tests-epsgsweep.cmake)
