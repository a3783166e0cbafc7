# The point datum shifts of the function interface. The route scenarios
# write their own tables (with NADCON test grids) and run in child
# processes, as the catalogue tests do.
if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_datum_shift_tests
    SOURCES tests/datum_shift_test.cpp tests/datum_shift_proj_test.cpp
    DEPS PROJ::proj
    ENVIRONMENT KPRJ_STARTUP_DATA=${kprj_startup_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
