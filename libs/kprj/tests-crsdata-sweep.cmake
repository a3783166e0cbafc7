# The datum sweep of the generated CRS data with PROJ as the oracle
# (tests/crsdata_sweep.h): the test asserts its figures; the tool
# kprj_crsdata_sweep (tools/crsdata) prints its table.
if(LUMISCA_BUILD_TESTS)
  lumisca_add_test(NAME kprj_crsdata_sweep_tests TIMEOUT 900
    SOURCES tests/crsdata_sweep_test.cpp
    PRIVATE_INCLUDE tests src ../basalt/core/tests
    DEPS kPrjU BasaltU PROJ::proj
    DEFINITIONS KPRJ_CRSDATA_FILES="${CMAKE_CURRENT_SOURCE_DIR}/data" KPRJ_PROJ_DATA="/usr/share/proj"
                KPRJ_CRSDATA_TABLES="${CMAKE_CURRENT_BINARY_DIR}/crsdata-tables" KPRJ_UNITS_ETC="${kprj_units_etc}"
                # The items of the numbers the projection engine serves need the engine.
                KPRJ_PE_LIB="$<$<TARGET_EXISTS:pe>:$<TARGET_FILE:pe>>")
  if(TARGET pe)
    add_dependencies(kprj_crsdata_sweep_tests pe)
  endif()
endif()
