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
if(LUMISCA_BUILD_TESTS AND TARGET pe)
  kprj_add_test(NAME kprj_pe_dump_tests
    SOURCES tests/pe_dump_test.cpp
    ENVIRONMENT ${kprj_pebridge_env})
  foreach(t IN ITEMS kprj_pe_dump_tests kprj_pe_dump_tests_a)
    add_dependencies(${t} pe)
    set_tests_properties(${t} PROPERTIES TIMEOUT 900)
  endforeach()
endif()
if(LUMISCA_BUILD_TESTS AND TARGET pe)
  # The dump over a small engine of known tables.
  add_library(kprj_pe_dump_engine MODULE tests/pe_dump_engine.cpp)
  foreach(build IN ITEMS kPrjU kPrj)
    set(t kprj_pe_dump_small_tests)
    if(build STREQUAL "kPrj")
      set(t kprj_pe_dump_small_tests_a)
      set(exe kprj_pe_dump_tests_a)
    else()
      set(exe kprj_pe_dump_tests)
    endif()
    add_test(NAME ${t} COMMAND ${exe} --gtest_color=no --gtest_filter=PEDump.PaddedCountsDashesAndNull)
    set_tests_properties(${t} PROPERTIES
      ENVIRONMENT "KPRJ_DUMP_ENGINE=1;TLX_PE_LIB=$<TARGET_FILE:kprj_pe_dump_engine>;PE_LIB=$<TARGET_FILE:kprj_pe_dump_engine>;TLX_ETC_PATH=${kprj_units_etc};OSTRA_ETC_PATH=${kprj_units_etc}"
      LABELS unit)
    add_dependencies(${exe} kprj_pe_dump_engine)
  endforeach()
endif()
# A crafted "GCSCodes" category read as the code table loads it.
lumisca_add_fuzzer(NAME fuzz_kprj_gcs_category
  SOURCES fuzz/gcs_category_fuzz.cpp
  PRIVATE_INCLUDE src ../basalt/cfg/internal ../basalt/core/internal ../basalt/core/engine/include
  DEPS kPrjU BasaltU
  CORPUS fuzz/gcs-corpus)
