# Tests of the map projection objects, the native kind and its contract,
# projecting points, comparing parameters and the anchored local frame (the
# latter against PROJ's cart and topocentric), over the tables of
# tests/data/projections.
if(LUMISCA_BUILD_TESTS)
  set(kprj_projection_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/projections)
  kprj_add_test(NAME kprj_projection_tests
    SOURCES
      tests/projection_object_test.cpp
      tests/projection_contract_test.cpp
      tests/anchored_lsr_test.cpp
      tests/projecting_test.cpp
      tests/projection_compare_test.cpp
    DEPS PROJ::proj
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_projection_data} OSTRA_PROJECTIONS_PATH=${kprj_projection_data}
                OSTRA_DATUMS_PATH=${kprj_projection_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
