# Tests over small libraries the tests write themselves, with the query
# and spheroid tables of tests/data; units of measure from the toolkit's
# shipped units.dat.
if(LUMISCA_BUILD_TESTS)
  set(codemill_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  set(codemill_units_etc ${CMAKE_SOURCE_DIR}/libs/basalt/core/init/etc)
  lumisca_add_test(NAME codemill_tests
    SOURCES
      tests/translator_test.cpp
      tests/functions_test.cpp
    PRIVATE_INCLUDE tests ../kprj/tests ../basalt/core/tests
    DEPS Codemill kPrjU BasaltU
    ENVIRONMENT TLX_PROJECTIONS_PATH=${codemill_data} OSTRA_DATUMS_PATH=${codemill_data}
                TLX_ETC_PATH=${codemill_units_etc} OSTRA_ETC_PATH=${codemill_units_etc})
endif()
