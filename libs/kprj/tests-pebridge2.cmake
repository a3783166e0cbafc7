# Tests of the engine coordinate system bridge: native descriptions to
# engine systems and back, vertical and compound systems, through the
# engine stand-in over PROJ (platform/pe). The external projections of the
# engine's predefined systems are the fixture program of the external
# projection tests, installed under the two programs' names.
if(LUMISCA_BUILD_TESTS AND TARGET pe)
  set(kprj_pebridge2_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/pebridge2)
  kprj_add_test(NAME kprj_pe_coordsys_tests
    SOURCES tests/pe_coordsys_test.cpp tests/pe_recognition_test.cpp tests/pe_geographic_test.cpp
            tests/pe_vertical_test.cpp tests/pe_external_test.cpp
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_pebridge2_data} OSTRA_PROJECTIONS_PATH=${kprj_pebridge2_data}
                OSTRA_DATUMS_PATH=${kprj_pebridge2_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc}
                TLX_PE_LIB=$<TARGET_FILE:pe> PE_LIB=$<TARGET_FILE:pe>
                KPRJ_XPROJ_FIXTURES=${CMAKE_CURRENT_BINARY_DIR}/xproj-fixtures)
  foreach(t IN ITEMS kprj_pe_coordsys_tests kprj_pe_coordsys_tests_a)
    add_dependencies(${t} pe kprj_fixture_xprogram)
    set_tests_properties(${t} PROPERTIES TIMEOUT 900)
  endforeach()
endif()
