# Surface datums and the datum catalogue. The catalogue scenarios write
# their own spheroid tables and run in child processes; the start-up tables
# of tests/data/startup are copied beside them, the fixture shift-surface
# plug-ins of surfaces.cmake are on their datum search path, and PROJ's
# hgridshift on the system's ntf_r93.gsb is the reference of the grid
# datum.
if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_surface_datum_tests
    SOURCES
      tests/surface_datum_test.cpp
      tests/datum_catalogue_test.cpp
      tests/surface_datum_proj_test.cpp
    DEPS PROJ::proj ${CMAKE_DL_LIBS}
    ENVIRONMENT KPRJ_STARTUP_DATA=${kprj_startup_data} KPRJ_SURFACE_PLUGINS=${kprj_surface_plugins}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
  add_dependencies(kprj_surface_datum_tests ${kprj_surface_fixtures})
  add_dependencies(kprj_surface_datum_tests_a ${kprj_surface_fixtures})
endif()
# Grid shifts from sixteen threads through one pair and one surface datum
# (NTv2, NADCON and .bin grids written by the test); also run under
# ThreadSanitizer. The start-up tables and units are found through
# definitions, so the program runs on its own.
if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_grid_threads_tests
    SOURCES tests/grid_threads_test.cpp
    DEFINITIONS KPRJ_GRID_THREADS_STARTUP="${kprj_startup_data}" KPRJ_GRID_THREADS_UNITS="${kprj_units_etc}")
endif()
