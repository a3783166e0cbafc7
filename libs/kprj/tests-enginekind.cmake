# Tests of the engine kind: map projection objects over engine coordinate
# systems, engine strings and their per-thread cache, through the engine
# stand-in over PROJ (platform/pe), with the engine bridge's test tables.
if(LUMISCA_BUILD_TESTS AND TARGET pe)
  set(kprj_enginekind_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/pebridge2)
  kprj_add_test(NAME kprj_pe_kind_tests
    SOURCES tests/pe_kind_test.cpp
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_enginekind_data} OSTRA_PROJECTIONS_PATH=${kprj_enginekind_data}
                OSTRA_DATUMS_PATH=${kprj_enginekind_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc}
                TLX_PE_LIB=$<TARGET_FILE:pe> PE_LIB=$<TARGET_FILE:pe>)
  kprj_add_test(NAME kprj_pe_prj_tests
    SOURCES tests/pe_prj_test.cpp tests/pe_additional_test.cpp tests/pe_prj_units_test.cpp
    DEPS PROJ::proj
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_enginekind_data} OSTRA_PROJECTIONS_PATH=${kprj_enginekind_data}
                OSTRA_DATUMS_PATH=${kprj_enginekind_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc}
                TLX_PE_LIB=$<TARGET_FILE:pe> PE_LIB=$<TARGET_FILE:pe>)
  # PROJ's PRJ files of EPSG systems over the shipped tables (data/ and
  # the copies of tests-crsdata.cmake). Not in a ThreadSanitizer build: the
  # test runs on one thread through some 1,700 files and PROJ, which is not
  # instrumented, and there it runs past its time limit with nothing of
  # threads to show.
  set(kprj_prj_files_tests)
  if(NOT LUMISCA_SANITIZE MATCHES "thread")
    set(kprj_prj_files_tests kprj_pe_prj_files_tests kprj_pe_prj_files_tests_a)
    kprj_add_test(NAME kprj_pe_prj_files_tests
      SOURCES tests/pe_prj_files_test.cpp
      DEPS PROJ::proj
      DEFINITIONS KPRJ_CRSDATA_FILES="${CMAKE_CURRENT_SOURCE_DIR}/data" KPRJ_PROJ_DATA="/usr/share/proj"
                  KPRJ_CRSDATA_TABLES="${CMAKE_CURRENT_BINARY_DIR}/crsdata-tables" KPRJ_UNITS_ETC="${kprj_units_etc}"
                  KPRJ_PE_LIB="$<TARGET_FILE:pe>")
  endif()
  foreach(t IN ITEMS kprj_pe_kind_tests kprj_pe_kind_tests_a kprj_pe_prj_tests kprj_pe_prj_tests_a
                     ${kprj_prj_files_tests})
    add_dependencies(${t} pe)
    set_tests_properties(${t} PROPERTIES TIMEOUT 600)
  endforeach()
endif()
# Crafted PRJ files and engine strings read into map projection objects.
if(TARGET pe)
  lumisca_add_fuzzer(NAME fuzz_kprj_prj
    SOURCES fuzz/prj_fuzz.cpp
    PRIVATE_INCLUDE src
    DEPS kPrjU BasaltU
    DEFINITIONS KPRJ_FUZZ_PE_LIB="$<TARGET_FILE:pe>" KPRJ_FUZZ_ETC="${kprj_units_etc}"
                KPRJ_FUZZ_TABLES="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/pebridge2"
    CORPUS fuzz/prj-corpus)
  if(TARGET fuzz_kprj_prj)
    add_dependencies(fuzz_kprj_prj pe)
  endif()
endif()
