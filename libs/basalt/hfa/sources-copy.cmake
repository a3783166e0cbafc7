# The file copy (khfa_FileCopy and its copy methods) and the listing of a
# container file.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME hfa
    SOURCES
      hfa/src/khfa_copy.cpp
      hfa/src/khfa_list.cpp)
else()
  basalt_add_test(NAME basalt_hfa_copy_tests
    SOURCES
      hfa/tests/hfa_checker.h
      hfa/tests/hfa_test_support.h
      hfa/tests/copy_test.cpp
    DEPS Spindle)
  lumisca_add_fuzzer(NAME fuzz_hfa_copy
    SOURCES hfa/tests/fuzz/copy_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS hfa/tests/data/open-corpus)
endif()
