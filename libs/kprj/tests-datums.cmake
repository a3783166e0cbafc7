# Tests of the datum data model and the ellipsoid datums; the record
# constructor reads the spheroid tables of tests/data/startup, and PROJ's
# cart, molodensky and helmert are the references of the shifts.
if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_datum_model_tests
    SOURCES
      tests/datum_model_test.cpp
      tests/ellipsoid_datum_test.cpp
      tests/ellipsoid_datum_proj_test.cpp
    DEPS PROJ::proj
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_startup_data} OSTRA_PROJECTIONS_PATH=${kprj_startup_data}
                OSTRA_DATUMS_PATH=${kprj_startup_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
