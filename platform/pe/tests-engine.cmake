# The stand-in over PROJ through the toolkit's wrappers: the test process
# binds the built library at run time (TLX_PE_LIB), as a user's process
# does. Left out of a narrowed build without the toolkit.
if(LUMISCA_BUILD_TESTS AND (NOT LUMISCA_ONLY OR "libs/basalt" IN_LIST LUMISCA_ONLY))
  lumisca_add_test(NAME pe_engine_tests
    SOURCES tests/pe_engine_test.cpp
    DEPS Basalt PROJ::proj ${CMAKE_DL_LIBS}
    DEFINITIONS PE_LIBRARY="$<TARGET_FILE:pe>" KAWP_TABLE="${CMAKE_SOURCE_DIR}/libs/basalt/cfg/tools/kawp_entries.txt"
    ENVIRONMENT TLX_PE_LIB=$<TARGET_FILE:pe> PE_LIB=$<TARGET_FILE:pe>)
  add_dependencies(pe_engine_tests pe)
endif()
lumisca_add_fuzzer(NAME fuzz_pe_text
  SOURCES fuzz/pe_text_fuzz.cpp
  DEPS pe
  CORPUS fuzz/corpus)
