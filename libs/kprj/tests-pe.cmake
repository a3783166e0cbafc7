# Geographic on a meridian other than Greenwich, through the projection
# engine stand-in over PROJ (platform/pe), which the toolkit binds at run
# time. Left out of a build without the stand-in.
if(LUMISCA_BUILD_TESTS AND TARGET pe)
  set(kprj_engine_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/projections)
  kprj_add_test(NAME kprj_engine_geographic_tests
    SOURCES tests/geographic_engine_test.cpp
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_engine_data} OSTRA_PROJECTIONS_PATH=${kprj_engine_data}
                OSTRA_DATUMS_PATH=${kprj_engine_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc}
                TLX_PE_LIB=$<TARGET_FILE:pe> PE_LIB=$<TARGET_FILE:pe>)
  add_dependencies(kprj_engine_geographic_tests pe)
  add_dependencies(kprj_engine_geographic_tests_a pe)
endif()
