# The flat block cache (khfa_Cache functions, 32-bit positions) and the
# record tables built on it.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME hfa
    SOURCES
      hfa/src/khfa_blockcache.cpp
      hfa/src/khfa_table.cpp
    INTERNAL_INCLUDE hfa/internal)
else()
  basalt_add_test(NAME basalt_hfa_cache_functions_tests
    SOURCES
      hfa/tests/hfa_checker.h
      hfa/tests/hfa_test_support.h
      hfa/tests/blockcache_test.cpp
      hfa/tests/table_test.cpp
    DEPS Spindle)
  lumisca_add_fuzzer(NAME fuzz_hfa_design_text
    SOURCES hfa/tests/fuzz/design_text_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS hfa/tests/data/design-text-corpus)
endif()
