# Projection libraries: reading, writing, the plain functions, the folder
# searches and KprjProjectionLibrary, over the tables of tests/data/plb;
# the reader's fuzz target with its corpus.
if(LUMISCA_BUILD_TESTS)
  set(kprj_plb_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/plb)
  kprj_add_test(NAME kprj_plb_tests
    SOURCES
      tests/plb_io_test.cpp
      tests/plb_records_test.cpp
      tests/plb_library_test.cpp
      tests/plb_compare_test.cpp
      tests/plb_reuse_test.cpp
      tests/plb_cache_test.cpp
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_plb_data} OSTRA_PROJECTIONS_PATH=${kprj_plb_data}
                OSTRA_DATUMS_PATH=${kprj_plb_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
endif()
# With the EPSG translator in the build, each crafted library is also
# loaded through it and every item's code read.
lumisca_add_fuzzer(NAME fuzz_kprj_plb
  SOURCES fuzz/plb_fuzz.cpp
  DEPS kPrjU BasaltU $<TARGET_NAME_IF_EXISTS:Codemill>
  DEFINITIONS $<$<TARGET_EXISTS:Codemill>:KPRJ_FUZZ_CODEMILL=1>
  CORPUS fuzz/plb-corpus)
