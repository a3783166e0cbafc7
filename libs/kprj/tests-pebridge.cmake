# The vocabulary shared with the projection engine, through the engine
# stand-in over PROJ (platform/pe), which the toolkit binds at run time.
# Left out of a build without the stand-in.
if(LUMISCA_BUILD_TESTS AND TARGET pe)
  set(kprj_pebridge_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/pebridge)
  set(kprj_pebridge_env
      TLX_PROJECTIONS_PATH=${kprj_pebridge_data} OSTRA_PROJECTIONS_PATH=${kprj_pebridge_data}
      OSTRA_DATUMS_PATH=${kprj_pebridge_data}
      TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc}
      TLX_PE_LIB=$<TARGET_FILE:pe> PE_LIB=$<TARGET_FILE:pe>)
  kprj_add_test(NAME kprj_pe_names_tests
    SOURCES tests/pe_names_test.cpp
    DEPS PROJ::proj
    ENVIRONMENT ${kprj_pebridge_env})
  foreach(t IN ITEMS kprj_pe_names_tests kprj_pe_names_tests_a)
    add_dependencies(${t} pe)
  endforeach()
endif()
if(LUMISCA_BUILD_TESTS AND TARGET pe)
  kprj_add_test(NAME kprj_pe_projection_table_tests
    SOURCES tests/pe_projection_table_test.cpp
    ENVIRONMENT ${kprj_pebridge_env})
  foreach(t IN ITEMS kprj_pe_projection_table_tests kprj_pe_projection_table_tests_a)
    add_dependencies(${t} pe)
  endforeach()
endif()
if(LUMISCA_BUILD_TESTS AND TARGET pe)
  # The first lookup asks the engine for every predefined projected system.
  kprj_add_test(NAME kprj_pe_concordance_tests
    SOURCES tests/pe_concordance_test.cpp
    ENVIRONMENT ${kprj_pebridge_env})
  foreach(t IN ITEMS kprj_pe_concordance_tests kprj_pe_concordance_tests_a)
    add_dependencies(${t} pe)
    set_tests_properties(${t} PROPERTIES TIMEOUT 900)
  endforeach()
endif()
if(LUMISCA_BUILD_TESTS AND TARGET pe)
  # Each case builds or reads the "GCSCodes" category in child processes.
  kprj_add_test(NAME kprj_pe_gcs_tests
    SOURCES tests/pe_gcs_test.cpp
    ENVIRONMENT ${kprj_pebridge_env})
  foreach(t IN ITEMS kprj_pe_gcs_tests kprj_pe_gcs_tests_a)
    add_dependencies(${t} pe)
    set_tests_properties(${t} PROPERTIES TIMEOUT 900)
  endforeach()
endif()
# The definitions of the configuration class "GCSCodes".
install(FILES ${CMAKE_CURRENT_LIST_DIR}/devices/GCSCodes/GCSCodes.pdf DESTINATION devices/GCSCodes)
